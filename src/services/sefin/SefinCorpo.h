#pragma once

#include "services/sefin/SefinHttpException.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// The body of an answer of the national API, decoded as the answer declares
// it: JSON when its Content-Type is a JSON type (and the body parses),
// text otherwise.
class SefinCorpo
{
public:
    enum class Tipo
    {
        nenhum, // no answer, an empty JSON body or JSON null
        texto,  // a text body, or a JSON string
        json,   // any other JSON value
    };

    SefinCorpo() = default;
    static SefinCorpo de(const std::optional<SefinHttpResposta>& resposta);
    static SefinCorpo deTexto(QString texto);
    static SefinCorpo deJson(const QJsonValue& valor);

    Tipo tipo() const { return m_tipo; }
    bool ehTexto() const { return m_tipo == Tipo::texto; }
    bool ehObjeto() const { return m_tipo == Tipo::json && m_json.isObject(); }
    QJsonObject objeto() const { return m_json.toObject(); }
    const QString& texto() const { return m_texto; }

    // The body as one line of text: a text body as it is; JSON rendered with
    // textoDe; nothing for no body.
    QString textForm() const;
    // The kind of the decoded body, for the developer log.
    QString tipoNome() const;

    // A JSON value as text: an object as "{key: value, ...}", a list as
    // "[a, b]", strings without quotation marks, nested values the same way.
    static QString textoDe(const QJsonValue& valor);

private:
    Tipo m_tipo = Tipo::nenhum;
    QString m_texto;
    QJsonValue m_json;
};
