// Reply bodies: strict UTF-8 and JSON decoding, the record readers every screen uses, the
// list reply readers (the whole document, the list held as received and the list read as it
// arrives, which must agree),
// and printing a decoded value back (which must decode to the same text).

#include "services/json.h"
#include "services/record_list.h"
#include "services/session_requests.h"

#include <cstdint>
#include <cstdlib>

using namespace brivana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    json::isValidUtf8(bytes);
    const auto value = json::parse(bytes);
    if (value) {
        // Printed back, it decodes again, except for a number Boost.JSON 1.81 reads as not
        // finite (past the double range, or "0e400" read as NaN) and prints as "Infinity" or
        // "NaN"; the cache refuses such an entry. It may also read a 17-digit double as its
        // neighbour, so the values are not compared.
        const QByteArray printed = json::serialize(*value);
        if (!json::parse(printed) && !printed.contains("Infinity") && !printed.contains("NaN"))
            std::abort();
        json::text(*value);
    }
    if (const auto object = json::parseObject(bytes)) {
        for (const auto &kv : *object) {
            const std::string_view key(kv.key().data(), kv.key().size());
            json::text(*object, key);
            json::wholeNumber(*object, key);
            json::isTrue(*object, key);
            json::isTrueOr1(*object, key);
            json::isTrueOr1OrText1(*object, key);
            if (kv.value().is_array())
                json::objectsOf(kv.value().get_array());
        }
    }
    HttpReply reply;
    reply.status = 200;
    reply.body = bytes;
    for (const char *key : {"personas", "grupos", "data"}) {
        const auto list = okList(reply, key);
        if (list)
            json::objectsOf(*list);
        // The list held as received reads exactly what the whole-document reader reads.
        const auto held = RecordList::fromReply(reply, key);
        if (bool(held) != bool(list))
            std::abort();
        if (held) {
            const QList<json::Object> objects = json::objectsOf(*list);
            if (held->size() != objects.size())
                std::abort();
            // Compared as text: a NaN read from "0e499" (see above) never equals itself.
            for (qsizetype i = 0; i < held->size(); ++i)
                if (json::serialize(held->at(i)) != json::serialize(objects[i]))
                    std::abort();
        }
        // Read as it arrives, in two pieces and beside the list read whole: the same records.
        const qsizetype cut = size > 0 ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
        for (const RecordList::Ptr &before : {RecordList::Ptr(), held}) {
            RecordList::Reader reader(key, before);
            reader.write(QByteArrayView(bytes).first(cut));
            reader.write(QByteArrayView(bytes).sliced(cut));
            const auto read = reader.finish();
            if (bool(read.list) != bool(held))
                std::abort();
            if (held) {
                if (read.list->size() != held->size())
                    std::abort();
                for (qsizetype i = 0; i < held->size(); ++i)
                    if (read.list->textAt(i) != held->textAt(i))
                        std::abort();
            }
        }
        // The same bytes read as a cache entry.
        RecordList::fromDocument(bytes, key);
    }
    return 0;
}
