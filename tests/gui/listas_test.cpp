/*
 * Tests the card lists from the bottom up: first the signals and roles of the models, then a shown
 * ListStateView driven by mouse, keyboard, tooltip and scroll events. Small builders make rows
 * from ids, and a row's id is what ties an old list to its replacement. The model tests attach
 * Qt's model tester before the first fill. The view tests share the ListaNaTela fixture, where the
 * model is filled first and then shown.
 */
#include "core/async/ControllerTask.h"
#include "support/Wait.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/CardDelegate.h"
#include "ui/widgets/CardListModel.h"
#include "ui/widgets/CardListView.h"
#include "ui/widgets/EmpresasListModel.h"
#include "ui/widgets/ListStateView.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The subtitle depends on the id alone and an empty title becomes Linha plus the id, so two rows
// built from the same id and title compare equal.
CardLinha linha(qint64 id, const QString& titulo = {})
{
    CardLinha l;
    l.id = id;
    l.titulo = titulo.isEmpty() ? QStringLiteral("Linha %1").arg(id) : titulo;
    l.linhas = {QStringLiteral("Subtítulo %1").arg(id)};
    return l;
}

// Rows by id; an id given as {id, "title"} carries that title.
QList<CardLinha> linhas(std::initializer_list<std::pair<qint64, const char*>> ids)
{
    QList<CardLinha> resultado;
    // An empty title passes through as an empty text, which linha() replaces with its default.
    for (const auto& [id, titulo] : ids)
        resultado.append(linha(id, QString::fromUtf8(titulo)));
    return resultado;
}

// Both ends are included: 4 to 5 gives two rows. An end below the start gives an empty list.
QList<CardLinha> intervalo(qint64 de, qint64 ate)
{
    QList<CardLinha> resultado;
    for (qint64 id = de; id <= ate; ++id)
        resultado.append(linha(id));
    return resultado;
}

// Reads the ids through data(), as a view would, so it checks what the model serves and not only
// what it stores.
QList<qint64> idsDe(const QAbstractItemModel& modelo)
{
    QList<qint64> ids;
    for (int i = 0; i < modelo.rowCount(); ++i)
        ids.append(modelo.index(i, 0).data(CardListModel::IdRole).toLongLong());
    return ids;
}

// Qt's own checks of a model's contract, on every signal it emits; a broken
// promise aborts the test run.
std::unique_ptr<QAbstractItemModelTester> vigiar(QAbstractItemModel* modelo)
{
    return std::make_unique<QAbstractItemModelTester>(modelo,
                                                      QAbstractItemModelTester::FailureReportingMode::Fatal);
}

} // namespace

// ------------------------------------------------------------- the model

