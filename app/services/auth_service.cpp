/*
 * Keeps the staff session (cookie, profile and saved credentials) and sends the requests that
 * depend on it. At the start `loadSession` restores what was stored, has the server check the
 * cookie and otherwise signs in silently with the credentials. A 401 to a GET or an upload leads
 * through `_renewAfterRefusal` to a new sign-in and one repeat; `post` gains the same from the
 * token GET it makes first. Counters of sign-ins and sign-outs, noted before a request and
 * compared after it, tell whether the session changed meanwhile. Code that changes the credentials
 * first waits for their reading from the secure store to end.
 */
#include "services/auth_service.h"

#include "services/data_cache.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/secret_store.h"
#include "services/server_config.h"
#include "services/session_requests.h"

#include <QPointer>
#include <QRegularExpression>

namespace brivana {

namespace {

const QByteArray kFormType = "application/x-www-form-urlencoded";

QString connectionError(const QString &why)
{
    return QStringLiteral("Error de conexión: ") + why;
}

const QString kBadReply = QStringLiteral("la respuesta del servidor no es válida");

// `fromUtf8` would quietly put replacement characters for broken bytes, so the bytes are checked
// before they are converted.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    if (!json::isValidUtf8(bytes))
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Header names ignore case, so "content-type" replaces an existing "Content-Type" instead of being
// sent beside it. Only a name not yet there is appended.
void setHeader(RawHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    for (auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h.second = value;
            return;
        }
    }
    headers.append({name, value});
}

} // namespace

AuthService &AuthService::instance()
{
    // Created at the first call and never deleted, so it takes no part in the destruction of
    // statics at exit. The server configuration is the one current at that first call.
    static AuthService *service = new AuthService(currentServerConfig());
    return *service;
}

AuthService::AuthService(const ServerConfig &config, QObject *parent)
    : QObject(parent)
    , _config(config)
    , _http(std::make_unique<HttpClient>(config))
{}

AuthService::~AuthService() = default;

bool AuthService::hasSession() const
{
    if (!_userData)
        return false;
    // Credentials alone are enough beside a profile, since a refused request can sign in again
    // with them.
    return _sessionCookie || (_savedEmail && _savedPassword);
}

std::optional<QString> AuthService::avatarUrl() const
{
    if (!_userData)
        return std::nullopt;
    const QString foto = json::text(*_userData, "foto_perfil");
    if (foto.isEmpty())
        return std::nullopt;
    return _config.baseUrl + QStringLiteral("/uploads/perfiles/") + foto;
}

// Built from the cookie held at the moment of the call, so a request repeated after a renewal has
// to ask for its headers again.
RawHeaders AuthService::_headers() const
{
    return jsonSessionHeaders(_sessionCookie);
}

// ---------------------------------------------------------------------------------------
// Session

QCoro::Task<void> AuthService::loadSession()
{
    auto &prefs = Preferences::instance();
    _sessionCookie = prefs.getString(pref::kSessionCookie);
    if (auto stored = prefs.getString(pref::kUserData))
        _userData = json::parseObject(stored->toUtf8());
    // Anything other than "light", a missing value included, gives the dark theme.
    _themeMode = prefs.getString(pref::kThemeMode) == QStringLiteral("light") ? ThemeMode::Light
                                                                              : ThemeMode::Dark;
    // The secure store is read while the stored cookie is checked. Only a refused cookie
    // needs the credentials: a verified one ends the restore while the reading goes on, and
    // whatever uses the credentials waits for it.
    QCoro::Task<void> reading = _credentialsRead.start(_readCredentials());
    // A 401 here already leads to a silent sign-in inside `_get`, so true may also mean a renewed
    // cookie. The lines below serve a missing cookie and the checks that failed.
    if (_sessionCookie && co_await _verificarSesion())
        co_return;
    co_await reading;
    co_await _tryAutoRelogin();
}

QCoro::Task<void> AuthService::_readCredentials()
{
    // Both asked at once, so both take their read-ahead answers.
    const QPointer<AuthService> self(this);
    auto email = SecretStore::instance().read(secretKey::kAuthEmail);
    auto password = SecretStore::instance().read(secretKey::kAuthPassword);
    std::optional<QString> readEmail = co_await std::move(email);
    std::optional<QString> readPassword = co_await std::move(password);
    if (!self)
        co_return; // the restore that began this has ended, and the service with it
    // Set together once both readings are in, with no wait between, so nothing sees a new e-mail
    // beside an old password.
    _savedEmail = std::move(readEmail);
    _savedPassword = std::move(readPassword);
}

