#include "services/record_list.h"

#include <array>
#include <cctype>

namespace brivana {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const char *d, qsizetype n, qsizetype i)
{
    while (i < n && isSpace(d[i]))
        ++i;
    return i;
}

// One past the closing quote of the string that opens at `i`, or -1.
qsizetype skipString(const char *d, qsizetype n, qsizetype i)
{
    for (++i; i < n; ++i) {
        if (d[i] == '\\')
            ++i;
        else if (d[i] == '"')
            return i + 1;
    }
    return -1;
}

// One past the value that starts at `i`, or -1. Only finds where the value ends: whether
// it is well formed is for the JSON parser to say.
qsizetype skipValue(const char *d, qsizetype n, qsizetype i)
{
    if (i >= n)
        return -1;
    const char c = d[i];
    if (c == '"')
        return skipString(d, n, i);
    if (c == '{' || c == '[') {
        int level = 0;
        while (i < n) {
            const char ch = d[i];
            if (ch == '"') {
                i = skipString(d, n, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (ch == '{' || ch == '[') {
                ++level;
            } else if (ch == '}' || ch == ']') {
                if (--level == 0)
                    return i + 1;
            }
            ++i;
        }
        return -1;
    }
    qsizetype j = i;
    while (j < n && (std::isalnum(static_cast<unsigned char>(d[j])) || d[j] == '+' || d[j] == '-' ||
                     d[j] == '.'))
        ++j;
    return j > i ? j : -1;
}

std::string_view viewOf(const QByteArray &b, qsizetype begin, qsizetype size)
{
    return {b.constData() + begin, size_t(size)};
}

// How deep a value may nest at `level` of the document (0: the document itself), so that a
// piece read alone is refused exactly when the whole document would be.
boost::json::parse_options depthAt(int level)
{
    boost::json::parse_options o;
    o.max_depth = boost::json::parse_options().max_depth - level;
    return o;
}

// Parses one value into a buffer on the stack (records are small); false when it is not JSON.
template <class F> bool parseSmall(std::string_view text, int level, F &&use)
{
    std::array<unsigned char, 16 * 1024> buffer;
    boost::json::monotonic_resource arena(buffer.data(), buffer.size());
    boost::system::error_code ec;
    const json::Value v = boost::json::parse(text, ec, &arena, depthAt(level));
    if (ec)
        return false;
    use(v);
    return true;
}

} // namespace

RecordList::Ptr RecordList::fromReply(const std::optional<HttpReply> &reply, std::string_view key)
{
    if (!reply || reply->status != 200)
        return nullptr;
    return _build(reply->body, key, true);
}

RecordList::Ptr RecordList::fromDocument(QByteArray document, std::string_view key, bool requireOk)
{
    return _build(std::move(document), key, requireOk);
}

RecordList::Ptr RecordList::subset(const QList<qsizetype> &positions) const
{
    QByteArray doc;
    qsizetype size = 12;
    for (qsizetype p : positions)
        size += _spans[size_t(p)].size + 1;
    doc.reserve(size);
    doc += "{\"data\":[";
    for (qsizetype i = 0; i < positions.size(); ++i) {
        if (i > 0)
            doc += ',';
        doc += textAt(positions[i]);
    }
    doc += "]}";
    return _build(std::move(doc), "data", false);
}

RecordList::Ptr RecordList::fromRecords(const QList<json::Object> &records)
{
    QByteArray doc = "{\"data\":[";
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (i > 0)
            doc += ',';
        doc += json::serialize(records[i]);
    }
    doc += "]}";
    return _build(std::move(doc), "data", false);
}

