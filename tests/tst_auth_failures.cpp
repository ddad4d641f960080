// Replies the client must survive: HTML where JSON belongs, invalid UTF-8, JSON of the
// wrong kind, server errors, a closed port, a server that never answers, a reply that never
// ends, an address that fails at once and a refused certificate. Each gets its Spanish
// text, and the stored session never changes.

#include "support/auth_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QSignalSpy>

using namespace brivana;
using namespace brivana::test;

namespace {

// How the stub answers every endpoint but the token (and, with badToken, the token too).
enum class Mode { Html, BadUtf8, Array, Html500, Json500, Silent, Endless };

// A test sets the two switches before it starts the stub. The handlers read them through the
// captured this on every request, so the object has to stay where it was built.
class MisbehavingServer {
public:
    Mode mode = Mode::Html;
    bool badToken = false;
    StubServer stub;

    MisbehavingServer()
    {
        auto answer = [this](const httplib::Request &req, httplib::Response &res) {
            // The token path is told apart so that a row can choose which step of a post fails:
            // with badToken off the token is good and only the request after it is spoilt.
            const bool token = req.path == "/desktop/api/csrf_token.php";
            if (token && !badToken) {
                res.set_content(R"({"ok":true,"csrf":"t"})", "application/json");
                return;
            }
            switch (mode) {
            case Mode::Html:
                res.set_content("<html><body>Mantenimiento</body></html>", "text/html");
                break;
            case Mode::BadUtf8:
                // The braces and quotes are sound JSON. Only the string is broken: C3 opens a
                // two-byte sequence and 28 cannot continue it.
                res.set_content("{\"ok\":true,\"csrf\":\"\xC3\x28\"}", "application/json");
                break;
            case Mode::Array:
                res.set_content("[1,2,3]", "application/json");
                break;
            case Mode::Html500:
                res.status = 500;
                res.set_content("<h1>Error</h1>", "text/html");
                break;
            case Mode::Json500:
                res.status = 500;
                res.set_content(R"({"ok":false,"error":"Falla interna"})", "application/json");
                break;
            // No reply is set in this case, so the rows that use it expect the client's own time
            // limit to end the wait.
            case Mode::Silent:
                stub.hang();
                break;
            case Mode::Endless:
                // Not text: a text body would be held back whole by the server's compression.
                res.set_chunked_content_provider(
                    "application/octet-stream", [](size_t offset, httplib::DataSink &sink) {
                        // One block of 65536 bytes is built once and sent again on each call, so a
                        // long body costs the server no further memory.
                        static const std::string block(1 << 16, 'x');
                        // The offset reaches 2^31 after 32768 blocks. That is not yet above the
                        // bound, so one more block goes out before the provider gives up.
                        if (offset > (size_t(1) << 31)) // bounded: 2 GB
                            return false;
                        return sink.write(block.data(), block.size());
                    });
                break;
            }
        };
        // The pattern matches every path, so one handler serves whatever an operation asks for,
        // and no operation gets a 404 instead of the fault under test.
        stub.http().Get(".*", answer);
        stub.http().Post(".*", answer);
    }
};

} // namespace

// The macro lets Mode travel through the test table's columns. It specialises a Qt template, so it
// has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Mode)

class TestAuthFailures : public QObject {
    Q_OBJECT

    // Runs one operation and gives the text the caller would show ("reply" / "none" for
    // reads, which report no text).
    QString run(AuthService &auth, const QString &op)
    {
        if (op == "get") {
            const auto r = QCoro::waitFor(auth.get("/desktop/api/listar.php"));
            // A reply with any status counts as a reply, 500 included. Only a request that ended
            // without one gives "none".
            return r ? QStringLiteral("reply %1").arg(r->status) : QStringLiteral("none");
        }
        if (op == "list") {
            const auto r = QCoro::waitFor(auth.getList("/desktop/api/listar.php"));
            return r ? QStringLiteral("reply %1").arg(r->status) : QStringLiteral("none");
        }
        if (op == "post")
            return json::text(QCoro::waitFor(auth.post("/desktop/api/guardar.php", {{"a", "1"}})),
                              "error");
        if (op == "public")
            return json::text(QCoro::waitFor(auth.postPublic({{"accion", "solicitar"}})), "error");
        if (op == "avatar")
            return json::text(QCoro::waitFor(auth.subirAvatar("\xFF\xD8\xFF")), "error");
        if (op == "login")
            return QCoro::waitFor(auth.login("a@b.co", "x")).message;
        // An unknown operation gives an empty text, which starts with none of the expected texts,
        // so a misspelt row fails.
        return {};
    }

private slots:
    // Qt calls this before every row, so no row finds a session or user stored by the one before
    // it.
    void init() { clearLocalState(); }

