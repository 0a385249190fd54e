/*
 * Draws a push button whose style paints only the bevel, while the icon or busy ring and the label
 * are laid out here as one centred row. _linha() computes that row for paintEvent(), for placing
 * the ring and for the visible label, so the three agree. The setters for label, style, icon and
 * loading ask for a new layout, because each can change the size hint. The ring is a child widget
 * that paints itself, so it has to be moved explicitly when the row moves.
 */
#include "ui/widgets/AppButton.h"

#include "ui/mixins/FocoPreservado.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/Icones.h"
#include "ui/widgets/AppLoading.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int tamanhoDoIcone = 18;
constexpr int espacoAposIcone = 8;
constexpr int alturaMinima = 40;
constexpr int alturaMinimaContornado = 52;

QString nomeDoEstilo(AppButtonStyle estilo)
{
    switch (estilo) {
    case AppButtonStyle::filled:
        return QStringLiteral("filled");
    case AppButtonStyle::outlined:
        return QStringLiteral("outlined");
    case AppButtonStyle::text:
        return QStringLiteral("text");
    case AppButtonStyle::destructive:
        return QStringLiteral("destructive");
    }
    // The switch returns for each enumerator; this covers a value outside the enum, which would
    // otherwise run off the end of the function.
    return QStringLiteral("filled");
}

} // namespace

// The ring is created in the initialiser list because setFont() below can already reach
// changeEvent(), which moves the ring through m_anel.
AppButton::AppButton(const QString& label, AppButtonStyle style, QWidget* parent)
    : QPushButton(label, parent), m_estilo(style), m_anel(new AnelProgresso(tamanhoDoIcone, Qt::white, this))
{
    m_anel->setObjectName(QStringLiteral("appButtonAnel"));
    // Without an explicit hide, a child widget appears together with its parent.
    m_anel->hide();
    setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setProperty("estilo", nomeDoEstilo(style));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Stays after setSizePolicy(), because setExpand() replaces the whole policy.
    setExpand(style == AppButtonStyle::outlined);
}

void AppButton::setLabel(const QString& label)
{
    setText(label);
    setAccessibleName(label);
    updateGeometry();
    update();
}

void AppButton::setEstilo(AppButtonStyle estilo)
{
    m_estilo = estilo;
    AppTheme::definirPropriedade(this, "estilo", nomeDoEstilo(estilo));
    _posicionarAnel();
    updateGeometry();
}

void AppButton::setIconName(const QString& nomeMaterial)
{
    m_iconName = nomeMaterial;
    updateGeometry();
    update();
}

// The early return protects the remembered state: a second setLoading(true) would record the
// button as disabled, and it would stay so after loading. A setEnabled() made while loading is
// overwritten by the remembered state at the end.
void AppButton::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    if (loading) {
        m_habilitadoAntesDeCarregar = isEnabled();
        // Qt takes the focus away from a widget being disabled, so it is saved before that. It is
        // given back only after enabling, since a disabled widget cannot take focus.
        FocoPreservado::guardar(this);
        setEnabled(false);
    } else {
        setEnabled(m_habilitadoAntesDeCarregar);
        FocoPreservado::devolver(this);
    }
    AppTheme::definirPropriedade(this, "carregando", loading);
    // Needs the new m_loading: _temIcone() counts the ring as an icon, so the row may just have
    // gained or lost its icon space.
    _posicionarAnel();
    m_anel->setVisible(loading);
    updateGeometry();
    update();
}

