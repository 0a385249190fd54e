/*
 * Draws a spinning ring and a loading panel that puts a message under it. A looping animation
 * updates m_angulo and requests a repaint, and paintEvent() draws the arc from that angle. Show
 * and hide events start and stop the animation, so a hidden ring causes no repaints.
 */
#include "ui/widgets/AppLoading.h"

#include "ui/theme/AppTheme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

AnelProgresso::AnelProgresso(int tamanho, const QColor& cor, QWidget* parent)
    : QWidget(parent), m_tamanho(tamanho), m_cor(cor), m_animacao(new QVariantAnimation(this))
{
    setFixedSize(tamanho, tamanho);
    // Mouse events pass through to the widget underneath, such as a button carrying the ring.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_animacao->setStartValue(0);
    // 360 looks the same as 0, so the endless loop has no visible jump.
    m_animacao->setEndValue(360);
    m_animacao->setDuration(1000);
    m_animacao->setLoopCount(-1);
    connect(m_animacao, &QVariantAnimation::valueChanged, this, [this](const QVariant& valor) {
        m_angulo = valor.toInt();
        update();
    });
}

void AnelProgresso::setCor(const QColor& cor)
{
    m_cor = cor;
    update();
}

bool AnelProgresso::girando() const
{
    return m_animacao->state() == QAbstractAnimation::Running;
}

QSize AnelProgresso::sizeHint() const
{
    return {m_tamanho, m_tamanho};
}

// Draws 270 degrees of a circle, leaving a quarter open. The negated angle makes it turn
// clockwise: at 90 the arc starts at six o'clock.
void AnelProgresso::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A ninth of the size, but at least 2 px: 18 gives 2, 40 gives about 4.4.
    const qreal espessura = qMax(2.0, m_tamanho / 9.0);
    QPen caneta(m_cor, espessura);
    caneta.setCapStyle(Qt::RoundCap);
    painter.setPen(caneta);
    const qreal meia = espessura / 2;
    // The pen is centred on its path, so half its width is taken off each side to keep the stroke
    // from being clipped.
    const QRectF area = QRectF(rect()).adjusted(meia, meia, -meia, -meia);
    // Qt counts angles in sixteenths of a degree, counter-clockwise.
    painter.drawArc(area, -m_angulo * 16, 270 * 16);
}

void AnelProgresso::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animacao->start();
}

void AnelProgresso::hideEvent(QHideEvent* event)
{
    m_animacao->stop();
    QWidget::hideEvent(event);
}

AppLoading::AppLoading(const QString& mensagem, QWidget* parent)
    : QWidget(parent), m_anel(new AnelProgresso(40, AppTheme::primary, this)), m_mensagem(new QLabel(this))
{
    m_anel->setObjectName(QStringLiteral("loadingAnel"));
    m_mensagem->setObjectName(QStringLiteral("loadingMensagemLabel"));
    m_mensagem->setFont(AppTheme::fonte(AppTheme::tamanhoCorpoMedio));
    m_mensagem->setAlignment(Qt::AlignCenter);
    m_mensagem->setWordWrap(true);
    m_mensagem->setProperty("papel", QStringLiteral("secundario"));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);
    layout->addStretch();
    layout->addWidget(m_anel, 0, Qt::AlignHCenter);
    layout->addWidget(m_mensagem);
    layout->addStretch();
    setMensagem(mensagem);
}

QString AppLoading::mensagem() const
{
    return m_mensagem->text();
}

void AppLoading::setMensagem(const QString& mensagem)
{
    m_mensagem->setText(mensagem);
    // A hidden label takes no room in the layout, which leaves the ring centred alone.
    m_mensagem->setVisible(!mensagem.isEmpty());
    setAccessibleName(mensagem);
}
