/*
 * Runs the repositories and the activity log against an SQLite file in a temporary directory, so
 * unique indexes, foreign keys and ordering are the database's own. The fixture opens one
 * AppDatabase and builds each repository on it, so a row written through one of them or by raw SQL
 * is visible to the others. Companies are created before clients, services and notes, because
 * those rows name a company id. Several tests push a timestamp back to second 1000 with raw SQL,
 * which shows whether a later write refreshed it without having to wait for the clock.
 */
#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/CertificadoMetaRepo.h"
#include "data/repositories/EmpresaRepo.h"
#include "data/repositories/ServicoRepo.h"
#include "data/repositories/TomadorRepo.h"
#include "services/log/LogService.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <QCoreApplication>
#include <QTest>

#include <SQLiteCpp/Exception.h>

#include <gtest/gtest.h>

namespace {

class RepositoriosTest : public ::testing::Test
{
protected:
    // Declaration order matters: db opens a file inside dir and the repositories are built on db.
    // Destruction runs in reverse, so the database goes before the directory object that holds its
    // file.
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    EmpresaRepo empresas{db};
    TomadorRepo tomadores{db};
    ServicoRepo servicos{db};
    CertificadoMetaRepo certificados{db};
    LogService log{db};

    // Gives only the CNPJ, the name and two fixed values. The row comes back from the repository,
    // so a test can read the id and the ativa flag that were assigned on creation.
    Empresa criar(const QString& cnpj, const QString& razao)
    {
        return empresas.criar(EmpresasCompanion::insert(cnpj, razao, QStringLiteral("3550308"), QStringLiteral("e@x.br")));
    }

    // Companies whose ids are exactly the given ones (ids are never reused).
    void criarComIds(const QList<qint64>& ids)
    {
        // The id doubles as the CNPJ, padded to 14 digits: id 5 becomes 00000000000005. Distinct
        // ids therefore cannot collide on the unique CNPJ. In an empty table the first id of the
        // list becomes the active company, which several tests rely on.
        for (qint64 id : ids) {
            EmpresasCompanion c = EmpresasCompanion::insert(QStringLiteral("%1").arg(id, 14, 10, QLatin1Char('0')),
                                                            QStringLiteral("Empresa %1").arg(id),
                                                            QStringLiteral("3550308"), QStringLiteral("e@x.br"));
            c.id = id;
            empresas.criar(c);
        }
    }

    // The person type follows from the document's length: 11 digits give 1 and any other length
    // gives 2. Returns the new id, and lets SQLite's exception through when the document is
    // already taken in that company.
    qint64 tomador(qint64 empresaId, const QString& documento, const QString& nome)
    {
        return tomadores.inserir(TomadoresCompanion::insert(empresaId, documento, documento.size() == 11 ? 1 : 2, nome,
                                                            QStringLiteral("Rua"), QStringLiteral("1"),
                                                            QStringLiteral("Centro"), QStringLiteral("3550308"),
                                                            QStringLiteral("01001000"), QStringLiteral("SP")));
    }

    // Inserts straight into the table, so the note goes through no repository, yet the database's
    // constraints still apply. The company, and the client named by tomadorId, must exist first.
    qint64 nota(qint64 empresaId, qint64 tomadorId, qint64 numero, std::optional<qint64> servicoId = std::nullopt)
    {
        NotasCompanion c = NotasCompanion::insert(empresaId, 2, QStringLiteral("2026-11"), tomadorId,
                                                  QStringLiteral("Servico"), QStringLiteral("115011000"),
                                                  QStringLiteral("010601"), 1000);
        c.numeroDps = numero;
        c.servicoId = servicoId;
        return db.insert(db.notas(), c.columns());
    }

    // Reports 0 when no company is active. The ids used in these tests are positive, so 0 cannot
    // be mistaken for one.
    qint64 ativaId()
    {
        auto a = empresas.obterAtiva();
        return a ? a->id : 0;
    }
};

} // namespace

