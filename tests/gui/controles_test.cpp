/*
 * Drives the GUI's shared controls (dialog, button, state views, text fields, icons, palette,
 * snack bar) through real windows and synthetic clicks and keys, then reads back labels,
 * visibility, signals and callbacks. The calls that open a dialog hand nothing back here, so
 * helpers look it up by object name among the application's top-level widgets. Callback results go
 * into structs held by shared_ptr, which stay valid after the window or dialog that produced them
 * is gone. Queued calls and deferred deletes run when a test pumps events, so the usual order is
 * trigger, wait or flush, then check.
 */
#include "support/QtPrinters.h"
#include "support/Wait.h"
#include "ui/mixins/RxTextControllerSync.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppButton.h"
#include "ui/widgets/AppConfirmDialog.h"
#include "ui/widgets/AppEmptyState.h"
#include "ui/widgets/AppLoading.h"
#include "ui/widgets/AppTextField.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/ListStateView.h"
#include "ui/widgets/RemocaoComNotas.h"
#include "ui/widgets/SnackBar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Returns the first visible confirm dialog, or null. The visibility check matters because a dialog
// that was answered stays in the top-level list, hidden, until its deferred delete runs.
QDialog* dialogoAberto()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("appConfirmDialog") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

// deleteLater() waits for an event loop the tests do not run; this is what
// that loop would do.
bool apagado(const QPointer<QObject>& objeto)
{
    // QPointer turns null when its object is destroyed, so polling it after the delete is valid.
    // The null receiver flushes the pending deletes of all objects, not just this one.
    return waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return objeto.isNull();
    });
}

// Counts the visible confirm dialogs by adding each condition as 0 or 1. Tests use it to show that
// nothing is left open, where finding a first match would say less.
int dialogosAbertos()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("appConfirmDialog") && w->isVisible();
    return n;
}

// Returns a marker such as "<sem detalheLabel>" when the label is missing, so a comparison fails
// with the label's name in the message instead of dereferencing null.
QString textoDe(QWidget* pai, const char* nome)
{
    auto* label = pai->findChild<QLabel*>(QLatin1String(nome));
    return label ? label->text() : QStringLiteral("<sem %1>").arg(QLatin1String(nome));
}

// A shown window for the controls to live in; deleted with the test.
std::unique_ptr<QWidget> janela()
{
    auto w = std::make_unique<QWidget>();
    w->resize(480, 640);
    // A child widget reports isVisible() as false until its window is shown, so the visibility
    // checks depend on this call.
    w->show();
    return w;
}

// What the dialog's callback reported. The count is needed because valor is false both before an
// answer and after a refusal.
struct Resposta
{
    int vezes = 0;
    bool valor = false;
};

// Asks the standard question with the callback holding its own reference to r, so an answer that
// arrives late still has somewhere to go.
void perguntar(QWidget* pai, const std::shared_ptr<Resposta>& r,
               const std::optional<QString>& detalhe = std::nullopt)
{
    AppConfirmDialog::show(
        pai, QStringLiteral("Excluir empresa?"), QStringLiteral("Excluir \"Acme\"?"),
        QStringLiteral("Excluir"), true,
        [r](bool sim) {
            ++r->vezes;
            r->valor = sim;
        },
        detalhe);
}

} // namespace

// ---------------------------------------------------------------- dialog

struct ModoDeFechar
{
    const char* nome;
    // Must leave the dialog answered, because the loop then waits for it to be deleted.
    std::function<void(QDialog*)> fechar;
    bool esperado;
};

