/*
 * Builds the repositories and services a command asks for, each on first use, and keeps them for
 * the life of the context. An accessor calls the accessors of what it depends on, so asking for
 * the emission service brings up the database, repositories, certificate service and API client by
 * itself. The parts refer to one another, so a built part must stay in place until the context
 * ends. The lookups at the end turn a missing record into an exception, so commands work with
 * plain values.
 */
#include "cli/CliContexto.h"

#include "core/errors/AppException.h"
#include "core/logging/AppLogger.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ExportacaoRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/Paths.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/SecureStorageService.h"
#include "services/danfse/DanfsePdfBuilder.h"
#include "services/exportacao/ExportacaoService.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/EmissaoService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApiNacional.h"

#include <optional>

namespace {

// Drops what the services log, so their diagnostics don't mix with the JSON on stdout or the
// messages on stderr.
class LogSilencioso final : public AppLogger
{
public:
    void info(const QString&) const override {}
    void error(const QString&, const std::optional<QString>&, const std::optional<QString>&) const override {}
};

} // namespace

// Declared in the order they depend on each other, so they are destroyed in
// the reverse one.
struct CliContexto::Pecas
{
    // Each slot starts empty and is filled by its accessor. Since destruction follows this
    // declaration order and not the order of filling, a new part belongs below everything it uses.
    std::optional<AppDatabase> db;
    std::optional<EmpresaRepo> empresas;
    std::optional<TomadorRepo> tomadores;
    std::optional<ServicoRepo> servicos;
    std::optional<NotaRepo> notas;
    std::optional<CertificadoMetaRepo> certificadoMeta;
    std::optional<LogService> log;
    std::optional<ExportacaoRepo> exportacoes;
    std::optional<CertificadoService> certificados;
    std::optional<NotaArquivoService> arquivos;
    std::optional<SefinClient> sefinClient;
    std::optional<SefinService> sefinService;
    // Shared by emission and cancellation, whichever is built first. It is made from the client
    // and the service above, so it has to stay declared after them.
    std::shared_ptr<SefinApiNacional> api;
    std::optional<NumeroDpsService> numeros;
    std::optional<DpsBuilder> dpsBuilder;
    std::optional<XmlSigner> signer;
    std::optional<EventoCancelamentoBuilder> eventoBuilder;
    std::optional<EmissaoService> emissao;
    std::optional<CancelamentoService> cancelamento;
    std::optional<ExportacaoService> exportacao;
};

// Creates only the empty slots; no database or key store is opened, so a command that needs
// neither pays nothing.
CliContexto::CliContexto() : m(std::make_unique<Pecas>()) {}

// Defined here because destroying the unique_ptr needs the complete Pecas, which the header can't
// see.
CliContexto::~CliContexto() = default;

const AppLogger& CliContexto::logger()
{
    // A single instance that lives until the program ends, so services can hold the reference
    // longer than any one context.
    static const LogSilencioso silencioso;
    return silencioso;
}

AppDatabase& CliContexto::db()
{
    // The path is asked for at the first use, after Cli::run has applied --dados. Later calls
    // return the same open database, which the repositories share.
    if (!m->db)
        m->db.emplace(Paths::arquivoBanco());
    return *m->db;
}

EmpresaRepo& CliContexto::empresas()
{
    // The pattern the simple accessors follow: fill the slot once, then hand out the same object.
    // The reference is valid only while this context lives.
    if (!m->empresas)
        m->empresas.emplace(db());
    return *m->empresas;
}

TomadorRepo& CliContexto::tomadores()
{
    if (!m->tomadores)
        m->tomadores.emplace(db());
    return *m->tomadores;
}

ServicoRepo& CliContexto::servicos()
{
    if (!m->servicos)
        m->servicos.emplace(db());
    return *m->servicos;
}

NotaRepo& CliContexto::notas()
{
    if (!m->notas)
        m->notas.emplace(db());
    return *m->notas;
}

CertificadoMetaRepo& CliContexto::certificadoMeta()
{
    if (!m->certificadoMeta)
        m->certificadoMeta.emplace(db());
    return *m->certificadoMeta;
}

LogService& CliContexto::log()
{
    if (!m->log)
        m->log.emplace(db());
    return *m->log;
}

