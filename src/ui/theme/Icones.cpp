/*
 * Draws icons by writing their names in an icon font, whose ligatures turn a whole name into one
 * glyph. The font family is looked up once, and each finished pixmap is cached by name, colour,
 * size and screen scale. When the font or the name is missing, callers get a transparent pixmap of
 * the requested size and a warning goes to the log.
 */
#include "ui/theme/Icones.h"

#include "platform/Paths.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QSet>

namespace Icones {
namespace {

constexpr auto nomeDaFamilia = "Material Icons";

// Tries the program's own font file first, then an installed family; an empty string means neither
// was found.
QString carregarFamilia()
{
    const int id =
        QFontDatabase::addApplicationFont(Paths::asset(QStringLiteral("fonts/MaterialIcons-Regular.ttf")));
    if (id >= 0) {
        const QStringList familias = QFontDatabase::applicationFontFamilies(id);
        if (!familias.isEmpty())
            return familias.first();
    }
    // Installed on the system (the Debian package registers it with fontconfig).
    if (QFontDatabase::families().contains(QLatin1String(nomeDaFamilia)))
        return QLatin1String(nomeDaFamilia);
    qWarning("[Icones] fonte de ícones não encontrada em %s",
             qPrintable(Paths::asset(QStringLiteral("fonts/MaterialIcons-Regular.ttf"))));
    return {};
}

} // namespace

QString familia()
{
    // A failed search is kept too, so the warning appears once and a font installed later needs a
    // restart.
    static const QString f = carregarFamilia();
    return f;
}

QPixmap pixmap(const QString& nomeMaterial, const QColor& cor, int tamanho)
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The scale is part of the key, so a change of it does not bring back blurred pixmaps. For
    // example: "add|#ff1b5e9c|24|2".
    const QString chave = nomeMaterial + QLatin1Char('|') + cor.name(QColor::HexArgb) + QLatin1Char('|') +
                          QString::number(tamanho) + QLatin1Char('|') + QString::number(dpr);
    static QHash<QString, QPixmap> cache;
    if (const auto it = cache.constFind(chave); it != cache.constEnd())
        return *it;

    // A size of 24 at scale 1.5 gives 36 by 36 device pixels, while the painter below still works
    // in 24 logical units.
    QPixmap resultado(QSize(tamanho, tamanho) * dpr);
    resultado.setDevicePixelRatio(dpr);
    resultado.fill(Qt::transparent);
    const QString f = familia();
    if (!f.isEmpty() && tamanho > 0) {
        QFont fonte(f);
        fonte.setPixelSize(tamanho);
        // Keeps Qt from taking missing glyphs out of another font.
        fonte.setStyleStrategy(QFont::NoFontMerging);
        // A name the font has no ligature for would come out as a row of
        // tiny letters; such a name draws nothing.
        const qreal largura = QFontMetricsF(fonte).horizontalAdvance(nomeMaterial);
        // A ligature is about as wide as the font size, so at 24 anything above 36 counts as
        // spelled-out letters.
        if (largura <= tamanho * 1.5) {
            QPainter painter(&resultado);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.setFont(fonte);
            painter.setPen(cor);
            painter.drawText(QRectF(0, 0, tamanho, tamanho), Qt::AlignCenter, nomeMaterial);
        } else {
            static QSet<QString> avisados;
            if (!avisados.contains(nomeMaterial)) {
                avisados.insert(nomeMaterial);
                qWarning("[Icones] ícone desconhecido: %s", qPrintable(nomeMaterial));
            }
        }
    }
    // Blank results are cached as well.
    cache.insert(chave, resultado);
    return resultado;
}

QIcon icone(const QString& nomeMaterial, const QColor& cor, int tamanho)
{
    return QIcon(pixmap(nomeMaterial, cor, tamanho));
}

} // namespace Icones