void AppButton::setExpand(bool expand)
{
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Read back from the size policy, with no flag of its own, so a policy set directly on the widget
// counts too.
bool AppButton::expand() const
{
    return sizePolicy().horizontalPolicy() == QSizePolicy::Expanding;
}

QSize AppButton::sizeHint() const
{
    // Measured the way paintEvent lays the row out: the style's border and
    // padding around the label, plus the icon (or the ring) we draw ourselves.
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    // The size is arbitrary, just large enough to measure. Only the difference between it and the
    // contents rectangle matters: contents 368 wide would mean 32 px of border and padding.
    opcao.rect = QRect(0, 0, 400, 80);
    const QRect conteudo = style()->subElementRect(QStyle::SE_PushButtonContents, &opcao, this);
    const int margens = opcao.rect.width() - conteudo.width();
    const int reservaIcone = _temIcone() ? tamanhoDoIcone + espacoAposIcone : 0;
    // With margins of 32, an icon (18 + 8) and a 60 px label, this gives 32 + 26 + 60 + 2 = 120.
    const int largura = margens + reservaIcone + fontMetrics().horizontalAdvance(text()) + 2;
    const int minima = m_estilo == AppButtonStyle::outlined ? alturaMinimaContornado : alturaMinima;
    return {largura, qMax(QPushButton::sizeHint().height(), minima)};
}

QSize AppButton::minimumSizeHint() const
{
    // Narrow enough that a squeezed button elides its label instead of
    // pushing its neighbours out of the window.
    const QSize hint = sizeHint();
    // The cap keeps the minimum from exceeding the hint for short labels: with a 12 px ellipsis, a
    // hint of 120 gives 60, while a hint of 50 stays 50.
    return {qMin(hint.width(), 48 + fontMetrics().horizontalAdvance(QStringLiteral("…"))), hint.height()};
}

bool AppButton::_temIcone() const
{
    return m_loading || !m_iconName.isEmpty() || !icon().isNull();
}

QRect AppButton::_areaDoConteudo() const
{
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &opcao, this);
}

// A loading button is disabled, yet the two solid styles keep their normal label colour then; the
// other styles turn to the hint colour.
QColor AppButton::_corDoConteudo() const
{
    const bool cheio = m_estilo == AppButtonStyle::filled || m_estilo == AppButtonStyle::destructive;
    if (cheio)
        return isEnabled() || m_loading ? AppTheme::onPrimary : AppTheme::hint;
    return isEnabled() ? AppTheme::primary : AppTheme::hint;
}

AppButton::Linha AppButton::_linha() const
{
    Linha linha;
    const QRect area = _areaDoConteudo();
    const bool comIcone = _temIcone();
    const int reservaIcone = comIcone ? tamanhoDoIcone + espacoAposIcone : 0;
    const QFontMetrics metricas = fontMetrics();
    // The width is clamped at zero because a very narrow button can have less room than the icon
    // reserve.
    linha.rotulo = metricas.elidedText(text(), Qt::ElideRight, qMax(0, area.width() - reservaIcone));
    const int larguraLinha = reservaIcone + metricas.horizontalAdvance(linha.rotulo);
    // Centres icon and label together. For an area starting at 16 and 200 wide, an icon and a 74
    // px label make a row of 100, so x is 66 and the label starts at 92.
    const int x = area.left() + (area.width() - larguraLinha) / 2;
    if (comIcone)
        linha.icone =
            QRect(x, area.top() + (area.height() - tamanhoDoIcone) / 2, tamanhoDoIcone, tamanhoDoIcone);
    // QRect::right() is left + width - 1, hence the + 1. In the same example the width is 215 - 66
    // - 26 + 1 = 124, reaching exactly the end of the area.
    linha.texto = QRect(x + reservaIcone, area.top(), area.right() - x - reservaIcone + 1, area.height());
    return linha;
}

void AppButton::_posicionarAnel()
{
    // Where the icon would be: at the start of the centred row.
    const Linha linha = _linha();
    if (linha.icone.isValid())
        m_anel->move(linha.icone.topLeft());
    // White suits only the two solid styles; the others use the primary colour, like their enabled
    // label.
    m_anel->setCor(m_estilo == AppButtonStyle::filled || m_estilo == AppButtonStyle::destructive
                       ? QColor(Qt::white)
                       : AppTheme::primary);
}

void AppButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    // Text and icon are removed from the option so that the style cannot draw them as well.
    opcao.text.clear();
    opcao.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, opcao);

    const Linha linha = _linha();
    const QColor cor = _corDoConteudo();
    if (linha.icone.isValid() && !m_loading) {
        // A QIcon set through QPushButton::setIcon is drawn too, in the same place.
        const QPixmap pixmap = m_iconName.isEmpty()
                                   ? icon().pixmap(QSize(tamanhoDoIcone, tamanhoDoIcone), devicePixelRatio(),
                                                   isEnabled() ? QIcon::Normal : QIcon::Disabled)
                                   : Icones::pixmap(m_iconName, cor, tamanhoDoIcone);
        painter.drawPixmap(linha.icone.topLeft(), pixmap);
    }
    painter.setPen(cor);
    painter.drawText(linha.texto, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, linha.rotulo);
}

// The row is centred, so a new width shifts the icon's place and the ring must follow.
void AppButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    _posicionarAnel();
}

void AppButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Both changes can alter the label's width or the contents rectangle, and with them the ring's
    // place.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _posicionarAnel();
}
