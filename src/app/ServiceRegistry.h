#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <vector>

// Owns the long-lived objects of the program, looked up by type. An entry is
// an instance put eagerly, or a factory built at the first lookup. Permanent
// entries are never disposed; a disposed instance whose factory has the
// recreate flag is simply built again at the next lookup. Entries put for a
// route are released together when the route leaves the navigation stack.
class ServiceRegistry
{
public:
    ServiceRegistry() = default;
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    // The application's registry.
    static ServiceRegistry& instance();

    template <class T>
    T& putPermanent(std::shared_ptr<T> instance)
    {
        T& ref = *instance;
        store(typeid(T), Entry{std::move(instance), {}, true, false, {}});
        return ref;
    }

    template <class T>
    void lazyPut(std::function<std::shared_ptr<T>()> factory, bool recreate = true, const QString& scope = {})
    {
        store(typeid(T), Entry{nullptr, [f = std::move(factory)]() -> std::shared_ptr<void> { return f(); },
                               false, recreate, scope});
    }

    // A route's own factory, released with the route. A type that is already
    // registered keeps its registration, so routes stacked on each other
    // share one instance while any of them is open.
    template <class T>
    void lazyPutRoute(const QString& scope, std::function<std::shared_ptr<T>()> factory)
    {
        std::lock_guard lock(m_mutex);
        if (m_entries.count(typeid(T)) > 0)
            return;
        lazyPut<T>(std::move(factory), false, scope);
    }

    // A route's own instance, released with the route.
    template <class T>
    T& putScoped(const QString& scope, std::shared_ptr<T> instance)
    {
        T& ref = *instance;
        store(typeid(T), Entry{std::move(instance), {}, false, false, scope});
        return ref;
    }

    // A type nothing registered is a programming error.
    template <class T>
    T& find()
    {
        return *static_cast<T*>(resolve(typeid(T)));
    }

    // The same instance, shared: whoever holds it keeps it alive even if the
    // registry disposes its entry meanwhile.
    template <class T>
    std::shared_ptr<T> findShared()
    {
        return std::static_pointer_cast<T>(resolveShared(typeid(T)));
    }

    template <class T>
    bool isRegistered() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries.count(typeid(T)) > 0;
    }

    // Drops the instance of T unless it is permanent; a recreating factory
    // stays registered, anything else is removed.
    template <class T>
    void dispose()
    {
        disposeType(typeid(T));
    }

    // Releases everything registered for the route.
    void releaseScope(const QString& scope);
    // Disposes every non-permanent instance (the registry's full clean-up).
    void clear();

private:
    struct Entry
    {
        std::shared_ptr<void> instance;
        std::function<std::shared_ptr<void>()> factory;
        bool permanent = false;
        bool recreate = false;
        QString scope;
    };

    void store(std::type_index type, Entry entry);
    void* resolve(std::type_index type);
    std::shared_ptr<void> resolveShared(std::type_index type);
    void disposeType(std::type_index type);
    void disposeWhere(const std::function<bool(const Entry&)>& selected);

    mutable std::recursive_mutex m_mutex;
    std::map<std::type_index, Entry> m_entries;
    std::vector<std::type_index> m_order; // registration order, released in reverse
};

class ServiceNotRegistered : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};
