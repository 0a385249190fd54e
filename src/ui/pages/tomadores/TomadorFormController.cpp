/*
 * Holds the client form's texts as observables and moves them between the form, the database and
 * the CNPJ lookup. A changed document enters through onDocumentoChanged(), which waits for a pause
 * before buscarPorCnpj() runs. Stored records and lookup answers both reach the fields through
 * _mostrar(), and salvar() collects them again with textos(). A set id, which carregar() provides,
 * makes salvar() update instead of insert. m_geracaoConsulta numbers the lookups and also rises
 * with each document change, so that late answers are dropped.
 */
#include "ui/pages/tomadores/TomadorFormController.h"

#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "core/validators/CnpjValidator.h"
#include "data/db/CodeSets.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/cnpj/CnpjWsService.h"
#include "ui/mixins/TextoDoErro.h"
#include "ui/pages/tomadores/TomadorFormulario.h"

namespace {

// The lookup's failures are the user's to read: the message of the program's
// own exceptions, a fixed text for anything else.
QString mensagemDaConsulta(std::exception_ptr erro)
{
    // An exception_ptr cannot be inspected directly; rethrowing it is how its type is reached.
    try {
        std::rethrow_exception(erro);
    } catch (const AppException& e) {
        return e.mensagem();
    } catch (...) {
        return QStringLiteral("Erro inesperado ao consultar CNPJ.");
    }
}

} // namespace

TomadorFormController::TomadorFormController(std::shared_ptr<TomadorRepo> tomadorRepo,
                                             std::shared_ptr<EmpresaRepo> empresaRepo,
                                             std::shared_ptr<CnpjWsService> cnpjWsService, QObject* parent)
    : QObject(parent), m_tomadorRepo(std::move(tomadorRepo)), m_empresaRepo(std::move(empresaRepo)),
      m_cnpjWsService(std::move(cnpjWsService))
{
    // One shot per pause: onDocumentoChanged() stops and restarts it, and the timeout reads
    // m_cnpjPendente only when it fires, so just the last valid document is looked up.
    m_esperaConsulta.setSingleShot(true);
    m_esperaConsulta.setInterval(esperaDaConsultaMs);
    connect(&m_esperaConsulta, &QTimer::timeout, this, [this] { buscarPorCnpj(m_cnpjPendente); });
}

TomadorFormController::~TomadorFormController() = default;

// Answers with a pointer to member, so that both valor() overloads share this one switch. A field
// that joins TomadorFormulario::campos() needs a case here, or the loops over the fields will
// throw.
Observable<QString> TomadorFormController::*TomadorFormController::_membro(Campo campo)
{
    switch (campo) {
    case Campo::documento:
        return &TomadorFormController::documento;
    case Campo::nomeRazaoSocial:
        return &TomadorFormController::nomeRazaoSocial;
    case Campo::logradouro:
        return &TomadorFormController::logradouro;
    case Campo::numero:
        return &TomadorFormController::numero;
    case Campo::complemento:
        return &TomadorFormController::complemento;
    case Campo::bairro:
        return &TomadorFormController::bairro;
    case Campo::codigoMunicipioIbge:
        return &TomadorFormController::codigoMunicipioIbge;
    case Campo::cep:
        return &TomadorFormController::cep;
    case Campo::uf:
        return &TomadorFormController::uf;
    case Campo::email:
        return &TomadorFormController::email;
    case Campo::tipoDocumento:
        break;
    }
    // The kind is a choice of its own, not a text of the form.
    throw std::logic_error("campo sem texto no formulário do tomador");
}

Observable<QString>& TomadorFormController::valor(Campo campo)
{
    return this->*_membro(campo);
}

const Observable<QString>& TomadorFormController::valor(Campo campo) const
{
    return this->*_membro(campo);
}

// Sets a text for each field of the form, an empty one included. The document kind is added by
// hand as a number in text form, because valor() throws for it.
TomadorCadastro::Textos TomadorFormController::textos() const
{
    TomadorCadastro::Textos t;
    for (const TomadorFormulario::Campo& campo : TomadorFormulario::campos())
        TomadorCadastro::regras().texto(t, campo.id) = valor(campo.id).get();
    t.tipoDocumento = QString::number(tipoDocumento.get());
    return t;
}

// Writes only the texts that are set: an unset one leaves its field as it is, while an empty
// string clears it. The signal comes last, so that its listeners find all the fields already
// updated.
void TomadorFormController::_mostrar(const TomadorCadastro::Textos& textos)
{
    for (const TomadorFormulario::Campo& campo : TomadorFormulario::campos()) {
        if (const auto& texto = TomadorCadastro::regras().texto(textos, campo.id))
            valor(campo.id).set(*texto);
    }
    if (textos.tipoDocumento)
        tipoDocumento.set(textos.tipoDocumento->toInt());
    Q_EMIT valoresRecarregados();
}

void TomadorFormController::carregar(qint64 tomadorId)
{
    carregando.set(true);
    ControllerTask::run(
        this, [repo = m_tomadorRepo, tomadorId] { return repo->obterPorId(tomadorId); },
        [this](std::optional<Tomadore> tomador) {
            carregando.set(false);
            if (!tomador)
                return;
            // Set only once the record was found, because salvar() takes a set id to mean an
            // update.
            id.set(tomador->id);
            _mostrar(TomadorCadastro::textosDe(*tomador));
        },
        [this](std::exception_ptr e) {
            carregando.set(false);
            erro.set(textoDoErro(e));
        });
}

