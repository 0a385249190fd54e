/*
 * Drives ServiceRegistry with small local types, then with the application's own InitialBinding.
 * Entries go in ready made or as a factory, find hands out the shared instance, and dispose,
 * releaseScope and clear take instances away. What is left afterwards depends on whether the entry
 * is permanent, tied to a route or allowed to be recreated.
 */
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "data/db/AppDatabase.h"
#include "data/repositories/EmpresaRepo.h"
#include "services/log/LogService.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {
// The counts are static because the registry owns the instances: after one disposal and a new
// lookup, vivos is 1 while construidos is 2.
struct Contador
{
    static inline int vivos = 0;
    static inline int construidos = 0;
    Contador() { ++vivos, ++construidos; }
    ~Contador() { --vivos; }
};
struct Permanente
{
    int valor = 7;
};
struct DaTela
{
};
} // namespace

TEST(ServiceRegistryTest, LazyEntriesAreBuiltOnceAndRebuiltAfterDisposal)
{
    ServiceRegistry registry;
    // Statics outlive a test, so both counts restart before a factory can run.
    Contador::vivos = Contador::construidos = 0;
    registry.lazyPut<Contador>([] { return std::make_shared<Contador>(); }, true);
    EXPECT_TRUE(registry.isRegistered<Contador>());
    EXPECT_EQ(Contador::construidos, 0) << "built at the first lookup, not before";

    Contador* primeiro = &registry.find<Contador>();
    EXPECT_EQ(&registry.find<Contador>(), primeiro);
    EXPECT_EQ(Contador::construidos, 1);

    registry.dispose<Contador>();
    EXPECT_EQ(Contador::vivos, 0);
    EXPECT_TRUE(registry.isRegistered<Contador>()) << "a recreating factory stays registered";
    registry.find<Contador>();
    EXPECT_EQ(Contador::construidos, 2);
}

TEST(ServiceRegistryTest, PermanentEntriesSurviveCleanUpAndScopedOnesLeaveWithTheirRoute)
{
    ServiceRegistry registry;
    registry.putPermanent(std::make_shared<Permanente>());
    registry.putScoped(QStringLiteral("/clientes"), std::make_shared<DaTela>());
    registry.lazyPut<Contador>([] { return std::make_shared<Contador>(); }, false, QStringLiteral("/clientes"));
    registry.find<Contador>();

    registry.releaseScope(QStringLiteral("/clientes"));
    EXPECT_FALSE(registry.isRegistered<DaTela>());
    EXPECT_FALSE(registry.isRegistered<Contador>()) << "without the recreate flag the entry goes";

    registry.clear();
    // Naming a permanent entry outright must not remove it either; the lookup below would throw if
    // it did.
    registry.dispose<Permanente>();
    EXPECT_EQ(registry.find<Permanente>().valor, 7);
    EXPECT_THROW(registry.find<DaTela>(), ServiceNotRegistered);
}

TEST(ServiceRegistryTest, InitialBindingSharesOneDatabaseAndRebuildsTheLogService)
{
    TempDir dir;
    // Set before the bindings run, so that the database path resolves inside the temporary folder.
    qputenv("FISCORA_DOCUMENTS_DIR", dir.path().toUtf8());
    ServiceRegistry registry;
    InitialBinding::dependencies(registry);
    ASSERT_TRUE(registry.isRegistered<AppDatabase>());
    EXPECT_EQ(registry.find<AppDatabase>().filePath(), dir.file(QStringLiteral("fiscora.sqlite")));
    EXPECT_FALSE(registry.find<EmpresaRepo>().obterAtiva().has_value());

    registry.find<LogService>().registrarEmissao(QStringLiteral("primeira"));
    registry.clear(); // the screen that first used it closed
    registry.find<LogService>().registrarEmissao(QStringLiteral("segunda"));
    // One record from each side of clear: the log entries live in the database, not in the service
    // instance.
    EXPECT_EQ(registry.find<LogService>().listarRecentes().size(), 2);
    EXPECT_TRUE(registry.isRegistered<AppDatabase>());
}