TEST_F(RepositoriosTest, FirstCompanyIsActiveAndLaterOnesAreNot)
{
    const Empresa a = criar(QStringLiteral("11222333000181"), QStringLiteral("Beta"));
    // The names are chosen so that name order is the reverse of creation order. A list sorted by
    // id would put Beta first and fail below.
    const Empresa b = criar(QStringLiteral("11444777000161"), QStringLiteral("Alfa"));
    EXPECT_TRUE(a.ativa);
    EXPECT_FALSE(b.ativa);
    EXPECT_EQ(ativaId(), a.id);
    const QList<Empresa> todas = empresas.listarTodas();
    ASSERT_EQ(todas.size(), 2);
    EXPECT_EQ(todas.at(0).razaoSocial, QStringLiteral("Alfa")) << "ordered by corporate name";
}

TEST_F(RepositoriosTest, DuplicateCnpjNamesTheCompanyAndWritesNothing)
{
    const Empresa a = criar(QStringLiteral("11222333000181"), QStringLiteral("Primeira Ltda"));
    // Creation looks up the owner of the CNPJ, and the exception carries that whole row, compared
    // here with the one first stored. FAIL leaves the test at once if nothing is thrown.
    try {
        criar(QStringLiteral("11222333000181"), QStringLiteral("Segunda"));
        FAIL();
    } catch (const CnpjDuplicadoException& e) {
        EXPECT_EQ(e.existente(), a);
        EXPECT_EQ(e.toString(), QStringLiteral("CNPJ já cadastrado para Primeira Ltda (id %1).").arg(a.id));
    }
    EXPECT_EQ(empresas.listarTodas().size(), 1);
    // On update the unique index speaks.
    const Empresa b = criar(QStringLiteral("11444777000161"), QStringLiteral("B"));
    // Only cnpj is set, so the update touches the column with the unique index. The clash arrives
    // as SQLite::Exception here and does not name the owner as creation does, so code that edits a
    // CNPJ has to expect this type.
    EmpresasCompanion c;
    c.cnpj = QStringLiteral("11222333000181");
    EXPECT_THROW(empresas.atualizar(b.id, c), SQLite::Exception);
}

TEST_F(RepositoriosTest, AtualizarChangesOnlyPresentColumnsAndTouchesUpdatedAt)
{
    const Empresa a = criar(QStringLiteral("11222333000181"), QStringLiteral("A"));
    // Creation and update can fall within the same second, and then a refreshed updated_at would
    // look like the old one. Setting it back to 1000 seconds after the epoch makes any refresh
    // visible.
    db.customStatement(QStringLiteral("UPDATE empresas SET updated_at = 1000"));
    EmpresasCompanion c;
    c.telefone = std::optional<QString>(QStringLiteral("1133334444"));
    const Empresa depois = empresas.atualizar(a.id, c);
    EXPECT_EQ(depois.telefone, QStringLiteral("1133334444"));
    EXPECT_EQ(depois.razaoSocial, QStringLiteral("A"));
    EXPECT_TRUE(depois.ativa);
    EXPECT_GT(depois.updatedAt.toSecsSinceEpoch(), 1000);
}

TEST_F(RepositoriosTest, ActiveCompanyFollowsSwitchesAndRemovals)
{
    // Company 2 is created first and so starts as the active one. The gaps between the ids keep an
    // id from being confused with a position in the list.
    criarComIds({2, 5, 9});
    empresas.definirAtiva(5);
    EXPECT_EQ(ativaId(), 5);
    // The switch has to clear the flag of 2 as well as set that of 5. With two flagged rows, which
    // one counts as active would be undefined, and obterAtiva alone might not reveal it.
    EXPECT_EQ(std::get<qint64>(db.selectValue(QStringLiteral("SELECT COUNT(*) FROM empresas WHERE ativa = 1"))), 1);

    // Puts the flag back on 2 so that the next call removes the active company. Of the remaining 5
    // and 9, company 5 has the lower id and inherits the flag.
    empresas.definirAtiva(2);
    empresas.remover(2); // the active one: the lowest remaining id takes over
    EXPECT_EQ(ativaId(), 5);
    empresas.remover(9); // inactive: nothing moves
    EXPECT_EQ(ativaId(), 5);
    // Removing the last company leaves no successor, and obterAtiva then returns an empty optional
    // instead of failing.
    empresas.remover(5);
    EXPECT_FALSE(empresas.obterAtiva());
    EXPECT_TRUE(empresas.listarTodas().isEmpty());
}

