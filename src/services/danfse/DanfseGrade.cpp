/*
 * Lays out sections as rows of bordered cells, with measuring and drawing built on the same steps.
 * larguras splits the row's width, medir breaks the texts of a cell at that width, and the tallest
 * cell sets the height of the row. Drawing repeats those calls, so the caller must pass the same
 * width and the same line limit it measured with. Text breaking is cached by the canvas, which
 * keeps the repetition cheap.
 */
#include "services/danfse/DanfseGrade.h"

namespace {
// Inner margins of a cell in points, taken off on both sides: a 146-point cell leaves 141 points
// for text.
constexpr qreal kMargemH = 2.5;
constexpr qreal kMargemV = 1.5;
constexpr qreal kEntreRotuloEValor = 0.5;
constexpr int kMaxLinhasRotulo = 3;
const QColor kCinzaClaro(238, 238, 238);
} // namespace

QList<DanfseLinha> DanfseGrade::linhasDe(const DanfseSecao& secao)
{
    QList<DanfseLinha> linhas = secao.linhas;
    // The title is added to a copy of the rows. A section without rows gets no title cell and
    // takes no height.
    if (!secao.titulo.isEmpty() && !linhas.isEmpty())
        linhas.first().prepend(DanfseCelula::deTitulo(secao.titulo));
    return linhas;
}

// Weights count only within their own row. At a width of 584, weights 2, 2, 2, 2 give 146 each,
// while 4 and 2 give 389.3 and 194.7. A row whose weights add up to zero gets zero widths instead
// of a division by zero.
QList<qreal> DanfseGrade::larguras(const DanfseLinha& linha, qreal largura) const
{
    qreal total = 0;
    for (const DanfseCelula& c : linha)
        total += c.peso;
    QList<qreal> resultado;
    for (const DanfseCelula& c : linha)
        resultado.append(total > 0 ? largura * c.peso / total : 0);
    return resultado;
}

DanfseGrade::Medida DanfseGrade::medir(const DanfseCelula& celula, qreal largura, int maxLinhas) const
{
    const qreal util = largura - 2 * kMargemH;
    Medida m;
    if (celula.titulo) {
        // Titles and labels have their own cap of three lines, so a tighter maxLinhas shrinks only
        // the values.
        m.valor = m_canvas.quebrar(celula.valor, m_canvas.fonte(kTitulo, true), util, kMaxLinhasRotulo);
        m.altura = 2 * kMargemV + m.valor.altura();
        return m;
    }
    qreal altura = 2 * kMargemV;
    if (!celula.rotulo.isEmpty()) {
        m.rotulo = m_canvas.quebrar(celula.rotulo, m_canvas.fonte(kRotulo, true), util, kMaxLinhasRotulo);
        altura += m.rotulo.altura() + kEntreRotuloEValor;
    }
    // Only a truly empty value becomes a dash; a single space passes and leaves the cell blank.
    const QString valor = celula.valor.isEmpty() ? QStringLiteral("-") : celula.valor;
    m.valor = m_canvas.quebrar(valor, m_canvas.fonte(kValor, false), util, maxLinhas);
    m.altura = altura + m.valor.altura();
    return m;
}

qreal DanfseGrade::alturaLinha(const DanfseLinha& linha, qreal largura, int maxLinhas) const
{
    const QList<qreal> ls = larguras(linha, largura);
    qreal altura = 0;
    for (qsizetype i = 0; i < linha.size(); ++i)
        altura = qMax(altura, medir(linha.at(i), ls.at(i), maxLinhas).altura);
    return altura;
}

void DanfseGrade::desenharLinha(const DanfseLinha& linha, const QRectF& area, int maxLinhas)
{
    const QList<qreal> ls = larguras(linha, area.width());
    qreal x = area.left();
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const DanfseCelula& celula = linha.at(i);
        const QRectF caixa(x, area.top(), ls.at(i), area.height());
        x += ls.at(i);
        if (celula.destaque)
            m_canvas.preencher(caixa, kCinzaClaro);
        // Must use the same width and limit as alturaLinha, or the text would not fit the height
        // reserved for the row.
        const Medida m = medir(celula, caixa.width(), maxLinhas);
        const QRectF util = caixa.adjusted(kMargemH, kMargemV, -kMargemH, -kMargemV);
        if (celula.titulo) {
            m_canvas.escrever(m.valor, m_canvas.fonte(kTitulo, true), util, Qt::AlignLeft | Qt::AlignVCenter);
        } else {
            qreal y = util.top();
            if (!celula.rotulo.isEmpty()) {
                // A height of zero is enough here: without vertical centring, escrever uses only
                // the top of the area.
                m_canvas.escrever(m.rotulo, m_canvas.fonte(kRotulo, true),
                                  QRectF(util.left(), y, util.width(), 0), Qt::AlignLeft);
                y += m.rotulo.altura() + kEntreRotuloEValor;
            }
            m_canvas.escrever(m.valor, m_canvas.fonte(kValor, false), QRectF(util.left(), y, util.width(), 0),
                              Qt::AlignLeft);
        }
        // The border comes after the grey fill, which would otherwise cover part of it.
        // Neighbouring cells share an edge, so their lines coincide.
        m_canvas.contornar(caixa, 1, Qt::black);
    }
}

qreal DanfseGrade::altura(const DanfseSecao& secao, qreal largura, int maxLinhas) const
{
    qreal altura = 0;
    for (const DanfseLinha& linha : linhasDe(secao))
        altura += alturaLinha(linha, largura, maxLinhas);
    return altura;
}

void DanfseGrade::desenhar(const DanfseSecao& secao, const QRectF& area, int maxLinhas)
{
    const QList<DanfseLinha> linhas = linhasDe(secao);
    if (linhas.isEmpty())
        return;
    // Rows that need 100 points in an area of 130 get 10 more each when there are three of them.
    // An area that is too short adds nothing, and the rows run past its bottom.
    const qreal extra =
        qMax<qreal>(0, area.height() - altura(secao, area.width(), maxLinhas)) / linhas.size();
    qreal y = area.top();
    for (const DanfseLinha& linha : linhas) {
        const qreal h = alturaLinha(linha, area.width(), maxLinhas) + extra;
        desenharLinha(linha, QRectF(area.left(), y, area.width(), h), maxLinhas);
        y += h;
    }
}
