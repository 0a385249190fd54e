#pragma once

#include "data/db/Records.h"
#include "services/certificates/CertificadoService.h"
#include "services/nfse/NfseXmlParser.h"
#include "ui/mixins/Observable.h"
#include "ui/pages/configuracao/ComparativoCampo.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CertificadoMetaRepo;
class EmpresaRepo;
class LogService;

// The form's texts at the moment the user saves, before they become values.
struct TextosEmpresa
{
    QString cnpj;
    QString razaoSocial;
    QString inscricaoMunicipal;
    QString codigoMunicipioIbge;
    QString opcaoSimplesNacional;
    QString regimeEspecialTributacao;
    QString pTotTribSnEscalada;
    QString email;
    QString telefone;
    QString serieDps;
    QString ultimaNfseEmitida;
};

// The state and the operations of the configuration screen: one company at a
// time (a stored one, or a new one not saved yet), its environment, its
// certificate, and the import of its data from an NFS-e XML.
//
// The form follows the twelve company values one way; what the user types
// comes back only through copiarTextos, just before salvarEmpresa. Every
// domain call runs on the thread pool; results come back on this object's
// thread and are dropped when it is gone. UI thread only.
class ConfiguracaoController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfiguracaoController)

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

    ConfiguracaoController(std::shared_ptr<EmpresaRepo> empresaRepo,
                           std::shared_ptr<CertificadoMetaRepo> certificadoMetaRepo,
                           std::shared_ptr<CertificadoService> certificadoService,
                           std::shared_ptr<LogService> logService, QObject* parent = nullptr);
    ~ConfiguracaoController() override;

    // The company being edited; none for a new company.
    Observable<std::optional<Empresa>> empresa;
    Observable<bool> carregando;
    // Saving the company or importing the certificate.
    Observable<bool> salvando;
    // Last error of loading, saving, the environment or the certificate; empty when none.
    Observable<QString> erro;
    Observable<std::optional<CertificadoInfo>> certificadoInfo;
    Observable<CertificadoEstado> certificadoEstado{CertificadoEstado::ausente};

    // The company's values, in the order of the snapshot.
    Observable<QString> cnpj;
    Observable<QString> razaoSocial;
    Observable<QString> inscricaoMunicipal;
    Observable<QString> codigoMunicipioIbge;
    Observable<qint64> opcaoSimplesNacional;
    Observable<std::optional<qint64>> regimeEspecialTributacao;
    // A percentage times 100 (600 is 6,00 %).
    Observable<std::optional<qint64>> pTotTribSnEscalada;
    Observable<QString> email;
    Observable<QString> telefone;
    Observable<qint64> ambienteAtivo{2};
    Observable<QString> serieDps{QStringLiteral("1")};
    Observable<std::optional<qint64>> ultimaNfseEmitida;

    Observable<bool> importandoXml;
    Observable<QString> erroXml;
    Observable<std::optional<QDateTime>> ultimaImportacaoXml;
    // The XML data last applied and not saved yet; the save logs it.
    Observable<std::optional<PrestadorXml>> prestadorPendente;

    // Loads the company with that id, or the active one; a new company when
    // there is none.
    void carregar(std::optional<qint64> empresaId = std::nullopt);
    // Clears the state for a new company.
    void iniciarNova();

    // Copies the form's texts into the values, read as the form means them.
    void copiarTextos(const TextosEmpresa& textos);
    // Stores the values as a new or updated company, then reloads; `concluido`
    // answers true on success (on failure `erro` tells why).
    void salvarEmpresa(Resposta concluido = {});

    // Imports the certificate for the loaded company. The bytes and the
    // password go to the key store only; they are never logged.
    void importarCertificado(const QByteArray& bytes, const QString& senha, Resposta concluido = {});
    // Switches the active company's environment (1 production, 2 homologação).
    void alternarAmbiente(qint64 codigo, Resposta concluido = {});

    // Asks for an XML file on a worker, reads the company's data from it and
    // applies them, asking the user through the two callbacks where needed.
    // `concluido` answers true when data were applied.
    void importarXml(ConfirmarCnpjDivergente confirmarCnpjDivergente, MostrarComparativo mostrarComparativo,
                     Resposta concluido = {});
    void aplicarPrestador(const PrestadorXml& prestador);
    void aplicarPrestadorSeletivo(const PrestadorXml& prestador, const QSet<QString>& aceitos);
    // The fields where the stored company and the XML differ; nothing when no
    // company is loaded.
    std::optional<QList<ComparativoCampo>> compararComCadastrado(const PrestadorXml& prestador) const;
    // Sets ultimaImportacaoXml from the activity log.
    void carregarUltimaImportacao();

    bool temAlteracoesNaoSalvas() const;
    std::optional<QString> mensagemAlertaCertificado() const;

    // How the screen shows the values.
    static QString textoPercentual(const std::optional<qint64>& escalado);
    static QString textoInteiro(const std::optional<qint64>& valor);
    // "6", "6,00" or " 6.5 " as a percentage times 100; nothing when unreadable.
    static std::optional<qint64> lerPercentual(const QString& texto);
    // The form check of the Simples tax-rate field.
    static std::optional<QString> validarPercentual(const QString& texto);
    // The XML import's message for a failure.
    static QString mensagemErroXml(std::exception_ptr erro);
    static QString nomeAmbiente(qint64 codigo);

Q_SIGNALS:
    // A company was loaded or a new one started: the form shows the values
    // afresh, whatever was typed and not saved.
    void valoresRecarregados();

private:
    struct Carregado
    {
        std::optional<Empresa> empresa;
        std::optional<CertificadoInfo> info;
        CertificadoEstado estado = CertificadoEstado::ausente;
    };

    static Carregado _ler(EmpresaRepo& empresaRepo, CertificadoMetaRepo& metaRepo,
                          const CertificadoService& certificados, std::optional<qint64> empresaId);
    void _aplicar(const Carregado& carregado);
    void _aplicarEmpresa(const Empresa& e);
    void _aplicarCampo(const PrestadorXml& prestador, const QString& campo);
    void _lerXml(const QString& caminho, ConfirmarCnpjDivergente confirmarCnpjDivergente,
                 MostrarComparativo mostrarComparativo, Resposta concluido);
    void _continuarImportacao(const PrestadorXml& prestador, const MostrarComparativo& mostrarComparativo,
                              const Resposta& concluido);
    void _encerrarImportacao(bool aplicado, const Resposta& concluido);
    QString _valores() const;
    void _recarregarFormulario();
    void _tirarSnapshot();

    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<CertificadoMetaRepo> m_certificadoMetaRepo;
    std::shared_ptr<CertificadoService> m_certificadoService;
    std::shared_ptr<LogService> m_logService;
    NfseXmlParser m_parser;
    QString m_snapshot;
    // Each load, new company or save takes a number; a result that comes back
    // after a later one started is stale and dropped.
    quint64 m_geracao = 0;
    // The latest carregar: only its end clears `carregando`.
    quint64 m_ultimaCarga = 0;
};
