/*
 * Plug-ins sit in one vector searched by name from the front, which keeps registration order and
 * lets the registry own each one.
 */
#include "brivana_engine/registry.h"

namespace brivana::engine {

Plugin::~Plugin() = default;

Registry &Registry::instance()
{
    static Registry registry;
    return registry;
}

void Registry::add(const QString &name, std::unique_ptr<Plugin> plugin)
{
    for (auto &entry : _plugins) {
        if (entry.first == name) {
            // The entry keeps its place in names(), while the replaced plug-in is destroyed,
            // leaving pointers found earlier dangling.
            entry.second = std::move(plugin);
            return;
        }
    }
    _plugins.emplace_back(name, std::move(plugin));
}

Plugin *Registry::find(const QString &name) const
{
    for (const auto &entry : _plugins)
        if (entry.first == name)
            return entry.second.get();
    return nullptr;
}

QStringList Registry::names() const
{
    QStringList out;
    for (const auto &entry : _plugins)
        out << entry.first;
    return out;
}

} // namespace brivana::engine