TEST_F(RepositoriosTest, AmbienteAndImExigidaNeedAnActiveCompany)
{
    // The table is still empty, so there is no row to change. Both setters must raise an
    // exception, since an UPDATE that matches no row would otherwise pass for success.
    try {
        empresas.atualizarAmbiente(1);
        FAIL();
    } catch (const InvalidStateException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Nenhuma empresa ativa para atualizar ambiente."));
    }
    EXPECT_THROW(empresas.atualizarImExigida(true), InvalidStateException);

    // Company 1 is active as the first one created. Both start with ambiente 2, so writing 1 is a
    // visible change, and company 2 still reading 2 shows that the update was limited to the
    // active row.
    criarComIds({1, 2});
    empresas.atualizarAmbiente(1);
    empresas.atualizarImExigida(true);
    EXPECT_EQ(empresas.obterPorId(1)->ambienteAtivo, 1);
    EXPECT_EQ(empresas.obterPorId(1)->imExigidaMunicipio, true);
    EXPECT_EQ(empresas.obterPorId(2)->ambienteAtivo, 2) << "only the active company changes";
    // The setting has three states: true, false and unset. Passing nullopt must clear the column,
    // not store false.
    empresas.atualizarImExigida(std::nullopt);
    EXPECT_FALSE(empresas.obterPorId(1)->imExigidaMunicipio.has_value());
}

TEST_F(RepositoriosTest, RemovingACompanyRemovesEverythingItOwns)
{
    criarComIds({1, 2});
    // Both companies use the same document, which is allowed because a document is unique only
    // within its company.
    const qint64 t1 = tomador(1, QStringLiteral("12345678909"), QStringLiteral("Cliente 1"));
    const qint64 t2 = tomador(2, QStringLiteral("12345678909"), QStringLiteral("Cliente 2"));
    const qint64 s1 = servicos.inserir(ServicosCompanion::insert(1, QStringLiteral("S"), QStringLiteral("115011000"),
                                                                 QStringLiteral("010601")));
    // This note ties the tables together: it names a service, and below it gets an event and a
    // place in an export. The event and the export link reach company 1 only through such rows, so
    // the removal has to follow them and not just delete by empresa_id.
    const qint64 n1 = nota(1, t1, 1, s1);
    const qint64 rascunho = nota(1, t1, 2);
    // Company 2's client and note are the control rows. They account for the single note and the
    // single client expected after the removal.
    nota(2, t2, 1);
    db.customStatement(QStringLiteral("INSERT INTO nota_eventos (nota_id, tipo) VALUES (?, 1)"), {n1});
    const qint64 exp = db.insert(db.exportacoes(),
                                 ExportacoesCompanion::insert(1, 2, 1, 1, QStringLiteral("/tmp/x.zip")).columns());
    db.insert(db.exportacaoNotas(), ExportacaoNotasCompanion::insert(exp, n1).columns());
    certificados.salvarPorEmpresa(1, CertificadoMetaCompanion::insert(1, QStringLiteral("CN"), QDateTime::currentDateTime(),
                                                                      QDateTime::currentDateTime().addYears(1),
                                                                      QStringLiteral("cert_a1_bytes_1")));
    // A log row belongs to a company only through the note it names. This one goes with the draft,
    // while the next one stays even though its text mentions a note.
    log.registrarSubstituicao(QStringLiteral("Substitui NFS-e #1 por #2"), rascunho); // names a draft of company 1
    log.registrarEmissao(QStringLiteral("NFS-e emitida (nota #1)."));

    empresas.remover(1);

    // Counts with raw SQL, so that no filter in a repository, such as the one on active clients,
    // can hide a row left behind.
    auto count = [&](const char* sql) { return std::get<qint64>(db.selectValue(QString::fromLatin1(sql))); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM notas WHERE empresa_id = 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM notas"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tomadores"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM servicos"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nota_eventos"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM exportacoes"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM exportacao_notas"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM certificado_meta"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM log_entries"), 1) << "log rows that name no note stay";
    // Company 1 was active when it was removed, so the flag has to pass to 2.
    EXPECT_EQ(ativaId(), 2);
}

