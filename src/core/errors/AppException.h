#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

// The exception family every repository and service raises. The text form is
// "ClassName: mensagem"; what() returns it in UTF-8.
class AppException : public std::exception
{
public:
    explicit AppException(QString mensagem, std::optional<QString> codigoErro = std::nullopt,
                          std::optional<QString> detalheTecnico = std::nullopt,
                          std::optional<QString> sugestao = std::nullopt);
    ~AppException() override = default;

    const QString& mensagem() const { return m_mensagem; }
    const std::optional<QString>& codigoErro() const { return m_codigoErro; }
    const std::optional<QString>& detalheTecnico() const { return m_detalheTecnico; }
    const std::optional<QString>& sugestao() const { return m_sugestao; }

    virtual QString className() const { return QStringLiteral("AppException"); }
    QString toString() const { return className() + QStringLiteral(": ") + m_mensagem; }
    const char* what() const noexcept override;

private:
    QString m_mensagem;
    std::optional<QString> m_codigoErro;
    std::optional<QString> m_detalheTecnico;
    std::optional<QString> m_sugestao;
    mutable QByteArray m_what;
};

#define FISCORA_APP_EXCEPTION(Name, Base)                                                          \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        using Base::Base;                                                                          \
        QString className() const override { return QStringLiteral(#Name); }                      \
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
        : AppException(std::move(mensagem), std::move(codigoErro), std::move(detalheTecnico),
                       std::move(sugestao)),
          m_campo(std::move(campo))
    {
    }
    QString className() const override { return QStringLiteral("ValidationException"); }
    const std::optional<QString>& campo() const { return m_campo; }

private:
    std::optional<QString> m_campo;
};

// Raised by the data layer before SQLite is reached: a text too long or too
// short for its column, or a required column left out. Names the column.
class InvalidDataException : public std::exception
{
public:
    explicit InvalidDataException(QString mensagem);
    const QString& mensagem() const { return m_mensagem; }
    QString toString() const { return QStringLiteral("InvalidDataException: ") + m_mensagem; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_mensagem;
    QByteArray m_what;
};

// An operation called while the system is in a state that does not allow it
// (for instance no active company).
class InvalidStateException : public std::exception
{
public:
    explicit InvalidStateException(QString mensagem);
    const QString& mensagem() const { return m_mensagem; }
    QString toString() const { return QStringLiteral("InvalidStateException: ") + m_mensagem; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_mensagem;
    QByteArray m_what;
};
