#include "ui/widgets/CardDelegate.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/CardLinha.h"
#include "ui/widgets/CardListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <utility>

namespace {

constexpr int ladoDoBotao = 40;
constexpr int iconeDoBotao = 20;
constexpr int ladoDoIcone = 24;
constexpr int espacoEntreLinhas = 2;
constexpr int espacoEntrePartes = 12;
constexpr int folgaDoChip = 10; // each side of its text
constexpr int alturaExtraDoChip = 6;

struct Medidas
{
    int margemH; // outside the card: cards stand apart
    int margemV;
    int recuoEsquerdo; // inside
    int recuoDireito;  // inside, when there are no buttons at the end
    int recuoVertical;
    int alturaMinima;
};

Medidas medidas(CardDelegate::Aparencia aparencia)
{
    if (aparencia == CardDelegate::Aparencia::card)
        return {16, 4, 16, 16, 12, 72};
    return {0, 1, 12, 12, 8, 64};
}

QColor misturar(const QColor& cor, const QColor& fundo, double proporcao)
{
    return QColor::fromRgbF(static_cast<float>(cor.redF() * proporcao + fundo.redF() * (1 - proporcao)),
                            static_cast<float>(cor.greenF() * proporcao + fundo.greenF() * (1 - proporcao)),
                            static_cast<float>(cor.blueF() * proporcao + fundo.blueF() * (1 - proporcao)));
}

// The same border as the style sheet's QFrame cards, so painted cards and
// widget cards look alike on one screen.
QColor bordaDeCard()
{
    return misturar(AppTheme::outline, AppTheme::surface, 0.5);
}

struct Fontes
{
    QFont titulo;
    QFont linha;
    QFont detalhe;
    QFont textoFinal;
    QFont chip;
};

// Built once: every row of a long list is measured with them.
const Fontes& fontes(CardDelegate::Aparencia aparencia, bool selecionada)
{
    auto montar = [](bool tituloNegrito) {
        return Fontes{AppTheme::fonte(AppTheme::tamanhoCorpo, tituloNegrito),
                      AppTheme::fonte(AppTheme::tamanhoCorpoMedio), AppTheme::fonte(AppTheme::tamanhoPequeno),
                      AppTheme::fonte(AppTheme::tamanhoCorpo, true),
                      AppTheme::fonte(AppTheme::tamanhoPequeno, true)};
    };
    static const Fontes negrito = montar(true);
    static const Fontes normal = montar(false);
    // In a flat list the chosen row's title is the one in bold.
    return aparencia == CardDelegate::Aparencia::card || selecionada ? negrito : normal;
}

// What a row holds, read once per paint or measure.
struct Conteudo
{
    QString icone;
    QColor corIcone;
    QString titulo;
    QStringList linhas;
    QVariant detalhe;
    QVariant textoFinal;
    QVariant chipTexto;
    QColor chipFundo;
    QColor chipCor;
    bool selecionada = false;
    // Names, icons, colours and tooltips of the buttons; the menu last.
    QList<CardAcao> botoes;
};

Conteudo conteudo(const QModelIndex& index)
{
    using M = CardListModel;
    Conteudo c;
    c.icone = index.data(M::IconeRole).toString();
    c.corIcone = index.data(M::CorIconeRole).value<QColor>();
    c.titulo = index.data(Qt::DisplayRole).toString();
    c.linhas = index.data(M::LinhasRole).toStringList();
    c.detalhe = index.data(M::DetalheRole);
    c.textoFinal = index.data(M::TextoFinalRole);
    c.chipTexto = index.data(M::ChipTextoRole);
    c.chipFundo = index.data(M::ChipFundoRole).value<QColor>();
    c.chipCor = index.data(M::ChipCorRole).value<QColor>();
    c.selecionada = index.data(M::SelecionadaRole).toBool();
    c.botoes = index.data(M::AcoesRole).value<QList<CardAcao>>();
    if (const QVariant dica = index.data(M::DicaMenuRole); dica.isValid())
        c.botoes.append(
            {CardDelegate::menu, QStringLiteral("more_vert"), AppTheme::textoSecundario, dica.toString()});
    return c;
}

int alturaDosTextos(const Conteudo& c, const Fontes& f)
{
    int altura = QFontMetrics(f.titulo).height();
    altura += int(c.linhas.size()) * (espacoEntreLinhas + QFontMetrics(f.linha).height());
    if (c.detalhe.isValid())
        altura += espacoEntreLinhas + QFontMetrics(f.detalhe).height();
    return altura;
}

QSize tamanhoDoChip(const Conteudo& c, const Fontes& f)
{
    if (!c.chipTexto.isValid())
        return {};
    const QFontMetrics m(f.chip);
    return {m.horizontalAdvance(c.chipTexto.toString()) + 2 * folgaDoChip, m.height() + alturaExtraDoChip};
}

// The trailing text above the chip.
QSize tamanhoDoFinal(const Conteudo& c, const Fontes& f)
{
    QSize texto;
    if (c.textoFinal.isValid()) {
        const QFontMetrics m(f.textoFinal);
        texto = {m.horizontalAdvance(c.textoFinal.toString()), m.height()};
    }
    const QSize chip = tamanhoDoChip(c, f);
    const int entre = texto.isValid() && chip.isValid() ? 4 : 0;
    return {std::max(texto.width(), chip.width()),
            std::max(0, texto.height()) + std::max(0, chip.height()) + entre};
}

} // namespace