TEST_F(RepositoriosTest, FailedRemovalChangesNothing)
{
    criarComIds({1, 2});
    const qint64 t1 = tomador(1, QStringLiteral("12345678909"), QStringLiteral("Cliente"));
    const qint64 n1 = nota(1, t1, 1);
    // A note of company 2 that replaces one of company 1 keeps that note referenced.
    const qint64 t2 = tomador(2, QStringLiteral("12345678909"), QStringLiteral("Cliente"));
    NotasCompanion c = NotasCompanion::insert(2, 2, QStringLiteral("2026-11"), t2, QStringLiteral("S"),
                                              QStringLiteral("115011000"), QStringLiteral("010601"), 1);
    c.notaOriginalId = std::optional<qint64>(n1);
    db.insert(db.notas(), c.columns());

    // The foreign key from company 2's note refuses the deletion of n1. The company, both notes
    // and the active flag must then be as before, so all the deletes in remover have to succeed or
    // be undone together, whichever of them fails.
    EXPECT_THROW(empresas.remover(1), SQLite::Exception);
    EXPECT_TRUE(empresas.obterPorId(1));
    EXPECT_EQ(std::get<qint64>(db.selectValue(QStringLiteral("SELECT COUNT(*) FROM notas"))), 2);
    EXPECT_EQ(ativaId(), 1);
}

TEST_F(RepositoriosTest, CertificateMetadataKeepsOneRowPerCompany)
{
    criarComIds({1});
    const QDateTime de(QDate(2026, 1, 1), QTime(0, 0));
    const auto primeiro = certificados.salvarPorEmpresa(
        1, CertificadoMetaCompanion::insert(1, QStringLiteral("A:11222333000181"), de, de.addYears(1),
                                            QStringLiteral("cert_a1_bytes_1")));
    // Sets the import time back so that the next save shows whether it keeps or rewrites that
    // column.
    db.customStatement(QStringLiteral("UPDATE certificado_meta SET importado_em = 1000"));
    // A second save for the same company updates the existing row: the id and the import time
    // stay, and the subject changes. Deleting and inserting again would lose the 1000 set above.
    const auto segundo = certificados.salvarPorEmpresa(
        1, CertificadoMetaCompanion::insert(1, QStringLiteral("B:11222333000181"), de, de.addYears(2),
                                            QStringLiteral("cert_a1_bytes_1")));
    EXPECT_EQ(segundo.id, primeiro.id);
    EXPECT_EQ(segundo.subjectCn, QStringLiteral("B:11222333000181"));
    EXPECT_EQ(segundo.importadoEm.toSecsSinceEpoch(), 1000);
    EXPECT_EQ(certificados.obterPorEmpresa(1), segundo);
    certificados.removerPorEmpresa(1);
    EXPECT_FALSE(certificados.obterPorEmpresa(1));
}

