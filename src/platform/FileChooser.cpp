#include "platform/FileChooser.h"

#include <mutex>

namespace {
// Stands in while no real chooser is installed, so a missing wiring shows as
// a clear error instead of a crash.
class SemSeletor final : public FileChooser
{
public:
    void openFile(const OpenFileOptions&, QObject* contexto, Escolhido, Falhou falhou) override
    {
        falhar(contexto, std::move(falhou));
    }
    void saveFile(const SaveFileOptions&, QObject* contexto, Escolhido, Falhou falhou) override
    {
        falhar(contexto, std::move(falhou));
    }

private:
    static void falhar(QObject* contexto, Falhou falhou)
    {
        // Later, like a real panel's answer: the caller has finished its own step.
        QMetaObject::invokeMethod(
            contexto,
            [falhou = std::move(falhou)] {
                falhou(std::make_exception_ptr(FileChooserException(
                    QStringLiteral("Seletor de arquivos indisponível neste ambiente."))));
            },
            Qt::QueuedConnection);
    }
};

std::mutex g_mutex;
std::shared_ptr<FileChooser> g_platform;
} // namespace

std::shared_ptr<FileChooser> FileChooser::platform()
{
    const std::lock_guard lock(g_mutex);
    if (!g_platform)
        g_platform = std::make_shared<SemSeletor>();
    return g_platform;
}

void FileChooser::setPlatform(std::shared_ptr<FileChooser> chooser)
{
    const std::lock_guard lock(g_mutex);
    g_platform = std::move(chooser);
}
