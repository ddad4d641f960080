// brivana-server under attack, over real HTTP on loopback: code and password guessing, oversized
// and slow requests, session floods, timing, readers beside writers and hostile input. Each case
// checks what the server answers and that normal use goes on right after.

#include "support/jpeg_fixture.h"
#include "support/portal_fixture.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <httplib.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace brivana::test;
using namespace std::chrono_literals;
using namespace std::string_literals;
using Limits = brivana::server::Limits;
using Clock = std::chrono::steady_clock;

namespace {

using Fields = FormFields;

// Accounts and passwords the cases post as they stand, so the server each case starts has to know
// them. The portal's own accounts come from its fixture.
const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";
const std::string kDocente = "docente@brivana.test";
const std::string kDocentePassword = "Brivana.Docente1";
// Compared word for word with the server's error texts, so a change of wording there has to be
// made here too.
const QString kBadCode = QStringLiteral("El código no es válido o ya venció.");
const QString kWrongCredentials = QStringLiteral("Correo o contraseña incorrectos");
const std::string kForm = "application/x-www-form-urlencoded";
// A count that no case here gets near (the longest run is 300 requests), with waits of 1 ms, so a
// rule set to this is as good as off.
const Limits::Rule kGenerous{100000, 1h, 1ms, 1ms};

// A body that is not a JSON object gives an empty object, whose fields read as false, "" or 0. A
// check that "ok" is false therefore passes on garbage too, which is why refusals are also checked
// by their error text or by what the server did.
QJsonObject jsonOf(const std::string &body)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

// The limits with every guessing rule out of the way, for cases about something else.
Limits openLimits()
{
    // Only the six guessing rules are replaced; sizes, deadlines and session caps keep their
    // defaults. A case that wants one rule tight sets it after this call, since the call
    // overwrites all six.
    Limits l;
    l.codeRequestsPerAccount = l.codeRequestsOverall = kGenerous;
    l.wrongCodesPerAccount = l.wrongCodesOverall = kGenerous;
    l.signInFailuresPerAccount = l.signInFailuresOverall = kGenerous;
    return l;
}

// One HTTP client with the staff and portal cookies it was given.
class Client {
public:
    // Cookies are kept per object, so two Clients are two separate visitors even though both come
    // from 127.0.0.1.
    explicit Client(const TestServer &s)
        : _cli(s.baseUrl().toStdString())
    {
        // A server that stops answering gives an empty result after 10 s instead of hanging the
        // run.
        _cli.set_read_timeout(10, 0);
    }

    // Requests made straight on this object skip the cookie handling of get() and post(): the
    // caller has to pass the Cookie header itself, and cookies set by the reply are not kept.
    httplib::Client &http() { return _cli; }

    // get() and post() send the cookies held so far and take over what the reply sets. The result
    // is empty when no reply came, so it has to be tested before it is dereferenced unless the
    // server is known to answer.
    httplib::Result get(const std::string &path) { return _keep(_cli.Get(path, _headers())); }
    // Adds no token of its own: a form that needs "csrf" gets it from the caller.
    httplib::Result post(const std::string &path, const Fields &fields)
    {
        return _keep(_cli.Post(path, _headers(), encodeForm(fields), kForm));
    }

    // The sign-in form's post: the redirect's target ("dashboard.php" or "login.php?error=1").
    std::string signIn(const std::string &email, const std::string &password)
    {
        // The page has to come first: its reply sets the session cookie and carries the token, and
        // the post must send the two together. From name="csrf" value="ab12" the pattern captures
        // ab12. If the page does not load, the token is empty and the post goes out without a
        // valid one.
        const auto page = get("/login.php");
        static const QRegularExpression token("name=\"csrf\"\\s+value=\"([^\"]+)\"");
        const std::string csrf =
            token.match(QString::fromStdString(page ? page->body : "")).captured(1).toStdString();
        const auto r =
            post("/login.php", {{"email", email}, {"password", password}, {"csrf", csrf}});
        // Only a redirect counts. A page answered with 200, as a throttled account gets, gives "",
        // so comparing with "login.php?error=1" also tells a wrong password from a refusal to try
        // it.
        return r && r->status == 302 ? r->get_header_value("Location") : std::string();
    }

    // Asks for a fresh token under the session cookie held now, so it belongs to the signed-in
    // session only if signIn() came before.
    std::string csrf()
    {
        return jsonOf(get("/desktop/api/csrf_token.php")->body)["csrf"].toString().toStdString();
    }

    // A portal post after a token fetch, as the portal client does.
    QJsonObject portal(Fields fields)
    {
        // The token is fetched first so that a session cookie set by that reply is already held
        // when the post goes out. The fields are taken by value, so adding "csrf" leaves the
        // caller's list alone. No reply to the post gives an empty object, which reads as not ok
        // with an empty error.
        const auto token = get(kPortalPath.toStdString() + "?accion=csrf");
        fields.emplace_back("csrf", jsonOf(token->body)["csrf"].toString().toStdString());
        const auto r = post(kPortalPath.toStdString(), fields);
        return r ? jsonOf(r->body) : QJsonObject();
    }