    void badReplies_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("badToken");
        QTest::addColumn<QString>("expected"); // a prefix of the text

        // Where a row expects only this prefix, the words after it are left open. Rows that care
        // about the cause add it to the prefix.
        const QString conn = "Error de conexión: ";
        const QString noToken = "No se pudo obtener token de seguridad";
        const QString offline = "Sin conexión. Revisa tu internet e inténtalo de nuevo.";
        const QString upload = "Error de conexión al subir la foto";
        const QString tooLarge = "la respuesta del servidor es demasiado grande";

        // A read does not judge the body: an HTML page with status 200 is handed over like any
        // other reply, and so is the 500 page.
        QTest::newRow("get html") << "get" << Mode::Html << false << "reply 200";
        QTest::newRow("get 500") << "get" << Mode::Html500 << false << "reply 500";
        QTest::newRow("get silent") << "get" << Mode::Silent << false << "none";
        QTest::newRow("get endless") << "get" << Mode::Endless << false << "none";
        // A list read arrives on the network thread, with the same limits.
        QTest::newRow("list html") << "list" << Mode::Html << false << "reply 200";
        QTest::newRow("list 500") << "list" << Mode::Html500 << false << "reply 500";
        QTest::newRow("list silent") << "list" << Mode::Silent << false << "none";
        QTest::newRow("list endless") << "list" << Mode::Endless << false << "none";

        // These five rows spoil the token request, so the post itself is not what fails. A token
        // body that can't be read gives the connection text, while a 500 or silence gives the
        // missing-token text.
        QTest::newRow("post token html") << "post" << Mode::Html << true << conn;
        QTest::newRow("post token bad utf8") << "post" << Mode::BadUtf8 << true << conn;
        QTest::newRow("post token array") << "post" << Mode::Array << true << conn;
        QTest::newRow("post token 500") << "post" << Mode::Json500 << true << noToken;
        QTest::newRow("post token silent") << "post" << Mode::Silent << true << noToken;
        // From here on the token is good and the post's own reply is spoilt. A body that is no
        // JSON object is reported with its status in brackets, even when that is 200.
        QTest::newRow("post html") << "post" << Mode::Html << false << "Error del servidor (200)";
        QTest::newRow("post bad utf8")
            << "post" << Mode::BadUtf8 << false << "Error del servidor (200)";
        QTest::newRow("post array") << "post" << Mode::Array << false << "Error del servidor (200)";
        QTest::newRow("post html 500")
            << "post" << Mode::Html500 << false << "Error del servidor (500)";
        QTest::newRow("post json 500 as is") << "post" << Mode::Json500 << false << "Falla interna";
        // Unlike silence at the token step, silence after it is reported with its cause, the
        // expired time limit.
        QTest::newRow("post silent")
            << "post" << Mode::Silent << false << conn + "se agotó el tiempo de espera";
        QTest::newRow("post endless") << "post" << Mode::Endless << false << conn + tooLarge;

        QTest::newRow("public html")
            << "public" << Mode::Html << false << "Error del servidor (200)";
        QTest::newRow("public bad utf8")
            << "public" << Mode::BadUtf8 << false << "Error del servidor (200)";
        QTest::newRow("public html 500")
            << "public" << Mode::Html500 << false << "Error del servidor (500)";
        // A JSON object keeps its own error text even with status 500. The same status with an
        // HTML body gives only the generic text and the number.
        QTest::newRow("public json 500") << "public" << Mode::Json500 << false << "Falla interna";
        QTest::newRow("public silent") << "public" << Mode::Silent << false << offline;

        QTest::newRow("avatar html") << "avatar" << Mode::Html << false << upload;
        QTest::newRow("avatar array") << "avatar" << Mode::Array << false << upload;
        QTest::newRow("avatar bad utf8") << "avatar" << Mode::BadUtf8 << false << upload;
        QTest::newRow("avatar json 500") << "avatar" << Mode::Json500 << false << "Falla interna";
        QTest::newRow("avatar silent") << "avatar" << Mode::Silent << false << upload;