TEST(CardListModel, SubstituirMudaSoAsLinhasQueMudaram)
{
    struct Caso
    {
        const char* nome;
        QList<CardLinha> antes;
        QList<CardLinha> depois;
        // These count signals, not rows: neighbouring rows that enter or leave together count as
        // one.
        int insercoes, remocoes, movimentos, alteracoes;
        bool reset;
    };
    // Some counts traced: 9 and 8 enter side by side and 7 at the end, so two insertions. Rows 1
    // and 2 leave together and 4 alone, so two removals. Turning 1 2 3 into 3 2 1 takes two moves:
    // 3 to the front, then 2 before 1. In the mixed case 2 leaves, 5 enters, 4 goes to the top and
    // gets its title, one signal of each kind. Only lists with no id in common reset; filling or
    // emptying a list does not.
    const QList<Caso> casos{
        {"um título muda", linhas({{1, ""}, {2, ""}, {3, ""}}), linhas({{1, ""}, {2, "novo"}, {3, ""}}), 0, 0,
         0, 1, false},
        {"nada muda", linhas({{1, ""}, {2, ""}}), linhas({{1, ""}, {2, ""}}), 0, 0, 0, 0, false},
        {"entram no meio e no fim", linhas({{1, ""}, {2, ""}, {3, ""}}),
         linhas({{1, ""}, {9, ""}, {8, ""}, {2, ""}, {3, ""}, {7, ""}}), 2, 0, 0, 0, false},
        {"saem do começo e do meio", linhas({{1, ""}, {2, ""}, {3, ""}, {4, ""}, {5, ""}}),
         linhas({{3, ""}, {5, ""}}), 0, 2, 0, 0, false},
        {"sai, entra, sobe e muda", linhas({{1, ""}, {2, ""}, {3, ""}, {4, ""}}),
         linhas({{4, "quatro"}, {1, ""}, {5, ""}, {3, ""}}), 1, 1, 1, 1, false},
        {"ordem invertida", linhas({{1, ""}, {2, ""}, {3, ""}}), linhas({{3, ""}, {2, ""}, {1, ""}}), 0, 0, 2,
         0, false},
        {"da lista vazia", {}, linhas({{1, ""}, {2, ""}}), 1, 0, 0, 0, false},
        {"para a lista vazia", linhas({{1, ""}, {2, ""}}), {}, 0, 1, 0, 0, false},
        {"outra lista", linhas({{1, ""}, {2, ""}}), linhas({{3, ""}, {4, ""}}), 0, 0, 0, 0, true},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        CardListModel modelo;
        auto tester = vigiar(&modelo);
        // Filled before the spies exist, so the counts below belong to the second call alone.
        modelo.substituir(caso.antes);
        // Every row that stays is followed by its persistent index.
        QList<QPersistentModelIndex> antes;
        for (int i = 0; i < modelo.rowCount(); ++i)
            antes.append(modelo.index(i));
        QSignalSpy insercoes(&modelo, &QAbstractItemModel::rowsInserted);
        QSignalSpy remocoes(&modelo, &QAbstractItemModel::rowsRemoved);
        QSignalSpy movimentos(&modelo, &QAbstractItemModel::rowsMoved);
        QSignalSpy alteracoes(&modelo, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&modelo, &QAbstractItemModel::modelReset);

        modelo.substituir(caso.depois);

        EXPECT_EQ(modelo.linhas(), caso.depois);
        EXPECT_EQ(insercoes.count(), caso.insercoes);
        EXPECT_EQ(remocoes.count(), caso.remocoes);
        EXPECT_EQ(movimentos.count(), caso.movimentos);
        EXPECT_EQ(alteracoes.count(), caso.alteracoes);
        EXPECT_EQ(resets.count(), caso.reset ? 1 : 0);
        // A reset invalidates persistent indexes, so there is nothing left to follow in that case.
        if (caso.reset)
            continue;
        // A row that stays must be followed to its new place and one that left must give -1 on
        // both sides. With 3 and 5 left out of five, the index of id 3 goes from row 2 to row 0
        // and that of id 1 becomes invalid.
        for (int i = 0; i < antes.size(); ++i) {
            const qint64 id = caso.antes.at(i).id;
            const int agora = modelo.linhaDoId(id);
            EXPECT_EQ(antes.at(i).isValid() ? antes.at(i).row() : -1, agora) << "id " << id;
        }
    }
}

