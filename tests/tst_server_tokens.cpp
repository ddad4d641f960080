// brivana-server's form tokens: each one lets one post through. A post sent again with the
// token it already spent is refused with the token error and applied no second time, for the
// staff's form posts, the sign-in page and the portal alike; tokens fetched side by side each
// serve their own post.

#include "support/server_probe.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <QRegularExpression>

#include <set>

using namespace brivana;
using namespace brivana::test;

namespace {

const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";
// Compared in full with the replies of both the staff endpoints and the portal, so the two must
// word this error identically.
const QString kBadToken =
    QStringLiteral("Token de seguridad inválido. Recarga e inténtalo de nuevo.");

// COUNT(*) gives one row with one column, hence [0][0]. The number comes back as text, and callers
// convert it when they do sums. The table name is joined into the SQL, so pass fixed names like
// those in the rows below.
std::string count(const QString &db, const std::string &table)
{
    return querySql(db, "SELECT COUNT(*) FROM " + table)[0][0];
}

} // namespace

// Qt Test calls init and cleanup around each test and each data row, so each starts with its own
// new server. No tokens, sessions or saved records carry over, and the counts need no clearing up
// between rows.
class TestServerTokens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

private slots:
    void init()
    {
        // A failed check here makes Qt Test skip the test body, so the tests can use _server
        // without checking it.
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }
    void cleanup() { _server.reset(); }

    // The same staff post twice with one token: the first is applied, the second is refused
    // with the token error and adds nothing.
    void staffPostAppliedOnce_data()
    {
        // The body is already form-encoded, and the token is added at run time. The table is the
        // one whose row count must go up by exactly one.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body"); // without the token
        QTest::addColumn<QString>("table");
        QTest::newRow("new person") << "/desktop/api/guardar_persona.php"
                                    << "id=0&nombres=Nueva&apellidos=Persona"
                                    << "personas";
        QTest::newRow("new class") << "/desktop/api/guardar_clase.php"
                                   << "id=0&calendario=A&fecha=2026-03-05&numero_clase=7&"
                                      "semestre=II&titulo=Nueva&enfoque=Pasarela"
                                   << "clases";
        QTest::newRow("new casting") << "/desktop/api/guardar_casting.php"
                                     << "id=0&titulo=Nuevo"
                                     << "castings";
        QTest::newRow("new group") << "/desktop/api/guardar_grupo.php"
                                   << "id=0&nombre=Nuevo&calendario=A&semestre=I&"
                                      "dias_semana=Lunes"
                                   << "grupos";
    }
    void staffPostAppliedOnce()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(QString, table);
        StaffClient admin(_server->baseUrl().toStdString());
        QVERIFY(admin.signIn(kAdmin, kAdminPassword));
        const std::string before = count(_server->dbPath(), table.toStdString());
        // Fetched once and used for both posts below, which is what makes the second a replay.
        const std::string token =
            admin.get("/desktop/api/csrf_token.php").text("csrf").toStdString();
        // A bare client with the signed-in session's cookie sends the body exactly as written, so
        // the two requests are identical down to the token.
        httplib::Client cli(_server->baseUrl().toStdString());
        const httplib::Headers cookie = {{"Cookie", "PHPSESSID=" + admin.cookie}};
        const std::string sent = body.toStdString() + "&csrf=" + token;

        const auto first =
            cli.Post(path.toStdString().c_str(), cookie, sent, "application/x-www-form-urlencoded");
        // httplib's result is false when no response arrived, so it has to be checked before it is
        // dereferenced.
        QVERIFY(first);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QVERIFY2((Reply{first->status, first->body, first->headers}.ok()), first->body.c_str());
        const std::string once = count(_server->dbPath(), table.toStdString());
        // Shows that the first post really was saved. Otherwise an unchanged count after the
        // replay would prove nothing.
        QCOMPARE(std::stoi(once), std::stoi(before) + 1);

        const auto again =
            cli.Post(path.toStdString().c_str(), cookie, sent, "application/x-www-form-urlencoded");
        QVERIFY(again);
        const Reply replay{again->status, again->body, again->headers};
        // A spent token gets status 403, and the unchanged count below shows that the refusal came
        // without a second save.
        QCOMPARE(replay.status, 403);
        QCOMPARE(replay.text("error"), kBadToken);
        QCOMPARE(count(_server->dbPath(), table.toStdString()), once);
    }

    // Tokens fetched one after the other each serve one post, in any order: posts under way
    // side by side do not spoil each other's.
    void overlappingPostsKeepTheirTokens()
    {
        StaffClient admin(_server->baseUrl().toStdString());
        QVERIFY(admin.signIn(kAdmin, kAdminPassword));
        std::vector<std::string> tokens;
        // The three tokens are fetched before one is spent, so they are outstanding together.
        for (int i = 0; i < 3; ++i)
            tokens.push_back(admin.get("/desktop/api/csrf_token.php").text("csrf").toStdString());
        // A set drops duplicates, so a size of 3 means the tokens differ.
        QCOMPARE(std::set<std::string>(tokens.begin(), tokens.end()).size(), std::size_t(3));
        const std::string before = count(_server->dbPath(), "castings");
        // The newest token goes first, then the two older ones. A server that kept just the latest
        // token would fail on the second post, and so would one that dropped the others once a
        // token was spent.
        for (int i : {2, 0, 1}) {
            const Reply r = admin.post("/desktop/api/guardar_casting.php",
                                       {{"id", "0"},
                                        {"titulo", "Casting " + std::to_string(i)},
                                        {"csrf", tokens[std::size_t(i)]}},
                                       false);
            QVERIFY2(r.ok(), r.body.c_str());
        }
        QCOMPARE(std::stoi(count(_server->dbPath(), "castings")), std::stoi(before) + 3);
    }

    // The sign-in page's token serves one sign-in: the same post again signs no one in.
    void signInFormServesOnce()
    {
        httplib::Client cli(_server->baseUrl().toStdString());
        // This one reply supplies both the session cookie and the form's token, and the two are
        // sent back together.
        const auto page = cli.Get("/login.php");
        QVERIFY(page);
        std::string cookie;
        // A reply may have several Set-Cookie headers. Cutting at the first ";" drops the
        // attributes, so "PHPSESSID=abc; path=/" becomes "PHPSESSID=abc", ready to use as a Cookie
        // header.
        for (auto [it, end] = page->headers.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.starts_with("PHPSESSID="))
                cookie = it->second.substr(0, it->second.find(';'));
        // Expects name before value in the input tag. If the page doesn't match, the capture is
        // empty and the check below stops the test.
        static const QRegularExpression field("name=\"csrf\"\\s+value=\"([^\"]+)\"");
        const std::string token =
            field.match(QString::fromStdString(page->body)).captured(1).toStdString();
        QVERIFY(!cookie.empty() && !token.empty());
        // The credentials are meant to fail, so the two posts can be told apart by the reason they
        // are refused: first the sign-in, then the token.
        const std::string form =
            encodeForm({{"email", "nadie@brivana.test"}, {"password", "mal"}, {"csrf", token}});

        const auto first =
            cli.Post("/login.php", {{"Cookie", cookie}}, form, "application/x-www-form-urlencoded");
        QVERIFY(first);
        // A redirect back to the login page means the token was accepted and the credentials were
        // turned down.
        QCOMPARE(first->status, 302);
        QVERIFY(first->get_header_value("Location").find("login") != std::string::npos);
        const auto again =
            cli.Post("/login.php", {{"Cookie", cookie}}, form, "application/x-www-form-urlencoded");
        QVERIFY(again);
        // The replay gets no redirect but a page with the expired-form message, so it was stopped
        // at the token.
        QCOMPARE(again->status, 200);
        QVERIFY(again->body.find("La sesión del formulario venció") != std::string::npos);
    }

    // The portal's token serves one post too.
    void portalPostAppliedOnce()
    {
        PortalSession portal(_server->baseUrl().toStdString());
        QVERIFY(portal.signIn("estudiante@brivana.test", "Portal.Estudiante1"));
        // Taken by hand and put into a ready-made body, so that postBody can send the same token
        // twice.
        const std::string token = portal.token();
        const std::string body =
            encodeForm({{"alergias", "Polen"}, {"accion", "perfil"}, {"csrf", token}});
        QVERIFY(portal.postBody(body).ok());
        // The same save with a fresh token would be accepted, so the 403 and the token error come
        // from the reuse alone.
        const Reply replay = portal.postBody(body);
        QCOMPARE(replay.status, 403);
        QCOMPARE(replay.text("error"), kBadToken);
    }
};

BRIVANA_TEST_MAIN(TestServerTokens)
#include "tst_server_tokens.moc"
