// brivana-server's self-service portal endpoint: its own session cookie and token, sign-in,
// the person, activation by document number, recovery by the logged code, sign-out and expiry,
// spoken to over real HTTP on loopback.

#include "support/portal_fixture.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/form_encoding.h"
#include "services/json.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

using namespace brivana;
using namespace brivana::test;

namespace {

// Plays a portal user against a running server over HTTP and compares replies, often byte for
// byte, with the expected JSON, status, cookie and database rows. A test makes its requests
// through PortalClient, which carries the session cookie from token and post replies into later
// requests and fetches a token ahead of a post. sql works directly on the server's database file,
// to set up a state or to check what a reply doesn't show, and codeFor supplies the recovery code
// issued for an address. Since init builds a new server before a test and cleanup drops it, tests
// share no state and can run in whatever order.
const std::string kPath = kPortalPath.toStdString();
// Compared with the raw body, so the order of the keys and the absence of blanks are part of what
// is checked.
const QString kNotSignedIn = QStringLiteral(R"({"ok":false,"error":"No autenticado"})");
const QString kBadToken =
    QStringLiteral("Token de seguridad inválido. Recarga e inténtalo de nuevo.");
// One text covers a wrong code, a spent one, one killed by failed tries and an address that never
// got one. The tests compare all of these with this constant, so the reply can't be used to tell
// them apart.
const QString kBadCode = QStringLiteral("El código no es válido o ya venció.");
// Shared by a wrong password, an unknown address, an account not yet activated and a staff
// address, so sign-in doesn't reveal which addresses have an account.
const QString kWrong = QStringLiteral("Correo o contraseña incorrectos");
const QString kUnknownDocument =
    QStringLiteral("No encontramos ese documento. Revisa el número o pregunta en la academia.");

// A portal reply, with the session cookie it sets.
struct PortalReply : Reply {
    // A reply may carry several Set-Cookie headers, so this walks all of them and returns the
    // first that starts with the portal's cookie name. Cookies of other names are passed over, and
    // the result is empty when none matches.
    QString setCookieLine() const
    {
        for (auto [it, end] = headers.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.starts_with("APP_SESSID="))
                return QString::fromStdString(it->second);
        return {};
    }
    // The APP_SESSID value the reply sets; empty when it sets none.
    QString setCookie() const { return setCookieLine().section(u';', 0, 0).section(u'=', 1); }
};

// Lists the names in the order in which the object yields them. Comparing the result with a
// literal list therefore checks the order of the fields and the absence of extra ones, besides
// their presence.
QStringList keys(const json::Object &o)
{
    QStringList out;
    for (const auto &kv : o)
        out << QString::fromUtf8(kv.key().data(), qsizetype(kv.key().size()));
    return out;
}

// Talks to the portal as the application does: it holds the cookie the token and post replies
// set, and fetches a token before every post.
class PortalClient {
public:
    explicit PortalClient(const TestServer &s)
        : _cli(s.baseUrl().toStdString())
    {}

    // Public so that a test can plant another session's id, an id that was never issued, or none
    // at all. Copying it into a second client makes that client act within the same session.
    QString cookie; // the APP_SESSID value held

    // Sends the held cookie but doesn't take over one that the reply sets; that stays readable in
    // the returned reply. The query goes into the URL as given, so the caller has to encode it.
    PortalReply get(const QString &query)
    {
        return toReply(_cli.Get((kPath + "?" + query.toStdString()).c_str(), cookieHeader()));
    }

    // Takes over the cookie before returning, because the token belongs to the session the reply
    // may just have opened. A client without a session, or with an expired one, thus holds a
    // matching cookie and token afterwards.
    QString token()
    {
        const PortalReply r = get("accion=csrf");
        capture(r);
        return r.text("csrf");
    }

    // The token is fetched first, as that may replace the cookie, and the post must go out under
    // the session the token was made for. As a result an expired session is silently exchanged for
    // an anonymous one here. Tests of missing, foreign or stale tokens use postBody instead.
    PortalReply post(const QString &accion, Fields fields = {})
    {
        const QString t = token();
        fields.append(Field{"accion", accion});
        fields.append(Field{"csrf", t});
        // Some tests send an empty value on purpose, such as the empty password that asks recovery
        // to check just the code, so the body is built with the encoder that keeps empty fields.
        return postBody(form::encodeQueryKeepEmpty(fields).toStdString());
    }

    // Sends the body exactly as given, under the held cookie and without fetching a token. The
    // body must already be form-encoded. A session cookie in the reply is taken over, which is how
    // a sign-in's new id reaches later requests.
    PortalReply postBody(const std::string &body)
    {
        const PortalReply r = toReply(
            _cli.Post(kPath.c_str(), cookieHeader(), body, "application/x-www-form-urlencoded"));
        capture(r);
        return r;
    }

    // Leaves the client holding the new session id when sign-in succeeds. When it fails, the
    // client still holds the anonymous session that the token fetch opened or continued.
    PortalReply login(const QString &correo, const QString &password)
    {
        return post("login", {{"correo", correo}, {"password", password}});
    }

    PortalReply me() { return get("accion=me"); }

private:
    // The result is null when no HTTP response arrived, for instance on a refused connection.
    // Returning a default reply then avoids dereferencing it. Otherwise the inner braces fill the
    // Reply base, as PortalReply adds no data of its own.
    static PortalReply toReply(const httplib::Result &r)
    {
        if (!r)
            return {};
        return {{r->status, r->body, r->headers}};
    }
    // With nothing held, the Cookie header is left out altogether, so the server sees a first-time
    // visitor and not one presenting an empty id.
    httplib::Headers cookieHeader() const
    {
        if (cookie.isEmpty())
            return {};
        return {{"Cookie", "APP_SESSID=" + cookie.toStdString()}};
    }
    // Replies that set no session leave the held cookie alone, and so does the "deleted" value of
    // a sign-out. Where a browser would drop the cookie, this client goes on sending the old id,
    // which lets the logout test show that the server itself ended the session.
    void capture(const PortalReply &r)
    {
        const QString v = r.setCookie();
        if (!v.isEmpty() && v != "deleted")
            cookie = v;
    }

    httplib::Client _cli;
};

// Runs one statement against a database file, as an operator with sqlite3 would.
QList<QStringList> sql(const QString &db, const std::string &statement)
{
    // Starts as null and is closed outside the if, because sqlite3_open can hand back a handle
    // that needs closing even when it fails. Closing a null handle does nothing.
    sqlite3 *conn = nullptr;
    QList<QStringList> rows;
    if (sqlite3_open(db.toUtf8().constData(), &conn) == SQLITE_OK) {
        // The server has the same file open while this connection works on it. Waiting up to five
        // seconds for a lock keeps a short write on the other side from failing the statement at
        // once.
        sqlite3_busy_timeout(conn, 5000);
        // The callback runs once per result row and appends to rows through the void pointer.
        // sqlite3_exec accepts several statements separated by semicolons, which the test of an
        // older database relies on. Its result code isn't passed on: after an error the caller
        // just gets the rows collected so far, perhaps none.
        sqlite3_exec(
            conn, statement.c_str(),
            [](void *out, int n, char **values, char **) {
                auto &r = *static_cast<QList<QStringList> *>(out);
                r.append(QStringList());
                // SQL NULL comes in as a null pointer and is stored as an empty string, so callers
                // can't tell NULL from empty text.
                for (int i = 0; i < n; ++i)
                    r.back().append(QString::fromUtf8(values[i] ? values[i] : ""));
                // A nonzero return would make sqlite3_exec stop with an abort error after this
                // row.
                return 0;
            },
            &rows, nullptr);
    }
    sqlite3_close(conn);
    return rows;
}

} // namespace

