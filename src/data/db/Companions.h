/*
 * Describes partial rows for writing, kept apart from the full records that are read back. The
 * Value wrapper around each field tells "not mentioned" from "write this", so one struct serves
 * both a new row and an update of a few columns. A caller fills fields directly or through
 * insert(), then columns() turns them into name and value pairs. The structs run no SQL and check
 * no codes or ranges.
 */
#pragma once

#include "data/db/SqlValue.h"
#include "data/db/Value.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Companions write rows: every column is absent or present (a nullable column
// may be present with NULL). columns() lists the present ones, in column order.
// The insert() forms take the required columns as plain arguments.

struct EmpresasCompanion
{
    // insert() does not set the id; assign it only when the caller, not the database, is to choose
    // it.
    Value<qint64> id;
    Value<QString> cnpj;
    Value<QString> razaoSocial;
    // Value around optional gives three states: absent (column left out), present and empty (NULL
    // is written), present with text (the text is written). Dropping either layer would lose one
    // of them.
    Value<std::optional<QString>> inscricaoMunicipal;
    Value<QString> codigoMunicipioIbge;
    Value<qint64> opcaoSimplesNacional;
    Value<std::optional<qint64>> regimeEspecialTributacao;
    Value<std::optional<qint64>> pTotTribSnEscalada;
    Value<QString> email;
    Value<std::optional<QString>> telefone;
    Value<qint64> ambienteAtivo;
    Value<QString> serieDps;
    Value<std::optional<qint64>> ultimaNfseEmitida;
    // Has a NULL state besides false and true, so "no answer stored" is not confused with "no".
    Value<std::optional<bool>> imExigidaMunicipio;
    Value<bool> ativa;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;

    static EmpresasCompanion insert(QString cnpj, QString razaoSocial, QString codigoMunicipioIbge, QString email);
    // Builds a fresh list on each call and leaves the object unchanged, so fields may still be
    // assigned and the list asked for again.
    ColumnValues columns() const;
    // Compares member by member through Value's own operator==, so a newly added field takes part
    // without further work.
    bool operator==(const EmpresasCompanion&) const = default;
};

// Holds the certificate's description and a storageKey string; there is no field for the
// certificate's own bytes.
struct CertificadoMetaCompanion
{
    Value<qint64> id;
    Value<qint64> empresaId;
    Value<QString> subjectCn;
    Value<QDateTime> validoDe;
    Value<QDateTime> validoAte;
    Value<QDateTime> importadoEm;
    Value<QString> storageKey;

    static CertificadoMetaCompanion insert(qint64 empresaId, QString subjectCn, QDateTime validoDe,
                                           QDateTime validoAte, QString storageKey);
    ColumnValues columns() const;
    bool operator==(const CertificadoMetaCompanion&) const = default;
};

struct TomadoresCompanion
{
    Value<qint64> id;
    Value<qint64> empresaId;
    Value<QString> documento;
    // A TipoDocumento code: 1 for Cpf, 2 for Cnpj. It is stored beside documento and not derived
    // from it, so change the two together.
    Value<qint64> tipoDocumento;
    Value<QString> nomeRazaoSocial;
    Value<QString> logradouro;
    Value<QString> numero;
    Value<std::optional<QString>> complemento;
    Value<QString> bairro;
    Value<QString> codigoMunicipioIbge;
    Value<QString> cep;
    Value<QString> uf;
    Value<std::optional<QString>> email;
    Value<bool> ativo;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;

    static TomadoresCompanion insert(qint64 empresaId, QString documento, qint64 tipoDocumento,
                                     QString nomeRazaoSocial, QString logradouro, QString numero, QString bairro,
                                     QString codigoMunicipioIbge, QString cep, QString uf);
    ColumnValues columns() const;
    bool operator==(const TomadoresCompanion&) const = default;
};

struct ServicosCompanion
{
    Value<qint64> id;
    Value<qint64> empresaId;
    Value<QString> descricao;
    Value<QString> codigoNbs;
    Value<QString> codigoTributacaoNacionalIss;
    // A whole number of centavos, which avoids rounding: 150.00 is held as 15000.
    Value<qint64> valorPadraoCentavos;
    Value<bool> ativo;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;

