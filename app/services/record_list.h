#pragma once

// A list of JSON records held as received: the bytes kept once, with the span of each record
// in them. A record is decoded when it is asked for. Immutable once built, so threads may
// share it; a long list costs its own size in memory, not a tree of objects. A list read
// from a reply as it arrives (`Reader`) shares the bytes of the records it has in common
// with the list it replaces.

#include "services/http_client.h"
#include "services/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brivana {

class RecordList {
public:
    using Ptr = std::shared_ptr<const RecordList>;

    // The list under `key` of a good read: HTTP 200, a UTF-8 JSON object as body, `ok` exactly
    // true and `key` a list of which every object is well formed. Anything else gives none.
    static Ptr fromReply(const std::optional<HttpReply> &reply, std::string_view key);
    // The list under `key` of a JSON object (a cache entry); none when the document is not
    // an object or `key` is not a list.
    static Ptr fromDocument(QByteArray document, std::string_view key, bool requireOk = false);
    // The records at these positions, in that order, as received (their text is copied).
    Ptr subset(const QList<qsizetype> &positions) const;
    // A list of records built in memory.
    static Ptr fromRecords(const QList<json::Object> &records);

    class Reader;

    // The objects of the list, in order; other entries of the list are left out.
    qsizetype size() const { return qsizetype(_spans.size()); }
    bool isEmpty() const { return _spans.empty(); }
    json::Object at(qsizetype i) const;
    // Whether the list held entries other than objects (left out above).
    bool hadOthers() const { return _others > 0; }
    QByteArrayView textAt(qsizetype i) const;
    // The records' text, all together.
    qsizetype textSize() const { return _textSize; }
    // Whether the list was read from one document, whole; a `Reader`'s list was not.
    bool hasDocument() const { return !_bytes.isEmpty(); }
    // With a document: the whole list's JSON text as received (its non-object entries
    // included), and the whole document.
    QByteArrayView listText() const;
    QByteArrayView document() const { return _bytes; }

    // Where each record lies in the list's JSON text as a cache entry holds it: the list's own
    // text for a list read from a document, its records in brackets and joined by commas
    // otherwise; with that text's size and hash.
    struct Layout {
        qint64 textSize = 0;
        quint64 textHash = 0;
        qint64 others = 0;
        std::vector<std::pair<qint64, qint32>> spans; // begin in the list's text, size
    };
    Layout layout() const;
    // The list whose text is document[listBegin, listBegin + layout.textSize), its records where
    // `layout` puts them; none when one lies outside that text or they overlap. The records
    // are not read again: give it only a layout made from this very text.
    static Ptr fromLayout(QByteArray document, qsizetype listBegin, const Layout &layout);
    // A 64-bit hash of bytes, the same on every run; `Hasher` takes them in pieces.
    class Hasher;
    static quint64 hashBytes(QByteArrayView bytes);

    // Decodes each record in turn into a buffer reused for the next one; `f(i, record)`.
    // The record lives only during the call: read from it, do not keep a copy of it.
    void forEach(const std::function<void(qsizetype, const json::Object &)> &f) const;
    // The same over the records at positions [from, to): parts of a list may be read side by
    // side on several threads.
    void forEach(qsizetype from, qsizetype to,
                 const std::function<void(qsizetype, const json::Object &)> &f) const;

private:
    struct Span {
        qsizetype begin = 0;
        qint32 size = 0;
        quint32 chunk = 0; // in _chunks
    };
    static Ptr _build(QByteArray document, std::string_view key, bool requireOk);

    QByteArray _bytes; // the document, when the list was read from one
    // Where the records' text lies (the document, or the pieces a reader kept).
    std::vector<QByteArray> _chunks;
    Span _list;
    std::vector<Span> _spans;
    qsizetype _others = 0;
    qsizetype _textSize = 0;
};

class RecordList::Hasher {
public:
    void add(QByteArrayView bytes);
    quint64 finish() const;

private:
    void _block(const char *b);

    quint64 _lanes[4] = {0x9E3779B185EBCA87ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                         0x85EBCA77C2B2AE63ull};
    char _pending[32] = {};
    int _held = 0;
    quint64 _size = 0;
};

// Reads a list reply as it arrives (the body of a 200 reply, written in pieces on any one
// thread), so that the reply is never held whole: each record is kept once, and a record
// whose text `before` holds is not kept again but shares `before`'s bytes.
class RecordList::Reader final : public BodySink {
public:
    Reader(std::string_view key, Ptr before);
    ~Reader() override;

    void write(QByteArrayView bytes) override;

    struct Result {
        Ptr list;
        // Every record is the one `before` holds at that place: `list` is `before`.
        bool unchanged = false;
    };
    // Once the body has ended, on any thread: the list under the key of what was written,
    // read by the rules of `fromReply` for a 200 reply; none when those refuse it.
    Result finish();

private:
    void _take(QByteArrayView record);
    bool _shareable(qsizetype at, QByteArrayView record) const;
    std::optional<Span> _findBefore(QByteArrayView record);
    qsizetype _lookUp(QByteArrayView record) const; // in `before`, by text; -1: none
    Span _keep(QByteArrayView record);
    size_t _beforeChunks() const; // spans below this chunk index point into `before`
    QByteArrayView _keptText(const Span &s) const;
    bool _keptWellFormed() const;
    void _startList();

    std::string _key;
    Ptr _before;
    // The reply with each record of the list replaced by "{}": read at the end as the
    // document, by the same rules as a whole reply.
    QByteArray _skeleton;
    // The records of the list so far; a span's chunk counts `before`'s chunks first, then
    // the blocks kept here.
    std::vector<Span> _spans;
    std::vector<QByteArray> _blocks;
    std::vector<qsizetype> _kept; // positions whose text is in _blocks
    bool _sameAsBefore = true;
    qsizetype _shift = 0; // where in `before` the last shared record was, less its place
    // Made after a few misses in a row: a record changed in place misses once, and a
    // record that came or went shifts the rest.
    std::unordered_multimap<size_t, qsizetype> _beforeByHash;
    bool _hashed = false;
    int _misses = 0;      // in a row
    bool _broken = false; // a list given up for a later one had a broken record

    // Where the reading stands.
    int _depth = 0;
    bool _inString = false;
    bool _escape = false;
    bool _expectKey = false;
    bool _afterColon = false;
    qsizetype _keyBegin = -1; // the last key's text in _skeleton
    qsizetype _keyEnd = -1;
    bool _inList = false;   // inside the list under the key
    bool _inRecord = false; // inside one of its records
    QByteArray _partial;    // a record's bytes from earlier pieces
};

} // namespace brivana
