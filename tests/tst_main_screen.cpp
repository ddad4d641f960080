// The staff shell: its sections by role, the drawer and the bottom bar, the start section,
// navigation requests, refreshes, role changes, the breakpoint and the sign-out.

#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "screens/ajustes/ajustes_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/castings/castings_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/grupos/grupos_screen.h"
#include "screens/main_screen.h"
#include "screens/modelos/modelos_screen.h"
#include "screens/personas/personas_screen.h"
#include "screens/usuarios/usuarios_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/nav_bus.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/server_config.h"
#include "theme/app_theme.h"
#include "ui/list_section.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/record_list_model.h"
#include "widgets/bv_card.h"
#include "widgets/hold_confirm_button.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <QLabel>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include <sys/inotify.h>
#include <unistd.h>

using namespace brivana;

namespace {

// The stored value is a section index from 0 to 6, not a place among the visible sections. init()
// removes the key before each row, so a shell opens on "Inicio" unless the test writes the key
// itself.
const QString kStartTab = QStringLiteral("start_tab_all_index");
// Indexed by section index, as are kLit and sectionClass(). An index and a position differ once a
// section is hidden: without "Usuarios", "Ajustes" keeps index 6 but stands at position 5.
const QStringList kLabels{"Inicio",   "Personas", "Grupos", "Modelos",
                          "Castings", "Usuarios", "Ajustes"};

// The bottom-bar slot lit for each section.
const QList<int> kLit{0, 1, 2, 1, 3, 4, 4};

// These widths lie on either side of the breakpoint that breakpointRebuildsSections() pins down,
// where 899 is narrow and 900 is wide.
constexpr int kWide = 1200;
constexpr int kNarrow = 600;

// Sets the user data directly, without a request, so a test can take any role while the real
// session from init() goes on serving the lists.
void setUser(const QString &rol, const QString &nombre = QStringLiteral("Ana Torres"))
{
    json::Object u;
    u["id"] = 7;
    // A null QString is sent as JSON null, while an empty one stays an empty string. The two are
    // different inputs, and userCard_data() has a row for each.
    u["nombre"] = nombre.isNull() ? json::Value(nullptr) : json::Value(json::toJson(nombre));
    u["email"] = "ana@brivana.test";
    u["rol"] = rol.isNull() ? json::Value(nullptr) : json::Value(json::toJson(rol));
    AuthService::instance().updateUserData(u);
}

// The refresh counters of the four sections that have one.
struct Ticks {
    // The initializers read the live counters at construction, so declaring a Ticks takes a
    // snapshot. A test declares one before the action and compares it with a fresh Ticks()
    // afterwards.
    int dashboard = DashboardScreen::refreshTick().value();
    int personas = PersonasScreen::refreshTick().value();
    int grupos = GruposScreen::refreshTick().value();
    int modelos = ModelosScreen::refreshTick().value();

    // How many times each section was asked to reload since `before`, index 0 to 3.
    QList<int> since(const Ticks &before) const
    {
        // The counters keep growing through the whole run, so only differences mean anything. If
        // the dashboard goes from 4 to 5 and the others stand still, the result is {1, 0, 0, 0}.
        return {dashboard - before.dashboard, personas - before.personas, grupos - before.grupos,
                modelos - before.modelos};
    }
};

// Indices 4 to 6 have no counter and -1 means no section, so both give four zeros. For a pick of
// "Castings" the comparison therefore proves that none of the four counted sections was reloaded.
QList<int> onlyRefreshed(int index)
{
    QList<int> d{0, 0, 0, 0};
    if (index >= 0 && index < 4)
        d[index] = 1;
    return d;
}

// The application's window: a navigator with the shell as its one route.
struct Shell {
    // The window owns the navigator through its layout, so destroying a Shell takes the widgets
    // with it. The shell is held by a QPointer because a confirmed sign-out deletes it while this
    // object lives on, and the pointer then reads null.
    QWidget window;
    ui::Navigator *nav;
    QPointer<MainScreen> shell;

    // The width is set before the window is shown, so the first layout seen is the one asked for.
    // The window is also the context of the connection below, which ends with it and cannot reach
    // a later test's shell.
    explicit Shell(int width)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(&window);
        layout->addWidget(nav);
        shell = new MainScreen;
        nav->pushDetached(shell);
        // As the root does, listening after its home: the theme in force follows the
        // session's theme mode.
        QObject::connect(&AuthService::instance(), &AuthService::changed, &window, [] {
            // The signal also concerns changes that leave the theme alone. Comparing first avoids
            // restyling the whole application for those.
            const ThemeMode mode = AuthService::instance().themeMode();
            if (AppTheme::mode() != mode)
                AppTheme::apply(*qApp, mode);
        });
        window.resize(width, 800);
        window.show();
    }

    void resize(int width)
    {
        // Handling the pending events lets layout work posted by the resize run before the caller
        // looks at the sections.
        window.resize(width, 800);
        QCoreApplication::processEvents();
    }

    QString title() const
    {
        // A missing or hidden label gives an empty string, so comparing the title with a section's
        // label also proves that the label is on screen.
        auto *label = shell->findChild<QLabel *>(QStringLiteral("titleLabel"));
        return label && label->isVisible() ? label->text() : QString();
    }

    QWidget *navItem(int index) const
    {
        // The number is the section index. The result is null when there is no such item, as for
        // "Usuarios" without the admin role or for the narrow layout, and tests rely on that null.
        return shell->findChild<QWidget *>(QStringLiteral("navItem%1").arg(index));
    }

    QToolButton *slot(int s) const
    {
        return shell->findChild<QToolButton *>(QStringLiteral("navSlot%1").arg(s));
    }