// Asks the server who is signed in and stores the answer as the profile. False covers a lost
// connection as well as a refusal. No `changed` is emitted here; `_loginInternal` does that after
// a sign-in.
QCoro::Task<bool> AuthService::_verificarSesion(bool insideRelogin)
{
    const quint64 signOuts = _signOuts;
    const auto reply =
        co_await _get(QStringLiteral("/desktop/api/usuario_actual.php"), {}, insideRelogin);
    if (!reply || reply->status != 200)
        co_return false;
    if (signOuts != _signOuts)
        co_return false; // the user signed out meanwhile: not stored again
    auto user = json::parseObject(reply->body);
    if (!user || !json::isTrue(*user, "ok"))
        co_return false;

    _userData = *user;
    auto &prefs = Preferences::instance();
    prefs.setString(pref::kUserData, QString::fromUtf8(json::serialize(*user)));

    const QString tema = json::text(*user, "tema");
    // The server's theme applies only until the user picks one in this run; after that a late
    // profile reply must not switch it back. Other values of `tema` are ignored.
    if (!_themeSetByUser && (tema == QLatin1String("light") || tema == QLatin1String("dark"))) {
        _themeMode = tema == QLatin1String("light") ? ThemeMode::Light : ThemeMode::Dark;
        prefs.setString(pref::kThemeMode, tema);
    }
    co_return true;
}

QCoro::Task<LoginResult> AuthService::login(QString email, QString password)
{
    LoginResult result = co_await _loginInternal(email, password, false);
    // Only accepted credentials are kept. `_loginInternal` has emitted `changed` by now, so
    // listeners may run before these are stored.
    if (result.success) {
        co_await _credentialsRead.wait(); // a reading still under way must not land over these
        _savedEmail = email;
        _savedPassword = password;
        co_await SecretStore::instance().write(secretKey::kAuthEmail, email);
        co_await SecretStore::instance().write(secretKey::kAuthPassword, password);
    }
    co_return result;
}

