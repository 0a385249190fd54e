/*
 * Exercises the note repository against a real SQLite file, so its rules are checked together with
 * the schema's indexes and foreign keys. The fixture seeds two companies and two clients, and its
 * insert helper can put a note straight into a chosen status, environment, series or second. The
 * tests then go through the repository's public calls and read rows back, with raw SQL where the
 * repository has no call for the state needed. They cover status moves, removal, numbering,
 * listing and paging order, client joins, timestamps and rollback.
 */
#include "core/errors/AppException.h"
#include "core/utils/Clock.h"
#include "data/db/AppDatabase.h"
#include "data/db/CodeSets.h"
#include "data/repositories/NotaRepo.h"
#include "support/TempDir.h"

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>

namespace {

// Each test gets its own fixture object, and so its own database. The order of the members
// matters: db opens a path taken from dir and notas works on db, so they are built in that order
// and destroyed in reverse.
class NotaRepoTest : public ::testing::Test
{
protected:
    TempDir dir;
    AppDatabase db{dir.file(QStringLiteral("fiscora.sqlite"))};
    NotaRepo notas{db};
    qint64 empresa = 0;
    qint64 outraEmpresa = 0;
    qint64 joao = 0;
    qint64 maria = 0;

    void SetUp() override
    {
        // Companies come first because cliente() stores the new id in empresa as the owner of its
        // rows.
        empresa = db.insert(db.empresas(),
                            EmpresasCompanion::insert(QStringLiteral("11222333000181"), QStringLiteral("A"),
                                                      QStringLiteral("3550308"), QStringLiteral("a@b.c"))
                                .columns());
        outraEmpresa = db.insert(
            db.empresas(), EmpresasCompanion::insert(QStringLiteral("11444777000161"), QStringLiteral("B"),
                                                     QStringLiteral("3550308"), QStringLiteral("a@b.c"))
                               .columns());
        joao = cliente(QStringLiteral("12345678909"), QStringLiteral("JOÃO DA SILVA LTDA"));
        maria = cliente(QStringLiteral("98765432100"), QStringLiteral("Maria Souza"));
    }

    // The client always belongs to the first company, so a note that inserir() gives to
    // outraEmpresa still points at one of the first company's clients unless the caller passes
    // another.
    qint64 cliente(const QString& doc, const QString& nome)
    {
        return db.insert(db.tomadores(), TomadoresCompanion::insert(
                                             empresa, doc, 1, nome, QStringLiteral("R"), QStringLiteral("1"),
                                             QStringLiteral("B"), QStringLiteral("3550308"),
                                             QStringLiteral("01001000"), QStringLiteral("SP"))
                                             .columns());
    }

    // Inserts with the given status directly, without going through a transition, so a test can
    // start from any code, even 9. The company and client are optional because a default argument
    // cannot name a non-static member; value_or fills them in. Within one company, environment and
    // series the caller must pass a new numero each time, or the numbering index refuses the row.
    qint64 inserir(qint64 numero, qint64 status = NotaStatus::Rascunho, qint64 ambiente = 2,
                   const QString& serie = QStringLiteral("1"), std::optional<qint64> empresaId = std::nullopt,
                   std::optional<qint64> tomadorId = std::nullopt,
                   const QString& competencia = QStringLiteral("2026-11"),
                   std::optional<qint64> createdAt = std::nullopt)
    {
        NotasCompanion c = NotasCompanion::insert(
            empresaId.value_or(empresa), ambiente, competencia, tomadorId.value_or(joao),
            QStringLiteral("Consultoria"), QStringLiteral("115011000"), QStringLiteral("010601"), 10000);
        c.numeroDps = numero;
        c.status = status;
        c.serieDps = serie;
        // Seconds since the epoch, so 1000 and 2000 in the tests are instants far in the past with
        // a known order. Without a value the companion's field is left as insert() made it.
        if (createdAt)
            c.createdAt = QDateTime::fromSecsSinceEpoch(*createdAt);
        return notas.inserir(c);
    }

    // Keeps the order of the list, so one comparison checks both which notes came back and how
    // they are sorted.
    QList<qint64> ids(const QList<NotaComTomador>& list)
    {
        QList<qint64> out;
        for (const auto& n : list)
            out << n.nota.id;
        return out;
    }
};

} // namespace

