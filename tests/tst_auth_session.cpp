// The staff session: the sign-in exchange and its outcomes, the cookie rules, silent
// re-sign-in on 401, start-up restore, sign-out, theme and profile updates.

#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/jpeg_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/data_cache.h"

#include <QDir>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>

using namespace brivana;
using namespace brivana::test;

namespace {

// The field has several spaces between its name and its value, so reading the token must not
// depend on a single space.
const char *kLoginPage = R"(<html><form method="post">
<input type="hidden" name="csrf"   value="tok123">
</form></html>)";

// A stub of the sign-in exchange: the page (with set-cookie lines), the post's reply and
// the current-user endpoint, each set by the test.
struct LoginStub {
    StubServer stub;
    // Each entry is sent as a Set-Cookie line of its own, as a real server does with several
    // cookies.
    std::vector<std::string> pageCookies;
    int postStatus = 302;
    std::string location = "dashboard.php";
    std::vector<std::string> postCookies;
    std::string postBody;
    int userStatus = 200;
    // A server thread writes this plain string, so the tests read it only after the sign-in call
    // has returned.
    std::string cookieSeenByUser;
    // The counters are atomic because handlers raise them on server threads while the test thread
    // reads them.
    std::atomic<int> posts{0};
    std::atomic<int> userHits{0};

    // The handlers capture this and read the members at each request. Tests therefore fill the
    // members and add further routes before they start the stub.
    LoginStub()
    {
        auto &s = stub.http();
        s.Get("/login.php", [this](const httplib::Request &, httplib::Response &res) {
            for (const auto &c : pageCookies)
                res.headers.emplace("Set-Cookie", c);
            res.set_content(kLoginPage, "text/html");
        });
        s.Post("/login.php", [this](const httplib::Request &, httplib::Response &res) {
            ++posts;
            res.status = postStatus;
            // An empty location sends no Location header at all, which is how the rows with status
            // 200 imitate a page shown again.
            if (!location.empty())
                res.set_header("Location", location);
            for (const auto &c : postCookies)
                res.headers.emplace("Set-Cookie", c);
            res.set_content(postBody, "text/html");
        });
        s.Get("/desktop/api/usuario_actual.php",
              [this](const httplib::Request &req, httplib::Response &res) {
                  ++userHits;
                  cookieSeenByUser = req.get_header_value("Cookie");
                  // The body says ok whatever the status is, so a test that sets 401 or 500 shows
                  // that the status alone makes the check fail.
                  jsonReply(res, R"({"ok":true,"nombre":"Ana","email":"a@b.co","rol":"admin"})",
                            userStatus);
              });
    }
};

// Success and failure are folded into one text, so a failed comparison prints the message the user
// would have seen.
QString login(AuthService &auth, const QString &email = kAdminEmail,
              const QString &password = kAdminPassword)
{
    const auto r = QCoro::waitFor(auth.login(email, password));
    return r.success ? QStringLiteral("OK") : r.message;
}

// The path alone would mix the sign-in page with its post, as both use /login.php, so the method
// is compared too.
int countRequests(TestServer &server, const std::string &method, const QString &path)
{
    int n = 0;
    for (const auto &r : server.requestsTo(path))
        n += r.method == method;
    return n;
}

// This asks the secure store itself, while savedEmail and savedPassword ask the service. Tests
// that check both catch the two drifting apart.
std::optional<QString> secret(const char *key)
{
    return QCoro::waitFor(SecretStore::instance().read(QString::fromLatin1(key)));
}

// Keeps the secure store busy, its jobs running one after another, so that a restore's
// reading of the saved credentials is still under way when the restore ends.
class BusyStore {
public:
    // QCoro tasks begin when they are called, so the writes are queued here without waiting. The
    // read-ahead comes last and so has to wait behind them.
    explicit BusyStore(int jobs)
    {
        for (int i = 0; i < jobs; ++i)
            _jobs.push_back(SecretStore::instance().write("relleno", QString::number(i)));
        SecretStore::instance().readAhead({"auth_email", "auth_password"});
    }
    // The read-ahead is dropped first, then every write is waited for, and only then is the filler
    // removed. Removing it earlier would let a late write put it back.
    ~BusyStore()
    {
        SecretStore::instance().forgetReadAhead();
        for (auto &job : _jobs)
            QCoro::waitFor(std::move(job));
        QCoro::waitFor(SecretStore::instance().remove("relleno"));
    }

private:
    // The tasks are kept so that the destructor can wait for them.
    std::vector<QCoro::Task<void>> _jobs;
};

} // namespace

class TestAuthSession : public QObject {
    Q_OBJECT

private slots:
    void init() { clearLocalState(); }

