/*
 * Searches a code table as the user types and shows the matches in a floating list that belongs to
 * the window, so the field's own bounds do not clip it. An edit is reported first, then searched;
 * the result fills, places and shows the panel, or hides it when nothing matches. Keyboard focus
 * stays in the line edit throughout, and an event filter there steers the panel's current row. A
 * click and Enter both end in `selecionar`, which writes only the code back. The panel is created
 * on first need and then hidden and reused.
 */
#include "ui/widgets/TabelaAutocompleteField.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Joins code and description in `opcoes` and is searched for in `codigoDaOpcao`; both must use the
// same text, and a code must not contain it.
const QString separador = QStringLiteral(" \u2014 ");
constexpr int margemDaJanela = 16;
constexpr int margemDaLinha = 12;
// Painting and measuring share these row margins; if the two sides used different widths, text
// would wrap differently from the height reserved for it.
constexpr int espacoVerticalDaLinha = 8;

// Lines of an option as drawn: at most two, the second cut with an ellipsis.
QStringList linhasDaOpcao(const QString& texto, const QFont& fonte, int largura)
{
    QStringList linhas;
    // Without a usable width there is nothing to wrap against, so the text counts as one line.
    if (largura <= 0)
        return {texto};
    QTextLayout layout(texto, fonte);
    QTextOption opcao;
    // Breaks between words where possible, and inside a word that is wider than the row.
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    layout.beginLayout();
    for (QTextLine linha = layout.createLine(); linha.isValid(); linha = layout.createLine()) {
        linha.setLineWidth(largura);
        if (linhas.size() == 1) {
            // Takes everything from the start of the second line, not just what fits on it, so
            // that elidedText sees the overflow and adds the ellipsis.
            const QString resto = texto.mid(linha.textStart());
            linhas.append(QFontMetrics(fonte).elidedText(resto, Qt::ElideRight, largura));
            break;
        }
        // Drops the space left at the end of the line by the break.
        linhas.append(texto.mid(linha.textStart(), linha.textLength()).trimmed());
    }
    layout.endLayout();
    return linhas;
}

// Draws an option over one or two lines and reports a matching row height. Both methods get their
// lines from `linhasDaOpcao`, so they agree as long as they pass it the same width.
class LinhaDeOpcao final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver))
            painter->fillRect(option.rect, AppTheme::campo);
        const QRect area = option.rect.adjusted(margemDaLinha, espacoVerticalDaLinha / 2, -margemDaLinha,
                                                -espacoVerticalDaLinha / 2);
        const QStringList linhas = linhasDaOpcao(index.data().toString(), option.font, area.width());
        painter->setFont(option.font);
        painter->setPen(AppTheme::onSurface);
        const int altura = QFontMetrics(option.font).lineSpacing();
        int y = area.top();
        for (const QString& linha : linhas) {
            painter->drawText(QRect(area.left(), y, area.width(), altura), Qt::AlignLeft | Qt::AlignVCenter,
                              linha);
            y += altura;
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The viewport's width is what the row will have when painted, so it is preferred to
        // option.rect. With a line spacing of 17, a two-line option asks for 2 * 17 + 16 = 50
        // pixels.
        const auto* vista = qobject_cast<const QAbstractItemView*>(option.widget);
        const int largura = (vista ? vista->viewport()->width() : option.rect.width()) - 2 * margemDaLinha;
        const int linhas = int(linhasDaOpcao(index.data().toString(), option.font, largura).size());
        return {largura, linhas * QFontMetrics(option.font).lineSpacing() + espacoVerticalDaLinha * 2};
    }
};

} // namespace

TabelaAutocompleteField::TabelaAutocompleteField(const QString& label, QLineEdit* controller, QWidget* parent)
    : QWidget(parent), m_campo(new AppTextField(label, controller, this)), m_limpar(new QToolButton)
{
    m_limpar->setObjectName(QStringLiteral("autocompleteLimparButton"));
    m_limpar->setIcon(Icones::icone(QStringLiteral("close"), AppTheme::textoSecundario, 20));
    m_limpar->setIconSize(QSize(20, 20));
    m_limpar->setToolTip(QStringLiteral("Limpar"));
    m_limpar->setAccessibleName(QStringLiteral("Limpar"));
    // Clicking the button leaves the focus in the line edit, so the user can go on typing.
    m_limpar->setFocusPolicy(Qt::NoFocus);
    m_limpar->setCursor(Qt::PointingHandCursor);
    m_campo->setTrailing(m_limpar);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_campo);
    setFocusProxy(m_campo);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    lineEdit()->installEventFilter(this);
    connect(m_campo, &AppTextField::textoAlterado, this, &TabelaAutocompleteField::_aoEditar);
    // textChanged also fires for setText and clear, so the button follows changes made by code as
    // well as typing.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TabelaAutocompleteField::_atualizarLimpar);
    connect(m_limpar, &QToolButton::clicked, this, [this] {
        lineEdit()->clear();
        _fecharPainel();
        // Checks again only when an error is already showing: clearing the field can update or
        // remove an error but does not raise the first one. `selecionar` does the same.
        if (m_campo->erro())
            m_campo->validar();
        Q_EMIT textoAlterado(QString());
    });
    _atualizarLimpar();
}

