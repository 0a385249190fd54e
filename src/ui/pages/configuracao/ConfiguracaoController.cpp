/*
 * Keeps the company form as observable texts and loads, saves and switches it through repositories
 * and services. The slow work runs in ControllerTask with copies of what it needs, and its result
 * comes back to handlers that update the observables. m_geracao numbers the loads, saves and
 * resets, so a load or save overtaken by a later one does not replace the form. m_carregados holds
 * the texts as last shown from the store, and m_digitados what was typed since;
 * temAlteracoesNaoSalvas() compares them.
 */
#include "ui/pages/configuracao/ConfiguracaoController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "core/validators/CnpjValidator.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/log/LogService.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/configuracao/ConfiguracaoFormulario.h"

#include <stdexcept>

namespace {

void registrarFalha(const QString& operacao, std::exception_ptr erro)
{
    GetAppLogger::instance().error(
        QStringLiteral("[ConfiguracaoCtrl] ") + operacao + QStringLiteral(" falhou"), textoDoErro(erro));
}

// The screen's text for a failed save: the company that already holds the
// CNPJ is named by its corporate name only.
QString mensagemErroSalvar(std::exception_ptr erro)
{
    // Rethrown only to choose by type. The duplicate has to be caught before the catch-all, which
    // passes everything else to the general text.
    try {
        std::rethrow_exception(erro);
    } catch (const CnpjDuplicadoException& e) {
        return QStringLiteral("CNPJ já cadastrado para ") + e.existente().razaoSocial + QStringLiteral(".");
    } catch (...) {
        return textoDoErro(std::current_exception());
    }
}

} // namespace

ConfiguracaoController::ConfiguracaoController(std::shared_ptr<EmpresaRepo> empresaRepo,
                                               std::shared_ptr<CertificadoMetaRepo> certificadoMetaRepo,
                                               std::shared_ptr<CertificadoService> certificadoService,
                                               std::shared_ptr<LogService> logService, QObject* parent)
    : QObject(parent), m_empresaRepo(std::move(empresaRepo)),
      m_certificadoMetaRepo(std::move(certificadoMetaRepo)),
      m_certificadoService(std::move(certificadoService)), m_logService(std::move(logService))
{
    // Shows a blank company and takes it as the baseline, so an untouched form has no unsaved
    // changes even before carregar() is called.
    _mostrar(Empresa{});
    m_carregados = textos();
}

ConfiguracaoController::~ConfiguracaoController() = default;

// Gives a pointer to member rather than a reference, so that one switch serves both the const and
// the non-const valor().
Observable<QString> ConfiguracaoController::*ConfiguracaoController::_membro(Campo campo)
{
    switch (campo) {
    case Campo::cnpj:
        return &ConfiguracaoController::cnpj;
    case Campo::razaoSocial:
        return &ConfiguracaoController::razaoSocial;
    case Campo::inscricaoMunicipal:
        return &ConfiguracaoController::inscricaoMunicipal;
    case Campo::codigoMunicipioIbge:
        return &ConfiguracaoController::codigoMunicipioIbge;
    case Campo::opcaoSimplesNacional:
        return &ConfiguracaoController::opcaoSimplesNacional;
    case Campo::regimeEspecialTributacao:
        return &ConfiguracaoController::regimeEspecialTributacao;
    case Campo::pTotTribSnEscalada:
        return &ConfiguracaoController::pTotTribSnEscalada;
    case Campo::email:
        return &ConfiguracaoController::email;
    case Campo::telefone:
        return &ConfiguracaoController::telefone;
    case Campo::serieDps:
        return &ConfiguracaoController::serieDps;
    case Campo::ultimaNfseEmitida:
        return &ConfiguracaoController::ultimaNfseEmitida;
    case Campo::ambienteAtivo:
        break;
    }
    // The environment is a choice of its own, not a text of the form.
    throw std::logic_error("campo sem texto no formulário da configuração");
}

Observable<QString>& ConfiguracaoController::valor(Campo campo)
{
    return this->*_membro(campo);
}

const Observable<QString>& ConfiguracaoController::valor(Campo campo) const
{
    return this->*_membro(campo);
}

// Snapshot of the values, not of text still being typed. The loop needs campos() to leave out
// ambienteAtivo, for which valor() throws; the environment is added afterwards as a decimal
// number.
EmpresaCadastro::Textos ConfiguracaoController::textos() const
{
    EmpresaCadastro::Textos t;
    for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos())
        EmpresaCadastro::texto(t, campo.id) = valor(campo.id).get();
    t.ambienteAtivo = QString::number(ambienteAtivo.get());
    return t;
}

