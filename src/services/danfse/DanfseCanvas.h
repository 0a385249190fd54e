#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRectF>
#include <QStringList>

class QImage;
class QPainter;
class QPainterPath;

// Drawing in points on a high-resolution PDF device. Layout is done in points
// (1/72 inch) while text is measured at the device's resolution, so glyph
// advances keep their precision at the DANFSe's 5.5 to 9 point sizes.
class DanfseCanvas
{
public:
    // A text broken into the lines it takes at a given width.
    struct Texto
    {
        QStringList linhas;
        qreal alturaLinha = 0;
        qreal ascendente = 0;
        qreal altura() const { return alturaLinha * linhas.size(); }
    };

    DanfseCanvas(QPainter& painter, QString familia);

    QFont fonte(qreal pontos, bool negrito) const;

    // Breaks at word boundaries (anywhere inside a word too long for a line);
    // beyond `maxLinhas` the last kept line ends with an ellipsis. Line breaks
    // of the text are kept.
    Texto quebrar(const QString& texto, const QFont& fonte, qreal largura, int maxLinhas) const;
    // One line, cut with an ellipsis when it does not fit.
    Texto umaLinha(const QString& texto, const QFont& fonte, qreal largura) const;

    void escrever(const Texto& texto, const QFont& fonte, const QRectF& area, Qt::Alignment alinhamento,
                  const QColor& cor = Qt::black);
    void preencher(const QRectF& area, const QColor& cor);
    void contornar(const QRectF& area, qreal espessura, const QColor& cor);
    void tracar(const QPointF& de, const QPointF& ate, qreal espessura, const QColor& cor);
    void imagem(const QRectF& area, const QImage& imagem);
    // Fills a path given in points.
    void preencherCaminho(const QPainterPath& caminho, const QColor& cor);
    void recortar(const QRectF& area);

private:
    QRectF dev(const QRectF& r) const;
    QPointF dev(const QPointF& p) const;

    QPainter& m_painter;
    QString m_familia;
    qreal m_k; // device units per point
    // Fitting the page measures each cell several times: the text layouts are
    // kept for the life of the page.
    mutable QHash<QString, Texto> m_quebras;
};