TEST_F(RepositoriosTest, ClientsAreDeactivatedAndSearchedWithLike)
{
    criarComIds({1, 2});
    // Creates 25 clients to exceed the search limit of 20. The documents run from 11222333001000
    // to 11222333001024, and the names are padded with zeros so that text order equals number
    // order.
    for (int i = 0; i < 25; ++i)
        tomador(1, QStringLiteral("1122233300%1").arg(1000 + i), QStringLiteral("Cliente %1").arg(i, 2, 10, QLatin1Char('0')));
    const qint64 maria = tomador(1, QStringLiteral("12345678909"), QStringLiteral("Maria Souza"));
    tomador(2, QStringLiteral("98765432100"), QStringLiteral("Maria de Outra Empresa"));

    // The results are sorted by name before the cut, so the 20 returned are Cliente 00 to Cliente
    // 19. Maria's document does not contain the searched digits.
    const QList<Tomadore> porDocumento = tomadores.buscar(QStringLiteral("11222333"), 1);
    ASSERT_EQ(porDocumento.size(), 20);
    EXPECT_EQ(porDocumento.first().nomeRazaoSocial, QStringLiteral("Cliente 00"));
    EXPECT_EQ(porDocumento.last().nomeRazaoSocial, QStringLiteral("Cliente 19"));
    // The other Maria belongs to company 2, so a search that ignored the company would find two.
    EXPECT_EQ(tomadores.buscar(QStringLiteral("maria"), 1).size(), 1) << "ASCII case is ignored";
    // Empty text matches all 26 active clients of company 1, and the limit still applies.
    EXPECT_EQ(tomadores.buscar(QString(), 1).size(), 20);
    EXPECT_EQ(tomadores.buscar(QStringLiteral("Cliente 0_"), 1).size(), 10) << "_ acts as a wildcard";

    // Returns the number of rows changed. The client is only marked inactive: searches skip it but
    // obterPorId still finds it, so notes that name it keep a valid reference.
    EXPECT_EQ(tomadores.remover(maria), 1);
    EXPECT_TRUE(tomadores.buscar(QStringLiteral("Maria"), 1).isEmpty());
    // The 26 clients less Maria. This list is not cut at 20 as the search is.
    EXPECT_EQ(tomadores.listarAtivos(1).size(), 25);
    ASSERT_TRUE(tomadores.obterPorId(maria));
    EXPECT_FALSE(tomadores.obterPorId(maria)->ativo);
    EXPECT_EQ(tomadores.remover(999), 0);

    // A removed client's document is still taken in its company, not in another.
    EXPECT_THROW(tomador(1, QStringLiteral("12345678909"), QStringLiteral("De novo")), SQLite::Exception);
    EXPECT_NO_THROW(tomador(2, QStringLiteral("12345678909"), QStringLiteral("Outra")));
}

TEST_F(RepositoriosTest, UpdatesOfMissingClientsAndServicesRaiseNotFound)
{
    criarComIds({1});
    // One companion serves twice: first for the missing id 42, then for a real service. It sets
    // only the description, so every other column must keep its value.
    ServicosCompanion s;
    s.descricao = QStringLiteral("Nova");
    try {
        servicos.atualizar(42, s);
        FAIL();
    } catch (const NotFoundException& e) {
        EXPECT_EQ(e.codigoErro(), QStringLiteral("NAO_ENCONTRADO"));
        EXPECT_EQ(e.mensagem(), QStringLiteral("Servico não encontrado para atualização."));
    }
    TomadoresCompanion t;
    t.nomeRazaoSocial = QStringLiteral("X");
    EXPECT_THROW(tomadores.atualizar(42, t), NotFoundException);

    const qint64 id = servicos.inserir(
        ServicosCompanion::insert(1, QStringLiteral("Antiga"), QStringLiteral("115011000"), QStringLiteral("010601")));
    // The opposite of the company update, which refreshes updated_at by itself. Here the old value
    // of 1000 must survive the update.
    db.customStatement(QStringLiteral("UPDATE servicos SET updated_at = 1000"));
    servicos.atualizar(id, s);
    EXPECT_EQ(servicos.obterPorId(id)->descricao, QStringLiteral("Nova"));
    EXPECT_EQ(servicos.obterPorId(id)->updatedAt.toSecsSinceEpoch(), 1000) << "updated_at only when given";
    EXPECT_EQ(servicos.obterPorId(id)->valorPadraoCentavos, 0);
}

TEST_F(RepositoriosTest, ActivityLogListsTheNewest200)
{
    for (int i = 1; i <= 250; ++i) {
        LogEntriesCompanion c = LogEntriesCompanion::insert(1, QStringLiteral("linha %1").arg(i));
        c.ocorridaEm = QDateTime::fromSecsSinceEpoch(1700000000 + i);
        db.insert(db.logEntries(), c.columns());
    }
    const QList<LogEntry> recentes = log.listarRecentes();
    ASSERT_EQ(recentes.size(), 200);
    EXPECT_EQ(recentes.first().detalhe, QStringLiteral("linha 250"));
    EXPECT_EQ(recentes.last().detalhe, QStringLiteral("linha 51"));

    // Within one second the later entry is the newer one.
    for (const char* detalhe : {"primeira do segundo", "segunda do segundo"}) {
        // Both entries share a second that is later than those of the 250 lines above, so they
        // head the list. Time alone cannot order them, and insertion order has to decide.
        LogEntriesCompanion c = LogEntriesCompanion::insert(1, QString::fromLatin1(detalhe));
        c.ocorridaEm = QDateTime::fromSecsSinceEpoch(1800000000);
        db.insert(db.logEntries(), c.columns());
    }
    EXPECT_EQ(log.listarRecentes().first().detalhe, QStringLiteral("segunda do segundo"));
}

