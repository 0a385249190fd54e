#include "platform/SecureStore.h"

#include "platform/LibsecretSecureStore.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<SecureStore> g_platform;
} // namespace

std::optional<SecretBytes> SecureStore::readSecret(const QString& key)
{
    // Stores that only hand out texts (the memory store of tests and
    // fiscora-cli's sandbox): the copy returned here is wiped at once.
    std::optional<QString> texto = read(key);
    if (!texto)
        return std::nullopt;
    SecretBytes segredo = SecretBytes::deUtf8(*texto);
    if (!texto->isEmpty() && !texto->isDetached())
        return segredo; // shared with the store's own copy: nothing of ours to wipe
    apagarBytes(texto->data(), static_cast<std::size_t>(texto->size()) * sizeof(QChar));
    return segredo;
}

void SecureStore::writeSecret(const QString& key, const SecretBytes& valorUtf8)
{
    // Only stores that keep texts (the memory store) come here.
    QString texto = QString::fromUtf8(valorUtf8.view());
    write(key, texto);
    if (texto.isDetached())
        apagarBytes(texto.data(), static_cast<std::size_t>(texto.size()) * sizeof(QChar));
}

std::shared_ptr<SecureStore> SecureStore::platform()
{
    const std::lock_guard lock(g_mutex);
    if (!g_platform)
        g_platform = std::make_shared<LibsecretSecureStore>();
    return g_platform;
}

void SecureStore::setPlatform(std::shared_ptr<SecureStore> store)
{
    const std::lock_guard lock(g_mutex);
    g_platform = std::move(store);
}
