#pragma once

// The staff session with the back-end server: the session cookie from its HTML sign-in
// page, the signed-in user, the saved credentials for silent re-sign-ins, the theme mode,
// and the request operations every staff screen talks to the server through.

#include "services/http_client.h"
#include "services/json.h"
#include "services/shared_attempt.h"
#include "services/theme_mode.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace brivana {

// The sign-in helpers, exposed for their tests.
namespace detail {
QString extractCookie(const QString &setCookie);
QString errorDeLoginHtml(const QString &page);
QString tokenDeLoginHtml(const QString &page); // empty when the page has none
} // namespace detail

struct LoginResult {
    bool success = false;
    QString message; // for the user; empty on success
};

class AuthService : public QObject {
    Q_OBJECT

public:
    struct Timeouts {
        std::chrono::milliseconds request{20000};          // reads and posts, whole request
        std::chrono::milliseconds signInConnect{15000};    // sign-in exchange, per connection
        std::chrono::milliseconds uploadReplyStart{60000}; // avatar upload, until the reply
    };

    static AuthService &instance();

    explicit AuthService(const ServerConfig &config, QObject *parent = nullptr);
    ~AuthService() override;

    // State. Only this service changes it.
    const std::optional<QString> &sessionCookie() const { return _sessionCookie; }
    const std::optional<json::Object> &userData() const { return _userData; }
    ThemeMode themeMode() const { return _themeMode; }
    bool isDark() const { return _themeMode == ThemeMode::Dark; }
    const std::optional<QString> &savedEmail() const { return _savedEmail; }
    const std::optional<QString> &savedPassword() const { return _savedPassword; }
    bool themeSetByUser() const { return _themeSetByUser; }
    // Cookie and user, or saved credentials and user.
    bool hasSession() const;
    QString baseUrl() const { return _config.baseUrl; }
    std::optional<QString> avatarUrl() const;

    // Session.
    QCoro::Task<void> loadSession();
    QCoro::Task<LoginResult> login(QString email, QString password);
    QCoro::Task<void> logout();
    void setTheme(bool dark);
    void toggleTheme();
    void updateUserData(const json::Object &entries);

    // Requests.
    RawHeaders sessionHeaders() const { return _headers(); }
    QCoro::Task<std::optional<HttpReply>> get(QString path, Fields params = {});
    // The same read for a reply that may run to many megabytes (a whole list): it arrives
    // on the network thread, not on this one; with a sink, a 200 reply's body goes there as
    // it arrives (see `HttpRequest::sink`).
    QCoro::Task<std::optional<HttpReply>> getList(QString path,
                                                  std::shared_ptr<BodySink> sink = {});
    QCoro::Task<json::Object> post(QString path, Fields fields);
    QCoro::Task<std::optional<HttpReply>> postRaw(QUrl url, QByteArray body,
                                                  RawHeaders extraHeaders = {});
    QCoro::Task<json::Object> postPublic(Fields fields);
    // A multipart post (text fields, then one file part) with the session headers and no
    // token, waiting at most `replyStart` for the reply to begin. A 401, which stored
    // nothing, is met like a read's: the post is sent once more after a silent sign-in.
    QCoro::Task<HttpResult> postMultipart(QString path, Fields fields, FilePart file,
                                          std::chrono::milliseconds replyStart);
    QCoro::Task<json::Object> subirAvatar(QByteArray jpeg);
    QCoro::Task<json::Object> cambiarPassword(QString actual, QString nueva);
    QCoro::Task<json::Object> actualizarPerfil(QString email, QString nombre,
                                               QString passwordActual, QString telefono);
    // The account record (an entry of the staff list) is the signed-in user's own.
    bool esCuentaPropia(const json::Object &cuenta) const;
    // After the signed-in user's own account was changed at the server: `SessionUser` takes
    // the name and e-mail, and a saved sign-in the e-mail and, when not empty, the password.
    QCoro::Task<void> cuentaPropiaCambiada(QString nombre, QString email, QString password);

    void setTimeouts(const Timeouts &t) { _timeouts = t; }
    // Requests started without being awaited (the theme post) that have not ended yet.
    int backgroundRequests() const { return _background; }

signals:
    void changed();

private:
    RawHeaders _headers() const;
    QString url(const QString &path) const { return _config.baseUrl + path; }

    // `ofSignOut`: the sign-out's own request, whose refusal takes the usual path (a silent
    // sign-in, then the request repeated) while the refusals of others during it do not.
    QCoro::Task<std::optional<HttpReply>> _get(QString path, Fields params, bool insideRelogin,
                                               bool large = false,
                                               std::shared_ptr<BodySink> sink = {},
                                               bool ofSignOut = false);
    // Where the sessions stood when a request left; its refusal is judged against it.
    struct Epoch {
        quint64 signOuts = 0;
        quint64 signIns = 0;
    };
    Epoch _epoch() const { return {_signOuts, _signIns}; }
    // For a request refused with a 401 after leaving at `sent`: whether to send it again.
    // False after a sign-out since or during one (but for the sign-out's own request); true
    // at once after a sign-in since; otherwise the shared silent sign-in decides, and a
    // session without saved credentials is dropped.
    QCoro::Task<bool> _renewAfterRefusal(Epoch sent, bool insideRelogin, bool ofSignOut);
    // A request with the session headers that is sent once more after a renewal on a 401.
    QCoro::Task<HttpResult> _sendRenewing(HttpRequest req);
    QCoro::Task<LoginResult> _loginInternal(QString email, QString password, bool insideRelogin);
    QCoro::Task<bool> _verificarSesion(bool insideRelogin = false);
    QCoro::Task<bool> _tryAutoRelogin();
    // The saved e-mail and password, read from the secure store at start-up.
    QCoro::Task<void> _readCredentials();
    QCoro::Task<bool> _doRelogin();
    // The cookie and the user, in memory and in the preferences (no notification).
    void _forgetSession();
    // The saved e-mail and password, in memory and in the secure store (no notification).
    QCoro::Task<void> _forgetCredentials();
    QCoro::Task<void> _clearAuthState();
    void _dropSession();
    QCoro::Task<void> _postTheme(QString tema);
    // The saved sign-in follows a change of the own account (only what is saved is replaced).
    QCoro::Task<void> _seguirCredenciales(std::optional<QString> email,
                                          std::optional<QString> password);

    ServerConfig _config;
    std::unique_ptr<HttpClient> _http;
    Timeouts _timeouts;
    int _background = 0;
    // Sign-outs begun so far: a silent sign-in that began before one never lands after it.
    quint64 _signOuts = 0;
    // Sign-outs under way: a request refused meanwhile does not sign in again.
    int _signingOut = 0;
    // Sign-ins completed so far (a refusal after one is only repeated).
    quint64 _signIns = 0;

    std::optional<QString> _sessionCookie;
    std::optional<json::Object> _userData;
    ThemeMode _themeMode = ThemeMode::Dark;
    std::optional<QString> _savedEmail;
    std::optional<QString> _savedPassword;
    bool _themeSetByUser = false;
    SharedAttempt<bool> _pendingRelogin;
    PendingWork _credentialsRead;
};

} // namespace brivana
