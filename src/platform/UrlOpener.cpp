/*
 * Holds the process-wide opener behind a mutex, with a fallback that throws on open(), so
 * platform() does not return null.
 */
#include "platform/UrlOpener.h"

#include <mutex>
#include <stdexcept>

namespace {
class SemAbridor final : public UrlOpener
{
public:
    void open(const QUrl&) override { throw std::runtime_error("Nenhum aplicativo disponível para abrir o endereço."); }
};

std::mutex g_mutex;
std::shared_ptr<UrlOpener> g_platform;
} // namespace

std::shared_ptr<UrlOpener> UrlOpener::platform()
{
    const std::lock_guard lock(g_mutex);
    if (!g_platform)
        g_platform = std::make_shared<SemAbridor>();
    return g_platform;
}

// Affects later platform() calls only; a pointer handed out before stays valid and unchanged.
void UrlOpener::setPlatform(std::shared_ptr<UrlOpener> opener)
{
    const std::lock_guard lock(g_mutex);
    g_platform = std::move(opener);
}
