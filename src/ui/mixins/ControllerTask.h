#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// How controllers call the domain without blocking the UI thread: the work
// runs on the thread pool, and its result or its exception comes back on
// the thread of `contexto`. A context destroyed before the work ends drops
// the result (a closed screen is never touched).
namespace ControllerTask {

template <class R>
struct Saida
{
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> valor;
    std::exception_ptr erro;
};

// `ok` receives the work's result (nothing for void work); `falhou` the
// exception it raised, unchanged.
template <class Trabalho, class Ok, class Falhou>
void run(QObject* contexto, Trabalho trabalho, Ok ok, Falhou falhou)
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
    watcher->setFuture(QtConcurrent::run([trabalho = std::move(trabalho)]() mutable {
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

} // namespace ControllerTask
