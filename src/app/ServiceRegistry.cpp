/*
 * Keeps a map from type to entry plus a separate list of registration order, both guarded by one
 * recursive mutex. A lookup builds a missing instance through its factory and caches it, while
 * disposal walks the order list backwards so that a dependent goes before what it uses. Replaced
 * or disposed instances are first moved out of the map, then destroyed after that function's own
 * lock is released.
 */
#include "app/ServiceRegistry.h"

#include <algorithm>
#include <vector>

ServiceRegistry::~ServiceRegistry()
{
    // Later registrations may depend on earlier ones: release them first.
    for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
        auto entry = m_entries.find(*it);
        if (entry != m_entries.end())
            entry->second.instance.reset();
    }
    m_entries.clear();
}

ServiceRegistry& ServiceRegistry::instance()
{
    static ServiceRegistry registry;
    return registry;
}

void ServiceRegistry::store(std::type_index type, Entry entry)
{
    // Declared outside the locked block, so the replaced instance is destroyed only after the
    // unlock.
    std::shared_ptr<void> previous;
    {
        std::lock_guard lock(m_mutex);
        // Registering a type again keeps its first place in the release order.
        if (m_entries.count(type) == 0)
            m_order.push_back(type);
        auto& slot = m_entries[type];
        previous = std::move(slot.instance);
        slot = std::move(entry);
    }
}

void* ServiceRegistry::resolve(std::type_index type) { return resolveShared(type).get(); }

std::shared_ptr<void> ServiceRegistry::resolveShared(std::type_index type)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(type);
    if (it == m_entries.end())
        throw ServiceNotRegistered(std::string("tipo não registrado: ") + type.name());
    if (!it->second.instance) {
        // The factory may look other types up; the recursive lock allows it.
        auto built = it->second.factory();
        // The factory may have changed the map, so the entry is looked up afresh. If the factory
        // throws, the entry stays unbuilt and the next lookup tries again.
        it = m_entries.find(type);
        it->second.instance = std::move(built);
    }
    return it->second.instance;
}

void ServiceRegistry::disposeType(std::type_index type)
{
    // Declared before the lock, hence destroyed after it.
    std::shared_ptr<void> dropped;
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(type);
    if (it == m_entries.end() || it->second.permanent)
        return;
    dropped = std::move(it->second.instance);
    if (!(it->second.factory && it->second.recreate)) {
        m_entries.erase(it);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), type), m_order.end());
    }
}

void ServiceRegistry::releaseScope(const QString& scope)
{
    // Entries put without a scope carry an empty one, so an empty argument would select them too.
    disposeWhere([&scope](const Entry& entry) { return entry.scope == scope; });
}

void ServiceRegistry::clear()
{
    disposeWhere([](const Entry&) { return true; });
}

void ServiceRegistry::disposeWhere(const std::function<bool(const Entry&)>& selected)
{
    // Newest first: a later registration may hold on to an earlier one.
    std::vector<std::type_index> types;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
            auto entry = m_entries.find(*it);
            if (entry != m_entries.end() && !entry->second.permanent && selected(entry->second)
                && std::find(types.begin(), types.end(), *it) == types.end())
                types.push_back(*it);
        }
    }
    // Works on the collected copy because disposeType may erase from m_order.
    for (const auto& type : types)
        disposeType(type);
}
