/*
 * Works out the server address and CA file once and keeps them for the process. Each setting is
 * looked up in the arguments and then the environment, and the address alone has a built-in
 * default and is checked before it is accepted. A refused address leaves an empty `baseUrl` beside
 * the error text, while the CA file is still filled in.
 */
#include "services/server_config.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QUrl>

#include <optional>

#ifndef BRIVANA_DEFAULT_BASE_URL
#define BRIVANA_DEFAULT_BASE_URL "https://app.brivana.test"
#endif

namespace brivana {

namespace {

// The first match wins, in either form: `--ca-file x` or `--ca-file=x`. The search starts at 1 to
// pass over the program name, and a bare option at the very end has no value and counts as not
// given.
std::optional<QString> optionValue(const QStringList &args, const QString &name)
{
    const QString prefix = name + u'=';
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == name && i + 1 < args.size())
            return args[i + 1];
        if (args[i].startsWith(prefix))
            return args[i].mid(prefix.size());
    }
    return std::nullopt;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress addr;
    return addr.setAddress(host) && addr.isLoopback();
}

std::optional<ServerConfig> &current()
{
    static std::optional<ServerConfig> config;
    return config;
}

} // namespace

QString normaliseBaseUrl(const QString &url, QString *error)
{
    QString text = url.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl u(text, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // The first failing check gives the message. HTTP to a remote host is caught before the
    // general scheme check so that it gets its own text; HTTP to loopback passes both.
    QString why;
    if (!u.isValid() || u.host().isEmpty())
        why = QStringLiteral("la dirección del servidor no es válida: %1").arg(url);
    else if (!u.userInfo().isEmpty() || u.hasQuery() || u.hasFragment())
        why = QStringLiteral("la dirección del servidor no puede llevar usuario, consulta ni "
                             "fragmento: %1")
                  .arg(url);
    else if (scheme == QLatin1String("http") && !isLoopbackHost(u.host()))
        why = QStringLiteral("la dirección del servidor debe usar HTTPS (HTTP solo en la "
                             "propia máquina): %1")
                  .arg(url);
    else if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        why = QStringLiteral("la dirección del servidor debe usar HTTPS: %1").arg(url);
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return {};
    }
    return text;
}

ServerConfigResult resolveServerConfig(const QStringList &arguments,
                                       const QProcessEnvironment &environment)
{
    ServerConfigResult result;
    QString base = QStringLiteral(BRIVANA_DEFAULT_BASE_URL);
    if (auto v = optionValue(arguments, QStringLiteral("--base-url")))
        base = *v;
    else if (environment.contains(QStringLiteral("BRIVANA_BASE_URL")))
        base = environment.value(QStringLiteral("BRIVANA_BASE_URL"));

    if (auto v = optionValue(arguments, QStringLiteral("--ca-file")))
        result.config.caFile = *v;
    else
        result.config.caFile = environment.value(QStringLiteral("BRIVANA_CA_FILE"));

    result.config.baseUrl = normaliseBaseUrl(base, &result.error);
    return result;
}

const ServerConfig &currentServerConfig()
{
    auto &c = current();
    if (!c) {
        const auto resolved = resolveServerConfig(QCoreApplication::arguments(),
                                                  QProcessEnvironment::systemEnvironment());
        if (!resolved.error.isEmpty())
            qWarning("%s", qPrintable(resolved.error));
        // Kept even when the address was refused, so the warning comes once and later calls return
        // the same empty `baseUrl`.
        c = resolved.config;
    }
    return *c;
}

void setCurrentServerConfig(const ServerConfig &config)
{
    // References handed out earlier by `currentServerConfig` see the new values, since the stored
    // object is assigned in place.
    current() = config;
}

} // namespace brivana
