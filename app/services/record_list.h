#pragma once

// A list of JSON records held as received: the document's bytes kept once, with the span of
// each record in it. A record is decoded when it is asked for. Immutable once built, so
// threads may share it; a long list costs its own size in memory, not a tree of objects.

#include "services/http_client.h"
#include "services/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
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

    // The objects of the list, in order; other entries of the list are left out.
    qsizetype size() const { return qsizetype(_spans.size()); }
    bool isEmpty() const { return _spans.empty(); }
    json::Object at(qsizetype i) const;
    // Whether the list held entries other than objects (left out above).
    bool hadOthers() const { return _others > 0; }
    QByteArrayView textAt(qsizetype i) const;
    // The whole list's JSON text as received (its non-object entries included).
    QByteArrayView listText() const;
    // The whole document the list was read from.
    QByteArrayView document() const { return _bytes; }

    // Decodes each record in turn into a buffer reused for the next one; `f(i, record)`.
    // The record lives only during the call: read from it, do not keep a copy of it.
    void forEach(const std::function<void(qsizetype, const json::Object &)> &f) const;

private:
    struct Span {
        qsizetype begin = 0;
        qsizetype size = 0;
    };
    static Ptr _build(QByteArray document, std::string_view key, bool requireOk);

    QByteArray _bytes;
    Span _list;
    std::vector<Span> _spans;
    qsizetype _others = 0;
};

} // namespace brivana
