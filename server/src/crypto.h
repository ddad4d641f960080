#pragma once

// Random tokens and codes, password hashes and constant-time comparison, on OpenSSL.

#include <cstddef>
#include <string>
#include <string_view>

namespace brivana::server {

// Hex of `bytes` bytes from RAND_bytes; throws when the generator fails.
std::string randomHex(std::size_t bytes);

// A uniformly drawn code of six decimal digits.
std::string randomDigits6();

bool constantTimeEquals(std::string_view a, std::string_view b);

std::string sha256Hex(std::string_view data);

// "pbkdf2_sha256$ITER$SALT_HEX$HASH_HEX" with a fresh 16-byte salt.
std::string hashPassword(std::string_view password, int iterations);

// False for a wrong password and for a stored value that is not in the format above.
bool verifyPassword(std::string_view password, std::string_view stored);

} // namespace brivana::server
