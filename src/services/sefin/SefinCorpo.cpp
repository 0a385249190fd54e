/*
 * Sorts an answer's body into none, text or JSON and renders it as one line. The entry point de
 * goes by the declared type and passes the body to deTexto or deJson. Since deJson turns null into
 * no body and strings into text, m_json holds only objects, lists, booleans or numbers once the
 * kind is json, and tipoNome relies on that. The rendering is for reading: strings are neither
 * quoted nor escaped, so it cannot be parsed back.
 */
#include "services/sefin/SefinCorpo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>
#include <cmath>

SefinCorpo SefinCorpo::de(const std::optional<SefinHttpResposta>& resposta)
{
    if (!resposta)
        return {};
    const QByteArray& bytes = resposta->corpo;
    // An empty body that is not declared JSON still becomes texto, with an empty string, not
    // nenhum.
    if (!resposta->declaraJson())
        return deTexto(QString::fromUtf8(bytes));
    // Wrapped, a blank body would parse as an empty list, fail the size test and end up as text.
    if (bytes.trimmed().isEmpty())
        return {};
    // QJsonDocument only holds objects and lists: wrap the body in a list so
    // that a bare string or number parses too.
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson('[' + bytes + ']', &erro);
    // The size test catches bodies that are valid only because of the wrapping: "1, 2" becomes
    // "[1, 2]", two elements, and is kept as text.
    if (erro.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return deTexto(QString::fromUtf8(bytes)); // declared JSON, but is not: keep what it says
    return deJson(doc.array().at(0));
}

SefinCorpo SefinCorpo::deTexto(QString texto)
{
    SefinCorpo corpo;
    corpo.m_tipo = Tipo::texto;
    corpo.m_texto = std::move(texto);
    return corpo;
}

SefinCorpo SefinCorpo::deJson(const QJsonValue& valor)
{
    if (valor.isNull() || valor.isUndefined())
        return {};
    if (valor.isString())
        return deTexto(valor.toString());
    SefinCorpo corpo;
    corpo.m_tipo = Tipo::json;
    corpo.m_json = valor;
    return corpo;
}

QString SefinCorpo::textForm() const
{
    switch (m_tipo) {
    case Tipo::nenhum:
        return {};
    case Tipo::texto:
        return m_texto;
    case Tipo::json:
        break;
    }
    return textoDe(m_json);
}

QString SefinCorpo::tipoNome() const
{
    switch (m_tipo) {
    case Tipo::nenhum:
        return QStringLiteral("nenhum");
    case Tipo::texto:
        return QStringLiteral("texto");
    case Tipo::json:
        break;
    }
    if (m_json.isObject())
        return QStringLiteral("objeto");
    if (m_json.isArray())
        return QStringLiteral("lista");
    if (m_json.isBool())
        return QStringLiteral("booleano");
    // A number is the only kind left at this point.
    return QStringLiteral("número");
}

QString SefinCorpo::textoDe(const QJsonValue& valor)
{
    switch (valor.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return valor.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = valor.toDouble();
        double inteira = 0;
        // Whole numbers print without exponent or decimals, 150.0 as "150", while 2.5 takes the
        // line below. The bound lies under 2^53, where a double still holds every integer exactly,
        // and keeps the cast within qint64.
        if (std::modf(d, &inteira) == 0.0 && std::abs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return valor.toString();
    case QJsonValue::Array: {
        QStringList itens;
        for (const QJsonValue& item : valor.toArray())
            itens << textoDe(item);
        return QLatin1Char('[') + itens.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        QStringList membros;
        const QJsonObject objeto = valor.toObject();
        // QJsonObject iterates in key order, not in the order sent: {"b":1,"a":null} gives "{a:
        // null, b: 1}".
        for (auto it = objeto.begin(); it != objeto.end(); ++it)
            membros << it.key() + QStringLiteral(": ") + textoDe(it.value());
        return QLatin1Char('{') + membros.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    }
    return {};
}
