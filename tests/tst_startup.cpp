// Start-up and the home choice over the states of the two sessions, and the root's
// reaction to sign-ins and sign-outs: always exactly one home of the right kind.

#include "support/auth_fixture.h"
#include "support/portal_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "screens/auth/login_screen.h"
#include "screens/main_screen.h"
#include "screens/personas/personas_screen.h"
#include "screens/portal/portal_shell.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/responsive_host.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QNetworkDiskCache>
#include <QProcess>
#include <QPromise>
#include <QScopeGuard>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace brivana;
using namespace brivana::test;
using Home = BrivanaApp::Home;

Q_DECLARE_METATYPE(BrivanaApp::Home)

namespace {

const char *kUser = R"({"ok":true,"nombre":"Valeria","email":"admin@brivana.test","rol":"admin"})";
const char *kPersona =
    R"({"id":1,"nombres":"Sara","apellidos":"Mejía","correo":"estudiante@brivana.test","roles":["estudiante"]})";

// A restore that ends when the gate's timer fires.
// Whether the sign-in form existed when the screen was first painted.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *screen)
        : _screen(screen)
    {
        screen->installEventFilter(this);
    }
    bool painted = false;
    bool formThen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _screen && event->type() == QEvent::Paint && !painted) {
            painted = true;
            formThen = _screen->findChild<ui::ResponsiveHost *>() != nullptr;
        }
        return false;
    }

private:
    QWidget *_screen;
};

QCoro::Task<void> gatedRestore(QTimer *gate)
{
    co_await qCoro(gate, &QTimer::timeout);
}

// Runs the host program with `args` until it ends by itself, within 30 s; killed otherwise.
bool runHost(QProcess &host, const QStringList &args)
{
    host.setProcessChannelMode(QProcess::SeparateChannels);
    host.start(QStringLiteral(BRIVANA_HOST_PATH), args);
    if (!host.waitForStarted())
        return false;
    if (host.waitForFinished(30000))
        return true;
    host.kill();
    host.waitForFinished();
    return false;
}

