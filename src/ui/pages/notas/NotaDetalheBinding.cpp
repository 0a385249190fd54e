/*
 * Registers, under the route's scope, the factories for the note repository, the cancellation
 * workflow and the screen's controller. The factories are lazy and find their dependencies in the
 * registry when they run, so the registry must outlive them and those services must be registered
 * by then. The path's id is read once, up front, and reaches the controller as a number.
 */
#include "ui/pages/notas/NotaDetalheBinding.h"

#include "app/ServiceRegistry.h"
#include "app/routes/RouteInfo.h"
#include "core/logging/AppLogger.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/CancelamentoService.h"
#include "services/workflows/ReconciliacaoService.h"
#include "services/workflows/SefinApiNacional.h"
#include "ui/pages/notas/NotaDetalheController.h"

#include <QRegularExpression>

// Accepts one to 18 digits, so toLongLong() cannot overflow: the largest text, eighteen nines, is
// below the 64-bit limit of about 9.22e18. "0012" gives 12, while "-5", "12a" and an empty text
// give none.
std::optional<qint64> NotaDetalheBinding::notaIdDe(const RouteInfo& rota)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,18}$"));
    const QString texto = rota.parametros.value(QStringLiteral("id"));
    if (!decimal.match(texto).hasMatch())
        return std::nullopt;
    return texto.toLongLong();
}

void NotaDetalheBinding::registrar(ServiceRegistry& registry, const RouteInfo& rota)
{
    const QString& escopo = rota.escopo;
    // A path that names no note by number opens on "Nota não encontrada".
    const qint64 notaId = notaIdDe(rota).value_or(0);
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<CancelamentoService>(escopo, [&registry] {
        // The workflow keeps references: the deleter holds what they point to.
        auto notas = registry.findShared<NotaRepo>();
        auto client = registry.findShared<SefinClient>();
        auto sefin = registry.findShared<SefinService>();
        auto log = registry.findShared<LogService>();
        auto empresas = registry.findShared<EmpresaRepo>();
        auto certificados = registry.findShared<CertificadoService>();
        auto signer = registry.findShared<XmlSigner>();
        auto eventos = registry.findShared<EventoCancelamentoBuilder>();
        auto api = std::make_shared<SefinApiNacional>(*client, *sefin);
        // A custom deleter rules out make_shared. Its captures are released only after the delete
        // has run, so the referenced services outlive the workflow, its destructor included.
        // client and sefin are held as well because api was built on references to them; api
        // itself is passed as a shared pointer.
        return std::shared_ptr<CancelamentoService>(new CancelamentoService(*notas, api, *log, *empresas,
                                                                            *certificados, *signer, *eventos,
                                                                            GetAppLogger::instance()),
                                                    [notas, client, sefin, log, empresas, certificados,
                                                     signer, eventos](CancelamentoService* s) { delete s; });
    });
    // notaId is captured by value because rota is only borrowed for this call and the factory may
    // run later.
    registry.lazyPutRoute<NotaDetalheController>(escopo, [&registry, notaId] {
        auto controller = std::make_shared<NotaDetalheController>(
            registry.findShared<NotaRepo>(), registry.findShared<CancelamentoService>(),
            registry.findShared<NotaArquivoService>(), registry.findShared<LogService>(), notaId);
        // Reconciliation is optional: without the service the controller just skips its check. It
        // is set here, before the controller is handed out, because loading a note consults it.
        if (registry.isRegistered<ReconciliacaoService>())
            controller->conferirCom(registry.findShared<ReconciliacaoService>());
        return controller;
    });
}
