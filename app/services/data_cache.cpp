#include "services/data_cache.h"

#include "services/preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>

#include <sys/mman.h>
#include <unistd.h>

namespace brivana {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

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

// Names are constants of the program; anything else could leave the folder.
bool validName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            return false;
    return true;
}

// Which save of each name is the newest, and the clears so far.
struct Ledger {
    QMutex mutex;
    QHash<QString, quint64> newest;
    quint64 clears = 0;
    quint64 next = 0;
    // Held while a file is written or removed.
    QMutex disk;
    bool closed = false; // under `disk`: the process is ending, no write begins
};

Ledger &ledger()
{
    static Ledger l;
    return l;
}

struct Ticket {
    quint64 save = 0;
    quint64 clears = 0;
};

// Never destroyed: freeing long lists at exit would hold up the quit.
QHash<QString, DataCache::Held> &memory()
{
    static auto *m = new QHash<QString, DataCache::Held>;
    return *m;
}

Ticket takeTicket(const QString &name)
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    const quint64 t = ++l.next;
    l.newest[name] = t;
    return {t, l.clears};
}

bool stillNewest(const QString &name, const Ticket &t)
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    return l.clears == t.clears && l.newest.value(name) == t.save;
}

QByteArray head()
{
    return "{\"ts\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ",\"data\":";
}

// The whole file as `write` puts it, replacing the file at once; owner-only.
bool writeFileWith(const QString &path, const std::function<bool(QSaveFile &)> &write)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::setPermissions(QFileInfo(path).absolutePath(), kOwnerOnly | QFileDevice::ExeOwner);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(kOwnerOnly);
    if (!write(file)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool put(QSaveFile &file, QByteArrayView bytes)
{
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

// `parts` written in order as the whole file.
bool writeFile(const QString &path, std::initializer_list<QByteArrayView> parts)
{
    return writeFileWith(path, [&parts](QSaveFile &file) {
        for (QByteArrayView p : parts)
            if (!put(file, p))
                return false;
        return true;
    });
}

// The saves' own thread, so that the end of the process waits for them alone. Never
// destroyed: nothing joins it at exit.
QThreadPool &writers()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1); // the writes take turns on the disk lock anyway
        return p;
    }();
    return *pool;
}

template <class Write> QFuture<void> schedule(const QString &name, Write write)
{
    if (!validName(name))
        return QtFuture::makeReadyFuture();
    const Ticket ticket = takeTicket(name);
    return QtConcurrent::run(&writers(), [name, ticket, write = std::move(write)] {
        QMutexLocker disk(&ledger().disk);
        if (ledger().closed || !stillNewest(name, ticket))
            return;
        write(DataCache::filePath(name));
    });
}

// A long entry is read in parts side by side: most of its time is the kernel's copy and the
// faulting in of fresh pages, which run on as many cores. Anything short of the whole file is
// read again the plain way.
QByteArray readPath(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 kPart = 8 * 1024 * 1024;
    const qint64 size = file.size();
    const int parts = int(std::min<qint64>(size / kPart, QThread::idealThreadCount()));
    if (parts < 2)
        return file.readAll();
    QByteArray out(size, Qt::Uninitialized);
    // The buffer's fresh pages as large pages where the system gives them on request: far
    // fewer page faults, which are much of a long read's time.
    constexpr quintptr kLargePage = 2 * 1024 * 1024;
    const quintptr first = (quintptr(out.data()) + kLargePage - 1) & ~(kLargePage - 1);
    const quintptr last = (quintptr(out.data()) + quintptr(size)) & ~(kLargePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    const int fd = file.handle();
    std::atomic<bool> whole{true};
    QList<int> which;
    for (int p = 0; p < parts; ++p)
        which.append(p);
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
        return p;
    }();
    QtConcurrent::blockingMap(pool, which, [&](int p) {
        qint64 at = size * p / parts;
        const qint64 end = size * (p + 1) / parts;
        while (at < end) {
            const ssize_t got = ::pread(fd, out.data() + at, size_t(end - at), off_t(at));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                whole = false;
                return;
            }
            at += got;
        }
    });
    if (whole && file.size() == size)
        return out;
    out = {};
    file.seek(0);
    return file.readAll();
}