    // Open to the cases: clearing it turns the client into a new visitor, and reading PHPSESSID
    // out of it lets another connection use the same session.
    std::map<std::string, std::string> cookies;

private:
    // Joins the cookies into one header, such as "a=1; b=2". With none held there is no Cookie
    // header at all, rather than an empty one.
    httplib::Headers _headers() const
    {
        std::string cookie;
        for (const auto &[k, v] : cookies)
            cookie += (cookie.empty() ? "" : "; ") + k + "=" + v;
        return cookie.empty() ? httplib::Headers() : httplib::Headers{{"Cookie", cookie}};
    }
    // Each reply passes through here, so a session id the server changes, for example at sign-in,
    // replaces the old one before the next request. Only name and value are kept; path, expiry and
    // the other attributes are ignored.
    httplib::Result _keep(httplib::Result r)
    {
        if (r)
            for (const auto &[k, v] : r->headers)
                if (k == "Set-Cookie") {
                    // In "PHPSESSID=abc; path=/" the "=" is at 9 and the ";" at 13, so the value
                    // is the 3 characters from 10 on. With no ";" the length comes out huge and
                    // substr stops at the end of the string, which is again the whole value.
                    const auto eq = v.find('='), semi = v.find(';');
                    const std::string value = v.substr(eq + 1, semi - eq - 1);
                    // This value is how the server takes a cookie back, so the cookie is dropped
                    // instead of being sent on as "deleted".
                    if (value == "deleted")
                        cookies.erase(v.substr(0, eq));
                    else
                        cookies[v.substr(0, eq)] = value;
                }
        return r;
    }

