#include "platform/FileSystemException.h"

FileSystemException::FileSystemException(QString mensagem, QString caminho, QString detalhe)
    : m_mensagem(std::move(mensagem)), m_caminho(std::move(caminho)), m_detalhe(std::move(detalhe)),
      m_what(toString().toUtf8())
{
}

QString FileSystemException::toString() const
{
    QString texto = QStringLiteral("FileSystemException: ") + m_mensagem + QStringLiteral(", path = '") +
                    m_caminho + QLatin1Char('\'');
    if (!m_detalhe.isEmpty())
        texto += QStringLiteral(" (") + m_detalhe + QLatin1Char(')');
    return texto;
}
