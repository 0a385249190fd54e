#include "services/fiscal/ArgumentError.h"

ArgumentError::ArgumentError(QString nome, QVariant valor, QString mensagem)
    : m_nome(std::move(nome)), m_valor(std::move(valor)), m_mensagem(std::move(mensagem)),
      m_what(toString().toUtf8())
{
}

QString ArgumentError::toString() const
{
    return QStringLiteral("ArgumentError (") + m_nome + QStringLiteral("): ") + m_mensagem +
           QStringLiteral(": ") + m_valor.toString();
}