    // Picks a section in the drawer (wide) as the user does.
    void pickInDrawer(int index)
    {
        // Call this with the drawer closed; tests that pick twice wait for isDrawerOpen() to turn
        // false in between. A failed QVERIFY here returns from this helper only, so the caller
        // still runs its next check.
        shell->openDrawer();
        QWidget *item = navItem(index);
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, 20));
    }

    QWidget *sheet() const
    {
        // Looks only at the top route, so null means that the sheet is not the one in front. Tests
        // wait on this to see it close.
        QWidget *top = nav->top();
        return top && top->objectName() == QLatin1String("logoutSheet") ? top : nullptr;
    }
};

// Comparing this with a widget's own metaObject() checks its exact class, which a cast would not,
// since a cast also accepts subclasses. The default branch stands for index 6.
const char *sectionClass(int index)
{
    switch (index) {
    case 0:
        return DashboardScreen::staticMetaObject.className();
    case 1:
        return PersonasScreen::staticMetaObject.className();
    case 2:
        return GruposScreen::staticMetaObject.className();
    case 3:
        return ModelosScreen::staticMetaObject.className();
    case 4:
        return CastingsScreen::staticMetaObject.className();
    case 5:
        return UsuariosScreen::staticMetaObject.className();
    default:
        return AjustesScreen::staticMetaObject.className();
    }
}

// Whether a file had been opened when a widget's first frame was painted (inotify).
class FirstPaint : public QObject {
public:
    // The file must exist by now, since a watch is placed on an existing path. Only openings after
    // this point are reported, so writing the file beforehand does not count. The descriptor is
    // non-blocking so that the read during painting cannot stall.
    FirstPaint(QWidget *w, const QString &file)
        : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(_fd, QFile::encodeName(file).constData(), IN_OPEN);
        w->installEventFilter(this);
    }
    // Closing the descriptor also drops its watch.
    ~FirstPaint() override { ::close(_fd); }
    bool painted = false;
    bool openedBefore = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        // An event filter runs before the widget handles the event, so the check is made before
        // anything of the first frame is drawn. The painted flag keeps later frames from changing
        // the answer.
        if (e->type() == QEvent::Paint && !painted) {
            painted = true;
            char events[4096];
            // The read gives a positive size when an opening is queued and -1 when there is none,
            // so the sign alone answers the question and the event contents are not parsed.
            openedBefore = ::read(_fd, events, sizeof events) > 0;
        }
        // Returning false passes the event on, so the widget still paints as usual.
        return false;
    }

private:
    int _fd;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls each one once per row
// of its _data companion. init() and cleanup() run around each row, not once per function.
class TestMainScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sectionsByRole_data();
    void sectionsByRole();
    void userCard_data();
    void userCard();
    void avatar_data();
    void avatar();
    void drawerPick_data();
    void drawerPick();
    void bottomBar_data();
    void bottomBar();
    void startSection_data();
    void startSection();
    void navRequests_data();
    void navRequests();
    void roleChange_data();
    void roleChange();
    void sectionsFollowTheFirstFrame_data();
    void sectionsFollowTheFirstFrame();
    void breakpointRebuildsSections();
    void openingFetchesOnce_data();
    void openingFetchesOnce();
    void openingReadsTheCacheAfterItsFrame_data();
    void openingReadsTheCacheAfterItsFrame();
    void dashboardMadeBehindIsReadyToShow();
    void themeSwitch();
    void signOut();
    void drawerSignOutClosesDrawerFirst();
    void narrowSignOutFromAjustes();

private:
    // One server serves the whole run, so its request log and uploaded files outlast a test. Tests
    // that count requests therefore take a count first and compare differences.
    std::unique_ptr<test::TestServer> _server;
};

void TestMainScreen::initTestCase()
{
    // The server comes first because the configuration needs its base URL, and the configuration
    // comes before any sign-in, which init() makes against that server.
    _server = std::make_unique<test::TestServer>();
    QVERIFY2(_server->ok(), qPrintable(_server->error()));
    setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
    test::clearLocalState();
    AppTheme::registerFonts();
    AppTheme::apply(*qApp, ThemeMode::Dark);
}

// Puts back what an earlier row may have changed: the start section, the theme and the user. A
// test can therefore end in the light theme or signed out without undoing it.
void TestMainScreen::init()
{
    Preferences::instance().remove(kStartTab);
    // The session's mode and the applied theme are set separately, because between tests there is
    // no Shell window whose connection would carry one over to the other.
    if (!AuthService::instance().isDark())
        AuthService::instance().setTheme(true);
    AppTheme::apply(*qApp, ThemeMode::Dark);
    // The sections load their lists with the session: sign in for real, so a 401 never
    // drops the user data that the tests set below.
    if (!AuthService::instance().hasSession())
        QVERIFY(
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword))
                .success);
    // This comes after the sign-in so that the test's user stands in place of the administrator
    // who signed in. Tests that need another role call setUser() again before building their
    // Shell.
    setUser(QStringLiteral("docente"));
}

void TestMainScreen::cleanup()
{
    QVERIFY(test::settle(AuthService::instance()));
}

void TestMainScreen::sectionsByRole_data()
{
    QTest::addColumn<QString>("rol");
    QTest::addColumn<QList<int>>("visible");
    // Index 5, "Usuarios", is the one left out. The "Admin" row gets this list too, which fixes
    // the role comparison as case-sensitive.
    const QList<int> staff{0, 1, 2, 3, 4, 6};
    QTest::newRow("admin") << "admin" << QList<int>{0, 1, 2, 3, 4, 5, 6};
    QTest::newRow("docente") << "docente" << staff;
    QTest::newRow("Admin in capitals") << "Admin" << staff;
    QTest::newRow("no role") << QString() << staff;
}

