// Both form encodings, decoded again: every name and value must come back byte for byte,
// and the body may hold only the characters each form keeps.

#include "services/form_encoding.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace brivana;

namespace {

// Strict on purpose: a truncated escape or lower-case hex aborts, so "%2F" gives "/" but "%2f"
// stops the run.
QByteArray percentDecode(const QByteArray &in, bool plusIsSpace)
{
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+' && plusIsSpace) {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= in.size())
                std::abort();
            const QByteArray hex = in.mid(i + 1, 2);
            if (hex.size() != 2 || hex.toUpper() != hex)
                std::abort();
            bool ok = false;
            out += char(hex.toInt(&ok, 16));
            if (!ok)
                std::abort();
            // Skips the two digits; the loop's own ++i steps past the '%'.
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// `query` allows '+' for a space, `bareEmpty` expects an empty value without its '=', and `kept`
// lists the punctuation left unescaped.
void check(const Fields &fields, const QByteArray &body, bool query, bool bareEmpty,
           const char *kept)
{
    for (char c : body) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // strchr also matches the terminating NUL, so a zero byte must be ruled out first.
        if (!alnum && !(c != 0 && std::strchr(kept, c)) && c != '%' && c != '&' && c != '=' &&
            !(query && c == '+'))
            std::abort();
    }
    // An empty body is no pair, or one pair written as nothing.
    QList<QByteArray> pairs = body.isEmpty() ? QList<QByteArray>() : body.split('&');
    if (body.isEmpty() && fields.size() == 1)
        pairs = {QByteArray()};
    // A raw '&' left in a name or value would raise this count; equality also keeps pairs[i] in
    // range below.
    if (pairs.size() != fields.size())
        std::abort();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QByteArray &pair = pairs[i];
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = percentDecode(eq < 0 ? pair : pair.left(eq), query);
        const QByteArray value = eq < 0 ? QByteArray() : percentDecode(pair.mid(eq + 1), query);
        if (name != fields[i].first.toUtf8() || value != fields[i].second.toUtf8())
            std::abort();
        // For an empty value, '=' must be missing exactly when `bareEmpty` is set: "a" with it,
        // "a=" without.
        if (bareEmpty != (eq < 0) && fields[i].second.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Fields separated by NUL, name and value by 0x01.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Fields fields;
    // Splitting empty input would yield one empty field, so this guard is what tests the empty
    // list.
    if (!bytes.isEmpty()) {
        // For example, a 0x01 b NUL c becomes (a, b) and (c, empty); any later 0x01 stays in the
        // value.
        for (const QByteArray &chunk : bytes.split('\0')) {
            const qsizetype sep = chunk.indexOf('\x01');
            fields.append({QString::fromUtf8(sep < 0 ? chunk : chunk.left(sep)),
                           sep < 0 ? QString() : QString::fromUtf8(chunk.mid(sep + 1))});
        }
    }
    // No '+' is accepted here, so a space has to arrive as "%20".
    check(fields, form::encodeComponent(fields), false, false, "-_.!~*'()");
    check(fields, form::encodeQuery(fields), true, true, "-._~");
    check(fields, form::encodeQueryKeepEmpty(fields), true, false, "-._~");
    return 0;
}
