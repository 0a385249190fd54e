/*
 * Builds the exception's text in the base initializer, which runs before nome and valor are moved
 * into the members.
 */
#include "services/fiscal/ArgumentError.h"

ArgumentError::ArgumentError(QString nome, QVariant valor, QString mensagem)
    : BaseException("ArgumentError", mensagem,
                    QStringLiteral("ArgumentError (") + nome + QStringLiteral("): ") + mensagem +
                        QStringLiteral(": ") + valor.toString()),
      m_nome(std::move(nome)), m_valor(std::move(valor))
{
}
