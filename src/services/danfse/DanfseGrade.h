#pragma once

#include "services/danfse/DanfseCanvas.h"

#include <QList>
#include <QString>

// One labelled cell of the DANFSe grid; its width is its weight's share of the row.
struct DanfseCelula
{
    QString rotulo;
    qreal peso = 1;
    QString valor;
    bool destaque = false; // light grey background
    bool titulo = false;   // the section title cell: no label, bold value

    static DanfseCelula deTitulo(const QString& titulo) { return {QString(), 2, titulo, true, true}; }
};

using DanfseLinha = QList<DanfseCelula>;

struct DanfseSecao
{
    QString titulo; // empty: untitled
    QList<DanfseLinha> linhas;
};

// Measures and draws rows of cells: a 5.5-point bold label above a 7-point
// value, 1-point black lines around every cell. `maxLinhas` caps each value's
// lines (0: no cap) so that a page too full can shrink its longest texts.
class DanfseGrade
{
public:
    static constexpr qreal kRotulo = 5.5;
    static constexpr qreal kValor = 7;
    static constexpr qreal kTitulo = 7;

    explicit DanfseGrade(DanfseCanvas& canvas) : m_canvas(canvas) {}

    // The rows as drawn: a titled section's first row starts with the title cell.
    static QList<DanfseLinha> linhasDe(const DanfseSecao& secao);

    qreal alturaLinha(const DanfseLinha& linha, qreal largura, int maxLinhas) const;
    void desenharLinha(const DanfseLinha& linha, const QRectF& area, int maxLinhas);

    qreal altura(const DanfseSecao& secao, qreal largura, int maxLinhas) const;
    // Draws the rows top to bottom; when the area is taller than the rows
    // need, the extra height is shared among them.
    void desenhar(const DanfseSecao& secao, const QRectF& area, int maxLinhas);

private:
    struct Medida
    {
        DanfseCanvas::Texto rotulo;
        DanfseCanvas::Texto valor;
        qreal altura = 0;
    };
    Medida medir(const DanfseCelula& celula, qreal largura, int maxLinhas) const;
    QList<qreal> larguras(const DanfseLinha& linha, qreal largura) const;

    DanfseCanvas& m_canvas;
};
