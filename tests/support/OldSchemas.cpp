#include "support/OldSchemas.h"

#include "data/db/Schema.h"

#include <QStringList>

#include <SQLiteCpp/Database.h>

#include <stdexcept>

namespace {
QString without(const TableDef& table, const QStringList& columns)
{
    TableDef old = table;
    std::erase_if(old.columns, [&](const ColumnDef& c) { return columns.contains(c.name); });
    return old.createSql();
}

void exec(SQLite::Database& db, const QString& sql) { db.exec(sql.toStdString()); }

const QStringList kNotasV12V13{QStringLiteral("codigo_municipio_ibge_prestacao"), QStringLiteral("iss_retido"),
                               QStringLiteral("base_iss_centavos"),           QStringLiteral("aliquota_iss_escalada"),
                               QStringLiteral("iss_retido_centavos"),         QStringLiteral("valor_liquido_centavos")};
const QString kEmpresaId = QStringLiteral("empresa_id");
} // namespace

namespace OldSchemas {

void create(const QString& path, int version)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (version == 11) {
        exec(db, without(Schema::empresas(), {QStringLiteral("p_tot_trib_sn_escalada")}));
        exec(db, Schema::certificadoMeta().createSql());
        exec(db, Schema::tomadores().createSql());
        exec(db, Schema::servicos().createSql());
        exec(db, without(Schema::notas(), kNotasV12V13));
        for (const TableDef* t : {&Schema::notaEventos(), &Schema::exportacoes(), &Schema::exportacaoNotas(),
                                  &Schema::logEntries()})
            exec(db, t->createSql());
        for (const QString& sql : Schema::mainIndexes() + Schema::secondaryIndexes())
            exec(db, sql);
    } else if (version == 9) {
        exec(db, without(Schema::empresas(), {QStringLiteral("ativa"), QStringLiteral("ultima_nfse_emitida"),
                                              QStringLiteral("p_tot_trib_sn_escalada")}));
        exec(db, without(Schema::certificadoMeta(), {kEmpresaId}));
        exec(db, without(Schema::tomadores(), {kEmpresaId}));
        exec(db, without(Schema::servicos(), {kEmpresaId}));
        exec(db, without(Schema::notas(), QStringList{kEmpresaId} + kNotasV12V13));
        exec(db, Schema::notaEventos().createSql());
        exec(db, without(Schema::exportacoes(), {kEmpresaId}));
        exec(db, Schema::exportacaoNotas().createSql());
        exec(db, Schema::logEntries().createSql());
        for (const char* sql : {
                 "CREATE UNIQUE INDEX idx_empresas_cnpj ON empresas (cnpj)",
                 "CREATE INDEX idx_notas_ambiente_competencia ON notas (ambiente, competencia)",
                 "CREATE INDEX idx_notas_ambiente_status ON notas (ambiente, status)",
                 "CREATE UNIQUE INDEX idx_notas_chave_acesso ON notas (chave_acesso) WHERE chave_acesso IS NOT NULL",
                 "CREATE UNIQUE INDEX idx_notas_numeracao ON notas (ambiente, serie_dps, numero_dps)",
                 "CREATE UNIQUE INDEX idx_tomadores_documento ON tomadores (documento)",
                 "CREATE INDEX idx_nota_eventos_nota_id ON nota_eventos (nota_id)",
                 "CREATE INDEX idx_exportacao_notas_exportacao_id ON exportacao_notas (exportacao_id)",
             })
            db.exec(sql);
        for (const QString& sql : Schema::secondaryIndexes())
            exec(db, sql);
    } else if (version == 3) {
        // Before the series of the companies and the numbering index.
        exec(db, without(Schema::empresas(),
                         {QStringLiteral("serie_dps"), QStringLiteral("inscricao_municipal"),
                          QStringLiteral("im_exigida_municipio"), QStringLiteral("ativa"),
                          QStringLiteral("ultima_nfse_emitida"), QStringLiteral("p_tot_trib_sn_escalada")}));
        exec(db, without(Schema::tomadores(), {kEmpresaId}));
        exec(db, without(Schema::servicos(), {kEmpresaId}));
        exec(db, without(Schema::notas(), QStringList{kEmpresaId} + kNotasV12V13));
        exec(db, Schema::logEntries().createSql());
    } else {
        throw std::invalid_argument("unknown old schema version");
    }
    db.exec("PRAGMA user_version = " + std::to_string(version));
}

} // namespace OldSchemas
