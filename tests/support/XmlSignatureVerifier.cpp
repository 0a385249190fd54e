/*
 * Writes the document and the trusted certificates into a temporary directory, runs xmlsec1 on
 * them and returns its exit code and output. A run that cannot be completed leaves exitCode at -1,
 * so ok() stays false.
 */
#include "support/XmlSignatureVerifier.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace XmlSignatureVerifier {

XmlSignatureCheck verify(const QString& xml, const QList<QByteArray>& trustedPems,
                         const QString& signedElement)
{
    XmlSignatureCheck resultado;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        resultado.output = QStringLiteral("no temporary directory");
        return resultado;
    }
    // Returns the path, or an empty string when the bytes could not be written whole. The QFile
    // closes as the lambda returns, so the content is on disk before xmlsec1 starts.
    const auto gravar = [&](const QString& nome, const QByteArray& bytes) {
        QFile f(dir.filePath(nome));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return f.fileName();
    };
    QStringList argumentos{QStringLiteral("--verify")};
    for (qsizetype i = 0; i < trustedPems.size(); ++i)
        argumentos << QStringLiteral("--trusted-pem")
                   << gravar(QStringLiteral("trusted%1.pem").arg(i), trustedPems[i]);
    // Without a DTD, xmlsec1 does not know which attribute is an ID, so the Reference could not be
    // resolved to its element.
    argumentos << QStringLiteral("--id-attr:Id")
               << QStringLiteral("http://www.sped.fazenda.gov.br/nfse:") + signedElement
               << gravar(QStringLiteral("documento.xml"), xml.toUtf8());

    QProcess processo;
    processo.setProcessChannelMode(QProcess::MergedChannels);
    processo.start(QStringLiteral("xmlsec1"), argumentos);
    if (!processo.waitForFinished(60000)) {
        resultado.output = QStringLiteral("xmlsec1 did not run: ") + processo.errorString();
        return resultado;
    }
    resultado.output = QString::fromUtf8(processo.readAll());
    // The exit code of a crashed process means nothing, so -1 takes its place.
    resultado.exitCode = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
    return resultado;
}

} // namespace XmlSignatureVerifier
