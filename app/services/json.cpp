/*
 * Reads and writes JSON through Boost.JSON and draws loosely typed fields out of it. Bytes pass a
 * strict UTF-8 check before they reach the parser, and bad input ends as an empty optional. Most
 * field readers go through one conversion to text, so a number and its quoted form can be read
 * alike; the truth tests look at the value's kind instead.
 */
#include "services/json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace brivana::json {

bool isValidUtf8(QByteArrayView bytes)
{
    // Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, sizeof w);
            // The high bit of a byte is set just when it is not ASCII, so one mask tests all eight
            // in either byte order.
            if (w & 0x8080808080808080ull)
                break;
            p += 8;
        }
        // The eight-byte steps can end exactly at the end, where there is no byte left to read.
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n = 0;
        // Bounds for the second byte only, narrowed after four lead bytes: E0 80 would start an
        // overlong form, ED A0 a surrogate, F4 90 a code point past U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // Must come before the continuation bytes are read: a three-byte form has n = 2 and needs
        // at least 3 bytes left.
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;
        p += n + 1;
    }
    return true;
}

std::optional<Value> parse(const QByteArray &bytes)
{
    if (!isValidUtf8(bytes))
        return std::nullopt;
    boost::system::error_code ec;
    Value v = boost::json::parse(view(bytes), ec);
    if (ec)
        return std::nullopt;
    return v;
}

std::optional<Object> parseObject(const QByteArray &bytes)
{
    auto v = parse(bytes);
    if (!v || !v->is_object())
        return std::nullopt;
    return std::move(v->as_object());
}

QByteArray serialize(const Value &value)
{
    const std::string s = boost::json::serialize(value);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Shortest text that reads back as the same double. 5.0 is written "5" and gets ".0", so it stays
// distinct from the integer 5; an exponent form is left as it is.
static QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc())
        return QString::number(d);
    QString s = QString::fromLatin1(buf, end - buf);
    if (!s.contains(u'.') && !s.contains(u'e'))
        s += QStringLiteral(".0");
    return s;
}

QString text(const Value &value)
{
    switch (value.kind()) {
    case boost::json::kind::string:
        return toQString(value.get_string());
    case boost::json::kind::int64:
        return QString::number(value.get_int64());
    case boost::json::kind::uint64:
        return QString::number(value.get_uint64());
    case boost::json::kind::double_:
        return doubleText(value.get_double());
    case boost::json::kind::bool_:
        return value.get_bool() ? QStringLiteral("true") : QStringLiteral("false");
    case boost::json::kind::null:
        return QString();
    case boost::json::kind::array:
    case boost::json::kind::object:
        // Qualified because the argument's type would also bring in boost::json::serialize.
        return QString::fromUtf8(brivana::json::serialize(value));
    }
    return QString();
}

// A missing key and a null value both give an empty string.
QString text(const Object &object, std::string_view key)
{
    const auto *v = object.if_contains(key);
    return v ? text(*v) : QString();
}

// Elements that are not objects are skipped, so positions may differ from those in the list.
QList<Object> objectsOf(const Array &list)
{
    QList<Object> out;
    out.reserve(qsizetype(list.size()));
    for (const auto &v : list)
        if (v.is_object())
            out.append(v.get_object());
    return out;
}

// Goes through text: 42 and " 42 " both give 42, while 42.0 becomes "42.0" and gives none, as do a
// missing key and a value outside qint64.
std::optional<qint64> wholeNumber(const Object &object, std::string_view key)
{
    bool ok = false;
    const qint64 n = text(object, key).trimmed().toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return n;
}

std::optional<qint64> idOf(const Object &record)
{
    return wholeNumber(record, "id");
}

// An error of false gives the text "false", not the fallback.
QString errorText(const Object &reply, const QString &fallback)
{
    const QString error = text(reply, "error");
    return error.isEmpty() ? fallback : error;
}

bool isTrue(const Object &object, std::string_view key)
{
    const auto *v = object.if_contains(key);
    return v && v->is_bool() && v->get_bool();
}

// The same number can be held in three kinds: a parsed 1 is an int64, 1.0 a double.
static bool isNumberOne(const Value &v)
{
    return (v.is_int64() && v.get_int64() == 1) || (v.is_uint64() && v.get_uint64() == 1) ||
           (v.is_double() && v.get_double() == 1.0);
}

bool isTrueOr1(const Object &object, std::string_view key)
{
    const auto *v = object.if_contains(key);
    return v && ((v->is_bool() && v->get_bool()) || isNumberOne(*v));
}

// The string must be exactly "1"; "true" does not count.
bool isTrueOr1OrText1(const Object &object, std::string_view key)
{
    const auto *v = object.if_contains(key);
    return v && ((v->is_bool() && v->get_bool()) || isNumberOne(*v) ||
                 (v->is_string() && v->get_string() == "1"));
}

} // namespace brivana::json
