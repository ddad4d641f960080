#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivana::server {

std::string trim(std::string_view s);
std::string asciiLower(std::string_view s);
bool isValidUtf8(std::string_view s);
std::size_t utf8Length(std::string_view s); // code points; expects valid UTF-8
// The address form the client accepts too: something@something.something, no blanks.
bool isValidEmail(std::string_view email);
// An e-mail as typed: trimmed and lower-cased, the form stored and looked up.
std::string normalizeEmail(std::string_view email);
std::string htmlEscape(std::string_view s);
// The text without control characters (C0, DEL and C1), tab and newline kept.
std::string stripControls(std::string_view s);

} // namespace brivana::server
