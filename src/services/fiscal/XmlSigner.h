#pragma once

#include <QByteArray>
#include <QString>

// Adds the enveloped XML signature the national API demands to a DPS or to an
// event request: exclusive C14N, RSA-SHA256, SHA-256 digest, the signer's
// certificate in KeyInfo, no namespace prefix, every Base64 text on one line.
// Keeps no state; one instance serves every workflow, from any thread.
class XmlSigner
{
public:
    // Signs infDPS of a DPS; the signature becomes the last child of DPS.
    // Raises SefinException "Falha ao assinar a DPS. Verifique o certificado digital."
    QString sign(const QByteArray& certificateDer, const QByteArray& privateKeyPem, const QString& xml) const;

    // Signs infPedReg of an event request; the signature becomes the last
    // child of pedRegEvento. Raises SefinException "Falha ao assinar o pedido
    // de evento. Verifique o certificado digital."
    QString signEvento(const QByteArray& certificateDer, const QByteArray& privateKeyPem,
                       const QString& xml) const;

private:
    struct Alvo
    {
        const char* elementoAssinado; // XPath of the element(s) whose Id the references name
        const char* paiDaAssinatura;  // XPath of the element that receives the signature
        const char* mensagemFalha;
    };

    QString _assinar(const Alvo& alvo, const QByteArray& certificateDer, const QByteArray& privateKeyPem,
                     const QString& xml) const;
};