    httplib::Client _cli;
};

// A bare TCP connection for what no HTTP client would send.
class Raw {
public:
    // `from`: the loopback address to connect from (127.0.0.1 unless given).
    explicit Raw(int port, const char *from = nullptr)
    {
        // The descriptor is close-on-exec, so a child process would not inherit it and keep the
        // connection open after the destructor has run.
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (from) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The outcome is kept rather than raised, for the cases to check with connected(). The
        // kernel completes the handshake, so success does not yet mean the server has accepted the
        // connection.
        _connected = ::connect(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Raw() { ::close(_fd); }
    // The object owns its descriptor. A copy would close the same number twice, the second time
    // perhaps after it had been given to another connection.
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool connected() const { return _connected; }
    int fd() const { return _fd; }
    // Loops because one call may take only part of the data. MSG_NOSIGNAL turns a write to a
    // closed connection into an error; the default SIGPIPE would end the whole test program. False
    // means the peer is gone, which some cases expect.
    bool send(std::string_view data)
    {
        while (!data.empty()) {
            const auto n = ::send(_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // What arrives until the peer closes, `until` shows up, or `timeout` passes.
    std::string read(std::chrono::milliseconds timeout, std::string_view until = {})
    {
        // The end is fixed once, so a peer that keeps sending single bytes cannot stretch the wait
        // past the timeout.
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end) {
            pollfd p{_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            // Less than a millisecond left rounds down to 0, which would make poll return at once
            // and the loop spin; a negative value would wait without end. The floor of 1 rules out
            // both. A timeout or an interrupted call goes back to the clock check.
            if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0)
                continue;
            char buf[65536];
            const auto n = ::recv(_fd, buf, sizeof buf, 0);
            // Zero is an orderly close and a negative result an error such as a reset; both count
            // as closed. Running out of time leaves the flag false, so a caller can tell a silent
            // connection from one the server has dropped.
            if (n <= 0) {
                closed = true;
                break;
            }
            received.append(buf, static_cast<std::size_t>(n));
            // Searched in all that was received and not just the last piece, since the mark may be
            // split between two reads.
            if (!until.empty() && received.find(until) != std::string::npos)
                break;
        }
        return received;
    }

    // Both last as long as the connection: read() appends to what earlier calls received, and the
    // closed flag is not reset.
    std::string received;
    bool closed = false;

private:
    int _fd = -1;
    bool _connected = false;
};

// In "HTTP/1.1 413 ..." the prefix takes 9 characters and the code the next 3, hence the minimum
// of 12. No reply, a cut one or another protocol version gives -1, which matches no expected
// status.
int statusOf(const std::string &reply)
{
    return reply.starts_with("HTTP/1.1 ") && reply.size() >= 12 ? std::stoi(reply.substr(9, 3))
                                                                : -1;
}

// The permission bits of a file or folder.
unsigned modeOf(const QString &path)
{
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100600
    // becomes 0600. A path that cannot be read gives all ones, which no masked mode can equal, so
    // a missing file fails the comparison.
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 07777u : ~0u;
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: for 150
// samples, the one at index 75. A median is used because a few stalled requests would pull an
// average far off.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

// Qt Test runs each private slot as a case, once per row of its _data slot where there is one.
// Each case starts its own TestServer, so failure counts, sessions and changed passwords or photos
// do not carry over. A failed check returns from the slot at once.
class TestServerAttacks : public QObject {
    Q_OBJECT

private slots:
    // ---------------------------------------------------------------------------------------
    // Guessing: codes and passwords, per target account and over all of them. The limits are
    // shortened where a case waits; the rules are the production ones.

    // What a neighbour does right after someone on the same address (every client here is
    // 127.0.0.1) spent a run of attempts on made-up targets: it succeeds, with the production
    // limits.
    void madeUpTargetsDoNotLockOutOthers_data()
    {
        // The row's name is also its action: the case picks its path by how the text starts and
        // ends, so renaming a row can change what it tests. Whatever ends in none of the known
        // ways is taken as the document look-up.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("attempts");
        for (const char *a : {"staff sign-in", "portal sign-in", "staff code request",
                              "portal code request", "staff code", "portal code"})
            QTest::newRow(a) << a << 31;
        QTest::newRow("document look-up") << "document look-up" << 11;
    }

    void madeUpTargetsDoNotLockOutOthers()
    {
        QFETCH(QString, action);
        QFETCH(int, attempts);
        // Started without a Config on purpose: the limits in force are the defaults.
        TestServer server;
        QVERIFY(server.ok());
        Client c(server);
        const bool portal = action.startsWith("portal");
        const std::string email = portal ? kModeloCorreo.toStdString() : kDocente;
        // Staff and portal go through the same steps under different names: the staff form posts
        // "email" to its own address, while the portal posts "correo" to the shared path with a
        // token.
        const auto requestCode = [&](const std::string &e) {
            return portal ? c.portal({{"accion", "recuperar_solicitar"}, {"correo", e}})
                          : jsonOf(c.post("/desktop/api/recuperar_password.php",
                                          {{"accion", "solicitar"}, {"email", e}})
                                       ->body);
        };
        // The staff action only verifies the code. The portal's is the one that changes the
        // password, posted here with no new password, and a right code must still get ok.
        const auto tryCode = [&](const std::string &e, const std::string &code) {
            return portal ? c.portal(
                                {{"accion", "recuperar_cambiar"}, {"correo", e}, {"codigo", code}})
                          : jsonOf(c.post("/desktop/api/recuperar_password.php",
                                          {{"accion", "verificar"}, {"email", e}, {"codigo", code}})
                                       ->body);
        };
        // A different address for each attempt, so no single account collects more than one
        // failure and only what is counted across accounts, or for the client's address, can fill
        // up.
        const auto madeUp = [](int i) { return "nadie" + std::to_string(i) + "@brivana.test"; };

        if (action.endsWith("sign-in")) {
            for (int i = 0; i < attempts; ++i) {
                if (portal)
                    c.portal({{"accion", "login"}, {"correo", madeUp(i)}, {"password", "mala"}});
                else
                    c.signIn(madeUp(i), "mala-clave");
            }
            if (portal) {
                const QJsonObject r = c.portal({{"accion", "login"},
                                                {"correo", email},
                                                {"password", kModeloPassword.toStdString()}});
                QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
            } else {
                // The staff row signs in as the administrator, an account with no failures of its
                // own.
                QCOMPARE(c.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
            }
        } else if (action.endsWith("code request")) {
            for (int i = 0; i < attempts; ++i)
                requestCode(madeUp(i));
            QVERIFY(requestCode(email)["ok"].toBool());
            // The reply can arrive before the code has gone out, so the background work has to
            // finish before the code is looked up.
            server.server().waitForBackgroundWork();
            const QString code = portal ? lastPortalCode(server, QString::fromStdString(email))
                                        : server.lastCode(QString::fromStdString(email));
            QCOMPARE(code.size(), 6);
        } else if (action.endsWith("code")) {
            // The real code is issued before the run of wrong ones, so the last step shows that
            // guesses on other accounts neither use it up nor block it.
            QVERIFY(requestCode(email)["ok"].toBool());
            server.server().waitForBackgroundWork();
            const QString code = portal ? lastPortalCode(server, QString::fromStdString(email))
                                        : server.lastCode(QString::fromStdString(email));
            QCOMPARE(code.size(), 6);
            for (int i = 0; i < attempts; ++i)
                tryCode(madeUp(i), "000000");
            const QJsonObject r = tryCode(email, code.toStdString());
            QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
        } else {
            // Document numbers 4000000 to 4000010, each tried once, then one that the fixture
            // holds.
            for (int i = 0; i < attempts; ++i)
                c.portal({{"accion", "documento"}, {"documento", std::to_string(4000000 + i)}});
            const QJsonObject r = c.portal(
                {{"accion", "documento"}, {"documento", kPendienteDocumento.toStdString()}});
            QVERIFY2(r["ok"].toBool(), qPrintable(r["error"].toString()));
        }
    }

    // A target past its limit is told to wait, in whole minutes, never given the answer of a
    // wrong password, a wrong code or a code sent; and not for good.
    void throttledTargetIsToldToWait_data()
    {
        QTest::addColumn<QString>("action");
        for (const char *a : {"staff sign-in", "portal sign-in", "staff code request",
                              "portal code request", "staff code", "portal code"})
            QTest::newRow(a) << a;
    }

    void throttledTargetIsToldToWait()
    {
        QFETCH(QString, action);
        TestServer::Config config;
        // Two attempts get their normal answer and the third is refused. These replace only the
        // per-account rules; the overall ones stay at their defaults.
        config.limits.signInFailuresPerAccount = {2, 1min, 90s, 90s};
        config.limits.codeRequestsPerAccount = {2, 1min, 90s, 90s};
        config.limits.wrongCodesPerAccount = {2, 1min, 90s, 90s};
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        const bool portal = action.startsWith("portal");
        const std::string email = portal ? kModeloCorreo.toStdString() : kDocente;
        // The 90 s wait is told as 1.5 minutes rounded up. Any remainder above 60 s still reads as
        // 2, so a slow run has about half a minute to spare before the text would change.
        const QString wait = QStringLiteral("Demasiados intentos. Espera 2 minutos.");
        const auto requestCode = [&] {
            return portal ? c.portal({{"accion", "recuperar_solicitar"}, {"correo", email}})
                          : jsonOf(c.post("/desktop/api/recuperar_password.php",
                                          {{"accion", "solicitar"}, {"email", email}})
                                       ->body);
        };
        const auto tryCode = [&](const std::string &code) {
            return portal
                       ? c.portal(
                             {{"accion", "recuperar_cambiar"}, {"correo", email}, {"codigo", code}})
                       : jsonOf(
                             c.post("/desktop/api/recuperar_password.php",
                                    {{"accion", "verificar"}, {"email", email}, {"codigo", code}})
                                 ->body);
        };

        // Handled apart from the others because the staff form answers with a page or a redirect
        // and not with JSON, so there is no "error" field for the shared checks at the end.
        if (action == "staff sign-in") {
            for (int i = 0; i < 2; ++i)
                QCOMPARE(c.signIn(kDocente, "mala-clave"), std::string("login.php?error=1"));
            // The right password is not even tried: the page's error box says why.
            const auto page = c.get("/login.php");
            static const QRegularExpression token("name=\"csrf\"\\s+value=\"([^\"]+)\"");
            const std::string csrf =
                token.match(QString::fromStdString(page->body)).captured(1).toStdString();
            // Posted by hand because signIn() returns only a redirect's target, and here the page
            // itself is what matters.
            const auto r =
                c.post("/login.php",
                       {{"email", kDocente}, {"password", kDocentePassword}, {"csrf", csrf}});
            QVERIFY(r);
            QCOMPARE(r->status, 200);
            // Skips any further attributes of the tag and takes the shortest text up to the first
            // closing div, so later boxes on the page are not swallowed.
            static const QRegularExpression box("class=\"error-box\"[^>]*>(.*?)</div>");
            QCOMPARE(box.match(QString::fromStdString(r->body)).captured(1), wait);
            // Another account on the same address signs in meanwhile.
            QCOMPARE(Client(server).signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
            return;
        }
        // Each branch below leaves its third, refused answer here, and the two checks at the end
        // are the same for all.
        QJsonObject refused;
        if (action == "portal sign-in") {
            for (int i = 0; i < 2; ++i)
                QCOMPARE(
                    c.portal(
                         {{"accion", "login"}, {"correo", email}, {"password", "mala"}})["error"]
                        .toString(),
                    kWrongCredentials);
            // The right password on the third try: if the limit let it through, the answer would
            // be ok and the checks at the end would fail.
            refused = c.portal({{"accion", "login"},
                                {"correo", email},
                                {"password", kModeloPassword.toStdString()}});
            // Another student on the same address gets in while the first account waits, so the
            // refusal belongs to the account and not to the address.
            QVERIFY(c.portal({{"accion", "login"},
                              {"correo", kEstudianteCorreo.toStdString()},
                              {"password", kEstudiantePassword.toStdString()}})["ok"]
                        .toBool());
        } else if (action.endsWith("code request")) {
            for (int i = 0; i < 2; ++i)
                QVERIFY(requestCode()["ok"].toBool());
            server.server().waitForBackgroundWork();
            // Remembered so that a code sent by the refused request would show up as a different
            // last code. The second wait below is needed for the same reason: a code still on its
            // way would otherwise go unnoticed.
            const QString before = portal ? lastPortalCode(server, QString::fromStdString(email))
                                          : server.lastCode(QString::fromStdString(email));
            refused = requestCode();
            server.server().waitForBackgroundWork();
            // No code sent, and none said to be.
            QCOMPARE(portal ? lastPortalCode(server, QString::fromStdString(email))
                            : server.lastCode(QString::fromStdString(email)),
                     before);
        } else {
            QVERIFY(requestCode()["ok"].toBool());
            server.server().waitForBackgroundWork();
            const QString code = portal ? lastPortalCode(server, QString::fromStdString(email))
                                        : server.lastCode(QString::fromStdString(email));
            // The real code could happen to be 000000, and the "wrong" tries would then succeed;
            // in that case 111111 is used.
            const std::string wrong = code == "000000" ? "111111" : "000000";
            for (int i = 0; i < 2; ++i)
                QCOMPARE(tryCode(wrong)["error"].toString(), kBadCode);
            // The right code, refused all the same once two wrong ones have been tried.
            refused = tryCode(code.toStdString());
        }
        QCOMPARE(refused["ok"].toBool(), false);
        QCOMPARE(refused["error"].toString(), wait);
    }

    // Once the wait is over the account goes on.
    void throttleEnds_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("staff") << false;
        QTest::newRow("portal") << true;
    }

    void throttleEnds()
    {
        QFETCH(bool, portal);
        TestServer::Config config;
        config.limits = openLimits();
        // Short waits let the case see the end of one. The generous overall rules make sure that
        // what is waited for is the account's own limit.
        config.limits.signInFailuresPerAccount = {2, 1min, 300ms, 300ms};
        config.limits.wrongCodesPerAccount = {2, 1min, 300ms, 300ms};
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        const std::string email = portal ? kModeloCorreo.toStdString() : kDocente;
        const std::string password = portal ? kModeloPassword.toStdString() : kDocentePassword;
        const auto signIn = [&](const std::string &p) {
            if (portal)
                return c.portal({{"accion", "login"}, {"correo", email}, {"password", p}})["ok"]
                    .toBool();
            return c.signIn(email, p) == "dashboard.php";
        };
        for (int i = 0; i < 2; ++i)
            QVERIFY(!signIn("mala-clave"));
        // Refused although the password is right, which shows the wait is in force before the next
        // line looks for its end.
        QVERIFY(!signIn(password));
        // The sign-in is repeated until it works, so this also shows that tries refused during the
        // wait do not keep pushing its end further away.
        QTRY_VERIFY_WITH_TIMEOUT(signIn(password), 5000);
    }

    // Past the budget over all accounts, sign-ins are slowed to one turn at a time, not
    // refused; an account that has not failed does not wait its turn.
    void overallBudgetSlowsDown()
    {
        TestServer::Config config;
        config.limits = openLimits();
        // Only the overall rule is tight: after 3 failures, turns come 200 ms apart. The
        // per-account rule stays generous, so the same account can go on failing without being
        // refused.
        config.limits.signInFailuresOverall = {3, 1min, 200ms, 5s};
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.signIn(kDocente, "mala-clave"), std::string("login.php?error=1"));
        // Each further one waits its turn, 200 ms after the one before, and gets its real answer.
        const auto start = Clock::now();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(c.signIn(kDocente, "mala-clave"), std::string("login.php?error=1"));
        // Even if the first of the four gets its turn at once, the fourth comes 3 x 200 = 600 ms
        // after it. The bound of 550 ms leaves a little room for timer rounding.
        QVERIFY(Clock::now() - start >= 550ms);
        // The account that failed seven times still gets in with the right password, and after it
        // one that has not failed at all.
        QCOMPARE(c.signIn(kDocente, kDocentePassword), std::string("dashboard.php"));
        QCOMPARE(Client(server).signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
    }

    void codeRequestsAreLimited()
    {
        TestServer::Config config;
        config.limits = openLimits();
        config.limits.codeRequestsPerAccount = {2, 1min, 300ms, 300ms};
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        // Counts the codes really sent, by their lines in the log. The background work is waited
        // for first; without that a code still under way would be missed and a refusal would look
        // kept when it was not.
        const auto codesLogged = [&] {
            server.server().waitForBackgroundWork();
            return server.logLines()
                .filter(QRegularExpression("^recuperacion para=docente@brivana.test codigo="))
                .size();
        };
        const auto ask = [&] {
            return jsonOf(c.post("/desktop/api/recuperar_password.php",
                                 {{"accion", "solicitar"}, {"email", kDocente}})
                              ->body);
        };
        QVERIFY(ask()["ok"].toBool());
        QVERIFY(ask()["ok"].toBool());
        // The third is refused, and sends no code.
        QVERIFY(!ask()["ok"].toBool());
        QCOMPARE(codesLogged(), 2);
        // Each evaluation asks again and then counts, so the number goes up by one at most and
        // cannot jump from 2 past 3. It stays at 2 while requests are refused.
        QTRY_VERIFY_WITH_TIMEOUT((ask(), codesLogged() == 3), 5000);
    }

    // ---------------------------------------------------------------------------------------
    // Requests too big or too slow.

    void oversizedRequests_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("bodyBytes"); // sent chunked after the head; 0: none
        QTest::addColumn<int>("status");

        // 3 MiB against the case's cap of 1 MiB. A chunked request announces no length, so the
        // server can learn the size only while reading.
        QTest::newRow("chunked body past the cap")
            << QByteArray("POST /login.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
                          "application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n")
            << (3 << 20) << 413;
        // None of the body is sent: the announced length alone has to bring the refusal, before
        // the server waits for data. The number does not fit in 32 bits either.
        QTest::newRow("announced 100 GiB")
            << QByteArray("POST /login.php HTTP/1.1\r\nHost: x\r\nContent-Length: "
                          "107374182400\r\n\r\n")
            << 0 << 413;
        // 500 short lines make about 5 KB, little beside the 64 KiB of the next row, so the two
        // rows press on the head in different ways: many lines, and one long one.
        QByteArray many("GET /login.php HTTP/1.1\r\nHost: x\r\n");
        for (int i = 0; i < 500; ++i)
            many += "X-H" + QByteArray::number(i) + ": v\r\n";
        QTest::newRow("too many headers") << many + "\r\n" << 0 << 431;
        QTest::newRow("one huge header")
            << QByteArray("GET /login.php HTTP/1.1\r\nHost: x\r\nX-Big: ") +
                   QByteArray(64 << 10, 'a') + "\r\n\r\n"
            << 0 << 431;
        QTest::newRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << 0 << 400;
    }

    void oversizedRequests()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, bodyBytes);
        QFETCH(int, status);
        TestServer::Config config;
        config.limits.maxBody = 1 << 20;
        TestServer server(config);
        QVERIFY(server.ok());

        Raw raw(server.port());
        QVERIFY(raw.connected());
        QVERIFY(raw.send(head.toStdString()));
        // One chunk: its length in hexadecimal (10000 is 65536 bytes), the data and a line end.
        // The 3 MiB row sends up to 48 of them and passes 1 MiB after 16. The closing zero chunk
        // is never sent, so the answer has to come before the body ends.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
        for (int sent = 0; sent < bodyBytes; sent += 0x10000)
            if (!raw.send(chunk))
                break; // the server may close once it answered
        // The blank line ends the reply's head, which holds all that is checked below.
        const std::string reply = raw.read(10s, "\r\n\r\n");
        QCOMPARE(statusOf(reply), status);
        // The connection has to end here: the rest of a refused body may still be on its way and
        // would be read as the start of the next request.
        QVERIFY2(reply.find("Connection: close") != std::string::npos, reply.c_str());

        Client c(server);
        QCOMPARE(c.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
    }

    // Slow clients hold a socket each, never a worker, and lose it when the head's deadline
    // passes however slowly they keep sending.
    void slowClientsDoNotStopTheServer()
    {
        TestServer::Config config;
        config.limits.headDeadline = 600ms;
        TestServer server(config);
        QVERIFY(server.ok());

        // Forty connections whose request stops in the middle of a header name, kept open by this
        // vector until the end of the case.
        std::vector<std::unique_ptr<Raw>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<Raw>(server.port()));
            QVERIFY(slow.back()->send("GET /login.php HTTP/1.1\r\nHo"));
        }
        Client c(server);
        // With 1 s for the connection and 1 s for the answer, the page has to come promptly beside
        // the forty unfinished requests, not once they have been cleared away.
        c.http().set_read_timeout(1, 0);
        c.http().set_connection_timeout(1, 0);
        const auto page = c.get("/login.php");
        QVERIFY(page);
        QCOMPARE(page->status, 200);

        // One byte every 100 ms restarts nothing: the whole head is due by the deadline.
        Raw trickle(server.port());
        const auto start = Clock::now();
        // 133 bytes at 100 ms each would take over 13 s, and the blank line that ends a head never
        // comes. The connection can therefore only end by the server's deadline.
        const std::string head = "GET /login.php HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
        for (char ch : head) {
            // The read serves as the 100 ms pause and notices the close at the same time. A send
            // that fails ends the loop as well.
            if (!trickle.send(std::string(1, ch)) || (trickle.read(100ms), trickle.closed))
                break;
        }
        QVERIFY(trickle.closed);
        // Well above the 600 ms deadline, to allow for a busy machine, and well below the 13 s the
        // whole head would need.
        QVERIFY(Clock::now() - start < 5s);
        for (auto &s : slow) {
            s->read(5s);
            QVERIFY(s->closed);
        }
    }

    // At either cap the connection idle longest makes room, so a client completing requests
    // is served however many idle connections are held open and opened again when closed.
    void idleConnectionsMakeRoom_data()
    {
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("addresses"); // the idle ones come from 127.0.0.2 on; 0: 127.0.0.1
        QTest::newRow("the client's address at its cap") << 64 << 4096 << 0;
        QTest::newRow("other addresses at the overall cap") << 4096 << 128 << 8;
    }

    void idleConnectionsMakeRoom()
    {
        QFETCH(int, perAddress);
        QFETCH(int, total);
        QFETCH(int, addresses);
        TestServer::Config config;
        config.limits.connectionsPerAddress = perAddress;
        config.limits.maxConnections = total;
        // Long deadlines: room is made by closing idle connections, not by waiting for them.
        config.limits.firstByteDeadline = config.limits.headDeadline = 60s;
        TestServer server(config);
        QVERIFY(server.ok());

        // Fills exactly the cap that applies: 64 connections from one address in the first row,
        // 128 in all in the second.
        const int held = std::min(perAddress, total);
        const auto from = [&](int i) {
            return addresses == 0 ? "127.0.0.1"s : "127.0.0." + std::to_string(2 + i % addresses);
        };
        std::vector<std::unique_ptr<Raw>> idle;
        for (int i = 0; i < held; ++i) {
            idle.push_back(std::make_unique<Raw>(server.port(), from(i).c_str()));
            QVERIFY(idle.back()->connected());
        }
        std::atomic<bool> stop = false;
        std::atomic<int> reopened = 0;
        // Puts back each idle connection the server closes. From here until the join only this
        // thread touches the vector; the main thread follows it through the two atomics.
        std::thread holder([&] {
            const auto end = Clock::now() + 60s;
            while (!stop && Clock::now() < end) {
                std::vector<pollfd> fds;
                for (const auto &r : idle)
                    fds.push_back({r->fd(), POLLIN, 0});
                // The 20 ms limit makes the loop look at the stop flag again even when nothing is
                // being closed.
                if (::poll(fds.data(), fds.size(), 20) <= 0)
                    continue;
                for (std::size_t i = 0; i < fds.size(); ++i)
                    if (fds[i].revents != 0) {
                        idle[i] = std::make_unique<Raw>(server.port(), from(int(i)).c_str());
                        ++reopened;
                    }
            }
        });
        int served = 0;
        for (int i = 0; i < 20; ++i) {
            // Each probe comes when the connections it evicted before are back, so the server
            // is at its cap again.
            QTRY_VERIFY_WITH_TIMEOUT(reopened >= i, 10000);
            Client c(server);
            c.http().set_connection_timeout(5, 0);
            const auto page = c.get("/login.php");
            // Adds 1 for a page served and 0 for a failure or another status, so one bad probe
            // shows in the final count without ending the loop.
            served += page && page->status == 200;
        }
        QTRY_VERIFY_WITH_TIMEOUT(reopened >= 20, 10000); // each probe made room by closing one
        stop = true;
        // Joined before the case ends, because the thread uses the vector, the flags and the
        // server, which all go away with this function.
        holder.join();
        QCOMPARE(served, 20);
    }

    // ---------------------------------------------------------------------------------------
    // Sessions

    void anonymousFloodKeepsSignedInSessions_data()
    {
        QTest::addColumn<int>("perAddress");
        QTest::addColumn<int>("total");
        QTest::newRow("the address's share is full") << 50 << 1000;
        QTest::newRow("the whole store is full") << 1000 << 50;
    }

    void anonymousFloodKeepsSignedInSessions()
    {
        QFETCH(int, perAddress);
        QFETCH(int, total);
        TestServer::Config config;
        // The flood of 300 is six times the cap of 50 in either row, while the other cap of 1000
        // is not reached, so each row tests one of them.
        config.limits.anonymousSessionsPerAddress = static_cast<std::size_t>(perAddress);
        config.limits.maxAnonymousSessions = static_cast<std::size_t>(total);
        TestServer server(config);
        QVERIFY(server.ok());
        // Signed in before the flood, so this session is older than all the anonymous ones and
        // would be the first to go if age alone decided.
        Client admin(server);
        QCOMPARE(admin.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));

        Client anon(server);
        std::vector<std::string> ids;
        for (int i = 0; i < 300; ++i) {
            // Without its cookies the client is a new visitor each time and is given a new
            // session, whose id is kept in order.
            anon.cookies.clear();
            QVERIFY(anon.get("/login.php"));
            ids.push_back(anon.cookies["PHPSESSID"]);
        }
        QCOMPARE(admin.get("/desktop/api/usuario_actual.php")->status, 200);
        // The oldest anonymous sessions went, the newest are there.
        const auto isLive = [&](const std::string &id) {
            // A plain client, so no held cookie interferes. The server sets a cookie only when it
            // does not know the id it was sent, so a reply without Set-Cookie means the session is
            // still there.
            httplib::Client cli(server.baseUrl().toStdString());
            const auto r = cli.Get("/login.php", {{"Cookie", "PHPSESSID=" + id}});
            return r && !r->has_header("Set-Cookie");
        };
        QVERIFY(!isLive(ids.front()));
        QVERIFY(isLive(ids.back()));
    }

    // ---------------------------------------------------------------------------------------
    // Timing and load

    // Asking for a code takes as long for an unknown address as for an account's. Measured
    // as a ratio of medians in one run; the bound is coarse.
    void recoveryTimingTellsNothing()
    {
        TestServer::Config config;
        config.limits = openLimits();
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        std::vector<double> known, unknown;
        for (int i = 0; i < 150; ++i) {
            // Known and unknown take turns, so a change in the machine's load during the run falls
            // on both alike.
            for (bool exists : {true, false}) {
                const auto start = Clock::now();
                const auto r = c.post(
                    "/desktop/api/recuperar_password.php",
                    {{"accion", "solicitar"}, {"email", exists ? kDocente : "nadie@brivana.test"}});
                const double ms =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                QVERIFY(r && r->status == 200);
                (exists ? known : unknown).push_back(ms);
            }
        }
        const double ratio = median(known) / median(unknown);
        // Bounded on both sides, since being faster would tell as much as being slower. Medians of
        // 3.0 and 2.5 ms give 1.2 and pass; 4.0 and 2.5 ms give 1.6 and fail.
        QVERIFY2(ratio < 1.5 && ratio > 1 / 1.5, qPrintable(QString::number(ratio)));
    }

    // A one-person write beside four clients reading the whole list is not held up by them.
    void readersDoNotStallWriters()
    {
        TestServer::Config config;
        // Enough people to make one reading of the whole list heavy beside a write that touches a
        // single person.
        config.generatePeople = 6000;
        TestServer server(config);
        QVERIFY(server.ok());
        Client admin(server);
        QCOMPARE(admin.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
        // Assigns person 70 to group 0 and returns the milliseconds it took, or -1 when the answer
        // does not say that one person was assigned. The token is fetched before the clock starts,
        // so only the post is timed.
        const auto write = [&] {
            const std::string csrf = admin.csrf(); // a token serves one post
            const auto start = Clock::now();
            const auto r = admin.post("/desktop/api/asignar_grupo.php",
                                      {{"grupo_id", "0"}, {"persona_ids", "[70]"}, {"csrf", csrf}});
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return r && jsonOf(r->body)["asignados"].toInt() == 1 ? ms : -1.0;
        };
        std::vector<double> idle;
        for (int i = 0; i < 30; ++i)
            idle.push_back(write());
        // The smallest being at least 0 means that none of the thirty returned -1: writing works
        // before any reader starts.
        QVERIFY(*std::min_element(idle.begin(), idle.end()) >= 0);

        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i)
            readers.emplace_back([&] {
                // Each reader has a connection of its own but uses the administrator's session id,
                // so readers and writer act in the same session.
                httplib::Client cli(server.baseUrl().toStdString());
                cli.set_read_timeout(30, 0);
                const httplib::Headers h{{"Cookie", "PHPSESSID=" + admin.cookies["PHPSESSID"]}};
                for (int n = 0; n < 1000 && !stop; ++n)
                    if (auto r = cli.Get("/desktop/api/listar_personas.php", h);
                        r && r->status == 200)
                        ++reads;
            });
        // The writes start only once reads are being completed, so they really do run beside them.
        QTRY_VERIFY(reads >= 4);
        // Every write lands while the readers still have most of their reads ahead: a writer
        // made to wait for the readers would only get through once they had all finished.
        for (int i = 0; i < 30; ++i)
            QVERIFY(write() >= 0);
        // Taken before the stop flag is set, so reads that finish while the threads wind down are
        // not counted.
        const int readsByThen = reads;
        stop = true;
        for (auto &t : readers)
            t.join();
        QVERIFY2(readsByThen < 4 * 1000, qPrintable(QString("reads %1").arg(readsByThen)));
    }

    // ---------------------------------------------------------------------------------------
    // Hostile input

    void hugeNumberStaysJson()
    {
        TestServer server;
        QVERIFY(server.ok());
        Client admin(server);
        QCOMPARE(admin.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
        // The first two numbers are valid JSON but too large for a double. JSON cannot write
        // infinity, so an answer that echoed them as numbers would not parse.
        const auto r = admin.post("/desktop/api/asignar_grupo.php",
                                  {{"grupo_id", "0"},
                                   {"persona_ids", "[1e999999, -1e999999, 1]"},
                                   {"csrf", admin.csrf()}});
        QVERIFY(r);
        // Parsed here and not with jsonOf(), which would turn a broken answer into an empty object
        // and hide the error.
        QJsonParseError error{};
        const QJsonDocument doc =
            QJsonDocument::fromJson(QByteArray::fromStdString(r->body), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, r->body.c_str());
        const QJsonArray errores = doc.object()["errores"].toArray();
        // Of the three ids, the two huge ones come back as errors with a null id, and person 1 is
        // still assigned.
        QCOMPARE(errores.size(), 2);
        QVERIFY(errores[0].toObject()["persona_id"].isNull());
        QCOMPARE(doc.object()["asignados"].toInt(), 1);
    }

    void controlCharactersAreStripped()
    {
        TestServer server;
        QVERIFY(server.ok());
        Client admin(server);
        QCOMPARE(admin.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
        // The s suffix keeps the length of each literal; without it the name would end at its zero
        // byte and the rest would go untested. The bytes C2 85 are one control character, U+0085,
        // in UTF-8, so both have to go together.
        const auto r =
            admin.post("/desktop/api/mi_perfil.php", {{"accion", "perfil"},
                                                      {"nombre", "Ana\0 Ríos\x07\x1b\xc2\x85"s},
                                                      {"telefono", "300\x01 123\t4"s},
                                                      {"email", kAdmin},
                                                      {"csrf", admin.csrf()}});
        QVERIFY(r && jsonOf(r->body)["ok"].toBool());
        // Read back through another request, so the check is on what was stored. In the phone the
        // 01 byte disappears and the tab becomes a space: "300", "123" and "4" with one space
        // between.
        const QJsonObject u = jsonOf(admin.get("/desktop/api/usuario_actual.php")->body);
        QCOMPARE(u["nombre"].toString(), QString("Ana Ríos"));
        QCOMPARE(u["telefono"].toString(), QString("300 123 4")); // a tab in one line: a space
    }

    void uploadsAreChecked()
    {
        TestServer server;
        QVERIFY(server.ok());
        Client admin(server);
        QCOMPARE(admin.signIn(kAdmin, kAdminPassword), std::string("dashboard.php"));
        // Name and type say JPEG for each upload, so only the content can give a fake away. The
        // post goes straight through http(), which is why the session cookie is added by hand.
        const auto upload = [&](const QByteArray &content) {
            httplib::MultipartFormDataItems items{
                {"foto", content.toStdString(), "avatar.jpg", "image/jpeg"}};
            const auto r =
                admin.http().Post("/desktop/api/subir_avatar.php",
                                  {{"Cookie", "PHPSESSID=" + admin.cookies["PHPSESSID"]}}, items);
            return r ? jsonOf(r->body) : QJsonObject();
        };
        const QByteArray jpeg = wholeJpeg();
        // A whole image with markup after its end, one without its last two bytes, where a JPEG
        // has its end marker, and one with just the opening bytes before markup. The length of 10
        // counts 4 bytes and the 6 of "<html>".
        for (const QByteArray &fake :
             {jpeg + "<html><script>alert(1)</script></html>", jpeg.left(jpeg.size() - 2),
              QByteArray("\xFF\xD8\xFF\xE0<html>", 10)}) {
            const QJsonObject r = upload(fake);
            QCOMPARE(r["ok"].toBool(), false);
            QCOMPARE(r["error"].toString(), QString("La foto debe ser una imagen JPEG."));
        }
        const QJsonObject ok = upload(jpeg);
        QVERIFY(ok["ok"].toBool());

        // Stored for the server's user alone, and served as nothing but what it is.
        const QString stored = server.uploadsDir() + "/perfiles/" + ok["foto_perfil"].toString();
        QCOMPARE(modeOf(stored), 0600u);
        QCOMPARE(modeOf(server.uploadsDir()), 0700u);
        QCOMPARE(modeOf(server.uploadsDir() + "/perfiles"), 0700u);
        const auto photo =
            admin.get("/uploads/perfiles/" + ok["foto_perfil"].toString().toStdString());
        // Tells browsers to keep to the declared type instead of guessing one from the content.
        // The personal data below must also not be kept in any cache, and the sign-in page must
        // not be shown inside another site's frame.
        QCOMPARE(photo->get_header_value("X-Content-Type-Options"), std::string("nosniff"));
        const auto me = admin.get("/desktop/api/usuario_actual.php");
        QCOMPARE(me->get_header_value("Cache-Control"), std::string("no-store"));
        QCOMPARE(me->get_header_value("X-Content-Type-Options"), std::string("nosniff"));
        const auto page = Client(server).get("/login.php");
        QCOMPARE(page->get_header_value("X-Frame-Options"), std::string("DENY"));
    }

    // Codes reach the log only with mail-by-log on, and the log file is rotated by size.
    void logKeepsNoCodesAndRotates()
    {
        // Declared before the server, so it is destroyed after it and the folder is still there
        // while the server has its log open.
        QTemporaryDir dir;
        TestServer::Config config;
        config.mailByLog = false;
        config.logFile = dir.filePath("server.log").toStdString();
        config.logRotateBytes = 4000;
        TestServer server(config);
        QVERIFY(server.ok());
        Client c(server);
        // The request text alone is 44 characters, so a hundred such lines pass 4000 bytes and
        // force at least one rotation. Only the arrival of a reply is checked, since some of these
        // may be refused by the limits.
        for (int i = 0; i < 100; ++i)
            QVERIFY(c.post("/desktop/api/recuperar_password.php",
                           {{"accion", "solicitar"}, {"email", kDocente}}));
        server.server().waitForBackgroundWork();
        QFile current(dir.filePath("server.log")), previous(dir.filePath("server.log.1"));
        QVERIFY(current.open(QIODevice::ReadOnly));
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QVERIFY(current.size() <= 4000);
        // Older file first, so the text is in the order it was written. Looking for the request
        // line first makes the next check mean something: an empty log would hold no codes either.
        const QByteArray all = previous.readAll() + current.readAll();
        QVERIFY(all.contains("POST /desktop/api/recuperar_password.php 200"));
        QVERIFY(!all.contains("codigo="));
        // The file opened after a rotation must again be readable by its owner alone, not only the
        // first one.
        QCOMPARE(modeOf(current.fileName()), 0600u);
    }
};

// The class is declared in this source file and not in a header, so the code moc generates for it
// has to be included below, after the class.
BRIVANA_TEST_MAIN(TestServerAttacks)
#include "tst_server_attacks.moc"
