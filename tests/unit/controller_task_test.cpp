#include "core/async/ControllerTask.h"
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/db/WatchedQuery.h"
#include "data/repositories/EmpresaRepo.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

QCoreApplication& aplicacao()
{
    static int argc = 1;
    static char nome[] = "controller_task_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

class ControllerTaskTest : public ::testing::Test
{
protected:
    ControllerTaskTest() { aplicacao(); }
    ~ControllerTaskTest() override
    {
        // Whatever a test left blocked goes before its database does.
        portao->release(1000);
        esperarTarefas();
    }

    // Work that holds its thread until the test opens the gate, as a request
    // to a slow national API holds a blocking worker for up to a minute.
    std::shared_ptr<QSemaphore> portao = std::make_shared<QSemaphore>(0);
};

TEST_F(ControllerTaskTest, ResultAndErrorComeBackOnTheContextThreadAndADeadContextGetsNothing)
{
    QObject contexto;
    std::optional<int> valor;
    Qt::HANDLE threadDoOk = nullptr;
    ControllerTask::run(
        &contexto, [] { return 42; },
        [&](int v) {
            valor = v;
            threadDoOk = QThread::currentThreadId();
        },
        [](std::exception_ptr) { ADD_FAILURE(); });
    ASSERT_TRUE(waitUntil([&] { return valor.has_value(); }));
    EXPECT_EQ(*valor, 42);
    EXPECT_EQ(threadDoOk, QThread::currentThreadId());

    // The exception arrives unchanged, class and message.
    std::exception_ptr erro;
    ControllerTask::runBloqueante(
        &contexto, [] { throw BusinessException(QStringLiteral("Recusado."), QStringLiteral("X1")); },
        [] { ADD_FAILURE(); }, [&](std::exception_ptr e) { erro = e; });
    ASSERT_TRUE(waitUntil([&] { return erro != nullptr; }));
    try {
        std::rethrow_exception(erro);
    } catch (const BusinessException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Recusado."));
        EXPECT_EQ(e.codigoErro(), QStringLiteral("X1"));
    }

    // A screen closed while its work runs is never called back.
    bool chamado = false;
    auto fechada = std::make_unique<QObject>();
    ControllerTask::runBloqueante(
        fechada.get(), [portao = portao] { portao->acquire(); }, [&] { chamado = true; },
        [&](std::exception_ptr) { chamado = true; });
    fechada.reset();
    portao->release();
    esperarTarefas();
    QCoreApplication::processEvents();
    EXPECT_FALSE(chamado);
}

// Two emissions (and more) waiting on a slow API fill the blocking pool; the
// screens' database reads still come back, because they run on a pool of
// their own.
TEST_F(ControllerTaskTest, ABlockedBlockingPoolDoesNotDelayADatabaseRead)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    EmpresaRepo repo(db);
    repo.criar(EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("Alfa"),
                                         QStringLiteral("3550308"), QStringLiteral("a@x.br")));

    QObject tela;
    auto esperando = std::make_shared<std::atomic<int>>(0);
    const int ocupantes = ControllerTask::pool(ControllerTask::Pool::bloqueante)->maxThreadCount() + 2;
    for (int i = 0; i < ocupantes; ++i)
        ControllerTask::runBloqueante(
            &tela,
            [portao = portao, esperando] {
                ++*esperando;
                portao->acquire();
            },
            [] {}, [](std::exception_ptr) {});
    ASSERT_TRUE(waitUntil([&] { return esperando->load() >= 2; }));

    std::optional<QList<Empresa>> lidas;
    auto* consulta = repo.observarTodas([&](const QList<Empresa>& e) { lidas = e; }, &tela);
    ASSERT_TRUE(waitUntil([&] { return lidas.has_value(); }));
    EXPECT_EQ(lidas->size(), 1);
    // Every blocking worker is still waiting: the read did not need one.
    EXPECT_EQ(portao->available(), 0);
    EXPECT_LE(esperando->load(), ocupantes);
    delete consulta;
    portao->release(ocupantes);
}

// Deleting a watched query whose run is in flight returns at once (the UI
// thread never waits on the database); the late result reaches nobody.
TEST_F(ControllerTaskTest, DeletingAWatchedQueryInFlightDoesNotWaitForIt)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    auto emAndamento = std::make_shared<std::atomic<bool>>(false);
    bool entregue = false;
    auto* consulta = new WatchedQuery<int>(
        db, {QStringLiteral("empresas")},
        [portao = portao, emAndamento] {
            *emAndamento = true;
            portao->tryAcquire(1, 10000);
            *emAndamento = false;
            return 1;
        },
        [&](const int&) { entregue = true; }, {}, nullptr);
    ASSERT_TRUE(waitUntil([&] { return emAndamento->load(); }));
    delete consulta;
    // Had the deletion waited, the run would have timed out and ended.
    EXPECT_TRUE(emAndamento->load());
    portao->release();
    esperarTarefas();
    QCoreApplication::processEvents();
    EXPECT_FALSE(entregue);
}

} // namespace
