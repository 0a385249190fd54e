#pragma once

#include "core/errors/BaseException.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <exception>
#include <optional>

// The final ISS figures of an authorised NFS-e; a field is absent when the
// document does not carry it in a readable form.
struct NfseValoresIss
{
    std::optional<bool> issRetido;
    std::optional<qint64> baseIssCentavos;
    std::optional<int> aliquotaIssEscalada;
    std::optional<qint64> issRetidoCentavos;
    std::optional<qint64> valorLiquidoCentavos;

    bool operator==(const NfseValoresIss&) const = default;
};

// What identifies an authorised NFS-e to its client: the number the national
// system gave it (nNFSe, which the API sends only inside the document) and
// when it was processed, in the document's own offset.
// The issuing company as an NFS-e or DPS file describes it.
struct PrestadorXml
{
    QString cnpj;
    QString razaoSocial;
    QString codigoMunicipioIbge;
    int opcaoSimplesNacional = 0;
    std::optional<QString> inscricaoMunicipal;
    std::optional<int> regimeEspecialTributacao;
    std::optional<QString> email;
    std::optional<QString> telefone;
    QString nomeArquivo;

    bool operator==(const PrestadorXml&) const = default;
};

// What identifies a DPS and the service it declares, as read from a DPS
// document or from the DPS inside an NFS-e: enough to tell whether an NFS-e
// the API holds was made from the DPS we sent.
struct ResumoDps
{
    QString id;            // infDPS Id
    QString ambiente;      // tpAmb
    QString cnpjPrestador; // prest CNPJ (or CPF)
    QString serie;
    QString numero;      // nDPS
    QString competencia; // dCompet
    QString documentoTomador;
    std::optional<qint64> valorServicoCentavos;

    bool operator==(const ResumoDps&) const = default;
};

// An authorised NFS-e's own identification.
struct NfseIdentificacao
{
    QString chaveAcesso;               // infNFSe Id without its "NFS" prefix
    std::optional<QString> numeroNfse; // nNFSe
    std::optional<QDateTime> dhProc;   // with the offset the document states
    ResumoDps dps;

    bool operator==(const NfseIdentificacao&) const = default;
};

// The document is well-formed XML but not an NFS-e of the national layout.
FISCORA_EXCEPTION(NfseFormatException)

// Reads NFS-e (and, for the company data, DPS) documents of the national
// layout. Stateless; elements are matched by local name.
class NfseXmlParser
{
public:
    static constexpr const char* kNamespaceNacional = "http://www.sped.fazenda.gov.br/nfse";

    // Raises NfseFormatException when the root is not the national NFSe, and
    // XmlSyntaxException when the text is not well-formed.
    NfseValoresIss extrairValoresIss(const QString& xml) const;

    // Raises NfseFormatException when the root is not the national NFSe, and
    // XmlSyntaxException when the text is not well-formed. `dps` stays empty
    // when the NFS-e carries no DPS.
    NfseIdentificacao extrairIdentificacao(const QString& xml) const;
    // The same for a DPS document (root DPS).
    ResumoDps extrairResumoDps(const QString& xml) const;

    // The XML reader stops at ten million bytes; an NFS-e is a few kilobytes,
    // so a larger file is refused for its size, not called corrupted.
    static constexpr qint64 tamanhoMaximo = 10'000'000;
    static QString mensagemGrandeDemais();

    // Raises XmlImportException; AppException with mensagemGrandeDemais() for
    // a file over tamanhoMaximo.
    PrestadorXml extrairPrestador(const QByteArray& bytes, const QString& nomeArquivo) const;

    // Money as the national layout writes it ("1500.5" → 150050); nothing for
    // any other form (signs, thousands separators, three decimals).
    static std::optional<qint64> lerCentavos(const QString& texto);
    // A rate with one integer digit ("2.5" → 250) in hundredths of a percent.
    static std::optional<int> lerAliquota(const QString& texto);

private:
    // Latin-1 when the first 100 bytes declare ISO-8859-1 or LATIN1, else UTF-8
    // with malformed sequences replaced.
    static QString _decodificar(const QByteArray& bytes);
};
