/*
 * Checks and cleans text on its way in and escapes it on its way into HTML. UTF-8 checking and
 * repair both step through sequenceAt, so they agree on what is well formed. Trimming and
 * lowercasing touch ASCII only and ignore the locale, leaving multibyte characters whole.
 * cleanText combines validation, a length check, control removal and trimming for one form field.
 */
#include "text.h"

#include <algorithm>
#include <cstdint>

namespace brivana::server {

namespace {

// Counted in bytes, not characters.
constexpr std::size_t kMaxEmailLength = 254;

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the well-formed sequence at `i`, or 0 when there is none; `seen` is then how
// many of its bytes were right (at least 1): the part that one U+FFFD stands for.
std::size_t sequenceAt(std::string_view s, std::size_t i, std::size_t &seen)
{
    const auto c = static_cast<unsigned char>(s[i]);
    seen = 1;
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    // Only the second byte's range varies with the lead. E0 80 would encode a value that fits in
    // fewer bytes, and ED A0 would start the surrogate U+D800; both are refused at that byte.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        else if (c == 0xED)
            high = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        else if (c == 0xF4)
            high = 0x8F; // past U+10FFFF
    } else {
        return 0; // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size())
            return 0;
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if (k == 1 ? (cc < low || cc > high) : (cc & 0xC0) != 0x80)
            return 0;
        seen = k + 1;
    }
    return length;
}

} // namespace

std::string trim(std::string_view s)
{
    while (!s.empty() && isBlank(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenceAt(s, i, seen);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string validUtf8(std::string text)
{
    if (isValidUtf8(text))
        return text;
    std::string out;
    // U+FFFD takes three bytes and may replace a single one, so the output can outgrow the input;
    // the string still grows past this reserve if needed.
    out.reserve(text.size() + 16);
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = sequenceAt(text, i, seen);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `seen` is at least 1, so the loop always moves on.
            i += seen;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

// Counts the bytes that are not continuation bytes: ñ is C3 B1 and counts as 1. This equals the
// number of code points only for valid UTF-8, so cleanText checks that first.
std::size_t utf8Length(std::string_view s)
{
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Does not trim, so an address with a space around it fails; normalizeEmail removes those.
bool isValidEmail(std::string_view email)
{
    if (email.empty() || email.size() > kMaxEmailLength || !isValidUtf8(email))
        return false;
    const auto at = email.find('@');
    if (at == 0 || at == std::string_view::npos ||
        email.find('@', at + 1) != std::string_view::npos)
        return false;
    if (std::any_of(email.begin(), email.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return isBlank(u) || u < 0x20 || u == 0x7f;
        }))
        return false;
    // The domain needs a dot with something on both sides of it.
    const auto domain = email.substr(at + 1);
    // The search starts at 1, so a leading dot does not count: "b.c" passes, while ".com" and "b."
    // fail. An empty domain finds no dot and fails too.
    for (std::size_t dot = domain.find('.', 1); dot != std::string_view::npos;
         dot = domain.find('.', dot + 1))
        if (dot + 1 < domain.size())
            return true;
    return false;
}

std::string normalizeEmail(std::string_view email)
{
    return asciiLower(trim(email));
}

// Works in one pass over the source, so the & of an added entity is not escaped again. Escaping a
// string twice would turn &lt; into &amp;lt;. Both quote marks are covered, so the result also
// fits inside quoted attributes.
std::string htmlEscape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Returns an error message for the user, or nothing on success. `out` is written only on success
// and may end up empty when the input was all blanks.
std::optional<std::string> cleanText(std::string_view raw, const TextField &field, std::string &out)
{
    const std::string name(field.name);
    if (!isValidUtf8(raw))
        return "El campo " + name + " no es válido.";
    // Measured on the raw text, so blanks trimmed later count, and CR LF counts as two.
    if (utf8Length(raw) > field.maxLength)
        return "El campo " + name + " es demasiado largo.";
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\r' || c == '\n') {
            // CR LF, a lone CR and a lone LF are one line break each.
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            text += field.multiline ? '\n' : ' ';
        } else if (c == '\t') {
            text += field.multiline ? '\t' : ' ';
        } else if (c < 0x20 || c == 0x7f) {
            // Dropped without a space in its place, so the characters around it join up.
            continue;
        } else if (c == 0xC2 && static_cast<unsigned char>(raw[i + 1]) <= 0x9F) {
            ++i; // C1 controls, U+0080..U+009F; valid UTF-8, so a byte follows
        } else {
            text += static_cast<char>(c);
        }
    }
    out = trim(text);
    return std::nullopt;
}

} // namespace brivana::server