void TestMainScreen::sectionsByRole()
{
    QFETCH(QString, rol);
    QFETCH(QList<int>, visible);
    setUser(rol);
    for (int width : {kWide, kNarrow}) {
        Shell s(width);
        QCOMPARE(s.shell->visibleIndices(), visible);
        // The sections are compared by position with the visible list. For a docente, position 5
        // must hold the class of index 6.
        const QList<QWidget *> sections = s.shell->sections();
        QCOMPARE(sections.size(), visible.size());
        for (int pos = 0; pos < visible.size(); ++pos)
            QCOMPARE(sections[pos]->metaObject()->className(), sectionClass(visible[pos]));
        // Every section is built at once; only "Inicio" shows.
        QCOMPARE(s.shell->position(), 0);
        QCOMPARE(s.title(), QStringLiteral("Inicio"));
        QVERIFY(sections[0]->isVisible());
        for (int pos = 1; pos < sections.size(); ++pos)
            QVERIFY(!sections[pos]->isVisible());
        if (width == kWide) {
            // Drawer items are numbered by section index, so a docente has navItem6 but no
            // navItem5; numbering by position would fail here.
            for (int index = 0; index < 7; ++index)
                QCOMPARE(s.navItem(index) != nullptr, visible.contains(index));
            QCOMPARE(s.navItem(6)->accessibleName(), QStringLiteral("Ajustes"));
        }
    }
}

void TestMainScreen::userCard_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("rol");
    QTest::addColumn<QString>("shownName");
    QTest::newRow("name and role") << "Ana Torres"
                                   << "docente"
                                   << "Ana Torres";
    QTest::newRow("no name") << QString() << "admin"
                             << "Usuario";
    QTest::newRow("empty name, no role") << "" << QString() << "Usuario";
}

void TestMainScreen::userCard()
{
    QFETCH(QString, nombre);
    QFETCH(QString, rol);
    QFETCH(QString, shownName);
    setUser(rol, nombre);
    Shell s(kWide);
    auto *card = s.shell->findChild<QWidget *>(QStringLiteral("userCard"));
    QVERIFY(card);
    QCOMPARE(card->accessibleName(), shownName);
    // The role is shown in capitals, "docente" as "DOCENTE". For a null role toUpper() gives an
    // empty string, which QString treats as equal to any other empty string.
    QCOMPARE(card->accessibleDescription(), rol.toUpper());
    // No photo address: the avatar shows its person icon, no image.
    auto *image = s.shell->findChild<QWidget *>(QStringLiteral("userAvatarImage"));
    QVERIFY(image);
    QVERIFY(!image->isVisible());
}

void TestMainScreen::avatar_data()
{
    QTest::addColumn<QString>("foto");
    QTest::addColumn<bool>("served");
    QTest::newRow("photo on the server") << "avatar_7.jpg" << true;
    QTest::newRow("photo missing") << "ausente.jpg" << false;
}

