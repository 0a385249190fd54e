/*
 * Wraps the certificate's Base64 in the two X509 elements, leaving the private key out; an empty
 * prefix drops the colon too.
 */
#include "services/fiscal/PemKeyInfo.h"

QString PemKeyInfo::getKeyInfo(const QString& prefix) const
{
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char(':');
    const QString certificado = QString::fromLatin1(m_certificateDer.toByteArray().toBase64());
    return QLatin1Char('<') + p + QStringLiteral("X509Data><") + p + QStringLiteral("X509Certificate>") +
           certificado + QStringLiteral("</") + p + QStringLiteral("X509Certificate></") + p +
           QStringLiteral("X509Data>");
}
