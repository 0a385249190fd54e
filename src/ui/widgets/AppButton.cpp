#include "ui/widgets/AppButton.h"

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
    return QStringLiteral("filled");
}

} // namespace

AppButton::AppButton(const QString& label, AppButtonStyle style, QWidget* parent)
    : QPushButton(label, parent), m_estilo(style), m_anel(new AnelProgresso(tamanhoDoIcone, Qt::white, this))
{
    m_anel->setObjectName(QStringLiteral("appButtonAnel"));
    m_anel->hide();
    setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio, true));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    setProperty("estilo", nomeDoEstilo(style));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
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

void AppButton::setLoading(bool loading)
{
    if (loading == m_loading)
        return;
    m_loading = loading;
    if (loading) {
        m_habilitadoAntesDeCarregar = isEnabled();
        setEnabled(false);
    } else {
        setEnabled(m_habilitadoAntesDeCarregar);
    }
    AppTheme::definirPropriedade(this, "carregando", loading);
    _posicionarAnel();
    m_anel->setVisible(loading);
    updateGeometry();
    update();
}

void AppButton::setExpand(bool expand)
{
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool AppButton::expand() const { return sizePolicy().horizontalPolicy() == QSizePolicy::Expanding; }

QSize AppButton::sizeHint() const
{
    // The base hint counts the label and the style's padding; the icon (or
    // the ring) is drawn by us, so its room is added here.
    QSize hint = QPushButton::sizeHint();
    if (m_loading || !m_iconName.isEmpty())
        hint.rwidth() += tamanhoDoIcone + espacoAposIcone;
    const int minima = m_estilo == AppButtonStyle::outlined ? alturaMinimaContornado : alturaMinima;
    hint.setHeight(qMax(hint.height(), minima));
    return hint;
}

QSize AppButton::minimumSizeHint() const
{
    // Narrow enough that a squeezed button elides its label instead of
    // pushing its neighbours out of the window.
    const QSize hint = sizeHint();
    return {qMin(hint.width(), 48 + fontMetrics().horizontalAdvance(QStringLiteral("…"))), hint.height()};
}

QRect AppButton::_areaDoConteudo() const
{
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    return style()->subElementRect(QStyle::SE_PushButtonContents, &opcao, this);
}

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
    const bool comIcone = m_loading || !m_iconName.isEmpty();
    const int reservaIcone = comIcone ? tamanhoDoIcone + espacoAposIcone : 0;
    const QFontMetrics metricas = fontMetrics();
    linha.rotulo = metricas.elidedText(text(), Qt::ElideRight, qMax(0, area.width() - reservaIcone));
    const int larguraLinha = reservaIcone + metricas.horizontalAdvance(linha.rotulo);
    const int x = area.left() + (area.width() - larguraLinha) / 2;
    if (comIcone)
        linha.icone = QRect(x, area.top() + (area.height() - tamanhoDoIcone) / 2, tamanhoDoIcone, tamanhoDoIcone);
    linha.texto = QRect(x + reservaIcone, area.top(), area.right() - x - reservaIcone + 1, area.height());
    return linha;
}

void AppButton::_posicionarAnel()
{
    // Where the icon would be: at the start of the centred row.
    const Linha linha = _linha();
    if (linha.icone.isValid())
        m_anel->move(linha.icone.topLeft());
    m_anel->setCor(m_estilo == AppButtonStyle::filled || m_estilo == AppButtonStyle::destructive
                       ? QColor(Qt::white)
                       : AppTheme::primary);
}

void AppButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton opcao;
    initStyleOption(&opcao);
    opcao.text.clear();
    opcao.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, opcao);

    const Linha linha = _linha();
    const QColor cor = _corDoConteudo();
    if (linha.icone.isValid() && !m_loading)
        painter.drawPixmap(linha.icone.topLeft(), Icones::pixmap(m_iconName, cor, tamanhoDoIcone));
    painter.setPen(cor);
    painter.drawText(linha.texto, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, linha.rotulo);
}

void AppButton::resizeEvent(QResizeEvent* event)
{
    QPushButton::resizeEvent(event);
    _posicionarAnel();
}

void AppButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _posicionarAnel();
}
