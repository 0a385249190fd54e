#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QtConcurrent/QtConcurrentRun>
#include <gtest/gtest.h>

namespace {

QFileDialog* painelAberto()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* painel = qobject_cast<QFileDialog*>(w); painel && painel->isVisible())
            return painel;
    return nullptr;
}

TEST(QtFileChooserTest, AWorkerWaitsForThePanelOnTheUiThread)
{
    TempDir pasta;
    const QString certificado = pasta.file(QStringLiteral("empresa.pfx"));
    QFile arquivo(certificado);
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();

    QtFileChooser seletor;
    OpenFileOptions opcoes{QStringLiteral("Selecionar certificado"), {QStringLiteral("pfx"), QStringLiteral("p12")}};

    // Chosen.
    auto escolha = QtConcurrent::run([&] { return seletor.openFile(opcoes); });
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    QFileDialog* painel = painelAberto();
    EXPECT_EQ(painel->windowTitle(), opcoes.title);
    EXPECT_EQ(painel->nameFilters(), QStringList{QStringLiteral("Arquivos (*.pfx *.p12)")});
    EXPECT_EQ(painel->fileMode(), QFileDialog::ExistingFile);
    // What the user types in the panel's name box.
    auto* nome = painel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nome, nullptr);
    nome->setText(certificado);
    static_cast<QDialog*>(painel)->accept(); // QFileDialog::accept, reached through the public base
    ASSERT_TRUE(waitUntil([&] { return escolha.isFinished(); }));
    ASSERT_TRUE(escolha.result().has_value());
    EXPECT_EQ(*escolha.result(), certificado);

    // Cancelled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto cancelada = QtConcurrent::run([&] { return seletor.openFile(opcoes); });
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    painelAberto()->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelada.isFinished(); }));
    EXPECT_FALSE(cancelada.result().has_value());

    // Save panel: suggested name and extension.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SaveFileOptions salvar{QStringLiteral("Salvar XML"), QStringLiteral("nota.xml"), {QStringLiteral("xml")}};
    auto salva = QtConcurrent::run([&] { return seletor.saveFile(salvar); });
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    EXPECT_EQ(painelAberto()->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(painelAberto()->defaultSuffix(), QStringLiteral("xml"));
    painelAberto()->reject();
    ASSERT_TRUE(waitUntil([&] { return salva.isFinished(); }));
    EXPECT_FALSE(salva.result().has_value());
}

TEST(QtFileChooserTest, OnTheUiThreadItRefusesInsteadOfWaitingForItself)
{
    QtFileChooser seletor;
    EXPECT_THROW(seletor.openFile({}), FileChooserException);
    EXPECT_EQ(painelAberto(), nullptr);
}

} // namespace