struct CardDelegate::Geometria
{
    Conteudo conteudo;
    Fontes fontes;
    QRect fundo;
    QRect icone;         // empty: none
    QRect textos;        // as high as the texts, centred
    QRect areaFinal;     // empty: nothing at the end
    QList<QRect> botoes; // one per conteudo.botoes
};

CardDelegate::CardDelegate(Aparencia aparencia, QObject* parent)
    : QStyledItemDelegate(parent), m_aparencia(aparencia)
{
}

CardDelegate::Geometria CardDelegate::geometria(const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    const Medidas m = medidas(m_aparencia);
    Geometria g;
    g.conteudo = conteudo(index);
    g.fontes = fontes(m_aparencia, g.conteudo.selecionada);
    g.fundo = option.rect.adjusted(m.margemH, m.margemV, -m.margemH, -m.margemV);
    const int meio = g.fundo.center().y();
    const int nBotoes = int(g.conteudo.botoes.size());
    const QRect interior = g.fundo.adjusted(m.recuoEsquerdo, m.recuoVertical,
                                            -(nBotoes > 0 ? 4 : m.recuoDireito), -m.recuoVertical);

    int esquerda = interior.left();
    int direita = interior.right() + 1;
    direita -= nBotoes * ladoDoBotao;
    for (int i = 0; i < nBotoes; ++i)
        g.botoes.append(QRect(direita + i * ladoDoBotao, meio - ladoDoBotao / 2, ladoDoBotao, ladoDoBotao));
    if (nBotoes > 0)
        direita -= 4;
    if (!g.conteudo.icone.isEmpty()) {
        g.icone = QRect(esquerda, meio - ladoDoIcone / 2, ladoDoIcone, ladoDoIcone);
        esquerda += ladoDoIcone + espacoEntrePartes;
    }
    const QSize tamanhoFinal = tamanhoDoFinal(g.conteudo, g.fontes);
    if (tamanhoFinal.width() > 0) {
        g.areaFinal = QRect(direita - tamanhoFinal.width(), meio - tamanhoFinal.height() / 2,
                            tamanhoFinal.width(), tamanhoFinal.height());
        direita -= tamanhoFinal.width() + espacoEntrePartes;
    }
    const int alturaTextos = alturaDosTextos(g.conteudo, g.fontes);
    g.textos = QRect(esquerda, meio - alturaTextos / 2, std::max(0, direita - esquerda), alturaTextos);
    return g;
}

QSize CardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Medidas m = medidas(m_aparencia);
    const Conteudo c = conteudo(index);
    const Fontes& f = fontes(m_aparencia, c.selecionada);
    int altura = std::max(alturaDosTextos(c, f), tamanhoDoFinal(c, f).height());
    if (!c.icone.isEmpty())
        altura = std::max(altura, ladoDoIcone);
    if (!c.botoes.isEmpty())
        altura = std::max(altura, ladoDoBotao);
    altura = std::max(m.alturaMinima, altura + 2 * (m.recuoVertical + m.margemV));
    // The width the view gives; the row is laid out across it.
    const auto* vista = qobject_cast<const QAbstractItemView*>(option.widget);
    const int largura = vista ? vista->viewport()->width() : option.rect.width();
    return {std::max(0, largura), altura};
}

void CardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const
{
    const Geometria g = geometria(option, index);
    const Conteudo& c = g.conteudo;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool sobPonteiro = option.state & QStyle::State_MouseOver;
    const QRectF fundo = QRectF(g.fundo).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_aparencia == Aparencia::card) {
        QColor preenchimento = AppTheme::surface;
        if (c.selecionada)
            preenchimento = misturar(AppTheme::primary, AppTheme::surface, 0.08);
        else if (sobPonteiro)
            preenchimento = misturar(AppTheme::onSurface, AppTheme::surface, 0.03);
        painter->setPen(QPen(c.selecionada ? AppTheme::primary : bordaDeCard(), 1));
        painter->setBrush(preenchimento);
        painter->drawRoundedRect(fundo, AppTheme::raioCard, AppTheme::raioCard);
    } else if (c.selecionada || sobPonteiro) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.selecionada ? misturar(AppTheme::primary, AppTheme::surface, 0.12)
                                        : misturar(AppTheme::onSurface, AppTheme::surface, 0.06));
        painter->drawRoundedRect(fundo, AppTheme::raioCard, AppTheme::raioCard);
    }
    if (m_divisores && index.row() + 1 < index.model()->rowCount(index.parent())) {
        painter->setPen(QPen(AppTheme::outline, 1));
        const qreal y = option.rect.bottom() + 0.5;
        painter->drawLine(QPointF(option.rect.left(), y), QPointF(option.rect.right(), y));
    }
    // The keyboard's place in the list (arrows move it, Enter opens it).
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->setPen(QPen(AppTheme::primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(fundo.adjusted(1, 1, -1, -1), AppTheme::raioCard - 1,
                                 AppTheme::raioCard - 1);
    }

    if (!g.icone.isEmpty())
        painter->drawPixmap(g.icone.topLeft(), Icones::pixmap(c.icone, c.corIcone, ladoDoIcone));

    auto escrever = [&](const QFont& fonte, const QColor& cor, int& y, const QString& texto) {
        const QFontMetrics m(fonte);
        painter->setFont(fonte);
        painter->setPen(cor);
        const QRect linha(g.textos.left(), y, g.textos.width(), m.height());
        painter->drawText(linha, Qt::AlignLeft | Qt::AlignVCenter,
                          m.elidedText(texto, Qt::ElideRight, g.textos.width()));
        y += m.height() + espacoEntreLinhas;
    };
    int y = g.textos.top();
    escrever(g.fontes.titulo, AppTheme::onSurface, y, c.titulo);
    for (const QString& linha : c.linhas)
        escrever(g.fontes.linha, AppTheme::textoSecundario, y, linha);
    if (c.detalhe.isValid())
        escrever(g.fontes.detalhe, AppTheme::textoSecundario, y, c.detalhe.toString());

    if (!g.areaFinal.isEmpty()) {
        int yFinal = g.areaFinal.top();
        if (c.textoFinal.isValid()) {
            const QFontMetrics m(g.fontes.textoFinal);
            painter->setFont(g.fontes.textoFinal);
            painter->setPen(AppTheme::onSurface);
            painter->drawText(QRect(g.areaFinal.left(), yFinal, g.areaFinal.width(), m.height()),
                              Qt::AlignRight | Qt::AlignVCenter, c.textoFinal.toString());
            yFinal += m.height() + 4;
        }
        if (c.chipTexto.isValid()) {
            const QSize tamanho = tamanhoDoChip(c, g.fontes);
            const QRectF pilula(g.areaFinal.right() + 1 - tamanho.width(), yFinal, tamanho.width(),
                                tamanho.height());
            painter->setPen(Qt::NoPen);
            painter->setBrush(c.chipFundo.isValid() ? c.chipFundo : AppTheme::campo);
            painter->drawRoundedRect(pilula, pilula.height() / 2, pilula.height() / 2);
            painter->setFont(g.fontes.chip);
            painter->setPen(c.chipCor.isValid() ? c.chipCor : AppTheme::onSurface);
            painter->drawText(pilula, Qt::AlignCenter, c.chipTexto.toString());
        }
    }

    for (int i = 0; i < g.botoes.size(); ++i) {
        const CardAcao& botao = c.botoes.at(i);
        const QRect area = g.botoes.at(i);
        if (m_indiceSobPonteiro == index && m_acaoSobPonteiro == botao.nome) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(misturar(AppTheme::onSurface, AppTheme::surface, 0.08));
            painter->drawEllipse(QRectF(area).adjusted(2, 2, -2, -2));
        }
        const QPoint canto = area.center() - QPoint(iconeDoBotao / 2 - 1, iconeDoBotao / 2 - 1);
        painter->drawPixmap(canto, Icones::pixmap(botao.icone, botao.cor, iconeDoBotao));
    }
    painter->restore();
}

QString CardDelegate::acaoEm(const QStyleOptionViewItem& option, const QModelIndex& index,
                             const QPoint& pos) const
{
    if (!index.isValid())
        return {};
    const Geometria g = geometria(option, index);
    for (int i = 0; i < g.botoes.size(); ++i) {
        if (g.botoes.at(i).contains(pos))
            return g.conteudo.botoes.at(i).nome;
    }
    return {};
}

QRect CardDelegate::areaDaAcao(const QStyleOptionViewItem& option, const QModelIndex& index,
                               const QString& acao) const
{
    if (!index.isValid())
        return {};
    const Geometria g = geometria(option, index);
    for (int i = 0; i < g.botoes.size(); ++i) {
        if (g.conteudo.botoes.at(i).nome == acao)
            return g.botoes.at(i);
    }
    return {};
}

void CardDelegate::setAcaoSobPonteiro(const QModelIndex& index, const QString& acao)
{
    m_indiceSobPonteiro = acao.isEmpty() ? QPersistentModelIndex() : QPersistentModelIndex(index);
    m_acaoSobPonteiro = acao;
}

bool CardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                             const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const Geometria g = geometria(option, index);
        for (int i = 0; i < g.botoes.size(); ++i) {
            if (g.botoes.at(i).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), g.conteudo.botoes.at(i).dica, view->viewport(),
                                   g.botoes.at(i));
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool CardDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&)
{
    return false;
}
