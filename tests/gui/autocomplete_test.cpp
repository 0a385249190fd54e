/*
 * Checks the autocomplete field at two levels: the static helpers on plain strings, then the whole
 * widget in a shown window driven by simulated keys and clicks. The fixture feeds the field
 * through an Observable, so the tests also cover a table replaced while the panel is open. Its
 * rows are chosen so that each typed text has a known set of matches.
 */
#include "support/QtPrinters.h"
#include "support/Wait.h"
#include "ui/widgets/TabelaAutocompleteField.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Lets the tests write a table as literal pairs; they are read as UTF-8 because the descriptions
// contain accents.
QList<ItemTabela> tabela(std::initializer_list<std::pair<const char*, const char*>> linhas)
{
    QList<ItemTabela> itens;
    for (const auto& [codigo, descricao] : linhas)
        itens.append(ItemTabela(QString::fromUtf8(codigo), QString::fromUtf8(descricao)));
    return itens;
}

} // namespace

TEST(TabelaAutocomplete, AnOptionShowsTheCodeThenTheDescription)
{
    // The lower-case search text also checks that case is ignored, and the second row that entries
    // which do not match are left out.
    const BuscaTabela busca(tabela({{"010103", "Consultoria"}, {"010104", "Serviço"}}));
    EXPECT_EQ(TabelaAutocompleteField::opcoes(busca, QStringLiteral("consult")),
              QStringList{QStringLiteral("010103 — Consultoria")});
}

TEST(TabelaAutocomplete, CodeOfAnOptionIsWhatComesBeforeTheDash)
{
    // The description has a dash of its own, so cutting at the last one would give the wrong code.
    EXPECT_EQ(TabelaAutocompleteField::codigoDaOpcao(QStringLiteral("010601 — Agenciamento — outros")),
              QStringLiteral("010601"));
    EXPECT_EQ(TabelaAutocompleteField::codigoDaOpcao(QStringLiteral("sem traço")),
              QStringLiteral("sem traço"));
}

// Holds a window with one field, already shown and focused, so a test can start typing at once.
// The field is owned by the window through its layout.
class TabelaAutocompleteTela : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tall enough for the list to open below the field, which the bounds test relies on.
        janela.resize(500, 700);
        auto* layout = new QVBoxLayout(&janela);
        campo = new TabelaAutocompleteField(QStringLiteral("Código de tributação nacional"));
        campo->lineEdit()->setObjectName(QStringLiteral("cTribNacLineEdit"));
        QList<ItemTabela> lista = tabela({
            {"010501", "Licenciamento de programas"},
            {"010601", "Assessoria e consultoria em informática"},
            {"010602", "Suporte técnico em informática"},
        });
        // Adds the codes 990000 to 990039 with descriptions too long for one line: enough matches
        // to reach the option limit, and rows that have to wrap.
        for (int i = 0; i < 40; ++i)
            lista.append(ItemTabela(QStringLiteral("99%1").arg(i, 4, 10, QLatin1Char('0')),
                                    QStringLiteral("Serviço de limpeza, conservação e manutenção de imóveis, "
                                                   "chaminés, piscinas, parques, jardins e congêneres %1")
                                        .arg(i)));
        itens.set(lista);
        campo->observarItens(itens);
        layout->addWidget(campo);
        layout->addStretch();
        janela.show();
        // A widget gets keyboard focus only in the active window, and the field closes its panel
        // when it loses focus.
        QApplication::setActiveWindow(&janela);
        campo->lineEdit()->setFocus();
    }

    QListWidget* painel() const { return campo->painelOpcoes(); }
    QToolButton* limpar() const
    {
        return campo->findChild<QToolButton*>(QStringLiteral("autocompleteLimparButton"));
    }

    QWidget janela;
    Observable<QList<ItemTabela>> itens;
    TabelaAutocompleteField* campo = nullptr;
};

