/*
 * Stores texts and integers in one INI file through QSettings, writing each change to disk before
 * returning. The constructor creates the file and sets its permissions first, then opens QSettings
 * on it. Changes end in sync(), which saves and then checks the permissions again. Readers give
 * none for a missing key.
 */
#include "services/preferences.h"

#include "brivana_engine/plugins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace brivana {

namespace {
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

Preferences &Preferences::instance()
{
    // The path is settled once, at the first call: a PreferencesStore registered in the engine
    // after that has no effect.
    static Preferences prefs([] {
        if (auto *store = engine::Registry::instance().get<engine::PreferencesStore>())
            return store->filePath();
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               QStringLiteral("/preferences.ini");
    }());
    return prefs;
}

Preferences::Preferences(const QString &filePath)
    : _path(filePath)
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    // Create the file owner-only before QSettings first writes it; its atomic saves keep
    // the permissions of the file they replace.
    if (!QFileInfo::exists(_path)) {
        QFile f(_path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    // Covers a file left by an earlier run with other permissions, before QSettings opens it.
    ensureOwnerOnly();
    _settings = std::make_unique<QSettings>(_path, QSettings::IniFormat);
}

Preferences::~Preferences()
{
    sync();
}

void Preferences::ensureOwnerOnly()
{
    QFile f(_path);
    if (f.exists() && f.permissions() != kOwnerOnly)
        f.setPermissions(kOwnerOnly);
}

std::optional<QString> Preferences::getString(const QString &key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<int> Preferences::getInt(const QString &key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    // After a restart QSettings gives back text: always convert.
    bool ok = false;
    // "12" gives 12, while "abc" and "3000000000", which is past the int range, give none.
    const int n = v.toString().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

void Preferences::setString(const QString &key, const QString &value)
{
    // A value already stored is not written again: every write replaces the file on disk.
    if (getString(key) == value)
        return;
    _settings->setValue(key, value);
    sync();
}

void Preferences::setInt(const QString &key, int value)
{
    // Compared as text, since a stored 7 reads back as an integer now and as "7" after a restart.
    if (getString(key) == QString::number(value))
        return;
    _settings->setValue(key, value);
    sync();
}

void Preferences::remove(const QString &key)
{
    // QSettings also removes the keys below this one: removing "a" takes "a/b" with it.
    _settings->remove(key);
    sync();
}

void Preferences::remove(const QStringList &keys)
{
    for (const QString &key : keys)
        _settings->remove(key);
    sync();
}

bool Preferences::contains(const QString &key) const
{
    return _settings->contains(key);
}

QStringList Preferences::keys() const
{
    return _settings->allKeys();
}

void Preferences::sync()
{
    _settings->sync();
    ensureOwnerOnly();
}

} // namespace brivana