// Follows the same rule for unset texts as _mostrar(), but does not emit valoresRecarregados, so
// listeners of that signal are not told of the change.
void TomadorFormController::copiarTextos(const TomadorCadastro::Textos& textos)
{
    for (const TomadorFormulario::Campo& campo : TomadorFormulario::campos()) {
        if (const auto& texto = TomadorCadastro::regras().texto(textos, campo.id))
            valor(campo.id).set(*texto);
    }
    if (textos.tipoDocumento)
        tipoDocumento.set(textos.tipoDocumento->toInt());
}

void TomadorFormController::salvar(Resposta concluido)
{
    salvando.set(true);
    erro.set(QString());
    // textos() and id.get() are read while the lambda is being built, on the calling thread. The
    // task works on that snapshot, so typing during the save neither races with it nor changes
    // what is stored.
    ControllerTask::run(
        this,
        [tomadores = m_tomadorRepo, empresas = m_empresaRepo, textos = textos(), tomadorId = id.get()] {
            if (tomadorId) {
                // Only the form's columns: the company, the active flag and the
                // creation instant stay as stored.
                tomadores->atualizar(*tomadorId,
                                     TomadorCadastro::converter(textos, OperacaoCadastro::atualizacao));
                return;
            }
            // Only a new client needs the active company. The exception thrown without one arrives
            // in the failure callback below, like any database error.
            const auto empresa = empresas->obterAtiva();
            if (!empresa)
                throw BusinessException(QStringLiteral("Cadastre uma empresa antes de adicionar tomadores."),
                                        QStringLiteral("SEM_EMPRESA"));
            TomadoresCompanion companion = TomadorCadastro::converter(textos, OperacaoCadastro::criacao);
            companion.empresaId = empresa->id;
            tomadores->inserir(companion);
        },
        [this, concluido] {
            // Cleared before concluido runs, so that the callback already finds the form at rest.
            // concluido may be empty, hence the test.
            salvando.set(false);
            if (concluido)
                concluido(true);
        },
        [this, concluido](std::exception_ptr e) {
            GetAppLogger::instance().error(QStringLiteral("[TomadorFormCtrl] salvar falhou"), textoDoErro(e));
            erro.set(textoDoErro(e));
            salvando.set(false);
            if (concluido)
                concluido(false);
        });
}

bool TomadorFormController::podeConsultar() const
{
    if (tipoDocumento.get() != TipoDocumento::Cnpj)
        return false;
    const QString cnpj = CnpjValidator::sanitize(documento.get());
    // The size is taken after sanitizing: a number typed with its mask has 18 characters but
    // counts as 14. A half-typed one stops at the size test.
    return cnpj.size() == 14 && CnpjValidator::isValid(cnpj);
}

void TomadorFormController::onDocumentoChanged(const QString& texto)
{
    // Has to come before podeConsultar(), which reads the observable and not the parameter.
    documento.set(texto);
    erroConsulta.set(QString());
    m_esperaConsulta.stop();
    // A lookup still on its way answers for a document the user has changed.
    ++m_geracaoConsulta;
    // The overtaken lookup returns early from its callbacks and will not clear this flag, so it is
    // cleared here.
    consultando.set(false);
    if (!podeConsultar())
        return;
    m_cnpjPendente = CnpjValidator::sanitize(texto);
    m_esperaConsulta.start();
}

void TomadorFormController::buscarPorCnpj(const QString& cnpj)
{
    consultando.set(true);
    erroConsulta.set(QString());
    // Say lookup 4 is on its way when the document changes: the counter goes to 5, and the next
    // lookup takes 6. Answer 4 then matches nothing and cannot overwrite the fields.
    const quint64 geracao = ++m_geracaoConsulta;
    // The lookup waits on the network, so it uses runBloqueante, while the database calls in this
    // class use run.
    ControllerTask::runBloqueante(
        this, [servico = m_cnpjWsService, cnpj] { return servico->consultar(cnpj); },
        [this, geracao](CnpjWsData dados) {
            if (geracao != m_geracaoConsulta)
                return;
            TomadorCadastro::Textos t;
            t.tipoDocumento = QString::number(TipoDocumento::Cnpj);
            t.documento = dados.cnpj;
            t.nomeRazaoSocial = dados.razaoSocial;
            t.logradouro = dados.logradouro;
            t.numero = dados.numero;
            // A missing complement becomes a set but empty text, as the e-mail does below. Left
            // unset, _mostrar() would skip it and the value of the previous company would stay in
            // the form.
            t.complemento = dados.complemento.value_or(QString());
            t.bairro = dados.bairro;
            t.codigoMunicipioIbge = dados.codigoMunicipioIbge;
            t.cep = dados.cep;
            t.uf = dados.uf;
            t.email = dados.email.value_or(QString());
            _mostrar(t);
            consultando.set(false);
        },
        [this, geracao](std::exception_ptr e) {
            if (geracao != m_geracaoConsulta)
                return;
            erroConsulta.set(mensagemDaConsulta(e));
            consultando.set(false);
        });
}

// Looks the document up at once, skipping both the wait and the podeConsultar() test. Stopping the
// timer keeps a pending wait from sending a second lookup for the same document.
void TomadorFormController::buscarCnpjAtual()
{
    m_esperaConsulta.stop();
    buscarPorCnpj(CnpjValidator::sanitize(documento.get()));
}
