// What the server receives from each staff request, byte for byte: the two URL
// encodings, where the token goes, the content type and the exact set of headers.

#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/form_encoding.h"

#include <QRegularExpression>
#include <QSet>

using namespace brivana;
using namespace brivana::test;
using brivana::server::CapturedRequest;

namespace {

// Headers the transport adds on its own; everything else was set by the application.
const QSet<QString> kTransportHeaders = {
    "host",       "connection",  "content-length", "accept-encoding", "accept-language",
    "user-agent", "remote_addr", "remote_port",    "local_addr",      "local_port"};

// Names are compared as received, so the filter relies on them arriving in lower case, as the
// expected rows spell them. The map drops arrival order, and a repeated name keeps its last value.
QMap<QString, QString> appHeaders(const CapturedRequest &r)
{
    QMap<QString, QString> out;
    for (const auto &[name, value] : r.headers) {
        const QString n = QString::fromStdString(name);
        if (!kTransportHeaders.contains(n))
            out.insert(n, QString::fromStdString(value));
    }
    return out;
}

using Headers = QMap<QString, QString>;

} // namespace

class TestAuthWire : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    // Signed in once by initTestCase() and shared by the tests; signInExchange() builds a service
    // of its own, so its failed logins do not go through this one.
    std::unique_ptr<AuthService> _auth;
    QString _cookie;
    // The token read at start-up. It serves as a value that must not turn up again: requests() and
    // avatarMultipart() both compare against it.
    QString _token;

    // Searches from the newest request back, since an operation may send others, such as a token
    // fetch, before the one under test. The pointer points into `all`, so the caller must keep
    // that vector alive while using it; null means no request had this path.
    const CapturedRequest *last(const std::vector<CapturedRequest> &all, const QString &path)
    {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (QString::fromStdString(it->path) == path)
                return &*it;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        clearLocalState();
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _auth = makeAuth(_server->baseUrl());
        const auto r = QCoro::waitFor(_auth->login(kAdminEmail, kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        QVERIFY(_auth->sessionCookie());
        _cookie = *_auth->sessionCookie();
        const auto tok = QCoro::waitFor(_auth->get("/desktop/api/csrf_token.php"));
        QVERIFY(tok);
        _token = json::text(*json::parseObject(tok->body), "csrf");
        QVERIFY(!_token.isEmpty());
    }

    void encodings_data()
    {
        // Picks the encoder in encodings(): true for encodeComponent(), false for encodeQuery().
        QTest::addColumn<bool>("component");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        // Component form
        QTest::newRow("c space") << true << "q"
                                 << "dos palabras" << QByteArray("q=dos%20palabras");
        // Together with "q not kept" this pins where the two forms part: both leave - . _ ~ alone,
        // but ! * ' ( ) stay here and become %21 %2A %27 %28 %29 in the query form.
        QTest::newRow("c kept") << true << "k"
                                << "-_.!~*'()" << QByteArray("k=-_.!~*'()");
        // An empty value keeps its equals sign here; the query form writes the bare name, as "q
        // empty" expects.
        QTest::newRow("c empty") << true << "vacio"
                                 << "" << QByteArray("vacio=");
        // The letter ñ is two bytes in UTF-8, C3 B1, and each byte gets its own escape in
        // upper-case hex.
        QTest::newRow("c utf8") << true << "n"
                                << "Peña" << QByteArray("n=Pe%C3%B1a");
        QTest::newRow("c reserved") << true << "r"
                                    << "a+b&c=d/e" << QByteArray("r=a%2Bb%26c%3Dd%2Fe");
        // Names are escaped as well as values, so the brackets of an array field do not travel as
        // they are.
        QTest::newRow("c brackets") << true << "roles[]"
                                    << "x" << QByteArray("roles%5B%5D=x");
        // Query form
        QTest::newRow("q space") << false << "q"
                                 << "dos palabras" << QByteArray("q=dos+palabras");
        QTest::newRow("q not kept") << false << "k"
                                    << "-._~!*'()" << QByteArray("k=-._~%21%2A%27%28%29");
        QTest::newRow("q empty") << false << "tipo"
                                 << "" << QByteArray("tipo");
        QTest::newRow("q utf8 upper hex") << false << "n"
                                          << "José" << QByteArray("n=Jos%C3%A9");
        // A plus sign stands for a space in this form, so a literal one has to become %2B or the
        // server would read "1 1".
        QTest::newRow("q plus") << false << "p"
                                << "1+1" << QByteArray("p=1%2B1");
    }

    void encodings()
    {
        QFETCH(bool, component);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        const Fields f{{name, value}};
        QCOMPARE(component ? form::encodeComponent(f) : form::encodeQuery(f), expected);
    }

    // Found by fuzzing: a first pair that encodes to nothing (no name, no value, bare form)
    // lost the separator before the next one, so the server saw one pair fewer.
    void emptyFirstPairKeepsItsSeparator()
    {
        const Fields f{{QString(), QString()}, {QStringLiteral("a"), QStringLiteral("1")}};
        // The bare form writes nothing at all for the first pair, so the leading & is the one
        // trace of it.
        QCOMPARE(form::encodeQuery(f), QByteArray("&a=1"));
        QCOMPARE(form::encodeComponent(f), QByteArray("=&a=1"));
        // This variant writes the equals sign even for an empty value, so the first pair becomes
        // "=" and the result equals the component form.
        QCOMPARE(form::encodeQueryKeepEmpty(f), QByteArray("=&a=1"));
    }

    void requests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Headers>("headers");

        // COOKIE here and TOKEN in the bodies are placeholders; requests() swaps them for the live
        // session cookie and for the token found in the sent body.
        const Headers session{{"cookie", "COOKIE"},
                              {"accept", "application/json"},
                              {"x-requested-with", "XMLHttpRequest"}};
        Headers form = session;
        // Added to the copy only, so the GET rows, which use `session`, fail if a content type is
        // sent with them.
        form.insert("content-type", "application/x-www-form-urlencoded");

        QTest::newRow("get, no params")
            << "get-plain"
            << "/desktop/api/usuario_actual.php"
            << "GET"
            << "/desktop/api/usuario_actual.php" << QByteArray() << session;
        QTest::newRow("get, query form")
            << "get-params"
            << "/desktop/api/eco.php"
            << "GET"
            << "/desktop/api/eco.php?q=Ana+Pe%C3%B1a&tipo" << QByteArray() << session;
        QTest::newRow("post, component form, csrf last")
            << "post"
            << "/desktop/api/eco.php"
            << "POST"
            << "/desktop/api/eco.php"
            << QByteArray("nombre=Mar%C3%ADa%20Jos%C3%A9&id=0&vacio=&csrf=TOKEN") << form;
        // The caller passes csrf=viejo between a and b. The fresh token must take over that value
        // in the same position, with no second csrf pair at the end.
        QTest::newRow("post, csrf in its own place")
            << "post-csrf"
            << "/desktop/api/eco.php"
            << "POST"
            << "/desktop/api/eco.php" << QByteArray("a=1&csrf=TOKEN&b=2") << form;
        // The body is given already encoded and must arrive untouched, its csrf=t included. The
        // caller's accept replaces the default instead of joining it, and X-Extra is expected
        // under its lower-case name.
        QTest::newRow("postRaw, extra header replaces")
            << "raw"
            << "/desktop/api/eco.php"
            << "POST"
            << "/desktop/api/eco.php" << QByteArray("x%5B%5D=1&csrf=t")
            << Headers{{"cookie", "COOKIE"},
                       {"accept", "text/plain"},
                       {"x-requested-with", "XMLHttpRequest"},
                       {"content-type", "application/x-www-form-urlencoded"},
                       {"x-extra", "1"}};
        // Sent from the signed-in service, yet with no cookie, no token and none of the session
        // headers. postPublic() takes no path, so the row's path just serves to find the request.
        QTest::newRow("recovery post: only the content type")
            << "public"
            << "/desktop/api/recuperar_password.php"
            << "POST"
            << "/desktop/api/recuperar_password.php"
            << QByteArray("accion=solicitar&email=nadie%40brivana.test")
            << Headers{{"content-type", "application/x-www-form-urlencoded"}};
    }

    void requests()
    {
        QFETCH(QString, operation);
        QFETCH(QString, path);
        QFETCH(QString, method);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(Headers, headers);

        // Emptied for each row, because several rows post to the same path and last() must not
        // find an earlier row's request.
        _server->clearRequests();
        if (operation == "get-plain") {
            QCoro::waitFor(_auth->get(path));
        } else if (operation == "get-params") {
            QCoro::waitFor(_auth->get(path, {{"q", "Ana Peña"}, {"tipo", ""}}));
        } else if (operation == "post") {
            QCoro::waitFor(
                _auth->post(path, {{"nombre", "María José"}, {"id", "0"}, {"vacio", ""}}));
        } else if (operation == "post-csrf") {
            QCoro::waitFor(_auth->post(path, {{"a", "1"}, {"csrf", "viejo"}, {"b", "2"}}));
        } else if (operation == "raw") {
            QCoro::waitFor(_auth->postRaw(QUrl(_server->baseUrl() + path), "x%5B%5D=1&csrf=t",
                                          {{"accept", "text/plain"}, {"X-Extra", "1"}}));
        } else if (operation == "public") {
            QCoro::waitFor(
                _auth->postPublic({{"accion", "solicitar"}, {"email", "nadie@brivana.test"}}));
        }

        // A local copy, which keeps the request that `r` points to alive until the end of the
        // test.
        const auto all = _server->requests();
        const CapturedRequest *r = last(all, path);
        QVERIFY2(r, qPrintable("no request to " + path));
        QCOMPARE(QString::fromStdString(r->method), method);
        // The target includes the query string, while the path used for the lookup does not; this
        // is where the encoding of the GET parameters is checked.
        QCOMPARE(QString::fromStdString(r->target), target);
        // Each post carries a token of its own, fetched just before it.
        const QByteArray sent = QByteArray::fromStdString(r->body);
        // The raw row has csrf=t and no placeholder, so its body is compared as it stands.
        if (body.contains("TOKEN")) {
            // Without a 64-digit lower-case hex token the capture is empty, and the check below
            // fails with the sent body as its message.
            const QString token = QRegularExpression(QStringLiteral("csrf=([0-9a-f]{64})"))
                                      .match(QString::fromLatin1(sent))
                                      .captured(1);
            QVERIFY2(!token.isEmpty() && token != _token, sent.constData());
            // With the real token in place the whole body can be compared, which also fixes the
            // order of the fields and the position of the token.
            body.replace("TOKEN", token.toLatin1());
        }
        QCOMPARE(sent, body);
        for (auto it = headers.begin(); it != headers.end(); ++it)
            if (it.value() == "COOKIE")
                it.value() = _cookie;
        // Equality of the maps fails on an extra header as well as on a missing one.
        QCOMPARE(appHeaders(*r), headers);
    }

    void signInExchange()
    {
        clearLocalState();
        auto fresh = makeAuth(_server->baseUrl());
        // Cleared after the service is built, so the list holds what the two logins send.
        _server->clearRequests();
        // A wrong password with a space and an empty one: both in the query form.
        QCoro::waitFor(fresh->login("admin@brivana.test", "mal clave"));
        QCoro::waitFor(fresh->login("admin@brivana.test", ""));
        std::vector<CapturedRequest> logins;
        for (const auto &r : _server->requests())
            if (r.path == "/login.php")
                logins.push_back(r);
        // Each login is a GET of the page followed by a POST, so two logins give four requests:
        // the posts are at 1 and 3.
        QCOMPARE(logins.size(), std::size_t(4));

        QCOMPARE(QString::fromStdString(logins[0].method), QString("GET"));
        // The first GET carries no cookie. The extra parentheses keep the commas inside the braces
        // from splitting the macro's arguments.
        QCOMPARE(appHeaders(logins[0]), (Headers{{"accept", "text/html"}}));

        const auto &post = logins[1];
        QCOMPARE(QString::fromStdString(post.method), QString("POST"));
        const Headers h = appHeaders(post);
        QCOMPARE(h.value("content-type"), QString("application/x-www-form-urlencoded"));
        QCOMPARE(h.value("accept"), QString("text/html"));
        QVERIFY(h.value("cookie").startsWith("PHPSESSID="));
        // The three headers just checked are the whole set.
        QCOMPARE(h.size(), 3);
        const QByteArray body = QByteArray::fromStdString(post.body);
        // The space becomes a plus and @ becomes %40. Only the start is compared because the token
        // after csrf= is not known in advance.
        QVERIFY2(body.startsWith("email=admin%40brivana.test&password=mal+clave&csrf="), body);
        // The second login's post: an empty password is sent as the bare name, with no equals
        // sign.
        QVERIFY2(QByteArray::fromStdString(logins[3].body).contains("&password&csrf="),
                 logins[3].body.c_str());
    }

    void avatarMultipart()
    {
        _server->clearRequests();
        QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
        // The tail imitates a boundary line and ends in a zero byte. Its length, 11, is given
        // explicitly because the constructor would otherwise stop at that zero; the whole content
        // is 4 + 64 + 11 = 79 bytes.
        jpeg += QByteArray(64, 'x') + QByteArray("\r\n--fake\r\n\0", 11);
        // The outcome of the upload is not judged, just the request it produced.
        const auto r = QCoro::waitFor(_auth->subirAvatar(jpeg));
        Q_UNUSED(r);
        const auto all = _server->requests();
        const CapturedRequest *req = last(all, "/desktop/api/subir_avatar.php");
        QVERIFY(req);
        const Headers h = appHeaders(*req);
        QVERIFY(h.value("content-type").startsWith("multipart/form-data; boundary="));
        QCOMPARE(h.value("cookie"), _cookie);
        QCOMPARE(h.value("accept"), QString("application/json"));
        QCOMPARE(h.value("x-requested-with"), QString("XMLHttpRequest"));
        const QByteArray body = QByteArray::fromStdString(req->body);
        // One disposition header means one part: the file, with no form field beside it.
        QCOMPARE(body.count("Content-Disposition"), 1);
        QVERIFY(body.contains(
            "Content-Disposition: form-data; name=\"foto\"; filename=\"avatar.jpg\""));
        QVERIFY(body.contains("Content-Type: image/jpeg"));
        // The 79 bytes must appear unbroken, so neither the boundary-like line nor the zero byte
        // may be altered or cut.
        QVERIFY(body.contains(jpeg));
        QVERIFY(!body.contains(_token.toUtf8()));
    }

    void cleanupTestCase()
    {
        // Null if initTestCase() stopped before building the service.
        if (_auth)
            settle(*_auth);
        clearLocalState();
    }
};

BRIVANA_TEST_MAIN(TestAuthWire)
#include "tst_auth_wire.moc"
