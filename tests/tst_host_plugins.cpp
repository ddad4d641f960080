// The platform plug-ins as the host registers them: all seven, in their order, each found
// by its interface.

#include "support/test_main.h"

#include "brivana_engine/plugins.h"

#include <QDir>

using namespace brivana::engine;

// Registers nothing itself: the slots read the process-wide Registry and rely on registration
// having run before the first of them.
class TestHostPlugins : public QObject {
    Q_OBJECT

private slots:
    void registeredInOrder()
    {
        // List equality compares length and order, so a missing, extra or swapped name fails as
        // surely as a wrong one.
        QCOMPARE(Registry::instance().names(),
                 (QStringList{FileSelection::kName, SecureStorage::kName, VersionInfo::kName,
                              PrintingSharing::kName, PreferencesStore::kName, SqlDatabase::kName,
                              UrlOpening::kName}));
        auto &r = Registry::instance();
        QVERIFY(r.get<FileSelection>());
        QVERIFY(r.get<SecureStorage>());
        QVERIFY(r.get<PrintingSharing>());
        QVERIFY(r.get<SqlDatabase>());
        QVERIFY(!r.get<VersionInfo>()->version().isEmpty());
        QVERIFY(QDir::isAbsolutePath(r.get<PreferencesStore>()->filePath()));
    }

    void urlOpeningOnlyWebAndMail_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("javascript") << "javascript:alert(1)";
        QTest::newRow("custom scheme") << "otra-app://abrir";
    }
    void urlOpeningOnlyWebAndMail()
    {
        QFETCH(QString, url);
        QVERIFY(!Registry::instance().get<UrlOpening>()->open(QUrl(url)));
    }
};

BRIVANA_TEST_MAIN(TestHostPlugins)
#include "tst_host_plugins.moc"
