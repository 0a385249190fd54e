/*
 * Produces the column list for a SELECT and turns the resulting rows into record structs. The two
 * halves meet by position only: selectList() names the columns in schema order, and each reader
 * walks the same order with a Row cursor, never looking up a name. A change to a table's columns
 * must therefore reach the schema, the record and its reader together. The readers do not step the
 * statement; the caller must have it on a row first.
 */
#include "data/db/RecordReaders.h"

#include "data/db/SqlValue.h"

#include <QStringList>

namespace {
// Reads consecutive columns of a row.
class Row
{
public:
    // The offset is a zero-based column index. Row keeps a reference to the statement, so it must
    // not outlive it.
    Row(SQLite::Statement& st, int offset) : m_st(st), m_i(offset) {}

    // Each getter consumes one column, so the order of calls is the order of columns. SQLite
    // converts NULL to 0 here; use optI64() where the difference matters.
    qint64 i64() { return m_st.getColumn(m_i++).getInt64(); }
    bool boolean() { return i64() != 0; }
    QString text()
    {
        // Reads pointer and byte count instead of a C string, so text with an embedded NUL is not
        // cut short. fromUtf8() copies the bytes, which matters because SQLite's buffer is valid
        // only until the statement moves on. A NULL column has length 0 and reads as an empty
        // string.
        const SQLite::Column c = m_st.getColumn(m_i++);
        return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
    }
    QDateTime instant() { return sql::instant(i64()); }
    // Looks at the current column without consuming it, so the caller must still advance.
    bool isNull() const { return m_st.getColumn(m_i).isNull(); }
    std::optional<qint64> optI64()
    {
        // On NULL no getter runs, so the cursor has to be moved by hand. Without it, every later
        // field of the record would be read one column too early.
        if (isNull()) {
            ++m_i;
            return std::nullopt;
        }
        return i64();
    }
    std::optional<bool> optBool()
    {
        // Goes through optI64() so that the cursor is advanced there in both cases. NULL, 0 and 1
        // become nullopt, false and true.
        auto v = optI64();
        return v ? std::optional<bool>(*v != 0) : std::nullopt;
    }
    std::optional<QString> optText()
    {
        // Keeps NULL apart from an empty string, which text() alone would not do.
        if (isNull()) {
            ++m_i;
            return std::nullopt;
        }
        return text();
    }
    std::optional<QDateTime> optInstant()
    {
        // Tests for NULL before converting, so a missing time does not turn into the instant for
        // 0.
        auto v = optI64();
        return v ? std::optional<QDateTime>(sql::instant(*v)) : std::nullopt;
    }

private:
    SQLite::Statement& m_st;
    int m_i;
};
} // namespace

