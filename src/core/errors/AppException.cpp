#include "core/errors/AppException.h"

AppException::AppException(QString mensagem, std::optional<QString> codigoErro,
                           std::optional<QString> detalheTecnico, std::optional<QString> sugestao)
    : m_mensagem(std::move(mensagem)), m_codigoErro(std::move(codigoErro)),
      m_detalheTecnico(std::move(detalheTecnico)), m_sugestao(std::move(sugestao))
{
}

const char* AppException::what() const noexcept
{
    // Built on demand: the class name is only known once the object is complete.
    m_what = toString().toUtf8();
    return m_what.constData();
}

InvalidDataException::InvalidDataException(QString mensagem)
    : m_mensagem(std::move(mensagem)), m_what(toString().toUtf8())
{
}

InvalidStateException::InvalidStateException(QString mensagem)
    : m_mensagem(std::move(mensagem)), m_what(toString().toUtf8())
{
}
