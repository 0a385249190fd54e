#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

// Certificates on the simulator's side: reading the PEM files it is given,
// reading a company's CNPJ from its certificate, judging a chain against the
// certifying authorities it trusts, and making a whole set of its own for a
// sandbox that has none.
namespace CertificadosSim {

using Certificado = std::shared_ptr<X509>;
using Chave = std::shared_ptr<EVP_PKEY>;

// Every certificate of a PEM text, in order.
std::vector<Certificado> lerCertificados(const QByteArray& pem);
Chave lerChave(const QByteArray& pem);
// Raises std::runtime_error naming the file when it cannot be read.
QByteArray lerArquivo(const QString& caminho);

// The company certificates of ICP-Brasil name the company "NAME:CNPJ" in
// their commonName. The CNPJ (14 digits or, in the new form, capital letters
// and digits) after the last colon; empty when there is none.
QString cnpjDoCertificado(X509* certificado);
QString nomeDoCertificado(X509* certificado);

// Empty when `certificado` chains to one of `confiaveis` and is within its
// validity now; else OpenSSL's reason.
QString verificarCadeia(X509* certificado, const std::vector<Certificado>& confiaveis);

// A sandbox's own set, kept in one folder so that its authority stays the same
// from one start to the next.
struct Conjunto
{
    QString ca;          // ca.pem: the authority that issued everything below
    QString certificado; // servidor.pem: the server certificate (SAN 127.0.0.1 and localhost)
    QString chave;       // servidor-chave.pem
    QString empresaA1;   // empresa-a1.pfx: a company A1 (CNPJ kCnpjEmpresa) with password kSenhaEmpresa
    bool gerado = false; // made now rather than found
};

inline constexpr const char* kCnpjEmpresa = "11222333000181";
inline constexpr const char* kNomeEmpresa = "EMPRESA SIMULADA LTDA";
inline constexpr const char* kSenhaEmpresa = "simulador";

// Reuses the folder's set when it is whole and none of its certificates has
// expired; otherwise makes a new one (creating the folder). Raises
// std::runtime_error when the folder cannot be written.
Conjunto prepararPasta(const QString& pasta);

} // namespace CertificadosSim
