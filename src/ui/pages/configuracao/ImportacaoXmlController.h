#pragma once

#include "services/nfse/NfseXmlParser.h"
#include "ui/mixins/Observable.h"
#include "ui/pages/configuracao/ComparativoCampo.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class ConfiguracaoController;
class LogService;

// The import of a company's data from an NFS-e (or DPS) XML it issued: the
// file panel, the reading on the blocking pool, the questions on the way
// (another company's CNPJ, the field-by-field comparison) and the filling of
// the configuration form, which stores nothing until the user saves there.
// Also the time of the last import, from the activity log, read again after
// a save logs one. UI thread only.
class ImportacaoXmlController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportacaoXmlController)

public:
    using Resposta = std::function<void(bool)>;
    // Asks the user whether to replace the stored company by the XML's
    // (both CNPJs already masked for display); answers through `resposta`.
    using ConfirmarCnpjDivergente =
        std::function<void(const QString& cnpjXml, const QString& cnpjCadastrado, Resposta resposta)>;
    // Shows the differing fields; answers the accepted labels, or nothing
    // when the user cancels.
    using MostrarComparativo = std::function<void(
        const QList<ComparativoCampo>& campos, std::function<void(std::optional<QSet<QString>>)> resposta)>;

    ImportacaoXmlController(std::shared_ptr<ConfiguracaoController> configuracao,
                            std::shared_ptr<LogService> logService, QObject* parent = nullptr);
    ~ImportacaoXmlController() override;

    Observable<bool> importandoXml;
    // The last import's failure; empty when none.
    Observable<QString> erroXml;
    Observable<std::optional<QDateTime>> ultimaImportacaoXml;

    // The form the data go to.
    ConfiguracaoController& configuracao() const { return *m_configuracao; }

    // Opens the file panel, reads the company's data from the chosen file and
    // applies them, asking the user through the two callbacks where needed.
    // `concluido` answers true when data were applied.
    void importarXml(ConfirmarCnpjDivergente confirmarCnpjDivergente, MostrarComparativo mostrarComparativo,
                     Resposta concluido = {});
    void aplicarPrestador(const PrestadorXml& prestador);
    // Only the accepted labels; a field the XML lacks keeps the form's value.
    void aplicarPrestadorSeletivo(const PrestadorXml& prestador, const QSet<QString>& aceitos);
    // The fields where the stored company and the XML differ; nothing when no
    // company is loaded.
    std::optional<QList<ComparativoCampo>> compararComCadastrado(const PrestadorXml& prestador) const;
    // Sets ultimaImportacaoXml from the activity log: the newest import of
    // the loaded company (none without one). Runs again by itself whenever
    // another company is loaded.
    void carregarUltimaImportacao();

    // The import's message for a failure.
    static QString mensagemErroXml(std::exception_ptr erro);

private:
    void _lerXml(const QString& caminho, ConfirmarCnpjDivergente confirmarCnpjDivergente,
                 MostrarComparativo mostrarComparativo, Resposta concluido);
    void _continuarImportacao(const PrestadorXml& prestador, const MostrarComparativo& mostrarComparativo,
                              const Resposta& concluido);
    void _encerrarImportacao(bool aplicado, const Resposta& concluido);
    void _falhou(std::exception_ptr erro, const Resposta& concluido);

    std::shared_ptr<ConfiguracaoController> m_configuracao;
    std::shared_ptr<LogService> m_logService;
    NfseXmlParser m_parser;
    Subscription m_empresaObservada;
    QString m_cnpjDaUltimaImportacao;
    quint64 m_geracaoUltima = 0;
};
