#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

// The root of the program's own exceptions: the AppException family and the
// few that stand outside it. The text form ("ClassName: mensagem", unless a
// class states a fuller one) is fixed when the exception is built, and what()
// hands back its UTF-8 bytes: an exception_ptr may be read by two threads at
// once, so nothing is written after construction.
class BaseException : public std::exception
{
public:
    QString className() const { return m_className; }
    const QString& mensagem() const { return m_mensagem; }
    QString toString() const { return m_textForm; }
    const char* what() const noexcept override { return m_what.constData(); }

protected:
    // `className` is the concrete class's own name, passed up by it, since a
    // base constructor cannot ask a virtual for it.
    BaseException(const char* className, QString mensagem, std::optional<QString> textForm = std::nullopt);

private:
    QString m_className;
    QString m_mensagem;
    QString m_textForm;
    QByteArray m_what;
};

// An exception that carries nothing but its message.
#define FISCORA_EXCEPTION(Name)                                                                              \
    class Name : public BaseException                                                                        \
    {                                                                                                        \
    public:                                                                                                  \
        explicit Name(QString mensagem) : BaseException(#Name, std::move(mensagem)) {}                       \
    };
