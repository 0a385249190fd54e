#include "app/bindings/InitialBinding.h"

#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/log/LogService.h"

void InitialBinding::dependencies(ServiceRegistry& registry)
{
    // 1. The database: built now, opened by its first statement.
    auto& db = registry.putPermanent(std::make_shared<AppDatabase>(AppDatabase::defaultFilePath()));
    // 2. SecureStorageService joins with the key store.
    // 3.
    registry.lazyPut<LogService>([&db] { return std::make_shared<LogService>(db); });
    // 4.
    registry.lazyPut<EmpresaRepo>([&db] { return std::make_shared<EmpresaRepo>(db); });
    // 5.
    registry.lazyPut<CertificadoMetaRepo>([&db] { return std::make_shared<CertificadoMetaRepo>(db); });
    // 6–11. CertificadoService, SefinClient, SefinService, XmlSigner, EventoCancelamentoBuilder and
    // NotaArquivoService join as they are built; 12. EmpresaAtivaController last, put permanent.
}
