#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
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

void mostrar(QFileDialog* dialogo, QObject* contexto, FileChooser::Escolhido escolhido)
{
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    // fileSelected comes before finished when the user confirms; finished
    // alone means the panel was cancelled or closed.
    auto respondido = std::make_shared<bool>(false);
    QPointer<QObject> vivo(contexto);
    auto responder = [vivo, respondido, escolhido = std::move(escolhido)](std::optional<QString> caminho) {
        if (std::exchange(*respondido, true) || !vivo)
            return;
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
    auto* dialogo = new QFileDialog(QApplication::activeWindow(), options.title, QString(),
                                    filtro(options.allowedExtensions));
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setFileMode(QFileDialog::ExistingFile);
    mostrar(dialogo, contexto, std::move(escolhido));
}

void QtFileChooser::saveFile(const SaveFileOptions& options, QObject* contexto, Escolhido escolhido, Falhou)
{
    exigirThreadDaInterface();
    auto* dialogo = new QFileDialog(QApplication::activeWindow(), options.title, QString(),
                                    filtro(options.allowedExtensions));
    dialogo->setAcceptMode(QFileDialog::AcceptSave);
    dialogo->setFileMode(QFileDialog::AnyFile);
    if (!options.allowedExtensions.isEmpty())
        dialogo->setDefaultSuffix(options.allowedExtensions.first());
    dialogo->selectFile(options.suggestedName);
    mostrar(dialogo, contexto, std::move(escolhido));
}
