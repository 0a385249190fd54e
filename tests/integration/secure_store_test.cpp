// The key store against a real Secret Service: gnome-keyring on a private
// D-Bus session. Run under scripts/test-session (scripts/test does).

#include "platform/LibsecretSecureStore.h"
#include "services/certificates/SecureStorageService.h"
#include "support/CertificateFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// Scenarios that need a bus of their own run as a child process of this
// executable; the variable names the scenario, and these tests skip otherwise.
constexpr const char* kCenario = "FISCORA_SECURE_STORE_CENARIO";

// The variable must be exactly "1"; unset or anything else counts as being outside the test
// session.
bool emSessaoDeTeste()
{
    return qEnvironmentVariable("FISCORA_TEST_SESSION") == QStringLiteral("1");
}

// Runs `f` and hands back the exception it throws, so that a test can compare the message. If
// nothing is thrown the failure is recorded and an exception with an empty text is returned, which
// lets the caller finish. Exceptions of other types pass through to GoogleTest.
SecureStoreException capturar(const std::function<void()>& f)
{
    try {
        f();
    } catch (const SecureStoreException& e) {
        return e;
    }
    ADD_FAILURE() << "esperava SecureStoreException";
    return SecureStoreException(QString());
}

struct Saida
{
    int codigo = -1;
    QString texto;
};

// Runs a program to its end and returns its exit code with both output channels merged in one
// text. The code is -1 when there is no real one: time ran out, the program did not start, or it
// died by a signal.
Saida executar(const QString& programa, const QStringList& argumentos, const QProcessEnvironment& ambiente,
               int timeoutMs = 60000)
{
    QProcess processo;
    processo.setProcessEnvironment(ambiente);
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(programa, argumentos);
    if (!processo.waitForFinished(timeoutMs)) {
        // After the kill a short wait collects the process, and what it had printed so far goes
        // into the text to help find where it stopped.
        processo.kill();
        processo.waitForFinished(5000);
        return {-1, QStringLiteral("tempo esgotado: ") + QString::fromUtf8(processo.readAll())};
    }
    return {processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1,
            QString::fromUtf8(processo.readAll())};
}

// The link is resolved here because the path is handed to other programs to run; inside them
// /proc/self/exe would name themselves.
QString esteExecutavel()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

// Base of the tests that write to the keyring. A skip or a fatal failure in SetUp keeps the test
// body from running, so nothing is written outside the test session.
class SecureStoreReal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty(kCenario))
            GTEST_SKIP() << "processo filho de um cenário";
        ASSERT_TRUE(emSessaoDeTeste())
            << "rode sob scripts/test-session: este teste escreve num chaveiro real";
    }
};

TEST_F(SecureStoreReal, EscreveLeSubstituiEApaga)
{
    // An account of its own keeps these entries apart from those under the default account.
    LibsecretSecureStore store(QStringLiteral("fiscora-teste"));
    const QString chave = QStringLiteral("cert_a1_senha_empresa_1");
    // 8002 characters, the shape of a long Base64 text such as a stored certificate.
    const QString grande = QString(8000, QLatin1Char('A')) + QStringLiteral("==");

    EXPECT_FALSE(store.read(chave).has_value());
    store.write(chave, QStringLiteral("Ação ç ã €"));
    EXPECT_EQ(store.read(chave), QStringLiteral("Ação ç ã €"));
    store.write(chave, grande);
    EXPECT_EQ(store.read(chave), grande);
    // An empty value is still a stored one: read answers with a value, whereas after remove it
    // answers nullopt.
    store.write(chave, QString());
    EXPECT_EQ(store.read(chave), QString());
    store.remove(chave);
    EXPECT_FALSE(store.read(chave).has_value());
    store.remove(chave); // absent: not an error
}

// The account is part of an item's identity: the same key under two accounts holds two values, and
// removing one leaves the other.
TEST_F(SecureStoreReal, ContasNaoSeMisturam)
{
    LibsecretSecureStore a(QStringLiteral("fiscora-teste-a"));
    LibsecretSecureStore b(QStringLiteral("fiscora-teste-b"));
    a.write(QStringLiteral("numero_dps_x"), QStringLiteral("1"));
    b.write(QStringLiteral("numero_dps_x"), QStringLiteral("2"));
    EXPECT_EQ(a.read(QStringLiteral("numero_dps_x")), QStringLiteral("1"));
    EXPECT_EQ(b.read(QStringLiteral("numero_dps_x")), QStringLiteral("2"));
    a.remove(QStringLiteral("numero_dps_x"));
    EXPECT_FALSE(a.read(QStringLiteral("numero_dps_x")).has_value());
    EXPECT_EQ(b.read(QStringLiteral("numero_dps_x")), QStringLiteral("2"));
}