    // A request refused around a sign-out must not sign the user back in: neither the silent
    // sign-in it began before, still under way when the sign-out ends (waiting for its page,
    // or for the profile check after the server took it), nor one it would begin while the
    // sign-out is under way (the saved credentials are still there then).
    void signOutWinsOverSilentSignIn_data()
    {
        // The held path is where the silent sign-in is stopped. The second column says whether the
        // refused request is sent before the sign-out or while it is under way.
        QTest::addColumn<QString>("heldPath");
        QTest::addColumn<bool>("during");
        QTest::newRow("the sign-in page") << "/login.php" << false;
        QTest::newRow("the profile check") << "/desktop/api/usuario_actual.php" << false;
        QTest::newRow("sent during the sign-out") << "/desktop/api/usuario_actual.php" << true;
    }
    void signOutWinsOverSilentSignIn()
    {
        QFETCH(QString, heldPath);
        QFETCH(bool, during);
        TestServer server;
        QVERIFY(server.ok());
        // The two relays are chained: the service talks to outer, outer to inner and inner to the
        // server. That way the sign-out and a step of the silent sign-in can be held
        // independently.
        test::HoldRelay inner(server.port(), heldPath.toStdString());
        QVERIFY(inner.stub.start());
        test::HoldRelay outer(inner.stub.port(), "/logout.php");
        QVERIFY(outer.stub.start());
        auto auth = makeAuth(outer.stub.baseUrl());
        QCOMPARE(login(*auth), QStringLiteral("OK"));
        // The server forgets the session: the next request is refused and signs in again.
        httplib::Client direct("127.0.0.1", server.port());
        QVERIFY(direct.Get("/logout.php", {{"Cookie", auth->sessionCookie()->toStdString()}}));

        // The hold is set only after the first sign-in, which passes the same paths and would
        // otherwise be stopped itself.
        inner.holdNext();
        bool answered = false;
        // The lambda is a named local because a coroutine reads its captures from the closure,
        // which must outlive every suspension.
        auto refusedBody = [&]() -> QCoro::Task<void> {
            co_await auth->get(QStringLiteral("/desktop/api/dashboard_stats.php"));
            answered = true;
        };
        bool signedOut = false;
        auto signingOutBody = [&]() -> QCoro::Task<void> {
            co_await auth->logout();
            signedOut = true;
        };
        if (during) {
            outer.holdNext();
            auto signingOut = signingOutBody();
            // The refused request is sent only once the sign-out is seen waiting at the relay, so
            // the two are sure to overlap.
            QTRY_COMPARE(outer.held(), 1);
            auto refused = refusedBody();
            // Either outcome ends this wait: the request is answered without a sign-in, or a
            // wrongly begun sign-in has reached its profile check. The checks at the end tell them
            // apart.
            QTRY_VERIFY(answered || inner.held() == 1);
            outer.release();
            QTRY_VERIFY(signedOut);
            QVERIFY(inner.releaseAll());
            QTRY_VERIFY(answered);
        } else {
            auto refused = refusedBody();
            // The silent sign-in now stands at the held path with its outcome still open. The
            // sign-out runs to its end, and the late reply is let through only afterwards.
            QTRY_COMPARE(inner.held(), 1);
            QCoro::waitFor(auth->logout());
            QVERIFY(!auth->hasSession());
            inner.release();
            QTRY_VERIFY(answered);
        }
        // Work queued by the last reply gets its turn before the checks, so a session restored
        // late would still be seen.
        QCoreApplication::processEvents();
        QVERIFY(!auth->hasSession());
        // The disk and the secure store are checked as well as the service, because a session left
        // there would come back at the next start.
        QVERIFY(!Preferences::instance().getString(QStringLiteral("session_cookie")));
        QVERIFY(!Preferences::instance().getString(QStringLiteral("user_data")));
        QVERIFY(!secret("auth_password"));
        if (during) // only the first sign-in checked its profile
            QCOMPARE(inner.served("/desktop/api/usuario_actual.php"), 1);
    }

    // A request refused with the old cookie after another request's silent sign-in has
    // renewed the session is only repeated: no second sign-in.
    void refusalAfterTheRenewalOnlyRepeats()
    {
        TestServer server;
        QVERIFY(server.ok());
        test::HoldRelay relay(server.port(), "/desktop/api/dashboard_stats.php");
        QVERIFY(relay.stub.start());
        auto auth = makeAuth(relay.stub.baseUrl());
        QCOMPARE(login(*auth), QStringLiteral("OK"));
        // The server drops its sessions and the request log is emptied, so the counts below start
        // at 0 and leave out the first sign-in.
        server.server().expireAllSessions();
        server.clearRequests();

        relay.holdNext();
        auto lenta = auth->get(QStringLiteral("/desktop/api/dashboard_stats.php"));
        QTRY_COMPARE(relay.held(), 1); // refused, the refusal held back
        // This request is not held. It gets its 401, signs in once and is repeated, all while the
        // slow one's refusal is still on its way.
        const auto rapida =
            QCoro::waitFor(auth->get(QStringLiteral("/desktop/api/usuario_actual.php")));
        QVERIFY(rapida && rapida->status == 200);
        QCOMPARE(countRequests(server, "POST", "/login.php"), 1);
        relay.release();
        const auto reply = QCoro::waitFor(std::move(lenta));
        QVERIFY(reply && reply->status == 200);
        // The slow request learns of its 401 only now, but the cookie it was sent with is no
        // longer the current one. It is repeated with the new cookie, so the count stays at 1.
        QCOMPARE(countRequests(server, "POST", "/login.php"), 1);
    }

    void extractCookie_data()
    {
        QTest::addColumn<QString>("setCookie");
        QTest::addColumn<QString>("expected");
        // Several cookies can reach the function joined by commas. The session cookie is picked by
        // its name although another stands first, and its attributes are cut off.
        QTest::newRow("PHPSESSID after another with Path")
            << "tracker=1; Path=/, PHPSESSID=abc123; path=/; HttpOnly"
            << "PHPSESSID=abc123";
        // Splitting at every comma would break this expiry date in two, so a comma alone can't
        // mark the next cookie.
        QTest::newRow("ci_session whose expiry holds a comma")
            << "ci_session=xyz; expires=Wed, 21 Oct 2026 07:28:00 GMT; path=/"
            << "ci_session=xyz";
        QTest::newRow("single unrelated cookie") << "other=v; Path=/; Secure"
                                                 << "other=v";
        // With no known session name in the list the first pair is taken: a=1, not b=2.
        QTest::newRow("first pair when none qualifies") << "a=1; Path=/, b=2"
                                                        << "a=1";
        QTest::newRow("empty") << ""
                               << "";
    }
    void extractCookie()
    {
        QFETCH(QString, setCookie);
        QFETCH(QString, expected);
        QCOMPARE(detail::extractCookie(setCookie), expected);
    }

