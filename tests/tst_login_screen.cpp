// The sign-in screen against the in-process server: field checks, both audiences, the
// failure texts, Enter, one sign-in at a time, the layout at 900 of the screen's own
// width, the recovery and activation routes, and the shells that replace it.

#include "support/auth_fixture.h"
#include "support/portal_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "screens/auth/login_screen.h"
#include "screens/auth/recuperar_password_screen.h"
#include "screens/main_screen.h"
#include "screens/portal/portal_shell.h"
#include "screens/portal/primer_ingreso_screen.h"
#include "services/portal_auth_service.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/server_config.h"
#include "ui/navigator.h"
#include "widgets/bv_text_field.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

using namespace brivana;
using namespace brivana::test;

namespace {

// Set for a child run of this binary whose server address is a closed port.
constexpr const char *kClosedPortEnv = "BRIVANA_LOGIN_TEST_CLOSED_PORT";
constexpr int kSide = 300; // a panel beside the navigator, so the window is wider than the screen

// One text for both audiences: the staff and the portal rows of refusedSignIn expect the same
// words.
const QString kWrong = QStringLiteral("Correo o contraseña incorrectos");

} // namespace

// Drives a real LoginScreen inside a Navigator and judges it by two things: the widgets it shows
// and the requests the server recorded. The server and its address are set once in initTestCase,
// while init builds a new window for each test and cleanup destroys it and ends whatever session
// the test opened. Most tests fill the form, click, wait on settled() and then compare texts and
// request counts. The closed-port case needs another address, so it starts this same binary again
// as a child, which takes the other branch in initTestCase.
class TestLoginScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    // True only in the child run. _server then stays null, so posts() and init() test it before
    // use.
    bool _closedPort = false;
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    // Turns null by itself when the screen is destroyed. settled() and the two shell tests read
    // that as the sign that the screen was replaced.
    QPointer<LoginScreen> _screen;

    // The window's width for a screen `width` wide.
    void setScreenWidth(int width)
    {
        // The side panel has a fixed width and the row has no margins or spacing, so the rest goes
        // to the screen: 899 asks for a window of 1199.
        _window->resize(width + kSide, 800);
        QTRY_COMPARE(_screen->width(), width);
        // Widgets given to deleteLater() go only when their deferred delete is delivered.
        // Delivering it now keeps a discarded card from being found by the lookups that ignore
        // visibility, such as email().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The shown widget of that name (a layout switch leaves the old card until it is deleted).
    template <class T = QWidget> T *shown(const QString &name) const
    {
        // isVisible() is also false when a parent is hidden, so a null result means absent or not
        // on display. Checks such as !shown("primeraVez") cover both.
        for (T *w : _screen->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Looked up on each call and not kept, because a layout switch can replace the card. Unlike
    // shown(), this takes the first match whether visible or not.
    QLineEdit *email() const { return _screen->findChild<QLineEdit *>("emailField"); }
    QLineEdit *password() const { return _screen->findChild<QLineEdit *>("passwordField"); }
    QString message(const char *field) const
    {
        // The message belongs to the wrapping BvTextField (emailInput), not to the line edit
        // inside it (emailField). An empty string means the field has no complaint.
        return _screen->findChild<BvTextField *>(QString::fromLatin1(field))->message();
    }
    bool errorShown() const { return shown("errorBox") != nullptr; }
    QString errorText() const
    {
        // A hidden label reads as an empty string, so a QTRY_COMPARE on this text also waits for
        // the box to appear.
        const auto *l = shown<QLabel>("errorText");
        return l ? l->text() : QString();
    }
    QPushButton *submit() const { return shown<QPushButton>("submitButton"); }

    void fill(const QString &e, const QString &p)
    {
        email()->setText(e);
        password()->setText(p);
    }
    void click(const QString &name)
    {
        auto *w = shown<QAbstractButton>(name);
        // A failed check leaves only this helper. The test is marked as failed, but its caller
        // goes on with the next line.
        QVERIFY2(w, qPrintable(name));
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Waits until the sign-in in flight has ended.
    bool settled() const
    {
        // A vanished screen counts as settled, and it is tested first because submit() searches
        // inside the screen. Call this only after a submit has disabled the button; before that it
        // returns true at once.
        return QTest::qWaitFor([this] { return !_screen || submit()->isEnabled(); }, 20000);
    }

    int posts(const QString &path, const std::string &accion = {}) const
    {
        if (!_server)
            return 0;
        int n = 0;
        // Only POSTs count, so a GET of the same path does not disturb the totals. With accion
        // given, the body must also contain that pair, as in accion=login.
        for (const auto &r : _server->requestsTo(path))
            if (r.method == "POST" &&
                (accion.empty() || r.body.find("accion=" + accion) != std::string::npos))
                ++n;
        return n;
    }
    int staffPosts() const { return posts("/login.php"); }
    // Portal requests are told apart by the accion in their body, so the path alone would not
    // single out the sign-ins.
    int portalPosts() const { return posts(kPortalPath, "login"); }

private slots:
    void initTestCase()
    {
        // The address has to be set here, before init() builds the first screen, since a later
        // change would not reach the services.
        if (qEnvironmentVariableIsSet(kClosedPortEnv)) {
            _closedPort = true;
            setCurrentServerConfig(ServerConfig{closedBaseUrl(), {}});
        } else {
            _server = std::make_unique<TestServer>();
            QVERIFY2(_server->ok(), qPrintable(_server->error()));
            setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        }
        clearLocalState();
    }

    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *row = new QHBoxLayout(_window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *side = new QWidget;
        side->setFixedWidth(kSide);
        row->addWidget(side);
        _nav = new ui::Navigator;
        // The stretch of 1 gives the navigator all the width that the fixed panel leaves.
        row->addWidget(_nav, 1);
        _screen = new LoginScreen;
        _nav->pushDetached(_screen);
        // The screen starts 1280 wide, above the breakpoint of 900, so tests that do not resize
        // run in the wide layout.
        _window->resize(1280 + kSide, 800);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // Keyboard focus needs an active window; enterSubmitsOnceWhileLoading sets the focus on
        // the password field.
        _window->activateWindow();
        // Drops what earlier tests sent, so that each test counts its requests from zero.
        if (_server)
            _server->clearRequests();
    }

    void cleanup()
    {
        // The widgets go first, so no screen is alive while the logouts below run the event loop.
        _window.reset();
        // Both services are singletons that outlive the window. A session left open here would
        // still be there in the next test.
        if (AuthService::instance().hasSession())
            QCoro::waitFor(AuthService::instance().logout());
        if (PortalAuthService::instance().sessionPersona())
            QCoro::waitFor(PortalAuthService::instance().logout());
    }

    void startsOnTheStaffTab()
    {
        // Each tab exposes its state as a dynamic property, and both are read so that two selected
        // tabs would fail.
        QVERIFY(shown("tabEquipo")->property("selected").toBool());
        QVERIFY(!shown("tabPortal")->property("selected").toBool());
        QCOMPARE(shown<QLabel>("cardOverline")->text(), QString("PANEL DE CONTROL"));
        QVERIFY(email()->text().isEmpty());
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
        QVERIFY(shown("invitacionLink"));
        QVERIFY(!shown("primeraVez"));
        QVERIFY(!errorShown());

        // The eye shows the password and hides it again.
        auto *eye = _screen->findChild<QAbstractButton *>("obscureToggle");
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password()->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password()->echoMode(), QLineEdit::Password);
    }

    void fieldChecks_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailMessage");
        QTest::addColumn<QString>("passwordMessage");
        QTest::newRow("both empty") << false << ""
                                    << ""
                                    << "Ingresa tu correo"
                                    << "Ingresa tu contraseña";
        // Only a truly empty field gets the "Ingresa" text. Three spaces are judged as an address
        // and fail for want of an at sign, while the one-letter password passes, so no minimum
        // length applies here.
        QTest::newRow("spaces are not empty") << false << "   "
                                              << "x"
                                              << "Correo inválido"
                                              << "";
        QTest::newRow("no at sign") << true << "estudiante.brivana.test"
                                    << ""
                                    << "Correo inválido"
                                    << "Ingresa tu contraseña";
        QTest::newRow("password missing") << true << kEstudianteCorreo << ""
                                          << ""
                                          << "Ingresa tu contraseña";
    }
    void fieldChecks()
    {
        QFETCH(bool, portal);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailMessage);
        QFETCH(QString, passwordMessage);
        if (portal)
            click("tabPortal");
        fill(email, password);
        click("submitButton");
        // Compared without retrying: the checks run inside the click itself and both messages are
        // set in the same pass.
        QCOMPARE(message("emailInput"), emailMessage);
        QCOMPARE(message("passwordInput"), passwordMessage);
        // Nothing else happens: no request, no loading, no error box.
        QVERIFY(submit()->isEnabled());
        QVERIFY(!errorShown());
        QTest::qWait(50); // a while in which no request may leave
        // Both services are summed, so a request sent through the wrong one would show up too.
        QCOMPARE(staffPosts() + portalPosts(), 0);
    }

    void refusedSignIn_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("staff, wrong password") << false << kAdminEmail << "equivocada" << kWrong;
        // A lone at sign passes the field check and reaches the server, so the refusal comes from
        // there and one staff POST is expected.
        QTest::newRow("staff, the at sign alone") << false << "@"
                                                  << "x" << kWrong;
        QTest::newRow("portal, wrong password")
            << true << kEstudianteCorreo << "equivocada" << kWrong;
    }
    void refusedSignIn()
    {
        QFETCH(bool, portal);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        if (portal)
            click("tabPortal");
        fill(email, password);
        click("submitButton");
        QVERIFY(settled());
        QTRY_COMPARE(errorText(), error);
        QVERIFY(errorShown());
        // Each tab signs in through its own service, once.
        QCOMPARE(staffPosts(), portal ? 0 : 1);
        QCOMPARE(portalPosts(), portal ? 1 : 0);
        // The typed texts stay and the screen stays.
        QCOMPARE(this->email()->text(), email);
        // this-> is needed because the fetched local of the same name hides the helper.
        QCOMPARE(this->password()->text(), password);
        QCOMPARE(_nav->top(), _screen.data());
    }

    void sendsTheEmailTrimmedAndThePasswordAsTyped()
    {
        // Three spaces are a password like any other: they pass the field check and must travel
        // untouched, while the spaces around the email are cut.
        fill("  " + kAdminEmail + "  ", "   ");
        click("submitButton");
        QVERIFY(settled());
        QTRY_COMPARE(errorText(), kWrong);
        const auto sent = _server->requestsTo("/login.php");
        const auto post = std::find_if(sent.begin(), sent.end(),
                                       [](const auto &r) { return r.method == "POST"; });
        QVERIFY(post != sent.end());
        // In form encoding the at sign becomes %40 and each space a plus, so the password reads
        // +++. The closing ampersand shows that the value ends there and that another field
        // follows.
        QVERIFY2(post->body.starts_with("email=admin%40brivana.test&password=+++&"),
                 post->body.c_str());
    }

    void unreachableServer_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("prefix");
        // The staff text goes on after the colon with a detail that varies, so only its start is
        // fixed. The portal text is complete as it stands.
        QTest::newRow("staff") << false << "Error de conexión: ";
        QTest::newRow("portal") << true << "Error de conexión";
    }
    void unreachableServer()
    {
        QFETCH(bool, portal);
        QFETCH(QString, prefix);
        // The parent run stops inside this block and takes the child's result as its own. The
        // child finds the variable set, has _closedPort true and goes straight to the form below.
        if (!_closedPort) {
            // The services take their address once per process: run this case in a child
            // process pointed at a closed port.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kClosedPortEnv), QStringLiteral("1"));
            child.setProcessEnvironment(env);
            // Both output streams are joined so that the failure message below can show everything
            // the child printed.
            child.setProcessChannelMode(QProcess::MergedChannels);
            // The function:row argument limits the child to one case, for example
            // unreachableServer:portal, and the parent starts one child for each row.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("unreachableServer:%1").arg(QTest::currentDataTag())});
            QVERIFY(child.waitForFinished(60000));
            // A QTest program exits with the number of failed tests, so zero means passed. The
            // exit status comes first because the code means nothing after a crash.
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                     child.readAll().constData());
            return;
        }
        if (portal)
            click("tabPortal");
        fill(portal ? kEstudianteCorreo : kAdminEmail, "secreto");
        click("submitButton");
        QVERIFY(settled());
        QTRY_VERIFY(errorShown());
        QVERIFY2(errorText().startsWith(prefix), qPrintable(errorText()));
        if (portal)
            QCOMPARE(errorText(), prefix);
        else
            QVERIFY(errorText().size() > prefix.size());
        QVERIFY(submit()->isEnabled());
    }

    void enterSubmitsOnceWhileLoading()
    {
        fill(kAdminEmail, "equivocada");
        password()->setFocus();
        // The key is handled before keyClick returns, so the loading state can be checked straight
        // away, before the event loop can deliver a reply.
        QTest::keyClick(password(), Qt::Key_Return);
        // In flight: spinner, links and the activation button off, the tabs still on.
        QVERIFY(!submit()->isEnabled());
        QVERIFY(submit()->property("loading").toBool());
        QVERIFY(!shown("recuperarLink")->isEnabled());
        QVERIFY(!shown("invitacionLink")->isEnabled());
        // Both the main and the keypad Enter are tried while the first request is out; neither may
        // start another.
        QTest::keyClick(password(), Qt::Key_Return);
        QTest::keyClick(password(), Qt::Key_Enter);
        click("tabPortal");
        QVERIFY(shown("tabPortal")->property("selected").toBool());
        // This button exists only on the portal tab, so the loading state has to reach controls
        // that appear after the request began.
        QVERIFY(!shown<QPushButton>("activarButton")->isEnabled());

        QVERIFY(settled());
        // The staff service answers the request started on the staff tab.
        QTRY_COMPARE(errorText(), kWrong);
        QTest::qWait(200); // a while in which no second sign-in may be sent
        // The audience is fixed when the request starts: the portal tab is selected by now, yet
        // the count stays at one staff sign-in and no portal one.
        QCOMPARE(staffPosts(), 1);
        QCOMPARE(portalPosts(), 0);
        QVERIFY(shown<QPushButton>("activarButton")->isEnabled());
        QVERIFY(!submit()->property("loading").toBool());
    }

    void tabsSwitchTheAudienceAndKeepTheTexts()
    {
        fill(kAdminEmail, "equivocada");
        click("submitButton");
        QVERIFY(settled());
        QTRY_VERIFY(errorShown());

        // Changing tabs drops the error, which belonged to the other audience, but keeps what was
        // typed. The trip back below checks that the texts survive a second switch.
        click("tabPortal");
        QCOMPARE(shown<QLabel>("cardOverline")->text(), QString("MI BRIVANA"));
        QVERIFY(!shown("invitacionLink"));
        QVERIFY(shown("recuperarLink"));
        QVERIFY(shown("primeraVez"));
        QTRY_VERIFY(!errorShown());
        QCOMPARE(email()->text(), kAdminEmail);
        QCOMPARE(password()->text(), QString("equivocada"));

        click("tabEquipo");
        QCOMPARE(shown<QLabel>("cardOverline")->text(), QString("PANEL DE CONTROL"));
        QVERIFY(shown("invitacionLink"));
        QVERIFY(!shown("primeraVez"));
        QCOMPARE(email()->text(), kAdminEmail);
    }

    void layoutFollowsTheScreensOwnWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        // The breakpoint is inclusive: 899 is still the narrow layout and 900 is already the wide
        // one.
        QTest::newRow("899") << 899 << false;
        QTest::newRow("900") << 900 << true;
    }
    void layoutFollowsTheScreensOwnWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        fill("  typed@brivana.test", "secreto");
        click("tabPortal");
        // Start on the other side, so the switch itself is exercised.
        setScreenWidth(wide ? 640 : 1100);
        // The 900 row arrives from 640 and the 899 row from 1100, so each crosses the breakpoint
        // exactly once.
        setScreenWidth(width);
        // The window is wider than the breakpoint either way; the screen's width decides.
        QVERIFY(_window->width() >= 900);

        // The two layouts exclude each other: the panel and closing line belong to the wide one,
        // the small hero and host caption to the narrow one.
        QCOMPARE(shown("editorialPanel") != nullptr, wide);
        QCOMPARE(shown("closingLine") != nullptr, wide);
        QCOMPARE(shown("miniHero") != nullptr, !wide);
        auto *host = shown<QLabel>("hostCaption");
        QCOMPARE(host != nullptr, !wide);
        // The caption shows the host alone, without the scheme or port of the server's base URL.
        if (host)
            QCOMPARE(host->text(), QString("127.0.0.1"));

        // The new card shows the same state and the same texts.
        QVERIFY(shown("primeraVez"));
        QVERIFY(shown("tabPortal")->property("selected").toBool());
        QVERIFY(email()->isVisible());
        // The leading spaces survive the switch, since trimming happens when the form is sent and
        // not in the field.
        QCOMPARE(email()->text(), QString("  typed@brivana.test"));
        QCOMPARE(password()->text(), QString("secreto"));
    }

    // The editorial line names the agency's city as the deployment sets it.
    void cityIsTheDeploymentsSetting()
    {
        QCOMPARE(shown<QLabel>("ciudad")->text(), QStringLiteral("Medellín · Colombia"));
        Preferences::instance().setString(pref::kCiudad, QStringLiteral("Cali"));
        // Called by hand to rebuild the screen with the new setting in place; the framework still
        // runs cleanup() again when the test ends.
        cleanup();
        init();
        // Removed before the comparison, because a failed QCOMPARE returns at once and would leave
        // the setting to later tests. The label already has its text by then.
        Preferences::instance().remove(pref::kCiudad);
        QCOMPARE(shown<QLabel>("ciudad")->text(), QStringLiteral("Cali · Colombia"));
    }

    void recoveryHandsBackTheEmail_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QVariant>("result");
        QTest::newRow("staff recovery, changed")
            << false << "recuperarLink" << QVariant(QStringLiteral("nuevo@brivana.test"));
        // An invalid QVariant stands for leaving the recovery screen without a result.
        QTest::newRow("invitation, left") << false << "invitacionLink" << QVariant();
        QTest::newRow("portal recovery, changed")
            << true << "recuperarLink" << QVariant(QStringLiteral("estudiante@brivana.test"));
    }
    void recoveryHandsBackTheEmail()
    {
        QFETCH(bool, portal);
        QFETCH(QString, link);
        QFETCH(QVariant, result);
        if (portal)
            click("tabPortal");
        // Capitals and outer spaces make any trimming or lowercasing of the field visible in the
        // row that returns no result.
        fill(" Typed@Brivana.test ", "equivocada");
        click("submitButton");
        QVERIFY(settled());
        QTRY_VERIFY(errorShown());
        const QString shownError = errorText();

        click(link);
        QCOMPARE(_nav->depth(), 2);
        auto *recovery = qobject_cast<RecuperarPasswordScreen *>(_nav->top());
        QVERIFY(recovery);
        QCOMPARE(recovery->modoPortal(), portal);
        QCOMPARE(recovery->modoInvitacion(), link == "invitacionLink");

        // The test pops with the result itself, in place of the recovery screen finishing, so only
        // the sign-in screen's handling of it is exercised.
        QVERIFY(_nav->pop(result));
        QCOMPARE(_nav->top(), _screen.data());
        // A returned email replaces the typed one, empties the password and hides the error.
        // Without a result all three must stay as they were.
        if (result.isValid()) {
            QTRY_COMPARE(email()->text(), result.toString());
            QVERIFY(password()->text().isEmpty());
            QTRY_VERIFY(!errorShown());
        } else {
            QTest::qWait(50); // a while in which the form must keep what was typed
            QCOMPARE(email()->text(), QString(" Typed@Brivana.test "));
            QCOMPARE(password()->text(), QString("equivocada"));
            QCOMPARE(errorText(), shownError);
        }
    }

    void activationOpensTheWizardOnTop()
    {
        click("tabPortal");
        fill("alguien@brivana.test", "x");
        click("activarButton");
        QCOMPARE(_nav->depth(), 2);
        QVERIFY(qobject_cast<PrimerIngresoScreen *>(_nav->top()));
        // Popped without a result, so the form below has to come back on the same tab with its
        // email intact.
        QVERIFY(_nav->pop());
        QCOMPARE(_nav->top(), _screen.data());
        QVERIFY(shown("tabPortal")->property("selected").toBool());
        QCOMPARE(email()->text(), QString("alguien@brivana.test"));
    }

    void staffSignInReplacesTheScreenWithTheShell()
    {
        fill("  " + kAdminEmail + "  ", kAdminPassword);
        QTest::keyClick(password(), Qt::Key_Return);
        // Until the sign-in completes the top page is still the login screen and the cast gives
        // null, so this polls for up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<MainScreen *>(_nav->top()), 20000);
        // A depth of 1 shows that the shell took the screen's place and was not stacked on it, so
        // there is no sign-in page to go back to.
        QCOMPARE(_nav->depth(), 1);
        QTRY_VERIFY(!_screen);
        QVERIFY(AuthService::instance().hasSession());
        QCOMPARE(staffPosts(), 1);
    }

    void portalSignInReplacesTheScreenWithThePortal()
    {
        click("tabPortal");
        fill(kEstudianteCorreo, kEstudiantePassword);
        click("submitButton");
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<PortalShell *>(_nav->top()), 20000);
        QCOMPARE(_nav->depth(), 1);
        // Retried because the old screen may be deleted a little after the portal is on top.
        QTRY_VERIFY(!_screen);
        QVERIFY(PortalAuthService::instance().sessionPersona());
        QCOMPARE(portalPosts(), 1);
        // The staff count guards against trying the other service as well on the way in.
        QCOMPARE(staffPosts(), 0);
    }
};

BRIVANA_TEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
