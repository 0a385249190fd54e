#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <exception>

// A caller passed a value outside what an operation accepts. It names the
// argument and carries the offending value; callers catch it and show their
// own text, so it is never meant for the user's eyes.
class ArgumentError : public std::exception
{
public:
    ArgumentError(QString nome, QVariant valor, QString mensagem);

    const QString& nome() const { return m_nome; }
    const QVariant& valor() const { return m_valor; }
    const QString& mensagem() const { return m_mensagem; }
    // "ArgumentError (nome): mensagem: valor"
    QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_nome;
    QVariant m_valor;
    QString m_mensagem;
    QByteArray m_what;
};