    void errorBox_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("expected");
        // Tags are dropped and each run of spaces and line breaks becomes one space, so the two
        // words end up one space apart.
        QTest::newRow("bold, spaces and a line break")
            << "<div class=\"error-box\" id=\"e\"><b>Cuenta</b>    \n  bloqueada</div>"
            << "Cuenta bloqueada";
        QTest::newRow("no box") << "<p>hola</p>"
                                << "Correo o contraseña incorrectos";
        // A box with nothing but tags and spaces counts as empty and gives the same default text
        // as a page without a box.
        QTest::newRow("empty box") << "<div class=\"error-box\"> <i></i> </div>"
                                   << "Correo o contraseña incorrectos";
        QTest::newRow("entities stay") << "<div class=\"error-box\">A &amp; B</div>"
                                       << "A &amp; B";
    }
    void errorBox()
    {
        QFETCH(QString, page);
        QFETCH(QString, expected);
        QCOMPARE(detail::errorDeLoginHtml(page), expected);
    }

    void signInAgainstServer()
    {
        TestServer server;
        QVERIFY(server.ok());
        auto auth = makeAuth(server.baseUrl());
        QSignalSpy changed(auth.get(), &AuthService::changed);

        // A refused password and an empty one give different texts, yet neither signals a change
        // nor leaves a session.
        QCOMPARE(login(*auth, kAdminEmail, "incorrecta"),
                 QString("Correo o contraseña incorrectos"));
        QCOMPARE(login(*auth, kAdminEmail, ""), QString("Escribe tu correo y tu contraseña."));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!auth->hasSession());

        QCOMPARE(login(*auth), QString("OK"));
        // One sign-in signals one change, although it stores the cookie, the user and the
        // credentials.
        QCOMPARE(changed.count(), 1);
        QVERIFY(auth->sessionCookie()->startsWith("PHPSESSID="));
        QCOMPARE(json::text(*auth->userData(), "rol"), QString("admin"));
        QCOMPARE(Preferences::instance().getString("session_cookie"), auth->sessionCookie());
        QVERIFY(Preferences::instance().getString("user_data")->contains("admin@brivana.test"));
        QCOMPARE(auth->savedEmail(), kAdminEmail);
        // The credentials have to be in the secure store itself, as that is where a later run
        // finds them for its silent sign-in.
        QCOMPARE(secret("auth_email"), kAdminEmail);
        QCOMPARE(secret("auth_password"), kAdminPassword);
    }

    void signInOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("userStatus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("302 dashboard") << 302 << "/dashboard.php"
                                       << "" << 200 << "OK";
        // The address holds both "dashboard" and "login". The first must win, or a good sign-in
        // would be reported as a wrong password.
        QTest::newRow("302 with both words is success") << 302 << "/dashboard.php?from=login"
                                                        << "" << 200 << "OK";
        QTest::newRow("302 login") << 302 << "login.php?error=1"
                                   << "" << 200 << "Correo o contraseña incorrectos";
        QTest::newRow("200 error box")
            << 200 << ""
            << "<div class=\"error-box\">Cuenta <b>inactiva</b></div>" << 200 << "Cuenta inactiva";
        // A redirect to neither page is neither success nor a refusal, so the text carries the
        // status instead of blaming the password.
        QTest::newRow("302 elsewhere") << 302 << "/otra.php"
                                       << "" << 200 << "Error inesperado (302)";
        QTest::newRow("500") << 500 << ""
                             << "fallo" << 200 << "Error inesperado (500)";
        // The post is accepted and only the profile check fails, so the message says that the
        // sign-in itself was right.
        QTest::newRow("profile fails")
            << 302 << "dashboard.php"
            << "" << 500 << "Login correcto pero no se pudo obtener el perfil";
        QTest::newRow("invalid UTF-8 reply") << 200 << ""
                                             << "\xC3\x28" << 200 << "Error de conexión";
    }
    void signInOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QString, body);
        QFETCH(int, userStatus);
        QFETCH(QString, expected);
        LoginStub s;
        s.postStatus = status;
        s.location = location.toStdString();
        // Converting the table's text to QString has already replaced the invalid byte, and
        // converting it back would give valid UTF-8. The raw bytes are therefore written again.
        // The comparison works because its literal is converted in the same way.
        s.postBody = body == "\xC3\x28" ? std::string("\xC3\x28") : body.toStdString();
        s.userStatus = userStatus;
        s.postCookies = {"PHPSESSID=nuevo; path=/"};
        QVERIFY(s.stub.start());
        auto auth = makeAuth(s.stub.baseUrl());
        const QString got = login(*auth);
        QVERIFY2(got.startsWith(expected), qPrintable(got));
        // By then the server has taken the sign-in, and its new cookie is already on disk even
        // though the profile could not be read.
        if (expected == "Login correcto pero no se pudo obtener el perfil")
            QCOMPARE(Preferences::instance().getString("session_cookie"),
                     QString("PHPSESSID=nuevo"));
    }

    void signInCookieRules()
    {
        { // The redirect sets none: the page's PHPSESSID stays and is sent back.
            LoginStub s;
            // Two cookies arrive on separate lines, and the session one is the second. The tracker
            // must be neither kept nor sent back.
            s.pageCookies = {"tracker=1; Path=/", "PHPSESSID=pagina; path=/; HttpOnly"};
            QVERIFY(s.stub.start());
            auto auth = makeAuth(s.stub.baseUrl());
            QCOMPARE(login(*auth), QString("OK"));
            QCOMPARE(*auth->sessionCookie(), QString("PHPSESSID=pagina"));
            QCOMPARE(s.cookieSeenByUser, std::string("PHPSESSID=pagina"));
        }
        { // The redirect's cookie replaces the page's.
            LoginStub s;
            s.pageCookies = {"PHPSESSID=pagina"};
            // The name differs from the page's cookie and the expiry holds a comma, so this covers
            // both the replacement and the cutting.
            s.postCookies = {"ci_session=xyz; expires=Wed, 21 Oct 2026 07:28:00 GMT"};
            QVERIFY(s.stub.start());
            auto auth = makeAuth(s.stub.baseUrl());
            QCOMPARE(login(*auth), QString("OK"));
            QCOMPARE(*auth->sessionCookie(), QString("ci_session=xyz"));
        }
        { // No cookie at all: none held, the check runs without one, and an older
            // session's cookie is not left on disk.
            Preferences::instance().setString("session_cookie", "PHPSESSID=viejo");
            LoginStub s;
            QVERIFY(s.stub.start());
            auto auth = makeAuth(s.stub.baseUrl());
            QCOMPARE(login(*auth), QString("OK"));
            QVERIFY(!auth->sessionCookie());
            // The stub reads a missing Cookie header as an empty string, so this shows that no
            // older cookie was sent along.
            QCOMPARE(s.cookieSeenByUser, std::string());
            QVERIFY(!Preferences::instance().contains("session_cookie"));
        }
    }

    void signInWithoutToken()
    {
        // The field exists but its value is empty, which must count as no token.
        StubServer stub;
        stub.http().Get("/login.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("<form><input name=\"csrf\" value=\"\"></form>", "text/html");
        });
        std::atomic<int> posts{0};
        stub.http().Post("/login.php",
                         [&](const httplib::Request &, httplib::Response &) { ++posts; });
        QVERIFY(stub.start());
        auto auth = makeAuth(stub.baseUrl());
        QCOMPARE(login(*auth), QString("No se pudo obtener el token de seguridad"));
        // Without a token the exchange stops after the page, so the password never leaves the
        // client.
        QCOMPARE(posts.load(), 0);
    }

    void signInTransportFailures()
    {
        auto closed = makeAuth(closedBaseUrl());
        QVERIFY(login(*closed).startsWith("Error de conexión: "));

        TestServer tls(TestServer::Config{.https = true});
        QVERIFY2(tls.ok(), qPrintable(tls.error()));
        // The first service has no CA file and refuses the certificate. The next differs only in
        // being given the server's file, and succeeds.
        auto untrusted = makeAuth(tls.baseUrl());
        QCOMPARE(login(*untrusted),
                 QString("Error de conexión: el certificado del servidor no es válido"));
        auto trusted = makeAuth(tls.baseUrl(), tls.caFile());
        QCOMPARE(login(*trusted), QString("OK"));
    }

    void concurrentReadsShareOneSignIn()
    {
        // The sign-in post is held until all five reads have met their 401, so every read
        // finds the attempt in flight however loaded the machine is.
        StubServer stub;
        // The handlers run on several server threads and share all the values below, so each
        // access during the exchange takes this lock.
        std::mutex m;
        std::condition_variable cv;
        std::string valid = "PHPSESSID=a";
        bool gate = false;
        int refused = 0, posts = 0, userReads = 0;
        auto &s = stub.http();
        s.Get("/login.php", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kLoginPage, "text/html");
        });
        s.Post("/login.php", [&](const httplib::Request &, httplib::Response &res) {
            std::unique_lock lock(m);
            ++posts;
            // Waiting gives the lock up, which lets the reads come in and be counted as refused.
            // The limit of 10 seconds keeps a failing test from hanging when fewer than five
            // arrive.
            if (gate)
                cv.wait_for(lock, std::chrono::seconds(10), [&] { return refused >= 5; });
            res.status = 302;
            res.set_header("Location", "dashboard.php");
            res.set_header("Set-Cookie", valid + "; path=/");
        });
        s.Get("/desktop/api/usuario_actual.php",
              [&](const httplib::Request &req, httplib::Response &res) {
                  std::lock_guard lock(m);
                  ++userReads;
                  if (req.get_header_value("Cookie") == valid) {
                      jsonReply(res, R"({"ok":true,"nombre":"Ana","rol":"admin"})");
                      return;
                  }
                  // Each refusal wakes the held post, which goes on once it counts five. The count
                  // starts at 0, because the first sign-in's check carried a valid cookie.
                  ++refused;
                  cv.notify_all();
                  jsonReply(res, R"({"ok":false,"error":"No autenticado"})", 401);
              });
        QVERIFY(stub.start());
        auto auth = makeAuth(stub.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        {
            std::lock_guard lock(m);
            valid = "PHPSESSID=b"; // the server forgets the session
            gate = true;
            // The first sign-in's post and profile check are taken out of the counts, so what
            // follows belongs to the five reads alone.
            posts = userReads = 0;
        }

        // All five tasks are started before any is waited for. Waiting inside the first loop would
        // run them one by one, and they would never share an attempt.
        std::vector<QCoro::Task<std::optional<HttpReply>>> reads;
        for (int i = 0; i < 5; ++i)
            reads.push_back(auth->get("/desktop/api/usuario_actual.php"));
        for (auto &t : reads) {
            const auto reply = QCoro::waitFor(t);
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
        }
        std::lock_guard lock(m);
        // One post for five refusals: the first starts the sign-in and the other four wait for its
        // result.
        QCOMPARE(posts, 1);
        // Five reads, each repeated once, plus the check inside the sign-in.
        QCOMPARE(userReads, 11);
        QCOMPARE(*auth->sessionCookie(), QString("PHPSESSID=b"));
    }

    // A finished attempt must not be handed to a later refusal, or the second round would wait on
    // an old result and stay signed out.
    void nextUnauthorisedStartsNewAttempt()
    {
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        for (int round = 1; round <= 2; ++round) {
            server.server().expireAllSessions();
            QCOMPARE(QCoro::waitFor(auth->get("/desktop/api/usuario_actual.php"))->status, 200);
            // The first sign-in counts as 1, so round 1 must end at 2 and round 2 at 3.
            QCOMPARE(countRequests(server, "POST", "/login.php"), round + 1);
        }
    }

    void refusedSilentSignInClearsSession()
    {
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        // Someone else changes the password; the saved one is now refused.
        auto other = makeAuth(server.baseUrl());
        // Both services share one local store, but each keeps its own copy of the credentials in
        // memory. The first one therefore goes on using the old password after the second has
        // changed it.
        QCOMPARE(login(*other), QString("OK"));
        const auto changedPw =
            QCoro::waitFor(other->cambiarPassword(kAdminPassword, "Otra.Clave99"));
        QVERIFY(json::isTrue(changedPw, "ok"));
        clearLocalState();
        // The e-mail is put back after the clearing so that the check further down shows the
        // service removing it, not the test.
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        server.server().expireAllSessions();

        QSignalSpy changed(auth.get(), &AuthService::changed);
        const auto reply = QCoro::waitFor(auth->get("/desktop/api/usuario_actual.php"));
        // The caller gets the original 401, as the refused sign-in leaves nothing to repeat the
        // request with.
        QCOMPARE(reply->status, 401);
        QVERIFY(!auth->sessionCookie());
        QVERIFY(!auth->userData());
        QVERIFY(!auth->savedEmail());
        QVERIFY(!auth->savedPassword());
        QVERIFY(!auth->hasSession());
        QVERIFY(!secret("auth_email"));
        // The number of signals is left open. What matters is that those listening hear of the
        // lost session at least once.
        QVERIFY(changed.count() >= 1);
        settle(*other);
    }

    void unauthorisedWithoutCredentialsDropsSession()
    {
        // A stored cookie the server no longer knows, and no saved credentials.
        TestServer server;
        auto &prefs = Preferences::instance();
        // The session is written straight to the preferences, as an earlier run would have left
        // it, and with no credentials beside it.
        prefs.setString("session_cookie", "PHPSESSID=caducada");
        prefs.setString("user_data", R"({"ok":true,"nombre":"Ana","rol":"admin"})");
        prefs.setString("theme_mode", "light");
        auto auth = makeAuth(server.baseUrl());
        QSignalSpy changed(auth.get(), &AuthService::changed);
        QCoro::waitFor(auth->loadSession());
        QVERIFY(!auth->sessionCookie());
        QVERIFY(!auth->userData());
        QVERIFY(!prefs.contains("session_cookie"));
        QVERIFY(!prefs.contains("user_data"));
        // The theme is a setting of the device and not of the session, so it outlives the dropped
        // cookie and user.
        QCOMPARE(auth->themeMode(), ThemeMode::Light);
        QCOMPARE(changed.count(), 1);
        // With nothing saved to sign in with, the 401 ends the session at once and no sign-in is
        // tried.
        QCOMPARE(countRequests(server, "POST", "/login.php"), 0);
    }

    void otherFailureKeepsSession()
    {
        // The cookie is refused, but the sign-in page answers 503. That says nothing about the
        // password, so neither the session nor the credentials may be dropped.
        StubServer stub;
        stub.http().Get("/desktop/api/usuario_actual.php",
                        [](const httplib::Request &, httplib::Response &res) {
                            jsonReply(res, R"({"ok":false,"error":"No autenticado"})", 401);
                        });
        stub.http().Get("/login.php",
                        [](const httplib::Request &, httplib::Response &res) { res.status = 503; });
        QVERIFY(stub.start());
        auto &prefs = Preferences::instance();
        prefs.setString("session_cookie", "PHPSESSID=x");
        prefs.setString("user_data", R"({"ok":true,"nombre":"Ana","rol":"docente"})");
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        QCoro::waitFor(SecretStore::instance().write("auth_password", kAdminPassword));

        auto auth = makeAuth(stub.baseUrl());
        QCoro::waitFor(auth->loadSession());
        QCOMPARE(auth->sessionCookie(), QString("PHPSESSID=x"));
        QVERIFY(auth->hasSession());
        // A second refusal after the start-up one checks that the session is kept again, not only
        // during the restore.
        const auto reply = QCoro::waitFor(auth->get("/desktop/api/usuario_actual.php"));
        QCOMPARE(reply->status, 401);
        QVERIFY(auth->hasSession());
        QCOMPARE(auth->savedPassword(), kAdminPassword);
        QCOMPARE(prefs.getString("session_cookie"), QString("PHPSESSID=x"));
    }

    // A silent sign-in refused by a throttle (the page's error box) keeps the session and the
    // saved credentials and hands the 401 to the caller; the sign-in form shows the box's text.
    void throttledSilentSignInKeepsCredentials()
    {
        LoginStub s;
        s.postStatus = 200;
        s.location.clear();
        s.postBody = "<div class=\"error-box\">Demasiados intentos. Espera 15 minutos.</div>";
        // Every profile check is refused, which sends both the restore and the later read to the
        // silent sign-in.
        s.userStatus = 401;
        QVERIFY(s.stub.start());
        auto &prefs = Preferences::instance();
        prefs.setString("session_cookie", "PHPSESSID=x");
        prefs.setString("user_data", R"({"ok":true,"nombre":"Ana","rol":"admin"})");
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        QCoro::waitFor(SecretStore::instance().write("auth_password", kAdminPassword));

        auto auth = makeAuth(s.stub.baseUrl());
        QSignalSpy changed(auth.get(), &AuthService::changed);
        QCoro::waitFor(auth->loadSession());
        // The restore has already met a 401 of its own, so the count is taken here and only the
        // one attempt of the read below is measured.
        const int posts = s.posts.load();
        const auto reply = QCoro::waitFor(auth->get("/desktop/api/usuario_actual.php"));
        QCOMPARE(reply->status, 401);
        QCOMPARE(s.posts.load(), posts + 1);
        QVERIFY(auth->hasSession());
        QCOMPARE(auth->savedEmail(), kAdminEmail);
        QCOMPARE(auth->savedPassword(), kAdminPassword);
        QCOMPARE(secret("auth_email"), kAdminEmail);
        QCOMPARE(secret("auth_password"), kAdminPassword);
        QCOMPARE(prefs.getString("session_cookie"), QString("PHPSESSID=x"));
        QVERIFY(prefs.contains("user_data"));
        // The failed attempts must not signal a change, since nothing the user sees has changed.
        QCOMPARE(changed.count(), 0);
        // In a silent attempt the box's text goes unseen. Typed into the form, the same
        // credentials bring it to the user.
        QCOMPARE(login(*auth), QString("Demasiados intentos. Espera 15 minutos."));
    }

    void reSignInDoesNotWaitForItself()
    {
        // The sign-in succeeds but the current-user check keeps answering 401.
        LoginStub s;
        // The profile check is itself a request that can meet a 401. If it took the usual path it
        // would wait for the sign-in it belongs to, and neither would ever end.
        s.userStatus = 401;
        s.postCookies = {"PHPSESSID=nuevo"};
        std::atomic<int> reads{0};
        s.stub.http().Get("/desktop/api/lista.php",
                          [&](const httplib::Request &, httplib::Response &res) {
                              ++reads;
                              jsonReply(res, R"({"ok":false})", 401);
                          });
        QVERIFY(s.stub.start());
        auto auth = makeAuth(s.stub.baseUrl());
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        QCoro::waitFor(SecretStore::instance().write("auth_password", kAdminPassword));
        QCoro::waitFor(auth->loadSession()); // no cookie: one silent attempt, which fails
        QCOMPARE(s.posts.load(), 1);
        const auto reply = QCoro::waitFor(auth->get("/desktop/api/lista.php"));
        QCOMPARE(reply->status, 401);
        // The restore made the first post and this read the second, so a failed attempt does not
        // keep the next one from being tried.
        QCOMPARE(s.posts.load(), 2);
        // The read went out once only: without a completed sign-in there is no new session to
        // repeat it with.
        QCOMPARE(reads.load(), 1);
        QCOMPARE(auth->savedEmail(), kAdminEmail);
    }

    void repeatedReadIsNotRetriedTwice()
    {
        LoginStub s;
        s.postCookies = {"PHPSESSID=nuevo"};
        std::atomic<int> reads{0};
        s.stub.http().Get("/desktop/api/lista.php",
                          [&](const httplib::Request &, httplib::Response &res) {
                              ++reads;
                              jsonReply(res, R"({"ok":false})", 401);
                          });
        QVERIFY(s.stub.start());
        auto auth = makeAuth(s.stub.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        const auto reply = QCoro::waitFor(auth->get("/desktop/api/lista.php"));
        QCOMPARE(reply->status, 401);
        // The sign-in works, but this path refuses even the fresh cookie. The read is sent,
        // repeated once and then handed over with its 401, where retrying each refusal would loop
        // for ever.
        QCOMPARE(reads.load(), 2);
        QCOMPARE(s.posts.load(), 2);
        // Its profile check passed, so the session is good and stays, even though this one path
        // refuses it.
        QVERIFY(auth->hasSession());
    }

    void startUpRestore()
    {
        TestServer server;
        { // A restored cookie the server accepts: the user is refreshed, its theme taken.
            auto first = makeAuth(server.baseUrl());
            QCOMPARE(login(*first), QString("OK"));
            first->setTheme(false);
            // The theme is posted in the background, so the test waits for it before the service
            // goes away. Otherwise the server might never hear of it.
            QVERIFY(settle(*first));
        }
        // The local theme is set against the server's, so the light theme seen below can only have
        // come from the profile check.
        Preferences::instance().setString("theme_mode", "dark");
        auto auth = makeAuth(server.baseUrl());
        server.clearRequests();
        QCoro::waitFor(auth->loadSession());
        QVERIFY(auth->hasSession());
        QCOMPARE(auth->themeMode(), ThemeMode::Light);
        QCOMPARE(Preferences::instance().getString("theme_mode"), QString("light"));
        QCOMPARE(countRequests(server, "POST", "/login.php"), 0);

        // Refused cookie with saved credentials: one silent sign-in.
        server.server().expireAllSessions();
        auto again = makeAuth(server.baseUrl());
        QCoro::waitFor(again->loadSession());
        QVERIFY(again->hasSession());
        // The two services hold different cookies, which shows that the second did sign in again
        // and not just keep the refused one.
        QVERIFY(again->sessionCookie() != auth->sessionCookie());
        QCOMPARE(countRequests(server, "POST", "/login.php"), 1);

        // A corrupt user preference is ignored.
        for (const char *corrupt : {"no es json", "[1,2]"}) {
            clearLocalState();
            Preferences::instance().setString("user_data", corrupt);
            auto fresh = makeAuth(server.baseUrl());
            QCoro::waitFor(fresh->loadSession());
            QVERIFY(!fresh->userData());
            QVERIFY(!fresh->hasSession());
        }
    }

    // A verified cookie ends the restore while the saved credentials are still being read;
    // they arrive later, and a sign-out or sign-in straight after is never undone by them.
    void credentialsReadAfterRestore_data()
    {
        QTest::addColumn<QString>("then"); // "", "logout", "login" or "password"
        QTest::newRow("read in the background") << "";
        QTest::newRow("signed out straight after") << "logout";
        QTest::newRow("signed in straight after") << "login";
        QTest::newRow("password changed straight after") << "password";
    }

    void credentialsReadAfterRestore()
    {
        QFETCH(QString, then);
        TestServer server;
        {
            auto first = makeAuth(server.baseUrl());
            QCOMPARE(login(*first), QString("OK"));
            QVERIFY(settle(*first));
        }
        // An older password saved: a sign-in afterwards must replace it for good.
        QCoro::waitFor(SecretStore::instance().write("auth_password", "Vieja.Clave1"));
        auto auth = makeAuth(server.baseUrl());
        // Forty writes are queued ahead of the reading, so the restore can end on the cookie alone
        // before the credentials arrive.
        BusyStore busy(40);
        QCoro::waitFor(auth->loadSession());
        // This is noted at once, before any wait lets the reading finish, but checked only at the
        // end. If the reading was too quick, the test fails instead of passing without having
        // shown anything.
        const bool underWay = !auth->savedEmail();
        QVERIFY(auth->hasSession());
        QCOMPARE(countRequests(server, "POST", "/login.php"), 1); // only the first sign-in

        if (then == "logout") {
            // The reading may still bring the old credentials after the sign-out. They must not
            // land in the service again, nor in the store.
            QCoro::waitFor(auth->logout());
            QTest::qWait(200); // a while in which no late reading may land
            QVERIFY(!auth->savedEmail());
            QVERIFY(!auth->savedPassword());
            QVERIFY(!secret("auth_email"));
            QVERIFY(!secret("auth_password"));
        } else if (then == "login") {
            QCOMPARE(login(*auth), QString("OK"));
            QTest::qWait(200); // a while in which no late reading may land
            // The late reading holds the older password. If it landed now it would undo the
            // sign-in's, and the next silent sign-in would be refused.
            QCOMPARE(auth->savedPassword(), kAdminPassword);
            QCOMPARE(secret("auth_password"), kAdminPassword);
        } else if (then == "password") {
            const auto r = QCoro::waitFor(auth->cambiarPassword(kAdminPassword, "Nueva.Clave1"));
            QVERIFY(json::isTrue(r, "ok"));
            QTest::qWait(200); // a while in which no late reading may land
            // Here the stored password is replaced by a change of password and not by a sign-in,
            // and the late value must lose in the same way.
            QCOMPARE(auth->savedPassword(), QString("Nueva.Clave1"));
            QCOMPARE(secret("auth_password"), QString("Nueva.Clave1"));
        } else {
            QTRY_COMPARE(auth->savedEmail(), kAdminEmail);
            // The older password is taken as it stands: the cookie was accepted, so no sign-in has
            // tried it yet.
            QCOMPARE(auth->savedPassword(), QString("Vieja.Clave1"));
        }
        QVERIFY2(underWay, "the reading had ended with the restore: nothing was shown");
    }

    // A request refused while the saved credentials are still being read waits for them; a
    // sign-out begun meanwhile must keep it from signing in with what was read.
    void signOutWhileARefusalWaitsForTheCredentials()
    {
        TestServer server;
        {
            auto first = makeAuth(server.baseUrl());
            QCOMPARE(login(*first), QString("OK"));
            QVERIFY(settle(*first));
        }
        auto auth = makeAuth(server.baseUrl());
        // The optional lets the test end the busy spell at a chosen point. Far more writes are
        // queued than in the test before, as the reading must outlast a request and its refusal.
        std::optional<BusyStore> busy(std::in_place, 400);
        QCoro::waitFor(auth->loadSession());
        QVERIFY(auth->hasSession());
        // The restore has accepted the cookie by now, so the next request is the first to be
        // refused and to need the credentials.
        server.server().expireAllSessions();
        server.clearRequests();

        bool answered = false;
        auto refusedBody = [&]() -> QCoro::Task<void> {
            co_await auth->get(QStringLiteral("/desktop/api/dashboard_stats.php"));
            answered = true;
        };
        auto refused = refusedBody();
        // The request has to reach the server before the sign-out begins. Otherwise it might never
        // be refused, and the case would not arise.
        QTRY_VERIFY(!server.requestsTo("/desktop/api/dashboard_stats.php").empty());
        // Time for its refusal to come in, after which it waits for the reading; nothing outside
        // the service shows that moment.
        QTest::qWait(100);
        const bool underWay = !auth->savedEmail();
        QCoro::waitFor(auth->logout());
        QTRY_VERIFY(answered);
        // Ending the busy spell waits for the queued writes, so anything that was still waiting
        // behind them has had its chance before the final checks.
        busy.reset();
        QVERIFY2(underWay, "the reading had ended before the sign-out: nothing was shown");
        QTest::qWait(200); // a while in which no silent sign-in may begin
        QVERIFY(!auth->hasSession());
        QVERIFY(!Preferences::instance().contains("session_cookie"));
        // The log was emptied after the first sign-in, so a single post here would be a silent
        // sign-in that the sign-out failed to stop.
        QCOMPARE(countRequests(server, "POST", "/login.php"), 0);
    }

    // The sign-out's own request, refused, takes the usual path: the session is renewed and
    // the sign-out repeated with it, so the server is told; then everything is forgotten.
    void refusedSignOutIsRepeatedWithARenewedSession()
    {
        TestServer server;
        QVERIFY(server.ok());
        // No path is given to hold. The relay serves here to count what passes and to give the
        // refusal set below.
        test::HoldRelay relay(server.port(), {});
        QVERIFY(relay.stub.start());
        auto auth = makeAuth(relay.stub.baseUrl());
        QCOMPARE(login(*auth), QStringLiteral("OK"));
        relay.fix("/logout.php", {401, R"({"ok":false})"});

        QCoro::waitFor(auth->logout());
        // The sign-out goes out once, is refused, and goes out once more after the renewal. It is
        // not tried a third time.
        QCOMPARE(relay.served("/logout.php"), 2);
        // Each sign-in asks for the page and then posts to the same path, so two sign-ins make 2 ×
        // 2 = 4 requests.
        QCOMPARE(relay.bodies("/login.php").size(), 4u); // two page and post exchanges
        QVERIFY(!auth->hasSession());
        QVERIFY(!Preferences::instance().contains("session_cookie"));
        QVERIFY(!Preferences::instance().contains("user_data"));
        QVERIFY(!secret("auth_password"));
    }

    void logoutClearsEverythingButTheme()
    {
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        auth->setTheme(false);
        QVERIFY(settle(*auth));
        // Cached lists belong to the user who signed out and must go, while the start tab set next
        // is a setting of the device and stays.
        DataCache::save("personas", json::Value(json::Array{1, 2}));
        Preferences::instance().setInt("start_tab_all_index", 2);
        QSignalSpy changed(auth.get(), &AuthService::changed);

        QCoro::waitFor(auth->logout());
        // The sign-out clears the cookie, the user, the credentials and the cache, yet signals
        // only once.
        QCOMPARE(changed.count(), 1);
        // At least once: the transport may resend an idempotent GET on a dropped connection.
        QVERIFY(countRequests(server, "GET", "/logout.php") >= 1);
        QVERIFY(!auth->hasSession());
        QVERIFY(!auth->savedEmail());
        QVERIFY(!secret("auth_email"));
        QVERIFY(!secret("auth_password"));
        QVERIFY(!DataCache::load("personas"));
        auto &prefs = Preferences::instance();
        QVERIFY(!prefs.contains("session_cookie"));
        QVERIFY(!prefs.contains("user_data"));
        QCOMPARE(prefs.getString("theme_mode"), QString("light"));
        QCOMPARE(prefs.getInt("start_tab_all_index"), 2);
        QCOMPARE(auth->themeMode(), ThemeMode::Light);
    }

    void themeSwitch()
    {
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        QCOMPARE(auth->themeMode(), ThemeMode::Dark);
        server.clearRequests();
        QSignalSpy changed(auth.get(), &AuthService::changed);
        auth->toggleTheme();
        // The screen must follow the switch at once, so the signal is already counted here
        // although nothing has waited for the network.
        QCOMPARE(changed.count(), 1); // synchronous, before the post
        QCOMPARE(auth->themeMode(), ThemeMode::Light);
        auth->toggleTheme();
        QCOMPARE(auth->themeMode(), ThemeMode::Dark);
        QVERIFY(settle(*auth));
        const auto posts = server.requestsTo("/desktop/api/mi_perfil.php");
        // Both posts go out, each with its own token; they may arrive in either order.
        QCOMPARE(posts.size(), std::size_t(2));
        QStringList bodies;
        // Each body is cut before its token, which can't be known in advance. Sorting then makes
        // the comparison independent of which post arrived first.
        for (const auto &p : posts)
            bodies << QString::fromStdString(p.body).section("&csrf=", 0, 0);
        bodies.sort();
        QCOMPARE(bodies, (QStringList{"accion=tema&tema=dark", "accion=tema&tema=light"}));

        // The server now says dark, but the user chose light in this run: a later
        // session check leaves the theme alone.
        auth->setTheme(false);
        QVERIFY(settle(*auth));
        auto other = makeAuth(server.baseUrl());
        QCOMPARE(login(*other), QString("OK"));
        other->setTheme(true);
        QVERIFY(settle(*other));
        // The profile check in this sign-in brings the other service's dark theme. It is ignored
        // because this service has switched by hand.
        QCOMPARE(login(*auth), QString("OK"));
        QCOMPARE(auth->themeMode(), ThemeMode::Light);
        // A service that has not switched takes the server's theme at its check.
        auto third = makeAuth(server.baseUrl());
        // The preference is set against the server's theme, so the dark theme below can't have
        // been read from disk.
        Preferences::instance().setString("theme_mode", "light");
        QCOMPARE(login(*third), QString("OK"));
        QCOMPARE(third->themeMode(), ThemeMode::Dark);
    }

    void profileAndAvatar()
    {
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        QVERIFY(!auth->avatarUrl());

        // Same e-mail, no current password: no password_actual pair is sent.
        server.clearRequests();
        auto r = QCoro::waitFor(auth->actualizarPerfil(kAdminEmail, "Valeria R.", "", ""));
        QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        QCOMPARE(json::text(*auth->userData(), "nombre"), QString("Valeria R."));
        // The last request to this path is the update just made. A blank current password leaves
        // its pair out, whereas a blank phone is sent as an empty pair, so that it can be cleared.
        const auto body = server.requestsTo("/desktop/api/mi_perfil.php").back().body;
        QVERIFY(body.find("password_actual") == std::string::npos);
        QVERIFY(body.find("telefono=&csrf=") != std::string::npos);

        // A new e-mail is saved for silent sign-ins.
        r = QCoro::waitFor(
            auth->actualizarPerfil("jefa@brivana.test", "Valeria R.", kAdminPassword, "300 1"));
        QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        // The server now knows the account by the new e-mail. With the old one still saved, the
        // next silent sign-in would be refused.
        QCOMPARE(auth->savedEmail(), QString("jefa@brivana.test"));
        QCOMPARE(secret("auth_email"), QString("jefa@brivana.test"));

        // The password change updates the saved one.
        r = QCoro::waitFor(auth->cambiarPassword(kAdminPassword, "Nueva.Clave1"));
        QVERIFY(json::isTrue(r, "ok"));
        QCOMPARE(secret("auth_password"), QString("Nueva.Clave1"));
        // A change the server refuses must leave the saved password alone, as the account still
        // has the earlier one.
        r = QCoro::waitFor(auth->cambiarPassword("mal", "Otra.Clave1"));
        QVERIFY(!json::isTrue(r, "ok"));
        QVERIFY(!json::text(r, "error").isEmpty());
        QCOMPARE(auth->savedPassword(), QString("Nueva.Clave1"));

        const QByteArray jpeg = test::wholeJpeg();
        r = QCoro::waitFor(auth->subirAvatar(jpeg));
        QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        const auto url = auth->avatarUrl();
        // The profile holds only a file name, and the address is put together from the service's
        // own base and the upload folder.
        QVERIFY(url && url->startsWith(server.baseUrl() + "/uploads/perfiles/"));
        // The stored photo is served without session headers.
        HttpClient plain(ServerConfig{server.baseUrl(), {}});
        HttpRequest imgReq;
        imgReq.url = QUrl(*url);
        const auto img = QCoro::waitFor(plain.send(imgReq));
        QVERIFY(img);
        QCOMPARE(img.reply->status, 200);
        // The photo comes back byte for byte, so it was neither re-encoded nor cut short on the
        // way.
        QCOMPARE(img.reply->body, jpeg);
    }

    // An upload met by an expired session joins the silent sign-in and is sent once more (a
    // 401 stored nothing): the second of two uploads succeeds, its photo stored once.
    void uploadAfterTheSessionExpired_data()
    {
        QTest::addColumn<bool>("avatar");
        QTest::newRow("a person's photo") << false;
        QTest::newRow("the avatar") << true;
    }
    void uploadAfterTheSessionExpired()
    {
        QFETCH(bool, avatar);
        TestServer server;
        auto auth = makeAuth(server.baseUrl());
        QCOMPARE(login(*auth), QString("OK"));
        const QString path = avatar ? QStringLiteral("/desktop/api/subir_avatar.php")
                                    : QStringLiteral("/desktop/api/subir_foto_polaroid.php");
        const QDir folder(server.uploadsDir() + (avatar ? "/perfiles" : "/personas"));
        // One lambda covers both kinds of upload, so the expiry steps below are the same for each
        // and only the path and the folder differ.
        auto upload = [&]() -> json::Object {
            if (avatar)
                return QCoro::waitFor(auth->subirAvatar(test::wholeJpeg()));
            const Fields fields{{"persona_id", "1"}, {"tipo", "book"}};
            const HttpResult r = QCoro::waitFor(auth->postMultipart(
                path, fields, FilePart{"foto", "f.jpg", "image/jpeg", test::wholeJpeg()},
                std::chrono::seconds(20)));
            // A transport failure or a body that is no object becomes an empty object. The ok
            // check then fails with a readable message instead of reading a missing reply.
            return r ? json::parseObject(r.reply->body).value_or(json::Object()) : json::Object();
        };
        json::Object r = upload();
        QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        // The folder is listed after the first upload, so only what the second one adds is
        // measured.
        const QStringList before = folder.entryList(QDir::Files);

        server.server().expireAllSessions();
        r = upload();
        QVERIFY2(json::isTrue(r, "ok"), json::serialize(r).constData());
        QCOMPARE(countRequests(server, "POST", "/login.php"), 2);
        // Three posts for two uploads: the first, the second with its 401, and the second repeated
        // after the sign-in. The login count of 2 is the first sign-in and the silent one.
        QCOMPARE(countRequests(server, "POST", path), 3);
        const QStringList after = folder.entryList(QDir::Files);
        // For the avatar the test compares names: the service must point at the file just stored,
        // and that file must exist. For a person's photo it counts exactly one new file, so the
        // refused post stored nothing.
        if (avatar) {
            QCOMPARE(auth->avatarUrl()->section('/', -1), json::text(r, "foto_perfil"));
            QVERIFY(after.contains(json::text(r, "foto_perfil")));
        } else {
            QCOMPARE(after.size(), before.size() + 1);
        }
        QVERIFY(auth->hasSession());
    }

    void userDataMergeAndAvatarWithoutName()
    {
        StubServer stub;
        stub.http().Post("/desktop/api/subir_avatar.php",
                         [](const httplib::Request &, httplib::Response &res) {
                             jsonReply(res, R"({"ok":true})");
                         });
        QVERIFY(stub.start());
        auto auth = makeAuth(stub.baseUrl());
        json::Object u;
        u["ok"] = true;
        u["nombre"] = "Ana";
        u["foto_perfil"] = "a.jpg";
        auth->updateUserData(u);
        QCOMPARE(auth->avatarUrl(), stub.baseUrl() + "/uploads/perfiles/a.jpg");
        json::Object change;
        change["nombre"] = "Eva";
        change["nuevo"] = 1;
        // The change names only two keys. The others, such as foto_perfil, keep their values, so a
        // partial update does not wipe the user.
        auth->updateUserData(change);
        // A key already present keeps its place; new keys go last.
        QCOMPARE(json::serialize(*auth->userData()),
                 QByteArray(R"({"ok":true,"nombre":"Eva","foto_perfil":"a.jpg","nuevo":1})"));
        const auto r = QCoro::waitFor(auth->subirAvatar("\xFF\xD8\xFF"));
        QVERIFY(json::isTrue(r, "ok"));
        // The upload was accepted but its reply names no file. The old a.jpg is dropped, so the
        // service stops offering an address that may no longer be the current photo.
        QVERIFY(!auth->avatarUrl());
    }

    // The last test leaves a user behind, and no further init would clear it.
    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestAuthSession)
#include "tst_auth_session.moc"