        // The page arrives whole but has no csrf field, so the sign-in stops there for want of a
        // token. A page with invalid UTF-8 ends in the connection text instead.
        QTest::newRow("login html page")
            << "login" << Mode::Html << false << "No se pudo obtener el token de seguridad";
        QTest::newRow("login bad utf8") << "login" << Mode::BadUtf8 << false << conn;
        QTest::newRow("login 500 page")
            << "login" << Mode::Html500 << false << "No se pudo obtener el token de seguridad";
        QTest::newRow("login silent")
            << "login" << Mode::Silent << false << conn + "se agotó el tiempo de espera";
        QTest::newRow("login endless page") << "login" << Mode::Endless << false << conn + tooLarge;
    }

    void badReplies()
    {
        QFETCH(QString, op);
        QFETCH(Mode, mode);
        QFETCH(bool, badToken);
        QFETCH(QString, expected);

        MisbehavingServer server;
        server.mode = mode;
        server.badToken = badToken;
        QVERIFY(server.stub.start());

        auto auth = makeAuth(server.stub.baseUrl());
        // An endless reply must be cut by its size, long before this limit.
        const std::chrono::milliseconds limit(mode == Mode::Endless ? 60000 : 300);
        // With 300 ms on all three limits a silent server ends its row quickly. The endless rows
        // get 60000 ms, so their too-large text can't come from a timeout.
        auth->setTimeouts({limit, limit, limit});
        json::Object user;
        user["ok"] = true;
        user["nombre"] = "Ana";
        // The user is stored before the copy is taken and before the spy is made, so the change
        // this causes is not counted below.
        auth->updateUserData(user);
        const auto before = Preferences::instance().getString("user_data");
        QSignalSpy changed(auth.get(), &AuthService::changed);

        const QString got = run(*auth, op);
        // The failure message prints the whole text received, because a failed prefix check alone
        // would not show it.
        QVERIFY2(got.startsWith(expected), qPrintable(got));
        QCOMPARE(changed.count(), 0);
        // The user is compared both in memory and on disk, since a failed operation could harm one
        // and leave the other.
        QCOMPARE(json::serialize(*auth->userData()), json::serialize(user));
        QCOMPARE(Preferences::instance().getString("user_data"), before);
        QVERIFY(!auth->sessionCookie());
    }

    void unreachableServer_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("badCert");
        // A read reports no text, so a refused connection and a refused certificate look the same
        // to its caller.
        QTest::newRow("get") << "get"
                             << "none"
                             << "none";
        QTest::newRow("list") << "list"
                              << "none"
                              << "none";
        QTest::newRow("post") << "post"
                              << "No se pudo obtener token de seguridad"
                              << "No se pudo obtener token de seguridad";
        QTest::newRow("public") << "public"
                                << "Sin conexión. Revisa tu internet e inténtalo de nuevo."
                                << "Sin conexión. Revisa tu internet e inténtalo de nuevo.";
        QTest::newRow("avatar") << "avatar"
                                << "Error de conexión al subir la foto"
                                << "Error de conexión al subir la foto";
        // The sign-in is the one operation here that names the cause, so its two columns differ.
        QTest::newRow("login") << "login"
                               << "Error de conexión: el servidor rechazó la conexión"
                               << "Error de conexión: el certificado del servidor no es válido";
    }

    void unreachableServer()
    {
        QFETCH(QString, op);
        QFETCH(QString, closed);
        QFETCH(QString, badCert);
        auto refused = makeAuth(closedBaseUrl());
        QCOMPARE(run(*refused, op), closed);

        TestServer tls(TestServer::Config{.https = true});
        QVERIFY2(tls.ok(), qPrintable(tls.error()));
        // No CA file is handed over here, so the server's certificate can't be verified and the
        // request must fail before any reply.
        auto untrusted = makeAuth(tls.baseUrl());
        QCOMPARE(run(*untrusted, op), badCert);
    }

    // An address that fails before any network activity (here: none at all) ends the sign-in
    // with its message; the exchange's own network objects outlive the failing reply.
    void instantFailure_data()
    {
        QTest::addColumn<QString>("baseUrl");
        // An empty address leaves the request without a scheme or host, so no connection can even
        // be tried.
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown scheme") << "gopher://127.0.0.1:1";
    }

    void instantFailure()
    {
        QFETCH(QString, baseUrl);
        auto auth = makeAuth(baseUrl);
        // Three rounds on one service let anything left over from a failed exchange meet the next
        // one.
        for (int i = 0; i < 3; ++i) {
            const QString message = run(*auth, "login");
            QVERIFY2(message.startsWith("Error de conexión: "), qPrintable(message));
            QCOMPARE(run(*auth, "get"), QStringLiteral("none"));
            // Pending deletions and queued reply events run here.
            QCoreApplication::sendPostedEvents();
            // A plain call may leave deferred deletions waiting for an event loop to return, so
            // they are asked for by type. An object deleted too early or twice would show up here,
            // inside the loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(!auth->sessionCookie());
    }

    // The per-row clearing runs only before a row, so the state left by the last one is removed
    // here.
    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestAuthFailures)
#include "tst_auth_failures.moc"