TEST_F(NotaRepoTest, EveryStatusPairFollowsTheTransitionTable)
{
    // Rows: from 0..5 and an unknown code; columns: to 0..5. 1 = allowed.
    const int allowed[7][6] = {
        {1, 1, 1, 1, 0, 0}, // Rascunho
        {0, 0, 1, 1, 0, 0}, // Enviando
        {0, 0, 0, 0, 1, 1}, // Autorizada
        {1, 0, 1, 1, 0, 0}, // Rejeitada (-> Autorizada: an NFS-e found at the API afterwards)
        {0, 0, 0, 0, 0, 0}, // Cancelada
        {0, 0, 0, 0, 0, 0}, // Substituída
        {0, 0, 0, 0, 0, 0}, // 9, unknown
    };
    // Maps a row of the table to the status code it stands for. The two agree up to 5, but row 6
    // is code 9, so the table is indexed by f while the calls and messages use froms[f].
    const qint64 froms[7] = {0, 1, 2, 3, 4, 5, 9};
    qint64 numero = 1;
    for (int f = 0; f < 7; ++f) {
        for (qint64 to = 0; to <= 5; ++to) {
            // Two notes for each pair, since a successful move changes the row and the second call
            // must also start from froms[f]. The 7 x 6 pairs use numbers 1 to 84 without a repeat.
            const qint64 viaStatus = inserir(numero++, froms[f]);
            const qint64 viaAtualizar = inserir(numero++, froms[f]);
            NotasCompanion c;
            c.status = to;
            if (allowed[f][to]) {
                EXPECT_NO_THROW(notas.atualizarStatus(viaStatus, to)) << froms[f] << "→" << to;
                EXPECT_TRUE(notas.atualizar(viaAtualizar, c));
                EXPECT_EQ(notas.obterPorId(viaStatus)->status, to);
                EXPECT_EQ(notas.obterPorId(viaAtualizar)->status, to);
            } else {
                // A try block instead of EXPECT_THROW, because the code and the text of the
                // exception are compared as well. ADD_FAILURE runs only if the call returned
                // normally.
                try {
                    notas.atualizarStatus(viaStatus, to);
                    ADD_FAILURE() << "allowed " << froms[f] << "→" << to;
                } catch (const NotaStatusException& e) {
                    EXPECT_EQ(e.codigoErro(), QStringLiteral("STATUS_TRANSICAO_INVALIDA"));
                    EXPECT_EQ(e.mensagem(), QStringLiteral("Transição de status inválida: ") +
                                                NotaStatus::nome(froms[f]) + QStringLiteral(" → ") +
                                                NotaStatus::nome(to) + QLatin1Char('.'));
                }
                // For atualizar only the exception type is checked; a note in a final status may
                // be refused for that reason before the transition is looked at.
                EXPECT_THROW(notas.atualizar(viaAtualizar, c), NotaStatusException);
                EXPECT_EQ(notas.obterPorId(viaStatus)->status, froms[f]);
            }
        }
    }
}

TEST_F(NotaRepoTest, TerminalNotesRefuseUpdatesThatKeepTheirStatus)
{
    // The companion sets no status, so the refusal checked below comes from the note's present
    // status and not from a move.
    NotasCompanion obs;
    obs.observacoes = std::optional<QString>(QStringLiteral("nova"));
    for (qint64 status : {0, 1, 2, 3, 4, 5}) {
        const qint64 id = inserir(status + 1, status);
        // The expectation is taken from NotaStatus::terminal itself. The test proves that the
        // repository follows that function, not which codes it names, so a change there moves both
        // sides together.
        if (NotaStatus::terminal(status)) {
            try {
                notas.atualizar(id, obs);
                ADD_FAILURE() << status;
            } catch (const NotaStatusException& e) {
                EXPECT_EQ(e.codigoErro(), QStringLiteral("STATUS_TERMINAL"));
                EXPECT_EQ(e.mensagem(), QStringLiteral("Nota ") + NotaStatus::nome(status) +
                                            QStringLiteral(" não pode ser alterada."));
                EXPECT_EQ(e.toString(), QStringLiteral("NotaStatusException: ") + e.mensagem());
            }
            // A refused update must not have written the text before it threw.
            EXPECT_FALSE(notas.obterPorId(id)->observacoes.has_value());
        } else {
            EXPECT_TRUE(notas.atualizar(id, obs));
            EXPECT_EQ(notas.obterPorId(id)->observacoes, QStringLiteral("nova"));
        }
    }
    // The two calls treat an unknown id differently: atualizar returns false, while
    // atualizarStatus throws with a code of its own. Callers rely on that difference.
    EXPECT_FALSE(notas.atualizar(999, obs));
    try {
        notas.atualizarStatus(999, 2);
        FAIL();
    } catch (const NotaStatusException& e) {
        EXPECT_EQ(e.codigoErro(), QStringLiteral("NOTA_NAO_ENCONTRADA"));
        EXPECT_EQ(e.mensagem(), QStringLiteral("Nota não encontrada para atualização de status."));
    }
}

