#pragma once

// The key-value preferences store (texts and integers) that persists between runs.
// The file holds session cookies, so it is readable by its owner only.

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

namespace brivana {

class Preferences {
public:
    static Preferences &instance();

    // A store at the given INI path (tests); instance() uses the user's config folder.
    explicit Preferences(const QString &filePath);
    ~Preferences();

    std::optional<QString> getString(const QString &key) const;
    std::optional<int> getInt(const QString &key) const;
    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, int value);
    void remove(const QString &key);
    // Removes them all and writes the file once.
    void remove(const QStringList &keys);
    bool contains(const QString &key) const;
    QStringList keys() const;

    QString filePath() const { return _path; }
    // Writes pending changes to disk now.
    void sync();

private:
    void ensureOwnerOnly();

    QString _path;
    std::unique_ptr<QSettings> _settings;
};

} // namespace brivana
