#include "core/formatters/EnderecoMapper.h"

#include <QRegularExpression>

QString EnderecoMapper::montar(const QString& logradouro, const std::optional<QString>& tipoLogradouro)
{
    const QString nome = logradouro.trimmed();
    const QString tipo = tipoLogradouro.value_or(QString()).trimmed();
    if (tipo.isEmpty())
        return nome;
    if (nome.toUpper().startsWith(tipo.toUpper()))
        return nome;
    // Unicode word boundaries, so that an accented letter counts as part of a
    // word (ÁREA is not a whole word inside XÁREA).
    const QRegularExpression palavra(
        QStringLiteral("\\b") + QRegularExpression::escape(tipo) + QStringLiteral("\\b"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (palavra.match(nome).hasMatch())
        return nome;
    return tipo + QLatin1Char(' ') + nome;
}
