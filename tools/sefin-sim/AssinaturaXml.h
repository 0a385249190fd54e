#pragma once

#include <QString>
#include <memory>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// Enveloped XML signatures with xmlsec: checking the ones the clients put on
// their DPS and event requests, and signing the documents the simulator
// issues (RSA-SHA256, exclusive C14N, the certificate in KeyInfo, as the API
// signs its own).
//
// xmlsec keeps global state: call inicializar() once before any thread uses
// it, and let one thread at a time into verificar/assinar.
namespace AssinaturaXml {

void inicializar();

struct Verificacao
{
    enum class Resultado
    {
        valida,
        ausente,  // no Signature where it belongs
        invalida, // a signature that does not hold (wrong digest, value, reference or certificate)
    };
    Resultado resultado = Resultado::invalida;
    QString detalhe;
    // The signer's certificate, taken from KeyInfo, when the signature holds.
    std::shared_ptr<X509> certificado;
};

// The signature must be a child of `elemento`'s parent and reference
// `elemento` alone, by its Id. The key is the one of the certificate in
// KeyInfo; whether that certificate deserves trust is the caller's question.
Verificacao verificar(xmlDoc* doc, xmlNode* elemento);

// Signs `elemento` (by its Id) and appends the signature to `pai`. Returns
// the failure's text, empty on success.
QString assinar(xmlDoc* doc, xmlNode* pai, xmlNode* elemento, EVP_PKEY* chave, X509* certificado);

} // namespace AssinaturaXml
