#pragma once

#include "core/utils/Clock.h"
#include "data/repositories/ExportacaoRepo.h"
#include "services/exportacao/ExportacaoService.h"
#include "ui/mixins/Observable.h"

#include <QDate>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class EmpresaRepo;
class LogService;

// How far a running export is: notes written into the ZIP file out of the
// notes selected. Both 0 until the selection is known.
struct ProgressoExportacao
{
    qint64 gravadas = 0;
    qint64 total = 0;
    bool operator==(const ProgressoExportacao&) const = default;
};

// The state and the operations of the export screen: the period (a
// competência or an interval of days), the export of the active company's
// notes in its environment into one ZIP file, the hand-over of that file to
// the share sheet, and the history of earlier exports. The export runs on the
// blocking pool; the history follows the active company. UI thread only.
class ExportacaoController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportacaoController)

public:
    // Starts watching the active company; each delivery loads the history.
    ExportacaoController(std::shared_ptr<EmpresaRepo> empresaRepo,
                         std::shared_ptr<ExportacaoRepo> exportacaoRepo,
                         std::shared_ptr<ExportacaoService> exportacaoService,
                         std::shared_ptr<LogService> logService,
                         std::shared_ptr<const Clock> relogio = Clock::system(), QObject* parent = nullptr);
    ~ExportacaoController() override;

    Observable<ModoFiltroExportacao> modo{ModoFiltroExportacao::competencia};
    // "AAAA-MM"; the current month when the controller starts.
    Observable<QString> competencia;
    Observable<std::optional<QDate>> dataInicio;
    Observable<std::optional<QDate>> dataFim;
    Observable<bool> exportando{false};
    // The last failure; empty when none.
    Observable<QString> erro;
    // The ZIP file of the last successful export; empty when none.
    Observable<QString> ultimoArquivo;
    // Earlier exports of the active company in its environment, newest first.
    Observable<QList<ExportacaoResumo>> historico;
    // Of the running export; reset when one starts.
    Observable<ProgressoExportacao> progresso;

    // Exports the chosen period; on success logs it, reloads the history and
    // hands the file to the share sheet.
    void exportar();
    // Hands the last file to the share sheet; nothing without one.
    void compartilhar();
    void carregarHistorico();

Q_SIGNALS:
    // The share sheet refused the file (the export itself stands).
    void compartilhamentoFalhou(const QString& mensagem);

private:
    struct Saida;
    ExportacaoPedido _pedido() const;
    void _concluir(const Saida& saida);
    void _avancar(quint64 geracao, ProgressoExportacao p);

    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<ExportacaoRepo> m_exportacaoRepo;
    std::shared_ptr<ExportacaoService> m_exportacaoService;
    std::shared_ptr<LogService> m_logService;
    // A later load of the history makes an earlier answer stale.
    quint64 m_geracaoHistorico = 0;
    quint64 m_geracaoExportacao = 0;
};
