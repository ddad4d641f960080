#pragma once

// The self-service portal's session with the back-end server, apart from the staff one: the
// portal cookie, the signed-in person, the saved portal credentials for silent re-sign-ins,
// and the portal's requests, each selected by an action name on one address.

#include "services/http_client.h"
#include "services/json.h"
#include "services/shared_attempt.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace brivana {

namespace detail {
// The portal session cookie's value in joined Set-Cookie lines, by exact name; none when
// absent or "deleted". Exposed for its tests.
std::optional<QString> cookieValue(const QString &setCookie);
} // namespace detail

class PortalAuthService : public QObject {
    Q_OBJECT

public:
    struct Timeouts {
        std::chrono::milliseconds request{20000}; // every request, whole request
    };

    static PortalAuthService &instance();

    explicit PortalAuthService(const ServerConfig &config, QObject *parent = nullptr);
    ~PortalAuthService() override;

    // State. Only this service changes it.
    const std::optional<QString> &sessionCookie() const { return _sessionCookie; }
    const std::optional<json::Object> &sessionPersona() const { return _sessionPersona; }
    const std::optional<QString> &savedCorreo() const { return _savedCorreo; }
    const std::optional<QString> &savedPassword() const { return _savedPassword; }
    bool esModelo() const;
    bool esEstudiante() const;
    QString baseUrl() const { return _config.baseUrl; }

    // Session.
    QCoro::Task<void> loadSession();
    QCoro::Task<json::Object> login(QString correo, QString password);
    QCoro::Task<json::Object> activar(QString correo, QString documento, QString password);
    QCoro::Task<json::Object> consultarDocumento(QString documento);
    QCoro::Task<json::Object> recuperarSolicitar(QString correo);
    // An empty password only asks the server to check the code.
    QCoro::Task<json::Object> recuperarCambiar(QString correo, QString codigo, QString password);
    QCoro::Task<void> logout();
    // After the person changed the portal password: the saved one (memory and secure store)
    // becomes the new one, so that a later silent sign-in still works.
    QCoro::Task<void> recordarPassword(QString password);
    // Forgets the session and the saved credentials (also after the account was deleted).
    QCoro::Task<void> clearLocal();

    // Requests. `params`, when given (even empty), are written after `accion` in the query.
    QCoro::Task<json::Object> apiGet(QString accion, std::optional<Fields> params = std::nullopt);
    QCoro::Task<json::Object> apiPost(QString accion, Fields fields = {});

    void setTimeouts(const Timeouts &t) { _timeouts = t; }

signals:
    void changed();

private:
    QString endpoint() const;
    RawHeaders _headers() const;
    void _captureCookie(const HttpReply &reply);
    QCoro::Task<std::optional<QString>> _csrf();
    QCoro::Task<json::Object> _post(QString accion, Fields fields);
    // The saved e-mail and password, read from the secure store at start-up.
    QCoro::Task<void> _readCredentials();
    // Where the sessions stood when a request left; its refusal is judged against it.
    struct Epoch {
        quint64 signOuts = 0;
        quint64 signIns = 0;
    };
    Epoch _epoch() const { return {_signOuts, _signIns}; }
    // For a request refused after leaving at `sent`: false after a sign-out since, or during
    // one; true at once after a sign-in since (the request is only repeated); otherwise a
    // silent sign-in, shared by every request refused meanwhile.
    QCoro::Task<bool> _tryRelogin(Epoch sent);
    QCoro::Task<bool> _doRelogin();
    void _persist();
    // The steps after a successful sign-in or activation.
    QCoro::Task<void> _signedIn(const json::Object &reply, QString correo, QString password);
    bool hasRole(const char *rol) const;

    ServerConfig _config;
    std::unique_ptr<HttpClient> _http;
    Timeouts _timeouts;

    std::optional<QString> _sessionCookie;
    std::optional<json::Object> _sessionPersona;
    std::optional<QString> _savedCorreo;
    std::optional<QString> _savedPassword;
    SharedAttempt<bool> _pendingRelogin;
    // Sign-outs begun so far: what was asked before one (a silent sign-in, a cookie in a
    // reply) never lands after it.
    quint64 _signOuts = 0;
    // Sign-outs under way: a request refused meanwhile does not sign in again.
    int _signingOut = 0;
    // Sign-ins completed so far (a refusal after one is only repeated).
    quint64 _signIns = 0;
    PendingWork _credentialsRead;
};

} // namespace brivana