namespace RecordReaders {

QString selectList(const TableDef& table, const QString& alias)
{
    // An alias replaces the table name, as a query needs when it renames a table or joins it
    // twice. Alias "n" with columns id and status gives "n"."id", "n"."status".
    const QString prefix = QLatin1Char('"') + (alias.isEmpty() ? table.name : alias) + QStringLiteral("\".");
    QStringList cols;
    // The + operators bind tighter than <<, so each column is appended as one finished string.
    // Follows table.columns as it stands, the order the readers depend on.
    for (const ColumnDef& c : table.columns)
        cols << prefix + QLatin1Char('"') + c.name + QLatin1Char('"');
    return cols.join(QStringLiteral(", "));
}

// Reads 17 columns. In a query that selects this table first, the next table's reader takes offset
// 17.
Empresa empresa(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    Empresa e;
    e.id = r.i64();
    e.cnpj = r.text();
    e.razaoSocial = r.text();
    e.inscricaoMunicipal = r.optText();
    e.codigoMunicipioIbge = r.text();
    e.opcaoSimplesNacional = r.i64();
    e.regimeEspecialTributacao = r.optI64();
    e.pTotTribSnEscalada = r.optI64();
    e.email = r.text();
    e.telefone = r.optText();
    e.ambienteAtivo = r.i64();
    e.serieDps = r.text();
    e.ultimaNfseEmitida = r.optI64();
    e.imExigidaMunicipio = r.optBool();
    e.ativa = r.boolean();
    e.createdAt = r.instant();
    e.updatedAt = r.instant();
    return e;
}

CertificadoMetaData certificadoMeta(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    CertificadoMetaData c;
    c.id = r.i64();
    c.empresaId = r.i64();
    c.subjectCn = r.text();
    c.validoDe = r.instant();
    c.validoAte = r.instant();
    c.importadoEm = r.instant();
    c.storageKey = r.text();
    return c;
}

// Reads 16 columns. After an outer join without a match, the columns are all NULL and the result
// is a record with id 0 and empty texts, not an error, so test for the match separately.
Tomadore tomadore(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    Tomadore t;
    t.id = r.i64();
    t.empresaId = r.i64();
    t.documento = r.text();
    t.tipoDocumento = r.i64();
    t.nomeRazaoSocial = r.text();
    t.logradouro = r.text();
    t.numero = r.text();
    t.complemento = r.optText();
    t.bairro = r.text();
    t.codigoMunicipioIbge = r.text();
    t.cep = r.text();
    t.uf = r.text();
    t.email = r.optText();
    t.ativo = r.boolean();
    t.createdAt = r.instant();
    t.updatedAt = r.instant();
    return t;
}

Servico servico(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    Servico s;
    s.id = r.i64();
    s.empresaId = r.i64();
    s.descricao = r.text();
    s.codigoNbs = r.text();
    s.codigoTributacaoNacionalIss = r.text();
    s.valorPadraoCentavos = r.i64();
    s.ativo = r.boolean();
    s.createdAt = r.instant();
    s.updatedAt = r.instant();
    return s;
}

// Reads 31 columns, so a table selected after a note starts at offset 31. Many neighbours share a
// type, such as the three paths, and a swap of two such lines would compile and put values in the
// wrong fields.
Nota nota(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    Nota n;
    n.id = r.i64();
    n.empresaId = r.i64();
    n.ambiente = r.i64();
    n.status = r.i64();
    n.chaveAcesso = r.optText();
    n.idDps = r.optText();
    n.serieDps = r.text();
    n.numeroDps = r.i64();
    n.competencia = r.text();
    n.tomadorId = r.i64();
    n.servicoId = r.optI64();
    n.descricaoServico = r.text();
    n.codigoNbs = r.text();
    n.codigoTribIss = r.text();
    n.codigoMunicipioIbgePrestacao = r.optText();
    n.valorCentavos = r.i64();
    n.issRetido = r.optBool();
    n.baseIssCentavos = r.optI64();
    n.aliquotaIssEscalada = r.optI64();
    n.issRetidoCentavos = r.optI64();
    n.valorLiquidoCentavos = r.optI64();
    n.observacoes = r.optText();
    n.notaOriginalId = r.optI64();
    n.xmlDpsPath = r.optText();
    n.xmlNfsePath = r.optText();
    n.danfsePdfPath = r.optText();
    n.motivoRejeicaoCodigo = r.optText();
    n.motivoRejeicaoMsg = r.optText();
    n.emitidaEm = r.optInstant();
    n.createdAt = r.instant();
    n.updatedAt = r.instant();
    return n;
}

// Reads 9 columns. The response fields are optional, as a pending event has no answer yet.
NotaEvento notaEvento(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    NotaEvento e;
    e.id = r.i64();
    e.notaId = r.i64();
    e.tipo = r.i64();
    e.status = r.i64();
    e.justificativa = r.optText();
    e.codigoResposta = r.optText();
    e.mensagemResposta = r.optText();
    e.xmlEventoPath = r.optText();
    e.createdAt = r.instant();
    return e;
}

// Reads 10 columns; the filter values stay empty optionals when the row holds NULL for them.
Exportacoe exportacoe(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    Exportacoe e;
    e.id = r.i64();
    e.empresaId = r.i64();
    e.ambiente = r.i64();
    e.tipoFiltro = r.i64();
    e.competencia = r.optText();
    e.dataInicio = r.optInstant();
    e.dataFim = r.optInstant();
    e.quantidadeNotas = r.i64();
    e.arquivoZipPath = r.text();
    e.exportadaEm = r.instant();
    return e;
}

ExportacaoNota exportacaoNota(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    ExportacaoNota e;
    e.exportacaoId = r.i64();
    e.notaId = r.i64();
    return e;
}

// Reads 5 columns; notaId is empty for entries not tied to a note.
LogEntry logEntry(SQLite::Statement& st, int offset)
{
    Row r(st, offset);
    LogEntry l;
    l.id = r.i64();
    l.acao = r.i64();
    l.notaId = r.optI64();
    l.detalhe = r.text();
    l.ocorridaEm = r.instant();
    return l;
}

} // namespace RecordReaders
