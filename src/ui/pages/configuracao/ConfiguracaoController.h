#pragma once

#include "data/db/Records.h"
#include "services/cadastros/EmpresaCadastro.h"
#include "services/certificates/CertificadoService.h"
#include "services/nfse/NfseXmlParser.h"
#include "ui/mixins/Observable.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CertificadoMetaRepo;
class EmpresaRepo;
class LogService;

// The state and the operations of the configuration screen: one company at a
// time (a stored one, or a new one not saved yet), its environment and its
// certificate. The import of its data from an XML is ImportacaoXmlController's,
// which fills this form through aplicarImportacao.
//
// The form's fields follow the values one way: each value is the text its
// field shows (a loaded company in its display form, or what the fields held
// at the last save); typing reaches the values only through copiarTextos,
// just before salvarEmpresa, which reads them with the company's rules. Every
// domain call runs on a pool; results come back on this object's thread and
// are dropped when it is gone. UI thread only.
class ConfiguracaoController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfiguracaoController)

public:
    using Resposta = std::function<void(bool)>;
    using Campo = EmpresaCadastro::Campo;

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
    // The last load's failure only: the one error that trying the same load
    // again can mend. Empty when none.
    Observable<QString> erroAoCarregar;
    Observable<std::optional<CertificadoInfo>> certificadoInfo;
    Observable<CertificadoEstado> certificadoEstado{CertificadoEstado::ausente};

    // The form's values, one per row of ConfiguracaoFormulario.
    Observable<QString> cnpj;
    Observable<QString> razaoSocial;
    Observable<QString> inscricaoMunicipal;
    Observable<QString> codigoMunicipioIbge;
    Observable<QString> opcaoSimplesNacional;
    Observable<QString> regimeEspecialTributacao;
    // A percentage as the field shows it ("6,00").
    Observable<QString> pTotTribSnEscalada;
    Observable<QString> email;
    Observable<QString> telefone;
    Observable<QString> serieDps;
    Observable<QString> ultimaNfseEmitida;
    Observable<qint64> ambienteAtivo{2};
    // The XML data last applied and not saved yet; the save logs it.
    Observable<std::optional<PrestadorXml>> prestadorPendente;

    // The value of a field of the form.
    Observable<QString>& valor(Campo campo);
    const Observable<QString>& valor(Campo campo) const;
    // The company's twelve values as texts: what a save stores and what
    // tells whether anything changed since the company was loaded.
    EmpresaCadastro::Textos textos() const;

    // Loads the company with that id, or the active one; a new company when
    // there is none.
    void carregar(std::optional<qint64> empresaId = std::nullopt);
    // Clears the state for a new company.
    void iniciarNova();

    // The form's texts become the values; absent texts leave theirs.
    void copiarTextos(const EmpresaCadastro::Textos& textos);
    // Data read from an XML fill the form; the next save logs their import.
    void aplicarImportacao(const EmpresaCadastro::Textos& textos, const PrestadorXml& origem);
    // Stores the values as a new or updated company, then reloads; `concluido`
    // answers true on success (on failure `erro` tells why).
    void salvarEmpresa(Resposta concluido = {});

    // Imports the certificate for the loaded company. The bytes and the
    // password go to the key store only; they are never logged.
    void importarCertificado(const QByteArray& bytes, const QString& senha, Resposta concluido = {});
    // Switches the active company's environment (1 production, 2 homologação).
    void alternarAmbiente(qint64 codigo, Resposta concluido = {});

    // What the form's fields hold right now (typed, pasted or chosen), so the
    // question about unsaved changes sees what the user sees.
    void anotarDigitados(const EmpresaCadastro::Textos& digitados);
    // The form holds something the store does not: typed or imported and
    // not saved. The environment is stored the moment it is switched, so it
    // is never an unsaved change.
    bool temAlteracoesNaoSalvas() const;
    std::optional<QString> mensagemAlertaCertificado() const;

Q_SIGNALS:
    // A company was loaded or a new one started: the form shows the values
    // afresh, whatever was typed and not saved.
    void valoresRecarregados();
    // A save stored data taken from an XML and logged their import.
    void importacaoRegistrada();

private:
    struct Carregado
    {
        std::optional<Empresa> empresa;
        std::optional<CertificadoInfo> info;
        CertificadoEstado estado = CertificadoEstado::ausente;
    };

    static Observable<QString> ConfiguracaoController::*_membro(Campo campo);
    static Carregado _ler(EmpresaRepo& empresaRepo, CertificadoMetaRepo& metaRepo,
                          const CertificadoService& certificados, std::optional<qint64> empresaId);
    void _aplicar(const Carregado& carregado);
    // The one place a company (Empresa{} for a new one) reaches the form.
    void _mostrar(const Empresa& empresa);
    void _recarregarFormulario();

    std::shared_ptr<EmpresaRepo> m_empresaRepo;
    std::shared_ptr<CertificadoMetaRepo> m_certificadoMetaRepo;
    std::shared_ptr<CertificadoService> m_certificadoService;
    std::shared_ptr<LogService> m_logService;
    // The values as the company was loaded or started.
    EmpresaCadastro::Textos m_carregados;
    // The fields' texts since the last load; none until a page tells them.
    std::optional<EmpresaCadastro::Textos> m_digitados;
    // Each load, new company or save takes a number; a result that comes back
    // after a later one started is stale and dropped.
    quint64 m_geracao = 0;
    // The latest carregar: only its end clears `carregando`.
    quint64 m_ultimaCarga = 0;
};
