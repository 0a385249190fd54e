#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

// The one way controllers, watched queries and the company holder run domain
// work off the UI thread: the work runs on a pool, and its result or its
// exception comes back on the thread of `contexto`. A context destroyed before
// the work ends drops the result (a closed screen is never touched).
//
// The work outlives its context when the context goes first, so a work lambda
// captures values and shared pointers, never `this` or references into the
// context; only `ok` and `falhou`, which run on the context's thread and only
// while it lives, may use `this`.
namespace ControllerTask {

// Which pool runs the work. Database reads are short and many (every screen
// loads through them); blocking work (the national API, the key store, an
// export, file reads) may hold a thread for a minute. Each kind has a pool of
// its own, so two emissions waiting on a slow API never keep a screen from
// loading on a two-core machine.
enum class Pool
{
    banco,
    bloqueante
};

// The process's pool of that kind. The database pool has as many threads as
// cores (at least two); the blocking pool has room for several waits at once.
QThreadPool* pool(Pool qual);

template <class R> struct Saida
{
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> valor;
    std::exception_ptr erro;
};

// `ok` receives the work's result (nothing for void work); `falhou` the
// exception it raised, unchanged.
template <class Trabalho, class Ok, class Falhou>
void run(QObject* contexto, Pool qual, Trabalho trabalho, Ok ok, Falhou falhou)
{
    using R = std::invoke_result_t<Trabalho>;
    auto* watcher = new QFutureWatcher<Saida<R>>(contexto);
    QObject::connect(watcher, &QFutureWatcher<Saida<R>>::finished, contexto,
                     [watcher, ok = std::move(ok), falhou = std::move(falhou)]() mutable {
                         Saida<R> saida = watcher->result();
                         watcher->deleteLater();
                         if (saida.erro) {
                             falhou(saida.erro);
                         } else if constexpr (std::is_void_v<R>) {
                             ok();
                         } else {
                             ok(std::move(*saida.valor));
                         }
                     });
    watcher->setFuture(QtConcurrent::run(pool(qual), [trabalho = std::move(trabalho)]() mutable {
        Saida<R> saida;
        try {
            if constexpr (std::is_void_v<R>) {
                trabalho();
                saida.valor = true;
            } else {
                saida.valor.emplace(trabalho());
            }
        } catch (...) {
            saida.erro = std::current_exception();
        }
        return saida;
    }));
}

// Database work: reads and writes of the store.
template <class Trabalho, class Ok, class Falhou>
void run(QObject* contexto, Trabalho trabalho, Ok ok, Falhou falhou)
{
    run(contexto, Pool::banco, std::move(trabalho), std::move(ok), std::move(falhou));
}

// Work that may wait on the outside world: network, key store, export, files.
template <class Trabalho, class Ok, class Falhou>
void runBloqueante(QObject* contexto, Trabalho trabalho, Ok ok, Falhou falhou)
{
    run(contexto, Pool::bloqueante, std::move(trabalho), std::move(ok), std::move(falhou));
}

} // namespace ControllerTask