TEST(AppConfirmDialog, AnswersOnceTrueOnlyForTheConfirmButton)
{
    // Each row is one way out of the dialog, with the answer it must produce. Confirm is the
    // single row that expects true.
    const ModoDeFechar modos[] = {
        {"confirmar",
         [](QDialog* d) {
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("confirmarButton")), Qt::LeftButton);
         },
         true},
        {"cancelar",
         [](QDialog* d) {
             QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("cancelarButton")), Qt::LeftButton);
         },
         false},
        {"Esc", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        {"reject", [](QDialog* d) { d->reject(); }, false},
        {"close", [](QDialog* d) { d->close(); }, false},
        // Enter on a destructive question must not confirm it.
        {"Enter",
         [](QDialog* d) {
             // If Enter had confirmed, the recorded answer would be true or there would be two
             // answers, and the checks fail either way. If Enter did nothing, the reject() below
             // gives the one false answer and lets the dialog be deleted.
             QTest::keyClick(d, Qt::Key_Return);
             d->reject();
         },
         false},
    };
    for (const auto& modo : modos) {
        SCOPED_TRACE(modo.nome);
        auto w = janela();
        auto r = std::make_shared<Resposta>();
        perguntar(w.get(), r);
        QDialog* d = dialogoAberto();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isModal());
        // Taken before closing, since d may dangle as soon as the dialog is answered.
        QPointer<QObject> fraco(d);
        modo.fechar(d);
        ASSERT_TRUE(apagado(fraco)) << "the dialog is deleted after answering";
        // Read after the deletion, so a second answer sent while the dialog was being torn down
        // would be counted too.
        EXPECT_EQ(r->vezes, 1);
        EXPECT_EQ(r->valor, modo.esperado);
    }
}

TEST(AppConfirmDialog, ShowsTheDetailOnlyWhenGivenAndDropsTheQuestionWithItsParent)
{
    auto w = janela();
    auto r = std::make_shared<Resposta>();
    perguntar(w.get(), r, QStringLiteral("Esta ação é local e permanente."));
    QDialog* d = dialogoAberto();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Excluir empresa?"));
    EXPECT_EQ(textoDe(d, "detalheLabel"), QStringLiteral("Esta ação é local e permanente."));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("cancelarButton"))->text(),
              QStringLiteral("Cancelar"));

    // The asker goes away first: nobody is left to be told.
    w.reset();
    // Runs any delete that the parent's destruction left pending before the dialogs are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogosAbertos(), 0);
    // r was filled by nobody: losing the parent is not the same as answering no, which would have
    // made this 1.
    EXPECT_EQ(r->vezes, 0);

    auto w2 = janela();
    perguntar(w2.get(), r);
    ASSERT_NE(dialogoAberto(), nullptr);
    // Without a detail the label must not exist at all; an empty label would fail here.
    EXPECT_EQ(dialogoAberto()->findChild<QLabel*>(QStringLiteral("detalheLabel")), nullptr);
    dialogoAberto()->reject();
}

// ---------------------------------------------------------------- button

TEST(AppButton, WhileLoadingShowsTheRingAndCannotBePressed)
{
    auto w = janela();
    auto* layout = new QVBoxLayout(w.get());
    auto* botao = new AppButton(QStringLiteral("Emitir NFS-e"), AppButtonStyle::filled, w.get());
    botao->setIconName(QStringLiteral("send"));
    layout->addWidget(botao);
    // The spy is attached before the first click, so its running total covers the whole test: 0
    // through loading, then 1.
    QSignalSpy cliques(botao, &QPushButton::clicked);
    auto* anel = botao->findChild<AnelProgresso*>(QStringLiteral("appButtonAnel"));
    ASSERT_NE(anel, nullptr);
    // The window was already visible when the button joined its layout, and QLayout shows such a
    // child through a queued call, so visibility has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return botao->isVisible(); }));
    EXPECT_FALSE(anel->isVisible());

    botao->setLoading(true);
    EXPECT_TRUE(anel->isVisible());
    EXPECT_TRUE(anel->girando());
    EXPECT_FALSE(botao->isEnabled());
    // A mouse event and a direct click() reach the button by different routes, and both must be
    // ignored while it is disabled.
    QTest::mouseClick(botao, Qt::LeftButton);
    botao->click();
    EXPECT_EQ(cliques.count(), 0);

    botao->setLoading(false);
    EXPECT_FALSE(anel->isVisible());
    EXPECT_FALSE(anel->girando()) << "a hidden ring stops turning";
    QTest::mouseClick(botao, Qt::LeftButton);
    EXPECT_EQ(cliques.count(), 1);

    // A button the page had disabled stays disabled after loading.
    botao->setEnabled(false);
    // setLoading(false) has to bring back the state from before loading. Enabling the button
    // unconditionally would pass the earlier checks and fail here.
    botao->setLoading(true);
    botao->setLoading(false);
    EXPECT_FALSE(botao->isEnabled());
}

