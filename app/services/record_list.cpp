#include "services/record_list.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>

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

// One past the closing quote of the string that opens at `i`, or -1. A quote closes it
// unless an odd run of backslashes stands right before it.
qsizetype skipString(const char *d, qsizetype n, qsizetype i)
{
    const qsizetype open = i;
    for (++i; i < n;) {
        const void *q = std::memchr(d + i, '"', size_t(n - i));
        if (!q)
            return -1;
        const qsizetype at = static_cast<const char *>(q) - d;
        qsizetype slashes = 0;
        while (at - slashes - 1 > open && d[at - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0)
            return at + 1;
        i = at + 1;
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

// Takes every event of a parse and keeps nothing: a value checked without being built.
struct Discard {
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    using ec = boost::system::error_code;
    using sv = boost::json::string_view;
    bool on_document_begin(ec &) { return true; }
    bool on_document_end(ec &) { return true; }
    bool on_array_begin(ec &) { return true; }
    bool on_array_end(std::size_t, ec &) { return true; }
    bool on_object_begin(ec &) { return true; }
    bool on_object_end(std::size_t, ec &) { return true; }
    bool on_string_part(sv, std::size_t, ec &) { return true; }
    bool on_string(sv, std::size_t, ec &) { return true; }
    bool on_key_part(sv, std::size_t, ec &) { return true; }
    bool on_key(sv, std::size_t, ec &) { return true; }
    bool on_number_part(sv, ec &) { return true; }
    bool on_int64(std::int64_t, sv, ec &) { return true; }
    bool on_uint64(std::uint64_t, sv, ec &) { return true; }
    bool on_double(double, sv, ec &) { return true; }
    bool on_bool(bool, ec &) { return true; }
    bool on_null(ec &) { return true; }
    bool on_comment_part(sv, ec &) { return true; }
    bool on_comment(sv, ec &) { return true; }
};

// Whether `text` is exactly one JSON value that parseSmall would take at `level`, found by the
// same parser without building the value.
bool wellFormedAt(std::string_view text, int level)
{
    boost::json::basic_parser<Discard> parser(depthAt(level));
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    return !ec && used == text.size();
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

namespace {

// json::isValidUtf8 over a long text in parts side by side on the shared pool. Each part
// starts at a byte that no sequence continues (moved past at most three that do), so the
// parts are well formed exactly when the whole is.
bool validUtf8(QByteArrayView text)
{
    constexpr qsizetype kPart = 4 * 1024 * 1024;
    const qsizetype parts = std::min<qsizetype>(text.size() / kPart, QThread::idealThreadCount());
    if (parts < 2)
        return json::isValidUtf8(text);
    const auto continues = [&](qsizetype at) {
        return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    std::vector<qsizetype> cuts{0};
    for (qsizetype p = 1; p < parts; ++p) {
        qsizetype at = text.size() * p / parts;
        for (int k = 0; k < 3 && continues(at); ++k)
            ++at;
        cuts.push_back(std::max(at, cuts.back()));
    }
    cuts.push_back(text.size());
    QList<qsizetype> which;
    for (qsizetype p = 0; p < parts; ++p)
        which.append(p);
    std::atomic<bool> bad{false};
    QtConcurrent::blockingMap(which, [&](qsizetype p) {
        if (!json::isValidUtf8(text.sliced(cuts[size_t(p)], cuts[size_t(p) + 1] - cuts[size_t(p)])))
            bad = true;
    });
    return !bad;
}

} // namespace

RecordList::Ptr RecordList::_build(QByteArray document, std::string_view key, bool requireOk)
{
    if (!validUtf8(document))
        return nullptr;
    const char *d = document.constData();
    const qsizetype n = document.size();

    // The top-level object: each key's value span; a repeated key keeps its last value.
    qsizetype i = skipSpace(d, n, 0);
    if (i >= n || d[i] != '{')
        return nullptr;
    i = skipSpace(d, n, i + 1);
    std::optional<Span> list;
    // The entries of `list`: each one's span, objects apart from the others.
    std::vector<Span> spans;
    std::vector<Span> otherSpans;
    // The list that opens at `at` read entry by entry into `spans` and `otherSpans`: one past
    // its closing bracket, or -1 when it is no list of values separated by commas. A list is
    // read once, not matched bracket by bracket first and then again.
    const auto readList = [&](qsizetype at) -> qsizetype {
        spans.clear();
        otherSpans.clear();
        at = skipSpace(d, n, at + 1);
        if (at < n && d[at] == ']')
            return at + 1;
        while (true) {
            const qsizetype end = skipValue(d, n, at);
            if (end < 0)
                return -1;
            (d[at] == '{' ? spans : otherSpans).push_back({at, qint32(end - at), 0});
            at = skipSpace(d, n, end);
            if (at >= n)
                return -1;
            if (d[at] == ']')
                return at + 1;
            if (d[at] != ',')
                return -1;
            at = skipSpace(d, n, at + 1);
        }
    };
    // A long list read in parts side by side, each from a guessed entry start (the '{' after
    // "},{"). A part ends at the first entry that starts at or past the next part's start,
    // and must end exactly there: read from the list's own start, the first part stops only
    // at true entry starts, so by turns every start is a true one and the entries are those
    // one pass finds. Anything else (a guess inside a string, a fault) reads it in one pass.
    const auto readListInParts = [&](qsizetype at) -> qsizetype {
        constexpr qsizetype kPart = 4 * 1024 * 1024;
        const qsizetype from = skipSpace(d, n, at + 1);
        const qsizetype parts =
            std::min<qsizetype>((n - from) / kPart, QThread::idealThreadCount());
        if (parts < 2 || from >= n || d[from] == ']')
            return -2;
        const QByteArrayView all(d, n);
        std::vector<qsizetype> starts{from};
        for (qsizetype p = 1; p < parts; ++p) {
            const qsizetype guess =
                all.indexOf("},{", std::max(from + (n - from) * p / parts, starts.back()));
            if (guess < 0)
                break;
            if (guess + 2 > starts.back())
                starts.push_back(guess + 2);
        }
        if (starts.size() < 2)
            return -2;
        struct Part {
            std::vector<Span> objects, others;
            qsizetype end = -1; // the list's end (last part) or where the next entry starts
        };
        std::vector<Part> read(starts.size());
        QList<qsizetype> which;
        for (qsizetype p = 0; p < qsizetype(starts.size()); ++p)
            which.append(p);
        QtConcurrent::blockingMap(which, [&](qsizetype p) {
            Part &part = read[size_t(p)];
            const bool last = p + 1 == qsizetype(starts.size());
            const qsizetype limit = last ? n : starts[size_t(p) + 1];
            qsizetype e = starts[size_t(p)];
            while (true) {
                const qsizetype end = skipValue(d, n, e);
                if (end < 0)
                    return;
                (d[e] == '{' ? part.objects : part.others).push_back({e, qint32(end - e), 0});
                e = skipSpace(d, n, end);
                if (e >= n)
                    return;
                if (d[e] == ']') {
                    if (last)
                        part.end = e + 1;
                    return;
                }
                if (d[e] != ',')
                    return;
                e = skipSpace(d, n, e + 1);
                if (!last && e >= limit) {
                    if (e == limit)
                        part.end = e;
                    return;
                }
            }
        });
        for (size_t p = 0; p < read.size(); ++p)
            if (read[p].end < 0 || (p + 1 < read.size() && read[p].end != starts[p + 1]))
                return -2;
        spans.clear();
        otherSpans.clear();
        for (Part &part : read) {
            spans.insert(spans.end(), part.objects.begin(), part.objects.end());
            otherSpans.insert(otherSpans.end(), part.others.begin(), part.others.end());
        }
        return read.back().end;
    };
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
        const auto wellFormed = [&](const Span &v) {
            boost::system::error_code ec;
            boost::json::monotonic_resource arena;
            boost::json::parse(viewOf(document, v.begin, v.size), ec, &arena, depthAt(1));
            return !ec;
        };
        const bool isList = name == key && i < n && d[i] == '[';
        // A list given up for a later one is still checked: the document as a whole must be
        // JSON. The list kept is checked entry by entry.
        if (isList && list && !wellFormed(*list))
            return nullptr;
        qsizetype valueEnd = isList ? readListInParts(i) : skipValue(d, n, i);
        if (isList && valueEnd == -2)
            valueEnd = readList(i);
        if (valueEnd < 0)
            return nullptr;
        const Span value{i, qint32(valueEnd - i)};
        if (isList) {
            list = value;
        } else if (name == key) {
            // A value that is no list, and the list it replaces, are checked as wholes.
            if (list && !wellFormed(*list))
                return nullptr;
            list.reset();
            if (!wellFormed(value))
                return nullptr;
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

    // Every entry of the list checked; objects are kept.
    const auto checked = [&](const std::vector<Span> &all, size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (!wellFormedAt(viewOf(document, all[k].begin, all[k].size), 2))
                return false;
        return true;
    };
    if (!checked(otherSpans, 0, otherSpans.size()))
        return nullptr;
    // A long list is checked in parts on the shared pool, this thread taking one.
    constexpr size_t kPart = 4096;
    if (spans.size() <= kPart) {
        if (!checked(spans, 0, spans.size()))
            return nullptr;
    } else {
        std::vector<size_t> parts;
        for (size_t from = 0; from < spans.size(); from += kPart)
            parts.push_back(from);
        std::atomic<bool> bad{false};
        QtConcurrent::blockingMap(parts, [&](size_t from) {
            if (!bad.load(std::memory_order_relaxed) &&
                !checked(spans, from, std::min(spans.size(), from + kPart)))
                bad = true;
        });
        if (bad)
            return nullptr;
    }
    const qsizetype others = qsizetype(otherSpans.size());

    auto out = std::make_shared<RecordList>();
    out->_bytes = std::move(document);
    out->_chunks = {out->_bytes};
    out->_list = *list;
    for (const Span &s : spans)
        out->_textSize += s.size;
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
    return {_chunks[s.chunk].constData() + s.begin, s.size};
}

QByteArrayView RecordList::listText() const
{
    if (_bytes.isEmpty())
        return {};
    if (_list.size == 0)
        return QByteArrayView("[]");
    return {_bytes.constData() + _list.begin, _list.size};
}

RecordList::Layout RecordList::layout() const
{
    Layout out;
    out.spans.reserve(_spans.size());
    Hasher h;
    if (hasDocument()) {
        const QByteArrayView text = listText();
        h.add(text);
        out.textSize = text.size();
        out.others = _others;
        for (const Span &s : _spans)
            out.spans.emplace_back(s.begin - _list.begin, s.size);
    } else {
        // As a cache entry writes it: the records alone, the other entries left out.
        qint64 at = 1;
        h.add("[");
        for (qsizetype i = 0; i < size(); ++i) {
            if (i > 0) {
                h.add(",");
                ++at;
            }
            const QByteArrayView t = textAt(i);
            h.add(t);
            out.spans.emplace_back(at, qint32(t.size()));
            at += t.size();
        }
        h.add("]");
        out.textSize = at + 1;
    }
    out.textHash = h.finish();
    return out;
}

RecordList::Ptr RecordList::fromLayout(QByteArray document, qsizetype listBegin,
                                       const Layout &layout)
{
    if (listBegin < 0 || layout.textSize < 2 || layout.others < 0 ||
        layout.textSize > document.size() - listBegin)
        return nullptr;
    auto out = std::make_shared<RecordList>();
    out->_spans.reserve(layout.spans.size());
    qint64 end = 1; // past the opening bracket
    for (const auto &[begin, size] : layout.spans) {
        if (begin < end || size < 2 || begin + size > layout.textSize - 1)
            return nullptr;
        out->_spans.push_back({listBegin + qsizetype(begin), size, 0});
        out->_textSize += size;
        end = begin + size;
    }
    out->_bytes = std::move(document);
    out->_chunks = {out->_bytes};
    out->_list = {listBegin, qint32(layout.textSize), 0};
    out->_others = layout.others;
    return out;
}

namespace {

constexpr quint64 kPrime1 = 0x9E3779B185EBCA87ull;
constexpr quint64 kPrime2 = 0xC2B2AE3D27D4EB4Full;

quint64 rotateLeft(quint64 x, int r)
{
    return (x << r) | (x >> (64 - r));
}

quint64 mixRound(quint64 acc, quint64 w)
{
    return rotateLeft(acc + w * kPrime2, 31) * kPrime1;
}

quint64 wordAt(const char *b)
{
    quint64 w;
    std::memcpy(&w, b, sizeof w);
    return w;
}

} // namespace

void RecordList::Hasher::_block(const char *b)
{
    for (int l = 0; l < 4; ++l)
        _lanes[l] = mixRound(_lanes[l], wordAt(b + 8 * l));
}

void RecordList::Hasher::add(QByteArrayView bytes)
{
    const char *b = bytes.data();
    qsizetype n = bytes.size();
    _size += quint64(n);
    if (_held > 0) {
        const int take = int(std::min<qsizetype>(n, 32 - _held));
        std::memcpy(_pending + _held, b, size_t(take));
        _held += take;
        b += take;
        n -= take;
        if (_held < 32)
            return;
        _block(_pending);
        _held = 0;
    }
    for (; n >= 32; b += 32, n -= 32)
        _block(b);
    std::memcpy(_pending, b, size_t(n));
    _held = int(n);
}

quint64 RecordList::Hasher::finish() const
{
    quint64 h = rotateLeft(_lanes[0], 1) + rotateLeft(_lanes[1], 7) + rotateLeft(_lanes[2], 12) +
                rotateLeft(_lanes[3], 18);
    for (quint64 l : _lanes)
        h = (h ^ mixRound(0, l)) * kPrime1 + 0x85EBCA77C2B2AE63ull;
    h += _size;
    int i = 0;
    for (; i + 8 <= _held; i += 8)
        h = rotateLeft(h ^ mixRound(0, wordAt(_pending + i)), 27) * kPrime1 + 0x85EBCA77C2B2AE63ull;
    for (; i < _held; ++i)
        h = rotateLeft(
                h ^ (quint64(static_cast<unsigned char>(_pending[i])) * 0x27D4EB2F165667C5ull),
                11) *
            kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= 0x165667B19E3779F9ull;
    h ^= h >> 32;
    return h;
}

quint64 RecordList::hashBytes(QByteArrayView bytes)
{
    Hasher h;
    h.add(bytes);
    return h.finish();
}

void RecordList::forEach(const std::function<void(qsizetype, const json::Object &)> &f) const
{
    forEach(0, size(), f);
}

void RecordList::forEach(qsizetype from, qsizetype to,
                         const std::function<void(qsizetype, const json::Object &)> &f) const
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(to, size()); ++i) {
        const QByteArrayView t = textAt(i);
        parseSmall({t.data(), size_t(t.size())}, 2, [&](const json::Value &v) {
            if (v.is_object())
                f(i, v.get_object());
        });
    }
}

// Reader

namespace {
// Kept records go into blocks that double from the first size up to the last, so that a list
// read whole is no one long block that grows (and moves) as it arrives, and a short one
// takes little.
constexpr qsizetype kFirstBlockBytes = 64 * 1024;
constexpr qsizetype kBlockBytes = 4 * 1024 * 1024;

// A record of a list, read alone, as it would be inside its document.
bool wellFormedRecord(QByteArrayView text)
{
    return json::isValidUtf8(text) &&
           parseSmall({text.data(), size_t(text.size())}, 2, [](const json::Value &) {});
}

// Misses in a row before the records of `before` are looked up by their text.
constexpr int kMissesBeforeHash = 4;

size_t hashOf(QByteArrayView text)
{
    return std::hash<std::string_view>()(std::string_view(text.data(), size_t(text.size())));
}
} // namespace

RecordList::Reader::Reader(std::string_view key, Ptr before)
    : _key(key)
    , _before(std::move(before))
{}

RecordList::Reader::~Reader() = default;

void RecordList::Reader::write(QByteArrayView bytes)
{
    const char *d = bytes.data();
    const qsizetype n = bytes.size();
    // What of this piece goes to the skeleton, and where the open record starts in it.
    qsizetype skeletonFrom = _inRecord ? -1 : 0;
    qsizetype recordFrom = _inRecord ? 0 : -1;
    const auto skeletonAt = [&](qsizetype i) { return _skeleton.size() + (i - skeletonFrom); };
    qsizetype i = 0;
    while (i < n) {
        if (_inString) {
            // To the closing quote: the next quote not behind an odd run of backslashes.
            if (_escape) {
                _escape = false;
                ++i;
            }
            const qsizetype start = i;
            const auto oddRunBefore = [&](qsizetype j) {
                qsizetype k = j;
                while (k > start && d[k - 1] == '\\')
                    --k;
                return (j - k) % 2 == 1;
            };
            qsizetype from = i;
            while (true) {
                const void *q = from < n ? memchr(d + from, '"', size_t(n - from)) : nullptr;
                if (!q) {
                    _escape = oddRunBefore(n); // escapes the next piece's first byte
                    i = n;
                    break;
                }
                const qsizetype j = static_cast<const char *>(q) - d;
                if (oddRunBefore(j)) {
                    from = j + 1;
                    continue;
                }
                _inString = false;
                i = j + 1;
                break;
            }
            if (!_inString && _depth == 1 && _keyBegin >= 0 && _keyEnd < 0)
                _keyEnd = skeletonAt(i);
            continue;
        }
        const char c = d[i];
        switch (c) {
        case '"':
            _inString = true;
            if (_depth == 1 && _expectKey) {
                _expectKey = false;
                _keyBegin = skeletonAt(i);
                _keyEnd = -1;
            }
            break;
        case ':':
            if (_depth == 1)
                _afterColon = true;
            break;
        case ',':
            if (_depth == 1) {
                _expectKey = true;
                _afterColon = false;
            }
            break;
        case '{':
        case '[':
            if (_depth == 0 && c == '{') {
                _expectKey = true;
            } else if (_depth == 1 && c == '[' && _afterColon) {
                _afterColon = false;
                // The key may end in this piece: the skeleton takes it first.
                _skeleton.append(d + skeletonFrom, i - skeletonFrom);
                skeletonFrom = i;
                bool ours = false;
                if (_keyBegin >= 0 && _keyEnd > _keyBegin && _keyEnd <= _skeleton.size())
                    parseSmall({_skeleton.constData() + _keyBegin, size_t(_keyEnd - _keyBegin)}, 1,
                               [&](const json::Value &v) {
                                   ours = v.is_string() && v.get_string() == _key;
                               });
                if (ours)
                    _startList();
            } else if (_depth == 2 && _inList && c == '{') {
                // A record starts: the skeleton gets "{}" in its place.
                _skeleton.append(d + skeletonFrom, i - skeletonFrom);
                _skeleton.append("{}");
                skeletonFrom = -1;
                recordFrom = i;
                _inRecord = true;
            }
            ++_depth;
            break;
        case '}':
        case ']':
            --_depth;
            if (_inRecord && _depth == 2) {
                const QByteArrayView tail(d + recordFrom, i + 1 - recordFrom);
                if (_partial.isEmpty()) {
                    _take(tail);
                } else {
                    _partial.append(tail);
                    _take(_partial);
                    _partial.clear();
                }
                _inRecord = false;
                recordFrom = -1;
                skeletonFrom = i + 1;
            } else if (_inList && _depth == 1) {
                _inList = false;
            }
            break;
        default:
            break;
        }
        ++i;
    }
    if (_inRecord)
        _partial.append(d + recordFrom, n - recordFrom);
    else
        _skeleton.append(d + skeletonFrom, n - skeletonFrom);
}

size_t RecordList::Reader::_beforeChunks() const
{
    return _before ? _before->_chunks.size() : 0;
}

QByteArrayView RecordList::Reader::_keptText(const Span &s) const
{
    return {_blocks[s.chunk - _beforeChunks()].constData() + s.begin, s.size};
}

bool RecordList::Reader::_keptWellFormed() const
{
    return std::all_of(_kept.begin(), _kept.end(), [&](qsizetype at) {
        return wellFormedRecord(_keptText(_spans[size_t(at)]));
    });
}

void RecordList::Reader::_startList()
{
    // A list given up for a later one under the same key: the document is still refused
    // when one of its records is broken.
    if (!_keptWellFormed())
        _broken = true;
    _spans.clear();
    _kept.clear();
    _blocks.clear();
    _sameAsBefore = true;
    _shift = 0;
    _misses = 0;
    _inList = true;
}

bool RecordList::Reader::_shareable(qsizetype at, QByteArrayView record) const
{
    return at >= 0 && at < _before->size() && _before->textAt(at) == record;
}

qsizetype RecordList::Reader::_lookUp(QByteArrayView record) const
{
    const auto [from, to] = _beforeByHash.equal_range(hashOf(record));
    for (auto it = from; it != to; ++it)
        if (_shareable(it->second, record))
            return it->second;
    return -1;
}

std::optional<RecordList::Span> RecordList::Reader::_findBefore(QByteArrayView record)
{
    if (!_before)
        return std::nullopt;
    const qsizetype place = qsizetype(_spans.size());
    if (_shareable(place + _shift, record)) {
        _misses = 0;
        return _before->_spans[size_t(place + _shift)];
    }
    if (!_hashed && ++_misses < kMissesBeforeHash)
        return std::nullopt;
    if (!_hashed) {
        _hashed = true;
        _beforeByHash.reserve(size_t(_before->size()));
        for (qsizetype k = 0; k < _before->size(); ++k)
            _beforeByHash.emplace(hashOf(_before->textAt(k)), k);
        // Records kept before the look-up was made may be in `before` after all.
        std::erase_if(_kept, [&](qsizetype at) {
            Span &s = _spans[size_t(at)];
            const qsizetype found = _lookUp(_keptText(s));
            if (found < 0)
                return false;
            s = _before->_spans[size_t(found)];
            return true;
        });
    }
    const qsizetype found = _lookUp(record);
    if (found < 0)
        return std::nullopt;
    _shift = found - place;
    return _before->_spans[size_t(found)];
}

RecordList::Span RecordList::Reader::_keep(QByteArrayView record)
{
    if (_blocks.empty() || _blocks.back().capacity() - _blocks.back().size() < record.size()) {
        const qsizetype next =
            _blocks.empty() ? kFirstBlockBytes : std::min(kBlockBytes, 2 * _blocks.back().size());
        _blocks.emplace_back();
        _blocks.back().reserve(std::max(next, record.size()));
    }
    QByteArray &block = _blocks.back();
    const Span s{block.size(), qint32(record.size()),
                 quint32(_beforeChunks() + _blocks.size() - 1)};
    block.append(record);
    return s;
}

void RecordList::Reader::_take(QByteArrayView record)
{
    const qsizetype place = qsizetype(_spans.size());
    if (auto shared = _findBefore(record)) {
        if (_shift != 0)
            _sameAsBefore = false;
        _spans.push_back(*shared);
        return;
    }
    _sameAsBefore = false;
    _kept.push_back(place);
    _spans.push_back(_keep(record));
}

RecordList::Reader::Result RecordList::Reader::finish()
{
    if (_inRecord || _inString || _broken)
        return {};
    // The document without its records, by the rules of a whole reply; then each record
    // not already in `before` (those were read there).
    const Ptr skeleton = _build(std::move(_skeleton), _key, true);
    if (!skeleton || skeleton->size() != qsizetype(_spans.size()))
        return {};
    if (!_keptWellFormed())
        return {};
    const size_t fromBefore = _beforeChunks();
    if (_before && _sameAsBefore && _before->size() == qsizetype(_spans.size()) &&
        _before->_others == skeleton->_others)
        return {_before, true};

    // A chunk of `before` that this list uses less than half of is not kept for it: its
    // records are copied, so that memory does not creep up over many reloads.
    std::vector<qsizetype> used(fromBefore, 0);
    for (const Span &s : _spans)
        if (s.chunk < fromBefore)
            used[s.chunk] += s.size;
    auto out = std::make_shared<RecordList>();
    std::vector<qint64> index(fromBefore, -1);
    for (size_t c = 0; c < fromBefore; ++c)
        if (used[c] > 0 && used[c] * 2 >= _before->_chunks[c].size()) {
            index[c] = qint64(out->_chunks.size());
            out->_chunks.push_back(_before->_chunks[c]);
        }
    for (Span &s : _spans)
        if (s.chunk < fromBefore && index[s.chunk] < 0)
            s = _keep(QByteArrayView(_before->_chunks[s.chunk].constData() + s.begin, s.size));
    index.resize(fromBefore + _blocks.size(), -1);
    for (size_t b = 0; b < _blocks.size(); ++b) {
        index[fromBefore + b] = qint64(out->_chunks.size());
        // Spare room is given back only when it is worth a copy.
        if (_blocks[b].capacity() - _blocks[b].size() > _blocks[b].size() / 8)
            _blocks[b].squeeze();
        out->_chunks.push_back(std::move(_blocks[b]));
    }
    _blocks.clear();
    for (Span &s : _spans) {
        s.chunk = quint32(index[s.chunk]);
        out->_textSize += s.size;
    }
    out->_spans = std::move(_spans);
    out->_others = skeleton->_others;
    _before.reset();
    return {out, false};
}

} // namespace brivana
