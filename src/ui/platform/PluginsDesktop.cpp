#include "ui/platform/PluginsDesktop.h"

#include "platform/LibsecretSecureStore.h"
#include "platform/SecureStore.h"
#include "platform/ShareSheet.h"
#include "platform/UrlOpener.h"
#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <stdexcept>

namespace {

// QDesktopServices belongs to the UI thread; a worker waits for it there.
bool abrirNaInterface(const QUrl& url)
{
    if (QThread::currentThread() == qApp->thread())
        return QDesktopServices::openUrl(url);
    bool aberto = false;
    QMetaObject::invokeMethod(qApp, [&] { aberto = QDesktopServices::openUrl(url); }, Qt::BlockingQueuedConnection);
    return aberto;
}

class DesktopUrlOpener final : public UrlOpener
{
public:
    void open(const QUrl& url) override
    {
        if (!abrirNaInterface(url))
            throw std::runtime_error("Não foi possível abrir o endereço.");
    }
};

class DesktopShareSheet final : public ShareSheet
{
public:
    void share(const QStringList& caminhos, const QString&) override
    {
        if (caminhos.isEmpty())
            return;
        const QString pasta = QFileInfo(caminhos.first()).absolutePath();
        if (!abrirNaInterface(QUrl::fromLocalFile(pasta)))
            throw std::runtime_error("Não foi possível mostrar o arquivo no gerenciador de arquivos.");
    }
};

} // namespace

void PluginsDesktop::registrarSeletorArquivos() { FileChooser::setPlatform(std::make_shared<QtFileChooser>()); }

void PluginsDesktop::registrarCofreSegredos() { SecureStore::setPlatform(std::make_shared<LibsecretSecureStore>()); }

void PluginsDesktop::registrarCompartilhamento() { ShareSheet::setPlatform(std::make_shared<DesktopShareSheet>()); }

void PluginsDesktop::registrarAbridorUrl() { UrlOpener::setPlatform(std::make_shared<DesktopUrlOpener>()); }
