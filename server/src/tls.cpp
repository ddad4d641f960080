/*
 * Keeps a private certificate authority and the localhost server certificate it signs as PEM files
 * in one directory. Each call loads what is on disk, tests it, and issues again only what is
 * missing, unreadable, near expiry or mismatched. The authority is settled first, because the
 * server certificate is checked against its key and a new authority forces a new server
 * certificate. A certificate is built in a fixed order: base fields, then extensions, then the
 * signature that covers both, then the write to disk. Helpers report failure by throwing, and the
 * entry point turns that into false and an error text.
 */
#include "tls.h"

#include "crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;

constexpr long kCaDays = 3650;
constexpr long kServerDays = 397;
// Counted back from the end date: a 397-day server certificate is replaced by the first call made
// from about day 390 on.
constexpr int kRenewBeforeDays = 7;

// The free function is a template argument, so the deleter holds no state. It must return void,
// which is why BIO_free_all fits here and BIO_free, returning int, would not.
template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string &what)
{
    // Takes the oldest entry off this thread's OpenSSL error queue; 0 means the queue is empty,
    // and the message is then `what` alone.
    const unsigned long code = ERR_get_error();
    char reason[256] = {};
    if (code)
        ERR_error_string_n(code, reason, sizeof reason);
    throw std::runtime_error(what + (code ? std::string(": ") + reason : std::string()));
}

void check(int ok, const char *what)
{
    // Only 1 counts as success, so both 0 and negative results throw. Calls that return a size
    // need their own test, as in sign().
    if (ok != 1)
        fail(what);
}

std::string bioText(BIO *bio)
{
    char *data = nullptr;
    // `data` points into the BIO's own buffer, so the text is copied out before the BIO is freed.
    const long n = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(n));
}

void writeFile(const fs::path &path, const std::string &data, mode_t mode)
{
    // Created with its final mode, so a key is never readable by others, not even briefly.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw std::runtime_error("no se pudo escribir " + path.string());
    ::fchmod(fd, mode);
    std::size_t done = 0;
    while (done < data.size()) {
        // write() may accept fewer bytes than asked, so each round continues from `done`.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("no se pudo escribir " + path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void writeKey(const fs::path &path, EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // The null cipher leaves the key unencrypted in the PEM text; the 0600 mode below is what
    // restricts it.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
          "PEM_write_bio_PrivateKey");
    writeFile(path, bioText(bio.get()), 0600);
}

void writeCert(const fs::path &path, X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert), "PEM_write_bio_X509");
    writeFile(path, bioText(bio.get()), 0644);
}

// Null when the file can't be opened or holds no readable key, which the caller treats as a reason
// to issue a new one.
KeyPtr readKey(const fs::path &path)
{
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return KeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

CertPtr readCert(const fs::path &path)
{
    BioPtr bio(BIO_new_file(path.c_str(), "r"));
    return CertPtr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("EVP_EC_gen");
    return key;
}

void addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The subject must already carry its public key and the issuer its own identifiers, since
    // values such as "hash" and "keyid:always" are computed from them.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        fail("X509V3_EXT_conf_nid");
    const int ok = X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one is freed here, before check() can throw.
    X509_EXTENSION_free(ext);
    check(ok, "X509_add_ext");
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (self-signed when `issuer`
// is null). Extensions are added by the caller before signing.
CertPtr newCert(EVP_PKEY *key, const char *commonName, long days, X509 *issuer)
{
    CertPtr cert(X509_new());
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(cert.get(), 2), "X509_set_version");

    // A random positive serial, so reissued certificates never repeat one.
    BIGNUM *serial = BN_new();
    if (!serial)
        fail("BN_new");
    // The leading 4 keeps the number above zero whatever the random digits are. The outcome is
    // kept in a flag so that the BIGNUM is freed before fail() can throw.
    const bool serialOk = BN_hex2bn(&serial, ("4" + randomHex(15)).c_str()) != 0 &&
                          BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(serial);
    if (!serialOk)
        fail("serial");

    // Validity starts an hour back, so a peer whose clock runs slightly behind still accepts a new
    // certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60 * 60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 60 * 60);
    check(X509_set_pubkey(cert.get(), key), "X509_set_pubkey");

    // This pointer belongs to the certificate: entries added to it land in the subject directly,
    // and it must not be freed. Both are added before the issuer name is set, because a
    // self-signed certificate copies this finished name.
    X509_NAME *name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>("Brivana"), -1, -1, 0),
          "X509_NAME_add_entry_by_txt");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char *>(commonName), -1, -1,
                                     0),
          "X509_NAME_add_entry_by_txt");
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name),
          "X509_set_issuer_name");
    return cert;
}

