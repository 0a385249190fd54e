/*
 * Builds the exception's text from message, path and optional detail, and keeps the last two for
 * callers.
 */
#include "platform/FileSystemException.h"

namespace {
QString formaTextual(const QString& mensagem, const QString& caminho, const QString& detalhe)
{
    QString texto = QStringLiteral("FileSystemException: ") + mensagem + QStringLiteral(", path = '") +
                    caminho + QLatin1Char('\'');
    if (!detalhe.isEmpty())
        texto += QStringLiteral(" (") + detalhe + QLatin1Char(')');
    return texto;
}
} // namespace

// The base is initialized before the members, so the text is complete before `caminho` and
// `detalhe` are moved from.
FileSystemException::FileSystemException(QString mensagem, QString caminho, QString detalhe)
    : BaseException("FileSystemException", mensagem, formaTextual(mensagem, caminho, detalhe)),
      m_caminho(std::move(caminho)), m_detalhe(std::move(detalhe))
{
}
