/*
 * Turns lengths given in points into the device units of the painter and back, so that callers can
 * lay out a page without knowing its resolution. Text goes in two steps: quebrar or umaLinha
 * measures it at device resolution and returns lines with heights in points, and escrever then
 * places those lines without wrapping them again. Both steps must be given the same font, or the
 * stored heights no longer match the glyphs. The shapes only scale their geometry through dev and
 * paint at once.
 */
#include "services/danfse/DanfseCanvas.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

// The scale is fixed here, so the painter must already be active on its device. At 1200 dpi one
// point is 1200 / 72 = 16.67 device units.
DanfseCanvas::DanfseCanvas(QPainter& painter, QString familia)
    : m_painter(painter), m_familia(std::move(familia)), m_k(painter.device()->logicalDpiY() / 72.0)
{
}

QFont DanfseCanvas::fonte(qreal pontos, bool negrito) const
{
    QFont f(m_familia);
    f.setPointSizeF(pontos);
    f.setBold(negrito);
    f.setKerning(true);
    // Hinting would round glyph advances to whole pixels and shift the measured widths.
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

DanfseCanvas::Texto DanfseCanvas::quebrar(const QString& texto, const QFont& fonte, qreal largura,
                                          int maxLinhas) const
{
    // The text comes last, so a "|" inside it cannot be confused with the separators.
    const QString chave = fonte.key() + QLatin1Char('|') + QString::number(largura, 'f', 3) +
                          QLatin1Char('|') + QString::number(maxLinhas) + QLatin1Char('|') + texto;
    const auto guardado = m_quebras.constFind(chave);
    if (guardado != m_quebras.constEnd())
        return *guardado;

    const QFontMetricsF fm(fonte, m_painter.device());
    Texto resultado{{}, fm.lineSpacing() / m_k, fm.ascent() / m_k};
    // A cell narrower than its margins gives a negative width; one device unit is the least the
    // layout gets.
    const qreal larguraDev = qMax<qreal>(largura * m_k, 1);

    QString corpo = texto;
    corpo.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // QTextLayout breaks a line at LineSeparator, not at "\n".
    corpo.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextLayout layout(corpo, fonte, m_painter.device());
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opcao);
    QList<int> inicios;
    layout.beginLayout();
    for (QTextLine linha = layout.createLine(); linha.isValid(); linha = layout.createLine()) {
        linha.setLineWidth(larguraDev);
        inicios.append(linha.textStart());
        QString pedaco = corpo.mid(linha.textStart(), linha.textLength());
        pedaco.remove(QChar::LineSeparator);
        resultado.linhas.append(pedaco.trimmed());
    }
    layout.endLayout();

    if (maxLinhas > 0 && resultado.linhas.size() > maxLinhas) {
        resultado.linhas.resize(maxLinhas);
        QString resto = corpo.mid(inicios.at(maxLinhas - 1));
        resto.replace(QChar::LineSeparator, QLatin1Char(' '));
        // The rest, joined into one line, ends in an ellipsis where it is cut.
        resultado.linhas.last() = fm.elidedText(resto.simplified(), Qt::ElideRight, larguraDev);
    }
    // A result has at least one line, so even an empty text takes up height.
    if (resultado.linhas.isEmpty())
        resultado.linhas.append(QString());
    m_quebras.insert(chave, resultado);
    return resultado;
}

DanfseCanvas::Texto DanfseCanvas::umaLinha(const QString& texto, const QFont& fonte, qreal largura) const
{
    const QFontMetricsF fm(fonte, m_painter.device());
    QString plano = texto;
    plano.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Texto{{fm.elidedText(plano, Qt::ElideRight, qMax<qreal>(largura * m_k, 1))},
                 fm.lineSpacing() / m_k,
                 fm.ascent() / m_k};
}

void DanfseCanvas::escrever(const Texto& texto, const QFont& fonte, const QRectF& area,
                            Qt::Alignment alinhamento, const QColor& cor)
{
    m_painter.setFont(fonte);
    m_painter.setPen(cor);
    const QFontMetricsF fm(fonte, m_painter.device());
    qreal y = area.top();
    if (alinhamento & Qt::AlignVCenter)
        y += (area.height() - texto.altura()) / 2;
    for (const QString& linha : texto.linhas) {
        qreal x = area.left();
        if (alinhamento & Qt::AlignHCenter)
            x += (area.width() - fm.horizontalAdvance(linha) / m_k) / 2;
        // drawText wants the baseline, hence the ascent added to the top of the line.
        m_painter.drawText(dev(QPointF(x, y + texto.ascendente)), linha);
        y += texto.alturaLinha;
    }
}

void DanfseCanvas::preencher(const QRectF& area, const QColor& cor)
{
    m_painter.fillRect(dev(area), cor);
}

void DanfseCanvas::contornar(const QRectF& area, qreal espessura, const QColor& cor)
{
    // Square caps and miter joins close the corners of the frame.
    m_painter.setPen(QPen(cor, espessura * m_k, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // drawRect would otherwise fill the frame with whatever brush is set.
    m_painter.setBrush(Qt::NoBrush);
    m_painter.drawRect(dev(area));
}

void DanfseCanvas::tracar(const QPointF& de, const QPointF& ate, qreal espessura, const QColor& cor)
{
    m_painter.setPen(QPen(cor, espessura * m_k, Qt::SolidLine, Qt::FlatCap));
    m_painter.drawLine(dev(de), dev(ate));
}

void DanfseCanvas::imagem(const QRectF& area, const QImage& imagem)
{
    m_painter.drawImage(dev(area), imagem);
}

void DanfseCanvas::preencherCaminho(const QPainterPath& caminho, const QColor& cor)
{
    m_painter.fillPath(QTransform::fromScale(m_k, m_k).map(caminho), cor);
}

void DanfseCanvas::recortar(const QRectF& area)
{
    // The new clip replaces the previous one instead of intersecting it, so a larger area widens
    // it again.
    m_painter.setClipRect(dev(area));
}

QRectF DanfseCanvas::dev(const QRectF& r) const
{
    return QRectF(r.x() * m_k, r.y() * m_k, r.width() * m_k, r.height() * m_k);
}

QPointF DanfseCanvas::dev(const QPointF& p) const
{
    return p * m_k;
}
