/*
 * Turns lists of form fields into URL-encoded bytes. The list encoders hand their fields to one
 * joiner, which places the separators and passes both names and values through an escaper. The two
 * escapers share one byte loop and differ only in the punctuation they keep and in how they write
 * a space.
 */
#include "services/form_encoding.h"

namespace brivana::form {

namespace {

// Fixed ASCII ranges, so the answer never depends on the locale and bytes of multi-byte characters
// stay outside.
bool isAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

template <typename Keep> QByteArray escape(const QString &text, Keep keep, const char *space)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() * 3);
    for (char ch : utf8) {
        // A plain char may be negative, which would break the table index below. "é" is the bytes
        // C3 A9 and comes out as "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (isAlnum(c) || keep(c)) {
            out += ch;
        } else if (c == ' ') {
            out += space;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

enum class Empty { Bare, WithEquals };

template <typename Escape> QByteArray join(const Fields &fields, Escape esc, Empty empty)
{
    QByteArray out;
    bool first = true;
    for (const auto &[name, value] : fields) {
        // By position: a first pair written as nothing still has its separator.
        if (!first)
            out += '&';
        first = false;
        out += esc(name);
        // For a="" and b="1", Bare gives "a&b=1" and WithEquals gives "a=&b=1".
        if (!value.isEmpty() || empty == Empty::WithEquals) {
            out += '=';
            out += esc(value);
        }
    }
    return out;
}

} // namespace

QByteArray componentEscape(const QString &text)
{
    return escape(
        text,
        [](unsigned char c) {
            return c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' ||
                   c == '\'' || c == '(' || c == ')';
        },
        "%20");
}

QByteArray queryEscape(const QString &text)
{
    return escape(
        text, [](unsigned char c) { return c == '-' || c == '.' || c == '_' || c == '~'; }, "+");
}

QByteArray encodeComponent(const Fields &fields)
{
    return join(fields, componentEscape, Empty::WithEquals);
}

QByteArray encodeQuery(const Fields &fields)
{
    return join(fields, queryEscape, Empty::Bare);
}

QByteArray encodeQueryKeepEmpty(const Fields &fields)
{
    return join(fields, queryEscape, Empty::WithEquals);
}

} // namespace brivana::form
