#pragma once

#include "core/errors/BaseException.h"

#include <QString>
#include <QVariant>

// A caller passed a value outside what an operation accepts. It names the
// argument and carries the offending value; callers catch it and show their
// own text, so it is never meant for the user's eyes.
class ArgumentError : public BaseException
{
public:
    // Text form: "ArgumentError (nome): mensagem: valor".
    ArgumentError(QString nome, QVariant valor, QString mensagem);

    const QString& nome() const { return m_nome; }
    const QVariant& valor() const { return m_valor; }

private:
    QString m_nome;
    QVariant m_valor;
};