// Qt Test calls the private slots as tests, feeding those with a matching _data slot one row at a
// time. The expected values lean on the seeded data: 60 people, of whom three have an activated
// account. A change to the seed therefore has to be carried over to the counts here.
class TestServerPortal : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // Yields an empty string for an address that got no code, which the tests of refused or
    // unknown addresses depend on.
    QString codeFor(const QString &correo) { return lastPortalCode(*_server, correo); }

private slots:
    // A fresh server for every test (and data row): the tests activate accounts and change
    // passwords.
    void init()
    {
        _server = std::make_unique<TestServer>();
        // A check that fails in init makes Qt Test skip the test function itself, so a server that
        // didn't start is reported once, with its own error text.
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }

    void cleanup() { _server.reset(); }

    void tokenOpensItsOwnSession()
    {
        PortalClient p(*_server);
        // Uses get and not token(), since get leaves the client's cookie untouched. The reply's
        // cookie can then be examined first and adopted by hand further down.
        const PortalReply first = p.get("accion=csrf");
        QCOMPARE(first.status, 200);
        QCOMPARE(keys(first.json()), (QStringList{"ok", "csrf"}));
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(first.text("csrf")).hasMatch());
        // The expression is anchored at both ends, so an additional or missing attribute fails as
        // well. The Path limits the cookie to the portal endpoint, so a browser wouldn't send it
        // to the staff pages.
        QVERIFY2(QRegularExpression("^APP_SESSID=[0-9a-f]{64}; Path=/desktop/api/portal.php; "
                                    "HttpOnly; SameSite=Lax$")
                     .match(first.setCookieLine())
                     .hasMatch(),
                 qPrintable(first.setCookieLine()));
        QCOMPARE(first.headers.count("Set-Cookie"), std::size_t(1));

        // The same cookie keeps its session; each fetch gives a token of its own.
        p.cookie = first.setCookie();
        const PortalReply again = p.get("accion=csrf");
        QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(again.text("csrf")).hasMatch());
        QVERIFY(again.text("csrf") != first.text("csrf"));
        // A request that already carries a live session gets no new cookie. If it did, a token
        // fetched earlier could end up paired with a different session.
        QVERIFY(again.setCookieLine().isEmpty());

        // Portal and staff sessions do not stand in for each other.
        QVERIFY(p.login(kEstudianteCorreo, kEstudiantePassword).ok());
        // Presents the portal's session id under the staff cookie's name. It belongs to a
        // signed-in portal session, so the 401 shows that the id means nothing on the staff side.
        httplib::Client staff(_server->baseUrl().toStdString());
        const auto user = staff.Get("/desktop/api/usuario_actual.php",
                                    {{"Cookie", "PHPSESSID=" + p.cookie.toStdString()}});
        QCOMPARE(user->status, 401);
        const auto page = staff.Get("/login.php");
        // "PHPSESSID=" is 10 characters long, so the id starts at index 10, and the next 64
        // characters are the id without the cookie's attributes.
        const std::string staffId = page->get_header_value("Set-Cookie").substr(10, 64);
        PortalClient impostor(*_server);
        impostor.cookie = QString::fromStdString(staffId);
        QCOMPARE(impostor.me().status, 401);
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("correo");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error"); // empty: signed in
        QTest::newRow("correct") << kEstudianteCorreo << kEstudiantePassword << "";
        QTest::newRow("capitals and blanks")
            << "  ESTUDIANTE@Brivana.Test " << kEstudiantePassword << "";
        QTest::newRow("wrong password") << kEstudianteCorreo << "Portal.Estudiante2" << kWrong;
        QTest::newRow("password with a blank")
            << kEstudianteCorreo << kEstudiantePassword + " " << kWrong;
        QTest::newRow("unknown") << "nadie@brivana.test"
                                 << "Portal.Estudiante1" << kWrong;
        // This person is on record but has no active account, so whatever password is sent, the
        // answer must equal the one for an unknown address.
        QTest::newRow("not activated") << kPendienteCorreo << "cualquiera1" << kWrong;
        QTest::newRow("staff account") << "admin@brivana.test"
                                       << "Brivana.Admin1" << kWrong;
        QTest::newRow("empty password") << kEstudianteCorreo << ""
                                        << "Escribe tu correo y tu contraseña.";
    }
    void signIn()
    {
        QFETCH(QString, correo);
        QFETCH(QString, password);
        QFETCH(QString, error);
        PortalClient p(*_server);
        // Opens an anonymous session up front so that its id can be kept. The token fetch inside
        // login continues that session, so a different cookie afterwards can come only from the
        // sign-in reply.
        p.token();
        const QString anonymous = p.cookie;
        const PortalReply r = p.login(correo, password);
        QCOMPARE(r.status, 200);
        if (!error.isEmpty()) {
            // Refusals of this kind arrive with status 200 and are told apart by the body alone.
            // The held id must not have changed, and it must still not count as signed in.
            QCOMPARE(r.raw(), QString(R"({"ok":false,"error":"%1"})").arg(error));
            QCOMPARE(p.cookie, anonymous);
            QCOMPARE(p.me().raw(), kNotSignedIn);
            return;
        }
        const json::Object persona = r.json().at("persona").as_object();
        QCOMPARE(keys(r.json()), (QStringList{"ok", "persona"}));
        QCOMPARE(keys(persona), (QStringList{"id", "nombres", "apellidos", "correo", "roles"}));
        QCOMPARE(json::text(persona, "nombres"), QString("Lucía"));
        // Holds for the row with capitals and blanks too: the reply carries the stored address,
        // not the text that was typed.
        QCOMPARE(json::text(persona, "correo"), kEstudianteCorreo);
        QCOMPARE(json::serialize(persona.at("roles")), QByteArray(R"(["estudiante"])"));
        // A fresh id on sign-in: the one handed out before it is worth nothing now.
        QVERIFY(p.cookie != anonymous);
        QVERIFY(p.me().ok());
        // A second client presents the id from before sign-in. Were the anonymous session merely
        // upgraded in place, whoever knew that id would now be signed in as well.
        PortalClient old(*_server);
        old.cookie = anonymous;
        QCOMPARE(old.me().status, 401);
    }

    void me()
    {
        PortalClient p(*_server);
        QCOMPARE(p.me().raw(), kNotSignedIn);
        p.token(); // an anonymous session is not signed in either
        const PortalReply anonymous = p.me();
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.headers.find("Content-Type")->second,
                 std::string("application/json; charset=utf-8"));
        QCOMPARE(anonymous.raw(), kNotSignedIn);
        // Has the right length and alphabet but was never issued, so the id has to be looked up
        // and not just checked for its form.
        p.cookie = QString(64, u'a');
        QCOMPARE(p.me().raw(), kNotSignedIn);

        p.cookie.clear();
        QVERIFY(p.login(kAmbosCorreo, kAmbosPassword).ok());
        const PortalReply r = p.me();
        QCOMPARE(r.status, 200);
        const json::Object persona = r.json().at("persona").as_object();
        const QStringList k = keys(persona);
        // The order of the first ten fields is fixed. The group after them is checked for presence
        // alone, so a field can be added there without touching this test, as long as the
        // activation time stays last.
        QCOMPARE(k.mid(0, 10), (QStringList{"id", "nombres", "apellidos", "fecha_nacimiento",
                                            "tipo_identificacion", "numero_identificacion",
                                            "ciudad", "correo", "telefono", "roles"}));
        // The rest of the record that the portal shows, then the activation time.
        for (const char *key : {"estatura", "peso", "talla_camisa", "talla_pantalon",
                                "talla_calzado", "color_ojos", "color_cabello", "instagram"})
            QVERIFY2(k.contains(key), key);
        QCOMPARE(k.last(), QString("portal_activado_en"));
        QCOMPARE(json::text(persona, "numero_identificacion"), kAmbosDocumento);
        QCOMPARE(json::text(persona, "fecha_nacimiento"), QString("2004-07-21"));
        QCOMPARE(json::serialize(persona.at("roles")), QByteArray(R"(["estudiante","modelo"])"));
        QVERIFY(!json::text(persona, "portal_activado_en").isEmpty());

        // An account switched off ends its sessions at their next request.
        sql(_server->dbPath(), "UPDATE portal_cuentas SET activado = 0 WHERE correo = '" +
                                   kAmbosCorreo.toStdString() + "'");
        // The flag was changed directly in the database, and the cookie is the one accepted a
        // moment ago. The server must therefore look at the account again on this request; an
        // answer based on the session alone would still let the person in.
        QCOMPARE(p.me().raw(), kNotSignedIn);
    }

    void expiry()
    {
        PortalClient p(*_server);
        QVERIFY(p.login(kModeloCorreo, kModeloPassword).ok());
        const QString cookie = p.cookie;
        // Taken while the session is alive, so that the post further down carries a cookie and a
        // token that once matched. Fetching it after the expiry would open a new session.
        const QString token = p.token();
        _server->server().expireAllSessions();

        const PortalReply get = p.me();
        QCOMPARE(get.status, 401);
        QCOMPARE(get.raw(), kNotSignedIn);
        // Goes through postBody because post would first fetch a token, receive a new anonymous
        // session and never present the expired one.
        const PortalReply post = p.postBody("accion=logout&csrf=" + token.toStdString());
        QCOMPARE(post.text("error"), QString("No autenticado"));
        QVERIFY(!post.ok());

        // A token fetch opens a new session, and signing in again works.
        p.token();
        // The old id isn't revived: the token fetch has to hand out a different one, which capture
        // then stores over the expired value.
        QVERIFY(p.cookie != cookie);
        QVERIFY(p.login(kModeloCorreo, kModeloPassword).ok());
        QVERIFY(p.me().ok());
    }

    // Each row has a single cause for its refusal: those with a bad token name a real action, and
    // those with a bad action carry a good token. The first group expects 403 and the second 400.
    // Bodies are written already encoded, with %40 standing for the at sign.
    void postGuard_data()
    {
        QTest::addColumn<QString>("body"); // TOKEN: the session's token, OTHER: another's
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no token") << "correo=a%40b.co&accion=recuperar_solicitar" << 403
                                  << kBadToken;
        QTest::newRow("empty token")
            << "correo=a%40b.co&accion=recuperar_solicitar&csrf=" << 403 << kBadToken;
        QTest::newRow("another session's token")
            << "correo=a%40b.co&accion=recuperar_solicitar&csrf=OTHER" << 403 << kBadToken;
        QTest::newRow("unknown action")
            << "accion=borrar_todo&csrf=TOKEN" << 400 << "Acción no válida.";
        QTest::newRow("no action") << "csrf=TOKEN" << 400 << "Acción no válida.";
        QTest::newRow("staff action")
            << "accion=tema&tema=light&csrf=TOKEN" << 400 << "Acción no válida.";
    }
    void postGuard()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, error);
        PortalClient other(*_server);
        // The substituted token is genuine and current, but it belongs to the other client's
        // session. A server that checked merely whether it had issued the token would accept it.
        body.replace("OTHER", other.token());
        PortalClient p(*_server);
        // The fetch happens in every row, even where the body has no TOKEN to replace, because it
        // also gives the client a session. The rows without a token are then refused for that
        // reason and not for lack of a cookie.
        body.replace("TOKEN", p.token());
        const PortalReply r = p.postBody(body.toStdString());
        QCOMPARE(r.status, status);
        QCOMPARE(r.text("error"), error);
        QVERIFY(lastPortalCode(*_server, "a@b.co").isEmpty());
    }

    void getGuard_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("no action") << "";
        // The action exists, but it is accepted by POST alone. Allowing it here would get round
        // the token check and put a password in the URL.
        QTest::newRow("a post action") << "accion=login&correo=x&password=y";
        QTest::newRow("unknown") << "accion=todo";
    }
    void getGuard()
    {
        QFETCH(QString, query);
        PortalClient p(*_server);
        // Signing in first rules out a missing session as the cause, so the 400 can come only from
        // the action.
        QVERIFY(p.login(kEstudianteCorreo, kEstudiantePassword).ok());
        const PortalReply r = p.get(query);
        QCOMPARE(r.status, 400);
        QCOMPARE(r.text("error"), QString("Acción no válida."));
    }

    void documentLookup_data()
    {
        QTest::addColumn<QString>("documento");
        QTest::addColumn<QString>("expected"); // the reply, exactly
        QTest::newRow("pending, e-mail on file")
            << kPendienteDocumento
            << R"({"ok":true,"ya_activado":false,"nombre":"Daniela Cárdenas Villa",)"
               R"("roles":["estudiante"],"tiene_correo":true,)"
               R"("correo":"da***@brivana.test","correo_mask":"da***@brivana.test"})";
        // Dots, the hyphen and the blanks drop out, leaving 1056789012. The reply must match the
        // previous row to the byte.
        QTest::newRow("separators and blanks ignored")
            << " 1.056.789-012 "
            << R"({"ok":true,"ya_activado":false,"nombre":"Daniela Cárdenas Villa",)"
               R"("roles":["estudiante"],"tiene_correo":true,)"
               R"("correo":"da***@brivana.test","correo_mask":"da***@brivana.test"})";
        QTest::newRow("pending, no e-mail")
            << kSinCorreoDocumento
            << R"({"ok":true,"ya_activado":false,"nombre":"Juan José Ospina",)"
               R"("roles":["modelo"],"tiene_correo":false,"correo":"","correo_mask":""})";
        // Name and roles are left out once the account is active, so the lookup tells less about
        // people who already use the portal.
        QTest::newRow("already active: the masked address only")
            << kAmbosDocumento
            << R"({"ok":true,"ya_activado":true,"correo_mask":"am***@brivana.test"})";
        QTest::newRow("unknown") << "999999999"
                                 << QString(R"({"ok":false,"error":"%1"})").arg(kUnknownDocument);
        // The input must be treated as a plain value that matches no record. If it were pasted
        // into the statement, the condition would hold for every row and somebody's record would
        // come back.
        QTest::newRow("quotes and SQL")
            << "1' OR '1'='1" << QString(R"({"ok":false,"error":"%1"})").arg(kUnknownDocument);
        // Nothing is left once blanks and separators are removed, so this counts as a missing
        // number and not as one that wasn't found.
        QTest::newRow("blanks only") << "  .- "
                                     << R"({"ok":false,"error":"Escribe tu número de documento."})";
    }
    void documentLookup()
    {
        QFETCH(QString, documento);
        QFETCH(QString, expected);
        PortalClient p(*_server);
        const PortalReply r = p.post("documento", {{"documento", documento}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.raw(), expected);
    }

    void documentLookupLimit()
    {
        // Empty numbers are not lookups.
        PortalClient first(*_server);
        QVERIFY(!first.post("documento", {{"documento", ""}}).ok());
        // Five per number, on file or not, whatever the sessions: a new one per lookup buys
        // nothing, and the refusal says how long to wait.
        for (int i = 0; i < 5; ++i) {
            // A new client per round means a new session each time, so the count that builds up
            // can belong only to the number.
            PortalClient p(*_server);
            QCOMPARE(p.post("documento", {{"documento", "4242424242"}}).text("error"),
                     kUnknownDocument);
        }
        PortalClient fresh(*_server);
        // Written differently but equal to 4242424242 without the hyphens. The count is therefore
        // kept on the reduced number; kept on the typed text, this would be a first lookup and
        // would be answered.
        const PortalReply sixth = fresh.post("documento", {{"documento", "4242-4242-42"}});
        QCOMPARE(sixth.status, 429);
        QCOMPARE(sixth.text("error"), QStringLiteral("Demasiados intentos. Espera 5 minutos."));
        // Other numbers, looked up from the same address, are not held up by it.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(
                fresh.post("documento", {{"documento", QString::number(5000 + i)}}).text("error"),
                kUnknownDocument);
        // The session that was just refused can still find and activate a pending record, so
        // neither the sixth attempt nor the ten lookups of other numbers has locked it out.
        QVERIFY(fresh.post("documento", {{"documento", kPendienteDocumento}}).ok());
        QVERIFY(fresh
                    .post("activar", {{"documento", kPendienteDocumento},
                                      {"correo", "d@correo.test"},
                                      {"password", "Clave.Nueva1"}})
                    .ok());
    }

    // Past the budget over all numbers each look-up waits its turn; one whose turn is too far
    // off is refused and told how long to wait.
    void documentLookupOverallBudget_data()
    {
        QTest::addColumn<int>("turnMs");
        QTest::addColumn<int>("queueMs");
        QTest::addColumn<int>("answered"); // of 8
        // Three of the eight are within the budget. The other five each wait for a turn of 100 ms,
        // well inside the 5000 ms a lookup may queue, so all eight are answered, some of them
        // late.
        QTest::newRow("each waits its turn") << 100 << 5000 << 8;
        // With turns 60000 ms apart and no queueing allowed, a lookup that would have to wait is
        // refused. The expected 4 is the budget of 3 plus one; the remaining four are told to wait
        // one minute.
        QTest::newRow("a turn too far off") << 60000 << 0 << 4;
    }
    void documentLookupOverallBudget()
    {
        QFETCH(int, turnMs);
        QFETCH(int, queueMs);
        QFETCH(int, answered);
        // The server from init runs with other limits, and these are part of the configuration a
        // server is built with. It is dropped before the replacement is started.
        _server.reset();
        TestServer::Config c;
        // The budget is three lookups in an hour, a span long enough that none of it comes back
        // while the test runs.
        c.limits.documentLookupsOverall = {3, std::chrono::hours(1),
                                           std::chrono::milliseconds(turnMs),
                                           std::chrono::milliseconds(queueMs)};
        _server = std::make_unique<TestServer>(c);
        QVERIFY(_server->ok());
        int n = 0;
        for (int i = 0; i < 8; ++i) {
            PortalClient p(*_server);
            // A different number each time, 4242 to 4249, and a new session as well. The limit of
            // five per number is never reached, so only the budget over all numbers can hold a
            // lookup up.
            const PortalReply r = p.post("documento", {{"documento", QString::number(4242 + i)}});
            if (r.status == 200) {
                QCOMPARE(r.text("error"), kUnknownDocument);
                ++n;
            } else {
                QCOMPARE(r.status, 429);
                QCOMPARE(r.text("error"), QStringLiteral("Demasiados intentos. Espera 1 minuto."));
            }
        }
        QCOMPARE(n, answered);
    }

    void activationRefusals_data()
    {
        QTest::addColumn<QString>("documento");
        QTest::addColumn<QString>("correo");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        const QString pass = "Clave.Nueva1";
        QTest::newRow("short password") << kPendienteDocumento << kPendienteCorreo << "1234567"
                                        << "La contraseña debe tener al menos 8 caracteres.";
        // Seven letters take nine bytes in UTF-8, as ñ and ú need two each. A check that counted
        // bytes would let this through a minimum of 8.
        QTest::newRow("seven letters, more bytes")
            << kPendienteDocumento << kPendienteCorreo << "ñandúes"
            << "La contraseña debe tener al menos 8 caracteres.";
        QTest::newRow("bad e-mail")
            << kPendienteDocumento << "daniela@" << pass << "Escribe un correo válido.";
        // Has to collide with the existing account despite the leading blank and the capitals, so
        // the address is normalised before it is compared.
        QTest::newRow("another account's e-mail")
            << kPendienteDocumento << " Modelo@Brivana.test" << pass
            << "Ese correo ya está registrado en otra cuenta.";
        QTest::newRow("unknown document")
            << "4242424242" << kPendienteCorreo << pass << kUnknownDocument;
        QTest::newRow("no document")
            << "" << kPendienteCorreo << pass << "Escribe tu número de documento.";
        // The address here is a free one, so the refusal comes from the document and not from an
        // address already taken.
        QTest::newRow("already active")
            << kAmbosDocumento << "otra@correo.test" << pass
            << "Esta cuenta ya está activada. Inicia sesión con tu correo y tu contraseña.";
    }
    void activationRefusals()
    {
        QFETCH(QString, documento);
        QFETCH(QString, correo);
        QFETCH(QString, password);
        QFETCH(QString, error);
        PortalClient p(*_server);
        const PortalReply r = p.post(
            "activar", {{"documento", documento}, {"correo", correo}, {"password", password}});
        QCOMPARE(r.raw(), QString(R"({"ok":false,"error":"%1"})").arg(error));
        QVERIFY(!p.me().ok());
        // The three seeded accounts are all there is: a refused activation must not leave a
        // half-made row behind.
        QCOMPARE(sql(_server->dbPath(), "SELECT COUNT(*) FROM portal_cuentas"),
                 (QList<QStringList>{{"3"}}));
    }

    void activation()
    {
        PortalClient p(*_server);
        const PortalReply found = p.post("documento", {{"documento", kPendienteDocumento}});
        QCOMPARE(found.text("correo"), QString("da***@brivana.test"));

        // The address on file may be replaced by the one the person uses now.
        const PortalReply r = p.post("activar", {{"documento", kPendienteDocumento},
                                                 {"correo", " Dani@Correo.test "},
                                                 {"password", " Clave Nueva 1 "}});
        QCOMPARE(r.status, 200);
        QCOMPARE(keys(r.json()), (QStringList{"ok", "msg", "persona"}));
        QCOMPARE(r.text("msg"), QString("Tu cuenta quedó activada."));
        const json::Object persona = r.json().at("persona").as_object();
        QCOMPARE(json::text(persona, "correo"), QString("dani@correo.test"));
        QCOMPARE(json::text(persona, "nombres"), QString("Daniela"));
        // Activation signs the person in. The reply sets a session id that the client takes over,
        // and the next request works without a login.
        QVERIFY(!r.setCookie().isEmpty());
        QVERIFY(p.me().ok());
        QCOMPARE(json::text(p.me().json().at("persona").as_object(), "correo"),
                 QString("dani@correo.test"));

        // Signed in with the new address and the password as typed, blanks included.
        PortalClient again(*_server);
        // The password was set with blanks around it. The trimmed form has to fail, since neither
        // activation nor sign-in may alter what was typed.
        QCOMPARE(again.login("dani@correo.test", "Clave Nueva 1").text("error"), kWrong);
        QVERIFY(again.login("dani@correo.test", " Clave Nueva 1 ").ok());

        // The lookup now tells only that the account is active.
        QCOMPARE(again.post("documento", {{"documento", kPendienteDocumento}}).raw(),
                 QString(R"({"ok":true,"ya_activado":true,"correo_mask":"da***@correo.test"})"));

        // Two addresses are involved: the one in portal_cuentas is used for signing in, the one in
        // personas is the staff record's. The join fetches both sides for the same person so that
        // they can be compared.
        const auto rows = sql(_server->dbPath(),
                              "SELECT c.password_hash, c.activado, p.correo FROM portal_cuentas c "
                              "JOIN personas p ON p.id = c.persona_id WHERE c.correo = "
                              "'dani@correo.test'");
        QCOMPARE(rows.size(), 1);
        // The prefix names the hashing scheme, and the next check makes sure that no part of the
        // typed password is stored readable beside it.
        QVERIFY(rows[0][0].startsWith("pbkdf2_sha256$"));
        QVERIFY(!rows[0][0].contains("Clave"));
        QCOMPARE(rows[0][1], QString("1"));
        // The staff record keeps the address on file until staff change it; its owner hears.
        QCOMPARE(rows[0][2], kPendienteCorreo);
        // The notice goes to the address that was on file and shows the new one masked. If
        // somebody else activated the account, the owner learns of it without the log holding the
        // new address in full.
        QVERIFY(_server->logLines().contains(
            "portal-aviso para=daniela.cardenas@brivana.test activada con da***@correo.test"));
    }

    void activationKeepsTheAddressOnFileByItsMask()
    {
        PortalClient p(*_server);
        const PortalReply found = p.post("documento", {{"documento", kPendienteDocumento}});
        // Sends back the mask from the lookup exactly as received, as a person would who leaves
        // the field unchanged. The server has to recognise it as the address on file; stored
        // literally, da***@brivana.test would become the sign-in address.
        const PortalReply r = p.post("activar", {{"documento", kPendienteDocumento},
                                                 {"correo", found.text("correo")},
                                                 {"password", "Clave.Nueva1"}});
        QVERIFY2(r.ok(), qPrintable(r.raw()));
        QCOMPARE(json::text(r.json().at("persona").as_object(), "correo"), kPendienteCorreo);
        PortalClient again(*_server);
        QVERIFY(again.login(kPendienteCorreo, "Clave.Nueva1").ok());
        // The sign-in address is the one on file, so there is no change to tell the owner about
        // and no notice may appear in the log.
        for (const QString &line : _server->logLines())
            QVERIFY2(!line.startsWith("portal-aviso"), qPrintable(line));
    }

    void academicoAndPhotos()
    {
        PortalClient p(*_server);
        QCOMPARE(p.get("accion=academico").raw(), kNotSignedIn);
        QCOMPARE(p.get("accion=fotos&tipo=book").raw(), kNotSignedIn);
        QVERIFY(p.login(kAmbosCorreo, kAmbosPassword).ok());

        const PortalReply a = p.get("accion=academico");
        QCOMPARE(a.status, 200);
        QCOMPARE(keys(a.json()), (QStringList{"ok", "es_estudiante", "grupo", "asistencias"}));
        QVERIFY(json::isTrue(a.json(), "es_estudiante"));
        const json::Object grupo = a.json().at("grupo").as_object();
        QCOMPARE(json::text(grupo, "nombre"), QString("Pasarela Élite 2026-A"));
        QCOMPARE(json::text(grupo, "dias_semana"), QString("Lunes, Miércoles"));
        // The sheets of the student's group, as the staff registered them.
        const json::Array asistencias = a.json().at("asistencias").as_array();
        // The expected number is counted in the database and not written down here, so the seed
        // may gain sheets without breaking the test. At least two are needed, because the order is
        // checked by comparing the first two.
        const auto hojas =
            sql(_server->dbPath(), "SELECT COUNT(*) FROM asistencias a JOIN grupos g ON g.id = "
                                   "a.grupo_id WHERE g.nombre = 'Pasarela Élite 2026-A'");
        QVERIFY(asistencias.size() > 1);
        QCOMPARE(QString::number(asistencias.size()), hojas.value(0).value(0));
        // The most recent first.
        QVERIFY(json::text(asistencias[0].as_object(), "fecha") >
                json::text(asistencias[1].as_object(), "fecha"));
        QVERIFY(asistencias[0].as_object().at("presente").is_bool());

        const PortalReply polaroids = p.get("accion=fotos&tipo=polaroid");
        const json::Array fotos = polaroids.json().at("fotos").as_array();
        QCOMPARE(fotos.size(), std::size_t(4));
        // The main photo leads the list. The flag is text, "1" or "0", unlike the attendance flag
        // above, which is a real JSON boolean.
        QCOMPARE(json::text(fotos[0].as_object(), "es_principal"), QString("1"));
        QCOMPARE(json::text(fotos[1].as_object(), "es_principal"), QString("0"));
        const QString url = json::text(fotos[0].as_object(), "url");
        // The address is absolute, so the application can load it as it is. The client below
        // already knows the host, so it is given just the path.
        QVERIFY2(url.startsWith(_server->baseUrl() + "/uploads/portal/"), qPrintable(url));
        QCOMPARE(p.get("accion=fotos&tipo=book").json().at("fotos").as_array().size(),
                 std::size_t(3));
        QCOMPARE(p.get("accion=fotos&tipo=otro").status, 400);

        // A listed photo is served without a session; another upload name is not.
        httplib::Client anon(_server->baseUrl().toStdString());
        const auto path = QUrl(url).path().toStdString();
        const auto jpeg = anon.Get(path.c_str());
        QCOMPARE(jpeg->status, 200);
        QCOMPARE(jpeg->get_header_value("Content-Type"), std::string("image/jpeg"));
        // The name has the form of a real upload but isn't listed, which must look like a missing
        // file. In the next line %2F is an encoded slash, so that name decodes to a path one level
        // up and must not leave the upload folder.
        QCOMPARE(anon.Get("/uploads/portal/0123456789abcdef0123456789abcdef.jpg")->status, 404);
        QCOMPARE(anon.Get("/uploads/portal/..%2Fportal.db")->status, 404);

        // A student without a group, and a model who is not a student.
        PortalClient modelo(*_server);
        QVERIFY(modelo.login(kModeloCorreo, kModeloPassword).ok());
        const PortalReply m = modelo.get("accion=academico");
        // The fields are still there for somebody who isn't a student, with null for the group and
        // an empty array for the attendance, so a reader needn't handle missing keys.
        QVERIFY(!json::isTrue(m.json(), "es_estudiante"));
        QVERIFY(m.json().at("grupo").is_null());
        QVERIFY(m.json().at("asistencias").as_array().empty());
    }

    void passwordChange()
    {
        PortalClient p(*_server);
        // post has already fetched a valid token for an anonymous session, so this refusal is
        // about not being signed in.
        QCOMPARE(p.post("password",
                        {{"password_actual", kModeloPassword}, {"password_nueva", "Clave.Nueva1"}})
                     .text("error"),
                 QString("No autenticado"));
        QVERIFY(p.login(kModeloCorreo, kModeloPassword).ok());
        // A second session of the same account, opened before the change, stands for another
        // device.
        PortalClient other(*_server);
        QVERIFY(other.login(kModeloCorreo, kModeloPassword).ok());

        QCOMPARE(p.post("password",
                        {{"password_actual", kModeloPassword}, {"password_nueva", "1234567"}})
                     .text("error"),
                 QString("La nueva contraseña debe tener al menos 8 caracteres."));
        QCOMPARE(
            p.post("password", {{"password_actual", "mala"}, {"password_nueva", "Clave.Nueva1"}})
                .text("error"),
            QString("La contraseña actual no es correcta."));
        const PortalReply r = p.post(
            "password", {{"password_actual", kModeloPassword}, {"password_nueva", "Clave.Nueva1"}});
        QCOMPARE(r.raw(), QString(R"({"ok":true,"msg":"Contraseña actualizada."})"));
        // This session stays; the other device signs in again.
        QVERIFY(p.me().ok());
        QCOMPARE(other.me().raw(), kNotSignedIn);
        PortalClient again(*_server);
        // The old password has to stop working as soon as the new one is in place, so a session
        // that was ended can't come back with it.
        QCOMPARE(again.login(kModeloCorreo, kModeloPassword).text("error"), kWrong);
        QVERIFY(again.login(kModeloCorreo, "Clave.Nueva1").ok());
    }

    // The person's own save writes what it sends and keeps every other column.
    void perfilSave()
    {
        PortalClient p(*_server);
        QCOMPARE(p.post("perfil", {{"nombres", "X"}}).text("error"), QString("No autenticado"));
        QVERIFY(p.login(kAmbosCorreo, kAmbosPassword).ok());
        // Gives the columns that the save below won't send a real value. If they were empty, a
        // save that wiped them would look the same as one that kept them.
        sql(_server->dbPath(), "UPDATE personas SET book_url = 'https://book.test/a', "
                               "disponibilidad_viajar = 1, disponibilidad_tiempo = 'Alta', "
                               "color_ojos = 'Verdes' WHERE numero_identificacion = '" +
                                   kAmbosDocumento.toStdString() + "'");
        // Reads one column of this person straight from the table. value(0) gives an empty result
        // when there is no row, so a missing person shows as an empty string. The name goes into
        // the statement unquoted, so pass literals.
        const auto column = [&](const std::string &name) {
            return sql(_server->dbPath(), "SELECT " + name +
                                              " FROM personas WHERE numero_identificacion = '" +
                                              kAmbosDocumento.toStdString() + "'")
                .value(0)
                .value(0);
        };
        const QString newFace = column("es_new_face");
        const json::Object before = p.me().json().at("persona").as_object();
        QCOMPARE(json::text(before, "disponibilidad_tiempo"), QString("Alta"));
        QVERIFY(before.at("acudiente").is_object());
        QVERIFY(before.at("emergencia").is_object());

        // The name is required when it is sent: blanks alone are refused. The save at the end
        // leaves it out and must succeed.
        QCOMPARE(p.post("perfil", {{"nombres", "  "}}).text("error"),
                 QString("El nombre es requerido"));
        QCOMPARE(p.post("perfil", {{"nombres", "Ana"}, {"acudiente_correo", "abc"}}).text("error"),
                 QString("El correo del acudiente no es válido"));
        // Well formed, but February 2004 had 29 days, so the date has to be checked against the
        // calendar and not just for its shape.
        QCOMPARE(p.post("perfil", {{"nombres", "Ana"}, {"fecha_nacimiento", "2004-02-30"}})
                     .text("error"),
                 QString("La fecha de nacimiento no es válida."));

        // Mixes fields the person may change with three that staff keep: correo,
        // numero_identificacion and es_new_face. Those must be passed over without failing the
        // save, and the checks below compare them with their earlier values.
        const PortalReply r = p.post("perfil", {{"nombres", " Ana María "},
                                                {"ciudad", "Medellín"},
                                                {"fecha_nacimiento", "2010-03-04"},
                                                {"disponibilidad_tiempo", "Alta"},
                                                {"emergencia_nombre", "Rosa"},
                                                {"emergencia_parentesco", "Madre"},
                                                {"acudiente_nombre", "Luis"},
                                                {"correo", "otro@brivana.test"},
                                                {"numero_identificacion", "999"},
                                                {"es_new_face", "1"}});
        QVERIFY2(r.ok(), qPrintable(r.raw()));
        const json::Object after = p.me().json().at("persona").as_object();
        QCOMPARE(json::text(after, "nombres"), QString("Ana María"));
        QCOMPARE(json::text(after, "ciudad"), QString("Medellín"));
        QCOMPARE(json::text(after, "fecha_nacimiento"), QString("2010-03-04"));
        QCOMPARE(json::text(after, "disponibilidad_tiempo"), QString("Alta"));
        QCOMPARE(json::text(after.at("emergencia").as_object(), "nombre"), QString("Rosa"));
        QCOMPARE(json::text(after.at("acudiente").as_object(), "nombre"), QString("Luis"));
        // What was not sent, and what staff keep, stays as it was.
        for (const char *key :
             {"apellidos", "color_ojos", "book_url", "correo", "numero_identificacion", "telefono"})
            QCOMPARE(json::text(after, key), json::text(before, key));
        // Compared as serialized JSON, so a change of type would be noticed as well as a change of
        // value.
        QCOMPARE(json::serialize(after.at("disponibilidad_viajar")),
                 json::serialize(before.at("disponibilidad_viajar")));
        QCOMPARE(column("es_new_face"), newFace);

        // A zero has to be written as a value and not taken for an absent field. As the one field
        // sent, it also shows that a save without a name leaves the name alone.
        QVERIFY(p.post("perfil", {{"disponibilidad_viajar", "0"}}).ok());
        QCOMPARE(column("disponibilidad_viajar"), QString("0"));
        QCOMPARE(column("nombres"), QString("Ana María"));
    }

    void accountDeletion()
    {
        PortalClient p(*_server);
        QVERIFY(p.login(kAmbosCorreo, kAmbosPassword).ok());
        // Being signed in isn't enough to delete the account: the password must be given again. A
        // refusal leaves the session working.
        QCOMPARE(p.post("eliminar_cuenta", {{"password", ""}}).text("error"),
                 QString("La contraseña no es correcta."));
        QVERIFY(p.me().ok());
        const PortalReply r = p.post("eliminar_cuenta", {{"password", kAmbosPassword}});
        QCOMPARE(r.raw(), QString(R"({"ok":true,"msg":"Tu acceso al portal fue eliminado."})"));
        QCOMPARE(p.me().raw(), kNotSignedIn);
        PortalClient again(*_server);
        // Answers like an address that never had an account, so the deletion isn't revealed at
        // sign-in.
        QCOMPARE(again.login(kAmbosCorreo, kAmbosPassword).text("error"), kWrong);
        // The record stays; the account may be activated again by document.
        QCOMPARE(sql(_server->dbPath(), "SELECT COUNT(*) FROM personas"),
                 (QList<QStringList>{{"60"}}));
        const PortalReply found = again.post("documento", {{"documento", kAmbosDocumento}});
        QVERIFY(found.ok());
        // The lookup is back to the state before activation, so the person can go through
        // activation again with the same document.
        QVERIFY(!json::isTrue(found.json(), "ya_activado"));
    }

    void activationWithoutEmailOnFile()
    {
        PortalClient p(*_server);
        // No address is on file here and the lookup has no mask to offer, so the one typed becomes
        // the account's address.
        const PortalReply r = p.post("activar", {{"documento", kSinCorreoDocumento},
                                                 {"correo", "juanjo@correo.test"},
                                                 {"password", "Clave.Nueva1"}});
        QVERIFY2(r.ok(), qPrintable(r.raw()));
        QCOMPARE(json::serialize(r.json().at("persona").at("roles")), QByteArray(R"(["modelo"])"));
    }

    void recovery()
    {
        // Opened before the password is changed, so that the end of the test can show that
        // recovery closes sessions that were already signed in.
        PortalClient signedIn(*_server);
        QVERIFY(signedIn.login(kModeloCorreo, kModeloPassword).ok());

        PortalClient p(*_server);
        // Asked with capitals and a leading blank, while the code is then looked up under the
        // plain address, so the request has to be normalised before the code is issued.
        const PortalReply asked =
            p.post("recuperar_solicitar", {{"correo", " MODELO@brivana.test"}});
        QCOMPARE(asked.raw(), QString(R"({"ok":true,"msg":"Si el correo está registrado, )"
                                      R"(te enviamos un código de 6 dígitos."})"));
        const QString code = codeFor(kModeloCorreo);
        QCOMPARE(code.size(), 6);
        // Staff codes go to lines of their own.
        QVERIFY(_server->lastCode(kModeloCorreo).isEmpty());

        auto cambiar = [&](const QString &codigo, const QString &password) {
            return p.post("recuperar_cambiar",
                          {{"correo", kModeloCorreo}, {"codigo", codigo}, {"password", password}});
        };
        // Picks a guess that can't equal the code by chance: it is 000000, or 000001 if the code
        // happens to be 000000.
        const QString wrong = code == "000000" ? "000001" : "000000";
        QCOMPARE(cambiar(wrong, "").text("error"), kBadCode);
        // An empty password only checks the code, which stays usable.
        QCOMPARE(cambiar(code, "").raw(), QString(R"({"ok":true})"));
        QCOMPARE(cambiar(" " + code + " ", "").raw(), QString(R"({"ok":true})"));
        // A password that is too short is refused without using up the code, which has to remain
        // valid for the successful change below.
        QCOMPARE(cambiar(code, "corta").text("error"),
                 QString("La contraseña debe tener al menos 8 caracteres."));
        // With both values wrong the code is reported, so it is checked before the password. Only
        // somebody with the right code gets to see the message about length.
        QCOMPARE(cambiar(wrong, "corta").text("error"), kBadCode);

        const PortalReply changed = cambiar(code, "Modelo.Nueva1");
        QCOMPARE(changed.raw(),
                 QString(R"({"ok":true,"msg":"Contraseña actualizada. Ya puedes ingresar."})"));
        QCOMPARE(cambiar(code, "").text("error"), kBadCode); // spent
        QCOMPARE(signedIn.me().status, 401);                 // its sessions ended
        PortalClient fresh(*_server);
        QCOMPARE(fresh.login(kModeloCorreo, kModeloPassword).text("error"), kWrong);
        QVERIFY(fresh.login(kModeloCorreo, "Modelo.Nueva1").ok());
    }

    void recoveryTellsNothing_data()
    {
        QTest::addColumn<QString>("correo");
        QTest::newRow("unknown") << "nadie@brivana.test";
        QTest::newRow("not activated") << kPendienteCorreo;
        QTest::newRow("staff account") << "admin@brivana.test";
    }
    void recoveryTellsNothing()
    {
        QFETCH(QString, correo);
        PortalClient p(*_server);
        const PortalReply r = p.post("recuperar_solicitar", {{"correo", correo}});
        QVERIFY(r.ok());
        // The same words as for a registered address. The difference lies in the log alone, where
        // neither a portal code nor a staff code may turn up.
        QCOMPARE(r.text("msg"), QString("Si el correo está registrado, te enviamos un código de "
                                        "6 dígitos."));
        QVERIFY(codeFor(correo).isEmpty());
        QVERIFY(_server->lastCode(correo).isEmpty());
        QCOMPARE(p.post("recuperar_cambiar",
                        {{"correo", correo}, {"codigo", "123456"}, {"password", ""}})
                     .text("error"),
                 kBadCode);
        // A malformed address may get its own message, because that depends on the text alone and
        // says nothing about who is registered.
        QCOMPARE(p.post("recuperar_solicitar", {{"correo", "sin-arroba"}}).text("error"),
                 QString("Escribe un correo válido."));
    }

    void recoveryCodeAttempts()
    {
        PortalClient p(*_server);
        p.post("recuperar_solicitar", {{"correo", kEstudianteCorreo}});
        const QString code = codeFor(kEstudianteCorreo);
        const QString wrong = code == "999999" ? "999998" : "999999";
        // Five failed tries exhaust the code. The attempt after the loop uses the right digits
        // with an acceptable password, so its refusal can come only from those failures.
        for (int i = 0; i < 5; ++i)
            p.post("recuperar_cambiar",
                   {{"correo", kEstudianteCorreo}, {"codigo", wrong}, {"password", ""}});
        QCOMPARE(
            p.post("recuperar_cambiar",
                   {{"correo", kEstudianteCorreo}, {"codigo", code}, {"password", "Clave.Nueva1"}})
                .text("error"),
            kBadCode);
        // A new code replaces the dead one.
        p.post("recuperar_solicitar", {{"correo", kEstudianteCorreo}});
        // The code is read again and not reused from above, since the second request issued a new
        // one with its own count of tries.
        QVERIFY(p.post("recuperar_cambiar", {{"correo", kEstudianteCorreo},
                                             {"codigo", codeFor(kEstudianteCorreo)},
                                             {"password", "Clave.Nueva1"}})
                    .ok());
    }

    void logout()
    {
        PortalClient p(*_server);
        QVERIFY(p.login(kEstudianteCorreo, kEstudiantePassword).ok());
        const QString cookie = p.cookie;
        const PortalReply r = p.post("logout");
        QCOMPARE(r.raw(), QString(R"({"ok":true,"msg":"Sesión cerrada."})"));
        QVERIFY(r.setCookieLine().startsWith("APP_SESSID=deleted; Max-Age=0; "));
        QCOMPARE(p.cookie, cookie); // "deleted" is not a session
        // The client still sends the old id, so this shows that the session ended on the server
        // and not merely in the cookie.
        QCOMPARE(p.me().raw(), kNotSignedIn);
        // Signing out again opens an anonymous session first and is harmless.
        QVERIFY(p.post("logout").ok());
    }

    void schemaAndSeed()
    {
        const QString db = _server->dbPath();
        // Every entry of the schema applied: at least the three kept before the groups' one.
        QVERIFY(sql(db, "PRAGMA user_version").value(0).value(0).toInt() > 3);
        QCOMPARE(sql(db, "SELECT COUNT(*) FROM personas"), (QList<QStringList>{{"60"}}));
        // People without an account have NULL in activado after the LEFT JOIN. IS NOT 1 counts
        // those as not active, whereas <> 1 would give NULL and drop them. The two lowest ids left
        // must be the pending records the other tests use.
        QCOMPARE(sql(db,
                     "SELECT p.numero_identificacion FROM personas p LEFT JOIN portal_cuentas "
                     "c ON c.persona_id = p.id WHERE c.activado IS NOT 1 ORDER BY p.id LIMIT 2"),
                 (QList<QStringList>{{kPendienteDocumento}, {kSinCorreoDocumento}}));
        for (const auto &row : sql(db, "SELECT password_hash FROM portal_cuentas"))
            QVERIFY(row[0].startsWith("pbkdf2_sha256$"));

        const auto accounts = _server->server().demoPortalAccounts();
        QCOMPARE(accounts.size(), std::size_t(60));
        int activated = 0;
        // An entry without a password is a person who hasn't activated. Adding the boolean counts
        // the others.
        for (const auto &a : accounts)
            activated += !a.password.empty();
        QCOMPARE(activated, 3);
        // Counted from zero, so this is the third entry, the person with both roles. Their order
        // is part of the expectation.
        QCOMPARE(accounts[2].roles, (std::vector<std::string>{"estudiante", "modelo"}));
    }

    void olderDatabaseGetsThePeople()
    {
        // A database of the server from before people were kept: staff only, schema version 1.
        QTemporaryDir dir;
        brivana::server::Options o;
        // Port 0 lets the system choose a free one, so the two servers started here can't clash
        // with another that is running.
        o.port = 0;
        o.http = true;
        o.dbPath = dir.filePath("old.db").toStdString();
        o.passwordIterations = 1000;
        o.log = [](const std::string &) {};
        {
            // The braces matter: the server is destroyed at the end of the block, before the file
            // is taken apart and handed to the second one.
            brivana::server::Server s(o);
            QVERIFY(s.start());
        }
        const QString db = dir.filePath("old.db");
        // Taken from a database that was just created, so the target version follows the schema
        // and needn't be updated here when an entry is added.
        const auto latest = sql(db, "PRAGMA user_version");
        // Every table of the later entries goes, whatever they are.
        std::string drop = "PRAGMA foreign_keys = OFF; ";
        // The names are collected before anything is dropped. Foreign keys are switched off at the
        // start of the script because dropping a table that others still refer to could otherwise
        // fail.
        for (const auto &t : sql(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                     "name NOT IN ('usuarios', 'codigos_acceso')"))
            drop += "DROP TABLE " + t.value(0).toStdString() + "; ";
        // Setting the version back to 1 is what makes the next start apply the later entries
        // again. The changed name marks the staff row, so seeding the staff afresh would be
        // noticed.
        sql(db, drop +
                    "UPDATE usuarios SET nombre = 'Cambiado' WHERE email = 'admin@brivana.test'; "
                    "PRAGMA user_version = 1;");
        QCOMPARE(sql(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'personas'"),
                 (QList<QStringList>{{"0"}}));
        // Opens the same file with the same options. Declared after dir, it is destroyed before
        // it, so the database is closed by the time the folder is removed.
        brivana::server::Server s(o);
        QVERIFY2(s.start(), s.errorText().c_str());
        QCOMPARE(sql(db, "PRAGMA user_version"), latest);
        QCOMPARE(sql(db, "SELECT COUNT(*) FROM personas"), (QList<QStringList>{{"60"}}));
        QCOMPARE(sql(db, "SELECT nombre FROM usuarios WHERE email = 'admin@brivana.test'"),
                 (QList<QStringList>{{"Cambiado"}}));
        // Three staff accounts as before: the upgrade adds the people without inserting the staff
        // a second time.
        QCOMPARE(sql(db, "SELECT COUNT(*) FROM usuarios"), (QList<QStringList>{{"3"}}));
    }
};

// The test class is defined in this source file and not in a header, so the moc output has to be
// included below it for its slots to be found and linked.
BRIVANA_TEST_MAIN(TestServerPortal)
#include "tst_server_portal.moc"
