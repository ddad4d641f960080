#pragma once

// Credentials in the platform's secure store (the secure-storage plug-in: the Secret
// Service on Linux, the keychain on macOS). The preferences store is only consulted to take over
// and erase a plain copy left there under the same key, and keeps the names (never the values)
// of the items the store was found not to hold, so that a start with nothing saved does not
// wait for the store.

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <map>
#include <optional>

namespace brivana {

class Preferences;

class SecretStore {
public:
    static SecretStore &instance();

    // Never fail towards the caller.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key); // "delete" is a keyword

    // Starts reading these items now, one after the other on the store's side, without
    // waiting for each to be asked; the next read of each takes that answer. Writing or
    // removing an item forgets its answer, and so does `forgetReadAhead`.
    void readAhead(const QStringList &keys);
    void forgetReadAhead() { _ahead.clear(); }

    // The service name under which every item is filed.
    // Tests running side by side file their items apart.
    void setServiceName(const QString &name) { _service = name; }

private:
    SecretStore() = default;

    QCoro::Task<bool> _writeSecure(QString key, QString value);
    QCoro::Task<std::optional<QString>> _readSecure(QString key);
    QCoro::Task<bool> _deleteSecure(QString key);

    QString _service = QStringLiteral("co.brivana.app");
    std::map<QString, QCoro::Task<std::optional<QString>>> _ahead;
    // Writes and removals begun: an item's absence is noted only when none began while the
    // store was asked.
    quint64 _changes = 0;
};

} // namespace brivana
