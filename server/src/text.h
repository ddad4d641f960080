#pragma once

// The text rules of every stored field: UTF-8, length, control characters, trimming,
// e-mail addresses and HTML escaping.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brivana::server {

std::string trim(std::string_view s);
std::string asciiLower(std::string_view s);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view s);
// The text with each ill-formed part replaced by U+FFFD, as every reply is written.
std::string validUtf8(std::string text);
std::size_t utf8Length(std::string_view s); // code points; expects valid UTF-8
// The address form the client accepts too: something@something.something, no blanks.
bool isValidEmail(std::string_view email);
// An e-mail as typed: trimmed and lower-cased, the form stored and looked up.
std::string normalizeEmail(std::string_view email);
std::string htmlEscape(std::string_view s);

// A text field the server stores: its name in error texts, its longest length in code points,
// and whether it holds lines.
struct TextField {
    std::string_view name;
    std::size_t maxLength;
    bool multiline = false;
};

// The one check of every text the server stores. Text that is not valid UTF-8, or longer than
// the field allows, is refused; control characters (C0, DEL and C1) are removed, except that a
// multiline field keeps its line breaks (as "\n") and tabs and a one-line field turns them into
// spaces; the result is trimmed. The Spanish error text, or none with the clean text in `out`.
std::optional<std::string> cleanText(std::string_view raw, const TextField &field,
                                     std::string &out);

} // namespace brivana::server