void TestMainScreen::avatar()
{
    QFETCH(QString, foto);
    QFETCH(bool, served);
    // The file is written under the uploads folder of the test server with the name the user data
    // will carry. The other row writes nothing, so its request has no file to find.
    if (served) {
        const QString dir = _server->uploadsDir() + QStringLiteral("/perfiles");
        QVERIFY(QDir().mkpath(dir));
        QImage photo(64, 64, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QVERIFY(photo.save(dir + u'/' + foto, "JPEG"));
    }
    json::Object u;
    u["foto_perfil"] = json::toJson(foto);
    AuthService::instance().updateUserData(u);
    Shell s(kWide);
    // isVisible() is true only when every ancestor is visible too, so the drawer has to be open
    // before the image can count as shown.
    s.shell->openDrawer();
    auto *image = s.shell->findChild<ui::NetworkImage *>(QStringLiteral("userAvatarImage"));
    QVERIFY(image);
    using State = ui::NetworkImage::State;
    // Waiting for either outcome and comparing afterwards makes a wrong outcome fail at once
    // instead of running into the timeout.
    QTRY_VERIFY(image->state() == State::Loaded || image->state() == State::Failed);
    QCOMPARE(image->state() == State::Loaded, served);
    // A photo that fails leaves the person icon in its place.
    QCOMPARE(image->isVisible(), served);
    // Removing the photo must hide the image within the update itself, so this is checked without
    // waiting.
    u["foto_perfil"] = nullptr;
    AuthService::instance().updateUserData(u);
    QVERIFY(!image->isVisible());
}

// "first" and "picked" are section indices, while "position" is the place among the sections
// visible to the role. "Ajustes" is 6 in both first rows, but stands at position 5 for a docente
// and 6 for an administrator.
void TestMainScreen::drawerPick_data()
{
    QTest::addColumn<QString>("rol");
    QTest::addColumn<int>("first"); // section shown before the pick
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("position");
    QTest::newRow("docente: Ajustes at position 5") << "docente" << 0 << 6 << 5;
    QTest::newRow("admin: Ajustes at position 6") << "admin" << 0 << 6 << 6;
    QTest::newRow("admin: Usuarios") << "admin" << 0 << 5 << 5;
    QTest::newRow("Personas") << "docente" << 0 << 1 << 1;
    QTest::newRow("Modelos") << "docente" << 0 << 3 << 3;
    QTest::newRow("Castings") << "docente" << 0 << 4 << 4;
    QTest::newRow("Inicio again") << "docente" << 0 << 0 << 0;
    QTest::newRow("Grupos again") << "docente" << 2 << 2 << 2;
}

void TestMainScreen::drawerPick()
{
    QFETCH(QString, rol);
    QFETCH(int, first);
    QFETCH(int, picked);
    QFETCH(int, position);
    setUser(rol);
    Shell s(kWide);
    // The drawer has to be closed again before the second pick, which opens it anew.
    if (first != 0) {
        s.pickInDrawer(first);
        QTRY_VERIFY(!s.shell->isDrawerOpen());
    }
    // Taken after the first pick, so that its reload is left out. In the "Grupos again" row the
    // two picks raise the counter twice, but the expected difference is {0, 0, 1, 0}.
    const Ticks before;
    s.pickInDrawer(picked);
    QCOMPARE(s.shell->position(), position);
    QCOMPARE(s.shell->sectionIndex(), picked);
    QCOMPARE(s.title(), kLabels[picked]);
    QVERIFY(s.shell->currentSection()->isVisible());
    QCOMPARE(s.shell->currentSection()->metaObject()->className(), sectionClass(picked));
    // Picking a section reloads it, also when it was already shown.
    QCOMPARE(Ticks().since(before), onlyRefreshed(picked));
    QVERIFY(!s.shell->isDrawerOpen());
}

void TestMainScreen::bottomBar_data()
{
    QTest::addColumn<QString>("rol");
    QTest::addColumn<int>("section"); // reached by a navigation request
    QTest::addColumn<int>("lit");
    for (const QString &rol : {QStringLiteral("admin"), QStringLiteral("docente")}) {
        // Seven sections share five slots: "Modelos" lights the slot of "Personas", and "Usuarios"
        // that of "Ajustes".
        const QList<std::pair<int, int>> rows{{0, 0}, {1, 1}, {2, 2}, {3, 1},
                                              {4, 3}, {5, 4}, {6, 4}};
        for (const auto &[section, lit] : rows) {
            // A request for "Usuarios" is ignored without the admin role, so such a row could not
            // reach its section.
            if (section == 5 && rol != QLatin1String("admin"))
                continue;
            QTest::addRow("%s: %s", qPrintable(rol), qPrintable(kLabels[section]))
                << rol << section << lit;
        }
    }
}

void TestMainScreen::bottomBar()
{
    QFETCH(QString, rol);
    QFETCH(int, section);
    QFETCH(int, lit);
    setUser(rol);
    Shell s(kNarrow);
    QCOMPARE(s.shell->isNarrowLayout(), std::optional<bool>(true));
    QVERIFY(!s.navItem(0)); // no drawer in the narrow layout
    // A navigation request is used because sections 3 and 5 have no slot of their own to click.
    NavBus::instance().goTo(section);
    QCOMPARE(s.shell->sectionIndex(), section);
    QCOMPARE(s.title(), kLabels[section]);
    QCOMPARE(s.shell->litSlot(), lit);
    for (int slot = 0; slot < 5; ++slot)
        QCOMPARE(s.slot(slot)->isChecked(), slot == lit);

    // Each slot opens its section and reloads it, also the one already shown.
    const QList<std::pair<int, int>> slotSections{{0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 6}};
    // From slot 3 on, the slot number and the section index part: slot 3 opens section 4 and slot
    // 4 opens section 6. Neither of those has a counter, so their expected differences are all
    // zero.
    for (const auto &[slot, target] : slotSections) {
        const Ticks before;
        QTest::mouseClick(s.slot(slot), Qt::LeftButton);
        QCOMPARE(s.shell->sectionIndex(), target);
        QCOMPARE(s.shell->litSlot(), slot);
        QVERIFY(s.slot(slot)->isChecked());
        QCOMPARE(Ticks().since(before), onlyRefreshed(target));
        const Ticks again;
        // The second click lands on a button that is already checked. A plain checkable button
        // would switch itself off, so this holds the bar to keeping the slot lit.
        QTest::mouseClick(s.slot(slot), Qt::LeftButton);
        QVERIFY(s.slot(slot)->isChecked());
        QCOMPARE(Ticks().since(again), onlyRefreshed(target));
    }
    QCOMPARE(s.slot(4)->text(), QStringLiteral("Más"));
    QCOMPARE(s.title(), QStringLiteral("Ajustes"));
}

void TestMainScreen::startSection_data()
{
    QTest::addColumn<QString>("rol");
    QTest::addColumn<QVariant>("preference"); // invalid: missing
    QTest::addColumn<int>("shown");
    // The stored number is read as a section index. The value 5 leads a docente to "Inicio"
    // although position 5 exists for that role, and 6 leads to "Ajustes" although there is no
    // position 6.
    QTest::newRow("missing") << "docente" << QVariant() << 0;
    QTest::newRow("0") << "docente" << QVariant(0) << 0;
    QTest::newRow("1") << "docente" << QVariant(1) << 1;
    QTest::newRow("2") << "docente" << QVariant(2) << 2;
    QTest::newRow("4: Castings") << "docente" << QVariant(4) << 4;
    QTest::newRow("5 for an administrator") << "admin" << QVariant(5) << 5;
    QTest::newRow("5 for anyone else") << "docente" << QVariant(5) << 0;
    QTest::newRow("6 for a docente") << "docente" << QVariant(6) << 6;
    QTest::newRow("above 6") << "admin" << QVariant(7) << 0;
    QTest::newRow("negative") << "admin" << QVariant(-1) << 0;
    QTest::newRow("not a number") << "admin" << QVariant(QStringLiteral("castings")) << 0;
}

void TestMainScreen::startSection()
{
    QFETCH(QString, rol);
    QFETCH(QVariant, preference);
    QFETCH(int, shown);
    setUser(rol);
    // The variant's type selects how the value is stored: an int as a number, a string as text,
    // and an invalid variant not at all, which leaves the key missing as init() left it.
    if (preference.typeId() == QMetaType::Int)
        Preferences::instance().setInt(kStartTab, preference.toInt());
    else if (preference.isValid())
        Preferences::instance().setString(kStartTab, preference.toString());
    for (int width : {kWide, kNarrow}) {
        // Taken before the shell is built, so a reload asked for during its construction would
        // show up in the difference.
        const Ticks before;
        Shell s(width);
        QCOMPARE(s.shell->sectionIndex(), shown);
        QCOMPARE(s.title(), kLabels[shown]);
        QVERIFY(s.shell->currentSection()->isVisible());
        // The sections have just loaded: nothing is reloaded.
        QCOMPARE(Ticks().since(before), onlyRefreshed(-1));
    }
}

void TestMainScreen::navRequests_data()
{
    QTest::addColumn<QString>("rol");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("shown"); // -1: unchanged
    QTest::newRow("Modelos") << "docente" << 3 << 3;
    QTest::newRow("Usuarios for an administrator") << "admin" << 5 << 5;
    QTest::newRow("Usuarios for anyone else") << "docente" << 5 << -1;
    QTest::newRow("above 6") << "admin" << 7 << -1;
    QTest::newRow("negative") << "admin" << -1 << -1;
    QTest::newRow("Inicio, already shown") << "docente" << 0 << 0;
}

void TestMainScreen::navRequests()
{
    QFETCH(QString, rol);
    QFETCH(int, requested);
    QFETCH(int, shown);
    setUser(rol);
    Shell s(kWide);
    // Section 4 has no refresh counter and is not requested by any row, so it serves as a neutral
    // place from which both a move and a refused request can be told apart.
    NavBus::instance().goTo(4); // from a section other than the one asked for
    QCOMPARE(s.shell->sectionIndex(), 4);
    // The first round moves from "Castings" to the requested section, and the second asks for it
    // while it is shown. A refused request must leave both the section and the counters alone in
    // each round.
    for (int round = 0; round < 2; ++round) {
        const Ticks before;
        NavBus::instance().goTo(requested);
        if (shown < 0) {
            QCOMPARE(s.shell->sectionIndex(), 4);
            QCOMPARE(Ticks().since(before), onlyRefreshed(-1));
        } else {
            // Asking again for the section shown still reloads it.
            QCOMPARE(s.shell->sectionIndex(), shown);
            QCOMPARE(s.title(), kLabels[shown]);
            QCOMPARE(Ticks().since(before), onlyRefreshed(shown));
        }
    }
}

// "shown" and "after" are section indices. A section that the new role still sees stays open,
// while losing "Usuarios" leads back to "Inicio". The null role in the last row stands for having
// no role at all.
void TestMainScreen::roleChange_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("after");
    QTest::newRow("admin on Ajustes, then docente") << "admin" << 6 << "docente" << 6;
    QTest::newRow("admin on Usuarios, then docente") << "admin" << 5 << "docente" << 0;
    QTest::newRow("docente on Ajustes, then admin") << "docente" << 6 << "admin" << 6;
    QTest::newRow("admin on Castings, then docente") << "admin" << 4 << "docente" << 4;
    QTest::newRow("admin on Usuarios, signed out") << "admin" << 5 << QString() << 0;
}

