#pragma once

// The back-end server's address: one setting, from the command line (--base-url URL),
// else the environment (BRIVANA_BASE_URL), else the built-in default. An extra CA
// certificate to trust comes the same way (--ca-file FILE, BRIVANA_CA_FILE).

#include "services/http_client.h"

#include <QProcessEnvironment>
#include <QStringList>

namespace brivana {

struct ServerConfigResult {
    ServerConfig config;
    QString error; // empty when the address is acceptable
};

ServerConfigResult resolveServerConfig(const QStringList &arguments,
                                       const QProcessEnvironment &environment);

// HTTPS, or plain HTTP to a loopback address only; no query, fragment or credentials.
// Returns the normalised address (no trailing slash) or sets *error.
QString normaliseBaseUrl(const QString &url, QString *error);

// The configuration every service uses; resolved from the process's arguments and
// environment on first use unless set before.
const ServerConfig &currentServerConfig();
void setCurrentServerConfig(const ServerConfig &config);

} // namespace brivana
