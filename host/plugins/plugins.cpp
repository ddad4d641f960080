#include "plugins/plugins.h"

#include "brivana_engine/plugins.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPromise>
#include <QStandardPaths>
#include <QThread>
#include <QToolBar>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

#ifdef Q_OS_MACOS
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#endif

namespace brivana::host {

namespace {

using namespace brivana::engine;

class FileSelectionPlugin : public FileSelection {
public:
    QStringList pickImages(QWidget *parent, const QString &title, bool multiple) override
    {
        const QString filter = QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.webp *.heic)");
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (multiple)
            return QFileDialog::getOpenFileNames(parent, title, dir, filter);
        const QString one = QFileDialog::getOpenFileName(parent, title, dir, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
};

// The Secret Service through QtKeychain; never the plain-text fallback. The jobs run on a
// thread of their own: the chain of calls to the service (loading its client library,
// opening an encrypted session, finding the item) then never waits for the user-interface
// thread, which meanwhile goes on with start-up.
class SecureStoragePlugin : public SecureStorage {
public:
    ~SecureStoragePlugin() override
    {
        if (!_thread)
            return;
        // Also after the application object is gone, so no event is sent: once the thread
        // has ended its context is deleted here.
        _thread->quit();
        _thread->wait();
        delete _context;
    }

    QCoro::Task<Read> read(QString service, QString key) override
    {
        const auto read = co_await onThread<Read>(&SecureStoragePlugin::readHere, service, key);
        co_return read.value_or(Read{});
    }
    QCoro::Task<bool> write(QString service, QString key, QString value) override
    {
        const auto done =
            co_await onThread<bool>(&SecureStoragePlugin::writeHere, service, key, value);
        co_return done.value_or(false);
    }
    QCoro::Task<bool> remove(QString service, QString key) override
    {
        const auto done = co_await onThread<bool>(&SecureStoragePlugin::removeHere, service, key);
        co_return done.value_or(false);
    }

private:
    // Runs `work(args...)` on the store's thread and hands its result back on the calling
    // thread; none when the thread stopped first.
    template <typename T, typename... Args>
    QCoro::Task<std::optional<T>> onThread(QCoro::Task<T> (*work)(Args...), Args... args)
    {
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            context(), [promise, work, args...] { deliver(promise, work(args...)); },
            Qt::QueuedConnection);
        co_await QFuture<void>(future);
        if (future.resultCount() == 0)
            co_return std::nullopt;
        co_return future.result();
    }
    template <typename T>
    static QCoro::Task<void> deliver(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> work)
    {
        T result = co_await std::move(work);
        promise->addResult(std::move(result));
        promise->finish();
    }
    QObject *context()
    {
        if (!_thread) {
            _thread = std::make_unique<QThread>();
            _thread->setObjectName(QStringLiteral("secure-store"));
            _context = new QObject;
            _context->moveToThread(_thread.get());
            _thread->start();
        }
        return _context;
    }

    static QCoro::Task<Read> readHere(QString service, QString key)
    {
        auto *job = new QKeychain::ReadPasswordJob(service);
        job->setKey(key);
        const auto error = co_await run(job);
        if (!error)
            co_return Read{false, std::nullopt};
        Read out{*error == QKeychain::NoError || *error == QKeychain::EntryNotFound, std::nullopt};
        if (*error == QKeychain::NoError)
            out.value = job->textData();
        job->deleteLater();
        co_return out;
    }
    static QCoro::Task<bool> writeHere(QString service, QString key, QString value)
    {
        auto *job = new QKeychain::WritePasswordJob(service);
        job->setKey(key);
        job->setTextData(value);
        co_return co_await finish(job);
    }
    static QCoro::Task<bool> removeHere(QString service, QString key)
    {
        auto *job = new QKeychain::DeletePasswordJob(service);
        job->setKey(key);
        co_return co_await finish(job);
    }
    // Runs the job; none when it did not finish in time (a prompt nobody answers). The job
    // then deletes itself whenever it finishes; otherwise the caller deletes it.
    static QCoro::Task<std::optional<QKeychain::Error>> run(QKeychain::Job *job)
    {
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->start();
        const auto finished =
            co_await qCoro(job, &QKeychain::Job::finished, std::chrono::seconds(10));
        if (!finished) {
            job->setAutoDelete(true);
            co_return std::nullopt;
        }
        co_return job->error();
    }
    static QCoro::Task<bool> finish(QKeychain::Job *job)
    {
        const auto error = co_await run(job);
        if (!error)
            co_return false;
        job->deleteLater();
        co_return *error == QKeychain::NoError;
    }