TEST_F(NotaRepoTest, OnlyDraftsAndRejectedNotesAreRemoved)
{
    for (qint64 status : {0, 1, 2, 3, 4, 5}) {
        const qint64 id = inserir(status + 1, status);
        // Gives the note a dependent row, so the removal has to deal with the events as well as
        // the note.
        db.customStatement(QStringLiteral("INSERT INTO nota_eventos (nota_id, tipo) VALUES (?, 1)"), {id});
        if (NotaStatus::excluivel(status)) {
            notas.excluir(id);
            EXPECT_FALSE(notas.obterPorId(id));
            EXPECT_EQ(std::get<qint64>(db.selectValue(
                          QStringLiteral("SELECT COUNT(*) FROM nota_eventos WHERE nota_id = ?"), {id})),
                      0);
        } else {
            try {
                notas.excluir(id);
                ADD_FAILURE() << status;
            } catch (const NotaStatusException& e) {
                EXPECT_EQ(e.codigoErro(), QStringLiteral("STATUS_NAO_EXCLUIVEL"));
                EXPECT_EQ(e.mensagem(),
                          QStringLiteral("Nota ") + NotaStatus::nome(status) +
                              QStringLiteral(" não pode ser excluída. Apenas rascunho/rejeitada são "
                                             "excluíveis."));
            }
            EXPECT_TRUE(notas.obterPorId(id));
        }
    }
    // Removing an id that does not exist is quietly accepted, unlike atualizarStatus on the same
    // id.
    EXPECT_NO_THROW(notas.excluir(999));

    // A draft named by the activity log stays, with its events.
    const qint64 substituta = inserir(50);
    db.customStatement(QStringLiteral("INSERT INTO nota_eventos (nota_id, tipo) VALUES (?, 1)"),
                       {substituta});
    db.customStatement(QStringLiteral("INSERT INTO log_entries (acao, nota_id, detalhe) VALUES (3, ?, 'x')"),
                       {substituta});
    EXPECT_THROW(notas.excluir(substituta), SQLite::Exception);
    EXPECT_TRUE(notas.obterPorId(substituta));
    // The event is still there although the removal failed, so excluir must be all or nothing:
    // deleting the events and then failing on the note may not leave the events gone.
    EXPECT_EQ(std::get<qint64>(db.selectValue(
                  QStringLiteral("SELECT COUNT(*) FROM nota_eventos WHERE nota_id = ?"), {substituta})),
              1);
}

TEST_F(NotaRepoTest, NextDpsNumberCountsEveryStatusWithinCompanyEnvironmentAndSeries)
{
    // With no note in the series the numbering starts at 1.
    EXPECT_EQ(notas.proximoNumeroDps(QStringLiteral("1"), 2, empresa), 1);
    inserir(3, NotaStatus::Cancelada);
    inserir(7, NotaStatus::Rejeitada);
    inserir(40, 0, 1);                                    // other environment
    inserir(50, 0, 2, QStringLiteral("2"));               // other series
    inserir(60, 0, 2, QStringLiteral("1"), outraEmpresa); // other company
    // The highest number used plus one: 7 + 1 = 8. It is neither the count of notes nor the first
    // gap, which would give 3 or 1, and the cancelled and rejected notes still hold their numbers.
    // Ignoring the company would give 61 here, ignoring the series 51, ignoring the environment
    // 41.
    EXPECT_EQ(notas.proximoNumeroDps(QStringLiteral("1"), 2, empresa), 8);
    EXPECT_EQ(notas.proximoNumeroDps(QStringLiteral("2"), 2, empresa), 51);
    EXPECT_EQ(notas.proximoNumeroDps(QStringLiteral("1"), 1, empresa), 41);
}

