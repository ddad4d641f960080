// brivana-server's staff sign-in, session, token, recovery, profile and avatar endpoints,
// spoken to over real HTTP(S) on loopback.

#include "support/test_main.h"
#include "support/test_server.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

using namespace brivana::test;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// These three addresses and two passwords must match the accounts that a fresh test server is
// seeded with. The invited account has no password constant because it has no password until the
// invitation test sets one. inactiveAccount() spells the docente address out again inside its SQL,
// so a change here has to be made there too.
const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";
const std::string kDocente = "docente@brivana.test";
const std::string kDocentePassword = "Brivana.Docente1";
const std::string kInvitada = "invitada@brivana.test";
const std::string kFormType = "application/x-www-form-urlencoded";
// Compared with the raw reply body, byte for byte, so the key order and the lack of spaces are
// part of what is tested.
const std::string kNotSignedIn = "{\"ok\":false,\"error\":\"No autenticado\"}";
const char *kBadToken = "Token de seguridad inválido. Recarga e inténtalo de nuevo.";
const char *kBadCode = "El código no es válido o ya venció.";
// The desktop client's pattern for the sign-in page's token.
const char *kCsrfPattern = "name=\"csrf\"\\s+value=\"([^\"]+)\"";

// The two encodings the desktop client writes: the sign-in form's (space as "+", an empty
// value as the bare name) and the general posts' (space as "%20", "name=" when empty).
enum class Encoding { SignInForm, Component };

// Pairs are written in the order given and repeated names are kept, since Fields is a plain
// vector. With an empty password, the pair ("password", "") comes out as "password" for SignInForm
// and as "password=" for Component.
std::string encode(const Fields &fields, Encoding e)
{
    // toPercentEncoding() already leaves letters, digits and "-._~" alone, so the sign-in list
    // adds nothing to that; the Component list additionally keeps !*'() bare.
    const QByteArray keep = e == Encoding::Component ? "-_.!~*'()" : "-._~";
    std::string out;
    for (const auto &[name, value] : fields) {
        if (!out.empty())
            out += '&';
        auto part = [&](const std::string &s) {
            // Spaces are exempted from the encoding so that the next line can write them in the
            // form each client post uses. A real plus sign has become %2B by then and can't be
            // mistaken for a space: "a +b" gives "a+%2Bb" for the form and "a%20%2Bb" for the
            // component style.
            QByteArray enc = QByteArray::fromStdString(s).toPercentEncoding(keep + " ");
            enc.replace(' ', e == Encoding::Component ? "%20" : "+");
            return enc.toStdString();
        };
        out += part(name);
        if (e == Encoding::Component || !value.empty())
            out += '=' + part(value);
    }
    return out;
}

// A copy of what the tests need from an httplib result. The -1 default matches no HTTP status, so
// a request that got no answer fails at the status comparison instead of dereferencing a missing
// response.
struct Reply {
    int status = -1; // -1: no reply at all
    std::string body;
    httplib::Headers headers;

    // A missing header and an empty one both read as an empty string. When a header is repeated
    // this returns just one of its values, which is why cookies go through setCookieLine()
    // instead.
    std::string header(const std::string &name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    // The value of the named cookie among the Set-Cookie lines; empty when none sets it.
    std::string setCookie(const std::string &name = "PHPSESSID") const
    {
        const auto line = setCookieLine(name);
        const auto semi = line.find(';');
        // For "PHPSESSID=abc; Path=/" the name is 9 long and the semicolon is at 13, so this takes
        // 3 characters from position 10: "abc". Without a semicolon the count stays huge and
        // substr() takes the rest. The empty check comes first because substr() past the end of an
        // empty line would throw.
        return line.empty() ? line : line.substr(name.size() + 1, semi - name.size() - 1);
    }
    std::string setCookieLine(const std::string &name = "PHPSESSID") const
    {
        // A reply may carry several Set-Cookie headers, so the whole range is searched. Matching
        // on the name plus "=" keeps a longer cookie name with the same beginning from being taken
        // for this one.
        for (auto [it, end] = headers.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.starts_with(name + "="))
                return it->second;
        return {};
    }
    // A body that isn't a JSON object gives an empty object here. On that, value("ok").toBool() is
    // false, just as for a real refusal, while comparing value("ok") with QJsonValue(false) fails.
    // The second form therefore also proves that the server answered in JSON.
    QJsonObject json() const
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
    }
    QString text() const { return QString::fromStdString(body); }
};

Reply toReply(const httplib::Result &r)
{
    // A result without a response can't be dereferenced, so a failed request becomes the default
    // Reply with status -1.
    if (!r)
        return {};
    return {r->status, r->body, r->headers};
}

// One HTTP client on a test server, with the requests the tests repeat.
class Api {
public:
    // The client keeps no cookies of its own: each call is told which session it speaks for. One
    // Api can thus play several sessions at once, as profilePassword() and csrfGuard() need.
    explicit Api(const TestServer &s)
        : _cli(s.baseUrl().toStdString())
    {}

    // httplib doesn't follow redirects unless told to, so a 302 reaches the tests as it is, with
    // its Location header.
    Reply get(const std::string &path, const std::string &cookie = {})
    {
        return toReply(_cli.Get(path.c_str(), cookieHeader(cookie)));
    }

    Reply post(const std::string &path, const std::string &body, const std::string &cookie = {},
               const std::string &type = kFormType)
    {
        return toReply(_cli.Post(path.c_str(), cookieHeader(cookie), body, type.c_str()));
    }

    // Here httplib builds the multipart body and picks the boundary. capturesRequests() writes its
    // body by hand instead, because it has to know the exact bytes sent.
    Reply upload(const std::string &cookie, const httplib::MultipartFormDataItems &items)
    {
        return toReply(_cli.Post("/desktop/api/subir_avatar.php", cookieHeader(cookie), items));
    }

    // The sign-in page's cookie and token.
    std::pair<std::string, std::string> signInForm()
    {
        // Asking without a cookie makes the server open a new session, so the cookie and the token
        // belong together and must be posted together. If the page held no token field, the second
        // value would be empty.
        const Reply page = get("/login.php");
        static const QRegularExpression field(kCsrfPattern);
        return {page.setCookie(), field.match(page.text()).captured(1).toStdString()};
    }

    Reply postSignIn(const std::string &email, const std::string &password,
                     const std::string &cookie, const std::string &token)
    {
        return post("/login.php",
                    encode({{"email", email}, {"password", password}, {"csrf", token}},
                           Encoding::SignInForm),
                    cookie);
    }

    // The new session cookie, or empty when the sign-in was refused.
    std::string signIn(const std::string &email, const std::string &password)
    {
        // A refused sign-in is a 302 as well, to login.php?error=1, so the Location has to be
        // checked along with the status. Each call starts from a new form and so yields a separate
        // session, even for the same account.
        const auto [cookie, token] = signInForm();
        const Reply r = postSignIn(email, password, cookie, token);
        return r.status == 302 && r.header("Location") == "dashboard.php" ? r.setCookie()
                                                                          : std::string();
    }

    // For a cookie that isn't signed in the reply has no "csrf" member, and the chain of
    // conversions ends in an empty string.
    std::string token(const std::string &cookie)
    {
        return get("/desktop/api/csrf_token.php", cookie)
            .json()
            .value("csrf")
            .toString()
            .toStdString();
    }

