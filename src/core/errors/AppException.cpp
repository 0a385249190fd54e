/*
 * Hands the class name and message to BaseException and moves the optional code, technical detail
 * and suggestion into the exception's own members.
 */
#include "core/errors/AppException.h"

AppException::AppException(const char* className, QString mensagem, std::optional<QString> codigoErro,
                           std::optional<QString> detalheTecnico, std::optional<QString> sugestao)
    : BaseException(className, std::move(mensagem)), m_codigoErro(std::move(codigoErro)),
      m_detalheTecnico(std::move(detalheTecnico)), m_sugestao(std::move(sugestao))
{
}
