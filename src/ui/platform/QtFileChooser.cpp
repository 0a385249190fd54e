#include "ui/platform/QtFileChooser.h"

#include "ui/platform/Preferencias.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <stdexcept>

namespace {

QString filtro(const QStringList& extensoes)
{
    if (extensoes.isEmpty())
        return {};
    QStringList padroes;
    for (const auto& extensao : extensoes)
        padroes << QStringLiteral("*.") + extensao;
    return QStringLiteral("Arquivos (") + padroes.join(QLatin1Char(' ')) + QStringLiteral(")");
}

// The kind of file is told by the extensions the panel allows ("pfx-p12",
// "xml", "zip"): the certificate's folder is not the exports' folder.
QString tipoDe(const QStringList& extensoes)
{
    return extensoes.isEmpty() ? QStringLiteral("qualquer") : extensoes.join(QLatin1Char('-')).toLower();
}

QString chaveDaPasta(const QString& tipo)
{
    return QStringLiteral("pastas/") + tipo;
}

// The folder last used for this kind of file, else the documents folder.
QString pastaInicial(const QString& tipo)
{
    const QString lembrada = Preferencias::abrir()->value(chaveDaPasta(tipo)).toString();
    if (!lembrada.isEmpty() && QFileInfo(lembrada).isDir())
        return lembrada;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// The desktop's own panel (a portal, GTK, KDE) wherever Qt's platform theme
// offers one; Qt's panel otherwise.
void mostrar(QFileDialog* dialogo, QObject* contexto, const QString& tipo, FileChooser::Escolhido escolhido)
{
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected comes before finished when the user confirms; finished
    // alone means the panel was cancelled or closed.
    auto respondido = std::make_shared<bool>(false);
    QPointer<QObject> vivo(contexto);
    auto responder = [vivo, respondido, tipo,
                      escolhido = std::move(escolhido)](std::optional<QString> caminho) {
        if (std::exchange(*respondido, true))
            return;
        if (caminho)
            Preferencias::abrir()->setValue(chaveDaPasta(tipo), QFileInfo(*caminho).absolutePath());
        if (vivo)
            escolhido(std::move(caminho));
    };
    QObject::connect(dialogo, &QFileDialog::fileSelected, dialogo,
                     [responder](const QString& arquivo) { responder(arquivo); });
    QObject::connect(dialogo, &QDialog::finished, dialogo, [responder](int) { responder(std::nullopt); });
    dialogo->open();
}

void exigirThreadDaInterface()
{
    if (!qApp || QThread::currentThread() != qApp->thread())
        throw std::logic_error("QtFileChooser: panels open on the UI thread only");
}

} // namespace

void QtFileChooser::openFile(const OpenFileOptions& options, QObject* contexto, Escolhido escolhido, Falhou)
{
    exigirThreadDaInterface();
    auto* dialogo =
        new QFileDialog(QApplication::activeWindow(), options.title,
                        pastaInicial(tipoDe(options.allowedExtensions)), filtro(options.allowedExtensions));
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setFileMode(QFileDialog::ExistingFile);
    mostrar(dialogo, contexto, tipoDe(options.allowedExtensions), std::move(escolhido));
}

void QtFileChooser::saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido, Falhou)
{
    exigirThreadDaInterface();
    auto* dialogo =
        new QFileDialog(QApplication::activeWindow(), options.title,
                        pastaInicial(tipoDe(options.allowedExtensions)), filtro(options.allowedExtensions));
    dialogo->setAcceptMode(QFileDialog::AcceptSave);
    dialogo->setFileMode(QFileDialog::AnyFile);
    if (!options.allowedExtensions.isEmpty())
        dialogo->setDefaultSuffix(options.allowedExtensions.first());
    dialogo->selectFile(options.suggestedName);
    mostrar(dialogo, contexto, tipoDe(options.allowedExtensions), std::move(escolhido));
}