    static ServicosCompanion insert(qint64 empresaId, QString descricao, QString codigoNbs,
                                    QString codigoTributacaoNacionalIss);
    ColumnValues columns() const;
    bool operator==(const ServicosCompanion&) const = default;
};

struct NotasCompanion
{
    Value<qint64> id;
    Value<qint64> empresaId;
    Value<qint64> ambiente;
    // A NotaStatus code, 0 to 5. Assigning it applies no transition rule.
    Value<qint64> status;
    Value<std::optional<QString>> chaveAcesso;
    Value<std::optional<QString>> idDps;
    Value<QString> serieDps;
    Value<qint64> numeroDps;
    Value<QString> competencia;
    Value<qint64> tomadorId;
    // Nullable, unlike tomadorId: the note carries its own descricaoServico, codigoNbs and
    // codigoTribIss, so it can be described without a row from the services table.
    Value<std::optional<qint64>> servicoId;
    Value<QString> descricaoServico;
    Value<QString> codigoNbs;
    Value<QString> codigoTribIss;
    Value<std::optional<QString>> codigoMunicipioIbgePrestacao;
    Value<qint64> valorCentavos;
    // Says whether the tax is withheld; the amount is the separate issRetidoCentavos below. Both
    // are nullable and neither is computed from the other here.
    Value<std::optional<bool>> issRetido;
    Value<std::optional<qint64>> baseIssCentavos;
    Value<std::optional<qint64>> aliquotaIssEscalada;
    Value<std::optional<qint64>> issRetidoCentavos;
    Value<std::optional<qint64>> valorLiquidoCentavos;
    Value<std::optional<QString>> observacoes;
    Value<std::optional<qint64>> notaOriginalId;
    Value<std::optional<QString>> xmlDpsPath;
    Value<std::optional<QString>> xmlNfsePath;
    Value<std::optional<QString>> danfsePdfPath;
    Value<std::optional<QString>> motivoRejeicaoCodigo;
    Value<std::optional<QString>> motivoRejeicaoMsg;
    Value<std::optional<QDateTime>> emitidaEm;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;

    static NotasCompanion insert(qint64 empresaId, qint64 ambiente, QString competencia, qint64 tomadorId,
                                 QString descricaoServico, QString codigoNbs, QString codigoTribIss,
                                 qint64 valorCentavos);
    ColumnValues columns() const;
    bool operator==(const NotasCompanion&) const = default;
};

struct ExportacoesCompanion
{
    Value<qint64> id;
    Value<qint64> empresaId;
    Value<qint64> ambiente;
    // A TipoFiltroExportacao code: 1 goes with competencia, 2 with the interval in dataInicio and
    // dataFim. Those three are nullable because a given filter does not need them all.
    Value<qint64> tipoFiltro;
    Value<std::optional<QString>> competencia;
    Value<std::optional<QDateTime>> dataInicio;
    Value<std::optional<QDateTime>> dataFim;
    Value<qint64> quantidadeNotas;
    Value<QString> arquivoZipPath;
    Value<QDateTime> exportadaEm;

    static ExportacoesCompanion insert(qint64 empresaId, qint64 ambiente, qint64 tipoFiltro,
                                       qint64 quantidadeNotas, QString arquivoZipPath);
    ColumnValues columns() const;
    bool operator==(const ExportacoesCompanion&) const = default;
};

// Links one export to one note; an export of three notes takes three of these.
struct ExportacaoNotasCompanion
{
    Value<qint64> exportacaoId;
    Value<qint64> notaId;

    static ExportacaoNotasCompanion insert(qint64 exportacaoId, qint64 notaId);
    ColumnValues columns() const;
    bool operator==(const ExportacaoNotasCompanion&) const = default;
};

struct LogEntriesCompanion
{
    Value<qint64> id;
    // A LogAcao code, 1 to 8.
    Value<qint64> acao;
    // Nullable because some actions, such as ConfigAmbiente or Seguranca, are not about a note.
    Value<std::optional<qint64>> notaId;
    Value<QString> detalhe;
    Value<QDateTime> ocorridaEm;

    static LogEntriesCompanion insert(qint64 acao, QString detalhe);
    ColumnValues columns() const;
    bool operator==(const LogEntriesCompanion&) const = default;
};
