/*
 * Exercises AppDatabase on SQLite files in temporary directories: the schema of a new file, column
 * checks, constraints, nested transactions, change announcements and upgrades from older versions.
 * The helpers insert valid rows through the typed companions and read results back with plain SQL.
 * The upgrade tests depend on an order: an old file is written, a raw connection adds rows and
 * closes at the end of its block, and then AppDatabase takes over the same path. Because
 * AppDatabase opens the file lazily, the upgrade runs at the first query, which is why those tests
 * begin by reading user_version.
 */
#include "core/errors/AppException.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/db/RecordReaders.h"
#include "data/db/WatchedQuery.h"
#include "support/OldSchemas.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

namespace {

// Collects column 0 of each row as text, in row order. Tests that need several columns join them
// in SQL, as in `id || ':' || ativa`.
QStringList strings(AppDatabase& db, const QString& sql, const SqlArgs& args = {})
{
    QStringList out;
    db.select(sql, args, [&](SQLite::Statement& st) { out << QString::fromUtf8(st.getColumn(0).getText()); });
    return out;
}

qint64 integer(AppDatabase& db, const QString& sql, const SqlArgs& args = {})
{
    return std::get<qint64>(db.selectValue(sql, args));
}

QStringList columns(AppDatabase& db, const QString& table)
{
    return strings(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
}

// sqlite_master keeps the text of the CREATE statement without IF NOT EXISTS, so a test can
// compare an index's columns and their order. An unknown name gives an empty string.
QString indexSql(AppDatabase& db, const QString& name)
{
    const QStringList sql = strings(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name});
    return sql.isEmpty() ? QString() : sql.first();
}

// Uses the typed insert, so the row goes through the length checks and the table is announced as
// changed; the notification tests depend on that. A CNPJ can be used once per database.
qint64 empresa(AppDatabase& db, const QString& cnpj)
{
    return db.insert(db.empresas(),
                     EmpresasCompanion::insert(cnpj, QStringLiteral("Empresa ") + cnpj, QStringLiteral("3550308"),
                                               QStringLiteral("a@b.com"))
                         .columns());
}

// The default document suits one client per company, because (empresa_id, documento) is unique. A
// second client of the same company needs another document.
qint64 tomador(AppDatabase& db, qint64 empresaId, const QString& documento = QStringLiteral("12345678909"))
{
    return db.insert(db.tomadores(), TomadoresCompanion::insert(empresaId, documento, 1, QStringLiteral("Cliente"),
                                                                QStringLiteral("Rua A"), QStringLiteral("1"),
                                                                QStringLiteral("Centro"), QStringLiteral("3550308"),
                                                                QStringLiteral("01001000"), QStringLiteral("SP"))
                                         .columns());
}

// Builds the note without inserting it. The series is left to its default, so two notes of one
// company clash when they are given the same `numero`.
NotasCompanion nota(qint64 empresaId, qint64 tomadorId, qint64 numero)
{
    NotasCompanion c = NotasCompanion::insert(empresaId, 2, QStringLiteral("2026-11"), tomadorId,
                                              QStringLiteral("Consultoria"), QStringLiteral("115011000"),
                                              QStringLiteral("010601"), 10000);
    c.numeroDps = numero;
    return c;
}

// Listed in creation order, since the test compares this list with sqlite_master sorted by rowid.
const QStringList kTables{QStringLiteral("empresas"),     QStringLiteral("certificado_meta"),
                          QStringLiteral("tomadores"),    QStringLiteral("servicos"),
                          QStringLiteral("notas"),        QStringLiteral("nota_eventos"),
                          QStringLiteral("exportacoes"),  QStringLiteral("exportacao_notas"),
                          QStringLiteral("log_entries")};

// Takes the index names out of the schema's own SQL: the text after "EXISTS " up to the next
// space. "... EXISTS idx_notas_numeracao ON notas ..." gives "idx_notas_numeracao". The sort
// matches the ORDER BY name of the queries it is compared with.
QStringList allIndexNames()
{
    QStringList names;
    for (const QString& sql : Schema::mainIndexes() + Schema::secondaryIndexes())
        names << sql.section(QStringLiteral("EXISTS "), 1).section(QLatin1Char(' '), 0, 0);
    names.sort();
    return names;
}

} // namespace

