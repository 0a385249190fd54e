#pragma once

#include "core/errors/BaseException.h"

#include <QString>
#include <QStringList>
#include <optional>

// The exception family every repository and service raises. The text form is
// "ClassName: mensagem"; what() returns it in UTF-8.
class AppException : public BaseException
{
public:
    explicit AppException(QString mensagem, std::optional<QString> codigoErro = std::nullopt,
                          std::optional<QString> detalheTecnico = std::nullopt,
                          std::optional<QString> sugestao = std::nullopt)
        : AppException("AppException", std::move(mensagem), std::move(codigoErro), std::move(detalheTecnico),
                       std::move(sugestao))
    {
    }

    const std::optional<QString>& codigoErro() const { return m_codigoErro; }
    const std::optional<QString>& detalheTecnico() const { return m_detalheTecnico; }
    const std::optional<QString>& sugestao() const { return m_sugestao; }

protected:
    // For the subclasses, which pass their own name up.
    AppException(const char* className, QString mensagem, std::optional<QString> codigoErro,
                 std::optional<QString> detalheTecnico, std::optional<QString> sugestao);

private:
    std::optional<QString> m_codigoErro;
    std::optional<QString> m_detalheTecnico;
    std::optional<QString> m_sugestao;
};

// A member of the family that adds nothing but its name. It can be derived
// from in turn (NotFoundException from BusinessException).
#define FISCORA_APP_EXCEPTION(Name, Base)                                                                    \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(QString mensagem, std::optional<QString> codigoErro = std::nullopt,                    \
                      std::optional<QString> detalheTecnico = std::nullopt,                                  \
                      std::optional<QString> sugestao = std::nullopt)                                        \
            : Base(#Name, std::move(mensagem), std::move(codigoErro), std::move(detalheTecnico),             \
                   std::move(sugestao))                                                                      \
        {                                                                                                    \
        }                                                                                                    \
                                                                                                             \
    protected:                                                                                               \
        Name(const char* className, QString mensagem, std::optional<QString> codigoErro,                     \
             std::optional<QString> detalheTecnico, std::optional<QString> sugestao)                         \
            : Base(className, std::move(mensagem), std::move(codigoErro), std::move(detalheTecnico),         \
                   std::move(sugestao))                                                                      \
        {                                                                                                    \
        }                                                                                                    \
    };

FISCORA_APP_EXCEPTION(BusinessException, AppException)
FISCORA_APP_EXCEPTION(NotFoundException, BusinessException)
FISCORA_APP_EXCEPTION(NotaStatusException, BusinessException)
FISCORA_APP_EXCEPTION(NetworkException, AppException)
FISCORA_APP_EXCEPTION(CertificateException, AppException)
FISCORA_APP_EXCEPTION(SefinException, AppException)

class ValidationException : public AppException
{
public:
    explicit ValidationException(QString mensagem, std::optional<QString> campo = std::nullopt,
                                 std::optional<QString> codigoErro = std::nullopt,
                                 std::optional<QString> detalheTecnico = std::nullopt,
                                 std::optional<QString> sugestao = std::nullopt)
        : AppException("ValidationException", std::move(mensagem), std::move(codigoErro),
                       std::move(detalheTecnico), std::move(sugestao)),
          m_campo(std::move(campo))
    {
    }
    const std::optional<QString>& campo() const { return m_campo; }

private:
    std::optional<QString> m_campo;
};

// Raised by the data layer before SQLite is reached: a text too long or too
// short for its column, or a required column left out. Names the column.
FISCORA_EXCEPTION(InvalidDataException)

// An operation called while the system is in a state that does not allow it
// (for instance no active company).
FISCORA_EXCEPTION(InvalidStateException)
