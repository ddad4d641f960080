// The portal session: what the server receives from each portal request, the cookie rules,
// the shared silent sign-in and the requests it repeats (and those it never repeats), start-up
// restore, sign-in, activation, sign-out, and the texts of failed replies.

#include "support/auth_fixture.h"
#include "support/portal_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/portal_auth_service.h"

#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <thread>

using namespace brivana;
using namespace brivana::test;
using brivana::server::CapturedRequest;

namespace {

using Headers = QMap<QString, QString>;

const std::string kPath = kPortalPath.toStdString();
const QString kFormType = QStringLiteral("application/x-www-form-urlencoded");

// A fresh service knows nothing of an earlier one until loadSession() reads what was stored, so
// building a second one in a test stands for the next start of the application.
std::unique_ptr<PortalAuthService> makePortal(const QString &baseUrl)
{
    return std::make_unique<PortalAuthService>(ServerConfig{baseUrl, {}});
}

// Headers the transport adds on its own; everything else was set by the application.
Headers appHeaders(const CapturedRequest &r)
{
    static const QSet<QString> transport = {
        "host", "connection", "content-length", "accept-encoding", "accept-language", "user-agent"};
    Headers out;
    // Names are compared as lower case, the way the transport set and portalHeaders() write them.
    // A header the application begins to send is kept here and makes requests() fail, since that
    // compares the whole map.
    for (const auto &[name, value] : r.headers) {
        const QString n = QString::fromStdString(name);
        if (!transport.contains(n))
            out.insert(n, QString::fromStdString(value));
    }
    return out;
}

// The full set expected with a read or a token fetch; requests() adds the content type for a post.
// An empty cookie means that no cookie header at all is expected, not one with an empty value.
Headers portalHeaders(const QString &cookie)
{
    Headers h{{"accept", "application/json"}, {"x-requested-with", "XMLHttpRequest"}};
    if (!cookie.isEmpty())
        h.insert("cookie", cookie);
    return h;
}

// Reads the store itself, not the service's copy in memory, so a test can tell what a next start
// would find. waitFor() runs the event loop until the read has ended; an empty optional means
// nothing is stored.
std::optional<QString> secret(const char *key)
{
    return QCoro::waitFor(SecretStore::instance().read(QString::fromLatin1(key)));
}

json::Object login(PortalAuthService &p, const QString &correo = kEstudianteCorreo,
                   const QString &password = kEstudiantePassword)
{
    return QCoro::waitFor(p.login(correo, password));
}

// Looks for the field wherever it stands in the body, as the token follows it. The match is on the
// beginning of the value, so "recuperar" would also count "recuperar_solicitar"; the callers'
// "login" and "logout" do not overlap.
int countPosts(const TestServer &server, const QString &accion)
{
    int n = 0;
    for (const auto &r : server.requestsTo(kPortalPath))
        n += r.method == "POST" && QString::fromStdString(r.body).contains("accion=" + accion);
    return n;
}

// Compares the whole target, so a read with further parameters, or a token fetch, is not counted.
int countGets(const TestServer &server, const QString &accion)
{
    int n = 0;
    for (const auto &r : server.requestsTo(kPortalPath))
        n += r.method == "GET" && r.target == kPath + "?accion=" + accion.toStdString();
    return n;
}

// On a server thread: holds the reply until the test lets it go, for at most 10 s.
void holdUntil(const std::atomic<bool> &go)
{
    for (int i = 0; i < 1000 && !go; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A scripted portal: the token reply, the reads and the posts each answered as the test says.
// Session "APP_SESSID=nuevo" is the one a sign-in hands out.
struct PortalStub {
    // The handlers run on the server's threads. The plain settings below are therefore filled in
    // before stub.start(), and what a test switches or counts while requests are under way is
    // atomic. The handlers capture this, so the object must stay where it was built.
    StubServer stub;
    // Set-Cookie lines sent with the token reply, with reads and with posts; those for posts also
    // go out with a sign-in.
    std::vector<std::string> tokenCookies;
    std::vector<std::string> readCookies;
    std::vector<std::string> postCookies;
    std::string loginReply = R"({"ok":true,"persona":{"id":7,"nombres":"Eva","roles":["modelo"]}})";
    std::string meReply = R"({"ok":true,"persona":{"id":7,"nombres":"Eva"}})";
    std::string postReply = R"({"ok":true})";
    bool refuseOldSession = true;       // reads and posts from other sessions: "No autenticado"
    std::atomic<bool> refuseAll{false}; // from every session
    // The two hooks are called after the request is counted and before it is answered, so a test
    // can hold a reply and still see in the counters that the request came in.
    std::function<void()> beforeLoginReply;
    std::function<void(const httplib::Request &)> beforeReply; // reads and posts
    std::atomic<int> logins{0};
    std::atomic<int> tokens{0};
    std::atomic<int> reads{0};
    std::atomic<int> posts{0}; // all but the sign-in
    // Written by a server thread; to be read once the reply has come back, as cookieRules() does.
    std::string cookieOfLastPost;

    // refuseAll wins over the other switch. With refuseOldSession on, a request passes if its
    // cookie is exactly the one from a new sign-in, so one without a cookie is refused too.
    bool refused(const httplib::Request &req) const
    {
        return refuseAll ||
               (refuseOldSession && req.get_header_value("Cookie") != "APP_SESSID=nuevo");
    }

    PortalStub()
    {
        auto &s = stub.http();
        s.Get(kPath, [this](const httplib::Request &req, httplib::Response &res) {
            // A token is handed out whatever the session: this branch looks at neither refusal
            // switch and counts in tokens, not in reads.
            if (req.get_param_value("accion") == "csrf") {
                ++tokens;
                for (const auto &c : tokenCookies)
                    res.headers.emplace("Set-Cookie", c);
                return jsonReply(res, R"({"ok":true,"csrf":"tok"})");
            }
            ++reads;
            if (beforeReply)
                beforeReply(req);
            for (const auto &c : readCookies)
                res.headers.emplace("Set-Cookie", c);
            if (refused(req))
                return jsonReply(res, R"({"ok":false,"error":"No autenticado"})", 401);
            jsonReply(res, meReply);
        });
        s.Post(kPath, [this](const httplib::Request &req, httplib::Response &res) {
            cookieOfLastPost = req.get_header_value("Cookie");
            for (const auto &c : postCookies)
                res.headers.emplace("Set-Cookie", c);
            // A sign-in is not put through refused() or beforeReply and is left out of posts, so
            // it succeeds or fails by loginReply alone, even with refuseAll set.
            if (req.body.find("accion=login") != std::string::npos) {
                ++logins;
                if (beforeLoginReply)
                    beforeLoginReply();
                // The new session comes with a reply that begins with ok true. This compares the
                // text, so a test's loginReply has to put "ok" first and without spaces.
                if (loginReply.starts_with(R"({"ok":true)"))
                    res.headers.emplace("Set-Cookie", "APP_SESSID=nuevo; path=/");
                return jsonReply(res, loginReply);
            }
            ++posts;
            if (beforeReply)
                beforeReply(req);
            if (refused(req))
                return jsonReply(res, R"({"ok":false,"error":"No autenticado"})", 401);
            jsonReply(res, postReply);
        });
    }
};

// Runs one portal operation by name; a sign-out gives an empty object.
json::Object run(PortalAuthService &p, const QString &operation)
{
    if (operation == "me")
        return QCoro::waitFor(p.apiGet("me"));
    // An empty Fields must make the same query as no Fields at all; requests() expects
    // "?accion=me" for both.
    if (operation == "me-empty")
        return QCoro::waitFor(p.apiGet("me", Fields{}));
    if (operation == "fotos")
        return QCoro::waitFor(
            p.apiGet("fotos", Fields{{"tipo", "book"}, {"q", "dos palabras"}, {"vacio", ""}}));
    if (operation == "login")
        return login(p);
    if (operation == "activar")
        return QCoro::waitFor(p.activar("dani@correo.test", kPendienteDocumento, "mi clave nueva"));
    if (operation == "documento")
        return QCoro::waitFor(p.consultarDocumento("10 56"));
    if (operation == "solicitar")
        return QCoro::waitFor(p.recuperarSolicitar("nadie@brivana.test"));
    if (operation == "verificar")
        return QCoro::waitFor(p.recuperarCambiar("nadie@brivana.test", "123456", ""));
    if (operation == "cambiar")
        return QCoro::waitFor(p.recuperarCambiar("nadie@brivana.test", "123456", "Clave.Nueva1"));
    // csrf and accion are also given as fields here, to see that the service puts its own values
    // in their places; requests() expects "accion=perfil" where "otra" stood.
    if (operation == "perfil")
        return QCoro::waitFor(p.apiPost("perfil", {{"nombres", "María José"},
                                                   {"csrf", "viejo"},
                                                   {"accion", "otra"},
                                                   {"vacio", ""},
                                                   {"x", "1+1&"}}));
    if (operation == "logout")
        QCoro::waitFor(p.logout());
    return {};
}

// Saved portal credentials (and, when given, a stored person) as a previous run leaves them.
void storeCredentials(const QString &persona = {})
{
    // Written straight to the stores, so a service sees them after loadSession(). Without a
    // person, loadSession() reads the credentials and sends no "me", which leaves the first
    // request to the test.
    QCoro::waitFor(SecretStore::instance().write("portal_email", kModeloCorreo));
    QCoro::waitFor(SecretStore::instance().write("portal_password", kModeloPassword));
    if (!persona.isEmpty())
        Preferences::instance().setString("portal_persona", persona);
}

} // namespace

class TestPortalAuth : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test row, so nothing stored by one row reaches the next.
    void init() { clearLocalState(); }

    // ------------------------------------------------------------------------------------
    // The wire

    void requests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body"); // without the "&csrf=…" that ends every post

        const QString p = kPortalPath;
        QTest::newRow("read") << "me"
                              << "GET" << p + "?accion=me" << QByteArray();
        QTest::newRow("read, empty params: the same query")
            << "me-empty"
            << "GET" << p + "?accion=me" << QByteArray();
        // The space goes out as "+", and an empty value as the bare name without "=". Posts
        // differ: there an empty field keeps its "=", as the rows for the code check and "perfil"
        // show.
        QTest::newRow("read, params in the query form")
            << "fotos"
            << "GET" << p + "?accion=fotos&tipo=book&q=dos+palabras&vacio" << QByteArray();
        QTest::newRow("sign-in: fields, then accion")
            << "login"
            << "POST" << p
            << QByteArray("correo=estudiante%40brivana.test&password=Portal.Estudiante1"
                          "&accion=login");
        QTest::newRow("activation: document, e-mail, password")
            << "activar"
            << "POST" << p
            << QByteArray("documento=1056789012&correo=dani%40correo.test"
                          "&password=mi+clave+nueva&accion=activar");
        QTest::newRow("document lookup")
            << "documento"
            << "POST" << p << QByteArray("documento=10+56&accion=documento");
        QTest::newRow("recovery request")
            << "solicitar"
            << "POST" << p << QByteArray("correo=nadie%40brivana.test&accion=recuperar_solicitar");
        QTest::newRow("code check: empty password with its =")
            << "verificar"
            << "POST" << p
            << QByteArray("correo=nadie%40brivana.test&codigo=123456&password="
                          "&accion=recuperar_cambiar");
        // The fields stay in the order given. In "1+1&" the plus becomes %2B and the ampersand
        // %26, so that neither reads as a space or as the end of the field. The token is cut out
        // of the body before the comparison, which leaves "csrf=" in second place.
        QTest::newRow("post: accion and csrf take their own places, empty as name=")
            << "perfil"
            << "POST" << p
            << QByteArray("nombres=Mar%C3%ADa+Jos%C3%A9&csrf=&accion=perfil&vacio=&x=1%2B1%26");
        QTest::newRow("sign-out") << "logout"
                                  << "POST" << p << QByteArray("accion=logout");
    }
    void requests()
    {
        QFETCH(QString, operation);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);

        TestServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        auto portal = makePortal(server.baseUrl());
        // Signed in first, so that the operation goes out with a session; the sign-in's own
        // requests are then cleared from the record.
        QVERIFY(json::isTrue(login(*portal), "ok"));
        // Copied now, because the operation may be a sign-in or a sign-out and change the cookie
        // it was sent with.
        const QString cookie = *portal->sessionCookie();
        server.clearRequests();

        const json::Object reply = run(*portal, operation);
        // The server took the token of every post.
        QVERIFY2(!json::text(reply, "error").startsWith("Token de seguridad"),
                 json::serialize(reply).constData());

        const auto all = server.requestsTo(kPortalPath);
        // A read is a single request: no token is fetched for it and it has no body.
        if (method == "GET") {
            QCOMPARE(all.size(), std::size_t(1));
            QCOMPARE(QString::fromStdString(all[0].target), target);
            QCOMPARE(appHeaders(all[0]), portalHeaders(cookie));
            QVERIFY(all[0].body.empty());
            return;
        }
        // A token fetched just before, then the post, both with the session's headers.
        QVERIFY(all.size() >= 2);
        QCOMPARE(QString::fromStdString(all[0].method), QString("GET"));
        QCOMPARE(QString::fromStdString(all[0].target), kPortalPath + "?accion=csrf");
        QCOMPARE(appHeaders(all[0]), portalHeaders(cookie));
        const CapturedRequest &post = all[1];
        QCOMPARE(QString::fromStdString(post.method), QString("POST"));
        QCOMPARE(QString::fromStdString(post.target), target);
        Headers form = portalHeaders(cookie);
        form.insert("content-type", kFormType);
        QCOMPARE(appHeaders(post), form);
        QByteArray sent = QByteArray::fromStdString(post.body);
        const QRegularExpression csrf("csrf=([0-9a-f]{64})");
        const auto m = csrf.match(QString::fromLatin1(sent));
        QVERIFY2(m.hasMatch(), sent.constData());
        // The token is 64 hexadecimal digits the table cannot know, so it is taken out. For a
        // sign-in the body then ends in "&accion=login&csrf="; chop(6) removes the six characters
        // of "&csrf=" and leaves what the row holds. The "perfil" row has its own "csrf=" and is
        // compared as it is.
        sent.replace("csrf=" + m.captured(1).toLatin1(), "csrf=");
        if (!body.contains("csrf=")) {
            QVERIFY2(sent.endsWith("&csrf="), sent.constData());
            sent.chop(6);
        }
        QCOMPARE(sent, body);
    }

    void cookieTakenFromTheTokenReply()
    {
        TestServer server;
        auto portal = makePortal(server.baseUrl());
        const json::Object r = QCoro::waitFor(portal->consultarDocumento(kPendienteDocumento));
        QVERIFY(json::isTrue(r, "ok"));
        const auto all = server.requestsTo(kPortalPath);
        // The token fetch went out without a cookie, its reply set one, and the post already
        // carries it. The cookie is in the preferences as well, for the next start.
        QCOMPARE(all.size(), std::size_t(2));
        QVERIFY(!all[0].hasHeader("cookie"));
        QVERIFY(portal->sessionCookie());
        QVERIFY(QRegularExpression("^APP_SESSID=[0-9a-f]{64}$")
                    .match(*portal->sessionCookie())
                    .hasMatch());
        QCOMPARE(QString::fromStdString(all[1].header("cookie")), *portal->sessionCookie());
        QCOMPARE(Preferences::instance().getString("portal_session"), portal->sessionCookie());
        // A lookup changes no session state of its own.
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->savedCorreo());
    }

    void cookieRules_data()
    {
        QTest::addColumn<QStringList>("tokenCookies");
        QTest::addColumn<QStringList>("postCookies");
        QTest::addColumn<QString>("expected"); // empty: none held
        QTest::addColumn<QString>("sentWithPost");

        QTest::newRow("token reply sets it")
            << QStringList{"APP_SESSID=abc; path=/; HttpOnly"} << QStringList{} << "APP_SESSID=abc"
            << "APP_SESSID=abc";
        QTest::newRow("unrelated cookie with a path first")
            << QStringList{"tracker=1; Path=/", "APP_SESSID=v1; Path=/desktop; HttpOnly"}
            << QStringList{} << "APP_SESSID=v1"
            << "APP_SESSID=v1";
        // Two cookies joined by a comma in one line: the session's has to be found after the
        // comma. The row below has a comma inside a date, "Wed, 21 Oct", which must not upset the
        // search for the cookie that follows.
        QTest::newRow("both in one joined line")
            << QStringList{"tracker=1; Path=/, APP_SESSID=v2; Path=/; HttpOnly"} << QStringList{}
            << "APP_SESSID=v2"
            << "APP_SESSID=v2";
        QTest::newRow("an expiry date with a comma before it")
            << QStringList{"t=1; expires=Wed, 21 Oct 2026 07:28:00 GMT; path=/", "APP_SESSID=v3"}
            << QStringList{} << "APP_SESSID=v3"
            << "APP_SESSID=v3";
        // Sent and held differ here: the post goes out with the token reply's "a", and its own
        // reply then puts "b" in its place.
        QTest::newRow("the post reply replaces it")
            << QStringList{"APP_SESSID=a"} << QStringList{"APP_SESSID=b; path=/"} << "APP_SESSID=b"
            << "APP_SESSID=a";
        // A reply that deletes the cookie is not taken as a new value, so the held one stays.
        // Signing out clears it by itself, as logoutEndsBothSides() shows.
        QTest::newRow("deleted leaves the held one")
            << QStringList{"APP_SESSID=a"}
            << QStringList{"APP_SESSID=deleted; expires=Thu, 01 Jan 1970 00:00:01 GMT; "
                           "Max-Age=0; path=/"}
            << "APP_SESSID=a"
            << "APP_SESSID=a";
        // The first merely ends in the name and the second has it inside a value; neither counts.
        QTest::newRow("only that exact name")
            << QStringList{"MYAPP_SESSID=otra; path=/", "x=APP_SESSID=no"} << QStringList{} << ""
            << "";
        QTest::newRow("empty value") << QStringList{"APP_SESSID=; path=/"} << QStringList{} << ""
                                     << "";
        QTest::newRow("staff cookie") << QStringList{"PHPSESSID=s; path=/"} << QStringList{} << ""
                                      << "";
    }
    void cookieRules()
    {
        QFETCH(QStringList, tokenCookies);
        QFETCH(QStringList, postCookies);
        QFETCH(QString, expected);
        QFETCH(QString, sentWithPost);
        PortalStub s;
        // With the refusal on, the post would come back as "No autenticado" in each row, as none
        // of the cookies here is the one from a sign-in.
        s.refuseOldSession = false;
        for (const auto &c : tokenCookies)
            s.tokenCookies.push_back(c.toStdString());
        for (const auto &c : postCookies)
            s.postCookies.push_back(c.toStdString());
        s.readCookies = {"APP_SESSID=lectura; path=/"};
        QVERIFY(s.stub.start());
        auto portal = makePortal(s.stub.baseUrl());

        const json::Object r = QCoro::waitFor(portal->recuperarSolicitar("a@b.co"));
        QVERIFY(json::isTrue(r, "ok"));
        QCOMPARE(QString::fromStdString(s.cookieOfLastPost), sentWithPost);
        // value_or() turns "none held" into the empty text the rows use.
        QCOMPARE(portal->sessionCookie().value_or(QString()), expected);
        QCOMPARE(Preferences::instance().getString("portal_session").value_or(QString()), expected);

        // Reads never take a cookie.
        QCoro::waitFor(portal->apiGet("me"));
        QCOMPARE(portal->sessionCookie().value_or(QString()), expected);
    }

    // ------------------------------------------------------------------------------------
    // Silent re-sign-in

    void concurrentReadsShareOneSignIn()
    {
        TestServer server;
        auto portal = makePortal(server.baseUrl());
        QVERIFY(json::isTrue(login(*portal, kAmbosCorreo, kAmbosPassword), "ok"));
        const QString oldCookie = *portal->sessionCookie();
        server.server().expireAllSessions();
        server.clearRequests();
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);

        std::vector<QCoro::Task<json::Object>> reads;
        // A task starts running when it is created, so the four reads are under way together
        // before the first is waited for. Four refusals need one sign-in, and each read goes out
        // twice: 4 + 4 = 8.
        for (int i = 0; i < 4; ++i)
            reads.push_back(portal->apiGet("me"));
        for (auto &t : reads) {
            const json::Object r = QCoro::waitFor(t);
            QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        }
        QCOMPARE(countPosts(server, "login"), 1);
        QCOMPARE(countGets(server, "me"), 8); // each read repeated once
        QVERIFY(*portal->sessionCookie() != oldCookie);
        QCOMPARE(changed.count(), 0); // a silent sign-in does not notify
        QCOMPARE(json::text(*portal->sessionPersona(), "correo"), kAmbosCorreo);
        QCOMPARE(secret("portal_password"), kAmbosPassword);

        // That attempt has ended: the next expiry starts a new one.
        server.server().expireAllSessions();
        QVERIFY(json::isTrue(QCoro::waitFor(portal->apiGet("me")), "ok"));
        QCOMPARE(countPosts(server, "login"), 2);
    }

    // A read or a post refused with the old cookie after another read's sign-in has renewed
    // the session is only repeated: no second sign-in.
    void refusalAfterTheRenewalOnlyRepeats_data()
    {
        QTest::addColumn<bool>("post");
        QTest::newRow("read") << false;
        QTest::newRow("post") << true;
    }
    void refusalAfterTheRenewalOnlyRepeats()
    {
        QFETCH(bool, post);
        // The slow request, a read or a post according to the row; the stub holds its first
        // sending and lets the repeat through, known by the new cookie.
        const std::string lento = post ? "perfil" : "academico";
        PortalStub s;
        s.beforeReply = [&](const httplib::Request &req) {
            if (req.get_param_value("accion") != lento ||
                req.get_header_value("Cookie") == "APP_SESSID=nuevo")
                return;
            // Refused once the other read's sign-in has ended.
            for (int i = 0; i < 500 && s.logins.load() < 1; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // logins goes up when the sign-in arrives, before it is answered. The extra 300 ms let
            // its reply reach the service, so the old cookie is refused when the new one is
            // already held.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };
        QVERIFY(s.stub.start());
        storeCredentials();
        Preferences::instance().setString("portal_session", "APP_SESSID=viejo");
        auto portal = makePortal(s.stub.baseUrl());
        QCoro::waitFor(portal->loadSession()); // the saved credentials, and no check
        QCOMPARE(s.logins.load(), 0);

        // A local, so the fields live until the task that was given them has ended.
        const Fields campos{{"nombres", "Eva"}};
        auto lenta = post ? portal->apiPost("perfil", campos) : portal->apiGet("academico");
        // Waits for the slow request to reach the server. Sent later, it could go out with the new
        // cookie and would not be refused at all.
        QTRY_VERIFY(s.reads.load() + s.posts.load() >= 1); // sent with the old cookie
        auto rapida = portal->apiGet("me");
        QVERIFY(json::isTrue(QCoro::waitFor(rapida), "ok"));
        QVERIFY(json::isTrue(QCoro::waitFor(lenta), "ok"));
        QCOMPARE(s.logins.load(), 1);
        // The slow and the quick request are each refused once and sent once more, 2 + 2 = 4, with
        // the quick one's sign-in serving both.
        QCOMPARE(s.reads.load() + s.posts.load(), 4); // each request repeated once
    }

    void readAndPostShareOneSignIn()
    {
        PortalStub s;
        // The sign-in answers only once the three first requests have had their refusals, so
        // that all three need it while it is in flight.
        s.beforeLoginReply = [&] {
            for (int i = 0; i < 500 && !(s.reads >= 2 && s.posts >= 1); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The counters go up on arrival, so 200 ms more let the refusals themselves get back
            // to the service.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        QVERIFY(s.stub.start());
        storeCredentials();
        auto portal = makePortal(s.stub.baseUrl());
        QCoro::waitFor(portal->loadSession());
        QCOMPARE(portal->savedCorreo(), kModeloCorreo);

        // No session cookie was stored, so the stub refuses the first sending of each of the
        // three.
        auto read = portal->apiGet("me");
        const Fields fields{{"nombres", "Eva"}};
        auto post = portal->apiPost("perfil", fields);
        auto read2 = portal->apiGet("academico");
        QVERIFY(json::isTrue(QCoro::waitFor(read), "ok"));
        QVERIFY(json::isTrue(QCoro::waitFor(post), "ok"));
        QVERIFY(json::isTrue(QCoro::waitFor(read2), "ok"));
        QCOMPARE(s.logins.load(), 1);
        // Two reads and one post, each sent twice. The person held afterwards is the one in the
        // sign-in's reply, key for key.
        QCOMPARE(s.reads.load(), 4);
        QCOMPARE(s.posts.load(), 2);
        QCOMPARE(*portal->sessionCookie(), QString("APP_SESSID=nuevo"));
        QCOMPARE(json::serialize(*portal->sessionPersona()),
                 QByteArray(R"({"id":7,"nombres":"Eva","roles":["modelo"]})"));
        QCOMPARE(Preferences::instance().getString("portal_persona"),
                 QString(R"({"id":7,"nombres":"Eva","roles":["modelo"]})"));
        QVERIFY(portal->esModelo());
    }

    // A read refused around a sign-out: neither the silent sign-in it began before the
    // sign-out, answered only once the sign-out has ended, nor one it would begin while the
    // sign-out is under way (the saved credentials are still there then) may sign the user
    // back in or leave a cookie.
    void signOutWinsOverSilentSignIn_data()
    {
        QTest::addColumn<bool>("during");
        QTest::newRow("refused before the sign-out") << false;
        QTest::newRow("sent during the sign-out") << true;
    }
    void signOutWinsOverSilentSignIn()
    {
        QFETCH(bool, during);
        PortalStub s;
        // armado separates the restore's sign-in, which passes, from a later one, which is held
        // until sigue. enSignIn and signOutHeld tell the test that the server has the request;
        // signOutGoes starts open unless the row sends the read during the sign-out.
        std::atomic<bool> armado{false};
        std::atomic<bool> enSignIn{false};
        std::atomic<bool> sigue{false};
        std::atomic<bool> signOutHeld{false};
        std::atomic<bool> signOutGoes{!during};
        s.beforeLoginReply = [&] {
            if (!armado)
                return;
            enSignIn = true;
            holdUntil(sigue);
        };
        s.beforeReply = [&](const httplib::Request &req) {
            if (req.body.find("accion=logout") == std::string::npos)
                return;
            signOutHeld = true;
            holdUntil(signOutGoes);
        };
        QVERIFY(s.stub.start());
        storeCredentials(R"({"id":7,"nombres":"Eva"})");
        auto portal = makePortal(s.stub.baseUrl());
        // The stored person makes loadSession() ask for "me" without a cookie. That is refused and
        // brings the first silent sign-in, the one counted as the restore's below.
        QCoro::waitFor(portal->loadSession());
        QCOMPARE(*portal->sessionCookie(), QString("APP_SESSID=nuevo"));
        // The server forgets the session; its next sign-in answers once the test lets it.
        s.refuseAll = true;
        armado = true;

        bool answered = false;
        // A lambda that is a coroutine keeps its captures in the lambda object, so the object is
        // named and outlives the task; had it been a temporary, the captures would be gone when
        // the coroutine resumed.
        auto readBody = [&]() -> QCoro::Task<void> {
            co_await portal->apiGet("me");
            answered = true;
        };
        bool signedOut = false;
        auto signingOutBody = [&]() -> QCoro::Task<void> {
            co_await portal->logout();
            signedOut = true;
        };
        if (during) {
            // The order matters: the sign-out is held at the server first, then the read goes out.
            // The read may end with its refusal or start a sign-in, so either is waited for. The
            // sign-out is then let go, and a held sign-in is answered after it, when a late reply
            // would show.
            auto signingOut = signingOutBody();
            QTRY_VERIFY(signOutHeld.load());
            auto read = readBody();
            QTRY_VERIFY(answered || enSignIn.load());
            signOutGoes = true;
            QTRY_VERIFY(signedOut);
            sigue = true;
            QTRY_VERIFY(answered);
        } else {
            // Here the read's sign-in is held at the server while the whole sign-out runs. Its
            // reply comes after, with a new cookie and a person, and neither may be kept.
            auto read = readBody();
            QTRY_VERIFY(enSignIn.load());
            QCoro::waitFor(portal->logout());
            QVERIFY(!portal->sessionPersona());
            sigue = true;
            QTRY_VERIFY(answered);
        }
        QCoreApplication::processEvents();
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->sessionCookie());
        QVERIFY(!Preferences::instance().contains("portal_session"));
        QVERIFY(!Preferences::instance().contains("portal_persona"));
        QVERIFY(!secret("portal_password"));
        QCOMPARE(s.logins.load(), during ? 1 : 2); // the restore's, and the one held
    }

    void postRepeatedOnlyOnce()
    {
        PortalStub s;
        s.loginReply = R"({"ok":true})"; // signs in, but the new session is refused as well
        s.refuseAll = true;
        QVERIFY(s.stub.start());
        storeCredentials();
        auto portal = makePortal(s.stub.baseUrl());
        QCoro::waitFor(portal->loadSession());
        const json::Object r = QCoro::waitFor(portal->apiPost("password", {{"a", "1"}}));
        QCOMPARE(json::serialize(r), QByteArray(R"({"ok":false,"error":"No autenticado"})"));
        // The post is refused, the sign-in passes, the repeat is refused, and that refusal is the
        // result. Each of these three posts fetches its own token first, hence 3.
        QCOMPARE(s.posts.load(), 2);
        QCOMPARE(s.logins.load(), 1);
        QCOMPARE(s.tokens.load(), 3);
        // The reply held no person: none is kept, and the saved credentials stay.
        QVERIFY(!portal->sessionPersona());
        QCOMPARE(portal->savedPassword(), kModeloPassword);
    }

    void neverRepeated_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("posts");  // every post the server sees, sign-ins included
        QTest::addColumn<bool>("saved"); // saved credentials present
        QTest::newRow("sign-in") << "login" << 1 << true;
        QTest::newRow("activation") << "activar" << 1 << true;
        QTest::newRow("document lookup") << "documento" << 1 << true;
        QTest::newRow("recovery request") << "solicitar" << 1 << true;
        QTest::newRow("code check") << "verificar" << 1 << true;
        QTest::newRow("recovery change") << "cambiar" << 1 << true;
        QTest::newRow("sign-out") << "logout" << 1 << true;
        QTest::newRow("general post, no saved credentials") << "perfil" << 1 << false;
        // The post and one sign-in make 2. As that sign-in fails, the post is not sent again.
        QTest::newRow("general post: one sign-in, refused otherwise") << "perfil" << 2 << true;
    }
    void neverRepeated()
    {
        QFETCH(QString, operation);
        QFETCH(int, posts);
        QFETCH(bool, saved);
        PortalStub s;
        // The sign-in fails with the same text as an expired session, so a service that went by
        // the text alone would begin a sign-in for the sign-in. The counts below would show it.
        s.loginReply = R"({"ok":false,"error":"No autenticado"})";
        s.refuseAll = true;
        QVERIFY(s.stub.start());
        if (saved)
            storeCredentials();
        auto portal = makePortal(s.stub.baseUrl());
        QCoro::waitFor(portal->loadSession());

        const json::Object r = run(*portal, operation);
        if (operation != "logout")
            QCOMPARE(json::serialize(r), QByteArray(R"({"ok":false,"error":"No autenticado"})"));
        QCOMPARE(s.posts.load() + s.logins.load(), posts);
        // One token fetch per post, sign-ins included.
        QCOMPARE(s.tokens.load(), posts);
        // "No autenticado" is not a refusal of the credentials: they stay (sign-out aside).
        QCOMPARE(portal->savedCorreo().has_value(), saved && operation != "logout");
    }

    void refusedSilentSignInClearsEverything()
    {
        TestServer server;
        auto portal = makePortal(server.baseUrl());
        QVERIFY(json::isTrue(login(*portal, kModeloCorreo, kModeloPassword), "ok"));
        // The password is changed elsewhere (by the recovery code); the saved one is refused.
        auto other = makePortal(server.baseUrl());
        QVERIFY(json::isTrue(QCoro::waitFor(other->recuperarSolicitar(kModeloCorreo)), "ok"));
        const QString code = lastPortalCode(server, kModeloCorreo);
        QVERIFY(json::isTrue(
            QCoro::waitFor(other->recuperarCambiar(kModeloCorreo, code, "Otra.Clave99")), "ok"));

        QSignalSpy changed(portal.get(), &PortalAuthService::changed);
        // The read is refused, the silent sign-in with the old password is refused too, and the
        // caller gets the read's refusal, not the sign-in's. The cookie, the person and the
        // credentials go from memory and from both stores, with one notification.
        const json::Object r = QCoro::waitFor(portal->apiGet("me"));
        QCOMPARE(json::serialize(r), QByteArray(R"({"ok":false,"error":"No autenticado"})"));
        QVERIFY(!portal->sessionCookie());
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->savedCorreo());
        QVERIFY(!portal->savedPassword());
        QVERIFY(!Preferences::instance().contains("portal_session"));
        QVERIFY(!Preferences::instance().contains("portal_persona"));
        QVERIFY(!secret("portal_email"));
        QVERIFY(!secret("portal_password"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(countGets(server, "me"), 1); // not repeated after the refusal
    }

    // Only a refusal of the credentials themselves clears them; a throttle keeps them.
    void otherSignInFailureKeepsEverything_data()
    {
        QTest::addColumn<QString>("error");
        QTest::newRow("maintenance") << "Servicio en mantenimiento";
        QTest::newRow("throttled") << "Demasiados intentos. Espera 15 minutos.";
    }
    void otherSignInFailureKeepsEverything()
    {
        QFETCH(QString, error);
        PortalStub s;
        s.loginReply = "{\"ok\":false,\"error\":\"" + error.toStdString() + "\"}";
        QVERIFY(s.stub.start());
        storeCredentials(R"({"id":7,"nombres":"Eva","roles":["modelo"]})");
        Preferences::instance().setString("portal_session", "APP_SESSID=viejo");
        auto portal = makePortal(s.stub.baseUrl());
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);
        QCoro::waitFor(portal->loadSession()); // "me" is refused, the sign-in fails
        QCOMPARE(s.logins.load(), 1);
        // The old cookie is kept although the server refused it: the failed sign-in brought no
        // other, and the kept credentials let a later request try again.
        QCOMPARE(portal->sessionCookie(), QString("APP_SESSID=viejo"));
        QCOMPARE(json::text(*portal->sessionPersona(), "nombres"), QString("Eva"));
        QCOMPARE(portal->savedPassword(), kModeloPassword);
        QCOMPARE(secret("portal_email"), kModeloCorreo);
        QCOMPARE(changed.count(), 0);
    }

    // ------------------------------------------------------------------------------------
    // Session

    void signInAndActivationKeepTheSession()
    {
        TestServer server;
        auto portal = makePortal(server.baseUrl());
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);

        // A refused sign-in by the user leaves no trace: no person, no credentials, no
        // notification.
        const json::Object refused = login(*portal, kEstudianteCorreo, "mala");
        QCOMPARE(json::text(refused, "error"), QString("Correo o contraseña incorrectos"));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->savedCorreo());
        QVERIFY(!secret("portal_email"));

        const json::Object ok = login(*portal);
        QVERIFY(json::isTrue(ok, "ok"));
        QCOMPARE(changed.count(), 1);
        // The person is kept whole, as the reply had it; the cut to five keys comes when "me"
        // confirms a stored person at start-up, as restoreConfirmedByMe() shows.
        QCOMPARE(json::serialize(*portal->sessionPersona()), json::serialize(ok.at("persona")));
        QVERIFY(portal->esEstudiante());
        QVERIFY(!portal->esModelo());
        QCOMPARE(portal->savedCorreo(), kEstudianteCorreo);
        QCOMPARE(secret("portal_email"), kEstudianteCorreo);
        QCOMPARE(secret("portal_password"), kEstudiantePassword);
        QCOMPARE(Preferences::instance().getString("portal_persona"),
                 QString::fromUtf8(json::serialize(ok.at("persona"))));
        QCOMPARE(Preferences::instance().getString("portal_session"), portal->sessionCookie());
        QVERIFY(!Preferences::instance().contains("session_cookie")); // the staff one

        // The lookup hands back the server's record unchanged.
        const json::Object doc = QCoro::waitFor(portal->consultarDocumento(kSinCorreoDocumento));
        QCOMPARE(json::serialize(doc),
                 QByteArray(R"({"ok":true,"ya_activado":false,"nombre":"Juan José Ospina",)"
                            R"("roles":["modelo"],"tiene_correo":false,"correo":"",)"
                            R"("correo_mask":""})"));
        QCOMPARE(portal->savedCorreo(), kEstudianteCorreo);

        // Activation signs the new person in the same way.
        const json::Object activated = QCoro::waitFor(
            portal->activar("juanjo@correo.test", kSinCorreoDocumento, " Clave Nueva 1 "));
        QVERIFY2(json::isTrue(activated, "ok"), json::serialize(activated).constData());
        QCOMPARE(changed.count(), 2);
        QVERIFY(portal->esModelo());
        QVERIFY(!portal->esEstudiante());
        QCOMPARE(secret("portal_email"), QString("juanjo@correo.test"));
        QCOMPARE(secret("portal_password"), QString(" Clave Nueva 1 "));
        QVERIFY(json::isTrue(QCoro::waitFor(portal->apiGet("me")), "ok"));

        // Recovery leaves the session alone.
        QVERIFY(json::isTrue(QCoro::waitFor(portal->recuperarSolicitar(kModeloCorreo)), "ok"));
        QCOMPARE(portal->savedCorreo(), QString("juanjo@correo.test"));
        // Still 2, one for the sign-in and one for the activation: neither the lookup, the read
        // nor the recovery notifies.
        QCOMPARE(changed.count(), 2);
    }

    void restoreConfirmedByMe()
    {
        TestServer server;
        QString cookie;
        {
            // Leaves a cookie, credentials and a person in the stores, as an earlier run would,
            // then goes away.
            auto first = makePortal(server.baseUrl());
            QVERIFY(json::isTrue(login(*first, kAmbosCorreo, kAmbosPassword), "ok"));
            cookie = *first->sessionCookie();
        }
        // A stored person with more keys and older values than the server's.
        Preferences::instance().setString(
            "portal_persona",
            R"({"foto":"x.jpg","id":0,"nombres":"Antes","roles":["modelo"],"extra":{"a":1}})");
        auto portal = makePortal(server.baseUrl());
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);
        server.clearRequests();
        QCoro::waitFor(portal->loadSession());

        QCOMPARE(portal->sessionCookie(), cookie);
        QCOMPARE(portal->savedCorreo(), kAmbosCorreo);
        QCOMPARE(portal->savedPassword(), kAmbosPassword);
        // Confirmed by "me", the person is cut down to id, nombres, apellidos, correo and roles,
        // in this order and with the server's values: "foto" and "extra" go, and "Antes" is
        // replaced.
        const QByteArray reduced = json::serialize(*portal->sessionPersona());
        QVERIFY2(QRegularExpression(
                     R"(^\{"id":\d+,"nombres":"Sara Isabel","apellidos":"Restrepo",)"
                     R"("correo":"ambos@brivana.test","roles":\["estudiante","modelo"\]\}$)")
                     .match(QString::fromUtf8(reduced))
                     .hasMatch(),
                 reduced.constData());
        QCOMPARE(Preferences::instance().getString("portal_persona"), QString::fromUtf8(reduced));
        // The start-up check does not notify, though the person has changed.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(countPosts(server, "login"), 0);

        // An expired cookie: one silent sign-in, the read repeated, the person reduced.
        server.server().expireAllSessions();
        auto again = makePortal(server.baseUrl());
        QCoro::waitFor(again->loadSession());
        QCOMPARE(countPosts(server, "login"), 1);
        QVERIFY(again->sessionCookie() != cookie);
        QCOMPARE(json::serialize(*again->sessionPersona()), reduced);
    }

    void restoreReduction_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("kept"); // the person after loadSession
        const QString stored = R"({"id":7,"nombres":"Eva","roles":["modelo"],"foto":"f.jpg"})";
        QTest::addColumn<bool>("modelo");
        // A missing key becomes null, a missing or null list of roles becomes an empty one, other
        // keys such as "grupo" are left out, and the id keeps its type: "7" stays a text.
        QTest::newRow("no roles: an empty list, every key present")
            << R"({"ok":true,"persona":{"nombres":"Eva","id":"7","grupo":{"nombre":"G"}}})"
            << R"({"id":"7","nombres":"Eva","apellidos":null,"correo":null,"roles":[]})" << false;
        QTest::newRow("null roles") << R"({"ok":true,"persona":{"id":7,"roles":null}})"
                                    << R"({"id":7,"nombres":null,"apellidos":null,)"
                                       R"("correo":null,"roles":[]})"
                                    << false;
        // ok must be the JSON value true; 1 does not do. In this row and the two below the stored
        // person stays whole, "foto" included, because nothing usable came.
        QTest::newRow("not ok: kept") << R"({"ok":1,"persona":{"id":8}})" << stored << true;
        QTest::newRow("no person: kept") << R"({"ok":true,"persona":[1]})" << stored << true;
        QTest::newRow("not JSON: kept") << "<html></html>" << stored << true;
    }
    void restoreReduction()
    {
        QFETCH(QString, me);
        QFETCH(QString, kept);
        QFETCH(bool, modelo);
        PortalStub s;
        // Nothing is stored but the person, so the read goes without a cookie; the stub must
        // answer it instead of refusing.
        s.refuseOldSession = false;
        s.meReply = me.toStdString();
        QVERIFY(s.stub.start());
        Preferences::instance().setString(
            "portal_persona", R"({"id":7,"nombres":"Eva","roles":["modelo"],"foto":"f.jpg"})");
        auto portal = makePortal(s.stub.baseUrl());
        QCoro::waitFor(portal->loadSession());
        QCOMPARE(s.reads.load(), 1);
        QCOMPARE(QString::fromUtf8(json::serialize(*portal->sessionPersona())), kept);
        QCOMPARE(Preferences::instance().getString("portal_persona"), kept);
        QCOMPARE(portal->esModelo(), modelo);
        QVERIFY(!portal->esEstudiante());
    }

    void restoreWithoutPerson()
    {
        PortalStub s;
        QVERIFY(s.stub.start());
        // Nothing stored, text that is no JSON, JSON that is no object, and bytes that are not
        // UTF-8: 0xC3 opens a two-byte character and 0x28 does not continue it, so fromUtf8() puts
        // a replacement character there and the text is no JSON either.
        for (const char *stored : {"", "no es json", "[1,2]", "{\"a\":\xC3\x28}"}) {
            // init() ran once for the whole loop, so each turn clears for itself.
            clearLocalState();
            if (*stored)
                Preferences::instance().setString("portal_persona", QString::fromUtf8(stored));
            Preferences::instance().setString("portal_session", "APP_SESSID=guardada");
            auto portal = makePortal(s.stub.baseUrl());
            QCoro::waitFor(portal->loadSession());
            QVERIFY(!portal->sessionPersona());
            QCOMPARE(portal->sessionCookie(), QString("APP_SESSID=guardada"));
        }
        // No person, no "me": across the four turns the server has not been asked, though a cookie
        // was there.
        QCOMPARE(s.reads.load(), 0);
    }

    void roles_data()
    {
        QTest::addColumn<QString>("persona");
        QTest::addColumn<bool>("modelo");
        QTest::addColumn<bool>("estudiante");
        QTest::newRow("model") << R"({"roles":["modelo"]})" << true << false;
        QTest::newRow("both") << R"({"roles":["estudiante","modelo"]})" << true << true;
        QTest::newRow("none") << R"({"roles":[]})" << false << false;
        QTest::newRow("no list") << R"({"nombres":"Eva"})" << false << false;
        QTest::newRow("a text, not a list") << R"({"roles":"modelo"})" << false << false;
        // A role counts when an element of the list is exactly that text: capitals, a blank in
        // front, a number or null do not match, and they do not make the person unreadable either.
        QTest::newRow("other forms")
            << R"({"roles":["Modelo"," estudiante",1,null]})" << false << false;
    }
    void roles()
    {
        QFETCH(QString, persona);
        QFETCH(bool, modelo);
        QFETCH(bool, estudiante);
        Preferences::instance().setString("portal_persona", persona);
        // No server: "me" fails and the stored person stays.
        auto portal = makePortal(closedBaseUrl());
        QCoro::waitFor(portal->loadSession());
        QVERIFY(portal->sessionPersona());
        QCOMPARE(portal->esModelo(), modelo);
        QCOMPARE(portal->esEstudiante(), estudiante);
    }

    void logoutEndsBothSides()
    {
        TestServer server;
        auto portal = makePortal(server.baseUrl());
        QVERIFY(json::isTrue(login(*portal), "ok"));
        const QString cookie = *portal->sessionCookie();
        // The staff's session has a key of its own in the preferences, and the portal's sign-out
        // must leave it there.
        Preferences::instance().setString("session_cookie", "PHPSESSID=del-equipo");
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);

        QCoro::waitFor(portal->logout());
        QCOMPARE(countPosts(server, "logout"), 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!portal->sessionCookie()); // "deleted" was not taken, and the local one is gone
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->savedCorreo());
        QVERIFY(!secret("portal_email"));
        QVERIFY(!secret("portal_password"));
        QVERIFY(!Preferences::instance().contains("portal_session"));
        QVERIFY(!Preferences::instance().contains("portal_persona"));
        QCOMPARE(Preferences::instance().getString("session_cookie"),
                 QString("PHPSESSID=del-equipo"));
        // The server ended it too.
        httplib::Client c(server.baseUrl().toStdString());
        // A plain client sends the old cookie. The 401 shows that the server has ended the
        // session, which the empty local state alone would not.
        QCOMPARE(c.Get(kPath + "?accion=me", {{"Cookie", cookie.toStdString()}})->status, 401);
    }

    void logoutWithoutNetwork()
    {
        storeCredentials(R"({"id":7,"roles":["modelo"]})");
        Preferences::instance().setString("portal_session", "APP_SESSID=x");
        auto portal = makePortal(closedBaseUrl());
        QCoro::waitFor(portal->loadSession());
        QVERIFY(portal->sessionPersona());
        QVERIFY(portal->savedCorreo());
        QSignalSpy changed(portal.get(), &PortalAuthService::changed);
        // The post cannot reach a server, yet the local side is cleared and the change notified
        // all the same: signing out must work offline.
        QCoro::waitFor(portal->logout());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!portal->sessionCookie());
        QVERIFY(!portal->sessionPersona());
        QVERIFY(!portal->savedCorreo());
        QVERIFY(!portal->savedPassword());
        QVERIFY(!secret("portal_email"));
        // Looks through the stored keys for "portal" anywhere in the name, so a leftover of the
        // cookie, the person or another portal key would show.
        QVERIFY(Preferences::instance().keys().filter("portal").isEmpty());
    }

    // ------------------------------------------------------------------------------------
    // Failed replies

    void badReplies_data()
    {
        QTest::addColumn<QString>("token");  // how the token fetch is answered
        QTest::addColumn<QString>("answer"); // how the read or the post is answered
        QTest::addColumn<bool>("post");
        QTest::addColumn<QString>("expected"); // the reply, exactly
        const QString conn = R"({"ok":false,"error":"Error de conexión"})";
        // The raw-string mark j is needed because the text has a closing bracket followed by a
        // quote, which would end a string without a mark.
        QTest::newRow("post: HTML")
            << "ok"
            << "html502" << true << R"j({"ok":false,"error":"Error del servidor (502)"})j";
        // A post whose answer is not a JSON object names the status, even 200, while one without
        // an answer reports the connection. Reads report the connection in both cases, as the rows
        // further down show.
        QTest::newRow("post: invalid UTF-8")
            << "ok"
            << "badutf8" << true << R"j({"ok":false,"error":"Error del servidor (200)"})j";
        QTest::newRow("post: an array")
            << "ok"
            << "array" << true << R"j({"ok":false,"error":"Error del servidor (200)"})j";
        // The other way round, an object is handed to the caller as it is, even with status 500.
        QTest::newRow("post: an object with 500 is the reply")
            << "ok"
            << "json500" << true << R"({"ok":false,"error":"Falla interna"})";
        QTest::newRow("post: silence") << "ok"
                                       << "silent" << true << conn;
        // Without a usable token the caller gets the connection's text whatever came back, HTML
        // with a status included.
        QTest::newRow("token: HTML") << "html502"
                                     << "ok" << true << conn;
        QTest::newRow("token: invalid UTF-8") << "badutf8"
                                              << "ok" << true << conn;
        QTest::newRow("token: silence") << "silent"
                                        << "ok" << true << conn;
        QTest::newRow("read: HTML") << "ok"
                                    << "html502" << false << conn;
        QTest::newRow("read: invalid UTF-8") << "ok"
                                             << "badutf8" << false << conn;
        QTest::newRow("read: an array") << "ok"
                                        << "array" << false << conn;
        QTest::newRow("read: an object with 500 is the reply")
            << "ok"
            << "json500" << false << R"({"ok":false,"error":"Falla interna"})";
        QTest::newRow("read: silence") << "ok"
                                       << "silent" << false << conn;
        QTest::newRow("closed port: post") << "closed"
                                           << "closed" << true << conn;
        QTest::newRow("closed port: read") << "closed"
                                           << "closed" << false << conn;
    }
    void badReplies()
    {
        QFETCH(QString, token);
        QFETCH(QString, answer);
        QFETCH(bool, post);
        QFETCH(QString, expected);
        StubServer stub;
        // Answers in the way a row names. "silent" has no branch of its own and ends in hang();
        // "closed" does not get here, because the service is then given an address where no server
        // answers.
        auto respond = [&stub](const QString &how, httplib::Response &res, const char *good) {
            if (how == "ok")
                return jsonReply(res, good);
            if (how == "html502") {
                res.status = 502;
                return res.set_content("<html><body>Mantenimiento</body></html>", "text/html");
            }
            if (how == "badutf8")
                return jsonReply(res, "{\"ok\":true,\"csrf\":\"\xC3\x28\"}");
            if (how == "array")
                return jsonReply(res, "[1,2,3]");
            if (how == "json500")
                return jsonReply(res, R"({"ok":false,"error":"Falla interna"})", 500);
            stub.hang();
        };
        stub.http().Get(kPath, [&](const httplib::Request &req, httplib::Response &res) {
            // A token fetch and a read come to the same path as GET; accion tells which column
            // answers.
            if (req.get_param_value("accion") == "csrf")
                respond(token, res, R"({"ok":true,"csrf":"t"})");
            else
                respond(answer, res, R"({"ok":true})");
        });
        stub.http().Post(kPath, [&](const httplib::Request &, httplib::Response &res) {
            respond(answer, res, R"({"ok":true})");
        });
        QVERIFY(stub.start());
        const QString base = token == "closed" ? closedBaseUrl() : stub.baseUrl();
        auto portal = makePortal(base);
        // Short, so that the silent rows end soon instead of waiting out the usual time limits.
        portal->setTimeouts({std::chrono::milliseconds(300)});
        const json::Object r = post ? QCoro::waitFor(portal->apiPost("perfil", {{"a", "1"}}))
                                    : QCoro::waitFor(portal->apiGet("me"));
        QCOMPARE(QString::fromUtf8(json::serialize(r)), expected);
        // The handlers call respond by reference, and that local is destroyed before the stub,
        // which was declared ahead of it. Stopping here ends the serving while respond still
        // exists.
        stub.stop();
    }

    // init() clears before a test, not after, so what the last one stored is removed here.
    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestPortalAuth)
#include "tst_portal_auth.moc"