TEST(AppDatabaseTest, NewFileHasTheCurrentSchema)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("fiscora.sqlite")));
    EXPECT_FALSE(QFile::exists(db.filePath())) << "the file opens at the first statement, not before";

    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 14);
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA foreign_keys")), 1);
    // The LIKE filter drops SQLite's internal tables, such as sqlite_sequence, which are not part
    // of the declared schema.
    EXPECT_EQ(strings(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "AND name NOT LIKE 'sqlite_%' ORDER BY rowid")),
              kTables);
    // List equality also compares positions, so a column created in another place fails here, not
    // just a missing one.
    for (const TableDef* table : Schema::tables())
        EXPECT_EQ(columns(db, table->name), table->columnNames()) << table->name.toStdString();
    EXPECT_EQ(strings(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                         "AND name NOT LIKE 'sqlite_%' ORDER BY name")),
              allIndexNames());
    // The comparison above takes both sides from Schema, so an index dropped from its lists would
    // go unnoticed there. The fixed count catches that, and has to change whenever an index is
    // added or removed.
    EXPECT_EQ(allIndexNames().size(), 17);
}

TEST(AppDatabaseTest, DefaultsAndInstantsRoundTrip)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    const qint64 id = empresa(db, QStringLiteral("11222333000181"));
    std::optional<Empresa> e;
    db.select(QStringLiteral("SELECT %1 FROM empresas WHERE id = ?").arg(RecordReaders::selectList(db.empresas())),
              {id}, [&](SQLite::Statement& st) { e = RecordReaders::empresa(st); });
    ASSERT_TRUE(e);
    // None of these values was given to the insert, so they show the defaults of the columns.
    EXPECT_EQ(e->ambienteAtivo, 2);
    EXPECT_EQ(e->serieDps, QStringLiteral("1"));
    EXPECT_EQ(e->opcaoSimplesNacional, 0);
    EXPECT_FALSE(e->ativa);
    EXPECT_FALSE(e->imExigidaMunicipio.has_value());
    // The row's instant and the current time are taken at different moments, and the stored one
    // has lost its fraction of a second, hence the margin of 5 seconds.
    EXPECT_LE(qAbs(e->createdAt.secsTo(QDateTime::currentDateTime())), 5);

    // An instant keeps whole seconds only: 10:15:30.900 reads back as 10:15:30.
    const QDateTime comFracao(QDate(2026, 3, 4), QTime(10, 15, 30, 900));
    EmpresasCompanion c;
    c.updatedAt = comFracao;
    db.update(db.empresas(), c.columns(), QStringLiteral("id = ?"), {id});
    db.select(QStringLiteral("SELECT %1 FROM empresas WHERE id = ?").arg(RecordReaders::selectList(db.empresas())),
              {id}, [&](SQLite::Statement& st) { e = RecordReaders::empresa(st); });
    EXPECT_EQ(e->updatedAt.toLocalTime(), QDateTime(QDate(2026, 3, 4), QTime(10, 15, 30)));
}

TEST(AppDatabaseTest, LengthAndRequiredChecksNameTheColumnBeforeSqlite)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    struct Case
    {
        ColumnValues values;
        QString column;
    };
    // One bad column per case: a CNPJ of 13 digits instead of 14, a name of 151 characters where
    // 150 fit, a municipality code of 6 digits instead of 7, and no name at all. The last is
    // written as a raw column list because the companion's insert() demands the name.
    const std::vector<Case> cases{
        {EmpresasCompanion::insert(QStringLiteral("1122233300018"), QStringLiteral("X"), QStringLiteral("3550308"),
                                   QStringLiteral("a@b.c"))
             .columns(),
         QStringLiteral("cnpj")},
        {EmpresasCompanion::insert(QStringLiteral("11222333000181"), QString(151, QLatin1Char('x')),
                                   QStringLiteral("3550308"), QStringLiteral("a@b.c"))
             .columns(),
         QStringLiteral("razao_social")},
        {EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("X"), QStringLiteral("355030"),
                                   QStringLiteral("a@b.c"))
             .columns(),
         QStringLiteral("codigo_municipio_ibge")},
        {{{QStringLiteral("cnpj"), QStringLiteral("11222333000181")}}, QStringLiteral("razao_social")},
    };
    // Only InvalidDataException is caught. If a bad value got as far as SQLite, its own exception
    // would escape the loop and fail the test, which is how the order of the checks is proved.
    for (const Case& c : cases) {
        try {
            db.insert(db.empresas(), c.values);
            ADD_FAILURE() << "accepted a bad " << c.column.toStdString();
        } catch (const InvalidDataException& e) {
            EXPECT_TRUE(e.mensagem().contains(c.column)) << e.mensagem().toStdString();
        }
    }
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM empresas")), 0);

    // 150 characters, accents counted as one each, are accepted.
    const QString nome = QString(149, QLatin1Char('a')) + QStringLiteral("ç");
    // The name has 150 characters but 151 bytes in UTF-8, as "ç" takes two, so a limit counted in
    // bytes would refuse it.
    EXPECT_NO_THROW(db.insert(db.empresas(), EmpresasCompanion::insert(QStringLiteral("11222333000181"), nome,
                                                                       QStringLiteral("3550308"),
                                                                       QStringLiteral("a@b.c"))
                                                 .columns()));
}

