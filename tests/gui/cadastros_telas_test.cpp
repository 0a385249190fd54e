// The client and service screens as the user meets them: the real route
// table in the real frame, a real SQLite file, the simulator's CNPJ lookup
// and the official tables shipped with the program.

#include "app/EmpresaAtivaController.h"
#include "app/ServiceRegistry.h"
#include "app/bindings/InitialBinding.h"
#include "app/routes/AppPages.h"
#include "app/routes/AppRoutes.h"
#include "app/routes/Navigator.h"
#include "app/shell/AppShell.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/db/Companions.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "platform/MemorySecureStore.h"
#include "support/QtPrinters.h"
#include "support/SimuladorCnpjWs.h"
#include "support/TempDir.h"
#include "support/Wait.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/MainNavBar.h"
#include "ui/widgets/TabelaAutocompleteField.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// The registry is one object for the whole process, so its database, controllers and repositories
// carry over from one test to the next. Only the window and the shell are built anew, which is why
// the fixture clears the companies itself.
ServiceRegistry& registry()
{
    return ServiceRegistry::instance();
}

class CadastrosTelasTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the suite. The documents directory and the key store are
    // set before the bindings, so that whatever the bindings create finds both in place and does
    // not touch the user's own files or keyring.
    static void SetUpTestSuite()
    {
        // Static because the path is used long after this function returns; a plain local would be
        // destroyed at the closing brace, while the services still work in that directory.
        static TempDir documentos;
        qputenv("FISCORA_DOCUMENTS_DIR", documentos.path().toUtf8());
        SecureStore::setPlatform(std::make_shared<MemorySecureStore>());
        InitialBinding::dependencies(registry());
    }

    // Leaves exactly one company and a shown window. The checks are EXPECT and not ASSERT because
    // GoogleTest's fatal assertions return from the function, which a constructor does not allow.
    CadastrosTelasTest()
    {
        EmpresaRepo& empresas = registry().find<EmpresaRepo>();
        for (const Empresa& e : empresas.listarTodas())
            empresas.remover(e.id);
        // Only the id is kept: the tests store clients, services and notes under it and list them
        // by it. The arguments are the CNPJ, the name, the IBGE code and the e-mail.
        empresa = empresas
                      .criar(EmpresasCompanion::insert(
                          QStringLiteral("11222333000181"), QStringLiteral("Prestadora"),
                          QStringLiteral("3550308"), QStringLiteral("contato@prestadora.com.br")))
                      .id;
        // The active company reaches the controller through its own update, so the shell is built
        // only once the controller reports one. The screens opened later work on the active
        // company.
        EXPECT_TRUE(waitUntil([] {
            const auto ativa = registry().find<EmpresaAtivaController>().empresaAtiva();
            return ativa.has_value();
        }));
        janela.resize(800, 900);
        auto* coluna = new QVBoxLayout(&janela);
        coluna->setContentsMargins(0, 0, 0, 0);
        shell = new AppShell(registry(), AppPages::routes(), nullptr, &janela);
        coluna->addWidget(shell);
        janela.show();
        janela.activateWindow();
        // Clicks, keys and the isVisible() checks need a window that is really on screen; show()
        // alone only asks for it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&janela));
    }

    ~CadastrosTelasTest() override
    {
        // The shell goes first, so that no page is left when the remaining background tasks
        // finish. Then the posted deletions are run by hand, because no event loop follows that
        // would process deleteLater(). Deleting the shell also takes it out of the window's
        // children, so the window does not delete it again.
        delete shell.data();
        esperarTarefas();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    Navigator& navigator() { return shell->navigator(); }
    // Built anew on each call but over the registry's own database, so a test reads what the
    // screens wrote, and the screens show what a test inserted.
    TomadorRepo tomadores() { return TomadorRepo(registry().find<AppDatabase>()); }
    ServicoRepo servicos() { return ServicoRepo(registry().find<AppDatabase>()); }

    // Finds a widget by object name and class on the current page; null when there is no page, no
    // such name, or the name belongs to another class. The client and service lists share names
    // such as listStateLista, so a search of the whole window could return one from a covered
    // page. Snack bar and dialogs are not looked for here: snackBar() and dialogo() search the
    // window.
    template <class W = QWidget> W* achar(const QString& nome) const
    {
        // The page on top: pages below it stay alive on the stack.
        QWidget* pagina =
            shell->findChild<QStackedWidget*>(QStringLiteral("paginasStackedWidget"))->currentWidget();
        return pagina ? pagina->findChild<W*>(nome) : nullptr;
    }

    // A missing button ends only this helper, since ASSERT returns from the function it stands in;
    // the test is marked failed and goes on with its next line.
    void tocar(const QString& nome)
    {
        auto* botao = achar<QAbstractButton>(nome);
        ASSERT_NE(botao, nullptr) << nome.toStdString();
        QTest::mouseClick(botao, Qt::LeftButton);
    }

    // Replaces the field's content with real key events, which make the line edit emit textEdited
    // as a user would; setText() does not emit it. The name is given without its LineEdit suffix.
    // Keep the text plain ASCII, because QTest::keyClicks() takes only such characters.
    void digitar(const QString& nome, const QString& texto)
    {
        auto* edit = achar<QLineEdit>(nome + QStringLiteral("LineEdit"));
        ASSERT_NE(edit, nullptr) << nome.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, texto);
    }

    // A missing field gives a marker and not an empty string, so it cannot pass for a blank field,
    // and a waitUntil() that polls while the page is changing simply tries again.
    QString texto(const QString& nome) const
    {
        auto* edit = achar<QLineEdit>(nome + QStringLiteral("LineEdit"));
        return edit ? edit->text() : QStringLiteral("<sem campo>");
    }

    QAbstractItemModel* modeloDaLista() const
    {
        auto* lista = achar<CardListView>(QStringLiteral("listStateLista"));
        return lista ? lista->model() : nullptr;
    }

    // The first column's titles, in row order. With no list on the top page the result is empty,
    // just as for a list without rows, so a test can poll this before the list has been built.
    QStringList titulosDaLista() const
    {
        QStringList titulos;
        if (QAbstractItemModel* m = modeloDaLista())
            for (int i = 0; i < m->rowCount(); ++i)
                titulos.append(m->index(i, 0).data(Qt::DisplayRole).toString());
        return titulos;
    }

    // Empty when the message is absent or hidden. The label is sought in the whole window because
    // the message outlives the page that caused it: the form shows it and the list page is already
    // on top when it is read.
    QString snackBar() const
    {
        auto* label = janela.findChild<QLabel*>(QStringLiteral("snackBarLabel"));
        return label && label->isVisible() ? label->text() : QString();
    }

    // Opens the row's menu from the keyboard and chooses the action.
    void escolherNoMenu(int linha, const QString& acao)
    {
        auto* lista = achar<CardListView>(QStringLiteral("listStateLista"));
        ASSERT_NE(lista, nullptr);
        // The row is chosen by making it current. The event below is a keyboard one with the same
        // fixed point for every row, so the view has to take the row from its current index and
        // not from the position.
        lista->setCurrentIndex(lista->model()->index(linha, 0));
        QContextMenuEvent evento(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                 lista->viewport()->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(lista->viewport(), &evento);
        QMenu* menu = nullptr;
        // The menu must open without blocking. Were the view to run it with exec(), sendEvent()
        // above would return only after the menu had closed, and this wait would find no popup.
        ASSERT_TRUE(waitUntil([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        for (QAction* a : menu->actions())
            if (a->text() == acao) {
                // Closed before the action runs, so that the popup no longer holds mouse and
                // keyboard when the action opens a question or another page.
                menu->close();
                a->trigger();
                return;
            }
        ADD_FAILURE() << "sem a ação " << acao.toStdString();
    }

    // Looks through all confirm dialogs and takes the visible one, because an answered dialog can
    // stay among the window's children, hidden, until its deletion is processed.
    QDialog* dialogo() const
    {
        for (QDialog* d : janela.findChildren<QDialog*>(QStringLiteral("appConfirmDialog")))
            if (d->isVisible())
                return d;
        return nullptr;
    }

    // Answers the open question with its confirm button.
    void confirmar()
    {
        // Waits for the question, answers it, and waits until none is visible. The last wait needs
        // a moment without a dialog, so a second question has to open after the first has gone;
        // the removal test then waits for that second one itself.
        ASSERT_TRUE(waitUntil([&] { return dialogo() != nullptr; }));
        QDialog* d = dialogo();
        QTest::mouseClick(d->findChild<QAbstractButton*>(QStringLiteral("confirmarButton")), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dialogo() == nullptr; }));
    }

    QWidget janela;
    QPointer<AppShell> shell;
    qint64 empresa = 0;
};

TEST_F(CadastrosTelasTest, ACompanyClientIsFilledFromItsCnpjAndSaved)
{
    // Started before the form asks for a CNPJ and kept until the test body ends. An empty address
    // means the simulator did not start, and the test stops there rather than wait for an answer.
    SimuladorCnpjWs simulador;
    ASSERT_FALSE(simulador.url().isEmpty()) << "compile o alvo sefin-sim";
    navigator().replaceAll(AppRoutes::tomadores);
    EXPECT_EQ(shell->navegacao()->selectedIndex(), 2);
    ASSERT_TRUE(waitUntil([&] {
        return achar(QStringLiteral("listStateEmpty")) != nullptr &&
               achar(QStringLiteral("listStateEmpty"))->isVisible();
    }));

    tocar(QStringLiteral("adicionarTomadorButton"));
    ASSERT_EQ(navigator().rotaAtual(), AppRoutes::tomadorForm);
    EXPECT_FALSE(shell->navegacao()->isVisible());
    EXPECT_EQ(achar<QLabel>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Novo tomador"));

    // Saving the blank form judges every field and stores nothing.
    tocar(QStringLiteral("salvarTomadorButton"));
    // These eight fields are required and must carry a message after one click. The complement and
    // the e-mail, checked below the loop, are optional: blank is accepted there.
    for (const char* campo :
         {"documento", "nomeRazaoSocial", "logradouro", "numero", "bairro", "codigoIbge", "uf", "cep"})
        EXPECT_TRUE(
            achar<AppTextField>(QString::fromLatin1(campo) + QStringLiteral("Field"))->erro().has_value())
            << campo;
    EXPECT_FALSE(achar<AppTextField>(QStringLiteral("complementoField"))->erro().has_value());
    EXPECT_FALSE(achar<AppTextField>(QStringLiteral("emailField"))->erro().has_value());

    tocar(QStringLiteral("cnpjButton"));
    // Typing is enough to start the lookup: the test does not press the search button. The mask is
    // gone from the field afterwards, 40.000.001/0001-50 becoming 40000001000150, which is also
    // the stored form.
    digitar(QStringLiteral("documento"), QStringLiteral("40.000.001/0001-50"));
    ASSERT_TRUE(waitUntil([&] {
        return texto(QStringLiteral("nomeRazaoSocial")) == QStringLiteral("FLORES & FILHOS SERVIÇOS LTDA");
    }));
    EXPECT_EQ(texto(QStringLiteral("documento")), QStringLiteral("40000001000150"));
    EXPECT_EQ(texto(QStringLiteral("logradouro")), QStringLiteral("RUA DAS FLORES"));
    EXPECT_EQ(texto(QStringLiteral("cep")), QStringLiteral("01310100"));
    EXPECT_TRUE(achar<QAbstractButton>(QStringLiteral("cnpjButton"))->isChecked());
    // The lookup's answer clears the messages of the blank save.
    EXPECT_FALSE(achar<AppTextField>(QStringLiteral("nomeRazaoSocialField"))->erro().has_value());
    EXPECT_TRUE(achar(QStringLiteral("buscarCnpjButton"))->isVisible());

    tocar(QStringLiteral("salvarTomadorButton"));
    ASSERT_TRUE(waitUntil([&] { return navigator().rotaAtual() == AppRoutes::tomadores; }));
    EXPECT_EQ(snackBar(), QStringLiteral("Tomador salvo com sucesso."));
    ASSERT_TRUE(waitUntil(
        [&] { return titulosDaLista() == QStringList{QStringLiteral("FLORES & FILHOS SERVIÇOS LTDA")}; }));

    // Read back from the database, including the complement and the e-mail, which the test did not
    // check in the form: they can only have come from the lookup's answer.
    const QList<Tomadore> salvos = tomadores().listarAtivos(empresa);
    ASSERT_EQ(salvos.size(), 1);
    EXPECT_EQ(salvos.first().tipoDocumento, TipoDocumento::Cnpj);
    EXPECT_EQ(salvos.first().documento, QStringLiteral("40000001000150"));
    EXPECT_EQ(salvos.first().complemento, QStringLiteral("SALA 2"));
    EXPECT_EQ(salvos.first().email, QStringLiteral("contato@floresefilhos.com.br"));
}

TEST_F(CadastrosTelasTest, RemovingAClientAsksAndExplainsWhatNotesKeep)
{
    TomadorRepo repo = tomadores();
    // Ana is inserted first and also comes first by name, so she is row 0 and Bruno is row 1 in
    // the menu calls below.
    const qint64 comNota = repo.inserir(TomadoresCompanion::insert(
        empresa, QStringLiteral("52998224725"), TipoDocumento::Cpf, QStringLiteral("Ana com nota"),
        QStringLiteral("Rua"), QStringLiteral("1"), QStringLiteral("Centro"), QStringLiteral("3550308"),
        QStringLiteral("01001000"), QStringLiteral("SP")));
    repo.inserir(TomadoresCompanion::insert(
        empresa, QStringLiteral("11144477735"), TipoDocumento::Cpf, QStringLiteral("Bruno sem nota"),
        QStringLiteral("Rua"), QStringLiteral("1"), QStringLiteral("Centro"), QStringLiteral("3550308"),
        QStringLiteral("01001000"), QStringLiteral("SP")));
    // The note refers to Ana through comNota, and this one reference makes the count in the later
    // message 1. It is inserted straight into the database, since the test needs the row and not
    // the issuing of a note.
    NotasCompanion nota =
        NotasCompanion::insert(empresa, 2, QStringLiteral("2026-11"), comNota, QStringLiteral("S"),
                               QStringLiteral("115011000"), QStringLiteral("010601"), 1000);
    nota.numeroDps = 1;
    registry().find<AppDatabase>().insert(registry().find<AppDatabase>().notas(), nota.columns());

    navigator().replaceAll(AppRoutes::tomadores);
    ASSERT_TRUE(waitUntil([&] { return titulosDaLista().size() == 2; }));

    escolherNoMenu(0, QStringLiteral("Remover"));
    // The first confirmation answers the removal question. The second dialog tells how many notes
    // the client has, and confirming that one leaves both clients in the list.
    confirmar();
    ASSERT_TRUE(waitUntil([&] { return dialogo() != nullptr; }));
    EXPECT_EQ(dialogo()->findChild<QLabel*>(QStringLiteral("mensagemLabel"))->text(),
              QStringLiteral("\"Ana com nota\" possui 1 nota(s) associada(s)."));
    confirmar();
    EXPECT_EQ(titulosDaLista().size(), 2);

    // Bruno is still row 1 because Ana was kept. Without notes one confirmation is enough: the row
    // disappears and no second dialog opens.
    escolherNoMenu(1, QStringLiteral("Remover"));
    confirmar();
    ASSERT_TRUE(waitUntil([&] { return titulosDaLista() == QStringList{QStringLiteral("Ana com nota")}; }));
    EXPECT_EQ(dialogo(), nullptr);
}

TEST_F(CadastrosTelasTest, AServiceTakesBothCodesFromTheOfficialTables)
{
    navigator().replaceAll(AppRoutes::servicos);
    EXPECT_EQ(shell->navegacao()->selectedIndex(), 3);
    tocar(QStringLiteral("adicionarServicoButton"));
    ASSERT_EQ(navigator().rotaAtual(), AppRoutes::servicoForm);
    auto* codigos = achar<QStackedWidget>(QStringLiteral("codigosStackedWidget"));
    // Index 1 is the page with the code fields, shown once the official tables are loaded. Typing
    // a code before that would find no options.
    ASSERT_TRUE(waitUntil([&] { return codigos->currentIndex() == 1; }));

    digitar(QStringLiteral("descricao"), QStringLiteral("Consultoria financeira"));

    // Picking an option leaves its code in the field; the keyboard does it.
    auto escolher = [&](const QString& nome, const QString& busca, const QString& codigo) {
        // The search uses words of the description, while the option starts with its code. Down
        // marks the first option and Return takes it, so the code checked in item 0 must be the
        // one left in the field.
        digitar(nome, busca);
        auto* campo = achar<TabelaAutocompleteField>(nome + QStringLiteral("Field"));
        ASSERT_TRUE(waitUntil([&] { return campo->painelVisivel(); }));
        EXPECT_TRUE(campo->painelOpcoes()->item(0)->text().startsWith(codigo + QStringLiteral(" \u2014 ")));
        auto* edit = achar<QLineEdit>(nome + QStringLiteral("LineEdit"));
        QTest::keyClick(edit, Qt::Key_Down);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), codigo);
        EXPECT_FALSE(campo->painelVisivel());
    };
    escolher(QStringLiteral("codigoNbs"), QStringLiteral("consultoria financeira"),
             QStringLiteral("109055000"));
    escolher(QStringLiteral("codigoTributacao"), QStringLiteral("consultoria em inform"),
             QStringLiteral("010601"));
    EXPECT_FALSE(achar(QStringLiteral("avisoNbsLabel"))->isVisible());
    EXPECT_FALSE(achar(QStringLiteral("avisoCodigoTributacaoLabel"))->isVisible());

    // A code the table lacks is flagged and still saved.
    digitar(QStringLiteral("codigoTributacao"), QStringLiteral("010699"));
    // Checked without waiting, because the warning is decided while the text changes. The known
    // code is typed again afterwards, since it is the one the stored service must hold.
    EXPECT_TRUE(achar(QStringLiteral("avisoCodigoTributacaoLabel"))->isVisible());
    digitar(QStringLiteral("codigoTributacao"), QStringLiteral("010601"));
    EXPECT_FALSE(achar(QStringLiteral("avisoCodigoTributacaoLabel"))->isVisible());

    // The value passes through three forms: 12,5 as typed is stored as 1250 cents, shown as 12,50
    // in the list, and written as 12.50 when the form is opened for editing.
    digitar(QStringLiteral("valorPadrao"), QStringLiteral("12,5"));
    tocar(QStringLiteral("salvarServicoButton"));
    ASSERT_TRUE(waitUntil([&] { return navigator().rotaAtual() == AppRoutes::servicos; }));
    EXPECT_EQ(snackBar(), QStringLiteral("Serviço salvo com sucesso."));
    {
        // Shown by the form, which had no navigation: once the list is back
        // with its bar, the message moves above it.
        QWidget* nav = shell->navegacao();
        auto* mensagem = janela.findChild<QFrame*>(QStringLiteral("snackBar"));
        ASSERT_TRUE(nav && mensagem);
        ASSERT_TRUE(waitUntil([&] { return nav->isVisible(); }));
        // Lets the pending layout and move events run, so the positions below are the final ones.
        // Both rectangles are mapped to the window because the two widgets need not share a
        // parent.
        QApplication::processEvents();
        const QRect navRect(nav->mapTo(&janela, QPoint()), nav->size());
        EXPECT_FALSE(QRect(mensagem->mapTo(&janela, QPoint()), mensagem->size()).intersects(navRect));
    }
    ASSERT_TRUE(
        waitUntil([&] { return titulosDaLista() == QStringList{QStringLiteral("Consultoria financeira")}; }));
    const QModelIndex linha = modeloDaLista()->index(0, 0);
    EXPECT_EQ(linha.data(CardListModel::LinhasRole).toStringList(),
              QStringList{QStringLiteral("NBS: 109055000")});
    EXPECT_TRUE(linha.data(CardListModel::TextoFinalRole).toString().contains(QStringLiteral("12,50")));

    const QList<Servico> salvos = servicos().listarAtivos(empresa);
    ASSERT_EQ(salvos.size(), 1);
    EXPECT_EQ(salvos.first().codigoNbs, QStringLiteral("109055000"));
    EXPECT_EQ(salvos.first().codigoTributacaoNacionalIss, QStringLiteral("010601"));
    EXPECT_EQ(salvos.first().valorPadraoCentavos, 1250);

    // Editing it shows what was stored, the value as the field writes it.
    escolherNoMenu(0, QStringLiteral("Editar"));
    // trigger() runs the action before it returns, so the route has already changed here; the
    // stored values arrive later and are waited for.
    ASSERT_EQ(navigator().rotaAtual(), AppRoutes::servicoForm);
    ASSERT_TRUE(waitUntil([&] { return texto(QStringLiteral("valorPadrao")) == QStringLiteral("12.50"); }));
    EXPECT_EQ(achar<QLabel>(QStringLiteral("tituloLabel"))->text(), QStringLiteral("Editar serviço"));
    EXPECT_EQ(texto(QStringLiteral("codigoNbs")), QStringLiteral("109055000"));
    // Escape first closes the options, then the form, without saving. The
    // edit form loads the tables again off the UI thread; the fields show
    // once they are in.
    ASSERT_TRUE(waitUntil(
        [&] { return achar<QStackedWidget>(QStringLiteral("codigosStackedWidget"))->currentIndex() == 1; }));
    digitar(QStringLiteral("codigoNbs"), QStringLiteral("consultoria"));
    auto* nbs = achar<TabelaAutocompleteField>(QStringLiteral("codigoNbsField"));
    ASSERT_TRUE(waitUntil([&] { return nbs->painelVisivel(); }));
    // The same key has two meanings in order: with the options open it closes them and the form
    // stays, and with them closed it leaves the form. The stored code is read last because the
    // field held only the search word by then.
    QTest::keyClick(nbs->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(nbs->painelVisivel());
    EXPECT_EQ(navigator().rotaAtual(), AppRoutes::servicoForm);
    QTest::keyClick(nbs->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(navigator().rotaAtual(), AppRoutes::servicos);
    EXPECT_EQ(servicos().listarAtivos(empresa).first().codigoNbs, QStringLiteral("109055000"));
}

} // namespace
