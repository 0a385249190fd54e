#include "platform/SecureStore.h"

#include "platform/LibsecretSecureStore.h"

#include <mutex>

namespace {
std::mutex g_mutex;
std::shared_ptr<SecureStore> g_platform;
} // namespace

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