TEST(CardListModel, PapeisLevamAsPartesDoCard)
{
    // Fills each optional part with its own text, so a role that served the wrong part would show.
    CardLinha l = linha(7, QStringLiteral("NFS-e #7"));
    l.linhas = {QStringLiteral("Tomador: Acme"), QStringLiteral("Competência: 2024-03")};
    l.detalhe = QStringLiteral("Emitida em: 05/03/2024");
    l.textoFinal = QStringLiteral("R$ 1.500,00");
    l.chip = CardChip{QStringLiteral("Autorizada"), AppTheme::secondary, AppTheme::onSecondary};
    l.dicaMenu = QStringLiteral("Ações do tomador");
    l.acessivel = QStringLiteral("NFS-e número 7. Status: Autorizada");
    // Has only an id, a title and a subtitle; it stands for the row whose optional parts are
    // absent.
    CardLinha simples = linha(8);
    CardListModel modelo;
    auto tester = vigiar(&modelo);
    modelo.substituir({l, simples});

    using M = CardListModel;
    const QModelIndex i = modelo.index(0), s = modelo.index(1);
    EXPECT_EQ(i.data(Qt::DisplayRole).toString(), QStringLiteral("NFS-e #7"));
    EXPECT_EQ(i.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("NFS-e número 7. Status: Autorizada"));
    EXPECT_EQ(i.data(M::IdRole).toLongLong(), 7);
    EXPECT_EQ(i.data(M::LinhasRole).toStringList(), l.linhas);
    EXPECT_EQ(i.data(M::DetalheRole).toString(), QStringLiteral("Emitida em: 05/03/2024"));
    EXPECT_EQ(i.data(M::TextoFinalRole).toString(), QStringLiteral("R$ 1.500,00"));
    EXPECT_EQ(i.data(M::ChipTextoRole).toString(), QStringLiteral("Autorizada"));
    EXPECT_EQ(i.data(M::ChipFundoRole).value<QColor>(), AppTheme::secondary);
    EXPECT_EQ(i.data(M::DicaMenuRole).toString(), QStringLiteral("Ações do tomador"));
    // Absent parts are no data at all, not empty texts the delegate would
    // make room for; the sentence falls back to the title.
    for (const int papel : {M::DetalheRole, M::TextoFinalRole, M::ChipTextoRole, M::DicaMenuRole})
        EXPECT_FALSE(s.data(papel).isValid()) << papel;
    EXPECT_EQ(s.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Linha 8"));
}

TEST(CardListModel, PaginasChegamSobDemandaEAsVelhasSaoIgnoradas)
{
    CardListModel modelo;
    // The tester asks for more after every change, as a view does while the
    // end of the list is in sight: the pending request is the last one.
    auto tester = vigiar(&modelo);
    QList<int> pedidos;
    // The second argument says that more rows exist beyond these.
    modelo.substituir(intervalo(1, 3), true);
    // Without a loader there is no one to ask.
    EXPECT_FALSE(modelo.canFetchMore({}));
    // The loader gets only a request number. Whoever answers must hand the same number back, since
    // the model uses it to tell a current answer from an old one.
    modelo.setCarregadorDePagina([&](int pedido) { pedidos.append(pedido); });
    ASSERT_TRUE(modelo.canFetchMore({}));

    modelo.fetchMore({});
    ASSERT_EQ(pedidos.size(), 1);
    EXPECT_TRUE(modelo.carregandoPagina());
    // One page at a time.
    EXPECT_FALSE(modelo.canFetchMore({}));
    modelo.fetchMore({});
    ASSERT_EQ(pedidos.size(), 1);
    // Kept apart because the append below makes the tester ask again, after which the last number
    // is a newer request.
    const int primeiro = pedidos.last();
    QSignalSpy insercoes(&modelo, &QAbstractItemModel::rowsInserted);
    modelo.acrescentarPagina(primeiro, intervalo(4, 5), true);
    EXPECT_EQ(idsDe(modelo), (QList<qint64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(insercoes.count(), 1);
    // The same answer twice adds nothing.
    modelo.acrescentarPagina(primeiro, intervalo(4, 5), true);
    EXPECT_EQ(modelo.rowCount(), 5);

    // A page asked for the old list arrives after the list was replaced.
    ASSERT_TRUE(modelo.carregandoPagina());
    // The number of the request the tester made after the first page was added; the replacement
    // below makes it stale.
    const int velho = pedidos.last();
    modelo.substituir(intervalo(10, 11), true);
    // Rows 6 and 7 must not land behind 10 and 11: replacing the list ends the validity of earlier
    // requests.
    modelo.acrescentarPagina(velho, intervalo(6, 7), true);
    EXPECT_EQ(idsDe(modelo), (QList<qint64>{10, 11}));

    // A failed page stops the paging until the list is loaded again.
    ASSERT_TRUE(modelo.carregandoPagina());
    modelo.paginaFalhou(pedidos.last());
    EXPECT_FALSE(modelo.carregandoPagina());
    EXPECT_FALSE(modelo.canFetchMore({}));
    // The same rows again, yet the paging starts anew. As no row differs, no change signal sets
    // the tester asking, and the model can still be seen ready to fetch.
    modelo.substituir(intervalo(10, 11), true);
    ASSERT_TRUE(modelo.canFetchMore({}));

    // The last page says there is no more.
    modelo.fetchMore({});
    // The false marks the end: the row is added, but from then on the model no longer offers to
    // fetch.
    modelo.acrescentarPagina(pedidos.last(), intervalo(12, 12), false);
    EXPECT_EQ(idsDe(modelo), (QList<qint64>{10, 11, 12}));
    EXPECT_FALSE(modelo.canFetchMore({}));
    EXPECT_FALSE(modelo.carregandoPagina());
}

TEST(CardListModel, AcompanhaUmaListaObservavel)
{
    struct Servico
    {
        qint64 id;
        QString descricao;
        bool operator==(const Servico&) const = default;
    };
    // Has a value before the model follows it, to show that the current list is taken at once and
    // not only the next change.
    Observable<QList<Servico>> servicos(QList<Servico>{{1, QStringLiteral("Consultoria")}});
    CardListModel modelo;
    auto tester = vigiar(&modelo);
    // The function turns each item into a row. The id it sets decides whether a later list changes
    // a row in place or replaces it.
    modelo.acompanhar(servicos, [](const Servico& s) {
        CardLinha l;
        l.id = s.id;
        l.titulo = s.descricao;
        return l;
    });
    ASSERT_EQ(modelo.rowCount(), 1);
    QSignalSpy resets(&modelo, &QAbstractItemModel::modelReset);
    // Id 1 keeps its row and gets a new title, and id 2 enters behind it, so no reset is due.
    servicos.set({{1, QStringLiteral("Consultoria fiscal")}, {2, QStringLiteral("Auditoria")}});
    EXPECT_EQ(modelo.index(0).data().toString(), QStringLiteral("Consultoria fiscal"));
    EXPECT_EQ(idsDe(modelo), (QList<qint64>{1, 2}));
    EXPECT_EQ(resets.count(), 0);
}

TEST(EmpresasListModel, UmaLinhaPorEmpresaComARadioEOsBotoes)
{
    auto empresa = [](qint64 id, const char* razao, const char* cnpj, bool ativa) {
        Empresa e;
        e.id = id;
        e.razaoSocial = QString::fromUtf8(razao);
        e.cnpj = QString::fromLatin1(cnpj);
        e.ativa = ativa;
        return e;
    };
    EmpresasListModel modelo;
    auto tester = vigiar(&modelo);
    // The CNPJ goes in as bare digits and comes out punctuated: 11222333000181 is shown as
    // 11.222.333/0001-81.
    modelo.definirEmpresas(
        {empresa(1, "Alfa Serviços", "11222333000181", true), empresa(2, "Beta", "11444777000161", false)});

    using M = CardListModel;
    const QModelIndex alfa = modelo.index(0), beta = modelo.index(1);
    EXPECT_EQ(alfa.data().toString(), QStringLiteral("Alfa Serviços"));
    EXPECT_EQ(alfa.data(M::LinhasRole).toStringList(),
              QStringList{QStringLiteral("CNPJ 11.222.333/0001-81")});
    EXPECT_EQ(alfa.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Alfa Serviços, CNPJ 11.222.333/0001-81"));
    // The icon, the selected role and the check state all follow the company's ativa flag and must
    // agree.
    EXPECT_EQ(alfa.data(M::IconeRole).toString(), QStringLiteral("radio_button_checked"));
    EXPECT_EQ(beta.data(M::IconeRole).toString(), QStringLiteral("radio_button_unchecked"));
    EXPECT_TRUE(alfa.data(M::SelecionadaRole).toBool());
    EXPECT_EQ(alfa.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(beta.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Name and tip are joined into one text per button, so a single comparison covers their order,
    // names and tips.
    QStringList dicas;
    for (const CardAcao& acao : beta.data(M::AcoesRole).value<QList<CardAcao>>())
        dicas << acao.nome + QLatin1Char('=') + acao.dica;
    EXPECT_EQ(dicas,
              (QStringList{QStringLiteral("editar=Editar Beta"), QStringLiteral("excluir=Excluir Beta")}));
    // Checked before it is dereferenced: the lookup can come back empty.
    ASSERT_TRUE(modelo.empresa(beta));
    EXPECT_EQ(modelo.empresa(beta)->cnpj, QStringLiteral("11444777000161"));

    // Switching the active company changes the two rows in place.
    QSignalSpy alteracoes(&modelo, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&modelo, &QAbstractItemModel::modelReset);
    modelo.definirEmpresas(
        {empresa(1, "Alfa Serviços", "11222333000181", false), empresa(2, "Beta", "11444777000161", true)});
    // The two rows are neighbours, so one dataChanged signal covers both.
    EXPECT_EQ(alteracoes.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(modelo.index(1).data(M::SelecionadaRole).toBool());
    EXPECT_TRUE(modelo.empresa(modelo.index(1))->ativa);
}

// ------------------------------------------------------------- the view

namespace {

// A shown list screen body over a model of `n` rows, each with a menu button.
class ListaNaTela : public ::testing::Test
{
protected:
    // Ids start at 1, so row n holds id n + 1. The tip gives each row its menu button; no further
    // pages are announced.
    void preencher(int n)
    {
        QList<CardLinha> linhas = intervalo(1, n);
        for (CardLinha& l : linhas)
            l.dicaMenu = QStringLiteral("Ações do tomador");
        modelo.substituir(linhas);
    }

    // Call it after preencher(). The fixed size of 420 by 480 decides how many rows fit, which the
    // scrolling tests depend on.
    void mostrar()
    {
        vista = std::make_unique<ListStateView>(&modelo, carregando, erro, ListStateConfig{});
        vista->resize(420, 480);
        vista->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(vista.get()));
    }

    // This and the two helpers below need mostrar() first, since vista is null until then.
    CardListView* lista() const { return vista->lista(); }
    QWidget* viewport() const { return lista()->viewport(); }
    // The centre is in viewport coordinates, which is what the mouse events sent to the viewport
    // expect.
    QPoint meio(int linha) const { return lista()->visualRect(modelo.index(linha)).center(); }

    // The model and the two observables are declared before the view so that they are destroyed
    // after it; the view works on them while it lives. Tests steer its loading state through
    // carregando.
    CardListModel modelo;
    Observable<bool> carregando;
    Observable<QString> erro;
    std::unique_ptr<ListStateView> vista;
};

} // namespace

TEST_F(ListaNaTela, CliqueNaLinhaAtivaENoBotaoPedeOMenu)
{
    preencher(5);
    mostrar();
    QSignalSpy ativadas(vista.get(), &ListStateView::linhaAtivada);
    QSignalSpy menus(vista.get(), &ListStateView::menuPedido);

    // Row 2 holds id 3, because the ids start at 1 and the rows at 0.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, meio(2));
    ASSERT_EQ(ativadas.count(), 1);
    EXPECT_EQ(ativadas.at(0).at(0).value<QModelIndex>().data(CardListModel::IdRole).toLongLong(), 3);
    EXPECT_EQ(menus.count(), 0);

    // The menu button is part of the row but asks for the menu only.
    const QRect botao = lista()->areaDaAcao(modelo.index(1), CardDelegate::menu);
    ASSERT_FALSE(botao.isEmpty());
    EXPECT_TRUE(lista()->visualRect(modelo.index(1)).contains(botao));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, botao.center());
    EXPECT_EQ(ativadas.count(), 1);
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.at(0).at(0).value<QModelIndex>().row(), 1);
    // The menu is asked for at the point clicked, in screen coordinates, ready for a popup.
    EXPECT_EQ(menus.at(0).at(1).toPoint(), viewport()->mapToGlobal(botao.center()));

    // Pressed on one row, released on another: no click.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, meio(0));
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, meio(1));
    // Pressed on the button, released beside it on the same row: no click.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, botao.center());
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, meio(1));
    EXPECT_EQ(ativadas.count(), 1);
    EXPECT_EQ(menus.count(), 1);
}

TEST_F(ListaNaTela, CliqueDuploAbreAUmaSoVez)
{
    preencher(3);
    mostrar();
    QSignalSpy ativadas(vista.get(), &ListStateView::linhaAtivada);
    // What the window system sends for a double click: the second press
    // comes as the double click itself.
    const QPointF pos = meio(0);
    const QPointF global = viewport()->mapToGlobal(pos);
    // The events are built by hand to fix their exact order. A release carries no held button, as
    // in a real event; reacting to both releases would open the row twice.
    for (const QEvent::Type tipo : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                    QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        QMouseEvent evento(tipo, pos, global, Qt::LeftButton,
                           tipo == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(viewport(), &evento);
    }
    EXPECT_EQ(ativadas.count(), 1);
}

TEST_F(ListaNaTela, MenuDeContextoPeloBotaoDireitoEPelaTecla)
{
    preencher(5);
    mostrar();
    QSignalSpy menus(vista.get(), &ListStateView::menuPedido);

    // A right click, as Qt delivers it to the list.
    QContextMenuEvent direito(QContextMenuEvent::Mouse, meio(3), viewport()->mapToGlobal(meio(3)));
    QApplication::sendEvent(viewport(), &direito);
    ASSERT_EQ(menus.count(), 1);
    EXPECT_EQ(menus.at(0).at(0).value<QModelIndex>().row(), 3);

    // The Menu key: the current row's menu, at its menu button.
    lista()->setFocus();
    lista()->setCurrentIndex(modelo.index(1));
    // A keyboard request carries no useful position, so the list must take it from the current
    // row: the bottom left corner of its menu button.
    QContextMenuEvent tecla(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(lista(), &tecla);
    ASSERT_EQ(menus.count(), 2);
    EXPECT_EQ(menus.at(1).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(menus.at(1).at(1).toPoint(),
              viewport()->mapToGlobal(lista()->areaDaAcao(modelo.index(1), CardDelegate::menu).bottomLeft()));

    // Outside any row nothing is asked.
    modelo.substituir(intervalo(1, 1));
    const QPoint abaixo(10, viewport()->height() - 5);
    QContextMenuEvent vazio(QContextMenuEvent::Mouse, abaixo, viewport()->mapToGlobal(abaixo));
    QApplication::sendEvent(viewport(), &vazio);
    EXPECT_EQ(menus.count(), 2);
}

TEST_F(ListaNaTela, SetasMovemEEnterAbre)
{
    preencher(4);
    mostrar();
    QSignalSpy ativadas(vista.get(), &ListStateView::linhaAtivada);
    lista()->setFocus();
    lista()->setCurrentIndex(modelo.index(0));
    // From row 0, two steps down and one up end on row 1, the row Return must open.
    QTest::keyClick(lista(), Qt::Key_Down);
    QTest::keyClick(lista(), Qt::Key_Down);
    QTest::keyClick(lista(), Qt::Key_Up);
    QTest::keyClick(lista(), Qt::Key_Return);
    ASSERT_EQ(ativadas.count(), 1);
    EXPECT_EQ(ativadas.at(0).at(0).value<QModelIndex>().row(), 1);
    QTest::keyClick(lista(), Qt::Key_End);
    // Key_Enter is the keypad's key and Key_Return the main one; both have to open the row.
    QTest::keyClick(lista(), Qt::Key_Enter);
    ASSERT_EQ(ativadas.count(), 2);
    EXPECT_EQ(ativadas.at(1).at(0).value<QModelIndex>().row(), 3);
}

TEST_F(ListaNaTela, DicaDoBotaoVemDoDelegate)
{
    preencher(2);
    mostrar();
    const QRect botao = lista()->areaDaAcao(modelo.index(0), CardDelegate::menu);
    // The tooltip event is sent directly, so the test does not wait for the hover delay of a real
    // pointer.
    QHelpEvent sobreOBotao(QEvent::ToolTip, botao.center(), viewport()->mapToGlobal(botao.center()));
    QApplication::sendEvent(viewport(), &sobreOBotao);
    EXPECT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Ações do tomador"));

    QHelpEvent sobreOTexto(QEvent::ToolTip, meio(0), viewport()->mapToGlobal(meio(0)));
    QApplication::sendEvent(viewport(), &sobreOTexto);
    // Qt may hide a tooltip after a short delay, so its disappearance is polled for.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(ListaNaTela, AtualizacaoMantemARolagemEALinhaAtual)
{
    preencher(60);
    mostrar();
    QScrollBar* barra = lista()->verticalScrollBar();
    // Makes sure that position 1000 is well inside the range; near the end, the scroll bar could
    // limit the value and hide a lost position.
    ASSERT_GT(barra->maximum(), 1500);
    lista()->setCurrentIndex(modelo.index(20));
    barra->setValue(1000);
    // The point lies just inside the upper left of the viewport; the id found there identifies the
    // row independently of its number.
    const qint64 noTopo = lista()->indexAt(QPoint(40, 10)).data(CardListModel::IdRole).toLongLong();

    // The same list reloaded: a row on screen changed, one further down
    // gone, one more at the end.
    QList<CardLinha> novas = modelo.linhas();
    // Ids run from 1 to 60 in order, so id minus one is the row. Removing index 55 takes out id
    // 56, far below the screen, and id 61 at the end brings the count back to 60.
    novas[int(noTopo) - 1].titulo = QStringLiteral("Alterada");
    novas.removeAt(55);
    novas.append(linha(61));
    modelo.substituir(novas);
    // Lets a delayed layout run before the positions are read; otherwise a later jump could go
    // unseen.
    QCoreApplication::processEvents();

    EXPECT_EQ(barra->value(), 1000);
    EXPECT_EQ(lista()->indexAt(QPoint(40, 10)).data(CardListModel::IdRole).toLongLong(), noTopo);
    EXPECT_EQ(lista()->currentIndex().row(), 20);
    EXPECT_EQ(vista->estado(), ListStateView::Estado::lista);

    // Through the loading view and back (a reload): still there.
    carregando.set(true);
    carregando.set(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(barra->value(), 1000);
}

// The notes list's way through a large list: pages of 50 loaded off the UI
// thread as the end of the list comes into sight.
TEST_F(ListaNaTela, RolarAteOFimBuscaAProximaPagina)
{
    constexpr qint64 total = 100000;
    constexpr int pagina = 50;
    // Gives up to 50 rows after an id: after 0 come 1 to 50, and near the end the total cuts the
    // page short.
    auto paginaApos = [total, pagina](qint64 ultimo) {
        QList<CardLinha> linhas;
        for (qint64 id = ultimo + 1; id <= std::min(total, ultimo + pagina); ++id)
            linhas.append(linha(id));
        return linhas;
    };
    int pedidos = 0;
    modelo.setCarregadorDePagina([&](int pedido) {
        ++pedidos;
        // The last id held is the starting point for the next page, so the first page must be in
        // place before anything is asked.
        const qint64 ultimo = modelo.linhas().last().id;
        // The work function captures only copies, so it does not touch the model from the other
        // thread; the two callbacks bring the result or the failure back to it.
        ControllerTask::run(
            &modelo, [ultimo, paginaApos] { return paginaApos(ultimo); },
            [this, pedido](QList<CardLinha> linhas) {
                // Worked out before the list is moved away on the next line. It relies on a page
                // with at least one row, which holds as long as no page is asked for after the
                // last id.
                const bool haMais = linhas.last().id < total;
                modelo.acrescentarPagina(pedido, std::move(linhas), haMais);
            },
            [this, pedido](std::exception_ptr) { modelo.paginaFalhou(pedido); });
    });
    // The first page is given directly and so does not count in pedidos.
    modelo.substituir(paginaApos(0), true);
    mostrar();
    QCoreApplication::processEvents();
    // The first page fills more than the screen: nothing is asked yet.
    EXPECT_EQ(pedidos, 0);

    // Each scroll to the end must bring one page: 100, 150 and then 200 rows, three requests in
    // all.
    for (int esperado = 2 * pagina; esperado <= 4 * pagina; esperado += pagina) {
        lista()->scrollToBottom();
        ASSERT_TRUE(waitUntil([&] { return modelo.rowCount() == esperado; })) << modelo.rowCount();
    }
    // Lets any page still on its way arrive, so that one request too many would show in the counts
    // below.
    esperarTarefas();
    QCoreApplication::processEvents();
    EXPECT_EQ(modelo.rowCount(), 4 * pagina);
    EXPECT_EQ(pedidos, 3);
    const QList<qint64> ids = idsDe(modelo);
    // Row i must hold id i + 1: a page added twice, skipped or out of order would break the run
    // from 1 to 200.
    for (int i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids.at(i), i + 1);
}

TEST_F(ListaNaTela, CardBrancoComBordaSobreOFundo)
{
    preencher(3);
    mostrar();
    // Whatever row the pointer was left over by an earlier test is not.
    QHoverEvent fora(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QApplication::sendEvent(viewport(), &fora);
    const QImage imagem = vista->grab().toImage();
    const QRect primeira = lista()->visualRect(modelo.index(0));
    // The viewport's offset inside the grabbed picture; cor() adds it so that positions can be
    // given in the list's own coordinates.
    const QPoint origem = lista()->viewport()->mapTo(vista.get(), QPoint());
    auto cor = [&](int x, int y) { return QColor(imagem.pixel(origem + QPoint(x, y))); };
    // Inside the card, away from its texts: white.
    EXPECT_EQ(cor(primeira.left() + 20, primeira.bottom() - 8), AppTheme::surface);
    // Beside the card: the window's background, not a painted row.
    EXPECT_EQ(cor(primeira.left() + 4, primeira.center().y()), AppTheme::background);
    // Its left edge: the card border, darker than the white.
    EXPECT_LT(cor(primeira.left() + 16, primeira.center().y()).lightness(), AppTheme::surface.lightness());
}