RecordList::Ptr RecordList::_build(QByteArray document, std::string_view key, bool requireOk)
{
    if (!json::isValidUtf8(document))
        return nullptr;
    const char *d = document.constData();
    const qsizetype n = document.size();

    // The top-level object: each key's value span; a repeated key keeps its last value.
    qsizetype i = skipSpace(d, n, 0);
    if (i >= n || d[i] != '{')
        return nullptr;
    i = skipSpace(d, n, i + 1);
    std::optional<Span> list;
    bool ok = false;
    bool first = true;
    while (true) {
        if (i >= n)
            return nullptr;
        if (first && d[i] == '}') {
            ++i;
            break;
        }
        first = false;
        if (d[i] != '"')
            return nullptr;
        const qsizetype keyEnd = skipString(d, n, i);
        if (keyEnd < 0)
            return nullptr;
        std::string name;
        if (!parseSmall(viewOf(document, i, keyEnd - i), 1,
                        [&](const json::Value &v) { name = std::string(v.get_string()); }))
            return nullptr;
        i = skipSpace(d, n, keyEnd);
        if (i >= n || d[i] != ':')
            return nullptr;
        i = skipSpace(d, n, i + 1);
        const qsizetype valueEnd = skipValue(d, n, i);
        if (valueEnd < 0)
            return nullptr;
        const Span value{i, valueEnd - i};
        const auto wellFormed = [&](const Span &v) {
            boost::system::error_code ec;
            boost::json::monotonic_resource arena;
            boost::json::parse(viewOf(document, v.begin, v.size), ec, &arena, depthAt(1));
            return !ec;
        };
        if (name == key) {
            // A list given up for a later one, or a value that is no list, is still checked:
            // the document as a whole must be JSON. The list kept is checked entry by entry.
            if (list && !wellFormed(*list))
                return nullptr;
            if (d[i] == '[') {
                list = value;
            } else {
                list.reset();
                if (!wellFormed(value))
                    return nullptr;
            }
        } else if (value.size > 64 * 1024) {
            // Any other large value is checked as a whole; it is not kept apart.
            boost::system::error_code ec;
            boost::json::monotonic_resource arena;
            boost::json::parse(viewOf(document, value.begin, value.size), ec, &arena, depthAt(1));
            if (ec)
                return nullptr;
            if (name == "ok")
                ok = false;
        } else if (!parseSmall(viewOf(document, value.begin, value.size), 1,
                               [&](const json::Value &v) {
                                   if (name == "ok")
                                       ok = v.is_bool() && v.get_bool();
                               })) {
            return nullptr;
        }
        i = skipSpace(d, n, valueEnd);
        if (i < n && d[i] == ',') {
            i = skipSpace(d, n, i + 1);
            continue;
        }
        if (i < n && d[i] == '}') {
            ++i;
            break;
        }
        return nullptr;
    }
    if (skipSpace(d, n, i) != n)
        return nullptr;
    if ((requireOk && !ok) || !list)
        return nullptr;

    // The list: each entry's span, every entry checked; objects are kept.
    std::vector<Span> spans;
    qsizetype others = 0;
    const qsizetype listEnd = list->begin + list->size - 1; // at the closing bracket
    if (d[listEnd] != ']')
        return nullptr;
    i = skipSpace(d, n, list->begin + 1);
    if (i < listEnd) {
        while (true) {
            const qsizetype end = skipValue(d, listEnd, i);
            if (end < 0)
                return nullptr;
            const bool object = d[i] == '{';
            if (!parseSmall(viewOf(document, i, end - i), 2, [](const json::Value &) {}))
                return nullptr;
            if (object)
                spans.push_back({i, end - i});
            else
                ++others;
            i = skipSpace(d, n, end);
            if (i == listEnd)
                break;
            if (d[i] != ',')
                return nullptr;
            i = skipSpace(d, n, i + 1);
        }
    }

    auto out = std::make_shared<RecordList>();
    out->_bytes = std::move(document);
    out->_list = *list;
    out->_spans = std::move(spans);
    out->_others = others;
    return out;
}

json::Object RecordList::at(qsizetype i) const
{
    const QByteArrayView t = textAt(i);
    boost::system::error_code ec;
    json::Value v = boost::json::parse(std::string_view(t.data(), size_t(t.size())), ec);
    if (ec || !v.is_object())
        return {};
    return std::move(v.get_object());
}

QByteArrayView RecordList::textAt(qsizetype i) const
{
    const Span &s = _spans[size_t(i)];
    return {_bytes.constData() + s.begin, s.size};
}

QByteArrayView RecordList::listText() const
{
    if (_list.size == 0)
        return QByteArrayView("[]");
    return {_bytes.constData() + _list.begin, _list.size};
}

void RecordList::forEach(const std::function<void(qsizetype, const json::Object &)> &f) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        const QByteArrayView t = textAt(i);
        parseSmall({t.data(), size_t(t.size())}, 2, [&](const json::Value &v) {
            if (v.is_object())
                f(i, v.get_object());
        });
    }
}

} // namespace brivana