QByteArray readFile(const QString &name)
{
    return validName(name) ? readPath(DataCache::filePath(name)) : QByteArray();
}

} // namespace

QString DataCache::directory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
           QStringLiteral("/lists");
}

QString DataCache::filePath(const QString &name)
{
    return directory() + QLatin1Char('/') + kPrefix + name;
}

QFuture<void> DataCache::save(const QString &name, json::Value data)
{
    if (!encodable(data))
        return QtFuture::makeReadyFuture();
    return schedule(name, [data = std::move(data)](const QString &path) {
        writeFile(path, {head(), json::serialize(data), "}"});
    });
}

QFuture<void> DataCache::save(const QString &name, RecordList::Ptr list)
{
    if (!list)
        return QtFuture::makeReadyFuture();
    return schedule(name, [list = std::move(list)](const QString &path) {
        if (list->hasDocument()) {
            writeFile(path, {head(), list->listText(), "}"});
            return;
        }
        // A list read as it arrived: its records, in order.
        writeFileWith(path, [&list](QSaveFile &file) {
            if (!put(file, head()) || !put(file, "["))
                return false;
            for (qsizetype i = 0; i < list->size(); ++i)
                if ((i > 0 && !put(file, ",")) || !put(file, list->textAt(i)))
                    return false;
            return put(file, "]}");
        });
    });
}

QFuture<void> DataCache::saveDocument(const QString &name, RecordList::Ptr list)
{
    if (!list)
        return QtFuture::makeReadyFuture();
    return schedule(name, [list = std::move(list)](const QString &path) {
        writeFile(path, {head(), list->document(), "}"});
    });
}

std::optional<json::Value> DataCache::load(const QString &name)
{
    auto entry = json::parseObject(readFile(name));
    if (!entry)
        return std::nullopt;
    if (auto *data = entry->if_contains("data"); data && !data->is_null())
        return std::move(*data);
    return std::nullopt;
}

RecordList::Ptr DataCache::loadList(const QString &name)
{
    QByteArray bytes = readFile(name);
    if (bytes.isEmpty())
        return nullptr;
    return RecordList::fromDocument(std::move(bytes), "data");
}

namespace {

// Version 1: "BVLC", the version, the list text's size and hash, its other entries, the
// number of records and each one's begin and size, the data's size and the data, then the
// hash of all that.
constexpr char kMagic[4] = {'B', 'V', 'L', 'C'};
constexpr quint32 kVersionCompanion = 1;

template <class T> void append(QByteArray &out, const T &v)
{
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
}

template <class T> bool take(QByteArrayView in, qsizetype &at, T &v)
{
    if (qsizetype(sizeof v) > in.size() - at)
        return false;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += qsizetype(sizeof v);
    return true;
}

// Where the list text of an entry begins: after {"ts":<digits>,"data": as `head` writes it.
qsizetype listBegin(QByteArrayView doc)
{
    constexpr QByteArrayView ts("{\"ts\":");
    constexpr QByteArrayView data(",\"data\":");
    if (!doc.startsWith(ts))
        return -1;
    qsizetype i = ts.size();
    if (i < doc.size() && doc[i] == '-')
        ++i;
    const qsizetype digits = i;
    while (i < doc.size() && doc[i] >= '0' && doc[i] <= '9')
        ++i;
    if (i == digits || !doc.sliced(i).startsWith(data))
        return -1;
    return i + data.size();
}

} // namespace

QString DataCache::companionPath(const QString &name)
{
    return filePath(name) + QStringLiteral(".idx");
}

quint64 DataCache::clears()
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    return l.clears;
}