// Touches no member of the controller, so the tasks of carregar() and salvarEmpresa() can both use
// it. Without an id it reads the active company. When none is found the result has no company, and
// the callers answer that with iniciarNova(). A company without certificate data keeps an empty
// info, and the service still decides its state.
ConfiguracaoController::Carregado ConfiguracaoController::_ler(EmpresaRepo& empresaRepo,
                                                               CertificadoMetaRepo& metaRepo,
                                                               const CertificadoService& certificados,
                                                               std::optional<qint64> empresaId)
{
    Carregado carregado;
    carregado.empresa = empresaId ? empresaRepo.obterPorId(*empresaId) : empresaRepo.obterAtiva();
    if (carregado.empresa) {
        if (const auto meta = metaRepo.obterPorEmpresa(carregado.empresa->id))
            carregado.info = CertificadoService::infoDe(*meta);
        carregado.estado = certificados.estado(carregado.info);
    }
    return carregado;
}

void ConfiguracaoController::carregar(std::optional<qint64> empresaId)
{
    // Two numbers, because showing a result and ending the loading state are separate questions.
    // If load 5 is followed by save 6, load 5 no longer fills the form, but it is still the last
    // load and clears carregando. If load 6 follows load 5 instead, load 5 does neither and load 6
    // does both.
    const quint64 geracao = ++m_geracao;
    m_ultimaCarga = geracao;
    carregando.set(true);
    erro.set({});
    erroAoCarregar.set({});
    // The work keeps its own references to the collaborators, so it may end
    // after the controller has gone (its result is then dropped).
    auto ler = [empresaRepo = m_empresaRepo, metaRepo = m_certificadoMetaRepo,
                certificados = m_certificadoService,
                empresaId] { return _ler(*empresaRepo, *metaRepo, *certificados, empresaId); };
    ControllerTask::run(
        this, std::move(ler),
        [this, geracao](Carregado carregado) {
            if (geracao == m_geracao) {
                if (carregado.empresa)
                    _aplicar(carregado);
                else
                    iniciarNova();
            }
            if (geracao == m_ultimaCarga)
                carregando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            registrarFalha(QStringLiteral("carregar"), e);
            if (geracao == m_geracao) {
                // erroAoCarregar repeats the text because erro is cleared by the next save or
                // certificate import, while this one lasts until another load or a new form.
                erro.set(textoDoErro(e));
                erroAoCarregar.set(erro.get());
            }
            if (geracao == m_ultimaCarga)
                carregando.set(false);
        });
}

void ConfiguracaoController::iniciarNova()
{
    // Makes the results of loads and saves still running stale. Zeroing m_ultimaCarga also stops
    // an older load from touching carregando, which is cleared here.
    ++m_geracao;
    m_ultimaCarga = 0;
    empresa.set(std::nullopt);
    _mostrar(Empresa{});
    certificadoInfo.set(std::nullopt);
    certificadoEstado.set(CertificadoEstado::ausente);
    // Data imported into the form just discarded are no longer pending.
    prestadorPendente.set(std::nullopt);
    erro.set({});
    erroAoCarregar.set({});
    carregando.set(false);
    m_carregados = textos();
    _recarregarFormulario();
}

void ConfiguracaoController::_aplicar(const Carregado& carregado)
{
    _mostrar(*carregado.empresa);
    certificadoInfo.set(carregado.info);
    certificadoEstado.set(carregado.estado);
    prestadorPendente.set(std::nullopt);
    m_carregados = textos();
    // Set after the values and the baseline, so whoever reacts to the company finds its form
    // already in place.
    empresa.set(carregado.empresa);
    _recarregarFormulario();
}

// copiarTextos() skips a text that is absent, so the option of a new company is set to an empty
// string instead of being reset; otherwise the previous company's option would stay on screen.
// Only a CNPJ of exactly 14 characters is masked, so the empty one of a blank company is shown as
// it is.
void ConfiguracaoController::_mostrar(const Empresa& e)
{
    EmpresaCadastro::Textos t = EmpresaCadastro::textosDe(e);
    // A new company has made no choice yet: the store's default of 0 is no
    // code of the national layout, and showing it would pass for a choice.
    if (e.id == 0)
        t.opcaoSimplesNacional = QString();
    // Stored as digits, shown masked; a save reads the digits back.
    if (t.cnpj && t.cnpj->size() == 14)
        t.cnpj = CnpjValidator::format(*t.cnpj);
    copiarTextos(t);
    ambienteAtivo.set(e.ambienteAtivo);
}

