/*
 * Stores the notes with their events and guards the changes of a note's status. The general
 * update, the status change and the deletion read the note first and test its stored status in the
 * transaction that writes, so the rule is applied to the state being changed. Listings join the
 * client name; the full ones are sorted in memory, while the paged one follows the database order
 * from a given position. A cancellation request is an event row that starts pending and is later
 * refused or registered, the latter together with the note's move to cancelled.
 */
#include "data/repositories/NotaRepo.h"

#include "core/errors/AppException.h"
#include "data/db/CodeSets.h"
#include "data/db/RecordReaders.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {
// Returns quietly when the move is allowed and throws otherwise, so callers must call it before
// they write.
void verificarTransicao(qint64 de, qint64 para)
{
    if (NotaStatus::transicaoPermitida(de, para))
        return;
    throw NotaStatusException(QStringLiteral("Transição de status inválida: ") + NotaStatus::nome(de) +
                                  QStringLiteral(" → ") + NotaStatus::nome(para) + QLatin1Char('.'),
                              QStringLiteral("STATUS_TRANSICAO_INVALIDA"));
}

// Doubles as the index of the first column after the note in the joined queries. Were notas to
// have 40 columns, they would take 0 to 39 and the client data would start at 40. This holds as
// long as the note's select list comes first and names each column of the table.
const int kNotaColumns = static_cast<int>(Schema::notas().columns.size());
} // namespace

qint64 NotaRepo::inserir(const NotasCompanion& companion)
{
    return m_db.insert(m_db.notas(), companion.columns());
}

std::optional<Nota> NotaRepo::obterPorId(qint64 id)
{
    std::optional<Nota> result;
    m_db.select(
        QStringLiteral("SELECT %1 FROM notas WHERE id = ?").arg(RecordReaders::selectList(m_db.notas())),
        {id}, [&](SQLite::Statement& st) { result = RecordReaders::nota(st); });
    return result;
}

std::optional<NotaDetalhe> NotaRepo::obterPorIdComTomador(qint64 id)
{
    std::optional<NotaDetalhe> result;
    m_db.select(
        QStringLiteral(
            "SELECT %1, %2 FROM notas LEFT OUTER JOIN tomadores ON tomadores.id = notas.tomador_id "
            "WHERE notas.id = ?")
            .arg(RecordReaders::selectList(m_db.notas()), RecordReaders::selectList(m_db.tomadores())),
        {id}, [&](SQLite::Statement& st) {
            NotaDetalhe d{RecordReaders::nota(st), std::nullopt};
            // A note without a matching client gets NULL in all client columns from the outer
            // join; testing the first one leaves tomador empty instead of reading a record out of
            // NULLs.
            if (!st.isColumnNull(kNotaColumns))
                d.tomador = RecordReaders::tomadore(st, kNotaColumns);
            result = std::move(d);
        });
    return result;
}

// The condition may use columns of both tables, so callers qualify them with the table name; a
// bare id would be ambiguous.
QList<NotaComTomador> NotaRepo::listar(const QString& where, const SqlArgs& args, bool maisNovasPrimeiro)
{
    // Sorting here instead of in SQL: SQLite would copy every whole row into
    // its sorter, which costs more than the query itself on large listings.
    // (created_at, id) is a total order, so the result is the same.
    std::vector<NotaComTomador> rows;
    // Runs parallel to rows: entry i is the sort key of row i, so both must grow together.
    std::vector<std::pair<qint64, qint64>> chaves; // (created_at, id)
    m_db.select(QStringLiteral("SELECT %1, tomadores.nome_razao_social, notas.created_at FROM notas "
                               "LEFT OUTER JOIN tomadores ON tomadores.id = notas.tomador_id WHERE %2")
                    .arg(RecordReaders::selectList(m_db.notas()), where),
                args, [&](SQLite::Statement& st) {
                    NotaComTomador n{RecordReaders::nota(st), std::nullopt};
                    if (!st.isColumnNull(kNotaColumns))
                        n.nomeTomador = QString::fromUtf8(st.getColumn(kNotaColumns).getText());
                    // The key is taken before the note is moved away. created_at is selected a
                    // second time, after the client name, to have it as a plain integer.
                    chaves.emplace_back(st.getColumn(kNotaColumns + 1).getInt64(), n.nota.id);
                    rows.push_back(std::move(n));
                });
    // Sorts positions rather than the large rows. Keys (100,1), (300,2), (200,3) give the order 1,
    // 2, 0 with the newest first and 0, 2, 1 with the oldest first.
    std::vector<std::size_t> ordem(rows.size());
    std::iota(ordem.begin(), ordem.end(), std::size_t{0});
    std::sort(ordem.begin(), ordem.end(), [&](std::size_t a, std::size_t b) {
        return maisNovasPrimeiro ? chaves[a] > chaves[b] : chaves[a] < chaves[b];
    });
    QList<NotaComTomador> list;
    list.reserve(static_cast<qsizetype>(rows.size()));
    // ordem holds each position once, so no row is moved from twice.
    for (std::size_t i : ordem)
        list.append(std::move(rows[i]));
    return list;
}

