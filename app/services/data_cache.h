#pragma once

// The last good copy of a list reply, kept in the preferences so a list can show it at
// once on its next opening. Entries never expire; the staff sign-out clears them.

#include "services/json.h"

#include <QString>

#include <optional>

namespace brivana {

class DataCache {
public:
    static inline const QString kPrefix = QStringLiteral("cache_v1_");

    static void save(const QString &name, const json::Value &data);
    static std::optional<json::Value> load(const QString &name);
    static void clear();
};

} // namespace brivana
