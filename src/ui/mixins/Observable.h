#pragma once

#include <type_traits>
#include <functional>
#include <map>
#include <memory>
#include <utility>

// Stops an observation when it goes out of scope (or at cancel()), so an
// observer that dies first can never be called. Safe to outlive the
// observable it came from.
class Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancelar) : m_cancelar(std::move(cancelar)) {}
    Subscription(Subscription&& other) noexcept : m_cancelar(std::exchange(other.m_cancelar, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancelar = std::exchange(other.m_cancelar, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (auto cancelar = std::exchange(m_cancelar, {}))
            cancelar();
    }

private:
    std::function<void()> m_cancelar;
};

namespace detail {
// (moc cannot read <concepts>, so a plain trait.)
template <class T, class = void>
struct Comparavel : std::false_type
{
};
template <class T>
struct Comparavel<T, std::void_t<decltype(std::declval<const T&>() == std::declval<const T&>())>> : std::true_type
{
};
} // namespace detail

// A value of a screen's state that tells its observers when it changes.
// Setting an equal value tells nobody. UI thread only.
template <class T>
class Observable
{
public:
    using Observer = std::function<void(const T&)>;

    Observable() : m_estado(std::make_shared<Estado>()) {}
    explicit Observable(T valor) : m_estado(std::make_shared<Estado>()) { m_estado->valor = std::move(valor); }
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return m_estado->valor; }
    const T& operator()() const { return m_estado->valor; }

    void set(T valor)
    {
        if constexpr (detail::Comparavel<T>::value) {
            if (valor == m_estado->valor)
                return;
        }
        m_estado->valor = std::move(valor);
        notify();
    }

    // Tells the observers again without a change (a list edited in place).
    void notify()
    {
        // A copy: an observer may stop observing, or start another, meanwhile.
        auto estado = m_estado;
        const auto observadores = estado->observadores;
        for (const auto& [id, observador] : observadores) {
            if (estado->observadores.count(id))
                observador(estado->valor);
        }
    }

    // Calls `observador` on every later change until the subscription ends.
    [[nodiscard]] Subscription listen(Observer observador)
    {
        const int id = m_estado->proximoId++;
        m_estado->observadores.emplace(id, std::move(observador));
        std::weak_ptr<Estado> fraco = m_estado;
        return Subscription([fraco, id] {
            if (auto estado = fraco.lock())
                estado->observadores.erase(id);
        });
    }

private:
    struct Estado
    {
        T valor{};
        std::map<int, Observer> observadores;
        int proximoId = 0;
    };
    std::shared_ptr<Estado> m_estado;
};
