#include "services/data_cache.h"

#include "services/preferences.h"

#include <QDateTime>

#include <cmath>

namespace brivana {

namespace {

// Boost writes NaN and infinities as bare words that no JSON reader accepts; such an
// entry would read back as none and take the place of the last good copy.
bool encodable(const json::Value &v)
{
    switch (v.kind()) {
    case boost::json::kind::double_:
        return std::isfinite(v.get_double());
    case boost::json::kind::array:
        for (const auto &item : v.get_array())
            if (!encodable(item))
                return false;
        return true;
    case boost::json::kind::object:
        for (const auto &kv : v.get_object())
            if (!encodable(kv.value()))
                return false;
        return true;
    default:
        return true;
    }
}

} // namespace

void DataCache::save(const QString &name, const json::Value &data)
{
    if (!encodable(data))
        return;
    // ts first, then data: the entry's key order is part of its format.
    json::Object entry;
    entry["ts"] = QDateTime::currentMSecsSinceEpoch();
    entry["data"] = data;
    Preferences::instance().setString(kPrefix + name, QString::fromUtf8(json::serialize(entry)));
}

std::optional<json::Value> DataCache::load(const QString &name)
{
    const auto stored = Preferences::instance().getString(kPrefix + name);
    if (!stored)
        return std::nullopt;
    auto entry = json::parseObject(stored->toUtf8());
    if (!entry)
        return std::nullopt;
    if (auto *data = entry->if_contains("data"); data && !data->is_null())
        return std::move(*data);
    return std::nullopt;
}

void DataCache::clear()
{
    auto &prefs = Preferences::instance();
    QStringList entries;
    for (const QString &key : prefs.keys())
        if (key.startsWith(kPrefix))
            entries.append(key);
    prefs.remove(entries);
}

} // namespace brivana