TEST_F(NotaRepoTest, ListingByEnvironmentFiltersAndOrdersNewestFirst)
{
    const qint64 a =
        inserir(1, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-10"), 1000);
    const qint64 b =
        inserir(2, 0, 2, QStringLiteral("1"), std::nullopt, maria, QStringLiteral("2026-11"), 2000);
    const qint64 c =
        inserir(3, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 2000);
    // This note and the next are the newest of all, so either would head the list if the
    // environment or company filter let it through.
    inserir(4, 0, 1, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 3000);
    inserir(5, 0, 2, QStringLiteral("1"), outraEmpresa, joao, QStringLiteral("2026-11"), 3000);

    EXPECT_EQ(ids(notas.listarPorAmbienteComTomador(2, empresa)), (QList<qint64>{c, b, a}))
        << "same second: the higher id first";
    EXPECT_EQ(ids(notas.listarPorAmbienteComTomador(2, empresa, QStringLiteral("2026-11"))),
              (QList<qint64>{c, b}));
    EXPECT_EQ(ids(notas.listarPorAmbienteComTomador(2, empresa, QString(), QStringLiteral("silva"))),
              (QList<qint64>{c, a}))
        << "lower-case text matches upper-case names anywhere";
    // "10" is found at the end of "2026-10", so this filter matches inside the text and not just
    // at its start. Both filters apply together: b and c fall out by competência.
    EXPECT_EQ(
        ids(notas.listarPorAmbienteComTomador(2, empresa, QStringLiteral("10"), QStringLiteral("SILVA"))),
        QList<qint64>{a});
    EXPECT_TRUE(notas.listarPorAmbienteComTomador(2, empresa, QString(), QStringLiteral("joão")).isEmpty())
        << "SQLite ignores the case of ASCII letters only";

    // The order is c, b, a, so index 1 is Maria's note and shows that the name belongs to its own
    // row.
    const auto lista = notas.listarPorAmbienteComTomador(2, empresa);
    EXPECT_EQ(lista.at(1).nomeTomador, QStringLiteral("Maria Souza"));
}

TEST_F(NotaRepoTest, PagesWalkTheListingsOwnOrderOnceEvenWhenNotesArriveMeanwhile)
{
    // Several notes share a second, so a page boundary falls inside a run
    // of equal created_at values; other companies and environments are
    // interleaved to be skipped.
    QList<qint64> esperadas;
    // i / 4 puts four notes in each second: 0 to 3 at 1000, 4 to 7 at 1010, up to 20 to 22 at
    // 1050. With pages of five, the first boundary falls among the notes of 1040. Prepending gives
    // the expected order, since a later note has a later or equal second and a higher id.
    for (int i = 0; i < 23; ++i) {
        const qint64 instante = 1000 + (i / 4) * 10;
        const qint64 cliente = i % 3 == 0 ? maria : joao;
        const QString competencia = i % 2 ? QStringLiteral("2026-10") : QStringLiteral("2025-10");
        esperadas.prepend(
            inserir(100 + i, 0, 2, QStringLiteral("1"), std::nullopt, cliente, competencia, instante));
        inserir(200 + i, 0, 1, QStringLiteral("1"), std::nullopt, cliente, competencia, instante);
        inserir(300 + i, 0, 2, QStringLiteral("1"), outraEmpresa, cliente, competencia, instante);
    }
    struct Caso
    {
        const char* nome;
        std::optional<QString> competencia;
        std::optional<QString> tomador;
    };
    for (const Caso& caso : {Caso{"sem filtro", std::nullopt, std::nullopt},
                             Caso{"competência", QStringLiteral("2026"), std::nullopt},
                             Caso{"tomador", std::nullopt, QStringLiteral("souza")}}) {
        SCOPED_TRACE(caso.nome);
        // Read before note 900 is added, so the pages are compared with the list as it stood when
        // paging began.
        const QList<qint64> inteira =
            ids(notas.listarPorAmbienteComTomador(2, empresa, caso.competencia, caso.tomador));
        QList<qint64> paginada;
        std::optional<PosicaoNaLista> depois;
        // Unfiltered, 23 notes take five pages and an empty one. The limit of 30 only stops a
        // cursor that fails to advance from looping forever.
        for (int volta = 0; volta < 30; ++volta) {
            const auto pagina = notas.listarPaginaPorAmbienteComTomador(2, empresa, caso.competencia,
                                                                        caso.tomador, depois, 5);
            EXPECT_LE(pagina.size(), 5);
            if (pagina.isEmpty())
                break;
            paginada += ids(pagina);
            // The next page starts after the last row seen, not at a row count. With an offset of
            // 10, a note added at the top after the second page would make the tenth row appear
            // twice.
            depois = NotaRepo::posicaoDe(pagina.last().nota);
            // Note 900 satisfies all three filters, with Maria as client and 2026-12 as
            // competência, so no case could hide it by filtering alone.
            if (volta == 1) // a note created now goes to the top, not into the pages still to come
                inserir(900, 0, 2, QStringLiteral("1"), std::nullopt, maria, QStringLiteral("2026-12"), 5000);
        }
        EXPECT_EQ(paginada, inteira);
        notas.atualizarStatus(
            notas.listarPaginaPorAmbienteComTomador(2, empresa, {}, {}, {}, 1).first().nota.id,
            NotaStatus::Rejeitada); // touch nothing of the order
        // Must go before the next case: its number would collide when 900 is inserted again, and
        // it would head the next full list and the final comparison with esperadas.
        db.customStatement(QStringLiteral("DELETE FROM notas WHERE numero_dps = 900"));
    }
    EXPECT_EQ(ids(notas.listarPaginaPorAmbienteComTomador(2, empresa, {}, {}, std::nullopt, 3)),
              esperadas.mid(0, 3));
    // A limit of zero means no rows, not an unlimited page.
    EXPECT_TRUE(notas.listarPaginaPorAmbienteComTomador(2, empresa, {}, {}, std::nullopt, 0).isEmpty());
    const auto primeira = notas.listarPaginaPorAmbienteComTomador(2, empresa, {}, {}, std::nullopt, 1);
    EXPECT_EQ(primeira.first().nomeTomador, QStringLiteral("JOÃO DA SILVA LTDA"));
}

TEST_F(NotaRepoTest, TheListingPagesThroughItsOwnIndex)
{
    // Without it, each page of a large company would read and sort every
    // note of the company.
    QStringList plano;
    // The statement is written out here and not taken from NotaRepo, so a change to the filter,
    // order or cursor of the page query has to be repeated here for the test to keep its meaning.
    // Column 3 of EXPLAIN QUERY PLAN holds the readable detail of each step.
    db.select(QStringLiteral("EXPLAIN QUERY PLAN SELECT notas.id FROM notas WHERE notas.empresa_id = 1 AND "
                             "notas.ambiente = 2 AND (notas.created_at, notas.id) < (5, 5) "
                             "ORDER BY notas.created_at DESC, notas.id DESC LIMIT 50"),
              {}, [&](SQLite::Statement& st) { plano << QString::fromUtf8(st.getColumn(3).getText()); });
    const QString texto = plano.join(QLatin1Char('\n'));
    EXPECT_TRUE(texto.contains(QStringLiteral("idx_notas_lista"))) << texto.toStdString();
    // SQLite reports a separate sort as a temporary B-tree. Its absence shows that the rows leave
    // the index already in order, so LIMIT can stop early.
    EXPECT_FALSE(texto.contains(QStringLiteral("TEMP B-TREE"))) << texto.toStdString();
}

TEST_F(NotaRepoTest, NotesWhoseClientRowIsMissingKeepNoClientName)
{
    db.customStatement(QStringLiteral("PRAGMA foreign_keys = OFF"));
    const qint64 orfa = inserir(1, 0, 2, QStringLiteral("1"), std::nullopt, 777);
    db.customStatement(QStringLiteral("PRAGMA foreign_keys = ON"));
    const auto lista = notas.listarPorAmbienteComTomador(2, empresa);
    ASSERT_EQ(lista.size(), 1);
    EXPECT_FALSE(lista.first().nomeTomador.has_value());
    // A missing name matches no name filter, not even a bare "%", although the unfiltered list
    // shows the note.
    EXPECT_TRUE(notas.listarPorAmbienteComTomador(2, empresa, QString(), QStringLiteral("%")).isEmpty());
    // Two levels of absence: here the note is found and its client is empty, while id 999 below
    // gives no result at all.
    const auto detalhe = notas.obterPorIdComTomador(orfa);
    ASSERT_TRUE(detalhe);
    EXPECT_FALSE(detalhe->tomador.has_value());

    const qint64 comCliente = inserir(2);
    EXPECT_EQ(notas.obterPorIdComTomador(comCliente)->tomador->nomeRazaoSocial,
              QStringLiteral("JOÃO DA SILVA LTDA"));
    EXPECT_FALSE(notas.obterPorIdComTomador(999));
}

TEST_F(NotaRepoTest, IntervalListingUsesCreationInstantWithBothEndsIncluded)
{
    const qint64 antes =
        inserir(1, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 999);
    // The competência of 2020-01 lies far from the others, so a listing that went by it and not by
    // the creation instant would be noticed.
    const qint64 inicio =
        inserir(2, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2020-01"), 1000);
    const qint64 fim =
        inserir(3, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 2000);
    const qint64 meio =
        inserir(4, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 1500);
    inserir(5, 0, 2, QStringLiteral("1"), std::nullopt, joao, QStringLiteral("2026-11"), 2001);
    Q_UNUSED(antes);
    // Seconds 999 and 2001 fall just outside the range. The order is oldest first, the opposite of
    // the environment listing, and by instant: meio was inserted after fim yet comes before it.
    EXPECT_EQ(ids(notas.listarPorIntervaloComTomador(2, QDateTime::fromSecsSinceEpoch(1000),
                                                     QDateTime::fromSecsSinceEpoch(2000), empresa)),
              (QList<qint64>{inicio, meio, fim}));
}

TEST_F(NotaRepoTest, CountsAndPdfPath)
{
    const qint64 servico = db.insert(db.servicos(), ServicosCompanion::insert(empresa, QStringLiteral("S"),
                                                                              QStringLiteral("115011000"),
                                                                              QStringLiteral("010601"))
                                                        .columns());
    // Stored as Cancelada, a status that allows no further move, so the path updates below show
    // that atualizarPaths does not depend on status.
    const qint64 autorizada = inserir(1, NotaStatus::Cancelada);
    // Has no WHERE, so it must run while this is the only note; otherwise the service count below
    // would be 2. The old updated_at gives the later stamp something to exceed.
    db.customStatement(QStringLiteral("UPDATE notas SET servico_id = ?, updated_at = 1000"), {servico});
    inserir(2, 0, 1);
    // Counts across environments: one note is in 2 and the other in 1.
    EXPECT_EQ(notas.contarPorTomador(joao), 2);
    EXPECT_EQ(notas.contarPorTomador(maria), 0);
    EXPECT_EQ(notas.contarPorServico(servico), 1);

    // The PDF path is stored whatever the status; the XML paths stay.
    EXPECT_EQ(notas.atualizarPaths(autorizada, QStringLiteral("/x/danfse.pdf")), 1);
    const Nota n = *notas.obterPorId(autorizada);
    EXPECT_EQ(n.danfsePdfPath, QStringLiteral("/x/danfse.pdf"));
    EXPECT_FALSE(n.xmlNfsePath.has_value());
    EXPECT_GT(n.updatedAt.toSecsSinceEpoch(), 1000);
    // An empty path clears the column and still counts as one changed row. The return value is the
    // number of rows changed, so an unknown id gives 0.
    EXPECT_EQ(notas.atualizarPaths(autorizada, std::nullopt), 1);
    EXPECT_FALSE(notas.obterPorId(autorizada)->danfsePdfPath.has_value());
    EXPECT_EQ(notas.atualizarPaths(999, QStringLiteral("/x")), 0);
}

TEST_F(NotaRepoTest, StatusAndPathChangesStampTheInjectedClock)
{
    // Far from the system clock, so a stamp from it cannot pass.
    const QDateTime antes(QDate(2031, 5, 4), QTime(10, 0, 0));
    const auto relogio = std::make_shared<FixedClock>(antes);
    // A second repository on the same database writes with the fixed clock, while notas reads the
    // rows back. The clock is shared, so setting it later also changes what this repository
    // stamps.
    NotaRepo comRelogio(db, relogio);
    const qint64 id = inserir(1);

    comRelogio.atualizarStatus(id, NotaStatus::Rejeitada);
    EXPECT_EQ(notas.obterPorId(id)->updatedAt, antes);

    const QDateTime depois = antes.addSecs(90);
    relogio->set(depois);
    comRelogio.atualizarPaths(id, QStringLiteral("/x/danfse.pdf"));
    EXPECT_EQ(notas.obterPorId(id)->updatedAt, depois);
}

TEST_F(NotaRepoTest, TransactionKeepsNumberAndInsertTogether)
{
    // The first insert succeeds with number 1 and the second repeats it, so the exception leaves
    // the callback with one row already written.
    EXPECT_THROW(notas.transaction([&] {
        const qint64 n = notas.proximoNumeroDps(QStringLiteral("1"), 2, empresa);
        inserir(n);
        inserir(n); // the numbering index refuses the second
    }),
                 SQLite::Exception);
    // The first insert is undone too. Without the rollback, a failed save would use up a number.
    EXPECT_TRUE(notas.listarPorAmbienteComTomador(2, empresa).isEmpty());
}