void ConfiguracaoController::_recarregarFormulario()
{
    // Dropped before anyone is told, since the typed texts belong to the form just replaced and
    // would count as unsaved changes against the new baseline.
    m_digitados.reset();
    // Typing never changes a value, so a value equal to the last one would
    // leave the typed text on screen: tell the fields again.
    for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos())
        valor(campo.id).notify();
    ambienteAtivo.notify();
    Q_EMIT valoresRecarregados();
}

void ConfiguracaoController::copiarTextos(const EmpresaCadastro::Textos& textos)
{
    for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos()) {
        // An absent text leaves the field as it is, while a present but empty one clears it.
        if (const auto& texto = EmpresaCadastro::texto(textos, campo.id))
            valor(campo.id).set(*texto);
    }
}

// Leaves m_carregados alone, so imported values that differ from the loaded ones count as unsaved
// changes. The origin waits in prestadorPendente until a save logs it or the form is replaced.
void ConfiguracaoController::aplicarImportacao(const EmpresaCadastro::Textos& textos,
                                               const PrestadorXml& origem)
{
    copiarTextos(textos);
    prestadorPendente.set(origem);
}

void ConfiguracaoController::salvarEmpresa(Resposta concluido)
{
    // A load still running must not overwrite the form being saved. Its number no longer matches,
    // though it still ends its own loading state.
    const quint64 geracao = ++m_geracao;
    salvando.set(true);
    erro.set({});

    // Company, pending import and texts are all copied now, so what is edited or imported during
    // the save does not change what is stored.
    const std::optional<Empresa> existente = empresa.get();
    const std::optional<PrestadorXml> pendente = prestadorPendente.get();
    auto salvar = [empresaRepo = m_empresaRepo, metaRepo = m_certificadoMetaRepo,
                   certificados = m_certificadoService, logService = m_logService, valores = textos(),
                   existente, pendente] {
        // Converted inside the task, so an exception from the conversion reaches the same error
        // handler as one from the store.
        EmpresasCompanion c = EmpresaCadastro::converter(valores, existente ? OperacaoCadastro::atualizacao
                                                                            : OperacaoCadastro::criacao);
        // Whether the municipality demands the registration was learned for
        // the old municipality; it must be learned again.
        if (existente && existente->codigoMunicipioIbge != c.codigoMunicipioIbge.value())
            c.imExigidaMunicipio = std::optional<bool>();
        const Empresa salva = existente ? empresaRepo->atualizar(existente->id, c) : empresaRepo->criar(c);
        // Reached only once the company is stored, so a refused save leaves no import entry in the
        // log.
        if (pendente) {
            logService->registrarImportXmlConfig(QStringLiteral("Importação XML: CNPJ ") + pendente->cnpj +
                                                 QStringLiteral(", arquivo ") + pendente->nomeArquivo);
        }
        // A stored company that is not the active one stays on screen; after
        // creating a company (or editing the active one) the active company is
        // shown, which is the first one when a second is created.
        const bool mostrarSalva = existente && !salva.ativa;
        return _ler(*empresaRepo, *metaRepo, *certificados,
                    mostrarSalva ? std::optional<qint64>(salva.id) : std::nullopt);
    };
    ControllerTask::run(
        this, std::move(salvar),
        [this, geracao, pendente, concluido](Carregado carregado) {
            // Matters when the save was overtaken and _aplicar() does not run. The comparison
            // keeps an import made during the save pending, as it has not been logged yet.
            if (pendente && prestadorPendente.get() == pendente)
                prestadorPendente.set(std::nullopt);
            // An overtaken save leaves the form alone, but it did succeed: salvando is cleared and
            // concluido still gets true. The signal and the callback come last, so both find the
            // final state.
            if (geracao == m_geracao) {
                if (carregado.empresa)
                    _aplicar(carregado);
                else
                    iniciarNova();
            }
            salvando.set(false);
            if (pendente)
                Q_EMIT importacaoRegistrada();
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            // The form, the company and the pending import stay as they were, so the user can
            // correct the texts and save again with the import still to be logged.
            registrarFalha(QStringLiteral("salvarEmpresa"), e);
            erro.set(mensagemErroSalvar(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

void ConfiguracaoController::importarCertificado(const QByteArray& bytes, const QString& senha,
                                                 Resposta concluido)
{
    // The service needs the id and CNPJ of a stored company, so a new form is refused here before
    // any work starts.
    const auto& atual = empresa.get();
    if (!atual) {
        erro.set(QStringLiteral("Salve a empresa antes de importar o certificado."));
        if (concluido)
            concluido(false);
        return;
    }
    salvando.set(true);
    erro.set({});
    struct Importado
    {
        CertificadoInfo info;
        CertificadoEstado estado = CertificadoEstado::ausente;
    };
    // atual refers to the value inside empresa, which may be replaced while the task runs, so the
    // CNPJ and the id are copied out of it.
    auto importar = [certificados = m_certificadoService, logService = m_logService, bytes, senha,
                     cnpjEmpresa = atual->cnpj, empresaId = atual->id] {
        Importado r;
        r.info = certificados->importar(bytes, cnpjEmpresa, empresaId, senha);
        r.estado = certificados->estado(r.info);
        logService->registrarCertificadoImport(QStringLiteral("Certificado \"") + r.info.subjectCn +
                                               QStringLiteral("\" importado."));
        return r;
    };
    ControllerTask::runBloqueante(
        this, std::move(importar),
        [this, concluido](Importado r) {
            // Only the certificate's observables change; the form is not reloaded, so texts not
            // yet saved survive the import.
            certificadoInfo.set(r.info);
            certificadoEstado.set(r.estado);
            salvando.set(false);
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("importarCertificado"), e);
            erro.set(textoDoErro(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

// Stores the switch at once, apart from salvarEmpresa(). Without a stored company it answers false
// and sets no error text. The log is a second task after the switch, so a false answer alone does
// not mean the environment stayed the same; ambienteAtivo tells which one is in force.
void ConfiguracaoController::alternarAmbiente(qint64 codigo, Resposta concluido)
{
    if (!empresa.get()) {
        if (concluido)
            concluido(false);
        return;
    }
    ControllerTask::run(
        this, [empresaRepo = m_empresaRepo, codigo] { empresaRepo->atualizarAmbiente(codigo); },
        [this, codigo, concluido] {
            ambienteAtivo.set(codigo);
            // Logged after the switch is stored; a failed log leaves the switch.
            ControllerTask::run(
                this,
                [logService = m_logService, codigo] {
                    logService->registrarConfigAmbiente(QStringLiteral("Ambiente alterado para ") +
                                                        Ambiente::nome(codigo) + QStringLiteral("."));
                },
                [concluido] {
                    if (concluido)
                        concluido(true);
                },
                [this, concluido](std::exception_ptr e) {
                    registrarFalha(QStringLiteral("alternarAmbiente"), e);
                    erro.set(textoDoErro(e));
                    if (concluido)
                        concluido(false);
                });
        },
        [this, concluido](std::exception_ptr e) {
            registrarFalha(QStringLiteral("alternarAmbiente"), e);
            erro.set(textoDoErro(e));
            // The choice on screen goes back to the environment in force.
            ambienteAtivo.notify();
            if (concluido)
                concluido(false);
        });
}

// Each call replaces the whole previous note. It serves only temAlteracoesNaoSalvas():
// salvarEmpresa() reads textos(), so text that is merely noted here is not saved.
void ConfiguracaoController::anotarDigitados(const EmpresaCadastro::Textos& digitados)
{
    m_digitados = digitados;
}

// Lays the typed texts over the current values and compares the result with the baseline. With a
// series loaded as "1", typing "2" gives true and typing "1" again gives false. A field absent
// from the note keeps its current value, so imported texts count too.
bool ConfiguracaoController::temAlteracoesNaoSalvas() const
{
    EmpresaCadastro::Textos atuais = textos();
    if (m_digitados) {
        for (const ConfiguracaoFormulario::Campo& campo : ConfiguracaoFormulario::campos())
            if (const auto& texto = EmpresaCadastro::texto(*m_digitados, campo.id))
                EmpresaCadastro::texto(atuais, campo.id) = *texto;
    }
    EmpresaCadastro::Textos carregados = m_carregados;
    // Removed from both sides because alternarAmbiente() stores the environment by itself;
    // switching it leaves nothing to save.
    atuais.ambienteAtivo.reset();
    carregados.ambienteAtivo.reset();
    return atuais != carregados;
}

// Worked out from the current certificate data at each call, so it has to be asked again after
// certificadoInfo changes.
std::optional<QString> ConfiguracaoController::mensagemAlertaCertificado() const
{
    return m_certificadoService->mensagemAlerta(certificadoInfo.get());
}
