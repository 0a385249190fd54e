/*
 * Holds complete rows in memory as plain values, which the functions in RecordReaders fill and
 * return. Nullable columns are std::optional; the others always have a value, starting from the
 * defaults given here until a reader or caller overwrites them. Unlike a companion, a record
 * cannot say that a column was left out. Equality and qHash() both cover the whole record, so two
 * copies of a row match only if no column changed between them.
 */
#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

// Immutable copies of rows, one struct per table, fields in column order.
// "Copy with" is a plain copy of the struct with some fields changed.

struct Empresa
{
    // 0 until filled from a row; the same holds for the ids of the other records.
    qint64 id = 0;
    QString cnpj;
    QString razaoSocial;
    std::optional<QString> inscricaoMunicipal;
    QString codigoMunicipioIbge;
    qint64 opcaoSimplesNacional = 0;
    std::optional<qint64> regimeEspecialTributacao;
    std::optional<qint64> pTotTribSnEscalada;
    QString email;
    std::optional<QString> telefone;
    // 2 is Ambiente::Homologacao, so a record built by hand does not start out in Producao.
    qint64 ambienteAtivo = 2;
    // Text, not a number: "1" and "01" are different series when compared.
    QString serieDps = QStringLiteral("1");
    std::optional<qint64> ultimaNfseEmitida;
    std::optional<bool> imExigidaMunicipio;
    // Starts false, whereas Tomadore and Servico start with ativo true. Set it explicitly when
    // building an Empresa by hand.
    bool ativa = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    // Includes updatedAt, so a row saved again with only a new timestamp compares unequal to its
    // earlier copy.
    bool operator==(const Empresa&) const = default;
};

struct CertificadoMetaData
{
    qint64 id = 0;
    qint64 empresaId = 0;
    QString subjectCn;
    QDateTime validoDe;
    QDateTime validoAte;
    QDateTime importadoEm;
    QString storageKey;
    bool operator==(const CertificadoMetaData&) const = default;
};

struct Tomadore
{
    qint64 id = 0;
    qint64 empresaId = 0;
    QString documento;
    // The default 0 is no TipoDocumento code (those are 1 and 2), so it has to be set along with
    // documento.
    qint64 tipoDocumento = 0;
    QString nomeRazaoSocial;
    QString logradouro;
    QString numero;
    std::optional<QString> complemento;
    QString bairro;
    QString codigoMunicipioIbge;
    QString cep;
    QString uf;
    std::optional<QString> email;
    bool ativo = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const Tomadore&) const = default;
};

struct Servico
{
    qint64 id = 0;
    qint64 empresaId = 0;
    QString descricao;
    QString codigoNbs;
    QString codigoTributacaoNacionalIss;
    // Whole centavos: 89.90 is held as 8990.
    qint64 valorPadraoCentavos = 0;
    bool ativo = true;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const Servico&) const = default;
};

struct Nota
{
    qint64 id = 0;
    qint64 empresaId = 0;
    // 0 is neither Producao (1) nor Homologacao (2); unlike Empresa::ambienteAtivo, there is no
    // usable default.
    qint64 ambiente = 0;
    // 0 is NotaStatus::Rascunho, so a new note begins as a draft.
    qint64 status = 0;
    std::optional<QString> chaveAcesso;
    std::optional<QString> idDps;
    QString serieDps = QStringLiteral("1");
    // A fixed starting value, not the next free number; nothing here looks at existing notes.
    qint64 numeroDps = 1;
    QString competencia;
    qint64 tomadorId = 0;
    std::optional<qint64> servicoId;
    QString descricaoServico;
    QString codigoNbs;
    QString codigoTribIss;
    std::optional<QString> codigoMunicipioIbgePrestacao;
    qint64 valorCentavos = 0;
    // Empty, false and true are three separate answers; testing the optional itself only tells
    // whether a value is stored, so read it with *issRetido or value_or().
    std::optional<bool> issRetido;
    std::optional<qint64> baseIssCentavos;
    std::optional<qint64> aliquotaIssEscalada;
    std::optional<qint64> issRetidoCentavos;
    std::optional<qint64> valorLiquidoCentavos;
    std::optional<QString> observacoes;
    std::optional<qint64> notaOriginalId;
    std::optional<QString> xmlDpsPath;
    std::optional<QString> xmlNfsePath;
    std::optional<QString> danfsePdfPath;
    std::optional<QString> motivoRejeicaoCodigo;
    std::optional<QString> motivoRejeicaoMsg;
    std::optional<QDateTime> emitidaEm;
    QDateTime createdAt;
    QDateTime updatedAt;
    bool operator==(const Nota&) const = default;
};

struct NotaEvento
{
    qint64 id = 0;
    qint64 notaId = 0;
    qint64 tipo = 0;
    // 1 is EventoStatus::Pendente, in keeping with a row that is written before the request is
    // sent.
    qint64 status = 1;
    std::optional<QString> justificativa;
    std::optional<QString> codigoResposta;
    std::optional<QString> mensagemResposta;
    std::optional<QString> xmlEventoPath;
    QDateTime createdAt;
    bool operator==(const NotaEvento&) const = default;
};

struct Exportacoe
{
    qint64 id = 0;
    qint64 empresaId = 0;
    qint64 ambiente = 0;
    // 0 is no TipoFiltroExportacao code; 1 and 2 are, and they tell whether competencia or the two
    // dates below apply.
    qint64 tipoFiltro = 0;
    std::optional<QString> competencia;
    std::optional<QDateTime> dataInicio;
    std::optional<QDateTime> dataFim;
    qint64 quantidadeNotas = 0;
    QString arquivoZipPath;
    QDateTime exportadaEm;
    bool operator==(const Exportacoe&) const = default;
};

// Has no id of its own; the pair of ids is the whole content.
struct ExportacaoNota
{
    qint64 exportacaoId = 0;
    qint64 notaId = 0;
    bool operator==(const ExportacaoNota&) const = default;
};

struct LogEntry
{
    qint64 id = 0;
    qint64 acao = 0;
    std::optional<qint64> notaId;
    QString detalhe;
    QDateTime ocorridaEm;
    bool operator==(const LogEntry&) const = default;
};

// Records hash over all their fields.
size_t qHash(const Empresa& r, size_t seed = 0);
// These overloads sit in the same namespace as the records because Qt's containers find qHash() by
// argument-dependent lookup. The containers pass their own seed, so hash values should not be
// stored or compared across runs.
size_t qHash(const CertificadoMetaData& r, size_t seed = 0);
size_t qHash(const Tomadore& r, size_t seed = 0);
size_t qHash(const Servico& r, size_t seed = 0);
size_t qHash(const Nota& r, size_t seed = 0);
size_t qHash(const NotaEvento& r, size_t seed = 0);
size_t qHash(const Exportacoe& r, size_t seed = 0);
size_t qHash(const ExportacaoNota& r, size_t seed = 0);
size_t qHash(const LogEntry& r, size_t seed = 0);
