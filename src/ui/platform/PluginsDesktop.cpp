/*
 * Installs the desktop implementations behind the platform services, each call replacing one
 * service's platform object with a new shared instance. Opening an address, directly or through
 * the share sheet, goes through one helper that runs on the UI thread whichever thread asks.
 */
#include "ui/platform/PluginsDesktop.h"

#include "platform/FileManagerShareSheet.h"
#include "platform/LibsecretSecureStore.h"
#include "platform/SecureStore.h"
#include "platform/ShareSheet.h"
#include "platform/UrlOpener.h"
#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QThread>
#include <QUrl>
#include <stdexcept>

namespace {

// QDesktopServices belongs to the UI thread; a worker waits for it there.
bool abrirNaInterface(const QUrl& url)
{
    // A blocking queued call from the UI thread to itself would deadlock, so that case opens
    // directly.
    if (QThread::currentThread() == qApp->thread())
        return QDesktopServices::openUrl(url);
    bool aberto = false;
    // Capturing by reference works because the caller stays blocked until the lambda has run.
    QMetaObject::invokeMethod(
        qApp, [&] { aberto = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
    return aberto;
}

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl& url) override
    {
        // The exception is raised on the calling thread, after the wait.
        if (!abrirNaInterface(url))
            throw std::runtime_error("Não foi possível abrir o endereço.");
    }
};

} // namespace

void PluginsDesktop::registrarSeletorArquivos()
{
    FileChooser::setPlatform(std::make_shared<QtFileChooser>());
}

void PluginsDesktop::registrarCofreSegredos()
{
    SecureStore::setPlatform(std::make_shared<LibsecretSecureStore>());
}

void PluginsDesktop::registrarCompartilhamento()
{
    ShareSheet::setPlatform(std::make_shared<FileManagerShareSheet>(&abrirNaInterface));
}

void PluginsDesktop::registrarAbridorUrl()
{
    UrlOpener::setPlatform(std::make_shared<DesktopUrlOpener>());
}
