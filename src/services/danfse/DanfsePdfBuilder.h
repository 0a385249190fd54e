#pragma once

#include <QByteArray>
#include <QString>

// Draws the DANFSe, the one-page A4 printable companion of an NFS-e, from the
// NFS-e XML alone (no database record), so it can be drawn again at any time
// from the stored file. Needs a QGuiApplication (fonts and PDF painting).
class DanfsePdfBuilder
{
public:
    // The PDF bytes. Raises XmlSyntaxException for XML that cannot be read and
    // AppException when an asset (fonts, logo, municipality table) is missing.
    QByteArray gerar(const QString& chaveAcesso, const QString& xmlNfse) const;

    // What the QR code holds: the national portal's public query of the note.
    static QString urlConsultaPublica(const QString& chaveAcesso);
};