void TestMainScreen::roleChange()
{
    QFETCH(QString, from);
    QFETCH(int, shown);
    QFETCH(QString, to);
    QFETCH(int, after);
    setUser(from);
    for (int width : {kWide, kNarrow}) {
        // Repeated for each width because the round before ended with the other role.
        setUser(from);
        Shell s(width);
        NavBus::instance().goTo(shown);
        QCOMPARE(s.shell->sectionIndex(), shown);
        // The pointer would turn null if the first section were deleted, and would differ if it
        // were replaced, so the later comparison catches a rebuild of either kind.
        QPointer<QWidget> kept = s.shell->sections().value(0);

        setUser(to);
        const QList<int> visible = s.shell->visibleIndices();
        QCOMPARE(visible.contains(5), to == QLatin1String("admin"));
        // The position has to be worked out anew. An administrator on "Ajustes" is at position 6,
        // and after the change to docente only positions 0 to 5 exist, so the same section must
        // move to 5.
        QVERIFY(s.shell->position() >= 0 && s.shell->position() < visible.size());
        QCOMPARE(s.shell->sectionIndex(), after);
        QCOMPARE(s.title(), kLabels[after]);
        QCOMPARE(s.shell->sections().size(), visible.size());
        QVERIFY(s.shell->currentSection()->isVisible());
        QCOMPARE(s.shell->currentSection()->metaObject()->className(), sectionClass(after));
        // The sections both roles see keep their instances and their state.
        QCOMPARE(s.shell->sections().value(0), kept.data());
        if (width == kWide)
            QCOMPARE(s.navItem(5) != nullptr, to == QLatin1String("admin"));
        else
            QCOMPARE(s.shell->litSlot(), kLit[after]);
    }
}

void TestMainScreen::sectionsFollowTheFirstFrame_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("startTab");
    QTest::newRow("wide, Inicio") << kWide << 0;
    QTest::newRow("wide, Castings") << kWide << 4;
    QTest::newRow("narrow, Ajustes") << kNarrow << 6;
}