TEST(AppDatabaseTest, ConstraintsOfTheDataModel)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    const qint64 e = empresa(db, QStringLiteral("11222333000181"));
    EXPECT_THROW(empresa(db, QStringLiteral("11222333000181")), SQLite::Exception) << "one company per CNPJ";

    const qint64 t = tomador(db, e);
    const qint64 n1 = db.insert(db.notas(), nota(e, t, 1).columns());
    const qint64 n2 = db.insert(db.notas(), nota(e, t, 2).columns());
    // Same company, environment, series and number as the second note, which the unique numbering
    // index forbids.
    EXPECT_THROW(db.insert(db.notas(), nota(e, t, 2).columns()), SQLite::Exception) << "number reused";

    // Any number of notes without a key, but never two with the same key.
    NotasCompanion chave;
    chave.chaveAcesso = std::optional<QString>(QString(50, QLatin1Char('1')));
    // SQLite treats NULLs as distinct in a unique index, so both notes could be stored without a
    // key. The first takes the key here, and the same update on the second must then fail.
    db.update(db.notas(), chave.columns(), QStringLiteral("id = ?"), {n1});
    EXPECT_THROW(db.update(db.notas(), chave.columns(), QStringLiteral("id = ?"), {n2}), SQLite::Exception);

    // A note named by the activity log cannot be deleted while enforcement is on.
    LogEntriesCompanion log = LogEntriesCompanion::insert(3, QStringLiteral("Substitui"));
    log.notaId = std::optional<qint64>(n2);
    db.insert(db.logEntries(), log.columns());
    EXPECT_THROW(db.deleteWhere(db.notas(), QStringLiteral("id = ?"), {n2}), SQLite::Exception);
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM notas")), 2);
}

TEST(AppDatabaseTest, NestedTransactionsAreSavepoints)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    db.transaction([&] {
        empresa(db, QStringLiteral("11222333000181"));
        try {
            // The inner exception undoes just the inner savepoint. It is caught inside the outer
            // action, so the outer transaction goes on and commits the first company.
            db.transaction([&] {
                empresa(db, QStringLiteral("11444777000161"));
                throw BusinessException(QStringLiteral("desiste"));
            });
        } catch (const BusinessException&) {
        }
        EXPECT_TRUE(db.inTransaction());
    });
    EXPECT_EQ(strings(db, QStringLiteral("SELECT cnpj FROM empresas")), QStringList{QStringLiteral("11222333000181")});

    // An exception that leaves the outer action rolls everything back.
    EXPECT_THROW(db.transaction([&] {
        empresa(db, QStringLiteral("11444777000161"));
        // Repeats the CNPJ inserted one level up, so the unique constraint fails inside the
        // savepoint. Nobody catches it in the outer action, so both inserts are undone and the
        // count stays at 1.
        db.transaction([&] { empresa(db, QStringLiteral("11444777000161")); });
    }),
                 SQLite::Exception);
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM empresas")), 1);
    // A failed outer transaction must also leave the object outside any transaction, or the next
    // one would be taken for a nested one.
    EXPECT_FALSE(db.inTransaction());
}