void DataCache::saveCompanion(const QString &name, const RecordList::Ptr &list, QByteArrayView data,
                              quint64 clears)
{
    if (!validName(name) || !list || list->isEmpty())
        return;
    const RecordList::Layout layout = list->layout();
    QByteArray out;
    out.reserve(qsizetype(64 + layout.spans.size() * 12) + data.size());
    out.append(kMagic, sizeof kMagic);
    append(out, kVersionCompanion);
    append(out, layout.textSize);
    append(out, layout.textHash);
    append(out, layout.others);
    append(out, quint64(layout.spans.size()));
    for (const auto &[begin, size] : layout.spans) {
        append(out, begin);
        append(out, size);
    }
    append(out, quint64(data.size()));
    out.append(data);
    append(out, RecordList::hashBytes(out));
    Ledger &l = ledger();
    QMutexLocker disk(&l.disk);
    {
        QMutexLocker lock(&l.mutex);
        if (l.closed || l.clears != clears)
            return;
    }
    writeFile(companionPath(name), {out});
}

std::optional<DataCache::WithCompanion> DataCache::loadWithCompanion(const QString &name)
{
    if (!validName(name))
        return std::nullopt;
    QByteArray companion = readPath(companionPath(name));
    constexpr qsizetype kSumSize = sizeof(quint64);
    if (companion.size() < qsizetype(sizeof kMagic) + kSumSize ||
        !companion.startsWith(QByteArrayView(kMagic, sizeof kMagic)))
        return std::nullopt;
    const QByteArrayView body(companion.constData(), companion.size() - kSumSize);
    quint64 sum = 0;
    std::memcpy(&sum, companion.constData() + body.size(), sizeof sum);
    if (RecordList::hashBytes(body) != sum)
        return std::nullopt;
    qsizetype at = sizeof kMagic;
    quint32 version = 0;
    RecordList::Layout layout;
    quint64 n = 0;
    if (!take(body, at, version) || version != kVersionCompanion ||
        !take(body, at, layout.textSize) || !take(body, at, layout.textHash) ||
        !take(body, at, layout.others) || !take(body, at, n) ||
        n > quint64((body.size() - at) / 12))
        return std::nullopt;
    layout.spans.resize(size_t(n));
    for (auto &[begin, size] : layout.spans)
        if (!take(body, at, begin) || !take(body, at, size))
            return std::nullopt;
    quint64 dataSize = 0;
    if (!take(body, at, dataSize) || dataSize != quint64(body.size() - at))
        return std::nullopt;

    QByteArray doc = readFile(name);
    const qsizetype begin = listBegin(doc);
    if (begin < 0 || doc.size() - begin - 1 != layout.textSize || !doc.endsWith('}') ||
        RecordList::hashBytes(QByteArrayView(doc).sliced(begin, layout.textSize)) !=
            layout.textHash)
        return std::nullopt;
    RecordList::Ptr list = RecordList::fromLayout(std::move(doc), begin, layout);
    if (!list)
        return std::nullopt;
    companion.remove(0, at);
    companion.chop(kSumSize);
    return WithCompanion{std::move(list), std::move(companion)};
}

void DataCache::hold(const QString &name, Held held)
{
    memory().insert(name, std::move(held));
}

std::optional<DataCache::Held> DataCache::held(const QString &name)
{
    const auto it = memory().constFind(name);
    if (it == memory().constEnd())
        return std::nullopt;
    return *it;
}

void DataCache::clear()
{
    memory().clear();
    Ledger &l = ledger();
    {
        QMutexLocker lock(&l.mutex);
        ++l.clears;
    }
    QMutexLocker disk(&l.disk);
    QDir dir(directory());
    for (const QString &f : dir.entryList({kPrefix + QLatin1Char('*')}, QDir::Files))
        dir.remove(f);
}

void DataCache::finishWrites()
{
    writers().waitForDone();
    QMutexLocker disk(&ledger().disk);
    ledger().closed = true;
}

void DataCache::migrateFromPreferences()
{
    auto &prefs = Preferences::instance();
    QStringList moved;
    for (const QString &key : prefs.keys()) {
        if (!key.startsWith(kPrefix))
            continue;
        const QString name = key.mid(kPrefix.size());
        if (validName(name) && !QFile::exists(filePath(name)))
            if (const auto text = prefs.getString(key)) {
                QMutexLocker disk(&ledger().disk);
                writeFile(filePath(name), {text->toUtf8()});
            }
        moved.append(key);
    }
    if (!moved.isEmpty())
        prefs.remove(moved);
}

} // namespace brivana