void TestMainScreen::sectionsFollowTheFirstFrame()
{
    QFETCH(int, width);
    QFETCH(int, startTab);
    // The admin role makes all seven sections visible, so index and position coincide here.
    setUser(QStringLiteral("admin"));
    Preferences::instance().setInt(kStartTab, startTab);
    Shell s(width);
    const QList<int> visible = s.shell->visibleIndices();
    // The stack is examined directly because sections() returns finished sections even right after
    // opening, as sectionsByRole() shows, and asking for them would hide the gradual building this
    // test is about.
    auto *stack = s.shell->findChild<QStackedWidget *>(QStringLiteral("sectionStack"));
    QVERIFY(stack);
    // The stack has a page for each visible section from the start, so finishing the sections
    // later does not shift the positions.
    QCOMPARE(stack->count(), visible.size());
    // Before any frame only the section shown is built.
    QCOMPARE(stack->currentWidget()->metaObject()->className(), sectionClass(startTab));
    // Afterwards every other one follows without being asked for, in its place.
    const auto allBuilt = [&] {
        for (int pos = 0; pos < visible.size(); ++pos)
            if (qstrcmp(stack->widget(pos)->metaObject()->className(),
                        sectionClass(visible[pos])) != 0)
                return false;
        return true;
    };
    QTRY_VERIFY(allBuilt());
    QCOMPARE(s.shell->sectionIndex(), startTab);
    QCOMPARE(stack->currentWidget()->metaObject()->className(), sectionClass(startTab));
    for (int pos = 0; pos < visible.size(); ++pos)
        QCOMPARE(stack->widget(pos)->isVisible(), visible[pos] == startTab);
}

void TestMainScreen::breakpointRebuildsSections()
{
    setUser(QStringLiteral("docente"));
    Shell s(kWide);
    NavBus::instance().goTo(4);
    // Guarded pointers are needed because the old sections are deleted when the layout changes,
    // and they read null from then on.
    QList<QPointer<QWidget>> wide;
    for (QWidget *w : s.shell->sections())
        wide.append(w);

    // Within one side nothing is rebuilt.
    s.resize(1000);
    QCOMPARE(s.shell->isNarrowLayout(), std::optional<bool>(false));
    for (int i = 0; i < wide.size(); ++i)
        QCOMPARE(s.shell->sections().value(i), wide[i].data());

    // One pixel below the breakpoint. The section stays at index 4 while its marker moves from the
    // drawer to slot 3 of the bottom bar.
    s.resize(899);
    QCOMPARE(s.shell->isNarrowLayout(), std::optional<bool>(true));
    // Waiting allows the old widgets to be deleted on a later pass of the event loop instead of
    // during the resize.
    for (const auto &old : wide)
        QTRY_VERIFY(!old);
    QCOMPARE(s.shell->sections().size(), 6);
    QCOMPARE(s.shell->sectionIndex(), 4);
    QCOMPARE(s.title(), QStringLiteral("Castings"));
    QCOMPARE(s.shell->litSlot(), 3);
    QVERIFY(s.slot(3)->isChecked());
    QCOMPARE(s.shell->currentSection()->metaObject()->className(), sectionClass(4));
    QVERIFY(s.shell->currentSection()->isVisible());

    QPointer<QWidget> narrow = s.shell->sections().value(0);
    // 900 is the first wide width. Crossing back discards the narrow sections in the same way, so
    // no set is kept for later reuse.
    s.resize(900);
    QCOMPARE(s.shell->isNarrowLayout(), std::optional<bool>(false));
    QTRY_VERIFY(!narrow);
    QCOMPARE(s.shell->sectionIndex(), 4);
    QCOMPARE(s.title(), QStringLiteral("Castings"));
    QVERIFY(s.shell->currentSection()->isVisible());
    QVERIFY(s.navItem(4));
}

// "Modelos" reads the same address as "Personas". Its row counts requests for people, so a load by
// either section would be included.
void TestMainScreen::openingFetchesOnce_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("path");
    const QString personas = QStringLiteral("/desktop/api/listar_personas.php");
    const QString grupos = QStringLiteral("/desktop/api/listar_grupos.php");
    for (int width : {kWide, kNarrow}) {
        const char *layout = width == kWide ? "wide" : "narrow";
        QTest::addRow("%s: Personas", layout) << width << 1 << personas;
        QTest::addRow("%s: Grupos", layout) << width << 2 << grupos;
        QTest::addRow("%s: Modelos", layout) << width << 3 << personas;
    }
}

// Opening a section as the user does reads its list from the server once, although the
// shell also asks the section it opens to reload.
void TestMainScreen::openingFetchesOnce()
{
    QFETCH(int, width);
    QFETCH(int, section);
    QFETCH(QString, path);
    // Counts the requests since the server started. The cast gives both sides of the later
    // comparisons one type, which QCOMPARE requires.
    const auto count = [this](const QString &p) {
        return qsizetype(_server->requestsTo(p).size());
    };
    const QString grupos = QStringLiteral("/desktop/api/listar_grupos.php");
    // Nothing cached or held: the section shows progress until its newest load is done.
    DataCache::clear();
    // Taken before the shell exists, so that the groups request of its people section appears as
    // an increase.
    const qsizetype gruposAntes = count(grupos);
    Shell s(width);
    // Every section made, as a few frames after the start; the people section reads the
    // groups for its filters (a shell of the test before may still be heard reading them).
    QCOMPARE(s.shell->sections().size(), 6);
    QTRY_VERIFY(count(grupos) - gruposAntes >= 1);
    QVERIFY(test::settle(AuthService::instance()));
    // The baseline is taken only after the loads of the opening shell have settled; otherwise they
    // would be counted as caused by the pick.
    const qsizetype before = count(path);
    if (width == kWide)
        s.pickInDrawer(section);
    else if (section == 3)
        NavBus::instance().goTo(section); // from the "Más" sheet
    else
        QTest::mouseClick(s.slot(section), Qt::LeftButton);
    QCOMPARE(s.shell->sectionIndex(), section);
    auto *list = qobject_cast<ui::ListSection *>(s.shell->currentSection());
    QVERIFY(list);
    QTRY_VERIFY(list->list() && !list->isLoading());
    QVERIFY(test::settle(AuthService::instance()));
    QCOMPARE(count(path) - before, 1);
    // Picked again, it loads again.
    if (width == kWide) {
        QTRY_VERIFY(!s.shell->isDrawerOpen());
        s.pickInDrawer(section);
    } else if (section == 3)
        NavBus::instance().goTo(section);
    else
        QTest::mouseClick(s.slot(section), Qt::LeftButton);
    // The total is still measured from the first baseline, so 2 means one request for each
    // opening.
    QTRY_COMPARE(count(path) - before, 2);
}

