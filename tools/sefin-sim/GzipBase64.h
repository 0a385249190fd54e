#pragma once

#include <QByteArray>
#include <optional>

// The API's packing of XML documents inside JSON: a gzip stream in standard
// Base64 with padding and no line breaks.
namespace GzipBase64 {

QByteArray compactar(const QByteArray& dados);
// Nothing when the text is not Base64 or the bytes are not a whole gzip stream.
std::optional<QByteArray> descompactar(const QByteArray& base64);

} // namespace GzipBase64