TEST(AppButton, ElidesALongLabelButKeepsItWholeForAccessibility)
{
    const QString rotulo = QStringLiteral("Selecionar certificado digital A1 da empresa");
    AppButton botao(rotulo, AppButtonStyle::outlined);
    // Narrower than the text needs, which forces the visible label to be cut. The accessible name
    // must still equal the full string.
    botao.setFixedWidth(140);
    botao.show();
    EXPECT_TRUE(botao.rotuloVisivel().endsWith(QStringLiteral("…")));
    EXPECT_EQ(botao.accessibleName(), rotulo);
    EXPECT_GE(botao.sizeHint().height(), 52) << "outlined buttons are at least 52 high";
    EXPECT_TRUE(botao.expand()) << "outlined buttons fill the width";
}

// ---------------------------------------------------------------- states

TEST(AppEmptyState, ShowsAButtonOnlyWithBothLabelAndAction)
{
    // The rows cover the four combinations of label and action; a button is expected when both are
    // present.
    struct Caso
    {
        std::optional<QString> rotulo;
        bool comAcao;
        bool botao;
    };
    const Caso casos[] = {
        {QStringLiteral("Cadastrar"), true, true},
        {QStringLiteral("Cadastrar"), false, false},
        {std::nullopt, true, false},
        {std::nullopt, false, false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.rotulo.value_or(QStringLiteral("-")).toStdString() +
                     (caso.comAcao ? " +acao" : ""));
        // Declared before the widget because the action refers to it by reference, so it must
        // outlive the widget.
        int acionado = 0;
        std::function<void()> acao;
        if (caso.comAcao)
            acao = [&acionado] { ++acionado; };
        AppEmptyState vazio(QStringLiteral("people"), QStringLiteral("Nenhum tomador"), std::nullopt,
                            caso.rotulo, acao);
        auto* botao = vazio.findChild<QPushButton*>(QStringLiteral("emptyStateButton"));
        EXPECT_EQ(botao != nullptr, caso.botao);
        if (botao) {
            botao->click();
            EXPECT_EQ(acionado, 1);
        }
        // The third constructor argument is null in every case, and the name is still expected to
        // end with the ". " separator.
        EXPECT_EQ(vazio.accessibleName(), QStringLiteral("Nenhum tomador. "));
    }
}

QList<CardLinha> linhasCom(const QStringList& titulos)
{
    // Ids come from the list size before each append, so the titles "a" and "b" get ids 1 and 2.
    // They are unique within one list and restart at 1 in the next.
    QList<CardLinha> linhas;
    for (const QString& titulo : titulos)
        linhas.append({.id = linhas.size() + 1, .titulo = titulo});
    return linhas;
}