void TestMainScreen::openingReadsTheCacheAfterItsFrame_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<QString>("cache");
    QTest::addColumn<bool>("reloadBeforeFrame");
    for (const bool reload : {false, true}) {
        const char *when = reload ? ", a reload asked before its frame" : "";
        QTest::addRow("Personas%s", when) << 1 << cacheName::kPersonas << reload;
        QTest::addRow("Modelos%s", when) << 3 << cacheName::kModelosPersonas << reload;
    }
}

// A section opened with a long list on disk paints its first frame before the entry is opened
// (reading it takes every core), shows the cached rows once read, then the server's. A reload
// asked before that frame decides the list: the older cached one never shows over it.
void TestMainScreen::openingReadsTheCacheAfterItsFrame()
{
    QFETCH(int, section);
    QFETCH(QString, cache);
    QFETCH(bool, reloadBeforeFrame);
    // The size is also the marker that tells the lists apart: 20000 rows can only be the cached
    // list, and anything smaller is taken as the server's.
    constexpr qsizetype kCached = 20000;
    DataCache::clear();
    json::Array rows;
    for (qsizetype i = 0; i < kCached; ++i) {
        json::Object p;
        p["id"] = 100000 + i;
        p["nombres"] = "Cacheada";
        p["apellidos"] = json::toJson(QString::number(i));
        p["roles"] = json::Array{"modelo"};
        rows.push_back(std::move(p));
    }
    // The save runs in the background. Waiting makes sure that the file exists before the shell is
    // built and before FirstPaint places its watch on it.
    DataCache::save(cache, json::Value(std::move(rows))).waitForFinished();
    Shell s(kWide);
    // The section index is turned into a position through the visible list. An index that is not
    // visible gives -1, value() then returns null, and the check below stops the test.
    auto *list = qobject_cast<ui::ListSection *>(
        s.shell->sections().value(int(s.shell->visibleIndices().indexOf(section))));
    QVERIFY(list);
    QVERIFY(test::settle(AuthService::instance()));
    // Each model reset records the size of the list at that moment, so a cached list that showed
    // only briefly is still found afterwards.
    QList<qsizetype> shown;
    connect(list->model(), &QAbstractItemModel::modelReset, list,
            [&] { shown << (list->list() ? list->list()->size() : 0); });
    FirstPaint first(list, DataCache::filePath(cache));
    s.pickInDrawer(section);
    QCOMPARE(s.shell->currentSection(), list);
    if (reloadBeforeFrame) {
        // Confirms that the pick itself painted nothing, without which the reload below would not
        // come before the first frame.
        QVERIFY(!first.painted);
        if (section == 1)
            PersonasScreen::requestRefresh();
        else
            ModelosScreen::requestRefresh();
    }
    QTRY_VERIFY(first.painted);
    QVERIFY(!first.openedBefore);
    // Waits for the server's list, which is recognised by being shorter than the cached one.
    QTRY_VERIFY(!list->isLoading() && list->list() && list->list()->size() < kCached);
    QVERIFY(test::settle(AuthService::instance()));
    QTRY_VERIFY(!ui::ListSection::workInProgress());
    // Without the early reload, 20000 must be among the recorded sizes. With it, the cached list
    // must not have appeared at any reset, even for a moment.
    QCOMPARE(shown.contains(kCached), !reloadBeforeFrame);
    DataCache::clear();
}

// The dashboard made behind another section has its figures and its shortcuts, styled and
// laid out at the shell's size, before it is first shown; showing it moves none of them.
void TestMainScreen::dashboardMadeBehindIsReadyToShow()
{
    // Starting on "Ajustes" makes the dashboard one of the sections built behind the one shown.
    Preferences::instance().setInt(kStartTab, 6);
    Shell s(kWide);
    QPointer<DashboardScreen> dashboard;
    // The search is repeated until the dashboard has been built. The extra parentheses keep the
    // assignment a single condition inside the macro.
    QTRY_VERIFY((dashboard = s.shell->findChild<DashboardScreen *>()));
    const auto tiles = [&] {
        QList<BvCard *> out;
        for (auto *c : dashboard->findChildren<BvCard *>())
            if (c->objectName().startsWith(QStringLiteral("acceso_")))
                out << c;
        return out;
    };
    QTRY_COMPARE(tiles().size(), 3);
    QVERIFY(!dashboard->isVisible());
    QVERIFY(!dashboard->isLoading());
    QMap<QString, QRect> before;
    for (BvCard *tile : tiles()) {
        // Qt sets this attribute once a widget has received its style, so it shows that the
        // styling did not wait for the first showing.
        QVERIFY(tile->testAttribute(Qt::WA_WState_Polished));
        // Positions are taken relative to the dashboard, so they can be compared before and after
        // it is brought to the front.
        before[tile->objectName()] = QRect(tile->mapTo(dashboard, QPoint()), tile->size());
    }
    // Rules out tiles that were never laid out, whose empty rectangles would make an unchanged
    // position meaningless.
    QVERIFY(!before.first().isEmpty());
    s.pickInDrawer(0);
    QVERIFY(dashboard->isVisible());
    // Layout work posted by the showing runs here, so a tile that would move afterwards is caught
    // by the comparison.
    QCoreApplication::processEvents();
    for (BvCard *tile : tiles())
        QCOMPARE(QRect(tile->mapTo(dashboard, QPoint()), tile->size()),
                 before.value(tile->objectName()));
}

