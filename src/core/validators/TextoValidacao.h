#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// Small helpers shared by the validators and formatters. Digits are the ASCII
// decimal digits only: a stored CNPJ, CPF or code must be plain 0-9, so other
// scripts' digits are dropped like any other character.
namespace TextoValidacao {

inline bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

inline QString somenteDigitos(const QString& texto)
{
    QString digitos;
    digitos.reserve(texto.size());
    for (const QChar c : texto) {
        if (isAsciiDigit(c))
            digitos.append(c);
    }
    return digitos;
}

// Absent, or nothing left once the surrounding white space is removed.
inline bool emBranco(const std::optional<QString>& texto)
{
    return !texto || texto->trimmed().isEmpty();
}

// Compiles the pattern at once, so that concurrent matches on the shared
// instance never race on a lazy compilation.
inline QRegularExpression
compilar(const QString& padrao,
         QRegularExpression::PatternOptions opcoes = QRegularExpression::NoPatternOption)
{
    QRegularExpression re(padrao, opcoes);
    re.optimize();
    return re;
}

} // namespace TextoValidacao
