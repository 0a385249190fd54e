#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Icons drawn from the Material Design icon font by their ligature names
// ("receipt", "note_add", "people", "category", "settings", "business",
// "expand_more", "verified", "science", "error", "edit", "delete", "add",
// "upload_file", "shield", "warning", "close", ...). Rendered once per name,
// colour, size and device pixel ratio, then kept. UI thread only.
namespace Icones {

// The icon, `tamanho` logical pixels square, in `cor`.
QIcon icone(const QString& nomeMaterial, const QColor& cor, int tamanho = 24);
QPixmap pixmap(const QString& nomeMaterial, const QColor& cor, int tamanho = 24);

// The family of the icon font, loaded on first use; empty when the font file
// could not be loaded (icons are then blank, never text).
QString familia();

} // namespace Icones
