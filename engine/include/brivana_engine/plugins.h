#pragma once

// The platform facilities the application reaches through the registry, one interface
// per plug-in. Their native sides are the host's (host/plugins).

#include "brivana_engine/registry.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace brivana::engine {

// 1. Picking image files.
class BRIVANA_ENGINE_EXPORT FileSelection : public Plugin {
public:
    static constexpr const char *kName = "brivana.file-selection";
    virtual QStringList pickImages(QWidget *parent, const QString &title, bool multiple) = 0;
};

// 2. The platform's secure store. Every call completes; failures are values.
class BRIVANA_ENGINE_EXPORT SecureStorage : public Plugin {
public:
    static constexpr const char *kName = "brivana.secure-storage";
    struct Read {
        bool ok = false; // the store answered (a missing item is ok with no value)
        std::optional<QString> value;
    };
    virtual QCoro::Task<Read> read(QString service, QString key) = 0;
    virtual QCoro::Task<bool> write(QString service, QString key, QString value) = 0;
    virtual QCoro::Task<bool> remove(QString service, QString key) = 0;
};

// 3. The application's version and build number.
class BRIVANA_ENGINE_EXPORT VersionInfo : public Plugin {
public:
    static constexpr const char *kName = "brivana.version-info";
    virtual QString version() const = 0;
    virtual QString buildNumber() const = 0;
};

// 4. Printing, previewing and sharing a document.
class BRIVANA_ENGINE_EXPORT PrintingSharing : public Plugin {
public:
    static constexpr const char *kName = "brivana.printing-sharing";
    // A print preview whose pages `paint` draws (the same routine that writes the PDF);
    // true when it was printed.
    virtual bool printPreview(QWidget *parent, std::function<void(QPrinter *)> paint) = 0;
    // Hands a file to the system (opens it in its default application).
    virtual bool share(const QString &path) = 0;
};

// 5. Where the key-value preferences live.
class BRIVANA_ENGINE_EXPORT PreferencesStore : public Plugin {
public:
    static constexpr const char *kName = "brivana.preferences";
    virtual QString filePath() const = 0;
};

// 6. The on-disk index of the network-image cache.
class BRIVANA_ENGINE_EXPORT SqlDatabase : public Plugin {
public:
    static constexpr const char *kName = "brivana.sql-database";
    virtual QString imageCacheDirectory() const = 0;
};

// 7. Opening web pages and mail links in the system.
class BRIVANA_ENGINE_EXPORT UrlOpening : public Plugin {
public:
    static constexpr const char *kName = "brivana.url-opening";
    virtual bool open(const QUrl &url) = 0;
};

} // namespace brivana::engine