TEST_F(RepositoriosTest, EachLogOperationStoresItsActionAndOnlyReplacementNamesANote)
{
    criarComIds({1});
    const qint64 n = nota(1, tomador(1, QStringLiteral("12345678909"), QStringLiteral("C")), 12);
    // Pairs each operation with the number it must store. The numbers are kept in the database, so
    // renumbering an action would change the meaning of rows already written.
    const std::vector<std::pair<std::function<void()>, qint64>> cases{
        {[&] { log.registrarEmissao(QStringLiteral("d")); }, 1},
        {[&] { log.registrarCancelamento(QStringLiteral("d")); }, 2},
        {[&] { log.registrarSubstituicao(QStringLiteral("d"), n); }, 3},
        {[&] { log.registrarExportacao(QStringLiteral("d")); }, 4},
        {[&] { log.registrarConfigAmbiente(QStringLiteral("d")); }, 5},
        {[&] { log.registrarCertificadoImport(QStringLiteral("d")); }, 6},
        {[&] { log.registrarImportXmlConfig(QStringLiteral("d")); }, 7},
    };
    for (const auto& [registrar, acao] : cases) {
        registrar();
        LogEntry last;
        // Sorts by id and not by time, because the rows written in this loop can all fall within
        // one second.
        db.select(QStringLiteral("SELECT id, acao, nota_id, detalhe, ocorrida_em FROM log_entries ORDER BY id DESC LIMIT 1"),
                  {}, [&](SQLite::Statement& st) { last = RecordReaders::logEntry(st); });
        EXPECT_EQ(last.acao, acao);
        EXPECT_EQ(last.notaId, acao == 3 ? std::optional<qint64>(n) : std::nullopt);
    }
}

TEST_F(RepositoriosTest, WatchesDeliverTheActiveCompanyAfterEachChange)
{
    // Qt keeps a reference to argc, so it is declared before app and outlives it. The application
    // object exists here because the watches are awaited through an event loop.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QObject owner;
    QList<qint64> ativas;
    QList<int> tamanhos;
    empresas.observarAtiva([&](const std::optional<Empresa>& e) { ativas << (e ? e->id : 0); }, &owner);
    empresas.observarTodas([&](const QList<Empresa>& l) { tamanhos << static_cast<int>(l.size()); }, &owner);
    // Subscribing delivers the current state at once, here no company and an empty list. Waiting
    // for it also makes the later calls to last() valid, as neither list is empty any more. Those
    // later checks look only at the last value, because the number of deliveries between two
    // changes is not fixed.
    ASSERT_TRUE(waitUntil([&] { return ativas == QList<qint64>{0}; }));
    ASSERT_TRUE(waitUntil([&] { return tamanhos == QList<int>{0}; }));

    criarComIds({5});
    ASSERT_TRUE(waitUntil([&] { return ativas.last() == 5; }));
    criarComIds({9});
    empresas.definirAtiva(9);
    ASSERT_TRUE(waitUntil([&] { return ativas.last() == 9; }));
    // Removes the active company, so both watches have something to report: the flag moves to 5
    // and the list shrinks to one.
    empresas.remover(9);
    ASSERT_TRUE(waitUntil([&] { return ativas.last() == 5; }));
    ASSERT_TRUE(waitUntil([&] { return tamanhos.last() == 1; }));
    empresas.remover(5);
    ASSERT_TRUE(waitUntil([&] { return ativas.last() == 0; }));
}
