#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Checks an enveloped signature with the xmlsec1 command, independently of the
// code under test: the key is taken from the X509Certificate in KeyInfo and the
// certificate must chain to one of the trusted PEM certificates.
struct XmlSignatureCheck
{
    int exitCode = -1;
    QString output; // what xmlsec1 printed (stdout and stderr)
    bool ok() const { return exitCode == 0; }
};

namespace XmlSignatureVerifier {

// `signedElement` is the local name of the element whose Id attribute the
// Reference names ("infDPS" or "infPedReg"), in the national layout's namespace.
XmlSignatureCheck verify(const QString& xml, const QList<QByteArray>& trustedPems,
                         const QString& signedElement);

} // namespace XmlSignatureVerifier