// Appends each condition together with its value, which keeps placeholders and arguments in step;
// the caller's own arguments must already be in args. An absent or empty filter adds nothing.
void NotaRepo::filtrar(QString& where, SqlArgs& args, const std::optional<QString>& competencia,
                       const std::optional<QString>& nomeTomador)
{
    if (competencia && !competencia->isEmpty()) {
        where += QStringLiteral(" AND notas.competencia LIKE ?");
        // The wildcards on both sides match the text anywhere, so 2025 finds 2025-01.
        args.emplace_back(QLatin1Char('%') + *competencia + QLatin1Char('%'));
    }
    // A note without a client has a NULL name, which LIKE does not match, so this filter leaves
    // such notes out.
    if (nomeTomador && !nomeTomador->isEmpty()) {
        where += QStringLiteral(" AND tomadores.nome_razao_social LIKE ?");
        args.emplace_back(QLatin1Char('%') + *nomeTomador + QLatin1Char('%'));
    }
}

QList<NotaComTomador> NotaRepo::listarPorAmbienteComTomador(qint64 ambiente, qint64 empresaId,
                                                            const std::optional<QString>& competencia,
                                                            const std::optional<QString>& nomeTomador)
{
    QString where = QStringLiteral("notas.empresa_id = ? AND notas.ambiente = ?");
    SqlArgs args{empresaId, ambiente};
    filtrar(where, args, competencia, nomeTomador);
    return listar(where, args, true);
}

// Gives the position to pass as depoisDe for the next page, normally taken from the last note of
// the current one. It uses whole seconds, the unit in which created_at is compared.
PosicaoNaLista NotaRepo::posicaoDe(const Nota& nota)
{
    return {nota.createdAt.toSecsSinceEpoch(), nota.id};
}

QList<NotaComTomador> NotaRepo::listarPaginaPorAmbienteComTomador(
    qint64 ambiente, qint64 empresaId, const std::optional<QString>& competencia,
    const std::optional<QString>& nomeTomador, const std::optional<PosicaoNaLista>& depoisDe, int limite)
{
    QString where = QStringLiteral("notas.empresa_id = ? AND notas.ambiente = ?");
    SqlArgs args{empresaId, ambiente};
    filtrar(where, args, competencia, nomeTomador);
    // The comparison is strict and falls back to the id on equal times: after position (200, 7)
    // the next page can start with (200, 6), but does not repeat 7. Without a position the listing
    // starts at the newest note.
    if (depoisDe) {
        // A row value, so SQLite seeks idx_notas_lista to the position
        // instead of skipping the rows before it.
        where += QStringLiteral(" AND (notas.created_at, notas.id) < (?, ?)");
        args.emplace_back(depoisDe->createdAt);
        args.emplace_back(depoisDe->id);
    }
    // LIMIT is the last placeholder in the statement, so its value must be added last. SQLite
    // reads a negative limit as no limit at all; clamping turns -5 into 0, which returns no rows.
    args.emplace_back(qint64{std::max(limite, 0)});
    // Walked in the index's order and stopped at the limit: a page costs the
    // same at the top of a hundred thousand notes as at their end.
    QList<NotaComTomador> list;
    m_db.select(QStringLiteral("SELECT %1, tomadores.nome_razao_social FROM notas "
                               "LEFT OUTER JOIN tomadores ON tomadores.id = notas.tomador_id WHERE %2 "
                               "ORDER BY notas.created_at DESC, notas.id DESC LIMIT ?")
                    .arg(RecordReaders::selectList(m_db.notas()), where),
                args, [&](SQLite::Statement& st) {
                    NotaComTomador n{RecordReaders::nota(st), std::nullopt};
                    if (!st.isColumnNull(kNotaColumns))
                        n.nomeTomador = QString::fromUtf8(st.getColumn(kNotaColumns).getText());
                    list.append(std::move(n));
                });
    return list;
}

