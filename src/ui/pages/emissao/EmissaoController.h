#pragma once

#include "core/logging/AppLogger.h"
#include "core/utils/Clock.h"
#include "data/db/Records.h"
#include "services/fiscal/IssRetentionCalculator.h"
#include "ui/mixins/Observable.h"
#include "ui/pages/emissao/ServicoSelectionController.h"
#include "ui/pages/emissao/TomadorSelectionController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class EmissaoService;
class EmpresaRepo;
class NotaArquivoService;
class NotaRepo;
class ServicoRepo;
class TomadorRepo;
class WatchedQueryBase;

// The state and the operations of the emission screen: the note's data as
// the user fills them in, the ISS retention with its preview, the emission
// itself (run on the blocking pool: the window stays responsive while the
// national API answers, and a screen closed meanwhile drops the answer while
// the workflow still leaves the note consistent in the database), and the
// exports of the note just issued. The client and the service are chosen
// through the two selection controllers it owns. UI thread only.
class EmissaoController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmissaoController)

public:
    static inline const QString exportandoXml = QStringLiteral("xml");
    static inline const QString exportandoPdf = QStringLiteral("pdf");
    // The rates the municipalities may withhold, in hundredths of a percent.
    static constexpr int aliquotaMinimaRetencao = 180;
    static constexpr int aliquotaMaximaRetencao = 500;

    EmissaoController(std::shared_ptr<EmissaoService> emissaoService,
                      std::shared_ptr<EmpresaRepo> empresaRepo, std::shared_ptr<NotaArquivoService> arquivos,
                      std::shared_ptr<NotaRepo> notaRepo, std::shared_ptr<ServicoRepo> servicoRepo,
                      std::shared_ptr<TomadorRepo> tomadorRepo,
                      std::shared_ptr<const Clock> clock = Clock::system(),
                      const AppLogger& logger = GetAppLogger::instance(), QObject* parent = nullptr);
    ~EmissaoController() override;

    TomadorSelectionController& tomadorSelection() { return *m_tomadores; }
    ServicoSelectionController& servicoSelection() { return *m_servicos; }

    Observable<std::optional<qint64>> notaId;
    Observable<QString> competencia;
    Observable<QString> codigoNbs;
    Observable<QString> codigoTribIss;
    Observable<qint64> valorCentavos;
    Observable<QString> descricao;
    Observable<QString> observacoes;
    Observable<QString> localPrestacao;
    Observable<bool> issRetido;
    Observable<std::optional<int>> aliquotaIssEscalada;
    Observable<QString> aliquotaIssTexto;
    Observable<qint64> opcaoSimplesNacional;
    Observable<bool> emitindo;
    Observable<QString> erro;
    Observable<bool> emitida;
    Observable<QString> chaveAcesso;
    Observable<std::optional<qint64>> notaIdEmitida;
    // exportandoXml or exportandoPdf while that export runs, else empty.
    Observable<QString> baixando;

    // Follows the active company and, given a note id, loads that note for a
    // new attempt.
    void onInit(std::optional<qint64> notaParaEditar = std::nullopt);
    void onClose();

    void emitir();
    void limpar();
    void selecionarServico(const Servico& servico);
    // Switching retention off also forgets the rate.
    void alterarRetencaoIss(bool valor);
    void atualizarAliquotaIss(const QString& texto);
    // 250 -> "2,50"; nothing -> "".
    static QString formatarAliquota(const std::optional<qint64>& escalada);

    // Offer a copy of the note just issued through the save panel.
    void baixarXml();
    void baixarPdf();

    bool podeReterIss() const { return opcaoSimplesNacional.get() == 3; }
    bool aliquotaIssValida() const;
    // "1,80%".
    static QString aliquotaIssMinTexto();
    // The figures the retention would give, while retention is on with a valid rate.
    std::optional<IssRetentionPreview> previaIss() const;

    // The message of the form's rate field, nothing when it is acceptable.
    std::optional<QString> validarAliquota() const;

Q_SIGNALS:
    // A note was loaded for editing, or the form was cleared: every field
    // shows the state afresh.
    void formularioRecarregado();

private:
    struct NotaCarregada
    {
        std::optional<Nota> nota;
        std::optional<QString> nomeTomador;
    };

    void _empresaAtiva(const std::optional<Empresa>& empresa);
    void _carregarNotaParaEdicao(qint64 id);
    // Runs one export: `baixando` names it until the save panel is answered
    // or the export fails.
    void _comProgresso(const QString& tipo, bool pdf);
    void _falhar(const QString& log, const QString& mensagem);

    std::shared_ptr<EmissaoService> m_emissaoService;
    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<NotaArquivoService> m_arquivos;
    std::shared_ptr<NotaRepo> m_notaRepo;
    std::shared_ptr<const Clock> m_clock;
    const AppLogger& m_logger;
    TomadorSelectionController* m_tomadores;
    ServicoSelectionController* m_servicos;
    QPointer<WatchedQueryBase> m_observarAtiva;
    // The company the form was filled for; a different one clears it.
    std::optional<std::optional<qint64>> m_empresaId;
    // Each clearing takes a number; a note loaded for an older one is dropped.
    quint64 m_geracao = 0;
};
