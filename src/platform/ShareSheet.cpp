/*
 * Holds the process-wide share sheet behind a mutex, with a fallback whose share() throws, created
 * when platform() finds none installed.
 */
#include "platform/ShareSheet.h"

#include <mutex>
#include <stdexcept>

namespace {
class SemCompartilhamento final : public ShareSheet
{
public:
    void share(const QStringList&, const QString&) override
    {
        throw std::runtime_error("Compartilhamento indisponível neste ambiente.");
    }
};

std::mutex g_mutex;
std::shared_ptr<ShareSheet> g_platform;
} // namespace

std::shared_ptr<ShareSheet> ShareSheet::platform()
{
    const std::lock_guard lock(g_mutex);
    if (!g_platform)
        g_platform = std::make_shared<SemCompartilhamento>();
    return g_platform;
}

// A null sheet brings the fallback back at the next platform() call. Callers holding the earlier
// pointer keep using it.
void ShareSheet::setPlatform(std::shared_ptr<ShareSheet> sheet)
{
    const std::lock_guard lock(g_mutex);
    g_platform = std::move(sheet);
}