    // Without a valid session this is the 401 body's object, so value("ok") reads false and the
    // profile fields are undefined.
    QJsonObject user(const std::string &cookie)
    {
        return get("/desktop/api/usuario_actual.php", cookie).json();
    }

    // A profile post as the client sends it: a fresh token last.
    Reply perfil(const std::string &cookie, Fields fields)
    {
        // The token is fetched with a request of its own just before the post, so one call to
        // perfil() means two requests at the server. The fields are taken by value, which leaves
        // the caller's list without the added token.
        fields.emplace_back("csrf", token(cookie));
        return post("/desktop/api/mi_perfil.php", encode(fields, Encoding::Component), cookie);
    }

    // The public recovery post: no cookie, no token.
    QJsonObject recover(const Fields &fields)
    {
        // The HTTP status is dropped here; recoveryRejectsUnknownAction() needs it and calls
        // post() directly.
        return post("/desktop/api/recuperar_password.php", encode(fields, Encoding::Component))
            .json();
    }

private:
    static httplib::Headers cookieHeader(const std::string &cookie)
    {
        // An empty cookie means that no Cookie header goes out at all, rather than one with an
        // empty session id. capturesRequests() checks this from the server's side.
        if (cookie.empty())
            return {};
        return {{"Cookie", "PHPSESSID=" + cookie}};
    }
    httplib::Client _cli;
};

// A structurally whole JPEG of `size` bytes (28 at least): a 1x1 frame header, one scan whose
// data fills the size, and the end marker.
std::string jpeg(std::size_t size)
{
    // The explicit length is needed because the data contains NUL bytes: built from the bare
    // literal, the string would stop at the first of them, after 4 bytes. The three parts are 2,
    // 13 and 10 bytes long, 25 in all, and the count must follow any change to them.
    static const std::string head("\xFF\xD8"                                             // SOI
                                  "\xFF\xC0\x00\x0B\x08\x00\x01\x00\x01\x01\x01\x11\x00" // SOF0
                                  "\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00",            // SOS
                                  25);
    // The head takes 25 bytes and the end marker 2, so a size of 100 leaves 73 for the data. At 28
    // or below one byte of data is used, which also keeps the unsigned subtraction from wrapping:
    // jpeg(10) is 28 bytes long.
    const std::size_t data = size > head.size() + 3 ? size - head.size() - 2 : 1;
    return head + std::string(data, '\x42') + "\xFF\xD9";
}

// Runs one statement against the server's database file, as an operator with sqlite3 would.
std::vector<std::vector<std::string>> sql(const QString &db, const std::string &statement)
{
    // This opens its own connection beside the one the running server uses. Errors aren't
    // reported: a statement that fails just gives no rows or fewer of them, so
    // passwordsStoredHashed() checks the row count before it looks inside.
    sqlite3 *conn = nullptr;
    std::vector<std::vector<std::string>> rows;
    if (sqlite3_open(db.toUtf8().constData(), &conn) == SQLITE_OK) {
        // The server may hold a lock on the file at this moment. With the timeout SQLite retries
        // for up to five seconds instead of giving up at once with a busy error.
        sqlite3_busy_timeout(conn, 5000);
        sqlite3_exec(
            conn, statement.c_str(),
            [](void *out, int n, char **values, char **) {
                // sqlite3_exec() takes a plain C function, so the lambda can't capture anything
                // and the result vector travels through the void pointer. Returning 0 asks for the
                // next row; anything else would abort the statement.
                auto &r = *static_cast<std::vector<std::vector<std::string>> *>(out);
                r.emplace_back();
                // SQL NULL arrives as a null pointer and is stored as an empty string, so a caller
                // can't tell NULL from empty text.
                for (int i = 0; i < n; ++i)
                    r.back().emplace_back(values[i] ? values[i] : "");
                return 0;
            },
            &rows, nullptr);
    }
    // Closed on the failure path too, since sqlite3_open() normally hands back a handle even when
    // it fails. Closing a null handle does nothing.
    sqlite3_close(conn);
    return rows;
}

} // namespace

// Each test talks to the server from outside through _api and looks behind the scenes through
// _server: issued codes, log lines, recorded requests and the path of the database. Qt runs a slot
// once for each row of the matching _data slot.
class TestServerAuth : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    std::unique_ptr<Api> _api;

    // The tests read an empty result as "no code was issued to this address", so it serves both to
    // fetch a code and to prove that none was sent.
    std::string codeFor(const std::string &email)
    {
        return _server->lastCode(QString::fromStdString(email)).toStdString();
    }

