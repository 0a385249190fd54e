#pragma once

#include <QLabel>
#include <QPainter>

// One line of text cut with an ellipsis to the width it gets; text() keeps
// it whole (tests and accessibility read the full text).
class RotuloElidido final : public QLabel
{
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter pintor(this);
        pintor.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        pintor.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                        fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};