template <typename T> int count(const ui::Navigator *nav)
{
    int n = 0;
    for (int i = 0; i < nav->depth(); ++i)
        n += qobject_cast<T *>(nav->routeAt(i)) != nullptr;
    return n;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // A live staff cookie for the stored preferences.
    QString liveStaffCookie()
    {
        auto auth = makeAuth(_server->baseUrl());
        QCoro::waitFor(auth->login(kAdminEmail, kAdminPassword));
        return auth->sessionCookie().value_or(QString());
    }
    QString livePortalCookie()
    {
        PortalAuthService portal(ServerConfig{_server->baseUrl(), {}});
        QCoro::waitFor(portal.login(kEstudianteCorreo, kEstudiantePassword));
        return portal.sessionCookie().value_or(QString());
    }

    static QString _prefsFile()
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") +
               QStringLiteral("/Brivana/Brivana/preferences.ini");
    }
    static QString _peopleCache()
    {
        return qEnvironmentVariable("XDG_CACHE_HOME") +
               QStringLiteral("/Brivana/Brivana/lists/cache_v1_personas");
    }
    // Signs the staff in and stores a session that starts on Personas, with the people
    // cache's folder made.
    static bool _signInOnPersonas()
    {
        auto &auth = AuthService::instance();
        if (!QCoro::waitFor(auth.login(kAdminEmail, kAdminPassword)).success)
            return false;
        QFile file(_prefsFile());
        if (!QDir().mkpath(QFileInfo(_prefsFile()).path()) || !file.open(QIODevice::WriteOnly))
            return false;
        file.write("[General]\nsession_cookie=" + auth.sessionCookie()->toUtf8() +
                   "\nstart_tab_all_index=1\n");
        file.close();
        return QDir().mkpath(QFileInfo(_peopleCache()).path());
    }
    static void _leavePersonas()
    {
        QCoro::waitFor(AuthService::instance().logout());
        QFile::remove(_prefsFile());
        QFile::remove(_peopleCache());
        QFile::remove(_peopleCache() + QStringLiteral(".idx"));
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY(_server->ok());
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
    }
    void init() { clearLocalState(); }

    void homeChoice_data()
    {
        QTest::addColumn<QString>("staffCookie"); // "live", "dead" or ""
        QTest::addColumn<bool>("staffUser");
        QTest::addColumn<QString>("staffPassword"); // saved password: "", right or wrong
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("portalCookie");
        QTest::addColumn<bool>("portalPersona");
        QTest::addColumn<bool>("portalEmail");
        QTest::addColumn<Home>("home");
        QTest::addColumn<bool>("portalRead");

        const QString right = kAdminPassword;
        QTest::newRow("cookie verified; the portal is not read")
            << "live" << true << "" << false << "live" << true << true << Home::Staff << false;
        QTest::newRow("cookie refused, silent sign-in succeeds")
            << "dead" << true << right << false << "" << false << false << Home::Staff << false;
        QTest::newRow("cookie refused, silent sign-in refused")
            << "dead" << true << "Mala.Clave9" << false << "" << false << false << Home::Login
            << true;
        QTest::newRow("refused credentials fall back to the portal")
            << "dead" << true << "Mala.Clave9" << false << "live" << true << false << Home::Portal
            << true;
        QTest::newRow("no network: stored user and credentials")
            << "dead" << true << right << true << "" << false << false << Home::Staff << false;
        QTest::newRow("saved credentials without a cookie")
            << "" << true << right << false << "" << false << false << Home::Staff << false;
        QTest::newRow("only a portal session")
            << "" << false << "" << false << "live" << true << false << Home::Portal << true;
        QTest::newRow("portal person with a saved e-mail only")
            << "" << false << "" << false << "" << true << true << Home::Portal << true;
        QTest::newRow("portal person without cookie or e-mail")
            << "" << false << "" << false << "" << true << false << Home::Login << true;
        QTest::newRow("nothing") << "" << false << "" << false << "" << false << false
                                 << Home::Login << true;
    }

    void homeChoice()
    {
        QFETCH(QString, staffCookie);
        QFETCH(bool, staffUser);
        QFETCH(QString, staffPassword);
        QFETCH(bool, offline);
        QFETCH(QString, portalCookie);
        QFETCH(bool, portalPersona);
        QFETCH(bool, portalEmail);
        QFETCH(Home, home);
        QFETCH(bool, portalRead);

        auto &prefs = Preferences::instance();
        if (staffCookie == "live")
            prefs.setString("session_cookie", liveStaffCookie());
        else if (staffCookie == "dead")
            prefs.setString("session_cookie", "PHPSESSID=caducada");
        if (staffUser)
            prefs.setString("user_data", kUser);
        if (!staffPassword.isEmpty()) {
            QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
            QCoro::waitFor(SecretStore::instance().write("auth_password", staffPassword));
        }
        if (portalCookie == "live")
            prefs.setString("portal_session", livePortalCookie());
        if (portalPersona)
            prefs.setString("portal_persona", kPersona);
        if (portalEmail) {
            QCoro::waitFor(SecretStore::instance().write("portal_email", kEstudianteCorreo));
            QCoro::waitFor(SecretStore::instance().write("portal_password", kEstudiantePassword));
        }

        const QString base = offline ? closedBaseUrl() : _server->baseUrl();
        AuthService staff(ServerConfig{base, {}});
        PortalAuthService portal(ServerConfig{base, {}});
        QCoro::waitFor(runStartup(staff, portal));
        QCOMPARE(BrivanaApp::chooseHome(staff, portal), home);
        // With a staff session present the portal session stays empty in this run.
        QCOMPARE(portal.sessionPersona().has_value(), portalRead && portalPersona);
    }

    void exactlyOneHomeAfterEachChange()
    {
        auto &auth = AuthService::instance();
        auto &portal = PortalAuthService::instance();
        QWidget window;
        window.resize(1200, 800);
        auto *root = new BrivanaApp(&window);
        root->resize(window.size());
        window.show();
        ui::Navigator *nav = root->navigator();
        QCOMPARE(count<LoginScreen>(nav), 1);

        // Staff sign-in: the service notifies; whichever of root and screen acts first,
        // one shell and no sign-in screen remain.
        QVERIFY(QCoro::waitFor(auth.login(kAdminEmail, kAdminPassword)).success);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(count<MainScreen>(nav), 1);
        QCOMPARE(count<LoginScreen>(nav), 0);
        QCOMPARE(root->home(), Home::Staff);

        // A route above the home survives a change of home.
        auto *above = new QWidget;
        nav->pushDetached(above);
        QCoro::waitFor(auth.logout());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(count<LoginScreen>(nav), 1);
        QCOMPARE(count<MainScreen>(nav), 0);
        QCOMPARE(nav->top(), above);
        nav->pop();

        // Portal sign-in, then its sign-out.
        QVERIFY(json::isTrue(QCoro::waitFor(portal.login(kEstudianteCorreo, kEstudiantePassword)),
                             "ok"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(count<PortalShell>(nav), 1);
        QCOMPARE(count<LoginScreen>(nav), 0);
        QCoro::waitFor(portal.logout());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(count<LoginScreen>(nav), 1);
        QCOMPARE(count<PortalShell>(nav), 0);

        // A change that keeps the home keeps its instance.
        QWidget *login = nav->routeAt(0);
        auth.setTheme(false);
        QCOMPARE(nav->routeAt(0), login);
        auth.setTheme(true);
    }

    // With no session stored, the sign-in screen is made while the sessions are restored, and
    // shown as it is; with one stored, the root waits for the restore's end. Either way the
    // first frame has the backdrop alone, and the form is built right after it, once, for the
    // window's width.
    void rootFilledWhileRestoring_data()
    {
        QTest::addColumn<bool>("cookie");
        QTest::addColumn<bool>("fontsLate");
        QTest::newRow("nothing stored") << false << false;
        QTest::newRow("a staff cookie stored") << true << false;
        QTest::newRow("fonts registered after the first frame") << false << true;
        QTest::newRow("a staff cookie, fonts after the first frame") << true << true;
    }
    void rootFilledWhileRestoring()
    {
        QFETCH(bool, cookie);
        QFETCH(bool, fontsLate);
        QPromise<void> fonts;
        fonts.start();
        if (!fontsLate)
            fonts.finish();
        if (cookie)
            Preferences::instance().setString("session_cookie", "PHPSESSID=caducada");
        QWidget window;
        window.resize(1200, 800);
        QTimer gate;
        gate.setSingleShot(true);
        BrivanaApp *root = nullptr;
        bool done = false;
        auto filling = [&]() -> QCoro::Task<void> {
            root = co_await BrivanaApp::fill(&window, gatedRestore(&gate), fonts.future());
            done = true;
        };
        auto task = filling();
        // Whatever fails below, the filling ends before what it refers to.
        const auto ending = qScopeGuard([&] {
            if (!fonts.future().isFinished())
                fonts.finish();
            gate.start(0);
            (void)QTest::qWaitFor([&] { return done; });
        });

        // The root at once; the sign-in screen with it when no session is stored.
        BrivanaApp *early = window.findChild<BrivanaApp *>();
        QVERIFY(early);
        QCOMPARE(early->navigator()->depth(), cookie ? 0 : 1);
        if (!cookie)
            QVERIFY(qobject_cast<LoginScreen *>(early->navigator()->routeAt(0)));
        gate.start(0);
        QTRY_VERIFY(done);
        QCOMPARE(root, early);
        auto *screen = qobject_cast<LoginScreen *>(root->navigator()->routeAt(0));
        QVERIFY(screen);
        QCOMPARE(count<LoginScreen>(root->navigator()), 1);
        FirstPaint firstPaint(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(firstPaint.painted);
        QVERIFY(!firstPaint.formThen);
        if (fontsLate) {
            // The backdrop alone until the fonts are registered.
            QTest::qWait(50); // a while in which the form must not be built
            QVERIFY(!screen->findChild<ui::ResponsiveHost *>());
            fonts.finish();
        }
        ui::ResponsiveHost *host = nullptr;
        QTRY_VERIFY((host = screen->findChild<ui::ResponsiveHost *>()));
        QCOMPARE(host->builds(), 1);
        QCOMPARE(host->width(), 1200);
        QVERIFY(!host->isNarrow());
        QVERIFY(screen->findChild<QLineEdit *>("emailField"));
        QVERIFY(screen->findChild<QLineEdit *>("emailField")->isVisible());
    }

    // The sign-in screen built ahead gives way when a silent sign-in finds a session.
    void signInBuiltAheadGivesWay()
    {
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        QCoro::waitFor(SecretStore::instance().write("auth_password", kAdminPassword));
        QWidget window;
        window.resize(1200, 800);
        BrivanaApp *root = QCoro::waitFor(BrivanaApp::fill(&window, runStartup()));
        QVERIFY(root);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(root->home(), Home::Staff);
        QCOMPARE(count<MainScreen>(root->navigator()), 1);
        QCOMPARE(count<LoginScreen>(root->navigator()), 0);
        QCoro::waitFor(AuthService::instance().logout());
    }

    // A stored session that opens on Personas has its people cache read while it is checked;
    // a session the server refuses shows the sign-in, and that read is let go, not kept for
    // a later shell.
    void refusedSessionLetsTheReadAheadGo()
    {
        const auto cleanup = qScopeGuard([] { _leavePersonas(); });
        QVERIFY(QDir().mkpath(QFileInfo(_peopleCache()).path()));
        QFile out(_peopleCache());
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"ts\":1,\"data\":[{\"id\":1,\"nombres\":\"Ana\"}]}");
        out.close();
        auto &prefs = Preferences::instance();
        prefs.setString("session_cookie", "PHPSESSID=rechazada");
        prefs.setInt("start_tab_all_index", MainScreen::kPersonasSection);
        QWidget window;
        window.resize(1200, 800);
        QCoro::Task<void> restoring = runStartup();
        QVERIFY(PersonasScreen::readingAhead());
        BrivanaApp *root = QCoro::waitFor(BrivanaApp::fill(&window, std::move(restoring)));
        QVERIFY(root);
        QCOMPARE(root->home(), Home::Login);
        QCOMPARE(count<LoginScreen>(root->navigator()), 1);
        QCOMPARE(count<MainScreen>(root->navigator()), 0);
        QVERIFY(!PersonasScreen::readingAhead());
    }

    // A server that accepts and never answers: with a stored cookie and saved credentials the
    // start-up still ends (each request of the check and of the silent sign-in has its
    // limit), keeping the stored session for the staff shell.
    void startupEndsAgainstASilentServer()
    {
        StubServer silent;
        silent.http().Get(".*",
                          [&](const httplib::Request &, httplib::Response &) { silent.hang(); });
        silent.http().Post(".*",
                           [&](const httplib::Request &, httplib::Response &) { silent.hang(); });
        QVERIFY(silent.start());
        auto &prefs = Preferences::instance();
        prefs.setString("session_cookie", "PHPSESSID=rechazada");
        prefs.setString("user_data", kUser);
        QCoro::waitFor(SecretStore::instance().write("auth_email", kAdminEmail));
        QCoro::waitFor(SecretStore::instance().write("auth_password", kAdminPassword));

        AuthService staff(ServerConfig{silent.baseUrl(), {}});
        PortalAuthService portal(ServerConfig{silent.baseUrl(), {}});
        const std::chrono::milliseconds limit(300);
        staff.setTimeouts({limit, std::chrono::milliseconds(15000), limit});
        portal.setTimeouts({limit});
        bool done = false;
        auto startup = [&]() -> QCoro::Task<void> {
            co_await runStartup(staff, portal);
            done = true;
        };
        auto task = startup();
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(BrivanaApp::chooseHome(staff, portal), Home::Staff);
        silent.stop();
    }

    // A refused base address stops the program at once with a message, never a window
    // running against an empty address.
    void refusedBaseAddressStopsTheHost_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("why");
        QTest::newRow("plain HTTP elsewhere") << "http://example.com"
                                              << "debe usar HTTPS";
        QTest::newRow("not an address") << "https://"
                                        << "no es válida";
        QTest::newRow("credentials") << "https://u:p@example.com"
                                     << "no puede llevar usuario";
    }

    void refusedBaseAddressStopsTheHost()
    {
        QFETCH(QString, address);
        QFETCH(QString, why);
        QProcess host;
        QVERIFY2(runHost(host, {"--base-url", address}), "the host kept running");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY(host.exitCode() != 0);
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(err.contains("No se puede iniciar Brivana") && err.contains(why), qPrintable(err));
    }

    // The timing mode ends the program cleanly once its first frame is painted, also with
    // a restored session whose replies are still coming in then.
    void quitAfterFirstFrame_data()
    {
        QTest::addColumn<bool>("restored");
        QTest::newRow("sign-in screen") << false;
        QTest::newRow("restored staff session") << true;
    }

    void quitAfterFirstFrame()
    {
        QFETCH(bool, restored);
        // The host's own preferences, where its environment puts them.
        const QString prefs = _prefsFile();
        QFile::remove(prefs);
        auto &auth = AuthService::instance();
        if (restored) {
            QVERIFY(QCoro::waitFor(auth.login(kAdminEmail, kAdminPassword)).success);
            QVERIFY(auth.sessionCookie());
            QVERIFY(QDir().mkpath(QFileInfo(prefs).path()));
            QFile file(prefs);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[General]\nsession_cookie=" + auth.sessionCookie()->toUtf8() + '\n');
        }
        const QString cookie = auth.sessionCookie().value_or(QString());
        _server->clearRequests();
        QProcess host;
        const bool ended =
            runHost(host, {"--base-url", _server->baseUrl(), "--quit-after-first-frame"});
        const auto checks = _server->requestsTo(QStringLiteral("/desktop/api/usuario_actual.php"));
        const bool signedIn = !_server->requestsTo(QStringLiteral("/login.php")).empty();
        if (restored)
            QCoro::waitFor(auth.logout());
        QFile::remove(prefs);
        QVERIFY2(ended, "the host kept running");
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(err));
        // The stored session was checked and kept, with no sign-in: the shell was the home.
        // (What the shell asked for itself may not have left before the quit.)
        if (restored) {
            QCOMPARE(checks.size(), 1u);
            QCOMPARE(QString::fromStdString(checks.front().header("cookie")), cookie);
        } else {
            QVERIFY(checks.empty());
        }
        QVERIFY(!signedIn);
    }

    // Started on Personas, the program quits at its first frame while the people cache is
    // still being read, and the read never ends (the entry is a pipe no one writes): the
    // process ends all the same, cleanly, without waiting for that read.
    void quitDuringACacheReadThatNeverEnds()
    {
        const QString cache = _peopleCache();
        const auto cleanup = qScopeGuard([&] { _leavePersonas(); });
        QVERIFY(_signInOnPersonas());
        QFile::remove(cache);
        QCOMPARE(mkfifo(QFile::encodeName(cache).constData(), 0600), 0);
        // Held open for writing, so the program's read waits for bytes that never come.
        const int writer = ::open(QFile::encodeName(cache).constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QProcess host;
        const bool ended =
            runHost(host, {"--base-url", _server->baseUrl(), "--quit-after-first-frame"});
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(ended, "the host kept running");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(err));
        // The quit came at the shell's first frame: Personas had been shown.
        QVERIFY2(err.contains("quit "), qPrintable(err));
    }

    // Started on Personas with a long people cache, the program quits once the cached rows
    // are painted, while the list's other orders are still being sorted on a worker: the
    // process ends all the same, cleanly.
    void quitWhileTheOtherOrdersAreSorted()
    {
        const QString cache = _peopleCache();
        const auto cleanup = qScopeGuard([&] { _leavePersonas(); });
        QVERIFY(_signInOnPersonas());
        QByteArray entry =
            "{\"ts\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ",\"data\":[";
        for (int i = 1; i <= 60000; ++i) {
            const QByteArray n = QByteArray::number(i);
            entry += (i > 1 ? "," : "") + QByteArray("{\"id\":") + n + ",\"nombres\":\"Ana " +
                     QByteArray::number(i % 977) + "\",\"apellidos\":\"P\u00e9rez " +
                     QByteArray::number(i % 331) + "\",\"estatura\":\"" +
                     QByteArray::number(150 + i % 50) + "\",\"creado_en\":\"2026-01-" +
                     QByteArray::number(10 + i % 18) + "\"}";
        }
        entry += "]}";
        QFile out(cache);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(entry);
        out.close();
        QProcess host;
        const bool ended =
            runHost(host, {"--base-url", _server->baseUrl(), "--quit-after-list-painted"});
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(ended, "the host kept running");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(err));
        // The cached rows were painted, and the quit asked for then.
        QVERIFY2(err.contains("painted ") && err.contains("quit "), qPrintable(err));
        // The index kept beside the entry, if written, was written whole: no piece of it was
        // left in the folder.
        const QString kept = _peopleCache() + QStringLiteral(".idx");
        const QStringList files = QDir(QFileInfo(cache).path()).entryList(QDir::Files);
        QVERIFY2(files == QStringList{QFileInfo(cache).fileName()} ||
                     files ==
                         (QStringList{QFileInfo(cache).fileName(), QFileInfo(kept).fileName()}),
                 qPrintable(files.join(u' ')));
    }

    // Started on Personas, the program quits at its first frame while the index kept beside
    // the people cache is still being read, and that read never ends (a pipe no one writes):
    // the process ends all the same, cleanly.
    void quitDuringAKeptIndexReadThatNeverEnds()
    {
        const QString cache = _peopleCache();
        const auto cleanup = qScopeGuard([&] { _leavePersonas(); });
        QVERIFY(_signInOnPersonas());
        QFile out(cache);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"ts\":1,\"data\":[{\"id\":1,\"nombres\":\"Ana\"}]}");
        out.close();
        const QByteArray kept = QFile::encodeName(cache + QStringLiteral(".idx"));
        QFile::remove(QString::fromLocal8Bit(kept));
        QCOMPARE(mkfifo(kept.constData(), 0600), 0);
        const int writer = ::open(kept.constData(), O_RDWR | O_NONBLOCK);
        QVERIFY(writer >= 0);
        const auto closeWriter = qScopeGuard([writer] { ::close(writer); });
        QProcess host;
        const bool ended =
            runHost(host, {"--base-url", _server->baseUrl(), "--quit-after-first-frame"});
        const QString err = QString::fromUtf8(host.readAllStandardError());
        QVERIFY2(ended, "the host kept running");
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0, qPrintable(err));
        QVERIFY2(err.contains("quit "), qPrintable(err));
    }

    // Photos fetched with the staff session leave the disk cache at sign-out; the others stay.
    void sessionPhotosLeaveAtSignOut()
    {
        auto &auth = AuthService::instance();
        QVERIFY(QCoro::waitFor(auth.login(kAdminEmail, kAdminPassword)).success);
        QImage photo(16, 16, QImage::Format_RGB32);
        photo.fill(Qt::red);
        QVERIFY(QDir().mkpath(_server->uploadsDir() + "/personas"));
        QVERIFY(photo.save(_server->uploadsDir() + "/personas/prueba.jpg", "JPEG"));
        const QUrl url(_server->baseUrl() + "/uploads/personas/prueba.jpg");

        auto &images = ui::ImageLoader::instance();
        QVERIFY(QCoro::waitFor(images.load(url, auth.sessionHeaders())));
        auto onDisk = [&] {
            QNetworkDiskCache probe;
            probe.setCacheDirectory(images.sessionCacheDirectory());
            return probe.metaData(url).isValid();
        };
        QTRY_VERIFY(onDisk());
        QVERIFY(images.cached(url));

        QCoro::waitFor(auth.logout());
        QVERIFY(!onDisk());
        QVERIFY(!images.cached(url));
    }

    void escapeOnlyOverARoute()
    {
        QWidget window;
        window.resize(1200, 800);
        auto *root = new BrivanaApp(&window);
        root->resize(window.size());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ui::Navigator *nav = root->navigator();
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(nav->depth(), 1);
        ui::RouteOptions dialog;
        dialog.kind = ui::RouteKind::Dialog;
        nav->pushDetached(new QWidget, dialog);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(nav->depth(), 1);
    }

    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