TEST(AppDatabaseTest, TypedWritesAnnounceAfterCommitAndCustomStatementsDoNot)
{
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    // The spy has to exist before the first write. No event loop runs in this test, so the count
    // of 1 below also shows that the signal is emitted before transaction() returns.
    QSignalSpy spy(&db, &AppDatabase::tablesChanged);

    db.transaction([&] {
        empresa(db, QStringLiteral("11222333000181"));
        EXPECT_EQ(spy.count(), 0) << "nothing is announced before the commit";
    });
    ASSERT_EQ(spy.count(), 1);
    // takeFirst() empties the spy, so the zero counts further down speak of the later writes
    // alone.
    EXPECT_EQ(spy.takeFirst().at(0).toStringList(), QStringList{QStringLiteral("empresas")});

    EXPECT_THROW(db.transaction([&] {
        empresa(db, QStringLiteral("11444777000161"));
        throw BusinessException(QStringLiteral("x"));
    }),
                 BusinessException);
    EXPECT_EQ(spy.count(), 0) << "a rolled-back write is not announced";

    // Raw SQL changes the row but does not say which table it touched, so listeners hear nothing.
    // Code that needs watchers to refresh has to use the typed writes.
    db.customStatement(QStringLiteral("UPDATE empresas SET razao_social = 'Outra'"));
    EXPECT_EQ(spy.count(), 0);
}

TEST(AppDatabaseTest, WatchedQueryDeliversAgainAfterTypedWriteOnly)
{
    // QCoreApplication keeps a reference to argc, so the variable must outlive it and is declared
    // first.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    TempDir dir;
    AppDatabase db(dir.file(QStringLiteral("f.sqlite")));
    QList<qint64> deliveries;
    // Declared after `db` and `deliveries`, so it is destroyed before them; the query's lambdas
    // refer to both.
    QObject owner;
    new WatchedQuery<qint64>(
        db, {QStringLiteral("empresas")},
        [&db] { return std::get<qint64>(db.selectValue(QStringLiteral("SELECT COUNT(*) FROM empresas"))); },
        [&](const qint64& n) { deliveries << n; }, {}, &owner);
    // Waits for the initial result before writing. Otherwise the first delivery could already
    // count the new company and the list would start with 1.
    ASSERT_TRUE(waitUntil([&] { return deliveries == QList<qint64>{0}; }));

    empresa(db, QStringLiteral("11222333000181"));
    ASSERT_TRUE(waitUntil([&] { return deliveries == (QList<qint64>{0, 1}); }));

    // Makes the real count 2. If this insert or the next one made the query run again, a 2 would
    // show up in `deliveries`.
    db.customStatement(QStringLiteral("INSERT INTO empresas (cnpj, razao_social, codigo_municipio_ibge, email) "
                                      "VALUES ('11444777000161', 'B', '3550308', 'b@c.d')"));
    tomador(db, 1); // a typed write to a table the query does not read
    // There is no event to wait for when nothing should happen, so a fixed pause gives an unwanted
    // delivery time to arrive.
    QTest::qWait(200);
    EXPECT_EQ(deliveries, (QList<qint64>{0, 1}));
}

