/*
 * Derives the text form and its UTF-8 bytes during construction, each member built from those
 * declared before it.
 */
#include "core/errors/BaseException.h"

BaseException::BaseException(const char* className, QString mensagem, std::optional<QString> textForm)
    : m_className(QString::fromLatin1(className)), m_mensagem(std::move(mensagem)),
      m_textForm(textForm ? std::move(*textForm) : m_className + QStringLiteral(": ") + m_mensagem),
      m_what(m_textForm.toUtf8())
{
}
