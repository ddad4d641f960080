#pragma once

// The engine's plug-in registry: the host registers the native side of each platform
// facility under its name, in order, before the application library starts; the
// application finds each one by name as a typed interface.

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

// The registry and the plug-in interfaces are shared across the host, the engine and the
// application library, so their type information must be visible from all three.
#define BRIVANA_ENGINE_EXPORT __attribute__((visibility("default")))

namespace brivana::engine {

class BRIVANA_ENGINE_EXPORT Plugin {
public:
    virtual ~Plugin();
};

class BRIVANA_ENGINE_EXPORT Registry {
public:
    static Registry &instance();

    // Registers a plug-in; a second one under the same name replaces the first.
    void add(const QString &name, std::unique_ptr<Plugin> plugin);
    Plugin *find(const QString &name) const;
    // Names in registration order.
    QStringList names() const;

    template <typename T> T *get() const
    {
        return dynamic_cast<T *>(find(QString::fromLatin1(T::kName)));
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<Plugin>>> _plugins;
};

} // namespace brivana::engine