QList<NotaComTomador> NotaRepo::listarPorIntervaloComTomador(qint64 ambiente, const QDateTime& inicio,
                                                             const QDateTime& fim, qint64 empresaId)
{
    // BETWEEN includes both ends. Milliseconds are dropped, so an end of 23:59:59.999 becomes
    // 23:59:59 and still takes in notes stamped in that second. The result runs from oldest to
    // newest.
    return listar(
        QStringLiteral("notas.empresa_id = ? AND notas.ambiente = ? AND notas.created_at BETWEEN ? AND ?"),
        {empresaId, ambiente, inicio.toSecsSinceEpoch(), fim.toSecsSinceEpoch()}, false);
}

qint64 NotaRepo::proximoNumeroDps(const QString& serie, qint64 ambiente, qint64 empresaId)
{
    // MAX over no rows yields NULL rather than an integer, so the first number of a series is 1.
    // With 1, 2 and 5 stored the result is 6: gaps are not filled. Nothing is reserved here; two
    // calls without an insert between them return the same number.
    const SqlValue max = m_db.selectValue(
        QStringLiteral("SELECT MAX(numero_dps) FROM notas WHERE empresa_id = ? AND serie_dps = ? "
                       "AND ambiente = ?"),
        {empresaId, serie, ambiente});
    const auto* n = std::get_if<qint64>(&max);
    return n ? *n + 1 : 1;
}

qint64 NotaRepo::contarPorTomador(qint64 tomadorId)
{
    // Counts notes of every status and environment. COUNT returns an integer even when nothing
    // matches, so std::get does not throw here.
    return std::get<qint64>(
        m_db.selectValue(QStringLiteral("SELECT COUNT(id) FROM notas WHERE tomador_id = ?"), {tomadorId}));
}

qint64 NotaRepo::contarPorServico(qint64 servicoId)
{
    return std::get<qint64>(
        m_db.selectValue(QStringLiteral("SELECT COUNT(id) FROM notas WHERE servico_id = ?"), {servicoId}));
}

// Returns false for an unknown id, unlike atualizarStatus, which throws.
bool NotaRepo::atualizar(qint64 id, const NotasCompanion& companion)
{
    return m_db.transaction([&] {
        const auto nota = obterPorId(id);
        if (!nota)
            return false;
        // When the companion carries a status, the transition rule alone decides. Without one, the
        // change concerns other fields, and a note in a terminal status refuses it.
        if (companion.status.present()) {
            verificarTransicao(nota->status, companion.status.value());
        } else if (NotaStatus::terminal(nota->status)) {
            throw NotaStatusException(QStringLiteral("Nota ") + NotaStatus::nome(nota->status) +
                                          QStringLiteral(" não pode ser alterada."),
                                      QStringLiteral("STATUS_TERMINAL"));
        }
        const ColumnValues columns = companion.columns();
        // Comes after the status checks, so an empty companion still throws for a terminal note;
        // otherwise it counts as success without a write.
        if (columns.empty())
            return true;
        return m_db.update(m_db.notas(), columns, QStringLiteral("id = ?"), {id}) > 0;
    });
}

void NotaRepo::atualizarStatus(qint64 id, qint64 novoStatus)
{
    m_db.transaction([&] {
        const auto nota = obterPorId(id);
        if (!nota)
            throw NotaStatusException(QStringLiteral("Nota não encontrada para atualização de status."),
                                      QStringLiteral("NOTA_NAO_ENCONTRADA"));
        // Checked before the write and in the same transaction, so the status judged is the one
        // that gets replaced.
        verificarTransicao(nota->status, novoStatus);
        NotasCompanion c;
        c.status = novoStatus;
        c.updatedAt = m_clock->now();
        m_db.update(m_db.notas(), c.columns(), QStringLiteral("id = ?"), {id});
    });
}

// Makes no status check, so the path can also be recorded on a note that atualizar would refuse.
// Returns the update's row count, which callers can use to notice an unknown id.
int NotaRepo::atualizarPaths(qint64 id, const std::optional<QString>& danfsePdfPath)
{
    NotasCompanion c;
    c.danfsePdfPath = danfsePdfPath;
    c.updatedAt = m_clock->now();
    return m_db.update(m_db.notas(), c.columns(), QStringLiteral("id = ?"), {id});
}

void NotaRepo::excluir(qint64 id)
{
    m_db.transaction([&] {
        const auto nota = obterPorId(id);
        // A note that does not exist counts as already deleted, so repeating the call does no
        // harm.
        if (!nota)
            return;
        if (!NotaStatus::excluivel(nota->status))
            throw NotaStatusException(
                QStringLiteral("Nota ") + NotaStatus::nome(nota->status) +
                    QStringLiteral(" não pode ser excluída. Apenas rascunho/rejeitada são excluíveis."),
                QStringLiteral("STATUS_NAO_EXCLUIVEL"));
        // Events point to the note through nota_id, so they go first and none is left referring to
        // a deleted note.
        m_db.deleteWhere(m_db.notaEventos(), QStringLiteral("nota_id = ?"), {id});
        m_db.deleteWhere(m_db.notas(), QStringLiteral("id = ?"), {id});
    });
}

