#pragma once

#include "core/utils/Clock.h"
#include "data/db/AppDatabase.h"
#include "data/db/Companions.h"
#include "data/db/Records.h"

#include <QList>
#include <memory>
#include <optional>

struct NotaComTomador
{
    Nota nota;
    std::optional<QString> nomeTomador; // none when the client row is missing
    bool operator==(const NotaComTomador&) const = default;
};

// Where a row of the notes list stands in the list's order (created_at,
// then id, both descending): the next page starts after it.
struct PosicaoNaLista
{
    qint64 createdAt = 0; // Unix seconds, as stored
    qint64 id = 0;
    bool operator==(const PosicaoNaLista&) const = default;
};

struct NotaDetalhe
{
    Nota nota;
    std::optional<Tomadore> tomador;
    bool operator==(const NotaDetalhe&) const = default;
};

// The only writer of `notas`. Enforces the allowed status changes, which notes
// may still change and which may be removed. The instants it stamps itself
// (updated_at of a status or path change) come from `clock`.
class NotaRepo
{
public:
    explicit NotaRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = Clock::system())
        : m_db(db), m_clock(clock ? std::move(clock) : Clock::system())
    {
    }

    template <class F> auto transaction(F&& body) -> decltype(body())
    {
        return m_db.transaction(std::forward<F>(body));
    }

    qint64 inserir(const NotasCompanion& companion);
    std::optional<Nota> obterPorId(qint64 id);
    std::optional<NotaDetalhe> obterPorIdComTomador(qint64 id);
    // Newest first (created_at, then id, descending). Empty filters are ignored;
    // filter texts go into LIKE patterns as typed.
    QList<NotaComTomador>
    listarPorAmbienteComTomador(qint64 ambiente, qint64 empresaId,
                                const std::optional<QString>& competencia = std::nullopt,
                                const std::optional<QString>& nomeTomador = std::nullopt);
    // One page of the same listing: at most `limite` rows after `depoisDe`
    // (from the first row when none). The order is total, so walking the
    // pages with the last row of each gives every row exactly once, even
    // while notes are added at the top.
    QList<NotaComTomador> listarPaginaPorAmbienteComTomador(qint64 ambiente, qint64 empresaId,
                                                            const std::optional<QString>& competencia,
                                                            const std::optional<QString>& nomeTomador,
                                                            const std::optional<PosicaoNaLista>& depoisDe,
                                                            int limite);
    static PosicaoNaLista posicaoDe(const Nota& nota);
    // Notes created between the two instants (both included), oldest first.
    QList<NotaComTomador> listarPorIntervaloComTomador(qint64 ambiente, const QDateTime& inicio,
                                                       const QDateTime& fim, qint64 empresaId);
    qint64 proximoNumeroDps(const QString& serie, qint64 ambiente, qint64 empresaId);
    qint64 contarPorTomador(qint64 tomadorId);
    qint64 contarPorServico(qint64 servicoId);
    // False when the note does not exist. NotaStatusException on a forbidden change.
    bool atualizar(qint64 id, const NotasCompanion& companion);
    void atualizarStatus(qint64 id, qint64 novoStatus);
    int atualizarPaths(qint64 id, const std::optional<QString>& danfsePdfPath);
    void excluir(qint64 id);

    // Notes whose fate at the national API is open: sent (Enviando) without a
    // stored answer, or Autorizada with a cancellation sent and unanswered.
    // Oldest first.
    QList<Nota> listarPendentesDeConfirmacao();

    // The events of a note (nota_eventos). An event is recorded as Pendente
    // before its request leaves.
    qint64 registrarEventoPendente(qint64 notaId, qint64 tipo, const QString& justificativa);
    std::optional<NotaEvento> eventoPendente(qint64 notaId, qint64 tipo);
    QList<NotaEvento> eventos(qint64 notaId);
    void recusarEvento(qint64 eventoId, const QString& codigo, const QString& mensagem);
    // In one transaction: the note becomes Cancelada and the event (the
    // pending one, else a new row) Registrado with its stored file.
    void cancelarComEvento(qint64 notaId, const QString& justificativa, const QString& xmlEventoPath);

private:
    QList<NotaComTomador> listar(const QString& where, const SqlArgs& args, bool maisNovasPrimeiro);
    static void filtrar(QString& where, SqlArgs& args, const std::optional<QString>& competencia,
                        const std::optional<QString>& nomeTomador);
    AppDatabase& m_db;
    std::shared_ptr<const Clock> m_clock;
};
