// Where the back-end server is: the command line over the environment over the default,
// HTTPS only, plain HTTP only on loopback.

#include "support/test_main.h"

#include "services/server_config.h"

using namespace brivana;

// Checks two plain functions without starting a server. normaliseBaseUrl turns a text into a
// usable base address or refuses it, and resolveServerConfig chooses between the arguments, the
// environment and a default. The second is held to the rules of the first: its addresses lose a
// trailing slash and can be refused too.
class TestServerConfig : public QObject {
    Q_OBJECT

private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("https") << "https://agencia.example.co"
                               << "https://agencia.example.co";
        // All trailing slashes go but the path stays, so "/app//" becomes "/app".
        QTest::newRow("trailing slashes") << "https://a.example.co/app//"
                                          << "https://a.example.co/app";
        QTest::newRow("http loopback v4") << "http://127.0.0.1:8080"
                                          << "http://127.0.0.1:8080";
        QTest::newRow("http loopback range") << "http://127.3.0.1"
                                             << "http://127.3.0.1";
        QTest::newRow("http localhost") << "http://localhost:1"
                                        << "http://localhost:1";
        QTest::newRow("http loopback v6") << "http://[::1]:9"
                                          << "http://[::1]:9";
        QTest::newRow("http elsewhere") << "http://agencia.example.co"
                                        << "";
        // A private network address is still another machine, so plain HTTP is refused.
        QTest::newRow("http private address") << "http://192.168.1.2"
                                              << "";
        QTest::newRow("other scheme") << "ftp://agencia.example.co"
                                      << "";
        QTest::newRow("credentials") << "https://u:p@agencia.example.co"
                                     << "";
        QTest::newRow("query") << "https://agencia.example.co/?x=1"
                               << "";
        QTest::newRow("no host") << "https://"
                                 << "";
        QTest::newRow("garbage") << "no es una url"
                                 << "";
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QString error;
        QCOMPARE(normaliseBaseUrl(url, &error), expected);
        // The message and the result must agree: empty result with a message, or an address with
        // none.
        QCOMPARE(error.isEmpty(), !expected.isEmpty());
    }

    void precedence()
    {
        // Starts empty, so variables set on the machine running the test cannot change the result.
        QProcessEnvironment env;
        env.insert("BRIVANA_BASE_URL", "https://env.example.co");
        env.insert("BRIVANA_CA_FILE", "/env/ca.pem");
        auto r = resolveServerConfig({"brivana"}, env);
        QCOMPARE(r.config.baseUrl, QString("https://env.example.co"));
        QCOMPARE(r.config.caFile, QString("/env/ca.pem"));

        // Covers both spellings of an option: value as the next argument, and value after "=".
        r = resolveServerConfig(
            {"brivana", "--base-url", "https://cli.example.co/", "--ca-file=/cli/ca.pem"}, env);
        QCOMPARE(r.config.baseUrl, QString("https://cli.example.co"));
        QCOMPARE(r.config.caFile, QString("/cli/ca.pem"));

        r = resolveServerConfig({"brivana"}, QProcessEnvironment());
        QVERIFY(r.error.isEmpty());
        QVERIFY(r.config.baseUrl.startsWith("https://"));

        // A refused option does not fall back to the valid address in env.
        r = resolveServerConfig({"brivana", "--base-url=http://agencia.example.co"}, env);
        QVERIFY(!r.error.isEmpty());
        QVERIFY(r.config.baseUrl.isEmpty());
    }
};

BRIVANA_TEST_MAIN(TestServerConfig)
#include "tst_server_config.moc"
