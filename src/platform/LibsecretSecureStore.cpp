/*
 * Keeps secrets in the desktop's Secret Service, each found by its account and key together.
 * Reads, writes and removals first go through `servicoPronto`, which confirms in turn a session
 * bus, a running or startable service, and an existing, unlocked default keyring. The libsecret
 * call comes after that, with its error turned into a SecureStoreException carrying the library's
 * text as detail. `read` and `write` only convert text and hand over to the secret-bytes forms.
 */
#include "platform/LibsecretSecureStore.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

// glib's headers name struct members "signals"; keep Qt's macro out of them.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace {

// Milliseconds, one limit per stage: questions to the bus itself, the start of the service, and
// calls on the service's proxy.
constexpr int kDbusTimeoutMs = 5000;
constexpr int kActivationTimeoutMs = 10000;
constexpr int kServiceTimeoutMs = 15000;
constexpr const char* kSecretsName = "org.freedesktop.secrets";

// Built once, on the first call, and static because libsecret receives a pointer to it. The zeroed
// entries after the two attributes end the list.
const SecretSchema* schema()
{
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = LibsecretSecureStore::schemaName;
        // With no flags the schema name takes part in the match, so changing it would hide the
        // items already stored.
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// Owns a GError and turns it into the exception's detail.
class Erro
{
public:
    ~Erro()
    {
        if (m_erro)
            g_error_free(m_erro);
    }
    // For one call only: GLib wants the pointer null on entry, so an Erro that already holds an
    // error must not be passed again.
    GError** out() { return &m_erro; }
    bool ocorreu() const { return m_erro != nullptr; }
    QString texto() const { return m_erro ? QString::fromUtf8(m_erro->message) : QString(); }

private:
    GError* m_erro = nullptr;
};

template <class T> struct Unref
{
    void operator()(T* p) const
    {
        if (p)
            g_object_unref(p);
    }
};
// Owns one GObject reference and drops it at the end of the scope, also when `falhar` throws.
template <class T> using GPtr = std::unique_ptr<T, Unref<T>>;

// An empty detail is passed on as none. Since this never returns, callers can use a pointer right
// after the check that led here.
[[noreturn]] void falhar(const QString& mensagem, const QString& detalhe = QString())
{
    throw SecureStoreException(mensagem, std::nullopt,
                               detalhe.isEmpty() ? std::nullopt : std::optional<QString>(detalhe));
}

// GDBus would autolaunch a bus through X11 when no address is known; that
// would start a keyring nobody unlocked. Only an existing session counts.
void exigirSessao()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // Without an address, the user bus is looked for at its usual socket: a runtime directory of
    // /run/user/1000 gives /run/user/1000/bus.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus"))))
        return;
    falhar(LibsecretSecureStore::mensagemSemSessao(), QStringLiteral("DBUS_SESSION_BUS_ADDRESS vazio"));
}

// False means either that the bus answered false or that the call failed; only `erro` tells the
// two apart, so callers look at it after a false. A floating `argumentos` is taken over by the
// call and must not be released by the caller.
bool chamarBool(GDBusConnection* bus, const char* metodo, GVariant* argumentos, int timeoutMs, Erro& erro)
{
    GVariant* resposta = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", metodo, argumentos, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, erro.out());
    if (!resposta)
        return false;
    // Has to be a gboolean: GLib writes an int-sized value through this pointer, more than a C++
    // bool holds. It stays FALSE if the reply has another type.
    gboolean valor = FALSE;
    if (g_variant_is_of_type(resposta, G_VARIANT_TYPE("(b)")))
        g_variant_get(resposta, "(b)", &valor);
    g_variant_unref(resposta);
    return valor;
}

