#pragma once

#include "data/db/Records.h"
#include "services/nfse/NfseXmlParser.h"
#include "ui/mixins/Observable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CancelamentoService;
class LogService;
class NotaArquivoService;
class NotaRepo;
class ReconciliacaoService;

// A label and its value on one of the detail's cards.
struct LinhaDoCard
{
    QString rotulo;
    QString valor;
    bool operator==(const LinhaDoCard&) const = default;
};

// The state of one note's screen: the note and its client, the actions its
// status allows, the copies of its XML and PDF, its cancellation, replacement,
// editing and removal. Navigation is the page's: the controller only says
// what should open (substituida, edicaoPedida, excluida). Every call runs off
// the UI thread; results come back here and are dropped once this is gone.
class NotaDetalheController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotaDetalheController)

public:
    using Resposta = std::function<void(bool)>;

    static inline const QString arquivoPdf = QStringLiteral("pdf");
    static inline const QString arquivoXml = QStringLiteral("xml");

    NotaDetalheController(std::shared_ptr<NotaRepo> notaRepo,
                          std::shared_ptr<CancelamentoService> cancelamento,
                          std::shared_ptr<NotaArquivoService> arquivos, std::shared_ptr<LogService> log,
                          qint64 notaId, QObject* parent = nullptr);
    ~NotaDetalheController() override;

    qint64 notaId() const { return m_notaId; }

    Observable<std::optional<Nota>> nota;
    Observable<std::optional<Tomadore>> tomador;
    Observable<bool> carregando;
    // The last failure of a load or of an action; empty when none.
    Observable<QString> erro;
    Observable<bool> cancelando;
    Observable<bool> substituindo;
    Observable<bool> excluindo;
    // "pdf" or "xml" while that copy is under way, otherwise empty.
    Observable<QString> arquivoOcupado;
    // The number and processing time read from the stored NFS-e, when it
    // has them.
    Observable<NfseIdentificacao> identificacao;

    // Empty without a note.
    QString statusLabel() const;
    bool podeCancelar() const;
    bool podeSubstituir() const;
    bool podeEditar() const;

    // The rows of the data card and of the client card, in their order.
    static QList<LinhaDoCard> linhasDaNota(const Nota& nota, const NfseIdentificacao& identificacao = {});
    static QList<LinhaDoCard> linhasDoTomador(const Tomadore& tomador);
    // Whether the retention figures are the national system's (authorised,
    // cancelled or replaced) rather than a preview.
    static bool notaFinal(qint64 status);

    // A note left Enviando (or with a cancellation sent and unanswered) is
    // settled with the national API in the background when it opens; the
    // finding comes as `conferida`. Without it nothing is asked.
    void conferirCom(std::shared_ptr<ReconciliacaoService> reconciliacao);

    void carregar();
    // `resposta`: true when the note was cancelled.
    void cancelar(const QString& motivo, Resposta resposta = {});
    void substituir();
    void editar();
    // `resposta`: true when the note and its files are gone.
    void excluir(Resposta resposta = {});
    void baixarXml();
    void baixarPdf();

Q_SIGNALS:
    // The cancelled note was replaced by this new draft.
    void substituida(qint64 novaNotaId);
    void edicaoPedida(qint64 notaId);
    void excluida();
    // What asking the national API about this note found, for the user.
    void conferida(const QString& mensagem);

private:
    void _lerIdentificacao(const Nota& nota);
    void _conferir(const Nota& nota);
    void _exportar(const std::optional<QString>& arquivo, const QString& qual,
                   const QString& mensagemSemArquivo);

    std::shared_ptr<NotaRepo> m_notaRepo;
    std::shared_ptr<CancelamentoService> m_cancelamento;
    std::shared_ptr<NotaArquivoService> m_arquivos;
    std::shared_ptr<LogService> m_log;
    std::shared_ptr<ReconciliacaoService> m_reconciliacao;
    bool m_conferida = false;
    const qint64 m_notaId;
    quint64 m_geracao = 0;
};