QCoro::Task<LoginResult> AuthService::_loginInternal(QString email, QString password,
                                                     bool insideRelogin)
{
    // A client of its own for the exchange. Besides the limit on connecting, each request
    // has the whole-request limit of the reads: a server that accepts and never answers
    // must not hold the sign-in (or the start-up) forever.
    HttpClient client(_config);
    // Noted before the first request, so that a sign-out at any point of the exchange shows up in
    // the comparison further down.
    const quint64 signOuts = _signOuts;

    HttpRequest pageReq;
    pageReq.url = QUrl(url(QStringLiteral("/login.php")));
    pageReq.headers = {{"Accept", "text/html"}};
    pageReq.connectDeadline = _timeouts.signInConnect;
    pageReq.deadline = _timeouts.request;
    const HttpResult page = co_await client.send(pageReq);
    if (!page)
        co_return LoginResult{false, connectionError(page.error)};
    const auto pageText = strictUtf8(page.reply->body);
    if (!pageText)
        co_return LoginResult{false, connectionError(kBadReply)};

    // The cookie that came with the page goes back with the form, beside the token read from that
    // same page. A page without a cookie does not stop the sign-in.
    std::optional<QString> cookie;
    if (auto sc = joinedSetCookie(*page.reply)) {
        cookie = detail::extractCookie(*sc);
        if (cookie->isEmpty())
            cookie.reset();
    }

    const QString token = detail::tokenDeLoginHtml(*pageText);
    // Without a token the credentials are not sent at all.
    if (token.isEmpty())
        co_return LoginResult{false, QStringLiteral("No se pudo obtener el token de seguridad")};

    HttpRequest postReq;
    postReq.method = "POST";
    postReq.url = pageReq.url;
    postReq.headers = {{"Content-Type", kFormType}, {"Accept", "text/html"}};
    if (cookie)
        postReq.headers.append(RawHeader{"Cookie", cookie->toUtf8()});
    postReq.body = form::encodeQuery(Fields{{QStringLiteral("email"), email},
                                            {QStringLiteral("password"), password},
                                            {QStringLiteral("csrf"), token}});
    postReq.connectDeadline = _timeouts.signInConnect;
    postReq.deadline = _timeouts.request;
    const HttpResult res = co_await client.send(postReq);
    if (!res)
        co_return LoginResult{false, connectionError(res.error)};
    if (!strictUtf8(res.reply->body))
        co_return LoginResult{false, connectionError(kBadReply)};

    // The outcome is read from the redirect itself: 302 towards "dashboard" is success, 302
    // towards "login" means wrong credentials, and 200 is a page whose error box is searched for
    // the reason. Following the redirect would hide the first two.
    const int status = res.reply->status;
    const QString location = QString::fromUtf8(res.reply->header("location"));

    if (status == 302 && location.contains(QLatin1String("dashboard"))) {
        // A sign-out begun meanwhile wins over the silent sign-in that it overtook.
        if (insideRelogin && signOuts != _signOuts)
            co_return LoginResult{false, QStringLiteral("La sesión se cerró")};
        // A cookie set by this answer replaces the one from the page; without one, the page's
        // cookie goes on as the session.
        if (auto sc = joinedSetCookie(*res.reply)) {
            const QString fresh = detail::extractCookie(*sc);
            if (!fresh.isEmpty())
                cookie = fresh;
        }
        auto &prefs = Preferences::instance();
        _sessionCookie = cookie;
        // No cookie: an older session's cookie must not be restored at the next start.
        if (cookie)
            prefs.setString(pref::kSessionCookie, *cookie);
        else
            prefs.remove(pref::kSessionCookie);

        // Comes after `_sessionCookie` is set because the check takes its headers from there.
        // `insideRelogin` is passed on so that a 401 in this check does not wait for the very
        // sign-in it belongs to.
        if (!co_await _verificarSesion(insideRelogin))
            co_return LoginResult{
                false, QStringLiteral("Login correcto pero no se pudo obtener el perfil")};
        // Counted only once the profile is in. Requests refused with the older cookie see the new
        // count and are repeated without another sign-in.
        ++_signIns;
        emit changed();
        co_return LoginResult{true, QString()};
    }
    if (status == 302 && location.contains(QLatin1String("login")))
        co_return LoginResult{false, QStringLiteral("Correo o contraseña incorrectos")};
    if (status == 200)
        co_return LoginResult{false, detail::errorDeLoginHtml(QString::fromUtf8(res.reply->body))};
    co_return LoginResult{false, QStringLiteral("Error inesperado (%1)").arg(status)};
}

QString detail::extractCookie(const QString &setCookie)
{
    // Splits joined cookies at a comma only if an "=" follows before the next ";". In "a=1;
    // expires=Thu, 01 GMT; path=/, PHPSESSID=x; path=/" the comma after "Thu" is followed by ";"
    // first and stays, while the one before "PHPSESSID" splits. The result is "PHPSESSID=x", name
    // included.
    static const QRegularExpression splitRe(QStringLiteral(",(?=[^;]+?=)"));
    for (const QString &piece : setCookie.split(splitRe)) {
        QString pair = piece.trimmed();
        const qsizetype semi = pair.indexOf(u';');
        if (semi >= 0)
            pair = pair.left(semi);
        pair = pair.trimmed();
        if (pair.startsWith(QLatin1String("PHPSESSID=")) ||
            pair.startsWith(QLatin1String("ci_session=")))
            return pair;
    }
    // With neither session name present, the first pair of the whole text is taken: "a=1; path=/"
    // gives "a=1". An empty text gives an empty result, which the callers treat as no cookie.
    const qsizetype semi = setCookie.indexOf(u';');
    return (semi >= 0 ? setCookie.left(semi) : setCookie).trimmed();
}

