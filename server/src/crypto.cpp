/*
 * Turns OpenSSL primitives into the text forms the server stores and sends: hex tokens, six-digit
 * codes, digests and password records. Random bytes come from fillRandom, which throws instead of
 * leaving a buffer unfilled. A password record carries its own iteration count and salt, so
 * verifyPassword can repeat the derivation that hashPassword made without other settings.
 * Malformed records make verifyPassword return false, while a failing OpenSSL derivation throws.
 * No state is kept between calls.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace brivana::server {

namespace {

constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
// Bounds for the count read back from the database, so a damaged row cannot stall a request.
constexpr int kMaxIterations = 10'000'000;

std::string toHex(const unsigned char *data, std::size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 0x0f];
    }
    return out;
}

// On false, `out` may hold the bytes read before the bad pair. Empty input succeeds with an empty
// result, so a caller that needs bytes has to check for that itself.
bool fromHex(std::string_view hex, std::vector<unsigned char> &out)
{
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // The end check catches half-read pairs: "4g" parses as 4 but stops after one character,
        // and is refused.
        if (ec != std::errc() || end != hex.data() + i + 2)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

void fillRandom(unsigned char *data, std::size_t n)
{
    if (RAND_bytes(data, static_cast<int>(n)) != 1)
        throw std::runtime_error("RAND_bytes failed");
}

std::vector<unsigned char> pbkdf2(std::string_view password, const std::vector<unsigned char> &salt,
                                  int iterations, std::size_t length)
{
    std::vector<unsigned char> out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(length), out.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

std::string randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    fillRandom(buf.data(), buf.size());
    return toHex(buf.data(), buf.size());
}

std::string randomDigits6()
{
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t range = 1'000'000;
    // The limit is the largest multiple of the range that fits: 4294967295 - 967295 = 4294000000.
    // Values from there up are drawn again, since they would favour the codes 000000 to 967295.
    constexpr std::uint32_t limit = UINT32_MAX - UINT32_MAX % range;
    std::uint32_t value = 0;
    do {
        fillRandom(reinterpret_cast<unsigned char *>(&value), sizeof value);
    } while (value >= limit);
    std::string code = std::to_string(value % range);
    // The remainder has at most six digits, so the padding count cannot go below zero: 42 becomes
    // "000042".
    return std::string(6 - code.size(), '0') + code;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    // CRYPTO_memcmp reads the same count from both buffers, so the sizes must match first. Only
    // the comparison of contents takes constant time; a difference in length returns at once.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return toHex(digest, length);
}

// The count is written into the record, so raising it for new passwords leaves older records
// verifiable. Keep it between 1 and kMaxIterations, or verifyPassword will refuse the record made
// here.
std::string hashPassword(std::string_view password, int iterations)
{
    std::vector<unsigned char> salt(kSaltBytes);
    fillRandom(salt.data(), salt.size());
    const auto hash = pbkdf2(password, salt, iterations, kHashBytes);
    return "pbkdf2_sha256$" + std::to_string(iterations) + "$" + toHex(salt.data(), salt.size()) +
           "$" + toHex(hash.data(), hash.size());
}

bool verifyPassword(std::string_view password, std::string_view stored)
{
    constexpr std::string_view prefix = "pbkdf2_sha256$";
    if (!stored.starts_with(prefix))
        return false;
    stored.remove_prefix(prefix.size());
    const auto d1 = stored.find('$');
    // A missing first separator carries npos into d2, so one test covers both separators.
    const auto d2 = d1 == std::string_view::npos ? d1 : stored.find('$', d1 + 1);
    if (d2 == std::string_view::npos)
        return false;

    int iterations = 0;
    const auto iterText = stored.substr(0, d1);
    auto [end, ec] =
        std::from_chars(iterText.data(), iterText.data() + iterText.size(), iterations);
    if (ec != std::errc() || end != iterText.data() + iterText.size() || iterations < 1 ||
        iterations > kMaxIterations)
        return false;

    std::vector<unsigned char> salt, expected;
    if (!fromHex(stored.substr(d1 + 1, d2 - d1 - 1), salt) ||
        !fromHex(stored.substr(d2 + 1), expected) || salt.empty() || expected.empty() ||
        expected.size() > EVP_MAX_MD_SIZE)
        return false;

    // The derived length follows the stored hash, not kHashBytes, so both buffers have the same
    // size for the comparison. The check above caps it at EVP_MAX_MD_SIZE.
    const auto actual = pbkdf2(password, salt, iterations, expected.size());
    return CRYPTO_memcmp(actual.data(), expected.data(), expected.size()) == 0;
}

} // namespace brivana::server