TEST(AppDatabaseUpgradeTest, Version11GainsColumnsInOrderWithoutRebuilds)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("v11.sqlite"));
    OldSchemas::create(path, 11);
    qint64 notasRoot = 0;
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email, ativa) "
                 "VALUES (1, '11222333000181', 'A', '3550308', 'a@b.c', 1)");
        // The root page is where the table's B-tree starts. ALTER TABLE ADD COLUMN leaves it
        // alone, while copying into a new table would give another page, so comparing it after the
        // upgrade detects a rebuild.
        notasRoot = raw.execAndGet("SELECT rootpage FROM sqlite_master WHERE name = 'notas'").getInt64();
    }
    // Derives the old layout from the current one by taking out the six columns added since
    // version 11, so the list follows later changes to the other columns.
    const QStringList notasAntes = [&] {
        QStringList c = Schema::notas().columnNames();
        c.removeOne(QStringLiteral("codigo_municipio_ibge_prestacao"));
        for (const char* n : {"iss_retido", "base_iss_centavos", "aliquota_iss_escalada", "iss_retido_centavos",
                              "valor_liquido_centavos"})
            c.removeOne(QString::fromLatin1(n));
        return c;
    }();

    AppDatabase db(path);
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 14);
    // In the order the upgrade adds them. ADD COLUMN appends at the end of a table, so the
    // expected layout is the old columns followed by these.
    const QStringList novas{QStringLiteral("codigo_municipio_ibge_prestacao"), QStringLiteral("iss_retido"),
                            QStringLiteral("base_iss_centavos"),           QStringLiteral("aliquota_iss_escalada"),
                            QStringLiteral("iss_retido_centavos"),         QStringLiteral("valor_liquido_centavos")};
    EXPECT_EQ(columns(db, QStringLiteral("notas")), notasAntes + novas);
    EXPECT_EQ(columns(db, QStringLiteral("empresas")).last(), QStringLiteral("p_tot_trib_sn_escalada"));
    EXPECT_EQ(integer(db, QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'notas'")), notasRoot);
    EXPECT_EQ(strings(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'tmp_for_copy_%'")),
              QStringList{});
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA foreign_keys")), 1);
}

TEST(AppDatabaseUpgradeTest, Version9GivesEverythingToTheLowestCompany)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("v9.sqlite"));
    OldSchemas::create(path, 9);
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        // Id 7 is inserted before id 3, so a choice by insertion order would give a different
        // company from the choice by lowest id.
        raw.exec("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email, serie_dps) VALUES "
                 "(7, '11444777000161', 'Sete', '3550308', 's@e.te', '2'), "
                 "(3, '11222333000181', 'Tres', '3304557', 't@r.es', '1')");
        // At this version the rows carry no empresa_id; the upgrade has to supply it here and for
        // the services, notes, exports and certificate below.
        raw.exec("INSERT INTO tomadores (id, documento, tipo_documento, nome_razao_social, logradouro, numero, "
                 "bairro, codigo_municipio_ibge, cep, uf) VALUES (1, '12345678909', 1, 'Cliente', 'Rua', '1', 'B', "
                 "'3550308', '01001000', 'SP')");
        raw.exec("INSERT INTO servicos (id, descricao, codigo_nbs, codigo_tributacao_nacional_iss) "
                 "VALUES (1, 'Consultoria', '115011000', '010601')");
        // The second note has neither key nor service, to check that NULLs come through the copy.
        // The query further down prints the missing service as '-'.
        raw.exec("INSERT INTO notas (id, ambiente, status, chave_acesso, serie_dps, numero_dps, competencia, "
                 "tomador_id, servico_id, descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos) VALUES "
                 "(1, 2, 2, 'K1', '1', 1, '2025-01', 1, 1, 'Consultoria', '115011000', '010601', 150000), "
                 "(2, 2, 0, NULL, '1', 2, '2025-02', 1, NULL, 'Outro', '115011000', '010601', 990)");
        raw.exec("INSERT INTO exportacoes (id, ambiente, tipo_filtro, competencia, quantidade_notas, "
                 "arquivo_zip_path) VALUES (1, 2, 1, '2025-01', 1, '/tmp/x.zip')");
        raw.exec("INSERT INTO exportacao_notas (exportacao_id, nota_id) VALUES (1, 1)");
        raw.exec("INSERT INTO certificado_meta (id, subject_cn, valido_de, valido_ate, storage_key) "
                 "VALUES (1, 'TRES:11222333000181', 1700000000, 1800000000, 'cert_a1_bytes_3')");
    }

    AppDatabase db(path);
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 14);
    // The lowest id also becomes the active company, and the other one stays inactive.
    EXPECT_EQ(strings(db, QStringLiteral("SELECT id || ':' || ativa FROM empresas ORDER BY id")),
              (QStringList{QStringLiteral("3:1"), QStringLiteral("7:0")}));
    // DISTINCT must return exactly one value, 3. An empty table would return none and fail, which
    // is why the raw inserts put at least one row in each of these five tables.
    for (const char* table : {"certificado_meta", "tomadores", "servicos", "notas", "exportacoes"}) {
        EXPECT_EQ(strings(db, QStringLiteral("SELECT DISTINCT empresa_id FROM %1").arg(QString::fromLatin1(table))),
                  QStringList{QStringLiteral("3")})
            << table;
        EXPECT_EQ(columns(db, QString::fromLatin1(table)), Schema::table(QString::fromLatin1(table))->columnNames())
            << table;
    }
    EXPECT_EQ(columns(db, QStringLiteral("empresas")).mid(0, 3),
              (QStringList{QStringLiteral("id"), QStringLiteral("cnpj"), QStringLiteral("razao_social")}));
    EXPECT_TRUE(columns(db, QStringLiteral("empresas")).contains(QStringLiteral("ultima_nfse_emitida")));
    // Rows survive the rebuild with their values.
    EXPECT_EQ(strings(db, QStringLiteral("SELECT id || ':' || status || ':' || valor_centavos || ':' || "
                                         "IFNULL(servico_id, '-') FROM notas ORDER BY id")),
              (QStringList{QStringLiteral("1:2:150000:1"), QStringLiteral("2:0:990:-")}));
    // This row points at a note and an export, both in tables the upgrade changed, and must not be
    // lost with the old copies.
    EXPECT_EQ(integer(db, QStringLiteral("SELECT COUNT(*) FROM exportacao_notas")), 1);
    // Index 8 in its four-column form, index 9 per company.
    EXPECT_EQ(indexSql(db, QStringLiteral("idx_notas_numeracao")),
              QStringLiteral("CREATE UNIQUE INDEX idx_notas_numeracao ON notas (empresa_id, ambiente, serie_dps, "
                             "numero_dps)"));
    EXPECT_EQ(indexSql(db, QStringLiteral("idx_tomadores_documento")),
              QStringLiteral("CREATE UNIQUE INDEX idx_tomadores_documento ON tomadores (empresa_id, documento)"));
    EXPECT_EQ(strings(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' "
                                         "AND name NOT LIKE 'sqlite_%' ORDER BY name")),
              allIndexNames());
    EXPECT_TRUE(strings(db, QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_check")).isEmpty());
}

TEST(AppDatabaseUpgradeTest, Version3KeepsEveryNoteAndRenumbersDuplicates)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("v3.sqlite"));
    OldSchemas::create(path, 3);
    {
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("INSERT INTO empresas (id, cnpj, razao_social, codigo_municipio_ibge, email) "
                 "VALUES (1, '11222333000181', 'Um', '3550308', 'u@m.br')");
        raw.exec("INSERT INTO tomadores (id, documento, tipo_documento, nome_razao_social, logradouro, numero, "
                 "bairro, codigo_municipio_ibge, cep, uf) VALUES (1, '12345678909', 1, 'C', 'R', '1', 'B', "
                 "'3550308', '01001000', 'SP')");
        // Three notes share series 1, number 5; the authorised one is not the oldest.
        raw.exec("INSERT INTO notas (id, ambiente, status, serie_dps, numero_dps, competencia, tomador_id, "
                 "descricao_servico, codigo_nbs, codigo_trib_iss, valor_centavos) VALUES "
                 "(1, 2, 3, '1', 5, '2024-01', 1, 'a', '115011000', '010601', 100), "
                 "(2, 2, 2, '1', 5, '2024-01', 1, 'b', '115011000', '010601', 200), "
                 "(3, 2, 0, '1', 5, '2024-01', 1, 'c', '115011000', '010601', 300), "
                 "(4, 2, 0, '1', 6, '2024-01', 1, 'd', '115011000', '010601', 400)");
    }
    AppDatabase db(path);
    EXPECT_EQ(integer(db, QStringLiteral("PRAGMA user_version")), 14);
    // The highest number in use is 6, so replacements start at 7. Note 2, the authorised one,
    // keeps 5; note 1 becomes 7 and note 3 becomes 8, in id order. Note 4 had no duplicate and
    // keeps 6.
    EXPECT_EQ(strings(db, QStringLiteral("SELECT id || ':' || numero_dps FROM notas ORDER BY id")),
              (QStringList{QStringLiteral("1:7"), QStringLiteral("2:5"), QStringLiteral("3:8"), QStringLiteral("4:6")}));
    // The raw insert named neither column: the company gets series 1 and, being the sole one, is
    // active.
    EXPECT_EQ(strings(db, QStringLiteral("SELECT serie_dps || ':' || ativa FROM empresas")),
              QStringList{QStringLiteral("1:1")});
    // An upgraded file must end with the same columns in the same order as a new one, even from
    // this old a version.
    for (const TableDef* table : Schema::tables())
        EXPECT_EQ(columns(db, table->name), table->columnNames()) << table->name.toStdString();
}

TEST(AppDatabaseUpgradeTest, NewerFileIsRefusedUntouched)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("v15.sqlite"));
    {
        // Builds a file one version above the current 14, with a table this program does not know.
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        raw.exec("CREATE TABLE futuro (x INTEGER)");
        raw.exec("PRAGMA user_version = 15");
    }
    AppDatabase db(path);
    try {
        // Called explicitly because the constructor does not touch the file, so the refusal can be
        // caught here.
        db.open();
        FAIL() << "opened a file of a newer version";
    } catch (const AppException& e) {
        EXPECT_TRUE(e.mensagem().contains(QStringLiteral("versão mais nova"))) << e.mensagem().toStdString();
        EXPECT_EQ(e.codigoErro(), QStringLiteral("BANCO_VERSAO_NOVA"));
    }
    // Reads through a separate read-only connection, so the check cannot alter the file. The
    // version must still be 15 and no table of ours may have been created.
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("PRAGMA user_version").getInt(), 15);
    EXPECT_FALSE(raw.tableExists("empresas"));
}
