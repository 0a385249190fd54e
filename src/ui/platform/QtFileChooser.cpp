#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QThread>

#include <future>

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

std::optional<QString> mostrar(std::function<QFileDialog*()> criar)
{
    if (!qApp || QThread::currentThread() == qApp->thread())
        throw FileChooserException(QStringLiteral("O seletor de arquivos não pode ser aberto a partir da interface."));

    auto promessa = std::make_shared<std::promise<std::optional<QString>>>();
    auto futuro = promessa->get_future();
    QMetaObject::invokeMethod(
        qApp,
        [promessa, criar = std::move(criar)] {
            QFileDialog* dialogo = criar();
            dialogo->setAttribute(Qt::WA_DeleteOnClose);
            auto respondido = std::make_shared<bool>(false);
            QObject::connect(dialogo, &QFileDialog::fileSelected, dialogo, [promessa, respondido](const QString& f) {
                if (!std::exchange(*respondido, true))
                    promessa->set_value(f);
            });
            QObject::connect(dialogo, &QDialog::finished, dialogo, [promessa, respondido](int) {
                if (!std::exchange(*respondido, true))
                    promessa->set_value(std::nullopt);
            });
            dialogo->open();
        },
        Qt::QueuedConnection);
    try {
        return futuro.get();
    } catch (const std::future_error&) {
        // The panel went away without answering (the program is closing).
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> QtFileChooser::openFile(const OpenFileOptions& options)
{
    return mostrar([options] {
        auto* dialogo = new QFileDialog(QApplication::activeWindow(), options.title, QString(),
                                        filtro(options.allowedExtensions));
        dialogo->setAcceptMode(QFileDialog::AcceptOpen);
        dialogo->setFileMode(QFileDialog::ExistingFile);
        return dialogo;
    });
}

std::optional<QString> QtFileChooser::saveFile(const SaveFileOptions& options)
{
    return mostrar([options] {
        auto* dialogo = new QFileDialog(QApplication::activeWindow(), options.title, QString(),
                                        filtro(options.allowedExtensions));
        dialogo->setAcceptMode(QFileDialog::AcceptSave);
        dialogo->setFileMode(QFileDialog::AnyFile);
        if (!options.allowedExtensions.isEmpty())
            dialogo->setDefaultSuffix(options.allowedExtensions.first());
        dialogo->selectFile(options.suggestedName);
        return dialogo;
    });
}
