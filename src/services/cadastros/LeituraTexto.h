#pragma once

#include "core/validators/TextoValidacao.h"

#include <QString>
#include <optional>

// How the records' forms read a typed text into a column, shared by their
// rule tables. Digits are ASCII only, as the validators judge them.
namespace LeituraTexto {

// A whole number, surrounding spaces ignored, an optional sign; nothing when
// the text is anything else (other scripts' digits included).
inline std::optional<qint64> inteiro(const QString& texto)
{
    const QString t = texto.trimmed();
    const qsizetype inicio = t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+')) ? 1 : 0;
    if (t.size() <= inicio)
        return std::nullopt;
    for (qsizetype i = inicio; i < t.size(); ++i) {
        if (!TextoValidacao::isAsciiDigit(t.at(i)))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 valor = t.toLongLong(&ok);
    return ok ? std::optional<qint64>(valor) : std::nullopt;
}

// An optional column: an empty text is no value.
inline std::optional<QString> vazioComoNulo(const QString& texto)
{
    return texto.isEmpty() ? std::nullopt : std::optional<QString>(texto);
}

} // namespace LeituraTexto
