/*
 * Registers factories for the emission screen, none of which runs before its type is first asked
 * for. Each factory fetches its dependencies from the registry at that moment, so the long-lived
 * services (database, company repository, certificates, signer, SEFIN client, files, log) must be
 * registered by then. Several classes take their collaborators by reference; for those, a custom
 * deleter captures the shared pointers and so ties the collaborators' lifetime to the object that
 * uses them.
 */
#include "ui/pages/emissao/EmissaoBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/fiscal/DpsBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/EmissaoService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/SefinApiNacional.h"
#include "ui/pages/emissao/EmissaoController.h"

// The factories keep a reference to the registry, so it must outlive them. The scope string ties
// the route's entries to the route that is open.
void EmissaoBinding::registrar(ServiceRegistry& registry, const QString& escopo)
{
    registry.lazyPutRoute<TomadorRepo>(
        escopo, [&registry] { return std::make_shared<TomadorRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<ServicoRepo>(
        escopo, [&registry] { return std::make_shared<ServicoRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<NotaRepo>(
        escopo, [&registry] { return std::make_shared<NotaRepo>(registry.find<AppDatabase>()); });
    registry.lazyPutRoute<DpsBuilder>(escopo, [] { return std::make_shared<DpsBuilder>(); });

    // The numbering locks are the numbering service's own: an emission still
    // running after its screen closed must share them with the next screen's
    // emission, so one instance serves the whole program, over a note
    // repository of its own.
    if (!registry.isRegistered<NumeroDpsService>()) {
        // Registered without a scope and only once: opening the screen again finds the existing
        // entry and leaves its locks alone.
        registry.lazyPut<NumeroDpsService>(
            [&registry] {
                // The service gets the repository by reference. The copy of the pointer held in
                // the deleter keeps the repository alive until the service has been deleted.
                auto notas = std::make_shared<NotaRepo>(registry.find<AppDatabase>());
                return std::shared_ptr<NumeroDpsService>(new NumeroDpsService(*notas),
                                                         [notas](NumeroDpsService* s) { delete s; });
            },
            false);
    }

    // The workflow keeps every collaborator it was given alive: an emission
    // runs on until the API answers, even after the route has released them.
    registry.lazyPutRoute<EmissaoService>(escopo, [&registry] {
        // Shared pointers are taken here, not plain references, because the deleter below needs a
        // share in each object.
        auto empresas = registry.findShared<EmpresaRepo>();
        auto metas = registry.findShared<CertificadoMetaRepo>();
        auto certificados = registry.findShared<CertificadoService>();
        auto tomadores = registry.findShared<TomadorRepo>();
        auto notas = registry.findShared<NotaRepo>();
        auto numeros = registry.findShared<NumeroDpsService>();
        auto dps = registry.findShared<DpsBuilder>();
        auto signer = registry.findShared<XmlSigner>();
        auto client = registry.findShared<SefinClient>();
        auto sefin = registry.findShared<SefinService>();
        auto arquivos = registry.findShared<NotaArquivoService>();
        auto log = registry.findShared<LogService>();
        // The adapter uses the client and the SEFIN service by reference, so its own deleter holds
        // those two. That is why they are absent from the workflow's capture list.
        auto api = std::shared_ptr<SefinApi>(new SefinApiNacional(*client, *sefin),
                                             [client, sefin](SefinApi* a) { delete a; });
        // Whatever is passed here by dereference must also be captured in the deleter below; a new
        // collaborator has to be added in both places, or it could be destroyed while an emission
        // still runs.
        auto* servico = new EmissaoService(*empresas, *metas, *certificados, *tomadores, *notas, *numeros,
                                           *dps, *signer, api, *arquivos, *log);
        return std::shared_ptr<EmissaoService>(servico,
                                               [empresas, metas, certificados, tomadores, notas, numeros, dps,
                                                signer, arquivos, log](EmissaoService* s) { delete s; });
    });

    // The controller receives shared pointers, which lets its background tasks hold a repository
    // or service after the controller itself has gone.
    registry.lazyPutRoute<EmissaoController>(escopo, [&registry] {
        return std::make_shared<EmissaoController>(
            registry.findShared<EmissaoService>(), registry.findShared<EmpresaRepo>(),
            registry.findShared<NotaArquivoService>(), registry.findShared<NotaRepo>(),
            registry.findShared<ServicoRepo>(), registry.findShared<TomadorRepo>());
    });
}