void TestMainScreen::themeSwitch()
{
    Shell s(kWide);
    auto *button = s.shell->findChild<QToolButton *>(QStringLiteral("themeButton"));
    QVERIFY(button);
    // The text names the mode that a click leads to, not the current one: "Modo claro" while the
    // theme is dark.
    QCOMPARE(button->toolTip(), QStringLiteral("Modo claro"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!AuthService::instance().isDark());
    QCOMPARE(button->toolTip(), QStringLiteral("Modo oscuro"));

    s.shell->openDrawer();
    auto *item = s.shell->findChild<QWidget *>(QStringLiteral("drawerThemeItem"));
    QVERIFY(item);
    QCOMPARE(item->accessibleName(), QStringLiteral("Modo oscuro"));
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(AuthService::instance().isDark());
    QCOMPARE(item->accessibleName(), QStringLiteral("Modo claro"));
    // The button outside the drawer must follow a change made from inside it, since both show the
    // same session setting.
    QCOMPARE(button->toolTip(), QStringLiteral("Modo claro"));
    QVERIFY(s.shell->isDrawerOpen()); // the drawer stays open

    QTest::keyClick(s.shell->findChild<QWidget *>(QStringLiteral("drawer")), Qt::Key_Escape);
    QVERIFY(!s.shell->isDrawerOpen());
}

// Goes through the sheet twice, first cancelling and then confirming, to show that a cancelled
// attempt leaves the button and the session usable.
void TestMainScreen::signOut()
{
    setUser(QStringLiteral("admin"));
    Shell s(kWide);
    auto *logout = s.shell->findChild<QToolButton *>(QStringLiteral("logoutButton"));
    QVERIFY(logout);
    QCOMPARE(logout->toolTip(), QStringLiteral("Cerrar sesión"));

    // Cancelled: the shell stays as it was.
    QTest::mouseClick(logout, Qt::LeftButton);
    QVERIFY(s.sheet());
    QTest::mouseClick(s.sheet()->findChild<QPushButton *>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!s.sheet());
    QCOMPARE(s.nav->top(), s.shell.data());
    QVERIFY(AuthService::instance().userData());

    // Confirmed: signed out, then the sign-in screen in place of the shell.
    QTest::mouseClick(logout, Qt::LeftButton);
    QVERIFY(s.sheet());
    // A plain click confirms here; the test does not hold the button down.
    QTest::mouseClick(s.sheet()->findChild<HoldConfirmButton *>(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginScreen *>(s.nav->top()));
    // A depth of 1 means that the sign-in screen replaced the shell instead of lying on top of it,
    // so there is no route to go back to.
    QCOMPARE(s.nav->depth(), 1);
    QVERIFY(!AuthService::instance().userData());
    // The shell may be deleted after the new screen is already on top, so its pointer is waited on
    // separately.
    QTRY_VERIFY(!s.shell);
}

void TestMainScreen::drawerSignOutClosesDrawerFirst()
{
    Shell s(kWide);
    s.shell->openDrawer();
    auto *item = s.shell->findChild<QWidget *>(QStringLiteral("drawerLogoutItem"));
    QVERIFY(item);
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, 20));
    // Both checks come right after the click: the drawer must already count as closed when the
    // sheet is on top.
    QVERIFY(!s.shell->isDrawerOpen());
    QVERIFY(s.sheet());
    // Going back dismisses the sheet and returns true. It must act as a cancel, so the shell and
    // the user data are checked afterwards.
    QVERIFY(s.nav->maybePop());
    QTRY_VERIFY(!s.sheet());
    QCOMPARE(s.nav->top(), s.shell.data());
    QVERIFY(AuthService::instance().userData());
}

void TestMainScreen::narrowSignOutFromAjustes()
{
    // The narrow layout's theme switch and sign-out are in the settings behind "Más".
    Shell s(kNarrow);
    QTest::mouseClick(s.slot(4), Qt::LeftButton);
    QWidget *ajustes = s.shell->currentSection();
    QCOMPARE(ajustes->metaObject()->className(), sectionClass(6));
    auto *claro = ajustes->findChild<QPushButton *>(QStringLiteral("themeClaro"));
    auto *oscuro = ajustes->findChild<QPushButton *>(QStringLiteral("themeOscuro"));
    // Dark is the mode that init() sets, so the click on the other button below is a real change.
    QVERIFY(oscuro->isChecked());
    QTest::mouseClick(claro, Qt::LeftButton);
    QVERIFY(!AuthService::instance().isDark());
    QVERIFY(claro->isChecked());
    QVERIFY(!oscuro->isChecked());

    auto *salir = ajustes->findChild<QWidget *>(QStringLiteral("tileCerrarSesion"));
    QVERIFY(salir);
    salir->ensurePolished();
    QTest::mouseClick(salir, Qt::LeftButton, {}, QPoint(20, 10));
    // The sheet is waited for here, so it may open on a later pass of the event loop than the
    // click.
    QTRY_VERIFY(s.sheet());
    QTest::mouseClick(s.sheet()->findChild<HoldConfirmButton *>(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<LoginScreen *>(s.nav->top()));
    QCOMPARE(s.nav->depth(), 1);
    QVERIFY(!AuthService::instance().userData());
}

// Provides the program's entry point for this class. The generated file is included after it
// because a class with Q_OBJECT that is declared in a .cpp file needs its meta-object code in the
// same translation unit.
BRIVANA_TEST_MAIN(TestMainScreen)
#include "tst_main_screen.moc"