// What the application writes is a plain Secret Service item that other
// tools (and other builds of the program) find by its schema attributes.
TEST_F(SecureStoreReal, CertificadoGuardadoComoItemDoChaveiro)
{
    const auto a1 = CertificateFactory::a1();
    // Built without an account name, so the items go under defaultAccount, which the lookup below
    // asks for.
    SecureStorageService storage(std::make_shared<LibsecretSecureStore>());
    // The accents check that the password survives the trip as UTF-8, both through the service and
    // through the outside tool.
    storage.salvarCertificado(a1.pfx, QStringLiteral("Senha çã 1"), QStringLiteral("empresa_7"));

    EXPECT_EQ(storage.lerCertificado(QStringLiteral("empresa_7"))->view(), a1.pfx);
    EXPECT_EQ(storage.lerSenhaUtf8(QStringLiteral("empresa_7"))->view(),
              QStringLiteral("Senha çã 1").toUtf8());

    // Asks the keyring through secret-tool, outside the program's own code. The schema name and
    // the attributes "account" and "key" have to match what the store writes; renaming one would
    // hide the entries already saved by users. The inherited environment points the tool at the
    // same bus.
    const auto lookup = [](const QString& nome) {
        return executar(QStringLiteral("secret-tool"),
                        {QStringLiteral("lookup"), QStringLiteral("xdg:schema"),
                         QString::fromLatin1(LibsecretSecureStore::schemaName), QStringLiteral("account"),
                         QString::fromLatin1(LibsecretSecureStore::defaultAccount), QStringLiteral("key"),
                         nome},
                        QProcessEnvironment::systemEnvironment());
    };
    const Saida senha = lookup(QStringLiteral("cert_a1_senha_empresa_7"));
    EXPECT_EQ(senha.codigo, 0) << senha.texto.toStdString();
    EXPECT_EQ(senha.texto, QStringLiteral("Senha çã 1"));
    const Saida bytes = lookup(QStringLiteral("cert_a1_bytes_empresa_7"));
    // The certificate is binary, and is kept as Base64 text.
    EXPECT_EQ(bytes.texto, QString::fromLatin1(a1.pfx.toBase64()));

    storage.salvarNumeroDps(QStringLiteral("12345678000195_1_2"), 17);
    // The number is kept as plain decimal text under the prefixed key.
    EXPECT_EQ(lookup(QStringLiteral("numero_dps_12345678000195_1_2")).texto, QStringLiteral("17"));
    EXPECT_EQ(storage.lerNumeroDps(QStringLiteral("12345678000195_1_2")), 17);

    storage.removerCertificado(QStringLiteral("empresa_7"));
    EXPECT_FALSE(storage.lerCertificado(QStringLiteral("empresa_7")).has_value());
    EXPECT_FALSE(storage.lerSenhaUtf8(QStringLiteral("empresa_7")).has_value());
    // The tool exits with a non-zero code when no item matches, so the password is gone from the
    // keyring itself.
    EXPECT_NE(lookup(QStringLiteral("cert_a1_senha_empresa_7")).codigo, 0);
}