TabelaAutocompleteField::~TabelaAutocompleteField()
{
    // The panel lives in the window, not in the field.
    delete m_painel.data();
}

QStringList TabelaAutocompleteField::opcoes(const BuscaTabela& busca, const QString& texto)
{
    QStringList resultado;
    for (const ItemTabela& item : busca.buscar(texto, maximoDeOpcoes))
        resultado.append(item.codigo() + separador + item.descricao());
    return resultado;
}

QString TabelaAutocompleteField::codigoDaOpcao(const QString& opcao)
{
    // Only the first separator counts: "010601 — Agenciamento — outros" gives "010601". Text
    // without one is returned whole.
    const qsizetype fim = opcao.indexOf(separador);
    return fim < 0 ? opcao : opcao.left(fim);
}

void TabelaAutocompleteField::setItens(const QList<ItemTabela>& itens)
{
    m_busca = BuscaTabela(itens);
    // A table that arrives while the panel is closed must not open it; the next edit will search
    // the new one.
    if (painelVisivel())
        _atualizarOpcoes();
}

void TabelaAutocompleteField::observarItens(Observable<QList<ItemTabela>>& itens)
{
    // Takes the present table at once; the listener below brings the later ones.
    setItens(itens.get());
    m_inscricaoItens = itens.listen([this](const QList<ItemTabela>& novos) { setItens(novos); });
}

QListWidget* TabelaAutocompleteField::painelOpcoes() const
{
    return m_painel;
}

bool TabelaAutocompleteField::painelVisivel() const
{
    return m_painel && m_painel->isVisible();
}

void TabelaAutocompleteField::selecionar(const QString& opcao)
{
    const QString codigo = codigoDaOpcao(opcao);
    // The panel closes before the text changes, and listeners are told last, when the field
    // already holds the code and any error has been checked again.
    _fecharPainel();
    lineEdit()->setText(codigo);
    if (m_campo->erro())
        m_campo->validar();
    Q_EMIT textoAlterado(codigo);
}

void TabelaAutocompleteField::_aoEditar(const QString& texto)
{
    // Listeners hear of the text before the search, so a table they replace in answer to it is the
    // one searched.
    Q_EMIT textoAlterado(texto);
    _atualizarOpcoes();
}

void TabelaAutocompleteField::_atualizarOpcoes()
{
    const QStringList lista = opcoes(m_busca, lineEdit()->text());
    if (lista.isEmpty()) {
        _fecharPainel();
        return;
    }
    QWidget* janela = window();
    // The field may have been moved to another window since the panel was made. Deleting the panel
    // clears the QPointer, and a new one is created below in the right window.
    if (m_painel && m_painel->parentWidget() != janela)
        delete m_painel.data();
    if (!m_painel) {
        m_painel = new QListWidget(janela);
        m_painel->setObjectName(QStringLiteral("autocompleteOpcoes"));
        // If the list took the focus on a click, the line edit's FocusOut would hide the panel
        // before the click could choose a row.
        m_painel->setFocusPolicy(Qt::NoFocus);
        m_painel->setMouseTracking(true);
        m_painel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_painel->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_painel->setItemDelegate(new LinhaDeOpcao(m_painel));
        m_painel->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio));
        m_painel->setStyleSheet(
            QStringLiteral("QListWidget#autocompleteOpcoes { background: white; border: 1px "
                           "solid %1; border-radius: 6px; padding: 4px 0px; }")
                .arg(AppTheme::outline.name()));
        auto* sombra = new QGraphicsDropShadowEffect(m_painel);
        sombra->setBlurRadius(12);
        sombra->setOffset(0, 4);
        sombra->setColor(QColor(0, 0, 0, 60));
        m_painel->setGraphicsEffect(sombra);
        connect(m_painel, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { selecionar(item->text()); });
        // Lets `eventFilter` hide the panel when the window changes size.
        janela->installEventFilter(this);
    }
    // Clearing also drops the current row, so after each search the first Down key lands on row 0.
    m_painel->clear();
    m_painel->addItems(lista);
    // Placed after filling, because the height is the sum of the row heights.
    _posicionarPainel();
    m_painel->show();
    m_painel->raise();
}

