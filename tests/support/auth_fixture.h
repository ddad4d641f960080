#pragma once

// Shared steps of the session tests: a clean local state and a signed-in service.

#include "services/auth_service.h"
#include "services/json.h"
#include "services/preferences.h"
#include "services/secret_store.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTest>

#include <memory>

namespace brivana::test {

inline const QString kAdminEmail = QStringLiteral("admin@brivana.test");
inline const QString kAdminPassword = QStringLiteral("Brivana.Admin1");

// Forgets every preference and the credentials in the secure store. Each test process
// files its secrets under a service name of its own.
inline void clearLocalState()
{
    SecretStore::instance().setServiceName(
        QStringLiteral("co.brivana.app.test.%1").arg(QCoreApplication::applicationPid()));
    auto &prefs = Preferences::instance();
    for (const QString &k : prefs.keys())
        prefs.remove(k);
    for (const char *k : {"auth_email", "auth_password", "portal_email", "portal_password"})
        QCoro::waitFor(SecretStore::instance().remove(QString::fromLatin1(k)));
}

inline std::unique_ptr<AuthService> makeAuth(const QString &baseUrl, const QString &caFile = {})
{
    return std::make_unique<AuthService>(ServerConfig{baseUrl, caFile});
}

// Waits until requests started without being awaited have ended.
inline bool settle(AuthService &auth)
{
    return QTest::qWaitFor([&] { return auth.backgroundRequests() == 0; }, 10000);
}

// The row of the person with that document number in the signed-in staff's list; empty
// when there is none.
inline json::Object personaDeDocumento(const QString &documento)
{
    const auto r = QCoro::waitFor(
        AuthService::instance().get(QStringLiteral("/desktop/api/listar_personas.php")));
    const json::Object doc = json::parseObject(r->body).value_or(json::Object());
    for (const auto &p : doc.at("personas").as_array())
        if (json::text(p.as_object(), "numero_identificacion") == documento)
            return p.as_object();
    return {};
}

} // namespace brivana::test