TEST(ListStateView, ShowsLoadingThenErrorThenRowsThenEmpty)
{
    using Estado = ListStateView::Estado;
    struct Caso
    {
        bool carregando;
        const char* erro;
        int linhas;
        Estado esperado;
        const char* objeto;
    };
    // Loading beats an error, an error beats rows, and rows beat the empty view. In the first row,
    // for example, an error and two rows are both present, yet the loading view must stay.
    const Caso casos[] = {
        {true, "Falha", 2, Estado::carregando, "listStateLoading"},
        {true, "", 0, Estado::carregando, "listStateLoading"},
        {false, "Falha", 2, Estado::erro, "listStateError"},
        {false, "Falha", 0, Estado::erro, "listStateError"},
        {false, "", 2, Estado::lista, "listStateLista"},
        {false, "", 0, Estado::vazio, "listStateEmpty"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(::testing::Message() << caso.carregando << " '" << caso.erro << "' " << caso.linhas);
        CardListModel modelo;
        Observable<bool> carregando;
        Observable<QString> erro;
        // Built before any value is set, so the state checked below comes from change
        // notifications rather than from what the constructor read.
        ListStateView vista(&modelo, carregando, erro, ListStateConfig{});
        QStringList titulos;
        for (int i = 0; i < caso.linhas; ++i)
            titulos.append(QStringLiteral("Linha %1").arg(i));
        // Set in the order that makes the last change the least important one.
        carregando.set(caso.carregando);
        erro.set(QString::fromUtf8(caso.erro));
        modelo.substituir(linhasCom(titulos));
        EXPECT_EQ(vista.estado(), caso.esperado);
        // Checks the widget on display as well as the enum, since the state could be right while
        // the wrong view is showing.
        EXPECT_EQ(vista.atual()->objectName(), QLatin1String(caso.objeto));
    }
}

TEST(ListStateView, FollowsItsObservablesAndModelAndRetries)
{
    CardListModel modelo;
    // Already true when the view is built, so the view must read the starting value and not just
    // wait for a change.
    Observable<bool> carregando(true);
    Observable<QString> erro;
    int tentativas = 0;
    ListStateConfig config;
    config.vazioTitulo = QStringLiteral("Nenhum serviço");
    config.mensagemCarregando = QStringLiteral("Carregando serviços…");
    // Between the two sets there is no loading, no error and no rows, which the table above maps
    // to the empty view. A single click can therefore swap views twice while the button's handler
    // is still running.
    config.retry = [&] {
        ++tentativas;
        erro.set({});
        carregando.set(true);
    };
    ListStateView vista(&modelo, carregando, erro, config);
    vista.show();
    ASSERT_EQ(vista.atual()->objectName(), QStringLiteral("listStateLoading"));
    EXPECT_EQ(vista.atual()->accessibleName(), QStringLiteral("Carregando serviços…"));

    carregando.set(false);
    erro.set(QStringLiteral("Banco indisponível"));
    ASSERT_EQ(vista.atual()->objectName(), QStringLiteral("listStateError"));
    EXPECT_EQ(vista.atual()->accessibleName(), QStringLiteral("Erro: Banco indisponível"));
    auto* tentar = vista.atual()->findChild<QPushButton*>(QStringLiteral("errorStateButton"));
    ASSERT_NE(tentar, nullptr);
    EXPECT_EQ(tentar->text(), QStringLiteral("Tentar novamente"));
    // The retry replaces the view its own button lives in.
    QTest::mouseClick(tentar, Qt::LeftButton);
    EXPECT_EQ(tentativas, 1);
    EXPECT_EQ(vista.estado(), ListStateView::Estado::carregando);

    // Rows arriving while loading wait behind the loading view.
    modelo.substituir(linhasCom({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(vista.estado(), ListStateView::Estado::carregando);
    carregando.set(false);
    ASSERT_EQ(vista.estado(), ListStateView::Estado::lista);
    // In the list state the current view is the list widget itself, not a wrapper around it.
    ASSERT_EQ(vista.atual(), vista.lista());
    EXPECT_EQ(vista.lista()->model()->index(1, 0).data().toString(), QStringLiteral("b"));
    EXPECT_TRUE(vista.lista()->isVisible());

    // Rows or empty follow the model's own changes, with no observable set.
    modelo.substituir({});
    EXPECT_EQ(vista.atual()->objectName(), QStringLiteral("listStateEmpty"));
    EXPECT_EQ(textoDe(vista.atual(), "emptyStateTituloLabel"), QStringLiteral("Nenhum serviço"));
    modelo.substituir(linhasCom({QStringLiteral("c")}));
    EXPECT_EQ(vista.estado(), ListStateView::Estado::lista);
    // Lets queued work run while the view, its model and its observables are all still alive.
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- removal

namespace {

// Stands in for the remove operation: it records the request and keeps the completion callback, so
// the test decides when the reply arrives and what it says.
struct Remocao
{
    std::optional<int> bloqueio;
    int chamadas = 0;
    qint64 id = 0;
    std::function<void(std::optional<int>)> pronto;
};

// The returned function does not reply by itself. That leaves a gap between request and reply in
// which a test can check the screen or destroy it.
auto removerCom(const std::shared_ptr<Remocao>& r)
{
    return [r](qint64 id, std::function<void(std::optional<int>)> pronto) {
        ++r->chamadas;
        r->id = id;
        r->pronto = std::move(pronto);
    };
}

void confirmar()
{
    // A failed ASSERT returns from this helper alone, so the calling test carries on and fails at
    // its next wait.
    ASSERT_NE(dialogoAberto(), nullptr);
    QTest::mouseClick(dialogoAberto()->findChild<QPushButton*>(QStringLiteral("confirmarButton")),
                      Qt::LeftButton);
}

} // namespace

// Follows the blocked path from start to end: question, confirmation, removal request, a reply
// with a note count, the explanation, then completion.
TEST(RemocaoComNotas, ExplainsTheNotesThatKeepTheRecord)
{
    auto w = janela();
    auto r = std::make_shared<Remocao>();
    int concluido = 0;
    confirmarRemocaoComNotas(w.get(), QStringLiteral("tomador"), 42, QStringLiteral("Acme Ltda"),
                             removerCom(r), std::nullopt, [&] { ++concluido; });
    ASSERT_NE(dialogoAberto(), nullptr);
    EXPECT_EQ(dialogoAberto()->windowTitle(), QStringLiteral("Remover tomador"));
    EXPECT_EQ(textoDe(dialogoAberto(), "mensagemLabel"), QStringLiteral("Deseja remover \"Acme Ltda\"?"));
    confirmar();
    // The request is waited for because it need not be made within the click itself.
    ASSERT_TRUE(waitUntil([&] { return r->chamadas == 1; }));
    EXPECT_EQ(r->id, 42);

    // A number in the reply means the removal was blocked by that many notes. The 3 must turn up
    // in the message of the second dialog.
    r->pronto(3);
    ASSERT_TRUE(waitUntil([&] { return dialogoAberto() != nullptr; }));
    QDialog* bloqueio = dialogoAberto();
    EXPECT_EQ(bloqueio->windowTitle(), QStringLiteral("Não é possível remover"));
    EXPECT_EQ(textoDe(bloqueio, "mensagemLabel"),
              QStringLiteral("\"Acme Ltda\" possui 3 nota(s) associada(s)."));
    EXPECT_EQ(
        textoDe(bloqueio, "detalheLabel"),
        QStringLiteral("O tomador foi mantido para preservar o histórico fiscal das notas vinculadas."));
    EXPECT_EQ(bloqueio->findChild<QPushButton*>(QStringLiteral("confirmarButton"))->text(),
              QStringLiteral("Entendi"));
    // Completion is held back while the explanation is on screen and comes once it is dismissed,
    // here by reject() rather than by its button.
    EXPECT_EQ(concluido, 0);
    bloqueio->reject();
    ASSERT_TRUE(waitUntil([&] { return concluido == 1; }));
}

TEST(RemocaoComNotas, StopsQuietlyWhenRemovedDeclinedOrTheScreenIsGone)
{
    {
        SCOPED_TRACE("removed");
        auto w = janela();
        auto r = std::make_shared<Remocao>();
        confirmarRemocaoComNotas(w.get(), QStringLiteral("serviço"), 7, QStringLiteral("Consultoria"),
                                 removerCom(r));
        confirmar();
        ASSERT_TRUE(waitUntil([&] { return r->chamadas == 1; }));
        // The question has to be gone before the reply is sent, so that the zero count below
        // speaks for a new dialog and not for the old one.
        ASSERT_TRUE(waitUntil([&] { return dialogoAberto() == nullptr; }));
        // An empty reply means nothing blocked the removal, so no explanation may follow.
        r->pronto(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogosAbertos(), 0);
    }
    {
        SCOPED_TRACE("declined");
        auto w = janela();
        auto r = std::make_shared<Remocao>();
        confirmarRemocaoComNotas(w.get(), QStringLiteral("serviço"), 7, QStringLiteral("Consultoria"),
                                 removerCom(r));
        ASSERT_NE(dialogoAberto(), nullptr);
        dialogoAberto()->reject();
        QCoreApplication::processEvents();
        // Events were pumped first, so a request queued by the refusal would have shown up here.
        EXPECT_EQ(r->chamadas, 0);
    }
    {
        SCOPED_TRACE("screen gone");
        auto w = janela();
        auto r = std::make_shared<Remocao>();
        confirmarRemocaoComNotas(w.get(), QStringLiteral("serviço"), 7, QStringLiteral("Consultoria"),
                                 removerCom(r), QStringLiteral("detalhe"));
        confirmar();
        ASSERT_TRUE(waitUntil([&] { return r->chamadas == 1; }));
        // Destroys the window between the request and its reply. The callback is still held by r
        // and can be called, and 5 would normally open the explanation, so the reply has to notice
        // that its window is gone.
        w.reset();
        r->pronto(5);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogosAbertos(), 0);
    }
}

// ---------------------------------------------------------------- text

TEST(RxTextControllerSync, ShowsCentavosAsAMoneyFieldDoes)
{
    // Zero gives an empty text rather than "0.00". The value 5 needs its zero padding to become
    // "0.05". The value -5 checks the sign, because -5 / 100 is 0 in integer division and would
    // lose the minus.
    const std::pair<qint64, const char*> casos[] = {
        {0, ""}, {5, "0.05"}, {100, "1.00"}, {123456, "1234.56"}, {-5, "-0.05"}, {-123456, "-1234.56"},
    };
    for (const auto& [centavos, texto] : casos)
        EXPECT_EQ(RxTextControllerSync::textoDeCentavos(centavos), QString::fromUtf8(texto)) << centavos;

    RxTextControllerSync sync;
    Observable<qint64> valor(0);
    QLineEdit* campo = sync.bindTransformed<qint64>(valor, &RxTextControllerSync::textoDeCentavos);
    // The transform is applied on binding as well as on change, so the initial 0 already reads as
    // empty.
    EXPECT_EQ(campo->text(), QString());
    valor.set(5);
    EXPECT_EQ(campo->text(), QStringLiteral("0.05"));
    valor.set(123456);
    EXPECT_EQ(campo->text(), QStringLiteral("1234.56"));
}

TEST(RxTextControllerSync, LeavesTheCaretAloneWhenTheValueComesBackUnchanged)
{
    RxTextControllerSync sync;
    Observable<QString> nome(QStringLiteral("Acme"));
    QLineEdit* campo = sync.bindString(nome);
    // The field takes over the line edit, so the edit is destroyed with the field, before sync
    // goes out of scope.
    AppTextField field(QStringLiteral("Razão social"), campo);
    field.show();
    campo->setFocus();
    // Puts the caret between "Ac" and "me", so typing X gives "AcXme" with the caret at 3, away
    // from the end.
    campo->setCursorPosition(2);
    QTest::keyClicks(campo, QStringLiteral("X"));
    ASSERT_EQ(campo->text(), QStringLiteral("AcXme"));
    ASSERT_EQ(campo->cursorPosition(), 3);

    // The screen copies the field back into its value.
    nome.set(campo->text());
    // QLineEdit::setText() moves the caret to the end, so writing the same text back would leave
    // it at 5 instead of 3.
    EXPECT_EQ(campo->cursorPosition(), 3);
    // A new value from the controller replaces the text.
    nome.set(QStringLiteral("Beta"));
    EXPECT_EQ(campo->text(), QStringLiteral("Beta"));
}

TEST(RxTextControllerSync, DisposeStopsObservingAndSurvivesAFieldThatWasDeleted)
{
    RxTextControllerSync sync;
    Observable<QString> a(QStringLiteral("a"));
    Observable<QString> b(QStringLiteral("b"));
    // This line edit is not given to any field, so it still belongs to sync. The one bound to b
    // below is adopted, which covers both kinds of ownership.
    QPointer<QLineEdit> solto = sync.bindString(a);
    auto field = std::make_unique<AppTextField>(QStringLiteral("B"), sync.bindString(b));
    QPointer<QLineEdit> adotado = field->lineEdit();
    field.reset(); // the field took its line edit with it
    ASSERT_TRUE(adotado.isNull());
    b.set(QStringLiteral("depois")); // must not reach the deleted line edit

    sync.dispose();
    // No events are pumped between dispose() and this check, so the delete has to be immediate
    // rather than deferred.
    EXPECT_TRUE(solto.isNull()) << "line edits nobody adopted are deleted";
    // The observable outlives the binding. If it were still observed, this would write to a line
    // edit that no longer exists.
    a.set(QStringLiteral("depois"));
    // A second call must find nothing left to release.
    sync.dispose();
}

TEST(AppTextField, ShowsTheValidatorMessageAfterValidarAndFollowsLaterEdits)
{
    AppTextField field(QStringLiteral("CNPJ"));
    // A validator returns the message to show, or nullopt when the text is acceptable. This one
    // looks at length alone.
    field.setValidator([](const QString& t) -> std::optional<QString> {
        if (t.size() == 14)
            return std::nullopt;
        return QStringLiteral("CNPJ inválido");
    });
    QSignalSpy alterado(&field, &AppTextField::textoAlterado);
    field.show();
    auto* erro = field.findChild<QLabel*>(QStringLiteral("appTextFieldErroLabel"));
    // The empty text already fails the validator, so this shows that errors stay hidden until
    // validar() is called.
    EXPECT_FALSE(erro->isVisible()) << "nothing shows before validar()";
    EXPECT_EQ(field.lineEdit()->accessibleName(), QStringLiteral("CNPJ"));

    EXPECT_FALSE(field.validar());
    EXPECT_TRUE(erro->isVisible());
    EXPECT_EQ(erro->text(), QStringLiteral("CNPJ inválido"));
    // The error state is also published as a dynamic property on the inner widget, separately from
    // the label.
    EXPECT_EQ(field.findChild<QWidget*>(QStringLiteral("appTextFieldCampo"))->property("erro"),
              QVariant(true));

    // The text is checked again on each key: lengths 1 to 13 are still invalid, and the fourteenth
    // digit clears the error without another validar() call.
    QTest::keyClicks(field.lineEdit(), QStringLiteral("12345678000190"));
    EXPECT_EQ(field.erro(), std::nullopt);
    EXPECT_FALSE(erro->isVisible());
    // One signal per typed character, hence 14.
    EXPECT_EQ(alterado.count(), 14);
    field.setText(QStringLiteral("1"));
    EXPECT_EQ(alterado.count(), 14) << "setText is not a user change";
}

// ---------------------------------------------------------------- look

TEST(Icones, DrawsLigaturesAndNothingForUnknownNames)
{
    // Stops here if the font is missing, because each icon check below would then fail for that
    // same reason.
    ASSERT_FALSE(Icones::familia().isEmpty()) << "icon font not found under FISCORA_ASSETS_DIR";
    // Counts pixels that are not fully transparent, which works as a measure of drawing because an
    // empty icon is expected to give 0.
    auto pintados = [](const QPixmap& p) {
        const QImage img = p.toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 0;
        return n;
    };
    for (const char* nome :
         {"receipt",  "note_add", "people", "category", "settings",      "business", "expand_more",
          "verified", "science",  "error",  "edit",     "delete",        "add",      "upload_file",
          "shield",   "warning",  "close",  "inbox",    "error_outline", "refresh"}) {
        const QPixmap p = Icones::pixmap(QString::fromLatin1(nome), AppTheme::primary, 24);
        EXPECT_GT(pintados(p), 20) << nome;
    }
    // A ligature font can fall back to drawing the letters of a name it does not know, so an
    // unknown name must be caught before it is painted.
    EXPECT_EQ(pintados(Icones::pixmap(QStringLiteral("nao_existe_isto"), AppTheme::primary, 24)), 0);
}

TEST(AppTheme, StaysLightOnADarkDesktop)
{
    QPalette escura;
    escura.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    escura.setColor(QPalette::WindowText, Qt::white);
    escura.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
    escura.setColor(QPalette::Text, Qt::white);
    // The dark palette is set for the whole application before the theme is applied, so the theme
    // has to override existing colours. The palette outlasts this test.
    qApp->setPalette(escura);
    AppTheme::aplicar(*qApp);

    // Created after the theme, so both widgets take their colours from the application palette.
    // The name hides the janela() helper within this test.
    QWidget janela;
    QLineEdit campo(&janela);
    janela.show();
    EXPECT_EQ(janela.palette().color(QPalette::Window), AppTheme::background);
    EXPECT_EQ(janela.palette().color(QPalette::WindowText), AppTheme::onSurface);
    EXPECT_EQ(campo.palette().color(QPalette::Text), AppTheme::onSurface);
}

TEST(SnackBar, ANewMessageReplacesTheOneShowing)
{
    auto w = janela();
    // The message is requested from a child widget, yet the bar is looked up under the window and
    // measured against the window's height.
    auto* filho = new QWidget(w.get());
    SnackBar::show(filho, QStringLiteral("Empresa excluída."));
    SnackBar::show(filho, QStringLiteral("Não foi possível excluir a empresa."));
    // The replaced bar may still be waiting for its deferred delete, and findChildren() would
    // count it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto barras = w->findChildren<QWidget*>(QStringLiteral("snackBar"));
    ASSERT_EQ(barras.size(), 1);
    QWidget* barra = barras.first();
    EXPECT_TRUE(barra->isVisible());
    EXPECT_EQ(textoDe(barra, "snackBarLabel"), QStringLiteral("Não foi possível excluir a empresa."));
    // In a window 640 high, the bar must end at 639 or above and start at 320 or below.
    EXPECT_LE(barra->geometry().bottom(), w->height() - 1);
    EXPECT_GE(barra->geometry().top(), w->height() / 2) << "at the bottom of the window";
    // Waits for the bar to expire by itself; nothing here closes it.
    EXPECT_TRUE(apagado(barra)) << "gone after its time";
}