// Workers call the store at the same time (emission and numbering run off
// the UI thread).
TEST_F(SecureStoreReal, ChamadasDeVariasThreads)
{
    LibsecretSecureStore store(QStringLiteral("fiscora-teste-threads"));
    std::vector<std::thread> threads;
    // One slot per thread: each worker changes only its own, so no lock is needed, and the slots
    // are read after all have been joined.
    std::vector<int> erros(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, &erros, t] {
            for (int i = 0; i < 8; ++i) {
                const QString chave = QStringLiteral("numero_dps_t%1_%2").arg(t).arg(i);
                try {
                    // Keys and values differ for each thread and turn: thread 3 in turn 7 writes
                    // "307" under numero_dps_t3_7. An answer meant for another thread would
                    // therefore show as a mismatch.
                    store.write(chave, QString::number(t * 100 + i));
                    if (store.read(chave) != QString::number(t * 100 + i))
                        ++erros[static_cast<size_t>(t)];
                    store.remove(chave);
                } catch (const std::exception&) {
                    // Counted here because an exception leaving a thread's function would end the
                    // whole test program.
                    ++erros[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(erros, std::vector<int>(4, 0));
}

TEST_F(SecureStoreReal, SemSessaoDBusAvisaNaHora)
{
    const QByteArray endereco = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Clearing the address is not enough, since the session bus is also looked for as a socket in
    // XDG_RUNTIME_DIR; an empty folder there closes that way too.
    QTemporaryDir vazio;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", vazio.path().toUtf8());

    LibsecretSecureStore store;
    const SecureStoreException leitura = capturar([&] { store.read(QStringLiteral("numero_dps_x")); });
    const SecureStoreException escrita =
        capturar([&] { store.write(QStringLiteral("numero_dps_x"), QStringLiteral("1")); });

    // The environment belongs to the whole process, so it is put back before the checks, for the
    // tests that follow.
    qputenv("DBUS_SESSION_BUS_ADDRESS", endereco);
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(leitura.mensagem(), LibsecretSecureStore::mensagemSemSessao());
    EXPECT_EQ(escrita.mensagem(), LibsecretSecureStore::mensagemSemSessao());
    EXPECT_EQ(leitura.toString(),
              QStringLiteral("SecureStoreException: ") + LibsecretSecureStore::mensagemSemSessao());
}

// A bus where nothing provides org.freedesktop.secrets and nothing can be
// activated: the store answers with the message, it does not wait.
TEST_F(SecureStoreReal, BusSemChaveiroAvisaSemTravar)
{
    // Holds the configuration and must last until the child has ended, as the bus reads the file
    // when it starts.
    QTemporaryDir dir;
    QFile config(QDir(dir.path()).filePath(QStringLiteral("session.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // The configuration names no service folders, so this bus knows of nothing it could start on
    // demand, while its policy lets clients connect and talk freely.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing writes the buffered text out before the other process reads the file.
    config.close();

    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QString::fromLatin1(kCenario), QStringLiteral("sem-servico"));
    // dbus-run-session starts a bus from this configuration, runs the test program on it and
    // passes on its exit code. A store that waited for an answer would run into the 60 s limit of
    // executar and give -1.
    const Saida filho = executar(QStringLiteral("dbus-run-session"),
                                 {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
                                  esteExecutavel(), QStringLiteral("--gtest_filter=Cenario.SemServico")},
                                 ambiente);
    EXPECT_EQ(filho.codigo, 0) << filho.texto.toStdString();
    // The exit code is not enough: a skipped test, or a filter that matches nothing, also ends
    // with 0. The OK line is printed only when the scenario ran and passed.
    EXPECT_TRUE(filho.texto.contains(QStringLiteral("[       OK ] Cenario.SemServico")))
        << filho.texto.toStdString();
}

// A keyring that gets locked (screen lock policies, the user's own choice)
// must give the unlock message and never open a prompt.
TEST_F(SecureStoreReal, ChaveiroBloqueadoAvisaSemPedirSenha)
{
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QString::fromLatin1(kCenario), QStringLiteral("bloqueado"));
    const Saida filho =
        executar(QStringLiteral(FISCORA_SOURCE_DIR "/scripts/test-session"),
                 {esteExecutavel(), QStringLiteral("--gtest_filter=Cenario.Bloqueado")}, ambiente);
    EXPECT_EQ(filho.codigo, 0) << filho.texto.toStdString();
    EXPECT_TRUE(filho.texto.contains(QStringLiteral("[       OK ] Cenario.Bloqueado")))
        << filho.texto.toStdString();
}

// --- The child scenarios -------------------------------------------------------

TEST(Cenario, SemServico)
{
    // The variable must name this very scenario; in an ordinary run, with a working keyring, the
    // expectations below would fail.
    if (qEnvironmentVariable(kCenario) != QStringLiteral("sem-servico"))
        GTEST_SKIP() << "só roda como processo filho de BusSemChaveiroAvisaSemTravar";
    LibsecretSecureStore store;
    EXPECT_EQ(capturar([&] { store.read(QStringLiteral("numero_dps_x")); }).mensagem(),
              LibsecretSecureStore::mensagemSemServico());
    EXPECT_EQ(capturar([&] { store.write(QStringLiteral("numero_dps_x"), QStringLiteral("1")); }).mensagem(),
              LibsecretSecureStore::mensagemSemServico());
}

TEST(Cenario, Bloqueado)
{
    if (qEnvironmentVariable(kCenario) != QStringLiteral("bloqueado"))
        GTEST_SKIP() << "só roda como processo filho de ChaveiroBloqueadoAvisaSemPedirSenha";
    LibsecretSecureStore store;
    // Written while the keyring is still open, so that the read and the removal below concern an
    // item that exists.
    store.write(QStringLiteral("numero_dps_x"), QStringLiteral("5"));

    GError* erro = nullptr;
    // Locks the keyring through libsecret directly, as another program would, without the store
    // taking part.
    SecretService* servico = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &erro);
    ASSERT_NE(servico, nullptr);
    SecretCollection* padrao =
        secret_collection_for_alias_sync(servico, "default", SECRET_COLLECTION_NONE, nullptr, &erro);
    ASSERT_NE(padrao, nullptr);
    GList* objetos = g_list_append(nullptr, padrao);
    // The call answers how many objects were locked; with 0 the checks below would run against an
    // open keyring.
    EXPECT_GT(secret_service_lock_sync(servico, objetos, nullptr, nullptr, &erro), 0);
    // Frees only the list cells; the collection and the service are references of their own,
    // released separately.
    g_list_free(objetos);
    g_object_unref(padrao);
    g_object_unref(servico);

    // Reading, writing and removing must each give the unlock message; a prompt would leave the
    // child waiting for someone to answer it.
    EXPECT_EQ(capturar([&] { store.read(QStringLiteral("numero_dps_x")); }).mensagem(),
              LibsecretSecureStore::mensagemBloqueado());
    EXPECT_EQ(capturar([&] { store.write(QStringLiteral("numero_dps_x"), QStringLiteral("6")); }).mensagem(),
              LibsecretSecureStore::mensagemBloqueado());
    EXPECT_EQ(capturar([&] { store.remove(QStringLiteral("numero_dps_x")); }).mensagem(),
              LibsecretSecureStore::mensagemBloqueado());
}

} // namespace