void sign(X509 *cert, EVP_PKEY *issuerKey)
{
    // X509_sign returns the signature's size, not 1, on success. Anything changed in the
    // certificate after this call would invalidate the signature.
    if (X509_sign(cert, issuerKey, EVP_sha256()) <= 0)
        fail("X509_sign");
}

bool expiresSoon(X509 *cert)
{
    time_t limit = time(nullptr) + kRenewBeforeDays * 24 * 60 * 60;
    // X509_cmp_time gives a negative result when the end date is at or before the limit, and 0
    // when the date can't be read; both lead to a new certificate.
    return X509_cmp_time(X509_get0_notAfter(cert), &limit) <= 0;
}

bool signedBy(X509 *cert, EVP_PKEY *caKey)
{
    // Tests the signature against the key only; names and dates play no part, and an error (-1)
    // counts as not signed.
    return X509_verify(cert, caKey) == 1;
}

} // namespace

bool ensureTlsFiles(const std::string &dirName, TlsFiles &files, std::string &error)
{
    const fs::path dir(dirName);
    // The paths are filled in before anything can fail, so they are set even when the result is
    // false.
    files.caCert = (dir / "ca.pem").string();
    files.serverCert = (dir / "server.pem").string();
    files.serverKey = (dir / "server.key").string();
    const fs::path caKeyPath = dir / "ca.key";

    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error("no se pudo crear " + dir.string() + ": " + ec.message());
        fs::permissions(dir, fs::perms::owner_all, ec);

        KeyPtr caKey = readKey(caKeyPath);
        CertPtr ca = readCert(files.caCert);
        if (!caKey || !ca || expiresSoon(ca.get()) || !signedBy(ca.get(), caKey.get())) {
            caKey = newKey();
            ca = newCert(caKey.get(), "Brivana Development CA", kCaDays, nullptr);
            // pathlen:0 lets this authority sign end certificates but no further authorities.
            addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
            addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
            // The server certificate's authority key identifier is taken from this one, so the
            // authority needs it.
            addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
            sign(ca.get(), caKey.get());
            // The key goes first: if the certificate write then fails, an older ca.pem won't match
            // the new key, and the next call issues both again.
            writeKey(caKeyPath, caKey.get());
            writeCert(files.caCert, ca.get());
            fs::remove(files.serverCert, ec); // issued by the old CA, if any
        }

        KeyPtr key = readKey(files.serverKey);
        CertPtr cert = readCert(files.serverCert);
        // The last test catches a key and certificate that don't belong together, for example when
        // an earlier run replaced server.key but not server.pem.
        if (!key || !cert || expiresSoon(cert.get()) || !signedBy(cert.get(), caKey.get()) ||
            X509_check_private_key(cert.get(), key.get()) != 1) {
            key = newKey();
            cert = newCert(key.get(), "localhost", kServerDays, ca.get());
            addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
            addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
            addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
            // Clients match the address they connect to against this list, so a host name or IP
            // outside it fails verification.
            addExtension(cert.get(), ca.get(), NID_subject_alt_name,
                         "IP:127.0.0.1,IP:::1,DNS:localhost");
            addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
            addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
            sign(cert.get(), caKey.get());
            writeKey(files.serverKey, key.get());
            writeCert(files.serverCert, cert.get());
        }
        return true;
    } catch (const std::exception &e) {
        error = std::string("certificados TLS: ") + e.what();
        // fail() takes only one entry from the queue; the rest are dropped so that they don't show
        // up in a later, unrelated OpenSSL error on this thread.
        ERR_clear_error();
        return false;
    }
}

} // namespace brivana::server
