#pragma once

#include <QString>
#include <optional>

// How the records' forms read a typed text into a column, shared by their
// rule tables. Digits are ASCII only, as the validators judge them.
namespace LeituraTexto {

// A whole number, surrounding spaces ignored, an optional sign; nothing when
// the text is anything else. Qt reads numbers in the C locale, so other
// scripts' digits are no number either.
inline std::optional<qint64> inteiro(const QString& texto)
{
    bool ok = false;
    const qint64 valor = texto.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(valor) : std::nullopt;
}

// An optional column: an empty text is no value.
inline std::optional<QString> vazioComoNulo(const QString& texto)
{
    return texto.isEmpty() ? std::nullopt : std::optional<QString>(texto);
}

} // namespace LeituraTexto
