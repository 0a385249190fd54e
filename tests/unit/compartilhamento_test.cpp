/*
 * Checks how FileManagerShareSheet shows a file: it asks the file manager over D-Bus to select it,
 * falls back to opening the folder, and throws when neither works. GerenciadorFalso plays the file
 * manager on the session bus and records the URIs it receives, while the fixture's callback
 * records the folders opened, so each test can tell which way was taken. The fake answers on its
 * own thread, hence the lock around its list. The tests need a session bus and are skipped without
 * one.
 */
#include "platform/FileManagerShareSheet.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <thread>

#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace {

// The argument types must agree with the format string chamado unpacks: an array of strings, then
// one string.
const char kInterface[] = "<node><interface name='org.freedesktop.FileManager1'>"
                          "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                          "<arg type='s' name='startupId' direction='in'/></method>"
                          "</interface></node>";

// A file manager on the session bus, as the desktop's answers ShowItems: its
// own connection, owning `nome`, serving calls on a thread of its own.
class GerenciadorFalso
{
public:
    // The order matters: connect, register the object, ask for the name, then start the thread.
    // With the object in place before the name is owned, a caller that finds the name also finds
    // something to call.
    GerenciadorFalso(const QString& nome, bool recusar) : m_recusar(recusar)
    {
        // A context of its own lets m_thread serve calls while the test's thread is busy inside
        // share().
        m_contexto = g_main_context_new();
        m_loop = g_main_loop_new(m_contexto, FALSE);
        GError* erro = nullptr;
        gchar* endereco = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &erro);
        if (!endereco)
            throw std::runtime_error(erro->message);
        // A private connection, unlike the one from g_bus_get_sync, which is shared across the
        // process. That makes the fake a separate peer on the bus, and it can be closed without
        // touching other users.
        m_conexao = g_dbus_connection_new_for_address_sync(
            endereco,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &erro);
        g_free(endereco);
        if (!m_conexao)
            throw std::runtime_error(erro->message);

        GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable tabela = {&GerenciadorFalso::chamado, nullptr, nullptr, {}};
        // Calls are served in the context that is the thread's default when registering.
        g_main_context_push_thread_default(m_contexto);
        // `this` is the user data that comes back to chamado as its last argument.
        m_registro = g_dbus_connection_register_object(m_conexao, "/org/freedesktop/FileManager1",
                                                       no->interfaces[0], &tabela, this, nullptr, nullptr);
        g_main_context_pop_thread_default(m_contexto);
        g_dbus_node_info_unref(no);

        const QByteArray bytes = nome.toUtf8();
        GVariant* r = g_dbus_connection_call_sync(
            m_conexao, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", bytes.constData(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &erro);
        if (!r)
            throw std::runtime_error(erro->message);
        g_variant_unref(r);
        m_thread = std::thread([this] { g_main_loop_run(m_loop); });
    }

    ~GerenciadorFalso()
    {
        // The loop is stopped and the thread joined first, so no call can still be running in
        // chamado while the object and connection go away. Closing the connection also makes the
        // bus release the name.
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_dbus_connection_unregister_object(m_conexao, m_registro);
        g_dbus_connection_close_sync(m_conexao, nullptr, nullptr);
        g_object_unref(m_conexao);
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_contexto);
    }

    // Returns a copy made under the lock, because m_pedidos is filled on m_thread.
    QList<QStringList> pedidos() const
    {
        const std::lock_guard lock(m_mutex);
        return m_pedidos;
    }

private:
    // Runs on m_thread. It notes the request before answering, so once the caller has its reply
    // the request is already visible through pedidos().
    static void chamado(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parametros, GDBusMethodInvocation* invocacao, gpointer dados)
    {
        auto* self = static_cast<GerenciadorFalso*>(dados);
        GVariantIter* iter = nullptr;
        const gchar* inicio = nullptr;
        // The iterator is allocated here and has to be freed, while "&s" lends a pointer into
        // parametros that must not be.
        g_variant_get(parametros, "(as&s)", &iter, &inicio);
        QStringList uris;
        const gchar* uri = nullptr;
        while (g_variant_iter_loop(iter, "&s", &uri))
            uris << QString::fromUtf8(uri);
        g_variant_iter_free(iter);
        {
            const std::lock_guard lock(self->m_mutex);
            self->m_pedidos << uris;
        }
        // A refused request is recorded too; the difference is a D-Bus error instead of an empty
        // reply.
        if (self->m_recusar)
            g_dbus_method_invocation_return_dbus_error(invocacao, "org.freedesktop.DBus.Error.Failed",
                                                       "recusado");
        else
            g_dbus_method_invocation_return_value(invocacao, nullptr);
    }

    bool m_recusar;
    GMainContext* m_contexto = nullptr;
    GMainLoop* m_loop = nullptr;
    GDBusConnection* m_conexao = nullptr;
    guint m_registro = 0;
    std::thread m_thread;
    // Mutable so that the const pedidos() can lock it.
    mutable std::mutex m_mutex;
    QList<QStringList> m_pedidos;
};

class CompartilhamentoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus: run inside scripts/test-session";
        // An empty file is enough: its path is checked, not its contents.
        QFile f(arquivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // Each test its own bus name, so a name left behind by another never answers.
    QString nomeDoTeste() const
    {
        return QStringLiteral("br.com.vantora.Teste.Gerenciador") +
               QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    FileManagerShareSheet folha(bool abre = true)
    {
        // The callback takes the place of the platform's way to open a folder, and `abre` is the
        // success it reports. It captures the fixture, so the sheet must not outlive the test.
        return FileManagerShareSheet(
            [this, abre](const QUrl& pasta) {
                pastasAbertas << pasta;
                return abre;
            },
            nomeDoTeste());
    }

    TempDir dir;
    // The spaces are deliberate test data: they have to arrive as %20 in the URI. The initialiser
    // uses dir, which must stay declared above.
    QString arquivo = dir.file(QStringLiteral("nfse export competencia_2025-01.zip"));
    QList<QUrl> pastasAbertas;
};

} // namespace

TEST_F(CompartilhamentoTest, TheFileManagerShowsTheFileSelected)
{
    GerenciadorFalso gerenciador(nomeDoTeste(), false);
    folha().share({arquivo}, QStringLiteral("assunto"));

    ASSERT_EQ(gerenciador.pedidos().size(), 1);
    const QStringList uris = gerenciador.pedidos().first();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_TRUE(uris.first().startsWith(QStringLiteral("file:///"))) << uris.first().toStdString();
    // Checks the encoded form as sent; the conversion back to a local path below shows that
    // nothing was encoded twice.
    EXPECT_TRUE(uris.first().endsWith(QStringLiteral("/nfse%20export%20competencia_2025-01.zip")))
        << uris.first().toStdString();
    EXPECT_EQ(QUrl(uris.first()).toLocalFile(), arquivo);
    EXPECT_TRUE(pastasAbertas.isEmpty());
}

TEST_F(CompartilhamentoTest, WithoutAFileManagerTheFolderOpens)
{
    struct Caso
    {
        const char* nome;
        bool haGerenciador;
    };
    // Both cases must end in the same fallback: no owner for the name, and an owner that answers
    // with an error.
    for (const Caso c : {Caso{"nobody owns the name", false}, Caso{"the file manager refuses", true}}) {
        SCOPED_TRACE(c.nome);
        pastasAbertas.clear();
        // Lives for one pass of the loop, so its name is off the bus again before the check that
        // follows the loop.
        std::optional<GerenciadorFalso> gerenciador;
        if (c.haGerenciador)
            gerenciador.emplace(nomeDoTeste(), true);
        folha().share({arquivo}, {});
        // One opening, of the folder that holds the file and not of the file itself.
        EXPECT_EQ(pastasAbertas, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    }

    // Neither: the platform says so.
    pastasAbertas.clear();
    try {
        folha(false).share({arquivo}, {});
        ADD_FAILURE() << "expected std::runtime_error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QString::fromUtf8("Não foi possível mostrar o arquivo no gerenciador de arquivos."));
    }
    // The folder was tried once before the exception was thrown.
    EXPECT_EQ(pastasAbertas.size(), 1);

    // Nothing to share, nothing opened.
    pastasAbertas.clear();
    // The callback would report failure and lead to an exception, so returning quietly shows that
    // an empty list ends the call early.
    folha(false).share({}, {});
    EXPECT_TRUE(pastasAbertas.isEmpty());
}
