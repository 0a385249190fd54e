/*
 * Holds the current database layout as data and turns it into SQL. Each accessor in Schema builds
 * one table definition on its first call and then hands out the same object, so pointers to it
 * stay usable while the program runs. tables() strings those objects together in an order where
 * referenced tables come first, and the index lists hold finished statements that expect the
 * tables to exist. SchemaUpgrader reads all of this both to create a new file and to rebuild old
 * tables, so an edit here changes the target of old upgrade steps too.
 */
#include "data/db/Schema.h"

namespace {
// INTEGER PRIMARY KEY makes the column an alias of SQLite's rowid, and AUTOINCREMENT keeps the id
// of a deleted row from being given out again.
const QString kId = QStringLiteral("INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT");
// strftime returns text, so the cast is what makes the default an integer of Unix seconds. SQLite
// requires the outer parentheses around a default that is an expression.
const QString kNow = QStringLiteral("DEFAULT (CAST(strftime('%s', CURRENT_TIMESTAMP) AS INTEGER))");

// Appends a check to the base definition: "ativo" with "INTEGER NOT NULL DEFAULT 1" gives INTEGER
// NOT NULL DEFAULT 1 CHECK ("ativo" IN (0, 1)). A NULL passes, because a CHECK rejects a row only
// when it evaluates to false, so nullability is decided by the base alone.
QString boolean(const QString& column, const QString& base)
{
    return base + QStringLiteral(" CHECK (\"") + column + QStringLiteral("\" IN (0, 1))");
}

// For columns that are NOT NULL and have no default, so an insert that omits them cannot succeed.
// The length limits stay in ColumnDef and never reach the SQL, so SQLite itself does not enforce
// them.
ColumnDef req(const QString& name, const QString& def, int minLen = -1, int maxLen = -1)
{
    return ColumnDef{name, def, true, minLen, maxLen};
}

// For columns an insert may omit because SQLite fills them in, with NULL, a default or a new id.
// Limits can still be given, and either end may stay open: -1, 30 sets a maximum only.
ColumnDef opt(const QString& name, const QString& def, int minLen = -1, int maxLen = -1)
{
    return ColumnDef{name, def, false, minLen, maxLen};
}

// The name goes in twice so that the CHECK refers to the very column it is attached to.
ColumnDef optBool(const QString& name, const QString& base) { return opt(name, boolean(name, base)); }

// The type must remain the first word, since ColumnDef::affinity() reads the definition up to the
// first space.
ColumnDef now(const QString& name) { return opt(name, QStringLiteral("INTEGER NOT NULL ") + kNow); }
} // namespace

// Builds the statement from the stored definitions; asName changes only the created table's name,
// which lets rebuild() make a temporary copy. References inside the definitions keep their literal
// text, so a copy of notas still refers to notas. With IF NOT EXISTS, a table already using that
// name is left as it is, whatever its columns.
QString TableDef::createSql(const QString& asName) const
{
    QStringList parts;
    for (const ColumnDef& c : columns)
        parts << (QLatin1Char('"') + c.name + QStringLiteral("\" ") + c.definition);
    // SQLite's grammar wants table constraints after the last column. Skipping an empty one avoids
    // a dangling comma before the closing parenthesis.
    if (!tableConstraints.isEmpty())
        parts << tableConstraints;
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + (asName.isEmpty() ? name : asName) +
           QStringLiteral("\" (") + parts.join(QStringLiteral(", ")) + QStringLiteral(")");
}

// Linear, case-sensitive search that returns null for an unknown name. The pointer leads into the
// columns vector, so it lasts only as long as this TableDef and its vector stay unchanged.
const ColumnDef* TableDef::column(const QString& columnName) const
{
    for (const ColumnDef& c : columns)
        if (c.name == columnName)
            return &c;
    return nullptr;
}

// Names come back in definition order.
QStringList TableDef::columnNames() const
{
    QStringList names;
    for (const ColumnDef& c : columns)
        names << c.name;
    return names;
}

