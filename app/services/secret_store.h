#pragma once

// Credentials in the platform's secure store (the secure-storage plug-in: the Secret
// Service on Linux, the keychain on macOS). The preferences store is only consulted to take over
// and erase a plain copy left there under the same key.

#include <QString>

#include <QCoro/QCoroTask>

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

    // The service name under which every item is filed.
    // Tests running side by side file their items apart.
    void setServiceName(const QString &name) { _service = name; }

private:
    SecretStore() = default;

    QCoro::Task<bool> _writeSecure(QString key, QString value);
    QCoro::Task<std::optional<QString>> _readSecure(QString key);
    QCoro::Task<bool> _deleteSecure(QString key);

    QString _service = QStringLiteral("co.brivana.app");
};

} // namespace brivana
