/*
 * Checks the file chooser from the caller's side, against real Qt panels. Each test asks for a
 * panel, finds it among the application's top-level windows, answers it in code and looks at what
 * the callbacks received. Answers arrive after the request returns, so the tests wait for them and
 * flush deferred deletions by hand, since no event loop runs between steps. One test covers
 * choosing, cancelling and saving, the other a caller destroyed while its panel is open.
 */
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/platform/QtFileChooser.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

// Closed panels may still exist until their deferred deletion runs, so visibility decides. Null
// when none is open, which lets it serve as a wait condition.
QFileDialog* painelAberto()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* painel = qobject_cast<QFileDialog*>(w); painel && painel->isVisible())
            return painel;
    return nullptr;
}

// What one panel answered, as the caller's callbacks saw it.
struct Resposta
{
    // A count and not a flag, so that a second answer to one request shows up.
    int vezes = 0;
    // Empty means cancelled. Tests that expect a cancel start it at "?", so an empty value can
    // only have come from the callback.
    std::optional<QString> caminho;
};

TEST(QtFileChooserTest, ThePanelOpensWithoutBlockingAndAnswersOnce)
{
    TempDir pasta;
    const QString certificado = pasta.file(QStringLiteral("empresa.pfx"));
    // The file has to exist on disk: the panel is in ExistingFile mode and would refuse a name it
    // cannot find.
    QFile arquivo(certificado);
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.close();

    QtFileChooser seletor;
    QObject contexto;
    OpenFileOptions opcoes{QStringLiteral("Selecionar certificado"), {QStringLiteral("pfx"), QStringLiteral("p12")}};
    auto falhou = [](std::exception_ptr) { ADD_FAILURE() << "the panel failed"; };

    // Chosen: the call returns before the user answers.
    Resposta escolha;
    seletor.openFile(opcoes, &contexto, [&](std::optional<QString> c) { ++escolha.vezes, escolha.caminho = c; },
                     falhou);
    EXPECT_EQ(escolha.vezes, 0);
    QFileDialog* painel = painelAberto();
    ASSERT_NE(painel, nullptr);
    EXPECT_EQ(painel->windowTitle(), opcoes.title);
    EXPECT_EQ(painel->nameFilters(), QStringList{QStringLiteral("Arquivos (*.pfx *.p12)")});
    EXPECT_EQ(painel->fileMode(), QFileDialog::ExistingFile);
    // What the user types in the panel's name box.
    auto* nome = painel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nome, nullptr);
    nome->setText(certificado);
    static_cast<QDialog*>(painel)->accept(); // QFileDialog::accept, reached through the public base
    ASSERT_TRUE(waitUntil([&] { return escolha.vezes > 0; }));
    // Destroys the closed panel now, so an answer sent on its destruction would be counted by the
    // next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(escolha.vezes, 1);
    EXPECT_EQ(escolha.caminho, certificado);

    // Cancelled.
    Resposta cancelada{0, QStringLiteral("?")};
    seletor.openFile(opcoes, &contexto,
                     [&](std::optional<QString> c) { ++cancelada.vezes, cancelada.caminho = c; }, falhou);
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    painelAberto()->reject();
    ASSERT_TRUE(waitUntil([&] { return cancelada.vezes > 0; }));
    EXPECT_EQ(cancelada.vezes, 1);
    EXPECT_EQ(cancelada.caminho, std::nullopt);

    // Save panel: suggested name and extension.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SaveFileOptions salvar{QStringLiteral("Salvar XML"), QStringLiteral("nota.xml"), {QStringLiteral("xml")}};
    Resposta salva{0, QStringLiteral("?")};
    seletor.saveFile(salvar, &contexto, [&](std::optional<QString> c) { ++salva.vezes, salva.caminho = c; },
                     falhou);
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    EXPECT_EQ(painelAberto()->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(painelAberto()->defaultSuffix(), QStringLiteral("xml"));
    painelAberto()->reject();
    ASSERT_TRUE(waitUntil([&] { return salva.vezes > 0; }));
    EXPECT_EQ(salva.caminho, std::nullopt);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(QtFileChooserTest, AnAnswerAfterTheCallerHasGoneReachesNobody)
{
    QtFileChooser seletor;
    auto contexto = std::make_unique<QObject>();
    bool chamado = false;
    seletor.openFile({}, contexto.get(), [&](std::optional<QString>) { chamado = true; },
                     [&](std::exception_ptr) { chamado = true; });
    ASSERT_TRUE(waitUntil([] { return painelAberto() != nullptr; }));
    // The panel has to outlive the context, because the next line still rejects it.
    contexto.reset();
    painelAberto()->reject();
    // Queued calls run first, then deletions, so a late answer has had its chance before the test
    // concludes that none came.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chamado);
    EXPECT_EQ(painelAberto(), nullptr);
}

} // namespace
