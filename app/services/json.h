#pragma once

// Reading JSON records as they arrive: one place for the text form of a value and the
// flag readers, so every screen reads identifiers and flags the same way.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <boost/json.hpp>
#include <optional>
#include <string_view>

namespace brivana::json {

using Object = boost::json::object;
using Value = boost::json::value;
using Array = boost::json::array;

// True when the bytes are valid UTF-8 (no replacement, no overlong forms).
bool isValidUtf8(QByteArrayView bytes);

// Strict UTF-8, then JSON. Anything else (HTML, invalid bytes, trailing text) gives none.
std::optional<Value> parse(const QByteArray &bytes);
// As parse(), and only when the document is an object.
std::optional<Object> parseObject(const QByteArray &bytes);

QByteArray serialize(const Value &value);

// The text form of a value: a string as is, an integer as its digits, a double in its
// shortest round-trip form keeping ".0" when integral, true/false, empty for null.
// Arrays and objects give their JSON text.
QString text(const Value &value);
// The text form of a key's value; empty when the key is missing.
QString text(const Object &object, std::string_view key);

// The text form of a key's value read as a whole number (base 10, outer blanks ignored);
// none when missing or when it does not parse.
std::optional<qint64> wholeNumber(const Object &object, std::string_view key);

// A record's "id" read as a whole number; none when missing or when it does not parse.
std::optional<qint64> idOf(const Object &record);

// A reply's "error" as text, or `fallback` when the reply has none (missing, null or empty).
QString errorText(const Object &reply, const QString &fallback);

// The objects of a list, in order; other entries are left out.
QList<Object> objectsOf(const Array &list);

// Exactly the JSON value true.
bool isTrue(const Object &object, std::string_view key);
// true or 1.
bool isTrueOr1(const Object &object, std::string_view key);
// true, 1 or "1".
bool isTrueOr1OrText1(const Object &object, std::string_view key);

inline boost::json::string_view view(const QByteArray &utf8)
{
    return {utf8.constData(), static_cast<std::size_t>(utf8.size())};
}
inline boost::json::string toJson(const QString &s)
{
    const QByteArray u = s.toUtf8();
    return boost::json::string(view(u));
}
inline QString toQString(boost::json::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

} // namespace brivana::json
