/*
 * Credentials pass through three private coroutines that talk to the secure storage plug-in, and
 * the public calls add the answers read ahead and the plain preferences copy on top. A read takes
 * its answer from `_ahead` if one was started, else asks the store, and falls back on the
 * preferences last. `_changes` ties them together: it moves on before each write or removal
 * reaches the store, so an answer that was under way can tell it has been overtaken.
 */
#include "services/secret_store.h"

#include "services/pref_keys.h"
#include "services/preferences.h"

#include "brivana_engine/plugins.h"

namespace brivana {

namespace {

engine::SecureStorage *storage()
{
    return engine::Registry::instance().get<engine::SecureStorage>();
}

// The names of the items the store was last found not to hold.
QStringList knownAbsent()
{
    return Preferences::instance()
        .getString(pref::kSecureStoreAbsent)
        .value_or(QString())
        .split(u',', Qt::SkipEmptyParts);
}

// Rewrites the comma-joined list only when membership really changes. A key must not contain a
// comma, or it would come back as two names.
void setKnownAbsent(const QString &key, bool absent)
{
    QStringList keys = knownAbsent();
    if (keys.contains(key) == absent)
        return;
    auto &prefs = Preferences::instance();
    if (absent)
        keys.append(key);
    else
        keys.removeAll(key);
    if (keys.isEmpty())
        prefs.remove(pref::kSecureStoreAbsent);
    else
        prefs.setString(pref::kSecureStoreAbsent, keys.join(u','));
}

} // namespace

SecretStore &SecretStore::instance()
{
    static SecretStore store;
    return store;
}

// Gives none alike for an absent item, a failed read and a missing plug-in, so callers cannot tell
// these apart.
QCoro::Task<std::optional<QString>> SecretStore::_readSecure(QString key)
{
    if (knownAbsent().contains(key))
        co_return std::nullopt;
    engine::SecureStorage *s = storage();
    if (!s)
        co_return std::nullopt;
    const quint64 changes = _changes;
    const auto r = co_await s->read(_service, key);
    // A failed read proves nothing; an answer overtaken by a write or removal is stale.
    if (r.ok && !r.value && changes == _changes)
        setKnownAbsent(key, true);
    co_return r.ok ? r.value : std::nullopt;
}

QCoro::Task<bool> SecretStore::_deleteSecure(QString key)
{
    engine::SecureStorage *s = storage();
    // Counted before the wait and remembered with its own step included: from 4 it becomes 5, and
    // a write begun meanwhile makes it 6, so the absence is not noted.
    const quint64 changes = ++_changes;
    const bool removed = s && co_await s->remove(_service, key);
    if (removed && changes == _changes)
        setKnownAbsent(key, true);
    co_return removed;
}

QCoro::Task<bool> SecretStore::_writeSecure(QString key, QString value)
{
    // Forgotten before the write begins: an item that may be there is always asked for.
    setKnownAbsent(key, false);
    ++_changes;
    engine::SecureStorage *s = storage();
    if (!s || !co_await s->write(_service, key, value))
        co_return false;
    // Success means the store gives the same value back. This read would be answered from the
    // absence list had the key not been taken off it above.
    const auto back = co_await _readSecure(key);
    co_return back.has_value() && *back == value;
}

void SecretStore::readAhead(const QStringList &keys)
{
    // Checked first because calling `_readSecure` already starts the read, even if `emplace` then
    // rejected the duplicate.
    for (const QString &key : keys)
        if (!_ahead.contains(key))
            _ahead.emplace(key, _readSecure(key));
}

QCoro::Task<void> SecretStore::write(QString key, QString value)
{
    _ahead.erase(key);
    co_await _writeSecure(key, value);
    // Whatever happened, no plain copy stays in the preferences.
    Preferences::instance().remove(key);
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key)
{
    std::optional<QString> v;
    // Extracting takes the answer out of the map, so it serves one read and the next asks the
    // store again.
    if (auto ahead = _ahead.extract(key))
        v = co_await std::move(ahead.mapped());
    else
        v = co_await _readSecure(key);
    if (v)
        co_return v;
    auto &prefs = Preferences::instance();
    const auto plain = prefs.getString(key);
    if (!plain)
        co_return std::nullopt;
    // The outcome is not looked at: this caller gets the plain value either way, and the plain
    // copy goes.
    co_await _writeSecure(key, *plain);
    prefs.remove(key);
    co_return plain;
}

QCoro::Task<void> SecretStore::remove(QString key)
{
    _ahead.erase(key);
    co_await _deleteSecure(key);
    Preferences::instance().remove(key);
}

} // namespace brivana