QString detail::tokenDeLoginHtml(const QString &page)
{
    // Expects `value` right after `name`, both in double quotes; with another attribute between
    // them nothing matches and the result is empty.
    static const QRegularExpression csrfRe(QStringLiteral(R"re(name="csrf"\s+value="([^"]+)")re"));
    const auto m = csrfRe.match(page);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString detail::errorDeLoginHtml(const QString &page)
{
    // The shortest match ends at the first closing div, and the dot also takes line breaks, so a
    // box spread over several lines is read whole.
    static const QRegularExpression boxRe(
        QStringLiteral(R"re(class="error-box"[^>]*>(.*?)</div>)re"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression tagRe(QStringLiteral("<[^>]+>"));
    static const QRegularExpression spaceRe(QStringLiteral("\\s+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QString fallback = QStringLiteral("Correo o contraseña incorrectos");
    const auto m = boxRe.match(page);
    if (!m.hasMatch())
        return fallback;
    QString text = m.captured(1);
    // Tags become spaces, not nothing, so that words on either side stay apart:
    // "Clave<br>incorrecta" reads "Clave incorrecta". Runs of white space, line breaks included,
    // then shrink to one space.
    text.replace(tagRe, QStringLiteral(" "));
    text.replace(spaceRe, QStringLiteral(" "));
    text = text.trimmed();
    return text.isEmpty() ? fallback : text;
}

QCoro::Task<bool> AuthService::_tryAutoRelogin()
{
    if (!_savedEmail || !_savedPassword)
        co_return false;
    // The sign-in is handed over as something to start, not already started, so requests refused
    // at the same time can share one attempt.
    const auto start = [this] { return _doRelogin(); };
    co_return co_await _pendingRelogin.join(start);
}

QCoro::Task<bool> AuthService::_doRelogin()
{
    if (!_savedEmail || !_savedPassword)
        co_return false;
    // The credentials are passed by value, so a sign-out that resets the members during the
    // exchange does not pull them away.
    const LoginResult r = co_await _loginInternal(*_savedEmail, *_savedPassword, true);
    if (r.success)
        co_return true;
    // Recognizes the wrong-credentials wording that `_loginInternal` and `errorDeLoginHtml`
    // produce; rewording those texts means changing this test too. Other failures, such as no
    // connection, keep the credentials for a later attempt.
    if (r.message.contains(QLatin1String("incorrectos")))
        co_await _clearAuthState();
    co_return false;
}

void AuthService::_forgetSession()
{
    _sessionCookie.reset();
    _userData.reset();
    Preferences::instance().remove(QStringList{pref::kSessionCookie, pref::kUserData});
}

QCoro::Task<void> AuthService::_forgetCredentials()
{
    // A reading that ended after the reset would bring the credentials back. The members are
    // emptied before the store, so no silent sign-in can begin while the store is still removing
    // them.
    co_await _credentialsRead.wait();
    _savedEmail.reset();
    _savedPassword.reset();
    co_await SecretStore::instance().remove(secretKey::kAuthEmail);
    co_await SecretStore::instance().remove(secretKey::kAuthPassword);
}

QCoro::Task<void> AuthService::_clearAuthState()
{
    _forgetSession();
    co_await _forgetCredentials();
    emit changed();
}

// Forgets cookie and profile but does not touch the secure store; `_clearAuthState` is the one
// that forgets both.
void AuthService::_dropSession()
{
    _forgetSession();
    emit changed();
}

QCoro::Task<void> AuthService::logout()
{
    // Raised before the first wait, so requests already under way find a different count and do
    // not renew the session. `_signingOut` does the same for requests sent while the sign-out
    // runs, and being a count it also holds when two sign-outs overlap.
    ++_signOuts;
    ++_signingOut;
    // The reply is not looked at: the device forgets the session even when the server cannot be
    // reached.
    co_await _get(QStringLiteral("/logout.php"), {}, false, false, {}, /*ofSignOut=*/true);
    _forgetSession();
    co_await _forgetCredentials();
    --_signingOut;
    // Emptied before `changed`, so that listeners no longer find the former user's lists.
    DataCache::clear();
    emit changed();
}

void AuthService::setTheme(bool dark)
{
    // From here on a profile reply no longer decides the theme. The choice is stored and announced
    // at once, without waiting for the server.
    _themeSetByUser = true;
    _themeMode = dark ? ThemeMode::Dark : ThemeMode::Light;
    const QString tema = dark ? QStringLiteral("dark") : QStringLiteral("light");
    Preferences::instance().setString(pref::kThemeMode, tema);
    emit changed();
    // Without a staff session (the portal) the choice stays on this device.
    if (hasSession())
        _postTheme(tema);
}

QCoro::Task<void> AuthService::_postTheme(QString tema)
{
    // Nobody awaits this task, so the count is what shows that the post is still running. Its
    // result is dropped; the theme stays as chosen if the server refuses it.
    ++_background;
    // Built outside the co_await: g++ 12 miscompiles braced temporaries inside one.
    const Fields fields{{QStringLiteral("accion"), QStringLiteral("tema")},
                        {QStringLiteral("tema"), tema}};
    co_await post(QStringLiteral("/desktop/api/mi_perfil.php"), fields);
    --_background;
}

void AuthService::toggleTheme()
{
    setTheme(_themeMode != ThemeMode::Dark);
}

void AuthService::updateUserData(const json::Object &entries)
{
    // Merged member by member at the top level: an entry {"nombre": "Ana"} replaces the name and
    // leaves the rest, while a nested object is replaced whole. Without a profile, the entries
    // become one.
    json::Object merged = _userData.value_or(json::Object());
    for (const auto &kv : entries)
        merged[kv.key()] = kv.value();
    _userData = merged;
    Preferences::instance().setString(pref::kUserData, QString::fromUtf8(json::serialize(merged)));
    emit changed();
}

// ---------------------------------------------------------------------------------------
// Requests

QCoro::Task<std::optional<HttpReply>> AuthService::get(QString path, Fields params)
{
    co_return co_await _get(std::move(path), std::move(params), false);
}

QCoro::Task<std::optional<HttpReply>> AuthService::getList(QString path,
                                                           std::shared_ptr<BodySink> sink)
{
    Fields none;
    co_return co_await _get(std::move(path), std::move(none), false, true, std::move(sink));
}

// No value means that no reply came; any status, a final 401 included, is returned as a reply, so
// callers have to check it.
QCoro::Task<std::optional<HttpReply>> AuthService::_get(QString path, Fields params,
                                                        bool insideRelogin, bool large,
                                                        std::shared_ptr<BodySink> sink,
                                                        bool ofSignOut)
{
    QUrl target(url(path));
    if (!params.isEmpty())
        target.setQuery(QString::fromLatin1(form::encodeQuery(params)), QUrl::StrictMode);

    HttpRequest req;
    req.url = target;
    req.headers = _headers();
    req.deadline = _timeouts.request;
    req.followRedirects = true;
    req.onNetworkThread = large;
    req.sink = std::move(sink);
    // Taken before the request leaves, since the comparison needs the counts that its cookie
    // belongs to.
    const Epoch sent = _epoch();
    const HttpResult first = co_await _http->send(req);
    if (!first)
        co_return std::nullopt;
    if (first.reply->status != 401)
        co_return first.reply;
    if (!co_await _renewAfterRefusal(sent, insideRelogin, ofSignOut))
        co_return first.reply;
    // The cookie may have changed, so the old headers would be refused again. A second 401 goes to
    // the caller as it is, which keeps this from looping.
    req.headers = _headers();
    const HttpResult again = co_await _http->send(req);
    co_return again.reply;
}

// True means the session is new and the request is worth repeating. The sign-out's own request is
// let through the `_signingOut` test, so it can still be renewed and repeated.
QCoro::Task<bool> AuthService::_renewAfterRefusal(Epoch sent, bool insideRelogin, bool ofSignOut)
{
    co_await _credentialsRead.wait();
    // Judged after the wait, which a sign-out may begin during.
    if (sent.signOuts != _signOuts || (_signingOut > 0 && !ofSignOut))
        co_return false; // signed out meanwhile: refused, as it should be

    // The check inside the re-sign-in's own exchange must not wait for that attempt.
    bool renewed = false;
    // Two requests leave at sign-in count 4 and both are refused. The first signs in and raises
    // the count to 5; the second, judged after that, finds 5 against its own 4 and is simply
    // repeated.
    if (!insideRelogin) {
        // Renewed by another request's sign-in since this one left: only repeated.
        renewed = _signIns != sent.signIns;
        if (!renewed)
            renewed = co_await _tryAutoRelogin();
    }
    // The session is dropped only when nothing is left to renew it with. If the sign-in failed for
    // want of a connection, the credentials are still there and the session is kept.
    if (!renewed && (!_savedEmail || !_savedPassword))
        _dropSession();
    co_return renewed;
}

// Does for uploads what `_get` does for reads, but returns the whole result, so the caller also
// gets the error text of a failed connection.
QCoro::Task<HttpResult> AuthService::_sendRenewing(HttpRequest req)
{
    const Epoch sent = _epoch();
    HttpResult first = co_await _http->send(req);
    if (!first || first.reply->status != 401)
        co_return first;
    if (!co_await _renewAfterRefusal(sent, false, false))
        co_return first;
    req.headers = _headers();
    HttpResult again = co_await _http->send(req);
    co_return again;
}

QCoro::Task<json::Object> AuthService::post(QString path, Fields fields)
{
    // This GET renews an expired session on the way, so the headers built further down already
    // carry the new cookie. The POST itself is sent once and is not repeated after a 401.
    const auto tokenReply = co_await get(QStringLiteral("/desktop/api/csrf_token.php"));
    if (!tokenReply || tokenReply->status != 200)
        co_return apiFailure(QStringLiteral("No se pudo obtener token de seguridad"));
    const auto tokenDoc = json::parseObject(tokenReply->body);
    if (!tokenDoc)
        co_return apiFailure(connectionError(kBadReply));
    QString token;
    // A missing `csrf` is let through as an empty token, and the server decides; one that is not
    // text counts as a bad reply.
    if (const auto *v = tokenDoc->if_contains("csrf")) {
        if (!v->is_string())
            co_return apiFailure(connectionError(kBadReply));
        token = json::toQString(v->get_string());
    }

    placeField(fields, QStringLiteral("csrf"), token);

    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(url(path));
    req.headers = _headers();
    req.headers.append(RawHeader{"Content-Type", kFormType});
    req.body = form::encodeComponent(fields);
    req.deadline = _timeouts.request;
    const HttpResult res = co_await _http->send(req);
    if (!res)
        co_return apiFailure(connectionError(res.error));
    // The body is read whatever the status, so an error object sent with a 400 reaches the caller
    // with its own message. The text made from the status is only for bodies that are not a JSON
    // object.
    if (auto obj = json::parseObject(res.reply->body))
        co_return std::move(*obj);
    co_return apiFailure(serverErrorText(res.reply->status));
}

QCoro::Task<std::optional<HttpReply>> AuthService::postRaw(QUrl target, QByteArray body,
                                                           RawHeaders extraHeaders)
{
    HttpRequest req;
    req.method = "POST";
    req.url = target;
    req.headers = _headers();
    req.headers.append(RawHeader{"Content-Type", kFormType});
    // Applied last, so a caller's header wins over the session's or the form type of the same
    // name.
    for (const auto &[name, value] : extraHeaders)
        setHeader(req.headers, name, value);
    req.body = body;
    req.deadline = _timeouts.request;
    const HttpResult res = co_await _http->send(req);
    co_return res.reply;
}

QCoro::Task<json::Object> AuthService::postPublic(Fields fields)
{
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(url(QStringLiteral("/desktop/api/recuperar_password.php")));
    // Neither cookie nor token is sent, so this works with nobody signed in.
    req.headers = {{"Content-Type", kFormType}};
    req.body = form::encodeComponent(fields);
    req.deadline = _timeouts.request;
    const HttpResult res = co_await _http->send(req);
    if (!res)
        co_return apiFailure(
            QStringLiteral("Sin conexión. Revisa tu internet e inténtalo de nuevo."));
    if (auto obj = json::parseObject(res.reply->body))
        co_return std::move(*obj);
    co_return apiFailure(serverErrorText(res.reply->status));
}

QCoro::Task<HttpResult> AuthService::postMultipart(QString path, Fields fields, FilePart file,
                                                   std::chrono::milliseconds replyStart)
{
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(url(path));
    req.headers = _headers();
    req.multipartFields = std::move(fields);
    req.filePart = std::move(file);
    // Limits the wait for the reply to begin, where the form posts set `deadline` for the whole
    // request.
    req.replyStartDeadline = replyStart;
    co_return co_await _sendRenewing(std::move(req));
}

QCoro::Task<json::Object> AuthService::subirAvatar(QByteArray jpeg)
{
    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(url(QStringLiteral("/desktop/api/subir_avatar.php")));
    req.headers = _headers();
    req.filePart = FilePart{"foto", "avatar.jpg", "image/jpeg", jpeg};
    req.replyStartDeadline = _timeouts.uploadReplyStart;
    const HttpResult res = co_await _sendRenewing(std::move(req));
    const auto obj = res ? json::parseObject(res.reply->body) : std::nullopt;
    if (!obj)
        co_return apiFailure(QStringLiteral("Error de conexión al subir la foto"));
    if (json::isTrue(*obj, "ok")) {
        json::Object change;
        const auto *foto = obj->if_contains("foto_perfil");
        // A success without `foto_perfil` records null, so the former photo's name does not stay
        // in the profile.
        change["foto_perfil"] = foto ? *foto : json::Value(nullptr);
        updateUserData(change);
    }
    co_return *obj;
}

QCoro::Task<json::Object> AuthService::cambiarPassword(QString actual, QString nueva)
{
    const Fields fields{{QStringLiteral("accion"), QStringLiteral("password")},
                        {QStringLiteral("password_actual"), actual},
                        {QStringLiteral("password_nueva"), nueva}};
    json::Object r = co_await post(QStringLiteral("/desktop/api/mi_perfil.php"), fields);
    if (json::isTrue(r, "ok")) {
        // Only after the server accepted the change; otherwise the next silent sign-in would use a
        // password it does not know. The e-mail is passed as absent and stays as saved.
        auto seguir = _seguirCredenciales(std::nullopt, nueva);
        co_await std::move(seguir);
    }
    co_return r;
}

QCoro::Task<json::Object> AuthService::actualizarPerfil(QString email, QString nombre,
                                                        QString passwordActual, QString telefono)
{
    Fields fields{{QStringLiteral("accion"), QStringLiteral("perfil")},
                  {QStringLiteral("nombre"), nombre},
                  {QStringLiteral("email"), email},
                  {QStringLiteral("telefono"), telefono}};
    // Left out when nothing was typed, so the server can tell a missing password from an empty
    // one.
    if (!passwordActual.isEmpty())
        fields.append({QStringLiteral("password_actual"), passwordActual});
    json::Object r = co_await post(QStringLiteral("/desktop/api/mi_perfil.php"), fields);
    if (json::isTrue(r, "ok"))
        co_await cuentaPropiaCambiada(nombre, email, QString());
    co_return r;
}

bool AuthService::esCuentaPropia(const json::Object &cuenta) const
{
    if (!_userData)
        return false;
    const QString mio = json::text(*_userData, "id");
    const QString suyo = json::text(cuenta, "id");
    // When both ids are known they alone decide: 7 against 8 is another account even if the
    // e-mails agree. The e-mail is compared only when an id is missing.
    if (!mio.isEmpty() && !suyo.isEmpty())
        return mio == suyo;
    const QString email = json::text(*_userData, "email").trimmed();
    // The test for an empty e-mail keeps two accounts without one from passing as the same.
    return !email.isEmpty() &&
           email.compare(json::text(cuenta, "email").trimmed(), Qt::CaseInsensitive) == 0;
}

QCoro::Task<void> AuthService::cuentaPropiaCambiada(QString nombre, QString email, QString password)
{
    json::Object change;
    change["nombre"] = json::toJson(nombre);
    change["email"] = json::toJson(email);
    updateUserData(change);
    std::optional<QString> nueva;
    // An empty password means it was not changed, so the saved one is kept.
    if (!password.isEmpty())
        nueva = password;
    auto seguir = _seguirCredenciales(email, nueva);
    co_await std::move(seguir);
}

QCoro::Task<void> AuthService::_seguirCredenciales(std::optional<QString> email,
                                                   std::optional<QString> password)
{
    co_await _credentialsRead.wait();
    // Only a saved e-mail is replaced; none is added where none was kept. The comparison is exact,
    // so a change of case alone is stored too.
    if (email && _savedEmail && *_savedEmail != *email) {
        _savedEmail = *email;
        co_await SecretStore::instance().write(secretKey::kAuthEmail, *email);
    }
    // The same rule for the password: without a saved one, the new one is not written to the
    // store.
    if (password && _savedPassword) {
        _savedPassword = *password;
        co_await SecretStore::instance().write(secretKey::kAuthPassword, *password);
    }
}

} // namespace brivana