// Whether the bus knows how to start the Secret Service. A failed listing counts as no, and its
// error text is dropped.
bool ativavel(GDBusConnection* bus)
{
    Erro erro;
    GVariant* resposta = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kDbusTimeoutMs, nullptr, erro.out());
    if (!resposta)
        return false;
    bool achou = false;
    GVariantIter* nomes = nullptr;
    const gchar* nome = nullptr;
    g_variant_get(resposta, "(as)", &nomes);
    // "&s" lends each name from the reply instead of copying it, so no name is freed here and the
    // reply must outlive the loop.
    while (g_variant_iter_loop(nomes, "&s", &nome))
        achou = achou || g_strcmp0(nome, kSecretsName) == 0;
    g_variant_iter_free(nomes);
    g_variant_unref(resposta);
    return achou;
}

// The Secret Service must already own its name, or start by D-Bus activation
// within a bounded time.
void exigirServico()
{
    Erro erroBus;
    GPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, erroBus.out()));
    if (!bus)
        falhar(LibsecretSecureStore::mensagemSemSessao(), erroBus.texto());

    Erro erroDono;
    if (chamarBool(bus.get(), "NameHasOwner", g_variant_new("(s)", kSecretsName), kDbusTimeoutMs, erroDono))
        return;
    // A question that failed ends here; a plain "no owner" is not a failure yet, because the
    // service may still be startable.
    if (erroDono.ocorreu())
        falhar(LibsecretSecureStore::mensagemSemServico(), erroDono.texto());
    if (!ativavel(bus.get()))
        falhar(LibsecretSecureStore::mensagemSemServico(), QStringLiteral("org.freedesktop.secrets ausente"));

    Erro erroInicio;
    // Waits for the service to start. The number in the reply is not read, since "started" and
    // "already running" serve equally well; the second occurs when something else starts it after
    // the owner check.
    GVariant* resposta = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", kSecretsName, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kActivationTimeoutMs, nullptr, erroInicio.out());
    if (!resposta)
        falhar(LibsecretSecureStore::mensagemSemServico(), erroInicio.texto());
    g_variant_unref(resposta);
}

// The Secret Service proxy, after checking that the default keyring exists
// and is unlocked, so that no call below ever waits on an unlock prompt.
GPtr<SecretService> servicoPronto()
{
    exigirSessao();
    exigirServico();

    Erro erro;
    GPtr<SecretService> servico(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, erro.out()));
    if (!servico)
        falhar(LibsecretSecureStore::mensagemSemServico(), erro.texto());
    // Applies to calls on this proxy that set no timeout of their own.
    g_dbus_proxy_set_default_timeout(reinterpret_cast<GDBusProxy*>(servico.get()), kServiceTimeoutMs);

    Erro erroColecao;
    GPtr<SecretCollection> padrao(secret_collection_for_alias_sync(
        servico.get(), "default", SECRET_COLLECTION_NONE, nullptr, erroColecao.out()));
    // The error is tested before the pointer: a null collection without an error means that no
    // default keyring is set, which has its own message.
    if (erroColecao.ocorreu())
        falhar(LibsecretSecureStore::mensagemFalha(), erroColecao.texto());
    if (!padrao)
        falhar(LibsecretSecureStore::mensagemSemChaveiroPadrao());
    if (secret_collection_get_locked(padrao.get()))
        falhar(LibsecretSecureStore::mensagemBloqueado());
    return servico;
}

} // namespace

// The account is part of each item's identity, so the same key under two accounts names two
// separate items.
LibsecretSecureStore::LibsecretSecureStore(QString account) : m_account(std::move(account)) {}

QString LibsecretSecureStore::mensagemSemSessao()
{
    return QStringLiteral(
        "O chaveiro do sistema não está acessível porque não há uma sessão D-Bus do usuário. "
        "Abra o programa a partir da sua sessão gráfica (ou inicie uma sessão D-Bus) e tente "
        "novamente.");
}

// Covers a failed owner query, a service that cannot be activated, a failed start and a proxy that
// cannot be created; the detail tells them apart.
QString LibsecretSecureStore::mensagemSemServico()
{
    return QStringLiteral(
        "Nenhum chaveiro do sistema (Secret Service) respondeu. Instale e inicie o GNOME Keyring "
        "(pacote gnome-keyring) ou o KWallet, entre novamente na sessão e tente de novo.");
}

