#pragma once

// The development certificate authority and the server certificate it signs.

#include <string>

namespace brivana::server {

struct TlsFiles {
    std::string caCert;     // ca.pem
    std::string serverCert; // server.pem
    std::string serverKey;  // server.key
};

// Makes sure `dir` holds a development CA (ca.pem, ca.key) and a server certificate signed by it
// (server.pem, server.key) for 127.0.0.1, ::1 and localhost. Existing files are kept; a server
// certificate close to expiry is issued again. False with `error` set on failure.
bool ensureTlsFiles(const std::string &dir, TlsFiles &files, std::string &error);

} // namespace brivana::server