// Picks the notes whose outcome is still open: those being sent, and authorised ones with a
// pending cancellation. The subquery keeps a note to one row even if several of its events match.
// The four values follow the order of the placeholders.
QList<Nota> NotaRepo::listarPendentesDeConfirmacao()
{
    QList<Nota> notas;
    m_db.select(
        QStringLiteral("SELECT %1 FROM notas WHERE status = ? OR (status = ? AND id IN (SELECT nota_id "
                       "FROM nota_eventos WHERE tipo = ? AND status = ?)) ORDER BY id")
            .arg(RecordReaders::selectList(m_db.notas())),
        {qint64{NotaStatus::Enviando}, qint64{NotaStatus::Autorizada}, qint64{TipoEvento::Cancelamento},
         qint64{EventoStatus::Pendente}},
        [&](SQLite::Statement& st) { notas << RecordReaders::nota(st); });
    return notas;
}

// Returns the id of the event, whether found or new. A reused event keeps the justificativa it was
// first stored with; the text passed on the retry is not written.
qint64 NotaRepo::registrarEventoPendente(qint64 notaId, qint64 tipo, const QString& justificativa)
{
    return m_db.transaction([&] {
        // One pending request per note and type: a retry reuses it.
        if (const std::optional<NotaEvento> pendente = eventoPendente(notaId, tipo))
            return pendente->id;
        return m_db.insert(m_db.notaEventos(), {{QStringLiteral("nota_id"), notaId},
                                                {QStringLiteral("tipo"), tipo},
                                                {QStringLiteral("status"), qint64{EventoStatus::Pendente}},
                                                {QStringLiteral("justificativa"), justificativa}});
    });
}

// Takes the highest id should more than one pending event match.
std::optional<NotaEvento> NotaRepo::eventoPendente(qint64 notaId, qint64 tipo)
{
    std::optional<NotaEvento> evento;
    m_db.select(QStringLiteral("SELECT %1 FROM nota_eventos WHERE nota_id = ? AND tipo = ? AND status = ? "
                               "ORDER BY id DESC LIMIT 1")
                    .arg(RecordReaders::selectList(m_db.notaEventos())),
                {notaId, tipo, qint64{EventoStatus::Pendente}},
                [&](SQLite::Statement& st) { evento = RecordReaders::notaEvento(st); });
    return evento;
}

QList<NotaEvento> NotaRepo::eventos(qint64 notaId)
{
    QList<NotaEvento> lista;
    m_db.select(QStringLiteral("SELECT %1 FROM nota_eventos WHERE nota_id = ? ORDER BY id")
                    .arg(RecordReaders::selectList(m_db.notaEventos())),
                {notaId}, [&](SQLite::Statement& st) { lista << RecordReaders::notaEvento(st); });
    return lista;
}

// Once refused, the event is no longer found by eventoPendente, so the next request for that note
// and type inserts a new row. The status of the note is left alone.
void NotaRepo::recusarEvento(qint64 eventoId, const QString& codigo, const QString& mensagem)
{
    m_db.update(m_db.notaEventos(),
                {{QStringLiteral("status"), qint64{EventoStatus::Recusado}},
                 {QStringLiteral("codigo_resposta"), codigo},
                 {QStringLiteral("mensagem_resposta"), mensagem}},
                QStringLiteral("id = ?"), {eventoId});
}

// The status change goes first because it throws for an unknown note or a forbidden transition,
// before any event is touched. The next step finds the pending request or creates one, so a
// cancellation without an earlier request also ends with an event. That event is then marked
// registered, which takes the note out of the pending listing. The methods called open
// transactions of their own inside this one.
void NotaRepo::cancelarComEvento(qint64 notaId, const QString& justificativa, const QString& xmlEventoPath)
{
    m_db.transaction([&] {
        atualizarStatus(notaId, NotaStatus::Cancelada);
        const qint64 eventoId = registrarEventoPendente(notaId, TipoEvento::Cancelamento, justificativa);
        m_db.update(m_db.notaEventos(),
                    {{QStringLiteral("status"), qint64{EventoStatus::Registrado}},
                     {QStringLiteral("xml_evento_path"), xmlEventoPath}},
                    QStringLiteral("id = ?"), {eventoId});
    });
}