QString LibsecretSecureStore::mensagemSemChaveiroPadrao()
{
    return QStringLiteral(
        "O chaveiro do sistema não tem um chaveiro padrão. Crie um chaveiro padrão (por exemplo, "
        "\"Login\") no aplicativo Senhas e chaves e tente novamente.");
}

QString LibsecretSecureStore::mensagemBloqueado()
{
    return QStringLiteral(
        "O chaveiro do sistema está bloqueado. Desbloqueie o chaveiro padrão (\"Login\") no "
        "aplicativo Senhas e chaves e tente novamente.");
}

// For failures after the service proxy exists: the default keyring's lookup and the read, store
// and delete calls.
QString LibsecretSecureStore::mensagemFalha()
{
    return QStringLiteral(
        "Não foi possível acessar o chaveiro do sistema. Verifique se ele está desbloqueado e "
        "tente novamente.");
}

std::optional<SecretBytes> LibsecretSecureStore::readSecret(const QString& key)
{
    const GPtr<SecretService> servico = servicoPronto();
    const QByteArray conta = m_account.toUtf8();
    const QByteArray nome = key.toUtf8();
    Erro erro;
    // The attributes are name and value pairs closed by a nullptr, and the names must be those
    // declared in `schema`.
    gchar* valor = secret_password_lookup_sync(schema(), nullptr, erro.out(), "account", conta.constData(),
                                               "key", nome.constData(), nullptr);
    if (erro.ocorreu())
        falhar(mensagemFalha(), erro.texto());
    // With errors already ruled out, null means that no item has this account and key.
    if (valor == nullptr)
        return std::nullopt;
    // libsecret hands back a null-terminated string, so strlen gives its length. The bytes must be
    // copied before the buffer is freed below.
    SecretBytes resultado =
        SecretBytes::copiaDe(QByteArrayView(valor, static_cast<qsizetype>(std::strlen(valor))));
    secret_password_free(valor); // wipes libsecret's buffer before freeing it
    return resultado;
}

std::optional<QString> LibsecretSecureStore::read(const QString& key)
{
    // Plain values (the DPS counters): the same lookup, handed out as text.
    const std::optional<SecretBytes> valor = readSecret(key);
    if (!valor)
        return std::nullopt;
    return QString::fromUtf8(valor->view());
}

void LibsecretSecureStore::write(const QString& key, const QString& value)
{
    writeSecret(key, SecretBytes::deUtf8(value));
}

// Storing under an account and key already present replaces that item's value instead of adding a
// second one.
void LibsecretSecureStore::writeSecret(const QString& key, const SecretBytes& segredo)
{
    const GPtr<SecretService> servico = servicoPronto();
    const QByteArray conta = m_account.toUtf8();
    const QByteArray nome = key.toUtf8();
    // The label is what keyring applications display, "Vantora: abc" for the key "abc"; lookups
    // here go by the attributes and ignore it.
    const QByteArray rotulo = (QStringLiteral("Vantora: ") + key).toUtf8();
    Erro erro;
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, rotulo.constData(),
                                                   segredo.cString(), nullptr, erro.out(), "account",
                                                   conta.constData(), "key", nome.constData(), nullptr);
    if (!ok)
        falhar(mensagemFalha(), erro.texto());
}

void LibsecretSecureStore::remove(const QString& key)
{
    const GPtr<SecretService> servico = servicoPronto();
    const QByteArray conta = m_account.toUtf8();
    const QByteArray nome = key.toUtf8();
    Erro erro;
    // FALSE without an error means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, erro.out(), "account", conta.constData(), "key",
                               nome.constData(), nullptr);
    // Only an error counts as failure, so removing an absent key succeeds and can be repeated.
    if (erro.ocorreu())
        falhar(mensagemFalha(), erro.texto());
}