private slots:
    // A fresh server for every test (and data row): the tests change passwords and profiles.
    void init()
    {
        _server = std::make_unique<TestServer>();
        // QVERIFY2 returns from init() on failure, before the client is made, and Qt then doesn't
        // run the test itself. A test body can therefore rely on both pointers being set.
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _api = std::make_unique<Api>(*_server);
    }

    void cleanup()
    {
        // The reverse of the order in init(): the client that talks to the server goes before the
        // server. Resetting an empty pointer is allowed, so a setup that stopped half-way needs no
        // special case.
        _api.reset();
        _server.reset();
    }

    void signInPage()
    {
        const Reply page = _api->get("/login.php");
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").starts_with("text/html"));
        QVERIFY(!page.text().contains("class=\"error-box\""));

        const std::string line = page.setCookieLine();
        // The session id must be 64 lower-case hex digits followed directly by the attributes.
        // withoutSession() makes up an id of the same shape for its "bogus" cookie.
        QVERIFY2(QRegularExpression("^PHPSESSID=[0-9a-f]{64}; ")
                     .match(QString::fromStdString(line))
                     .hasMatch(),
                 line.c_str());
        for (const char *attribute : {"; Path=/", "; HttpOnly", "; SameSite=Lax"})
            QVERIFY2(line.find(attribute) != std::string::npos, attribute);

        const auto token = QRegularExpression(kCsrfPattern).match(page.text()).captured(1);
        QVERIFY(!token.isEmpty());

        // The same cookie keeps its session; each page carries a token of its own.
        const Reply again = _api->get("/login.php?error=1", page.setCookie());
        // No Set-Cookie line here shows that the server recognised the cookie and kept the session
        // instead of opening another one.
        QCOMPARE(again.setCookie(), std::string());
        const auto next = QRegularExpression(kCsrfPattern).match(again.text()).captured(1);
        QVERIFY(!next.isEmpty() && next != token);
        // The error box is driven by the query string. A refused sign-in redirects to this very
        // address, and signIn() checks just the Location, so this is where the message behind that
        // redirect is tested.
        QVERIFY(again.text().contains(
            "<div class=\"error-box\">Correo o contraseña incorrectos</div>"));
    }

    // Refusals come in two kinds. Credentials that don't match give a 302 back to the form with
    // error=1; a post that is incomplete or has no valid token gives a 200 with the form and a
    // message of its own. The status column decides which checks signIn() makes.
    void signIn_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("token"); // "form": the page's own; "none": no csrf field
        QTest::addColumn<bool>("withCookie");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // the Location, or the text of the error box

        const QString admin = QString::fromStdString(kAdmin);
        const QString pass = QString::fromStdString(kAdminPassword);
        const QString refused = "login.php?error=1";
        const QString stale = "La sesión del formulario venció. Vuelve a intentarlo.";
        const QString missing = "Escribe tu correo y tu contraseña.";

        QTest::newRow("correct") << admin << pass << "form" << true << 302 << "dashboard.php";
        QTest::newRow("e-mail in capitals with blanks")
            << "  ADMIN@Brivana.Test " << pass << "form" << true << 302 << "dashboard.php";
        QTest::newRow("leading blank in password")
            << admin << " " + pass << "form" << true << 302 << refused;
        QTest::newRow("wrong password") << admin << "Brivana.Admin2"
                                        << "form" << true << 302 << refused;
        QTest::newRow("password in another case")
            << admin << pass.toLower() << "form" << true << 302 << refused;
        // An unknown account, a wrong password and an invited account without a password must get
        // the same redirect, so the reply doesn't tell which addresses exist.
        QTest::newRow("unknown account")
            << "nadie@brivana.test" << pass << "form" << true << 302 << refused;
        QTest::newRow("invited account without password")
            << QString::fromStdString(kInvitada) << "Cualquiera1"
            << "form" << true << 302 << refused;
        QTest::newRow("SQL in e-mail") << "' OR '1'='1' --"
                                       << "x"
                                       << "form" << true << 302 << refused;
        QTest::newRow("SQL in password") << admin << "' OR '1'='1"
                                         << "form" << true << 302 << refused;
        // In the sign-in form's encoding an empty value is sent as the bare name "password", so
        // this row also tests that the server reads a pair without "=" as an empty field.
        QTest::newRow("empty password") << admin << ""
                                        << "form" << true << 200 << missing;
        QTest::newRow("empty e-mail") << "" << pass << "form" << true << 200 << missing;
        QTest::newRow("wrong token") << admin << pass << "f00d" << true << 200 << stale;
        QTest::newRow("no token field") << admin << pass << "none" << true << 200 << stale;
        // The token is genuine, but without the cookie the post doesn't belong to the session it
        // was issued for, and it is refused like a wrong one.
        QTest::newRow("token without its cookie")
            << admin << pass << "form" << false << 200 << stale;
    }

    void signIn()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, token);
        QFETCH(bool, withCookie);
        QFETCH(int, status);
        QFETCH(QString, expected);

        const auto [cookie, formToken] = _api->signInForm();
        Fields fields{{"email", email.toStdString()}, {"password", password.toStdString()}};
        // "none" leaves the field out altogether, "form" sends the token just read from the page,
        // and anything else is sent literally.
        if (token != "none")
            fields.emplace_back("csrf", token == "form" ? formToken : token.toStdString());
        const Reply r = _api->post("/login.php", encode(fields, Encoding::SignInForm),
                                   withCookie ? cookie : std::string());

        QCOMPARE(r.status, status);
        if (status == 302) {
            QCOMPARE(QString::fromStdString(r.header("Location")), expected);
            const bool success = expected.contains("dashboard");
            // A refused sign-in must not set a cookie. setCookie() is then empty, so the check
            // below asks for the current user with no session and expects ok to be false; after a
            // success it proves that the new cookie really works.
            QCOMPARE(!r.setCookie().empty(), success);
            QCOMPARE(_api->user(r.setCookie()).value("ok").toBool(), success);
        } else {
            QVERIFY2(r.text().contains("<div class=\"error-box\">" + expected + "</div>"),
                     r.body.c_str());
            // The page offers a working form again.
            QVERIFY(r.text().contains("name=\"csrf\" value=\""));
        }
    }

    // Signing in must issue a new session id and retire the one the form was served with, so an id
    // known before the sign-in never turns into a signed-in one.
    void signInRegeneratesSession()
    {
        const auto [before, token] = _api->signInForm();
        const Reply r = _api->postSignIn(kAdmin, kAdminPassword, before, token);
        const std::string after = r.setCookie();
        QVERIFY(!after.empty());
        QVERIFY(after != before);

        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", before).status, 401);
        const Reply me = _api->get("/desktop/api/usuario_actual.php", after);
        QCOMPARE(me.status, 200);
        QCOMPARE(me.header("Content-Type"), std::string("application/json; charset=utf-8"));
        // The raw text is checked because QJsonObject sorts its keys: the order in which the
        // server writes them is visible nowhere else.
        QVERIFY2(me.body.starts_with("{\"ok\":true,\"id\":"), me.body.c_str());
        const QJsonObject u = me.json();
        // The eight are ok, id, nombre, email, rol, foto_perfil, tema and telefono. A field added
        // to the reply fails here, so that this list is revised along with it.
        QCOMPARE(u.keys().size(), 8);
        QCOMPARE(u.value("nombre").toString(), QString("Valeria Ríos"));
        QCOMPARE(u.value("email").toString(), QString::fromStdString(kAdmin));
        QCOMPARE(u.value("rol").toString(), QString("admin"));
        // No photo is an empty string, not null and not a missing key. toString() would hide that
        // difference, but the key count above rules out a missing one.
        QCOMPARE(u.value("foto_perfil").toString(), QString(""));
        QCOMPARE(u.value("tema").toString(), QString("dark"));
        QVERIFY(u.value("telefono").isString());
        QVERIFY(u.value("id").isDouble());

        // The browser pages follow the same session.
        QVERIFY(_api->get("/dashboard.php", after).text().contains("Valeria Ríos"));
        const Reply outside = _api->get("/dashboard.php", before);
        // Pages answer a missing session with a redirect to the sign-in page, where the /desktop
        // endpoints answer 401 with JSON.
        QCOMPARE(outside.status, 302);
        QVERIFY(outside.header("Location").find("login") != std::string::npos);

        // A token of the old session is no good in the new one.
        QVERIFY(_api->token(after) != token);
    }

    void withoutSession_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("cookie"); // "none", "bogus", or "form": a not signed-in one

        QTest::newRow("current user") << "GET"
                                      << "/desktop/api/usuario_actual.php"
                                      << "none";
        QTest::newRow("current user, unknown cookie") << "GET"
                                                      << "/desktop/api/usuario_actual.php"
                                                      << "bogus";
        // This cookie names a session that exists but has no user in it, which must count for no
        // more than having no cookie.
        QTest::newRow("current user, sign-in form's cookie") << "GET"
                                                             << "/desktop/api/usuario_actual.php"
                                                             << "form";
        QTest::newRow("token") << "GET"
                               << "/desktop/api/csrf_token.php"
                               << "none";
        QTest::newRow("token, sign-in form's cookie") << "GET"
                                                      << "/desktop/api/csrf_token.php"
                                                      << "form";
        // The session is checked before anything about the path, so a caller who isn't signed in
        // gets the same 401 here as on a path that is served.
        QTest::newRow("read not served yet") << "GET"
                                             << "/desktop/api/listar_personas.php"
                                             << "none";
        QTest::newRow("people read") << "GET"
                                     << "/desktop/personas/api/obtener_persona.php?id=1"
                                     << "none";
        // The post carries a wrong token as well, csrf=x. The expected answer is still 401 and not
        // the 403 of csrfGuard(), which fixes the order: session first, token second.
        QTest::newRow("profile post") << "POST"
                                      << "/desktop/api/mi_perfil.php"
                                      << "form";
        QTest::newRow("avatar upload") << "POST"
                                       << "/desktop/api/subir_avatar.php"
                                       << "none";
        QTest::newRow("post not served yet") << "POST"
                                             << "/desktop/api/guardar_persona.php"
                                             << "bogus";
    }

    void withoutSession()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, cookie);

        std::string c;
        // 64 times "a" has the form of a real id, so it has to fail because the server doesn't
        // know it and not because it is malformed.
        if (cookie == "bogus")
            c = std::string(64, 'a');
        else if (cookie == "form")
            c = _api->signInForm().first;
        const Reply r = method == "GET"
                            ? _api->get(path.toStdString(), c)
                            : _api->post(path.toStdString(), "accion=tema&tema=light&csrf=x", c);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.header("Content-Type"), std::string("application/json; charset=utf-8"));
        QCOMPARE(r.body, kNotSignedIn);
    }

    // The json column says in which form the 404 is expected: JSON below /desktop/api, where the
    // client parses the reply, and HTML for anything a browser might open.
    void notFound_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("json");

        QTest::newRow("unknown endpoint") << "GET"
                                          << "/desktop/api/no_existe.php" << true;
        // A known path with the wrong method is a plain 404. The post has no token either, so the
        // lookup of the endpoint must come before the token check, or this would be a 403.
        QTest::newRow("wrong method") << "POST"
                                      << "/desktop/api/usuario_actual.php" << true;
        QTest::newRow("unknown page") << "GET"
                                      << "/no-existe.php" << false;
        // With the slash the path is 6001 characters long. The server has to answer it like any
        // other unknown page rather than drop the connection, which would show as status -1.
        QTest::newRow("very long path") << "GET"
                                        << "/" + QString(6000, 'a') << false;
    }

    void notFound()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(bool, json);

        // Signing in first is essential: without a session the paths below /desktop/api would give
        // 401 and the 404 would never be reached.
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const Reply r = method == "GET" ? _api->get(path.toStdString(), cookie)
                                        : _api->post(path.toStdString(), "", cookie);
        QCOMPARE(r.status, 404);
        if (json) {
            QCOMPARE(r.json().value("ok"), QJsonValue(false));
            QVERIFY(!r.json().value("error").toString().isEmpty());
        } else {
            QVERIFY(r.header("Content-Type").starts_with("text/html"));
        }
    }

    void signOut()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const Reply r = _api->get("/logout.php", cookie);
        QCOMPARE(r.status, 302);
        QVERIFY(r.header("Location").find("login") != std::string::npos);
        // The whole cookie line is searched, since setCookie() cuts off the attributes and
        // Max-Age=0 is one of them.
        QVERIFY(r.setCookieLine().find("Max-Age=0") != std::string::npos);
        // The old cookie is sent once more on purpose. A browser would have dropped it, so this
        // shows that the session is gone on the server too.
        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", cookie).status, 401);
        // Signing out twice, or with no session at all, is harmless.
        QCOMPARE(_api->get("/logout.php", cookie).status, 302);
        QCOMPARE(_api->get("/logout.php").status, 302);
    }

    void expireAllSessions()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        // Fetched while the session is still alive; afterwards token() would return an empty
        // string. The post below thus carries a token that was good, and its 401 can be put down
        // to the session alone.
        const std::string token = _api->token(cookie);
        _server->server().expireAllSessions();

        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", cookie).body, kNotSignedIn);
        const Reply post = _api->post("/desktop/api/mi_perfil.php",
                                      "accion=tema&tema=light&csrf=" + token, cookie);
        QCOMPARE(post.status, 401);
        // Expiry ends sessions and nothing more: the account can sign in again straight away.
        QVERIFY(!_api->signIn(kAdmin, kAdminPassword).empty());
    }

    void idleSessionsExpire()
    {
        // Sleeping only lengthens the gaps, so this holds however slow the machine is; only a
        // stall longer than the idle time between two requests could fail the first part.
        TestServer server(TestServer::Config{.sessionIdle = std::chrono::milliseconds(2000)});
        QVERIFY2(server.ok(), qPrintable(server.error()));
        Api api(server);
        const std::string cookie = api.signIn(kAdmin, kAdminPassword);

        // Each use restarts the idle clock: together these outlast the idle time.
        for (int i = 0; i < 4; ++i) {
            // Each pause of 700 ms is well below the 2000 ms limit, but the four add up to 2800
            // ms. If the limit were counted from the sign-in and not from the last use, the last
            // request would fail.
            QThread::msleep(700);
            QCOMPARE(api.get("/desktop/api/usuario_actual.php", cookie).status, 200);
        }
        // 2500 ms without a request is past the limit whatever came before it.
        QThread::msleep(2500);
        QCOMPARE(api.get("/desktop/api/usuario_actual.php", cookie).status, 401);
    }

    void inactiveAccount()
    {
        const std::string cookie = _api->signIn(kDocente, kDocentePassword);
        QVERIFY(!cookie.empty());
        // The flag is changed directly in the database while the session is open. The 401 on the
        // next request shows that the server looks at the account's current state each time and
        // not just at sign-in.
        sql(_server->dbPath(),
            "UPDATE usuarios SET activo = 0 WHERE email = 'docente@brivana.test'");

        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", cookie).status, 401);
        QVERIFY(_api->signIn(kDocente, kDocentePassword).empty());
        _api->recover({{"accion", "solicitar"}, {"email", kDocente}});
        // A fresh server has issued no code to this address, so an empty result means that the
        // request above sent none.
        QCOMPARE(codeFor(kDocente), std::string());
    }

    void csrfGuard_data()
    {
        QTest::addColumn<QString>("token"); // "own", "other" (another session's), or literal
        QTest::addColumn<bool>("send");
        QTest::addColumn<int>("status");

        QTest::newRow("session's token") << "own" << true << 200;
        // Both sessions belong to the same account, so this row shows that a token is bound to its
        // session and not to its user.
        QTest::newRow("another session's token") << "other" << true << 403;
        QTest::newRow("wrong token") << "0123abcd" << true << 403;
        QTest::newRow("empty token") << "" << true << 403;
        QTest::newRow("no token") << "" << false << 403;
    }

    void csrfGuard()
    {
        QFETCH(QString, token);
        QFETCH(bool, send);
        QFETCH(int, status);

        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const std::string own = _api->token(cookie);
        // The extra token() call also matters for the "own" row: the token posted there is by now
        // the older of two, and it must still be accepted. Fetching a new token doesn't void the
        // earlier one.
        QVERIFY(_api->token(cookie) != own); // a token of its own for each post
        std::string value = token.toStdString();
        if (token == "own")
            value = own;
        else if (token == "other")
            value = _api->token(_api->signIn(kAdmin, kAdminPassword));

        Fields fields{{"accion", "tema"}, {"tema", "light"}};
        // Leaving the field out and sending it empty are separate rows, because they take
        // different forms on the wire: no pair at all against "csrf=".
        if (send)
            fields.emplace_back("csrf", value);
        const Reply r =
            _api->post("/desktop/api/mi_perfil.php", encode(fields, Encoding::Component), cookie);
        QCOMPARE(r.status, status);
        if (status == 403) {
            QVERIFY(r.body.starts_with("{\"ok\":false,"));
            QCOMPARE(r.json().value("error").toString(), QString(kBadToken));
        }
        // Accounts start with the dark theme, so "light" means that the post took effect. After a
        // 403 it must still be dark, which proves that the refusal came before the change.
        QCOMPARE(_api->user(cookie).value("tema").toString(),
                 QString(status == 200 ? "light" : "dark"));
    }

    void recovery()
    {
        // The blanks and capitals are deliberate: the code must be issued under the normalised
        // address, where codeFor(kDocente) finds it just below.
        const QJsonObject asked =
            _api->recover({{"accion", "solicitar"}, {"email", " Docente@Brivana.TEST "}});
        QCOMPARE(asked.value("ok"), QJsonValue(true));
        QVERIFY(!asked.value("msg").toString().isEmpty());
        const std::string code = codeFor(kDocente);
        QVERIFY(_server->logLines().contains(
            QString::fromStdString("recuperacion para=" + kDocente + " codigo=" + code)));
        // A wrong guess has to differ from the real code for certain. "000000" is used unless that
        // happens to be the code, in which case "111111" takes its place.
        const std::string wrong = code == "000000" ? "111111" : "000000";

        const Fields check{{"accion", "verificar"}, {"email", kDocente}};
        // Copies the base fields and appends to the copy, so check and change can be reused for
        // several posts.
        auto with = [](Fields f, std::initializer_list<std::pair<std::string, std::string>> more) {
            f.insert(f.end(), more);
            return f;
        };
        QCOMPARE(_api->recover(with(check, {{"codigo", wrong}})).value("error").toString(),
                 QString(kBadCode));
        // Verifying doesn't use the code up, since the change below still needs it. The wrong try
        // before it counts against the code but stays under the limit tested in codeAttempts().
        QCOMPARE(_api->recover(with(check, {{"codigo", code}})).value("ok"), QJsonValue(true));

        const Fields change{{"accion", "cambiar"}, {"email", kDocente}, {"codigo", code}};
        // The code is right and the password too short, at five letters. The refusal must leave
        // the code valid, as the next post succeeds with it.
        QCOMPARE(_api->recover(with(change, {{"password", "corta"}})).value("error").toString(),
                 QString("La contraseña debe tener al menos 8 caracteres."));
        const QJsonObject changed = _api->recover(with(change, {{"password", "Nueva clave 9"}}));
        QCOMPARE(changed.value("ok"), QJsonValue(true));
        QVERIFY(!changed.value("msg").toString().isEmpty());

        // Signing in with the new password and failing with the old one shows that it was
        // replaced, not added. The password contains blanks, which have to survive the form's "+"
        // encoding.
        QVERIFY(!_api->signIn(kDocente, "Nueva clave 9").empty());
        QVERIFY(_api->signIn(kDocente, kDocentePassword).empty());
        // The code is spent.
        QCOMPARE(_api->recover(with(change, {{"password", "Otra clave 10"}})).value("ok"),
                 QJsonValue(false));
    }

    // The ok column follows from the form of the address alone, and logged from whether there is
    // an account that gets a code. They differ for a valid address that nobody has: the reply
    // claims success, yet no code is issued.
    void recoveryRequests_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("logged");

        QTest::newRow("staff account") << QString::fromStdString(kDocente) << true << true;
        QTest::newRow("unknown account") << "nadie@brivana.test" << true << false;
        QTest::newRow("SQL-looking address") << "x'OR'1'='1@brivana.test" << true << false;
        QTest::newRow("not an address") << "docente.brivana.test" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }

    void recoveryRequests()
    {
        QFETCH(QString, email);
        QFETCH(bool, ok);
        QFETCH(bool, logged);

        const QJsonObject r =
            _api->recover({{"accion", "solicitar"}, {"email", email.toStdString()}});
        QCOMPARE(r.value("ok").toBool(), ok);
        QCOMPARE(r.value(ok ? "msg" : "error").toString().isEmpty(), false);
        if (ok) {
            // The same words whether or not the account exists.
            const QJsonObject known =
                _api->recover({{"accion", "solicitar"}, {"email", "admin@brivana.test"}});
            // The messages must be identical word for word, or the reply would give away whether
            // an address has an account.
            QCOMPARE(r.value("msg"), known.value("msg"));
        }
        QCOMPARE(!codeFor(email.toStdString()).empty(), logged);
        QVERIFY(!_api->signIn(kAdmin, kAdminPassword).empty()); // the table is intact
    }

    // The "missing" row sends the field with an empty value, "accion=", since this encoding writes
    // the equals sign even for empty values.
    void recoveryRejectsUnknownAction_data()
    {
        QTest::addColumn<QString>("accion");
        QTest::newRow("missing") << "";
        QTest::newRow("unknown") << "borrar";
    }

    void recoveryRejectsUnknownAction()
    {
        QFETCH(QString, accion);
        const Reply r = _api->post(
            "/desktop/api/recuperar_password.php",
            encode({{"accion", accion.toStdString()}, {"email", kDocente}}, Encoding::Component));
        // An action the endpoint doesn't know is a 400 and not a 200 with ok set to false, so the
        // status has to be read from the reply itself.
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json().value("ok"), QJsonValue(false));
    }

    // The limit is five wrong tries. After four the right code still works; after five even the
    // right one is refused.
    void codeAttempts_data()
    {
        QTest::addColumn<int>("wrongTries");
        QTest::addColumn<bool>("stillValid");
        QTest::newRow("four wrong tries") << 4 << true;
        QTest::newRow("five wrong tries") << 5 << false;
    }

    void codeAttempts()
    {
        QFETCH(int, wrongTries);
        QFETCH(bool, stillValid);

        _api->recover({{"accion", "solicitar"}, {"email", kDocente}});
        const std::string code = codeFor(kDocente);
        const std::string wrong = code == "000000" ? "111111" : "000000";
        for (int i = 0; i < wrongTries; ++i)
            _api->recover({{"accion", "verificar"}, {"email", kDocente}, {"codigo", wrong}});
        QCOMPARE(_api->recover({{"accion", "verificar"}, {"email", kDocente}, {"codigo", code}})
                     .value("ok")
                     .toBool(),
                 stillValid);
    }

    void newCodeReplacesOld()
    {
        _api->recover({{"accion", "solicitar"}, {"email", kDocente}});
        const std::string first = codeFor(kDocente);
        std::string second = first;
        QVERIFY(!first.empty());
        // Two draws may match by chance (one in a million); ask until they differ.
        for (int i = 0; i < 5 && second == first; ++i) {
            _api->recover({{"accion", "solicitar"}, {"email", kDocente}});
            second = codeFor(kDocente);
        }
        const Fields check{{"accion", "verificar"}, {"email", kDocente}};
        // Trying the old code may count as one wrong guess at the new one, which is still far from
        // the limit of five, so the check after it isn't disturbed.
        QCOMPARE(_api->recover({check[0], check[1], {"codigo", first}}).value("ok").toBool(),
                 false);
        QCOMPARE(_api->recover({check[0], check[1], {"codigo", second}}).value("ok").toBool(),
                 true);
    }

    void invitation()
    {
        // The invited account already has a code on a fresh server, before any request: it is
        // issued along with the seeded data. On failure the log is printed, since the code should
        // appear there.
        const std::string seeded = codeFor(kInvitada);
        QVERIFY2(!seeded.empty(), qPrintable(_server->logLines().join('\n')));
        QVERIFY(_server->logLines().contains(
            QString::fromStdString("invitacion para=" + kInvitada + " codigo=" + seeded)));

        // Asking again sends a new invitation, not a recovery, and voids the first code.
        _api->recover({{"accion", "solicitar"}, {"email", kInvitada}});
        const std::string code = codeFor(kInvitada);
        QVERIFY(_server->logLines().contains(
            QString::fromStdString("invitacion para=" + kInvitada + " codigo=" + code)));
        // The two codes could be equal by chance, and then the old one would rightly be accepted,
        // so the check is skipped in that case.
        if (code != seeded)
            QCOMPARE(
                _api->recover({{"accion", "verificar"}, {"email", kInvitada}, {"codigo", seeded}})
                    .value("ok")
                    .toBool(),
                false);

        QCOMPARE(_api->recover({{"accion", "verificar"}, {"email", kInvitada}, {"codigo", code}})
                     .value("ok"),
                 QJsonValue(true));
        // Choosing the first password goes through the same action as a recovery. It turns the
        // invited account into an ordinary one, which the sign-in below confirms.
        const QJsonObject done = _api->recover({{"accion", "cambiar"},
                                                {"email", kInvitada},
                                                {"codigo", code},
                                                {"password", "Mi acceso 2024"}});
        QCOMPARE(done.value("ok"), QJsonValue(true));
        const std::string cookie = _api->signIn(kInvitada, "Mi acceso 2024");
        QVERIFY(!cookie.empty());
        QCOMPARE(_api->user(cookie).value("nombre").toString(), QString("Camila Duarte"));

        // Activated now: the next request is a recovery.
        _api->recover({{"accion", "solicitar"}, {"email", kInvitada}});
        // The word at the start of the log line is what tells the two kinds of message apart. It
        // was "invitacion" while the account had no password and must be "recuperacion" now.
        QVERIFY(_server->logLines().contains(
            QString::fromStdString("recuperacion para=" + kInvitada + " codigo=") +
            QString::fromStdString(codeFor(kInvitada))));
    }

    void profileRejects_data()
    {
        QTest::addColumn<QStringList>("fields"); // name, value, name, value…
        QTest::addColumn<QString>("error");

        const QString pass = QString::fromStdString(kAdminPassword);
        const QString wrongPass = "La contraseña actual no es correcta.";
        QTest::newRow("unknown theme")
            << QStringList{"accion", "tema", "tema", "blue"} << "Tema no válido.";
        QTest::newRow("password: wrong current")
            << QStringList{"accion", "password",       "password_actual",
                           "nope",   "password_nueva", "Larga y nueva 1"}
            << wrongPass;
        // The current password is right and the new one has six characters, so the length is the
        // one thing left to refuse.
        QTest::newRow("password: new too short")
            << QStringList{"accion", "password",       "password_actual",
                           pass,     "password_nueva", "Corta1"}
            << "La contraseña debe tener al menos 8 caracteres.";
        // Seven letters, but 14 bytes in UTF-8. Counting bytes would let this pass the minimum of
        // 8, so the row makes sure that characters are counted.
        QTest::newRow("password: seven accented letters are too short")
            << QStringList{"accion", "password",       "password_actual",
                           pass,     "password_nueva", "áéíóúñü"}
            << "La contraseña debe tener al menos 8 caracteres.";
        QTest::newRow("profile: blank name")
            << QStringList{"accion",   "perfil", "nombre", "   ", "email", "admin@brivana.test",
                           "telefono", ""}
            << "Escribe tu nombre.";
        QTest::newRow("profile: bad address")
            << QStringList{"accion", "perfil",   "nombre",   "Valeria",
                           "email",  "valeria@", "telefono", ""}
            << "Escribe un correo válido.";
        // Here the field password_actual isn't sent at all, which has a message of its own; the
        // row after this one sends a wrong password and gets the other message.
        QTest::newRow("profile: new address without password")
            << QStringList{"accion",   "perfil", "nombre",
                           "Valeria",  "email",  "valeria@brivana.test",
                           "telefono", ""}
            << "Escribe tu contraseña actual para cambiar el correo.";
        QTest::newRow("profile: new address, wrong password")
            << QStringList{"accion",   "perfil", "nombre",
                           "Valeria",  "email",  "valeria@brivana.test",
                           "telefono", "",       "password_actual",
                           "nope"}
            << wrongPass;
        QTest::newRow("profile: address of another account")
            << QStringList{"accion",   "perfil", "nombre",
                           "Valeria",  "email",  "DOCENTE@brivana.test",
                           "telefono", "",       "password_actual",
                           pass}
            << "Ese correo ya está registrado en otra cuenta.";
        QTest::newRow("unknown action") << QStringList{"accion", "borrar"} << "Acción no válida.";
    }

    void profileRejects()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, error);

        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        Fields f;
        // Takes the flat list two entries at a time; i + 1 in the condition keeps an odd entry at
        // the end from being read past.
        for (int i = 0; i + 1 < fields.size(); i += 2)
            f.emplace_back(fields[i].toStdString(), fields[i + 1].toStdString());
        const Reply r = _api->perfil(cookie, f);
        QCOMPARE(r.json().value("ok"), QJsonValue(false));
        QCOMPARE(r.json().value("error").toString(), error);

        // A refused post must change nothing at all. Name, address and theme are read back, and
        // the last sign-in shows that the password is still the old one.
        const QJsonObject u = _api->user(cookie);
        QCOMPARE(u.value("nombre").toString(), QString("Valeria Ríos"));
        QCOMPARE(u.value("email").toString(), QString::fromStdString(kAdmin));
        QCOMPARE(u.value("tema").toString(), QString("dark"));
        QVERIFY(!_api->signIn(kAdmin, kAdminPassword).empty());
    }

    void profileTheme()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const Reply r = _api->perfil(cookie, {{"accion", "tema"}, {"tema", "light"}});
        // The whole body is compared: a theme change answers with ok alone, while the other two
        // actions add a msg.
        QCOMPARE(r.body, std::string("{\"ok\":true}"));
        QCOMPARE(_api->user(cookie).value("tema").toString(), QString("light"));
        // Stored with the account, not the session.
        QCOMPARE(_api->user(_api->signIn(kAdmin, kAdminPassword)).value("tema").toString(),
                 QString("light"));
    }

    void profileDetails()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        // The address is unchanged here, so no password_actual is needed. The name is sent with
        // blanks around it and must come back trimmed, with its accents intact.
        Reply r = _api->perfil(cookie, {{"accion", "perfil"},
                                        {"nombre", "  José Martínez "},
                                        {"email", kAdmin},
                                        {"telefono", "+57 301 000 0000"}});
        QCOMPARE(r.json().value("ok"), QJsonValue(true));
        QCOMPARE(r.json().value("msg").toString(), QString("Perfil actualizado"));
        QJsonObject u = _api->user(cookie);
        QCOMPARE(u.value("nombre").toString(), QString("José Martínez"));
        QCOMPARE(u.value("telefono").toString(), QString("+57 301 000 0000"));

        // A new address needs the current password, and then signs in in place of the old one.
        r = _api->perfil(cookie, {{"accion", "perfil"},
                                  {"nombre", "José Martínez"},
                                  {"email", "Jose@Brivana.test"},
                                  {"telefono", ""},
                                  {"password_actual", kAdminPassword}});
        QCOMPARE(r.json().value("ok"), QJsonValue(true));
        // Read with the cookie from before the change: a new address doesn't end the session. The
        // address comes back in lower case, and the empty phone number has cleared the one stored
        // above.
        u = _api->user(cookie);
        QCOMPARE(u.value("email").toString(), QString("jose@brivana.test"));
        QCOMPARE(u.value("telefono").toString(), QString(""));
        QVERIFY(!_api->signIn("jose@brivana.test", kAdminPassword).empty());
        QVERIFY(_api->signIn(kAdmin, kAdminPassword).empty());
    }

    void profilePassword()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        // A second session of the same account, standing for another device. Changing the password
        // must end this one and keep the session that asked for the change.
        const std::string elsewhere = _api->signIn(kAdmin, kAdminPassword);
        const Reply r = _api->perfil(cookie, {{"accion", "password"},
                                              {"password_actual", kAdminPassword},
                                              {"password_nueva", "Otra clave 2024"}});
        QCOMPARE(r.json().value("ok"), QJsonValue(true));
        QCOMPARE(r.json().value("msg").toString(), QString("Contraseña actualizada"));

        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", cookie).status, 200);
        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", elsewhere).status, 401);
        QVERIFY(!_api->signIn(kAdmin, "Otra clave 2024").empty());
        QVERIFY(_api->signIn(kAdmin, kAdminPassword).empty());
    }

    void passwordsStoredHashed()
    {
        const auto rows =
            sql(_server->dbPath(), "SELECT email, password_hash FROM usuarios ORDER BY id");
        // Ordered by id, the accounts are the administrator, the docente and the invited one. The
        // indexes below depend on that order, and the fixed count fails first if the seeded data
        // changes.
        QCOMPARE(rows.size(), std::size_t(3));
        // Four parts joined by "$": the scheme, a number, 32 hex digits and 64 hex digits. Other
        // checks prove that the password works; this one pins the form in which it is stored.
        const QRegularExpression format("^pbkdf2_sha256\\$\\d+\\$[0-9a-f]{32}\\$[0-9a-f]{64}$");
        QVERIFY(format.match(QString::fromStdString(rows[0][1])).hasMatch());
        QVERIFY(format.match(QString::fromStdString(rows[1][1])).hasMatch());
        QVERIFY(rows[0][1].find(kAdminPassword) == std::string::npos);
        QCOMPARE(rows[2][1], std::string()); // invited: no password yet

        // Only a digest of the logged invitation code is kept.
        const auto codes = sql(_server->dbPath(), "SELECT codigo_sha256 FROM codigos_acceso");
        // The single row is the seeded invitation, as nothing has asked for a code in this test. A
        // SHA-256 digest written in hex is 64 characters long, which the last check relies on.
        QCOMPARE(codes.size(), std::size_t(1));
        QVERIFY(codes[0][0] != codeFor(kInvitada));
        QCOMPARE(codes[0][0].size(), std::size_t(64));
    }

    void avatar()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const std::string photo = jpeg(4096);
        // As the client sends it: one file part and no token.
        Reply r = _api->upload(cookie, {{"foto", photo, "avatar.jpg", "image/jpeg"}});
        // Unlike mi_perfil.php, this endpoint accepts a signed-in post without a token, because
        // the client sends none.
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.starts_with("{\"ok\":true,\"foto_perfil\":\""), r.body.c_str());
        const QString first = r.json().value("foto_perfil").toString();
        // The server invents the file name, 32 hex digits and ".jpg", and takes nothing from the
        // "avatar.jpg" that was sent.
        QVERIFY(QRegularExpression("^[0-9a-f]{32}\\.jpg$").match(first).hasMatch());
        QCOMPARE(_api->user(cookie).value("foto_perfil").toString(), first);

        // Served without a session.
        Reply served = _api->get("/uploads/perfiles/" + first.toStdString());
        QCOMPARE(served.status, 200);
        QCOMPARE(served.header("Content-Type"), std::string("image/jpeg"));
        QVERIFY(served.header("Cache-Control").find("max-age=") != std::string::npos);
        // The photo must come back byte for byte, so it is stored as received and not encoded
        // again.
        QCOMPARE(served.body, photo);

        // A new photo replaces the old file.
        r = _api->upload(cookie, {{"foto", jpeg(100), "avatar.jpg", "image/jpeg"}});
        const QString second = r.json().value("foto_perfil").toString();
        // A new name matters because photos are served with a max-age: under the same name, a
        // cached copy of the old photo could go on being shown.
        QVERIFY(!second.isEmpty() && second != first);
        QCOMPARE(_api->get("/uploads/perfiles/" + first.toStdString()).status, 404);
        QCOMPARE(_api->get("/uploads/perfiles/" + second.toStdString()).body, jpeg(100));
    }

    void avatarRejects_data()
    {
        QTest::addColumn<QString>("part");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error"); // empty: accepted

        const QString notJpeg = "La foto debe ser una imagen JPEG.";
        const auto bytes = [](const std::string &s) { return QByteArray::fromStdString(s); };
        // The rows are all sent as avatar.jpg with the type image/jpeg, so a refusal can come just
        // from looking at the content.
        QTest::newRow("PNG") << "foto" << QByteArray("\x89PNG\r\n\x1a\n0000", 12) << 200 << notJpeg;
        QTest::newRow("text") << "foto" << QByteArray("<?php echo 1; ?>") << 200 << notJpeg;
        QTest::newRow("empty") << "foto" << QByteArray() << 200 << notJpeg;
        // 8 << 20 is 8388608 bytes, and the limit includes it; the next row is a single byte
        // longer and is refused. Both are whole JPEGs, so the size is what decides.
        QTest::newRow("exactly 8 MiB") << "foto" << bytes(jpeg(8 << 20)) << 200 << "";
        QTest::newRow("past 8 MiB")
            << "foto" << bytes(jpeg((8 << 20) + 1)) << 200 << "La foto no puede pasar de 8 MB.";
        // The content is a valid photo, so the part's name is the sole reason to refuse. A missing
        // "foto" part is a 400, whereas a photo that was found but not accepted is a 200 with an
        // error.
        QTest::newRow("other part name")
            << "imagen" << bytes(jpeg(64)) << 400 << "No llegó ninguna foto.";
    }

    void avatarRejects()
    {
        QFETCH(QString, part);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, error);

        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const Reply r = _api->upload(
            cookie, {{part.toStdString(), content.toStdString(), "avatar.jpg", "image/jpeg"}});
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().value("ok").toBool(), error.isEmpty());
        QCOMPARE(r.json().value("error").toString(), error);
        // A refused upload must leave the account without a photo, and an accepted one must give
        // it a name.
        QCOMPARE(_api->user(cookie).value("foto_perfil").toString().isEmpty(), !error.isEmpty());
    }

    void avatarNames_data()
    {
        QTest::addColumn<QString>("path");
        // The database sits two folders above the photos: a traversal would reach it.
        QTest::newRow("dot dot") << "/uploads/perfiles/../../brivana.db";
        QTest::newRow("encoded dot dot") << "/uploads/perfiles/..%2F..%2Fbrivana.db";
        QTest::newRow("fully encoded") << "/uploads/perfiles/%2E%2E%2F%2E%2E%2Fbrivana.db";
        QTest::newRow("hidden name") << "/uploads/perfiles/.hidden.jpg";
        QTest::newRow("sub-folder") << "/uploads/perfiles/sub%2Fx.jpg";
        QTest::newRow("folder itself") << "/uploads/perfiles/";
        QTest::newRow("missing file") << "/uploads/perfiles/0123456789abcdef.jpg";
        // If the decoded NUL ended the name early, this would be read as x.jpg. The whole name has
        // to be judged.
        QTest::newRow("NUL") << "/uploads/perfiles/x.jpg%00.png";
    }

    void avatarNames()
    {
        QFETCH(QString, path);
        // The file really exists, so the "hidden name" row gets its 404 because of the name and
        // not because there is nothing to serve. It is created for each row, though just that one
        // asks for it.
        QFile hidden(_server->uploadsDir() + "/perfiles/.hidden.jpg");
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        hidden.write("x");
        hidden.close();

        // No cookie is sent: photos are public, so a missing session can't be the reason for the
        // 404.
        const Reply r = _api->get(path.toStdString());
        QCOMPARE(r.status, 404);
        // A SQLite database file begins with the words "SQLite format 3", so finding "SQLite" in
        // the body would mean that the database was served.
        QVERIFY(r.body.find("SQLite") == std::string::npos);
    }

    void badInputDoesNotHurt_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");

        const QString form = QString::fromStdString(kFormType);
        // Read and thrown away, then refused, without being held in memory.
        QTest::newRow("body past the limit")
            << "/desktop/api/subir_avatar.php" << form << QByteArray(17 << 20, 'a') << 413 << false;
        QTest::newRow("broken percent escapes")
            << "/desktop/api/recuperar_password.php" << form << QByteArray("accion=%zz%&email=%")
            << 400 << false;
        QTest::newRow("repeated and empty pairs")
            << "/desktop/api/recuperar_password.php" << form
            << QByteArray("&&accion=solicitar&accion=x&=&email=a%40b.co") << 200 << true;
        QTest::newRow("multipart without boundary")
            << "/desktop/api/subir_avatar.php"
            << "multipart/form-data" << QByteArray("--x\r\n") << 400 << false;
        // The body stops in the middle of the part, with no closing boundary. What arrived must
        // not be taken for a finished upload.
        QTest::newRow("truncated multipart")
            << "/desktop/api/subir_avatar.php"
            << "multipart/form-data; boundary=b"
            << QByteArray("--b\r\nContent-Disposition: form-data; name=\"foto\"\r\n\r\n\xFF\xD8")
            << 400 << false;
        // The length of 19 is given because the body starts with a NUL, which would otherwise end
        // it at once. There is no csrf field in it, hence the 403.
        QTest::newRow("binary form body")
            << "/desktop/api/mi_perfil.php" << form
            << QByteArray("\x00\xFF\xFE=\x01&accion=perfil", 19) << 403 << false;
    }

    void badInputDoesNotHurt()
    {
        QFETCH(QString, path);
        QFETCH(QString, contentType);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, ok);

        // Signed in so that the request gets past the session check and the body itself is what is
        // put to the test.
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        const Reply r =
            _api->post(path.toStdString(), body.toStdString(), cookie, contentType.toStdString());
        QCOMPARE(r.status, status);
        QCOMPARE(r.json().value("ok"), QJsonValue(ok));
        // The same session is used once more to show that the bad request took down neither the
        // server nor the session.
        QCOMPARE(_api->get("/desktop/api/usuario_actual.php", cookie).status, 200);
    }

    void invalidUtf8Name()
    {
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        // 0xC3 opens a two-byte UTF-8 character and nothing follows it. The name is passed as a
        // std::string because the QStringList used by profileRejects() would replace the broken
        // byte before it was sent.
        const Reply r = _api->perfil(
            cookie,
            {{"accion", "perfil"}, {"nombre", "Val\xC3"}, {"email", kAdmin}, {"telefono", ""}});
        QCOMPARE(r.json().value("error").toString(), QString("El campo nombre no es válido."));
        // Every reply stays valid UTF-8 JSON.
        QCOMPARE(_api->user(cookie).value("nombre").toString(), QString("Valeria Ríos"));
    }

    void capturesRequests()
    {
        const std::string form = "accion=solicitar&email=nadie%40brivana.test&x=dos%20palabras";
        // Written out by hand so that the recorded body can be compared byte for byte. jpeg(10)
        // gives the shortest photo the helper makes, 28 bytes.
        const std::string multipart =
            "--XyZ\r\nContent-Disposition: form-data; name=\"foto\"; "
            "filename=\"avatar.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
            jpeg(10) + "\r\n--XyZ--\r\n";
        const std::string cookie = _api->signIn(kAdmin, kAdminPassword);
        // Signing in makes requests of its own. Clearing after it leaves the upload as the only
        // one recorded, which the count of one relies on.
        _server->clearRequests();
        const Reply up = _api->post("/desktop/api/subir_avatar.php", multipart, cookie,
                                    "multipart/form-data; boundary=XyZ");
        QCOMPARE(up.json().value("ok"), QJsonValue(true));

        const auto all = _server->requests();
        QCOMPARE(all.size(), std::size_t(1));
        const auto &u = all[0];
        QCOMPARE(u.method, std::string("POST"));
        QCOMPARE(u.body, multipart);
        QCOMPARE(u.header("content-type"), std::string("multipart/form-data; boundary=XyZ"));
        QCOMPARE(u.header("cookie"), "PHPSESSID=" + cookie);
        // Header names are recorded in lower case, whatever the client sent, so tests can look
        // them up in one spelling.
        for (const auto &[name, value] : u.headers)
            QCOMPARE(QString::fromStdString(name), QString::fromStdString(name).toLower());
        QVERIFY(!u.hasHeader("x-brivana-original-content-type"));

        _server->clearRequests();
        // The target must keep the query exactly as sent, still percent-encoded, while
        // requestsTo() finds the request by its path without the query.
        _api->post("/desktop/api/recuperar_password.php?v=%C3%A1", form);
        const auto recovery = _server->requestsTo("/desktop/api/recuperar_password.php");
        QCOMPARE(recovery.size(), std::size_t(1));
        QCOMPARE(recovery[0].target, std::string("/desktop/api/recuperar_password.php?v=%C3%A1"));
        QCOMPARE(recovery[0].body, form);
        QCOMPARE(recovery[0].header("content-type"), kFormType);
        QVERIFY(!recovery[0].hasHeader("cookie"));
    }

    void https()
    {
        // A separate server again, since the one from init() speaks plain HTTP.
        TestServer tls(TestServer::Config{.https = true});
        QVERIFY2(tls.ok(), qPrintable(tls.error()));
        QVERIFY(tls.baseUrl().startsWith("https://127.0.0.1:"));
        QVERIFY(QFile::exists(tls.caFile()));
        const QString keyFile = QFileInfo(tls.caFile()).path() + "/server.key";
        // On Unix, Qt reports the owner's rights a second time as the current user's when both are
        // the same, so both pairs are expected. Together they mean that nobody but the owner may
        // read or write the private key.
        QCOMPARE(QFile::permissions(keyFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser);

        httplib::SSLClient trusted("127.0.0.1", tls.port());
        trusted.set_ca_cert_path(tls.caFile().toStdString().c_str());
        trusted.enable_server_certificate_verification(true);
        const auto page = trusted.Get("/login.php");
        QVERIFY2(page, httplib::to_string(page.error()).c_str());
        QCOMPARE(page->status, 200);
        // Over HTTPS the session cookie is marked Secure.
        QVERIFY(toReply(page).setCookieLine().find("; Secure") != std::string::npos);

        // The same request without the test CA must fail, and for the stated reason. This shows
        // that verification is really on; otherwise the success above would prove little.
        httplib::SSLClient untrusted("127.0.0.1", tls.port());
        untrusted.enable_server_certificate_verification(true);
        const auto refused = untrusted.Get("/login.php");
        QVERIFY(!refused);
        QCOMPARE(refused.error(), httplib::Error::SSLServerVerification);
    }
};

BRIVANA_TEST_MAIN(TestServerAuth)
#include "tst_server_auth.moc"