void TabelaAutocompleteField::_posicionarPainel()
{
    if (!m_painel)
        return;
    QWidget* janela = m_painel->parentWidget();
    // The panel lines up with the box that directly holds the line edit, not with this whole
    // widget.
    QWidget* caixa = lineEdit()->parentWidget();
    const QPoint canto = caixa->mapTo(janela, QPoint(0, caixa->height() + 4));
    const int largura = qMax(120, qMin(caixa->width(), janela->width() - 2 * margemDaJanela));
    // The width must be fixed before the rows are measured: the delegate wraps to the viewport's
    // width, so the row heights depend on it.
    m_painel->setFixedWidth(largura);
    // The 8 covers the stylesheet's padding of 4 pixels above and below the rows.
    int conteudo = 2 * m_painel->frameWidth() + 8;
    for (int i = 0; i < m_painel->count(); ++i)
        conteudo += m_painel->sizeHintForRow(i);
    const int altura = qMin(conteudo, alturaMaximaDoPainel);
    // Below the field; above it only when the window has no room below.
    const int espacoAbaixo = janela->height() - canto.y() - margemDaJanela;
    const int topo = caixa->mapTo(janela, QPoint(0, 0)).y();
    int y = canto.y();
    int alturaFinal = qMin(altura, qMax(espacoAbaixo, 0));
    // Goes above only if the list is cut short below and there is more room above. In a window 700
    // high, with a box 48 high at y 600, 700 - 652 - 16 = 32 pixels remain below and 584 above, so
    // a 280-pixel list goes to y = 600 - 4 - 280 = 316.
    if (alturaFinal < altura && topo - margemDaJanela > espacoAbaixo) {
        alturaFinal = qMin(altura, topo - margemDaJanela - 4);
        y = topo - 4 - alturaFinal;
    }
    m_painel->setFixedHeight(qMax(alturaFinal, 48));
    // Shifts the panel left when its right edge would enter the window margin: 468 wide in a
    // window of 500, it starts no further right than 16.
    m_painel->move(qMin(canto.x(), janela->width() - margemDaJanela - largura), y);
}

void TabelaAutocompleteField::_fecharPainel()
{
    if (m_painel)
        m_painel->hide();
}

void TabelaAutocompleteField::_atualizarLimpar()
{
    m_limpar->setVisible(!lineEdit()->text().isEmpty());
}

// Returning true keeps a key from the line edit. Keys are taken only while the panel shows; with
// it closed, Escape, Enter and the arrows keep their usual effect.
bool TabelaAutocompleteField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        if (event->type() == QEvent::FocusOut) {
            _fecharPainel();
        } else if (event->type() == QEvent::Hide) {
            // As a child of the window, the panel would stay on screen when the field is hidden,
            // for instance by a page change.
            _fecharPainel();
        } else if (event->type() == QEvent::KeyPress && painelVisivel()) {
            auto* tecla = static_cast<QKeyEvent*>(event);
            // This is -1 while no row is chosen. Down then gives 0, and Up gives max(-2, 0) = 0;
            // at either end the row stays where it is instead of wrapping round.
            const int linha = m_painel->currentRow();
            switch (tecla->key()) {
            case Qt::Key_Down:
                m_painel->setCurrentRow(qMin(linha + 1, m_painel->count() - 1));
                return true;
            case Qt::Key_Up:
                m_painel->setCurrentRow(qMax(linha - 1, 0));
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (QListWidgetItem* item = m_painel->currentItem()) {
                    selecionar(item->text());
                    return true;
                }
                // With no row chosen, Enter goes on to the line edit.
                break;
            case Qt::Key_Escape:
                _fecharPainel();
                return true;
            default:
                break;
            }
        }
    } else if (m_painel && watched == m_painel->parentWidget() && event->type() == QEvent::Resize) {
        // The panel's place was computed for the old size; it is hidden rather than moved, and the
        // next edit places it again.
        _fecharPainel();
    }
    return QWidget::eventFilter(watched, event);
}
