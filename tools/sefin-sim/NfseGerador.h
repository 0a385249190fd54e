#pragma once

#include "CertificadosSim.h"
#include "TabelasSim.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

// The documents the API issues, in the national layout: the NFS-e made from
// an accepted DPS (the DPS itself inside, the ISS figures computed from it,
// the 50-digit access key) and the event made from an accepted event request,
// each signed with the simulator's key.
class NfseGerador
{
public:
    NfseGerador(TabelasSim tabelas, CertificadosSim::Chave chave, CertificadosSim::Certificado certificado);

    // The ISS figures of the NFS-e's valores group, in centavos and
    // hundredths of a percent. Without ISS (tribISSQN other than 1) the base,
    // rate and ISS are absent.
    struct Valores
    {
        std::optional<qint64> vBC;
        std::optional<int> pAliqAplic;
        std::optional<qint64> vISSQN;
        qint64 vTotalRet = 0;
        qint64 vLiq = 0;
    };
    // From infDPS's valores: the service value less the unconditional
    // discount is the base; the DPS's own rate, else `aliquotaPadrao` (the
    // municipality's, which the simulator does not know), applies; the ISS is
    // withheld when tpRetISSQN is 2 or 3; federal withholdings add up into
    // vTotalRet; vLiq is the value less discounts and everything withheld.
    static Valores calcularValores(const xmlNode* infDps, int aliquotaPadrao);

    // "Cód. Mun. (7) + Amb. Ger. (1) + Tipo de Inscrição (1) + Inscrição (14)
    // + nNFSe (13) + AnoMês (4) + Cód. Num. (9)" and the check digit.
    static QString chaveAcesso(const QString& codigoMunicipio, const QString& inscricao, bool cpf,
                               qint64 nNFSe, const QDateTime& dhProc, const QString& codigoNumerico);
    // Modulus 11, weights 2 to 9 from the right, 0 when the rest is 0 or 1.
    static int digitoVerificador(const QString& digitos);
    // Local time with its offset, whole seconds ("2025-06-10T09:15:30-03:00"),
    // the form the layout's date-times take (never "Z").
    static QString dataHora(const QDateTime& instante);
    static QString dinheiro(qint64 centavos);
    // Money in the layout's form ("1500.5", "1500.00"); nothing otherwise.
    static std::optional<qint64> lerDinheiro(const QString& texto);

    struct Emissao
    {
        QString chave;
        qint64 nNFSe = 0;
        qint64 nDFSe = 0;
        QDateTime dhProc;
        QString nomeEmitente; // the company's name in the registry (here: its certificate's)
        int aliquotaPadrao = 200;
    };
    // The signed NFS-e text for the DPS document. Raises std::runtime_error.
    QByteArray gerarNfse(xmlDoc* dps, const Emissao& emissao) const;

    struct Evento
    {
        QString id; // "EVT" + key + event type + sequence (3)
        int nSeqEvento = 1;
        qint64 nDFSe = 0;
        QDateTime dhProc;
    };
    // The signed event text around the request document. Raises std::runtime_error.
    QByteArray gerarEvento(xmlDoc* pedido, const Evento& evento) const;

private:
    QString _nomeMunicipio(const QString& codigo) const;

    TabelasSim m_tabelas;
    CertificadosSim::Chave m_chave;
    CertificadosSim::Certificado m_certificado;
};
