#pragma once

// The last good copy of a list reply, so a list can show it at once on its next opening.
// Each entry is a file of its own in the cache location ("cache_v1_" + name, owner-only),
// holding {"ts": milliseconds, "data": value}. Writes run on a worker thread and replace
// the file atomically; entries never expire; the staff sign-out clears them.

#include "services/json.h"
#include "services/record_list.h"

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace brivana {

class DataCache {
public:
    static inline const QString kPrefix = QStringLiteral("cache_v1_");

    // Returns at once. A later save of the same name, or a clear, wins over a save not yet
    // written; a value that is not JSON-encodable leaves the earlier entry. The future ends
    // when the entry is written or dropped.
    static QFuture<void> save(const QString &name, json::Value data);
    // A list held as received is written as its own text.
    static QFuture<void> save(const QString &name, RecordList::Ptr list);
    // The whole document the list was read from is written as the entry's data.
    static QFuture<void> saveDocument(const QString &name, RecordList::Ptr list);

    // The entry's `data`, or none when missing or broken. Both read the file: for a long
    // list, call them away from the user-interface thread.
    static std::optional<json::Value> load(const QString &name);
    static RecordList::Ptr loadList(const QString &name);

    // A companion of a list entry: what was made from its list (an index), kept in a file
    // beside the entry with where the entry's records lie, so that at start the list and what
    // was made of it are read without reading the records' text. It holds only for the very
    // list text it was made from. Both read and write files: call them on a worker.
    struct WithCompanion {
        RecordList::Ptr list;
        QByteArray data;
    };
    // None when the entry or its companion is missing or broken, of another version, or made
    // from another list than the entry holds.
    static std::optional<WithCompanion> loadWithCompanion(const QString &name);
    // Writes `data` as the companion of `list` under `name`, unless the entries were cleared
    // since `clears` was read.
    static void saveCompanion(const QString &name, const RecordList::Ptr &list, QByteArrayView data,
                              quint64 clears);
    static quint64 clears();
    static QString companionPath(const QString &name);

    // Removes every entry; saves not yet written are dropped; what is held in memory goes.
    static void clear();
    // For the process's end: waits for the saves asked for and a write under way; no write
    // begins afterwards, so none is cut short.
    static void finishWrites();

    // The last list of a name and what was derived from it, kept in memory for this
    // session, so a section made again shows it at once (user-interface thread only).
    struct Held {
        RecordList::Ptr list;
        std::shared_ptr<const void> derived;
    };
    static void hold(const QString &name, Held held);
    static std::optional<Held> held(const QString &name);

    static QString directory();
    static QString filePath(const QString &name);
    // Entries an older version kept in the preferences move to their files, once.
    static void migrateFromPreferences();
};

} // namespace brivana
