/*
 * Paints the program's icon with QPainter on a 256-unit grid and collects seven sizes into one
 * QIcon. Each size is drawn from the shapes rather than shrunk from a larger picture, and the
 * result is kept for later calls. Because it uses QPixmap, the first call must come after the
 * application object exists.
 */
#include "ui/theme/IconeDoPrograma.h"

#include "ui/theme/AppTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap pintar(int lado)
{
    QPixmap pixmap(lado, lado);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in grid units: at 16 pixels the factor is 0.0625, so the 18-unit stroke
    // comes out 1.125 pixels wide.
    p.scale(lado / 256.0, lado / 256.0);
    // The drawing of vantora.svg, on its 256-unit grid.
    QPainterPath fundo;
    fundo.addRoundedRect(QRectF(8, 8, 240, 240), 52, 52);
    p.fillPath(fundo, AppTheme::primary);

    QPainterPath folha;
    folha.moveTo(76, 52);
    folha.lineTo(154, 52);
    folha.lineTo(194, 92);
    folha.lineTo(194, 204);
    folha.quadTo(194, 216, 182, 216);
    folha.lineTo(76, 216);
    folha.quadTo(64, 216, 64, 204);
    folha.lineTo(64, 64);
    folha.quadTo(64, 52, 76, 52);
    p.fillPath(folha, Qt::white);
    // The folded corner is painted over the white sheet, so it must come after it.
    QPainterPath dobra;
    dobra.moveTo(154, 52);
    dobra.lineTo(154, 80);
    dobra.quadTo(154, 92, 166, 92);
    dobra.lineTo(194, 92);
    dobra.closeSubpath();
    p.fillPath(dobra, AppTheme::outline);

    QPen traco(AppTheme::primary, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(traco);
    p.drawPolyline(QPolygonF({QPointF(92, 104), QPointF(128, 186), QPointF(164, 104)}));

    // Without this the disc would get the thick stroke's outline.
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::secondary);
    p.drawEllipse(QPointF(176, 190), 26, 26);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(164, 190), QPointF(173, 199), QPointF(190, 181)}));
    return pixmap;
}

} // namespace

namespace IconeDoPrograma {

QIcon icone()
{
    // Painted once, on first use; copies of a QIcon share their data.
    static const QIcon icone = [] {
        QIcon i;
        for (int lado : {16, 24, 32, 48, 64, 128, 256})
            i.addPixmap(pintar(lado));
        return i;
    }();
    return icone;
}

} // namespace IconeDoPrograma