ExportacaoRepo& CliContexto::exportacoes()
{
    if (!m->exportacoes)
        m->exportacoes.emplace(db());
    return *m->exportacoes;
}

CertificadoService& CliContexto::certificados()
{
    // Needs the metadata repository, so the first call also opens the database.
    if (!m->certificados)
        m->certificados.emplace(SecureStorageService(), certificadoMeta(), Clock::system(), logger());
    return *m->certificados;
}

NotaArquivoService& CliContexto::arquivos()
{
    // Depends on no repository, so asking for it alone leaves the database closed.
    if (!m->arquivos)
        m->arquivos.emplace(DanfsePdfBuilder(), logger());
    return *m->arquivos;
}

EmissaoService& CliContexto::emissao()
{
    if (!m->emissao) {
        // The client, service, API and signer may already exist if cancelamento() ran first. Each
        // is tested on its own, because a second emplace would destroy the object that the other
        // service was given.
        if (!m->sefinClient)
            m->sefinClient.emplace(logger());
        if (!m->sefinService)
            m->sefinService.emplace(*m->sefinClient, certificados(), Clock::system(), logger());
        if (!m->api)
            m->api = std::make_shared<SefinApiNacional>(*m->sefinClient, *m->sefinService);
        // The number service and the DPS builder are used nowhere else in this class, so the outer
        // test is enough to build them once.
        m->numeros.emplace(notas(), SecureStorageService(), logger());
        m->dpsBuilder.emplace();
        if (!m->signer)
            m->signer.emplace();
        // Accessors are called in the argument list; since each builds what it needs, the order in
        // which they are evaluated doesn't matter.
        m->emissao.emplace(empresas(), certificadoMeta(), certificados(), tomadores(), notas(), *m->numeros,
                           *m->dpsBuilder, *m->signer, m->api, arquivos(), log(), Clock::system(), logger());
    }
    return *m->emissao;
}

CancelamentoService& CliContexto::cancelamento()
{
    if (!m->cancelamento) {
        // The same shared parts as in emissao(), built here when cancellation comes first. A
        // change to how one is constructed has to be made in both methods, or the result depends
        // on the order of calls.
        if (!m->sefinClient)
            m->sefinClient.emplace(logger());
        if (!m->sefinService)
            m->sefinService.emplace(*m->sefinClient, certificados(), Clock::system(), logger());
        if (!m->api)
            m->api = std::make_shared<SefinApiNacional>(*m->sefinClient, *m->sefinService);
        if (!m->signer)
            m->signer.emplace();
        // Only cancellation uses this builder, so it needs no test of its own.
        m->eventoBuilder.emplace();
        m->cancelamento.emplace(notas(), m->api, log(), empresas(), certificados(), *m->signer,
                                *m->eventoBuilder, logger());
    }
    return *m->cancelamento;
}

ExportacaoService& CliContexto::exportacao()
{
    if (!m->exportacao)
        m->exportacao.emplace(notas(), exportacoes());
    return *m->exportacao;
}

Empresa CliContexto::empresaAtiva()
{
    // The empty case is an expected one, such as a new database, so it becomes a message telling
    // the user what to do first.
    auto empresa = empresas().obterAtiva();
    if (!empresa)
        throw BusinessException(QStringLiteral("Cadastre uma empresa antes de continuar."),
                                QStringLiteral("SEM_EMPRESA"));
    return *empresa;
}

Empresa CliContexto::empresa(qint64 id)
{
    // Looks up any company by id, active or not, for commands that take --empresa.
    auto empresa = empresas().obterPorId(id);
    if (!empresa)
        throw NotFoundException(QStringLiteral("Empresa %1 não encontrada.").arg(id),
                                QStringLiteral("NAO_ENCONTRADO"));
    return *empresa;
}

Nota CliContexto::nota(qint64 id)
{
    auto nota = notas().obterPorId(id);
    if (!nota)
        throw notaNaoEncontrada(id);
    return *nota;
}

// Returns the exception and leaves the throw to the caller, so other code that finds an invoice
// missing can raise the same text and code.
NotFoundException CliContexto::notaNaoEncontrada(qint64 id)
{
    return NotFoundException(QStringLiteral("Nota %1 não encontrada.").arg(id),
                             QStringLiteral("NAO_ENCONTRADO"));
}
