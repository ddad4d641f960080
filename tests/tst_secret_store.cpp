// The secure store against the real Secret Service (a private session bus with an
// unlocked keyring), and, run a second time with no reachable service, its failure paths.

#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "brivana_engine/plugins.h"

#include <QFile>
#include <QFileInfo>

using namespace brivana;
using namespace brivana::test;

namespace {

bool storeDown()
{
    return qEnvironmentVariableIntValue("BRIVANA_SECRET_STORE_DOWN") == 1;
}

std::optional<QString> readKey(const QString &key)
{
    return QCoro::waitFor(SecretStore::instance().read(key));
}

QStringList knownAbsent()
{
    return Preferences::instance()
        .getString("secure_store_absent")
        .value_or(QString())
        .split(u',', Qt::SkipEmptyParts);
}

} // namespace

class TestSecretStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { clearLocalState(); }
    void init() { clearLocalState(); }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("ascii") << "Brivana.Admin1";
        QTest::newRow("unicode and symbols") << "contraseña ñ ü 😀 \"'\\;=,";
        QTest::newRow("empty") << "";
    }
    void roundTrip()
    {
        if (storeDown())
            QSKIP("needs the Secret Service");
        QFETCH(QString, value);
        auto &store = SecretStore::instance();
        QCoro::waitFor(store.write("auth_password", "primero"));
        QCoro::waitFor(store.write("auth_password", value));
        QCOMPARE(readKey("auth_password"), value);
        QVERIFY(!Preferences::instance().contains("auth_password"));
        QCoro::waitFor(store.remove("auth_password"));
        QVERIFY(!readKey("auth_password"));
    }

    void neverWritten()
    {
        QVERIFY(!readKey("portal_email"));
        QVERIFY(!Preferences::instance().contains("portal_email"));
        QVERIFY(!readKey("portal_email"));
        QCoro::waitFor(SecretStore::instance().remove("portal_email")); // no such item
    }

    void takesOverPlainCopy()
    {
        auto &prefs = Preferences::instance();
        prefs.setString("auth_email", "plano@brivana.test");
        QCOMPARE(readKey("auth_email"), QString("plano@brivana.test"));
        // The plain copy is gone whether or not the move into the store worked.
        QVERIFY(!prefs.contains("auth_email"));
        if (storeDown()) {
            QVERIFY(!readKey("auth_email"));
        } else {
            QCOMPARE(readKey("auth_email"), QString("plano@brivana.test"));
        }
    }

    void writeRemovesPlainCopy()
    {
        auto &prefs = Preferences::instance();
        prefs.setString("portal_password", "viejo");
        QCoro::waitFor(SecretStore::instance().write("portal_password", "nuevo"));
        QVERIFY(!prefs.contains("portal_password"));
        // With no secure store the credential is kept nowhere.
        QCOMPARE(readKey("portal_password"),
                 storeDown() ? std::optional<QString>() : std::optional<QString>("nuevo"));
    }

    // An answer read ahead is the next read's, unless the item changed meanwhile; one
    // forgotten while the store still works on it is simply read again.
    void readAhead_data()
    {
        QTest::addColumn<QString>("step"); // between the read-ahead and the read
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing") << ""
                                 << "guardada";
        QTest::newRow("written meanwhile") << "write"
                                           << "nueva";
        QTest::newRow("removed meanwhile") << "remove"
                                           << "";
        QTest::newRow("forgotten in flight") << "forget"
                                             << "guardada";
    }
    void readAhead()
    {
        if (storeDown())
            QSKIP("needs the Secret Service");
        QFETCH(QString, step);
        QFETCH(QString, expected);
        auto &store = SecretStore::instance();
        QCoro::waitFor(store.write("auth_email", "guardada"));
        store.readAhead({"auth_email", "portal_email"});
        if (step == "write")
            QCoro::waitFor(store.write("auth_email", "nueva"));
        else if (step == "remove")
            QCoro::waitFor(store.remove("auth_email"));
        else if (step == "forget")
            store.forgetReadAhead();
        QCOMPARE(readKey("auth_email"),
                 expected.isEmpty() ? std::optional<QString>() : std::optional<QString>(expected));
        QVERIFY(!readKey("portal_email"));
        store.forgetReadAhead();
    }

    // With no store, a plain copy is still taken over through a read-ahead.
    void readAheadTakesOverPlainCopy()
    {
        auto &prefs = Preferences::instance();
        prefs.setString("portal_email", "plano@brivana.test");
        SecretStore::instance().readAhead({"portal_email"});
        QCOMPARE(readKey("portal_email"), QString("plano@brivana.test"));
        QVERIFY(!prefs.contains("portal_email"));
    }

    // An item the store was found not to hold is not asked for again until it is written;
    // the record names the item, never a value.
    void absenceRemembered()
    {
        if (storeDown())
            QSKIP("needs the Secret Service");
        auto &store = SecretStore::instance();
        Preferences::instance().remove("secure_store_absent");
        QVERIFY(!readKey("auth_email"));
        QCOMPARE(knownAbsent(), QStringList{"auth_email"});
        // Put there behind the store's back: not asked for.
        auto *plugin = engine::Registry::instance().get<engine::SecureStorage>();
        const QString service =
            QStringLiteral("co.brivana.app.test.%1").arg(QCoreApplication::applicationPid());
        QVERIFY(QCoro::waitFor(plugin->write(service, "auth_email", "a escondidas")));
        QVERIFY(!readKey("auth_email"));
        // Written through the store, it is read again.
        QCoro::waitFor(store.write("auth_email", "guardada"));
        QVERIFY(knownAbsent().isEmpty());
        QCOMPARE(readKey("auth_email"), QString("guardada"));
        QCoro::waitFor(store.remove("auth_email"));
        QCOMPARE(knownAbsent(), QStringList{"auth_email"});
        QVERIFY(!readKey("auth_email"));
    }

    // A "not there" that a write overtook is not remembered: the write is read back.
    void absenceOvertaken_data()
    {
        QTest::addColumn<bool>("removal"); // else a read
        QTest::newRow("a read") << false;
        QTest::newRow("a removal") << true;
    }
    void absenceOvertaken()
    {
        if (storeDown())
            QSKIP("needs the Secret Service");
        QFETCH(bool, removal);
        auto &store = SecretStore::instance();
        Preferences::instance().remove("secure_store_absent");
        std::optional<QCoro::Task<void>> removing;
        if (removal)
            removing.emplace(store.remove("portal_email"));
        else
            store.readAhead({"portal_email"});
        QCoro::waitFor(store.write("portal_email", "nuevo"));
        if (removing)
            QCoro::waitFor(std::move(*removing));
        store.forgetReadAhead();
        QVERIFY(!knownAbsent().contains("portal_email"));
        QCOMPARE(readKey("portal_email"), QString("nuevo"));
    }

    void noCredentialInPreferencesFile()
    {
        if (storeDown())
            QSKIP("needs the Secret Service");
        TestServer server;
        QVERIFY(server.ok());
        auto auth = makeAuth(server.baseUrl());
        QVERIFY(QCoro::waitFor(auth->login(kAdminEmail, kAdminPassword)).success);
        Preferences::instance().sync();
        QFile f(Preferences::instance().filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("session_cookie"));
        QVERIFY(!text.contains(kAdminPassword.toUtf8()));
        QVERIFY(!text.contains("auth_email"));
        QVERIFY(!text.contains("auth_password"));
        QCOMPARE(QFileInfo(f).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther |
                      QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(readKey("auth_password"), kAdminPassword);
    }

    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestSecretStore)
#include "tst_secret_store.moc"
