// The small shared facilities: the list cache in the preferences, the navigation bus,
// the role checks, the version label and the narrow-window test.

#include "support/test_main.h"

#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/nav_bus.h"
#include "services/preferences.h"
#include "utils/app_info.h"
#include "utils/permisos.h"
#include "utils/responsive.h"

#include <QDateTime>
#include <QWidget>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace brivana;

namespace {

json::Value personas()
{
    return boost::json::parse(R"([{"id":7,"nombres":"Ana","estatura":1.7},{"id":"8"}])");
}

// The entry as a later run reads it back from the file.
std::optional<QString> storedEntry(const QString &name)
{
    Preferences::instance().sync();
    Preferences restarted(Preferences::instance().filePath());
    return restarted.getString(QStringLiteral("cache_v1_") + name);
}

std::unique_ptr<AuthService> authWith(std::optional<json::Object> user)
{
    auto auth = std::make_unique<AuthService>(ServerConfig{u"https://app.brivana.test"_qs, {}});
    if (user)
        auth->updateUserData(*user);
    return auth;
}

} // namespace

class TestCoreFacilities : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        auto &prefs = Preferences::instance();
        for (const QString &k : prefs.keys())
            prefs.remove(k);
    }

    // DataCache

    void cacheRoundTrip()
    {
        QVERIFY(!DataCache::load(u"personas"_qs));
        DataCache::save(u"personas"_qs, personas());
        const auto loaded = DataCache::load(u"personas"_qs);
        QVERIFY(loaded);
        QCOMPARE(*loaded, personas());
        QVERIFY(!DataCache::load(u"usuarios"_qs));

        DataCache::save(u"personas"_qs, boost::json::array{1, 2});
        QCOMPARE(*DataCache::load(u"personas"_qs), json::Value(boost::json::array{1, 2}));
    }

    void cacheEntryFormat()
    {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        DataCache::save(u"modelos_personas"_qs, personas());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const auto raw = storedEntry(u"modelos_personas"_qs);
        QVERIFY(raw);
        QVERIFY2(raw->startsWith(u"{\"ts\":"_qs), qPrintable(*raw));
        const auto entry = json::parseObject(raw->toUtf8());
        QVERIFY(entry);
        QCOMPARE(entry->size(), std::size_t(2));
        QCOMPARE(std::string(entry->begin()->key()), std::string("ts"));
        QCOMPARE(std::string((entry->begin() + 1)->key()), std::string("data"));
        QVERIFY(entry->at("ts").is_int64());
        const qint64 ts = entry->at("ts").get_int64();
        QVERIFY(ts >= before && ts <= after);
        QCOMPARE(entry->at("data"), personas());
    }

    void cacheOldEntryStillRead()
    {
        Preferences::instance().setString(u"cache_v1_usuarios"_qs,
                                          u"{\"ts\":946684800000,\"data\":{\"rows\":[1]}}"_qs);
        QCOMPARE(*DataCache::load(u"usuarios"_qs), boost::json::parse(R"({"rows":[1]})"));
    }

    void cacheBrokenEntry_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{\"ts\":1,\"data\":"_qs;
        QTest::newRow("empty") << QString();
        QTest::newRow("array") << u"[1,2]"_qs;
        QTest::newRow("text") << u"\"personas\""_qs;
        QTest::newRow("no data") << u"{\"ts\":1}"_qs;
        QTest::newRow("trailing text") << u"{\"ts\":1,\"data\":[]} x"_qs;
    }
    void cacheBrokenEntry()
    {
        QFETCH(QString, stored);
        Preferences::instance().setString(u"cache_v1_personas"_qs, stored);
        QVERIFY(!DataCache::load(u"personas"_qs));
        // Reading leaves the entry for the next save to replace.
        QCOMPARE(Preferences::instance().getString(u"cache_v1_personas"_qs), stored);
        DataCache::save(u"personas"_qs, personas());
        QCOMPARE(*DataCache::load(u"personas"_qs), personas());
    }

    void cacheUnencodableValueKeepsEarlierEntry()
    {
        DataCache::save(u"personas"_qs, personas());
        const auto earlier = storedEntry(u"personas"_qs);
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL}) {
            boost::json::array list{boost::json::object{{"id", 1}, {"peso", bad}}};
            DataCache::save(u"personas"_qs, list);
            QCOMPARE(storedEntry(u"personas"_qs), earlier);
            QCOMPARE(*DataCache::load(u"personas"_qs), personas());
        }
    }

    void cacheClearKeepsOtherPreferences()
    {
        auto &prefs = Preferences::instance();
        prefs.setString(u"session_cookie"_qs, u"PHPSESSID=abc"_qs);
        prefs.setString(u"theme_mode"_qs, u"light"_qs);
        prefs.setInt(u"start_tab_all_index"_qs, 2);
        prefs.setString(u"old_cache_v1_personas"_qs, u"x"_qs);
        for (const char *name : {"personas", "modelos_personas", "usuarios"})
            DataCache::save(QString::fromLatin1(name), personas());

        DataCache::clear();

        for (const char *name : {"personas", "modelos_personas", "usuarios"})
            QVERIFY(!DataCache::load(QString::fromLatin1(name)));
        QStringList left = prefs.keys();
        left.sort();
        QCOMPARE(left, (QStringList{u"old_cache_v1_personas"_qs, u"session_cookie"_qs,
                                    u"start_tab_all_index"_qs, u"theme_mode"_qs}));
        QCOMPARE(prefs.getString(u"session_cookie"_qs), u"PHPSESSID=abc"_qs);
        QCOMPARE(prefs.getInt(u"start_tab_all_index"_qs), 2);
    }

    // NavBus

    void navBusNotifiesOnlyOnChange()
    {
        NavBus bus;
        std::vector<std::optional<int>> seen;
        connect(&bus, &NavBus::changed, this, [&] { seen.push_back(bus.request()); });
        QCOMPARE(bus.request(), std::nullopt);

        bus.goTo(2);
        QCOMPARE(seen, (std::vector<std::optional<int>>{2}));

        // The same section again still reaches the listeners, after a none.
        bus.goTo(2);
        QCOMPARE(seen, (std::vector<std::optional<int>>{2, std::nullopt, 2}));

        bus.goTo(0);
        QCOMPARE(seen, (std::vector<std::optional<int>>{2, std::nullopt, 2, std::nullopt, 0}));
        QCOMPARE(bus.request(), 0);
    }

    void navBusIsProcessWide()
    {
        QCOMPARE(&NavBus::instance(), &NavBus::instance());
        NavBus::instance().goTo(4);
        QCOMPARE(NavBus::instance().request(), 4);
    }

    // Permisos

    void permisos_data()
    {
        QTest::addColumn<std::optional<json::Object>>("user");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("admin");
        QTest::newRow("no user") << std::optional<json::Object>() << QString() << false;
        QTest::newRow("admin") << std::optional(json::Object{{"rol", "admin"}}) << u"admin"_qs
                               << true;
        QTest::newRow("Admin") << std::optional(json::Object{{"rol", "Admin"}}) << u"Admin"_qs
                               << false;
        QTest::newRow("padded") << std::optional(json::Object{{"rol", " admin"}}) << u" admin"_qs
                                << false;
        QTest::newRow("staff") << std::optional(json::Object{{"rol", "staff"}}) << u"staff"_qs
                               << false;
        QTest::newRow("null role")
            << std::optional(json::Object{{"rol", nullptr}}) << QString() << false;
        QTest::newRow("no role") << std::optional(json::Object{{"id", 3}}) << QString() << false;
    }
    void permisos()
    {
        QFETCH(std::optional<json::Object>, user);
        QFETCH(QString, rol);
        QFETCH(bool, admin);
        const auto auth = authWith(user);
        QCOMPARE(Permisos::rol(*auth), rol);
        QCOMPARE(Permisos::esAdmin(*auth), admin);
    }

    void permisosReadTheSignedInUser()
    {
        AuthService::instance().updateUserData(json::Object{{"rol", "admin"}});
        QVERIFY(Permisos::esAdmin());
        AuthService::instance().updateUserData(json::Object{{"rol", "staff"}});
        QCOMPARE(Permisos::rol(), u"staff"_qs);
        QVERIFY(!Permisos::esAdmin());
    }

    // AppInfo (process-wide: the defaults first)

    void appInfoDefaultsUntilLoaded()
    {
        QCoreApplication::setApplicationVersion(QString());
        AppInfo::cargar();
        QCOMPARE(AppInfo::version(), u"1.0.0"_qs);
        QCOMPARE(AppInfo::build(), QString());
        QCOMPARE(AppInfo::etiqueta(), u"1.0.0"_qs);
    }

    void appInfoEtiqueta()
    {
        QCOMPARE(AppInfo::etiqueta(u"2.3.1"_qs, u"45"_qs), u"2.3.1 (45)"_qs);
        QCOMPARE(AppInfo::etiqueta(u"2.3.1"_qs, QString()), u"2.3.1"_qs);
    }

    void appInfoCargar_data()
    {
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("etiqueta");
        QTest::newRow("version and build")
            << u"2.3.1-45"_qs << u"2.3.1"_qs << u"45"_qs << u"2.3.1 (45)"_qs;
        QTest::newRow("version only") << u"2.4.0"_qs << u"2.4.0"_qs << QString() << u"2.4.0"_qs;
        QTest::newRow("last dash")
            << u"3.0.0-rc-7"_qs << u"3.0.0-rc"_qs << u"7"_qs << u"3.0.0-rc (7)"_qs;
        QTest::newRow("empty build") << u"3.1.0-"_qs << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
        // Nothing usable: the last good texts stay.
        QTest::newRow("nothing") << QString() << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
        QTest::newRow("build only") << u"-9"_qs << u"3.1.0"_qs << QString() << u"3.1.0"_qs;
    }
    void appInfoCargar()
    {
        QFETCH(QString, appVersion);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, etiqueta);
        QCoreApplication::setApplicationVersion(appVersion);
        AppInfo::cargar();
        QCOMPARE(AppInfo::version(), version);
        QCOMPARE(AppInfo::build(), build);
        QCOMPARE(AppInfo::etiqueta(), etiqueta);
    }

    // isMobile

    void mobileWidth_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("mobile");
        QTest::newRow("899.5") << 899.5 << true;
        QTest::newRow("900") << 900.0 << false;
        QTest::newRow("1280") << 1280.0 << false;
        QTest::newRow("0") << 0.0 << true;
    }
    void mobileWidth()
    {
        QFETCH(qreal, width);
        QFETCH(bool, mobile);
        QCOMPARE(isMobileWidth(width), mobile);
    }

    void mobileFollowsTheTopLevelWindow()
    {
        QWidget window;
        auto *child = new QWidget(&window);
        child->resize(300, 200);
        window.resize(899, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(isMobile(child));
        QVERIFY(isMobile(&window));

        window.resize(900, 700);
        QTRY_COMPARE(window.width(), 900);
        QVERIFY(!isMobile(child));
        QVERIFY(!isMobile(nullptr));
    }
};

BRIVANA_TEST_MAIN(TestCoreFacilities)
#include "tst_core_facilities.moc"
