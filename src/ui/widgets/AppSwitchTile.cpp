#include "ui/widgets/AppSwitchTile.h"

#include "ui/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

AppSwitch::AppSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize AppSwitch::sizeHint() const
{
    return {52, 32};
}

void AppSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF trilho = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal raio = trilho.height() / 2;
    const bool ligado = isChecked();
    QColor fundo = ligado ? AppTheme::primary : AppTheme::campo;
    QColor borda = ligado ? AppTheme::primary : AppTheme::hint;
    if (!isEnabled()) {
        fundo.setAlphaF(0.4f);
        borda.setAlphaF(0.4f);
    }
    painter.setPen(QPen(borda, 2));
    painter.setBrush(fundo);
    painter.drawRoundedRect(trilho.adjusted(1, 1, -1, -1), raio - 1, raio - 1);

    const qreal diametro = ligado ? trilho.height() - 8 : trilho.height() - 14;
    const qreal centroY = trilho.center().y();
    const qreal centroX = ligado ? trilho.right() - raio : trilho.left() + raio;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ligado ? AppTheme::onPrimary : AppTheme::hint);
    painter.drawEllipse(QPointF(centroX, centroY), diametro / 2, diametro / 2);
    if (hasFocus()) {
        painter.setPen(QPen(AppTheme::primary, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), raio, raio);
    }
}

AppSwitchTile::AppSwitchTile(const QString& titulo, bool valor, QWidget* parent)
    : QWidget(parent), m_titulo(new QLabel(titulo, this)), m_switch(new AppSwitch(this))
{
    m_titulo->setObjectName(QStringLiteral("switchTileTituloLabel"));
    m_titulo->setFont(AppTheme::fonte(AppTheme::tamanhoCorpo));
    m_titulo->setWordWrap(true);
    m_switch->setObjectName(QStringLiteral("switchTileSwitch"));
    m_switch->setChecked(valor);
    m_switch->setAccessibleName(titulo);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(m_titulo, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);

    // Only the user's clicks count as changes; setValue stays quiet.
    connect(m_switch, &AppSwitch::clicked, this, [this](bool ligado) { Q_EMIT alterado(ligado); });
}

bool AppSwitchTile::value() const
{
    return m_switch->isChecked();
}

void AppSwitchTile::setValue(bool valor)
{
    m_switch->setChecked(valor);
}

QString AppSwitchTile::titulo() const
{
    return m_titulo->text();
}

void AppSwitchTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) {
        m_switch->click();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