TEST_F(TabelaAutocompleteTela, ChoosingAnOptionLeavesItsCodeAndTellsIt)
{
    QSignalSpy alterado(campo, &TabelaAutocompleteField::textoAlterado);
    EXPECT_FALSE(limpar()->isVisible());
    // Matches 010601 and 010602, but neither 010501 nor the codes starting with 99.
    QTest::keyClicks(campo->lineEdit(), QStringLiteral("0106"));
    ASSERT_TRUE(campo->painelVisivel());
    ASSERT_EQ(painel()->count(), 2);
    EXPECT_EQ(painel()->item(0)->text(), QStringLiteral("010601 — Assessoria e consultoria em informática"));
    EXPECT_TRUE(limpar()->isVisible());

    // visualItemRect answers in viewport coordinates, so the click is sent to the viewport and not
    // to the list itself.
    const QRect linha = painel()->visualItemRect(painel()->item(0));
    QTest::mouseClick(painel()->viewport(), Qt::LeftButton, {}, linha.center());
    EXPECT_EQ(campo->lineEdit()->text(), QStringLiteral("010601"));
    // Typing is reported too, so the number of signals is left open and only the last one has to
    // carry the code.
    ASSERT_GE(alterado.count(), 1);
    EXPECT_EQ(alterado.last().at(0).toString(), QStringLiteral("010601"));
    EXPECT_FALSE(campo->painelVisivel());

    QTest::mouseClick(limpar(), Qt::LeftButton);
    EXPECT_EQ(campo->lineEdit()->text(), QString());
    EXPECT_EQ(alterado.last().at(0).toString(), QString());
    EXPECT_FALSE(limpar()->isVisible());
}

TEST_F(TabelaAutocompleteTela, KeysMoveThroughTheOptionsAndEscCloses)
{
    // Typed without an accent, this still has to find "informática" in two rows. The first Down
    // goes from no row to row 0, the second to row 1, and Return takes 010602.
    QTest::keyClicks(campo->lineEdit(), QStringLiteral("informa"));
    ASSERT_TRUE(campo->painelVisivel());
    QTest::keyClick(campo->lineEdit(), Qt::Key_Down);
    QTest::keyClick(campo->lineEdit(), Qt::Key_Down);
    QTest::keyClick(campo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(campo->lineEdit()->text(), QStringLiteral("010602"));

    // Choosing closed the panel; this edit leaves "01060", the start of two codes, and has to open
    // it again.
    QTest::keyClick(campo->lineEdit(), Qt::Key_Backspace);
    ASSERT_TRUE(campo->painelVisivel()) << "01060 still matches";
    QTest::keyClick(campo->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(campo->painelVisivel());
    EXPECT_EQ(campo->lineEdit()->text(), QStringLiteral("01060"));
}

TEST_F(TabelaAutocompleteTela, ThePanelStaysWithinItsBounds)
{
    // All 40 generated rows contain this word, so the count below is set by the option limit and
    // not by the table.
    QTest::keyClicks(campo->lineEdit(), QStringLiteral("limpeza"));
    ASSERT_TRUE(campo->painelVisivel());
    EXPECT_EQ(painel()->count(), TabelaAutocompleteField::maximoDeOpcoes);
    EXPECT_EQ(painel()->parentWidget(), &janela);
    const QRect area = painel()->geometry();
    EXPECT_LE(area.height(), TabelaAutocompleteField::alturaMaximaDoPainel);
    // The 32 is the window margin of 16 on both sides.
    EXPECT_LE(area.width(), janela.width() - 32);
    const QWidget* caixa = campo->lineEdit()->parentWidget();
    EXPECT_GE(area.top(), caixa->mapTo(&janela, QPoint(0, caixa->height())).y()) << "below the field";
    EXPECT_EQ(area.left(), caixa->mapTo(&janela, QPoint(0, 0)).x());

    // Rows of long descriptions take at most two lines.
    const int umaLinha = painel()->fontMetrics().lineSpacing();
    // The 16 is the row's vertical padding, 8 counted twice. Together the two checks demand more
    // than one line of text and no more than two.
    EXPECT_LE(painel()->sizeHintForRow(0), 2 * umaLinha + 16);
    EXPECT_GT(painel()->sizeHintForRow(0), umaLinha + 16);

    // A new table while the panel shows is searched at once.
    itens.set(tabela({{"010601", "Limpeza fina"}}));
    // The field still holds "limpeza", which matches the only row of the new table, so the panel
    // stays open and shrinks to one option without another key press.
    ASSERT_TRUE(campo->painelVisivel());
    EXPECT_EQ(painel()->count(), 1);
}
