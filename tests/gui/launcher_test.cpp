/*
 * Runs the launcher's MainWindow from construction to the end of the event loop. It compares the
 * frame with the one written in the interface file, checks that the program and its database
 * appear, then closes the window inside exec() and expects a normal exit. The data folder is set
 * in the environment before the window is built.
 */
#include "MainWindow.h"
#include "app/Fiscora.h"
#include "app/ServiceRegistry.h"
#include "app/routes/Navigator.h"
#include "platform/MemorySecureStore.h"
#include "platform/SecureStore.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QRect geometriaDoArquivoDeInterface()
{
    // The frame MainWindow.ui gives, read from the file itself.
    QFile arquivo(QStringLiteral(FISCORA_SOURCE_DIR "/src/launcher/MainWindow.ui"));
    EXPECT_TRUE(arquivo.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(arquivo.readAll());
    // Takes the text between the first tag of that name and the next opening bracket. The window's
    // own geometry must therefore come first in the file; text that is no number gives 0, which
    // the width check in the test catches.
    auto valor = [&](const char* nome) {
        const QString abre = QStringLiteral("<") + QLatin1String(nome) + QStringLiteral(">");
        const auto inicio = texto.indexOf(abre) + abre.size();
        return texto.mid(inicio, texto.indexOf(QLatin1Char('<'), inicio) - inicio).toInt();
    };
    return {valor("x"), valor("y"), valor("width"), valor("height")};
}

TEST(LauncherTest, TheWindowKeepsItsFrameShowsTheProgramAndClosingItEndsTheProgram)
{
    TempDir dados;
    qputenv("FISCORA_DOCUMENTS_DIR", dados.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", dados.path().toUtf8()); // no remembered place yet

    QSignalSpy ultimaJanela(qApp, &QGuiApplication::lastWindowClosed);
    auto* janela = new MainWindow();
    // The window deletes itself once closed, hence the raw pointer, which is not used after
    // exec().
    janela->setAttribute(Qt::WA_DeleteOnClose);
    // The launcher installs the real key store; this test needs none.
    SecureStore::setPlatform(std::make_shared<MemorySecureStore>());

    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Vantora"));
    const QRect esperado = geometriaDoArquivoDeInterface();
    ASSERT_GT(esperado.width(), 0);
    EXPECT_EQ(janela->geometry().size(), esperado.size());
    EXPECT_EQ(janela->geometry().topLeft(), esperado.topLeft());
    EXPECT_NE(janela->findChild<Fiscora*>(), nullptr);
    // Qt's own texts (standard buttons, file panels) speak Portuguese.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));

    janela->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela));
    EXPECT_EQ(janela->size(), esperado.size()) << "the content must not resize the window";
    // The first query opened (and created) the database.
    EXPECT_TRUE(waitUntil(
        [&] { return QFile::exists(QDir(dados.path()).filePath(QStringLiteral("fiscora.sqlite"))); }));

    // Closing the window ends the program's event loop.
    QTimer::singleShot(0, janela, &QWidget::close);
    bool esgotou = false;
    QTimer limite;
    limite.setSingleShot(true);
    // If closing does not end the loop, this stops it after ten seconds with exit code 1, so the
    // test fails instead of hanging.
    QObject::connect(&limite, &QTimer::timeout, qApp, [&] {
        esgotou = true;
        QCoreApplication::exit(1);
    });
    limite.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(esgotou);
    EXPECT_EQ(ultimaJanela.count(), 1);
}

} // namespace
