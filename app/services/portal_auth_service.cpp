/*
 * Holds the portal's signed-in state and sends its requests, renewing a refused session from saved
 * credentials. GETs go out directly, while each POST first fetches a csrf token, and the cookie is
 * taken from the replies to those two steps. Cookie and persona are kept in Preferences, e-mail
 * and password in SecretStore, with copies of all four in memory. Other calls may run during an
 * await, so the sign-out and sign-in counters are noted before a request leaves and compared when
 * it returns.
 */
#include "services/portal_auth_service.h"

#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/secret_store.h"
#include "services/server_config.h"
#include "services/session_requests.h"

#include <QRegularExpression>

namespace brivana {

namespace {

// The pattern in cookieValue spells this name out again, so the two must change together.
const QString kCookieName = QStringLiteral("APP_SESSID");
const QString kConnectionError = QStringLiteral("Error de conexión");
const QByteArray kFormType = "application/x-www-form-urlencoded";

// The reply's `persona` when it is an object.
std::optional<json::Object> personaOf(const json::Object &reply)
{
    const auto *p = reply.if_contains("persona");
    if (!p || !p->is_object())
        return std::nullopt;
    return p->get_object();
}

// What is kept of a person confirmed by `me`: five keys, each present.
json::Object reducePersona(const json::Object &p)
{
    // Absent keys become null, and absent or null roles an empty array, so the stored record keeps
    // one shape.
    json::Object out;
    for (const char *key : {"id", "nombres", "apellidos", "correo"}) {
        const auto *v = p.if_contains(key);
        out[key] = v ? *v : json::Value(nullptr);
    }
    const auto *roles = p.if_contains("roles");
    out["roles"] = roles && !roles->is_null() ? *roles : json::Value(json::Array());
    return out;
}

} // namespace

PortalAuthService &PortalAuthService::instance()
{
    static PortalAuthService *service = new PortalAuthService(currentServerConfig());
    return *service;
}

PortalAuthService::PortalAuthService(const ServerConfig &config, QObject *parent)
    : QObject(parent)
    , _config(config)
    , _http(std::make_unique<HttpClient>(config))
{}

PortalAuthService::~PortalAuthService() = default;

QString PortalAuthService::endpoint() const
{
    return _config.baseUrl + QStringLiteral("/desktop/api/portal.php");
}

bool PortalAuthService::hasRole(const char *rol) const
{
    // Roles match by exact, case-sensitive text; entries that are not strings are skipped.
    if (!_sessionPersona)
        return false;
    const auto *roles = _sessionPersona->if_contains("roles");
    if (!roles || !roles->is_array())
        return false;
    for (const auto &r : roles->get_array())
        if (r.is_string() && r.get_string() == rol)
            return true;
    return false;
}

bool PortalAuthService::esModelo() const
{
    return hasRole("modelo");
}

bool PortalAuthService::esEstudiante() const
{
    return hasRole("estudiante");
}

RawHeaders PortalAuthService::_headers() const
{
    return jsonSessionHeaders(_sessionCookie);
}

void PortalAuthService::_captureCookie(const HttpReply &reply)
{
    const auto setCookie = joinedSetCookie(reply);
    if (!setCookie)
        return;
    const auto value = detail::cookieValue(*setCookie);
    if (!value)
        return;
    // Kept as the whole name=value pair, the form loadSession reads back and _headers passes on.
    _sessionCookie = kCookieName + u'=' + *value;
    Preferences::instance().setString(pref::kPortalSession, *_sessionCookie);
}

std::optional<QString> detail::cookieValue(const QString &setCookie)
{
    // By exact name: at the start of the text or of a cookie after a comma, never the tail of
    // another cookie's name.
    static const QRegularExpression re(QStringLiteral("(?:^|,)\\s*APP_SESSID=([^;,\\s]+)"));
    // "APP_SESSID=abc; path=/" gives "abc", and so does "other=1, APP_SESSID=abc", while
    // "MY_APP_SESSID=abc" matches nothing. An empty value does not match either, since the capture
    // needs at least one character.
    const auto m = re.match(setCookie);
    if (!m.hasMatch())
        return std::nullopt;
    const QString value = m.captured(1);
    // The server's way of ending a cookie; the one held stays.
    if (value == QLatin1String("deleted"))
        return std::nullopt;
    return value;
}

QCoro::Task<std::optional<QString>> PortalAuthService::_csrf()
{
    // Noted before the wait: if logout starts while the token is on its way, the cookie in this
    // reply belongs to the ended session and is dropped.
    const quint64 signOuts = _signOuts;
    HttpRequest req;
    req.url = QUrl(endpoint() + QStringLiteral("?accion=csrf"));
    req.headers = _headers();
    req.deadline = _timeouts.request;
    const HttpResult res = co_await _http->send(req);
    if (!res)
        co_return std::nullopt;
    if (signOuts == _signOuts)
        _captureCookie(*res.reply);
    const auto doc = json::parseObject(res.reply->body);
    if (!doc)
        co_return std::nullopt;
    // A reply without the key gives empty text, not none, so _post still sends its request and the
    // server decides.
    co_return json::text(*doc, "csrf");
}

// Arguments are copies because a reference could dangle while the coroutine is suspended. A JSON
// object in the reply is returned whatever its status; other outcomes become an apiFailure object,
// so callers need no separate error path.
QCoro::Task<json::Object> PortalAuthService::_post(QString accion, Fields fields)
{
    // Noted before the token fetch, so a sign-out during either wait keeps the final reply's
    // cookie out.
    const quint64 signOuts = _signOuts;
    const auto token = co_await _csrf();
    if (!token)
        co_return apiFailure(kConnectionError);
    placeField(fields, QStringLiteral("accion"), accion);
    placeField(fields, QStringLiteral("csrf"), *token);

    HttpRequest req;
    req.method = "POST";
    req.url = QUrl(endpoint());
    req.headers = _headers(); // after the token fetch, which may have set the cookie
    req.headers.append(RawHeader{"Content-Type", kFormType});
    req.body = form::encodeQueryKeepEmpty(fields);
    req.deadline = _timeouts.request;
    const HttpResult res = co_await _http->send(req);
    if (!res)
        co_return apiFailure(kConnectionError);
    if (signOuts == _signOuts)
        _captureCookie(*res.reply);
    if (auto obj = json::parseObject(res.reply->body))
        co_return std::move(*obj);
    co_return apiFailure(serverErrorText(res.reply->status));
}

// A refusal is recognised by status 401 here, not by its text as in apiPost. The request is
// repeated at most once; when no sign-in was possible, the body of the first 401 is handed back.
QCoro::Task<json::Object> PortalAuthService::apiGet(QString accion, std::optional<Fields> params)
{
    QByteArray query = "accion=" + form::queryEscape(accion);
    if (params) {
        Fields all{{QStringLiteral("accion"), accion}};
        all += *params;
        query = form::encodeQuery(all);
    }
    // The query is already percent-encoded; QUrl's decoded mode would escape its percent signs a
    // second time.
    QUrl target(endpoint());
    target.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    HttpRequest req;
    req.url = target;
    req.headers = _headers();
    req.deadline = _timeouts.request;
    const Epoch sent = _epoch();
    HttpResult res = co_await _http->send(req);
    if (res && res.reply->status == 401) {
        const bool renewed = co_await _tryRelogin(sent);
        if (renewed) {
            // Built anew because the sign-in may have replaced the cookie these headers carry.
            req.headers = _headers();
            res = co_await _http->send(req);
        }
    }
    if (!res)
        co_return apiFailure(kConnectionError);
    if (auto obj = json::parseObject(res.reply->body))
        co_return std::move(*obj);
    co_return apiFailure(kConnectionError);
}

QCoro::Task<json::Object> PortalAuthService::apiPost(QString accion, Fields fields)
{
    // Taken before the token fetch, so a sign-in completed during any part of the post counts as
    // newer and leads to a plain repeat.
    const Epoch sent = _epoch();
    json::Object first = co_await _post(accion, fields);
    if (json::isTrue(first, "ok") || json::text(first, "error") != QLatin1String("No autenticado"))
        co_return first;
    const bool renewed = co_await _tryRelogin(sent);
    if (!renewed)
        co_return first;
    // The repeat fetches a new token as well, under the current cookie.
    co_return co_await _post(accion, fields);
}

QCoro::Task<void> PortalAuthService::_readCredentials()
{
    _savedCorreo = co_await SecretStore::instance().read(secretKey::kPortalEmail);
    _savedPassword = co_await SecretStore::instance().read(secretKey::kPortalPassword);
}

// Say two requests leave at _signIns 4 and both are refused. The first signs in and raises the
// count to 5. The second, if it gets here later, sees 4 against 5 and only repeats; if it gets
// here during the sign-in, it joins that attempt.
QCoro::Task<bool> PortalAuthService::_tryRelogin(Epoch sent)
{
    co_await _credentialsRead.wait();
    // Judged after the wait, which a sign-out or a sign-in may begin or end during.
    if (sent.signOuts != _signOuts || _signingOut > 0)
        co_return false; // signed out meanwhile: refused, as it should be
    if (sent.signIns != _signIns)
        co_return true;
    if (!_savedCorreo || !_savedPassword)
        co_return false;
    const auto start = [this] { return _doRelogin(); };
    co_return co_await _pendingRelogin.join(start);
}

// Uses _post rather than apiPost, so a refused login cannot start another silent sign-in from
// within.
QCoro::Task<bool> PortalAuthService::_doRelogin()
{
    const Fields fields{{QStringLiteral("correo"), _savedCorreo.value_or(QString())},
                        {QStringLiteral("password"), _savedPassword.value_or(QString())}};
    const quint64 signOuts = _signOuts;
    const json::Object r = co_await _post(QStringLiteral("login"), fields);
    if (signOuts != _signOuts)
        co_return false; // a sign-out begun meanwhile wins
    if (json::isTrue(r, "ok")) {
        ++_signIns;
        _sessionPersona = personaOf(r);
        _persist();
        co_return true;
    }
    // Only an error containing this word wipes the session and the saved credentials. A connection
    // failure keeps them, so a later refused request can try again.
    if (json::text(r, "error").contains(QLatin1String("incorrectos")))
        co_await clearLocal();
    co_return false;
}

// `reply` is a reference: it is read before the first wait, and callers keep it alive by awaiting
// this call directly.
QCoro::Task<void> PortalAuthService::_signedIn(const json::Object &reply, QString correo,
                                               QString password)
{
    ++_signIns;
    _sessionPersona = personaOf(reply);
    // Memory changes before the secure writes, so a request refused during them already finds the
    // new credentials.
    _savedCorreo = correo;
    _savedPassword = password;
    co_await SecretStore::instance().write(secretKey::kPortalEmail, correo);
    co_await SecretStore::instance().write(secretKey::kPortalPassword, password);
    _persist();
    emit changed();
}

QCoro::Task<json::Object> PortalAuthService::login(QString correo, QString password)
{
    const Fields fields{{QStringLiteral("correo"), correo}, {QStringLiteral("password"), password}};
    json::Object r = co_await _post(QStringLiteral("login"), fields);
    if (json::isTrue(r, "ok"))
        co_await _signedIn(r, correo, password);
    co_return r;
}

QCoro::Task<json::Object> PortalAuthService::activar(QString correo, QString documento,
                                                     QString password)
{
    const Fields fields{{QStringLiteral("documento"), documento},
                        {QStringLiteral("correo"), correo},
                        {QStringLiteral("password"), password}};
    json::Object r = co_await _post(QStringLiteral("activar"), fields);
    if (json::isTrue(r, "ok")) {
        // The address on file is confirmed by sending back its mask: the account's own address,
        // as the reply names it, is what later sign-ins must use.
        QString cuenta = correo;
        // Without an address in the reply, the typed one is saved.
        if (const auto persona = personaOf(r); persona && !json::text(*persona, "correo").isEmpty())
            cuenta = json::text(*persona, "correo");
        co_await _signedIn(r, cuenta, password);
    }
    co_return r;
}

// Like the two recovery calls below, this skips apiPost's silent sign-in and leaves the persona
// and saved credentials alone.
QCoro::Task<json::Object> PortalAuthService::consultarDocumento(QString documento)
{
    const Fields fields{{QStringLiteral("documento"), documento}};
    co_return co_await _post(QStringLiteral("documento"), fields);
}

QCoro::Task<json::Object> PortalAuthService::recuperarSolicitar(QString correo)
{
    const Fields fields{{QStringLiteral("correo"), correo}};
    co_return co_await _post(QStringLiteral("recuperar_solicitar"), fields);
}

QCoro::Task<json::Object> PortalAuthService::recuperarCambiar(QString correo, QString codigo,
                                                              QString password)
{
    const Fields fields{{QStringLiteral("correo"), correo},
                        {QStringLiteral("codigo"), codigo},
                        {QStringLiteral("password"), password}};
    co_return co_await _post(QStringLiteral("recuperar_cambiar"), fields);
}

// Both counters rise before the first wait: _signOuts voids work already on its way, _signingOut
// holds back silent sign-ins during the logout. The latter is a count, so two overlapping logouts
// take it 2, 1, 0 and it holds until both have cleared.
QCoro::Task<void> PortalAuthService::logout()
{
    ++_signOuts;
    ++_signingOut;
    const Fields none;
    co_await _post(QStringLiteral("logout"), none); // whatever it answers, the local session ends
    co_await clearLocal();
    --_signingOut;
}

QCoro::Task<void> PortalAuthService::recordarPassword(QString password)
{
    // Without its address a password is of no use to _tryRelogin, so it is not kept.
    if (!_savedCorreo)
        co_return;
    _savedPassword = password;
    co_await SecretStore::instance().write(secretKey::kPortalPassword, password);
}

QCoro::Task<void> PortalAuthService::clearLocal()
{
    // Memory is emptied before the first wait, so a request refused during the removals finds no
    // credentials to sign in with.
    _sessionCookie.reset();
    _sessionPersona.reset();
    _savedCorreo.reset();
    _savedPassword.reset();
    auto &prefs = Preferences::instance();
    prefs.remove(pref::kPortalSession);
    prefs.remove(pref::kPortalPersona);
    co_await SecretStore::instance().remove(secretKey::kPortalEmail);
    co_await SecretStore::instance().remove(secretKey::kPortalPassword);
    emit changed();
}

QCoro::Task<void> PortalAuthService::loadSession()
{
    auto &prefs = Preferences::instance();
    _sessionCookie = prefs.getString(pref::kPortalSession);
    // The secure store is read while the stored session is checked; a refused session
    // waits for the credentials before signing in again (`_tryRelogin`).
    QCoro::Task<void> reading = _credentialsRead.start(_readCredentials());
    // The stored persona is in use before the server confirms it; text that is not a JSON object
    // counts as none.
    if (const auto stored = prefs.getString(pref::kPortalPersona))
        if (auto persona = json::parseObject(stored->toUtf8()))
            _sessionPersona = std::move(*persona);
    if (!_sessionPersona) {
        co_await reading;
        co_return;
    }

    const json::Object me = co_await apiGet(QStringLiteral("me"));
    co_await reading;
    // A failed check, such as when offline, leaves the stored persona in place, unless the silent
    // sign-in behind apiGet has already cleared it.
    if (!json::isTrue(me, "ok"))
        co_return;
    if (const auto persona = personaOf(me)) {
        _sessionPersona = reducePersona(*persona);
        _persist();
    }
}

void PortalAuthService::_persist()
{
    // Without a persona the stored copy stays as it is; removing it is left to clearLocal.
    if (_sessionPersona)
        Preferences::instance().setString(pref::kPortalPersona,
                                          QString::fromUtf8(json::serialize(*_sessionPersona)));
}

} // namespace brivana