    std::unique_ptr<QThread> _thread;
    QObject *_context = nullptr; // lives in _thread
};

#ifdef Q_OS_MACOS
// The macOS keychain through the Security framework, with what QtKeychain cannot set: items
// readable after the first unlock, on this device only, never synchronised, in the
// data-protection keychain.
class MacKeychainPlugin : public SecureStorage {
public:
    QCoro::Task<Read> read(QString service, QString key) override
    {
        CFMutableDictionaryRef q = query(service, key);
        CFDictionarySetValue(q, kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(q, kSecMatchLimit, kSecMatchLimitOne);
        CFTypeRef data = nullptr;
        const OSStatus status = SecItemCopyMatching(q, &data);
        CFRelease(q);
        Read out{status == errSecSuccess || status == errSecItemNotFound, std::nullopt};
        if (status == errSecSuccess && data) {
            out.value = QString::fromUtf8(QByteArray::fromCFData(CFDataRef(data)));
            CFRelease(data);
        }
        co_return out;
    }
    QCoro::Task<bool> write(QString service, QString key, QString value) override
    {
        CFDataRef bytes = value.toUtf8().toCFData();
        CFMutableDictionaryRef q = query(service, key);
        CFMutableDictionaryRef change = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFDictionarySetValue(change, kSecValueData, bytes);
        CFDictionarySetValue(change, kSecAttrAccessible,
                             kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
        OSStatus status = SecItemUpdate(q, change);
        if (status == errSecItemNotFound) {
            CFDictionarySetValue(q, kSecValueData, bytes);
            CFDictionarySetValue(q, kSecAttrAccessible,
                                 kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly);
            status = SecItemAdd(q, nullptr);
        }
        CFRelease(change);
        CFRelease(q);
        CFRelease(bytes);
        co_return status == errSecSuccess;
    }
    QCoro::Task<bool> remove(QString service, QString key) override
    {
        CFMutableDictionaryRef q = query(service, key);
        const OSStatus status = SecItemDelete(q);
        CFRelease(q);
        co_return status == errSecSuccess || status == errSecItemNotFound;
    }

private:
    static CFMutableDictionaryRef query(const QString &service, const QString &key)
    {
        CFMutableDictionaryRef q = CFDictionaryCreateMutable(
            nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        CFStringRef s = service.toCFString();
        CFStringRef k = key.toCFString();
        CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(q, kSecAttrService, s);
        CFDictionarySetValue(q, kSecAttrAccount, k);
        CFDictionarySetValue(q, kSecAttrSynchronizable, kCFBooleanFalse);
        CFDictionarySetValue(q, kSecUseDataProtectionKeychain, kCFBooleanTrue);
        CFRelease(s);
        CFRelease(k);
        return q;
    }
};
#endif

class VersionInfoPlugin : public VersionInfo {
public:
    QString version() const override { return QStringLiteral(BRIVANA_VERSION); }
    QString buildNumber() const override { return QStringLiteral(BRIVANA_BUILD); }
};

// The document fixes its own page: the preview offers no orientation and no page setup, and
// its print dialog no page size (that dialog hides its printer properties then).
void withoutPageChoices(QPrintPreviewDialog &dialog, QPrinter &printer)
{
    auto *bar = dialog.findChild<QToolBar *>();
    if (!bar)
        return;
    // The toolbar's groups in order: fit, zoom, orientation, pages, view mode, setup and print.
    const QList<QAction *> actions = bar->actions();
    QList<QActionGroup *> groups;
    for (QAction *a : actions)
        if (a->actionGroup() && !groups.contains(a->actionGroup()))
            groups << a->actionGroup();
    if (groups.size() != 6 || groups[2]->actions().size() != 2 || groups[5]->actions().size() != 2)
        return;
    for (QAction *a : groups[2]->actions())
        a->setVisible(false);
    const qsizetype after = actions.indexOf(groups[2]->actions().last()) + 1;
    if (after < actions.size() && actions[after]->isSeparator())
        actions[after]->setVisible(false);
    // Page setup, then print, as the toolbar shows them.
    QList<QAction *> last;
    for (QAction *a : actions)
        if (a->actionGroup() == groups[5])
            last << a;
    last.first()->setVisible(false);
    QAction *print = last.last();
    QObject::disconnect(print, &QAction::triggered, &dialog, nullptr);
    QObject::connect(print, &QAction::triggered, &dialog, [&dialog, &printer] {
        QPrintDialog choose(&printer, &dialog);
        choose.setOption(QAbstractPrintDialog::PrintShowPageSize, false);
        if (choose.exec() != QDialog::Accepted)
            return;
        if (auto *preview = dialog.findChild<QPrintPreviewWidget *>())
            preview->print();
        dialog.accept();
    });
}

class PrintingSharingPlugin : public PrintingSharing {
public:
    bool printPreview(QWidget *parent, std::function<void(QPrinter *)> paint) override
    {
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog dialog(&printer, parent);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&paint](QPrinter *p) { paint(p); });
        withoutPageChoices(dialog, printer);
        return dialog.exec() == QDialog::Accepted;
    }
    bool share(const QString &path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    }
};

class PreferencesPlugin : public PreferencesStore {
public:
    QString filePath() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
               QStringLiteral("/preferences.ini");
    }
};

class SqlDatabasePlugin : public SqlDatabase {
public:
    QString imageCacheDirectory() const override
    {
        return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
               QStringLiteral("/images");
    }
};

// Only web pages and mail links: addresses from the server never open local files or
// other programs.
class UrlOpeningPlugin : public UrlOpening {
public:
    bool open(const QUrl &url) override
    {
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
            scheme != QLatin1String("mailto"))
            return false;
        return QDesktopServices::openUrl(url);
    }
};

} // namespace

void registerPlugins(engine::Registry &registry)
{
    registry.add(QString::fromLatin1(FileSelection::kName),
                 std::make_unique<FileSelectionPlugin>());
    registry.add(QString::fromLatin1(SecureStorage::kName),
#ifdef Q_OS_MACOS
                 std::make_unique<MacKeychainPlugin>());
#else
                 std::make_unique<SecureStoragePlugin>());
#endif
    registry.add(QString::fromLatin1(VersionInfo::kName), std::make_unique<VersionInfoPlugin>());
    registry.add(QString::fromLatin1(PrintingSharing::kName),
                 std::make_unique<PrintingSharingPlugin>());
    registry.add(QString::fromLatin1(PreferencesStore::kName),
                 std::make_unique<PreferencesPlugin>());
    registry.add(QString::fromLatin1(SqlDatabase::kName), std::make_unique<SqlDatabasePlugin>());
    registry.add(QString::fromLatin1(UrlOpening::kName), std::make_unique<UrlOpeningPlugin>());
}

} // namespace brivana::host
