/*
 * Runs the active-company controller against a real SQLite file, a memory-backed secure store and
 * the event loop. Tests write through the repository or call trocar() and excluir(), then wait
 * until the controller's published state shows the change, since results arrive by queued delivery
 * after the call has returned. Deletion is checked in the secure store, the certificate metadata
 * and the company list. The fixture owns the database, so background tasks are drained before its
 * members go.
 */
#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "platform/MemorySecureStore.h"
#include "services/certificates/CertificadoService.h"
#include "support/CertificateFactory.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

QCoreApplication& aplicacao()
{
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does;
    // static storage gives the three the same lifetime.
    static int argc = 1;
    static char nome[] = "empresa_ativa_controller_test";
    static char* argv[] = {nome, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Lets queued deliveries run until `condicao` holds (or a generous limit).
template <class F> bool esperar(F&& condicao)
{
    QElapsedTimer relogio;
    relogio.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running events. Otherwise each round handles up to 10 ms of events and yields 1 ms to the
    // workers, and the wait gives up after 10 seconds.
    while (!condicao()) {
        if (relogio.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

QList<qint64> ids(const QList<Empresa>& empresas)
{
    QList<qint64> r;
    for (const Empresa& e : empresas)
        r << e.id;
    return r;
}

class EmpresaAtivaControllerTest : public ::testing::Test
{
protected:
    EmpresaAtivaControllerTest()
    {
        aplicacao();
        registry.putPermanent(std::make_shared<CertificadoService>(SecureStorageService(store), metaRepo));
        controller.onInit();
    }
    // No worker may outlive the database it writes to.
    ~EmpresaAtivaControllerTest() override { esperarTarefas(); }

    // Companies with exactly these ids; the first one created becomes active.
    void criar(qint64 id, const QString& razao)
    {
        // The CNPJ is the id padded to 14 digits, so id 5 gives 00000000000005 and distinct ids do
        // not collide.
        EmpresasCompanion c =
            EmpresasCompanion::insert(QStringLiteral("%1").arg(id, 14, 10, QLatin1Char('0')), razao,
                                      QStringLiteral("3550308"), QStringLiteral("e@x.br"));
        c.id = id;
        empresas->criar(c);
    }

    void importarCertificado(qint64 id)
    {
        // Must match the padding in criar(): the certificate's CN ends in the company's own CNPJ,
        // as in EMPRESA:00000000000003 for id 3.
        const QString cnpj = QStringLiteral("%1").arg(id, 14, 10, QLatin1Char('0'));
        const auto a1 = CertificateFactory::a1(CertPedido().comCn(QStringLiteral("EMPRESA:") + cnpj));
        registry.find<CertificadoService>().importar(a1.pfx, cnpj, id, a1.senha);
    }

    bool ativaEh(std::optional<qint64> id)
    {
        // nullopt stands for no active company, so ativaEh(std::nullopt) waits until the
        // controller has none; with an id, it waits for that company.
        return esperar([&] {
            return controller.empresaAtiva() ? std::optional<qint64>(controller.empresaAtiva()->id) == id
                                             : !id;
        });
    }

    // Members are destroyed in reverse order, so the controller goes first, the database later and
    // the folder with its file last.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    std::shared_ptr<EmpresaRepo> empresas = std::make_shared<EmpresaRepo>(db);
    CertificadoMetaRepo metaRepo{db};
    std::shared_ptr<MemorySecureStore> store = std::make_shared<MemorySecureStore>();
    ServiceRegistry registry;
    EmpresaAtivaController controller{empresas, registry};
};

TEST_F(EmpresaAtivaControllerTest, SemEmpresasEDepoisAPrimeira)
{
    int sinaisAtiva = 0;
    int sinaisTodas = 0;
    QObject::connect(&controller, &EmpresaAtivaController::empresaAtivaChanged, &controller,
                     [&] { ++sinaisAtiva; });
    QObject::connect(&controller, &EmpresaAtivaController::todasEmpresasChanged, &controller,
                     [&] { ++sinaisTodas; });
    ASSERT_TRUE(esperar([&] { return sinaisAtiva > 0 && sinaisTodas > 0; }));
    EXPECT_FALSE(controller.empresaAtiva().has_value());
    EXPECT_TRUE(controller.todasEmpresas().isEmpty());

    criar(5, QStringLiteral("Primeira"));
    ASSERT_TRUE(ativaEh(5));
    ASSERT_TRUE(esperar([&] { return ids(controller.todasEmpresas()) == QList<qint64>{5}; }));
    EXPECT_EQ(controller.empresaAtiva()->razaoSocial, QStringLiteral("Primeira"));
}

TEST_F(EmpresaAtivaControllerTest, TrocarChegaPeloWatch)
{
    criar(3, QStringLiteral("C"));
    criar(5, QStringLiteral("A"));
    criar(9, QStringLiteral("B"));
    ASSERT_TRUE(ativaEh(3));
    // The list follows the company name, not the id: A is 5, B is 9 and C is 3.
    ASSERT_TRUE(esperar([&] { return ids(controller.todasEmpresas()) == QList<qint64>({5, 9, 3}); }));

    bool concluido = false;
    controller.trocar(5, [&] { concluido = true; });
    ASSERT_TRUE(ativaEh(5));
    EXPECT_TRUE(esperar([&] { return concluido; }));
}

TEST_F(EmpresaAtivaControllerTest, ExcluirAAtivaApagaCertificadoEPassaParaAMenorRestante)
{
    criar(3, QStringLiteral("C"));
    criar(5, QStringLiteral("A"));
    criar(9, QStringLiteral("B"));
    importarCertificado(3);
    // Company 9 gets a certificate too, so the checks below can show that deleting 3 leaves its
    // neighbour's entries alone.
    importarCertificado(9);
    ASSERT_TRUE(ativaEh(3));

    bool concluido = false;
    controller.excluir(3, [&] { concluido = true; });
    ASSERT_TRUE(esperar([&] { return concluido; }));
    ASSERT_TRUE(ativaEh(5));
    ASSERT_TRUE(esperar([&] { return ids(controller.todasEmpresas()) == QList<qint64>({5, 9}); }));

    const QStringList entradas = store->entries().keys();
    EXPECT_FALSE(entradas.contains(QStringLiteral("cert_a1_bytes_empresa_3")));
    EXPECT_FALSE(entradas.contains(QStringLiteral("cert_a1_senha_empresa_3")));
    EXPECT_TRUE(entradas.contains(QStringLiteral("cert_a1_bytes_empresa_9")));
    EXPECT_FALSE(metaRepo.obterPorEmpresa(3).has_value());
    EXPECT_TRUE(metaRepo.obterPorEmpresa(9).has_value());
}

TEST_F(EmpresaAtivaControllerTest, ExcluirAUnicaDeixaTudoVazio)
{
    criar(4, QStringLiteral("Única"));
    importarCertificado(4);
    ASSERT_TRUE(ativaEh(4));

    controller.excluir(4);
    ASSERT_TRUE(ativaEh(std::nullopt));
    ASSERT_TRUE(esperar([&] { return controller.todasEmpresas().isEmpty(); }));
    // excluir() was given no callback here, so the store is polled instead of read once.
    EXPECT_TRUE(esperar([&] { return store->entries().isEmpty(); }));
}

TEST_F(EmpresaAtivaControllerTest, FalhaNoChaveiroChegaAoChamadorEAEmpresaFica)
{
    criar(4, QStringLiteral("Única"));
    importarCertificado(4);
    ASSERT_TRUE(ativaEh(4));
    store->setFalha(QStringLiteral("O chaveiro do sistema está bloqueado."));

    std::optional<QString> erro;
    controller.excluir(
        4, [] { ADD_FAILURE() << "não devia concluir"; },
        [&](std::exception_ptr e) {
            // Rethrowing is the way to see the type behind an exception_ptr; another type yields a
            // text that fails the comparison below instead of a timeout.
            try {
                std::rethrow_exception(e);
            } catch (const SecureStoreException& s) {
                erro = s.mensagem();
            } catch (...) {
                erro = QStringLiteral("outro erro");
            }
        });
    ASSERT_TRUE(esperar([&] { return erro.has_value(); }));
    EXPECT_EQ(*erro, QStringLiteral("O chaveiro do sistema está bloqueado."));
    // A locked store must stop the deletion before the company or its metadata row is removed, or
    // the stored certificate would have no owner left.
    EXPECT_TRUE(empresas->obterPorId(4).has_value());
    EXPECT_TRUE(metaRepo.obterPorEmpresa(4).has_value());
    EXPECT_EQ(controller.empresaAtiva()->id, 4);
}

} // namespace
