#include "services/certificates/OpenSslProviders.h"

#include "core/logging/AppLogger.h"

#include <cstdlib>
#include <mutex>
#include <openssl/provider.h>

namespace {

OSSL_PROVIDER* g_default = nullptr;
OSSL_PROVIDER* g_legacy = nullptr;

// Registered after OpenSSL's own exit handler, so it runs before it: the
// legacy provider keeps a child library context that OpenSSL 3.0 only frees
// when the provider is unloaded explicitly (LeakSanitizer reports it otherwise).
void descarregar()
{
    if (g_legacy != nullptr)
        OSSL_PROVIDER_unload(g_legacy);
    if (g_default != nullptr)
        OSSL_PROVIDER_unload(g_default);
    g_legacy = nullptr;
    g_default = nullptr;
}

} // namespace

namespace OpenSslProviders {

bool ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_default = OSSL_PROVIDER_load(nullptr, "default");
        g_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        std::atexit(descarregar);
        if (g_default == nullptr)
            GetAppLogger::instance().error(
                QStringLiteral("[Pkcs12Parser] provider OpenSSL \"default\" não carregou"));
        if (g_legacy == nullptr)
            GetAppLogger::instance().error(QStringLiteral("[Pkcs12Parser] provider OpenSSL \"legacy\" não "
                                                          "carregou: arquivos RC2/3DES não serão lidos"));
    });
    return g_legacy != nullptr;
}

} // namespace OpenSslProviders
