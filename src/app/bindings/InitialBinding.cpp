#include "app/bindings/InitialBinding.h"

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/NotaRepo.h"
#include "platform/Paths.h"
#include "services/arquivos/NotaArquivoService.h"
#include "services/certificates/CertificadoService.h"
#include "services/certificates/SecureStorageService.h"
#include "services/danfse/DanfsePdfBuilder.h"
#include "services/fiscal/EventoCancelamentoBuilder.h"
#include "services/fiscal/XmlSigner.h"
#include "services/log/LogService.h"
#include "services/sefin/SefinClient.h"
#include "services/sefin/SefinService.h"
#include "services/workflows/NumeroDpsService.h"
#include "services/workflows/ReconciliacaoService.h"
#include "services/workflows/SefinApiNacional.h"

namespace {
// The reconciliation with what it needs: its own note repository and number
// service, and the registry's services it uses, kept alive with it.
struct Reconciliacao
{
    Reconciliacao(ServiceRegistry& registry, AppDatabase& db)
        : empresas(registry.findShared<EmpresaRepo>()), client(registry.findShared<SefinClient>()),
          service(registry.findShared<SefinService>()), arquivos(registry.findShared<NotaArquivoService>()),
          log(registry.findShared<LogService>()), notas(db), numeros(notas),
          api(std::make_shared<SefinApiNacional>(*client, *service)),
          reconciliacao(notas, *empresas, api, *arquivos, *log, &numeros)
    {
    }

    std::shared_ptr<EmpresaRepo> empresas;
    std::shared_ptr<SefinClient> client;
    std::shared_ptr<SefinService> service;
    std::shared_ptr<NotaArquivoService> arquivos;
    std::shared_ptr<LogService> log;
    NotaRepo notas;
    NumeroDpsService numeros;
    std::shared_ptr<SefinApiNacional> api;
    ReconciliacaoService reconciliacao;
};
} // namespace

void InitialBinding::dependencies(ServiceRegistry& registry)
{
    // 1. The database: built now, opened by its first statement.
    auto& db = registry.putPermanent(std::make_shared<AppDatabase>(Paths::arquivoBanco()));
    // 2.
    registry.lazyPut<SecureStorageService>([] { return std::make_shared<SecureStorageService>(); });
    // 3.
    registry.lazyPut<LogService>([&db] { return std::make_shared<LogService>(db); });
    // 4.
    registry.lazyPut<EmpresaRepo>([&db] { return std::make_shared<EmpresaRepo>(db); });
    // 5.
    registry.lazyPut<CertificadoMetaRepo>([&db] { return std::make_shared<CertificadoMetaRepo>(db); });
    // 6. With a key-store wrapper of its own. The service keeps the repository
    // it was given alive, even if the registry rebuilds that entry later.
    registry.lazyPut<CertificadoService>([&registry] {
        auto metaRepo = registry.findShared<CertificadoMetaRepo>();
        return std::shared_ptr<CertificadoService>(new CertificadoService(SecureStorageService(), *metaRepo),
                                                   [metaRepo](CertificadoService* s) { delete s; });
    });
    // 7.
    registry.lazyPut<SefinClient>([] { return std::make_shared<SefinClient>(); });
    // 8.
    registry.lazyPut<SefinService>([&registry] {
        auto client = registry.findShared<SefinClient>();
        auto certificados = registry.findShared<CertificadoService>();
        return std::shared_ptr<SefinService>(new SefinService(*client, *certificados),
                                             [client, certificados](SefinService* s) { delete s; });
    });
    // 9.
    registry.lazyPut<XmlSigner>([] { return std::make_shared<XmlSigner>(); });
    // 10.
    registry.lazyPut<EventoCancelamentoBuilder>([] { return std::make_shared<EventoCancelamentoBuilder>(); });
    // 11.
    registry.lazyPut<NotaArquivoService>(
        [] { return std::make_shared<NotaArquivoService>(DanfsePdfBuilder(), GetAppLogger::instance()); });
    // 12. The reconciliation of notes whose answer from the national API was
    // lost: the start-up pass (Fiscora) and the notes screens ("reconcile
    // this note") share it.
    registry.lazyPut<ReconciliacaoService>([&registry, &db] {
        auto dono = std::make_shared<Reconciliacao>(registry, db);
        return std::shared_ptr<ReconciliacaoService>(dono, &dono->reconciliacao);
    });
    // 13. Last, permanent; its two watches issue the first queries.
    auto controller = std::make_shared<EmpresaAtivaController>(registry.findShared<EmpresaRepo>(), registry);
    registry.putPermanent(controller).onInit();
}