namespace Schema {

// Built on first use from kId and kNow, so it should not be called from a static initialiser in
// another source file, where those two may not be set up yet. A column added here reaches new
// files by itself, but existing files need a higher Schema::version and an addColumn step in
// upgrade().
const TableDef& empresas()
{
    static const TableDef t{
        QStringLiteral("empresas"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("cnpj"), QStringLiteral("TEXT NOT NULL"), 14, 14),
            req(QStringLiteral("razao_social"), QStringLiteral("TEXT NOT NULL"), 1, 150),
            opt(QStringLiteral("inscricao_municipal"), QStringLiteral("TEXT NULL"), -1, 30),
            req(QStringLiteral("codigo_municipio_ibge"), QStringLiteral("TEXT NOT NULL"), 7, 7),
            opt(QStringLiteral("opcao_simples_nacional"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")),
            opt(QStringLiteral("regime_especial_tributacao"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("p_tot_trib_sn_escalada"), QStringLiteral("INTEGER NULL")),
            req(QStringLiteral("email"), QStringLiteral("TEXT NOT NULL"), 1, 150),
            opt(QStringLiteral("telefone"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("ambiente_ativo"), QStringLiteral("INTEGER NOT NULL DEFAULT 2")),
            opt(QStringLiteral("serie_dps"), QStringLiteral("TEXT NOT NULL DEFAULT '1'")),
            opt(QStringLiteral("ultima_nfse_emitida"), QStringLiteral("INTEGER NULL")),
            optBool(QStringLiteral("im_exigida_municipio"), QStringLiteral("INTEGER NULL")),
            optBool(QStringLiteral("ativa"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")),
            now(QStringLiteral("created_at")),
            now(QStringLiteral("updated_at")),
        },
        {}};
    return t;
}

// UNIQUE on empresa_id allows at most one row per company. SQLite backs that constraint with an
// index of its own, which is why mainIndexes() has no entry for this column.
const TableDef& certificadoMeta()
{
    static const TableDef t{
        QStringLiteral("certificado_meta"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("empresa_id"), QStringLiteral("INTEGER NOT NULL UNIQUE REFERENCES empresas (id)")),
            req(QStringLiteral("subject_cn"), QStringLiteral("TEXT NOT NULL")),
            req(QStringLiteral("valido_de"), QStringLiteral("INTEGER NOT NULL")),
            req(QStringLiteral("valido_ate"), QStringLiteral("INTEGER NOT NULL")),
            now(QStringLiteral("importado_em")),
            req(QStringLiteral("storage_key"), QStringLiteral("TEXT NOT NULL")),
        },
        {}};
    return t;
}

// The same documento may appear under two companies but only once within one, which
// idx_tomadores_documento enforces rather than this definition. Equal limits such as 8, 8 for cep
// demand an exact length.
const TableDef& tomadores()
{
    static const TableDef t{
        QStringLiteral("tomadores"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("empresa_id"), QStringLiteral("INTEGER NOT NULL REFERENCES empresas (id)")),
            req(QStringLiteral("documento"), QStringLiteral("TEXT NOT NULL"), 11, 14),
            req(QStringLiteral("tipo_documento"), QStringLiteral("INTEGER NOT NULL")),
            req(QStringLiteral("nome_razao_social"), QStringLiteral("TEXT NOT NULL"), 1, 150),
            req(QStringLiteral("logradouro"), QStringLiteral("TEXT NOT NULL"), 1, 200),
            req(QStringLiteral("numero"), QStringLiteral("TEXT NOT NULL"), 1, 20),
            opt(QStringLiteral("complemento"), QStringLiteral("TEXT NULL")),
            req(QStringLiteral("bairro"), QStringLiteral("TEXT NOT NULL"), 1, 100),
            req(QStringLiteral("codigo_municipio_ibge"), QStringLiteral("TEXT NOT NULL"), 7, 7),
            req(QStringLiteral("cep"), QStringLiteral("TEXT NOT NULL"), 8, 8),
            req(QStringLiteral("uf"), QStringLiteral("TEXT NOT NULL"), 2, 2),
            opt(QStringLiteral("email"), QStringLiteral("TEXT NULL")),
            optBool(QStringLiteral("ativo"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")),
            now(QStringLiteral("created_at")),
            now(QStringLiteral("updated_at")),
        },
        {}};
    return t;
}

// Amounts are integers in hundredths, so 10.50 is stored as 1050 and no rounding of fractions
// enters the database.
const TableDef& servicos()
{
    static const TableDef t{
        QStringLiteral("servicos"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("empresa_id"), QStringLiteral("INTEGER NOT NULL REFERENCES empresas (id)")),
            req(QStringLiteral("descricao"), QStringLiteral("TEXT NOT NULL"), 1, 255),
            req(QStringLiteral("codigo_nbs"), QStringLiteral("TEXT NOT NULL")),
            req(QStringLiteral("codigo_tributacao_nacional_iss"), QStringLiteral("TEXT NOT NULL")),
            opt(QStringLiteral("valor_padrao_centavos"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")),
            optBool(QStringLiteral("ativo"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")),
            now(QStringLiteral("created_at")),
            now(QStringLiteral("updated_at")),
        },
        {}};
    return t;
}

// The service's description and codes are required on the note itself, so a row is complete even
// when servico_id is NULL. The defaults for serie_dps and numero_dps suit only a first note: a
// second insert relying on both, for the same company and environment, collides on
// idx_notas_numeracao. nota_original_id refers back to this table, which SQLite accepts while the
// table is being created.
const TableDef& notas()
{
    static const TableDef t{
        QStringLiteral("notas"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("empresa_id"), QStringLiteral("INTEGER NOT NULL REFERENCES empresas (id)")),
            req(QStringLiteral("ambiente"), QStringLiteral("INTEGER NOT NULL")),
            opt(QStringLiteral("status"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")),
            opt(QStringLiteral("chave_acesso"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("id_dps"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("serie_dps"), QStringLiteral("TEXT NOT NULL DEFAULT '1'")),
            opt(QStringLiteral("numero_dps"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")),
            req(QStringLiteral("competencia"), QStringLiteral("TEXT NOT NULL"), 7, 7),
            req(QStringLiteral("tomador_id"), QStringLiteral("INTEGER NOT NULL REFERENCES tomadores (id)")),
            opt(QStringLiteral("servico_id"), QStringLiteral("INTEGER NULL REFERENCES servicos (id)")),
            req(QStringLiteral("descricao_servico"), QStringLiteral("TEXT NOT NULL")),
            req(QStringLiteral("codigo_nbs"), QStringLiteral("TEXT NOT NULL")),
            req(QStringLiteral("codigo_trib_iss"), QStringLiteral("TEXT NOT NULL")),
            opt(QStringLiteral("codigo_municipio_ibge_prestacao"), QStringLiteral("TEXT NULL"), 7, 7),
            req(QStringLiteral("valor_centavos"), QStringLiteral("INTEGER NOT NULL")),
            optBool(QStringLiteral("iss_retido"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("base_iss_centavos"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("aliquota_iss_escalada"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("iss_retido_centavos"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("valor_liquido_centavos"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("observacoes"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("nota_original_id"), QStringLiteral("INTEGER NULL REFERENCES notas (id)")),
            opt(QStringLiteral("xml_dps_path"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("xml_nfse_path"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("danfse_pdf_path"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("motivo_rejeicao_codigo"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("motivo_rejeicao_msg"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("emitida_em"), QStringLiteral("INTEGER NULL")),
            now(QStringLiteral("created_at")),
            now(QStringLiteral("updated_at")),
        },
        {}};
    return t;
}

// The reference to notas has no ON DELETE action, so while foreign keys are enforced a note cannot
// be deleted as long as it has rows here.
const TableDef& notaEventos()
{
    static const TableDef t{
        QStringLiteral("nota_eventos"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("nota_id"), QStringLiteral("INTEGER NOT NULL REFERENCES notas (id)")),
            req(QStringLiteral("tipo"), QStringLiteral("INTEGER NOT NULL")),
            opt(QStringLiteral("status"), QStringLiteral("INTEGER NOT NULL DEFAULT 1")),
            opt(QStringLiteral("justificativa"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("codigo_resposta"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("mensagem_resposta"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("xml_evento_path"), QStringLiteral("TEXT NULL")),
            now(QStringLiteral("created_at")),
        },
        {}};
    return t;
}

// competencia, data_inicio and data_fim are all nullable, and the table has no CHECK that ties
// them to tipo_filtro; whoever inserts must keep them consistent.
const TableDef& exportacoes()
{
    static const TableDef t{
        QStringLiteral("exportacoes"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("empresa_id"), QStringLiteral("INTEGER NOT NULL REFERENCES empresas (id)")),
            req(QStringLiteral("ambiente"), QStringLiteral("INTEGER NOT NULL")),
            req(QStringLiteral("tipo_filtro"), QStringLiteral("INTEGER NOT NULL")),
            opt(QStringLiteral("competencia"), QStringLiteral("TEXT NULL")),
            opt(QStringLiteral("data_inicio"), QStringLiteral("INTEGER NULL")),
            opt(QStringLiteral("data_fim"), QStringLiteral("INTEGER NULL")),
            req(QStringLiteral("quantidade_notas"), QStringLiteral("INTEGER NOT NULL")),
            req(QStringLiteral("arquivo_zip_path"), QStringLiteral("TEXT NOT NULL")),
            now(QStringLiteral("exportada_em")),
        },
        {}};
    return t;
}

// A pure link table without an id: the composite key lets a note occur once per export, while the
// same note may belong to several exports. It is the one definition here that uses
// tableConstraints.
const TableDef& exportacaoNotas()
{
    static const TableDef t{
        QStringLiteral("exportacao_notas"),
        {
            req(QStringLiteral("exportacao_id"), QStringLiteral("INTEGER NOT NULL REFERENCES exportacoes (id)")),
            req(QStringLiteral("nota_id"), QStringLiteral("INTEGER NOT NULL REFERENCES notas (id)")),
        },
        QStringLiteral("PRIMARY KEY (exportacao_id, nota_id)")};
    return t;
}

// nota_id is nullable, so an entry can be written for an action that concerns no note.
const TableDef& logEntries()
{
    static const TableDef t{
        QStringLiteral("log_entries"),
        {
            opt(QStringLiteral("id"), kId),
            req(QStringLiteral("acao"), QStringLiteral("INTEGER NOT NULL")),
            opt(QStringLiteral("nota_id"), QStringLiteral("INTEGER NULL REFERENCES notas (id)")),
            req(QStringLiteral("detalhe"), QStringLiteral("TEXT NOT NULL")),
            now(QStringLiteral("ocorrida_em")),
        },
        {}};
    return t;
}

// Each table comes after those it references, for example notas after empresas, tomadores and
// servicos. A new table must be listed here, because createAll() and upgrade() create only what
// this list contains.
const std::vector<const TableDef*>& tables()
{
    static const std::vector<const TableDef*> all{&empresas(),    &certificadoMeta(), &tomadores(),
                                                  &servicos(),    &notas(),           &notaEventos(),
                                                  &exportacoes(), &exportacaoNotas(), &logEntries()};
    return all;
}

// Exact, case-sensitive lookup; callers must handle null for a name outside the list.
const TableDef* table(const QString& name)
{
    for (const TableDef* t : tables())
        if (t->name == name)
            return t;
    return nullptr;
}

// Kept as a separate statement because openAndUpgrade() also runs it alone, for files that never
// go through mainIndexes().
const QString& indiceDaListaDeNotas()
{
    // The notes list's order within a company and environment; the rowid
    // (id) ends every entry, so the index serves the whole order.
    static const QString sql =
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_lista ON notas (empresa_id, ambiente, created_at)");
    return sql;
}

// IF NOT EXISTS compares names only. Changing an index's columns under its old name therefore has
// no effect on existing files unless the upgrade drops the old index first, as the step for
// versions below 10 does.
const QStringList& mainIndexes()
{
    // The unique entries carry data rules, not just speed. With idx_notas_numeracao, company 1 can
    // use environment 2, series '1', number 7 once, while company 2 may use the same three values.
    // The WHERE on chave_acesso leaves notes without a key out of the index, so any number of them
    // can coexist.
    static const QStringList list{
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_empresas_cnpj ON empresas (cnpj)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_empresa_id ON notas (empresa_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_servicos_empresa_id ON servicos (empresa_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_exportacoes_empresa_id ON exportacoes (empresa_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_ambiente_competencia ON notas (ambiente, competencia)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_ambiente_status ON notas (ambiente, status)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_chave_acesso ON notas (chave_acesso) "
                       "WHERE chave_acesso IS NOT NULL"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_notas_numeracao ON notas "
                       "(empresa_id, ambiente, serie_dps, numero_dps)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_tomadores_documento ON tomadores (empresa_id, documento)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_nota_eventos_nota_id ON nota_eventos (nota_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_exportacao_notas_exportacao_id ON exportacao_notas "
                       "(exportacao_id)"),
        indiceDaListaDeNotas(),
    };
    return list;
}

// The two partial indexes skip rows whose reference is NULL, which keeps them small. A search such
// as servico_id = 5 can still use one, since equality already rules out NULL.
const QStringList& secondaryIndexes()
{
    static const QStringList list{
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_tomador_id ON notas (tomador_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_servico_id ON notas (servico_id) "
                       "WHERE servico_id IS NOT NULL"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_notas_nota_original_id ON notas (nota_original_id) "
                       "WHERE nota_original_id IS NOT NULL"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_tomadores_ativo ON tomadores (ativo)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_servicos_ativo ON servicos (ativo)"),
    };
    return list;
}

} // namespace Schema
