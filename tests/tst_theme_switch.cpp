// Every screen follows a theme switch: a screen built in one theme and switched to the other is
// drawn as the same screen built afresh in the other.

#include "support/auth_fixture.h"
#include "support/portal_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "screens/auth/login_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/main_screen.h"
#include "screens/personas/persona_detalle_screen.h"
#include "screens/personas/persona_form_screen.h"
#include "screens/portal/portal_shell.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/nav_bus.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/busy_button.h"
#include "widgets/spinner.h"

#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace brivana;
using namespace brivana::test;

namespace {

// Selects the case in TestThemeSwitch::build. The test table carries it as an int and
// followsTheSwitch casts it back.
enum class Screen {
    Shell,
    PersonaDetalle,
    PersonaForm,
    GrupoDetalle,
    Login,
    Portal,
};

// A person of the demo agency with photos, groups and notes.
const QString kDocumento = QStringLiteral("1045678901");

// Pixels whose channels differ by more than this (summed) count as drawn differently;
// below it is anti-aliasing.
constexpr int kTolerance = 24;

// The staff shell lays out for a phone below 900 pixels.
constexpr int kWide = 1200;
constexpr int kNarrow = 600;

// Sums the channel distances and ignores alpha. 0x080808 against 0x151515 gives 3 * 13 = 39, above
// kTolerance; a shift of 8 in each channel gives 24 and still passes, as the comparison is strict.
int difference(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

// `count` is 0 for equal images and -1 for images of different sizes, so test it against 0 and not
// for being positive. `box` encloses the differing pixels and stays null when there are none.
struct Diff {
    int count = 0;
    QRect box;
};

Diff compare(const QImage &a, const QImage &b)
{
    Diff d;
    if (a.size() != b.size()) {
        d.count = -1;
        return d;
    }
    for (int y = 0; y < a.height(); ++y) {
        // The cast needs four bytes per pixel in QRgb order. It holds because the grabs of Window
        // are converted to Format_RGB32 first.
        const auto *ra = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (difference(ra[x], rb[x]) > kTolerance) {
                ++d.count;
                // Uniting with a null rectangle yields the other one, so the first differing pixel
                // starts the box. Pixels (3, 4) and (10, 6) give a box at (3, 4) of 8 x 3.
                d.box |= QRect(x, y, 1, 1);
            }
    }
    return d;
}

// The application's window: a navigator holding one route.
struct Window {
    // Declared first and held by value: the navigator and the screens in it are its descendants
    // and go when a Window leaves its scope.
    QWidget window;
    ui::Navigator *nav;

    explicit Window(int width)
    {
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(&window);
        l->addWidget(nav);
        window.resize(width, 860);
        window.show();
    }

    QImage grab() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The window, then the whole content of each scroll area shown, below the fold too.
    QList<QImage> pages()
    {
        // The window is always at index 0. The areas follow in the order of the widget tree, so
        // two builds of one screen can be compared index by index. Hidden areas are left out, and
        // the lists may then differ in length.
        QList<QImage> out{grab()};
        for (QScrollArea *a : window.findChildren<QScrollArea *>())
            if (a->isVisible() && a->widget())
                out << a->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return out;
    }

    // Some progress indicator is shown: a load is under way.
    bool busy() const
    {
        // Generic because the three lists hold different pointer types. isVisible() is false under
        // a hidden ancestor, so an indicator on a section that is not showing does not count as
        // busy.
        const auto shown = [](const auto &widgets) {
            return std::any_of(widgets.begin(), widgets.end(),
                               [](const QWidget *w) { return w->isVisible(); });
        };
        return shown(window.findChildren<QProgressBar *>()) ||
               shown(window.findChildren<Spinner *>()) ||
               shown(window.findChildren<ProgressSpinner *>());
    }

    // Waits until the loads have ended and grabs in a row are the same.
    QList<QImage> settled()
    {
        // A load has ended when no background request is pending and no indicator shows. Running
        // out of time only warns, and the comparison of the images is left to decide the row.
        if (!QTest::qWaitFor(
                [this] { return AuthService::instance().backgroundRequests() == 0 && !busy(); },
                10000))
            qWarning("a load still under way");
        QImage last = grab();
        int same = 0;
        const bool still = QTest::qWaitFor(
            [&] {
                const QImage now = grab();
                // Each grab is compared with the one before it, and any change sets the count back
                // to 0. Three matches in a row are needed, so a short pause in an animation is
                // less likely to pass for the end. qWaitFor runs the event loop between tries,
                // which lets repaints happen.
                same = compare(now, last).count == 0 ? same + 1 : 0;
                last = now;
                return same >= 3;
            },
            10000);
        if (!still)
            qWarning("the window never stopped changing");
        return pages();
    }
};

// As the user does: the session's theme changes and the root installs it.
void switchTheme(ThemeMode mode)
{
    // The session is told first and the application's theme is applied after. Each half is skipped
    // if it already has the mode, so calling this with the current mode does nothing.
    if (AuthService::instance().themeMode() != mode)
        AuthService::instance().setTheme(mode == ThemeMode::Dark);
    if (AppTheme::mode() != mode)
        AppTheme::apply(*qApp, mode);
}

QString name(ThemeMode m)
{
    return m == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace

// Each row builds a screen in one theme, lets it settle, switches and grabs it, then builds the
// same screen anew in the second theme and compares the two sets of images. One test server and
// one signed-in session per service are shared by all rows, so the data shown is the same in both
// builds. The theme is the state that changes, and cleanup puts it back.
class TestThemeSwitch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    PersonaRecord _persona;
    QString _shots; // empty: the grabs are not kept

    // Builds the screen of a row in `w` and waits for it to load.
    void build(Window &w, Screen screen, int section)
    {
        // A check that fails in here returns from build() alone, so callers must look at
        // QTest::currentTestFailed() before going on. The meaning of `section` depends on the
        // screen: a shell section, a group tab or a portal tab. The other screens ignore it.
        switch (screen) {
        case Screen::Shell: {
            auto *shell = new MainScreen;
            w.nav->pushDetached(shell);
            QVERIFY(QTest::qWaitForWindowExposed(&w.window));
            // The section is asked for through the shared bus, so the shell has to exist and be
            // shown first. The change is then awaited rather than assumed.
            NavBus::instance().goTo(section);
            QTRY_COMPARE(shell->sectionIndex(), section);
            break;
        }
        case Screen::PersonaDetalle: {
            auto *d = new PersonaDetalleScreen(_persona);
            w.nav->pushDetached(d);
            // Three loads run here, the record and two sets of photos, and each has its own flag.
            // Waiting for one alone could switch the theme halfway through the others.
            QTRY_VERIFY_WITH_TIMEOUT(!d->loading() &&
                                         !d->loadingFotos(QStringLiteral("polaroid")) &&
                                         !d->loadingFotos(QStringLiteral("book")),
                                     10000);
            break;
        }
        case Screen::PersonaForm: {
            auto *f = new PersonaFormScreen(_persona);
            // The spy is made before the screen is pushed, because the load may end during the
            // push. In that case the signal is already recorded, and waiting for another would run
            // into the timeout.
            QSignalSpy loaded(f, &PersonaFormScreen::cargado);
            w.nav->pushDetached(f);
            QVERIFY(!loaded.isEmpty() || loaded.wait(10000));
            break;
        }
        case Screen::GrupoDetalle: {
            auto *d = new GrupoDetalleScreen(
                json::parseObject(R"({"id":1,"nombre":"Grupo"})").value_or(json::Object()));
            w.nav->pushDetached(d);
            QTRY_VERIFY_WITH_TIMEOUT(!d->isLoading(), 10000);
            // Picked without the pointer, which would leave a hover drawn.
            d->tabs()->setCurrentIndex(section);
            break;
        }
        case Screen::Login:
            w.nav->pushDetached(new LoginScreen);
            break;
        case Screen::Portal: {
            auto *shell = new PortalShell;
            w.nav->pushDetached(shell);
            QTRY_VERIFY_WITH_TIMEOUT(!shell->isLoading(), 10000);
            // Tab 0 needs no click. The others are reached through the button named after their
            // number, such as `destino3` for section 3.
            if (section != 0) {
                auto *b = shell->findChild<QToolButton *>(QStringLiteral("destino%1").arg(section));
                QVERIFY(b);
                QTest::mouseClick(b, Qt::LeftButton);
                QCOMPARE(shell->tab(), section);
                // Away from the button, so no hover is drawn.
                QTest::mouseMove(&w.window, QPoint(1, 1));
            }
            break;
        }
        }
    }

private slots:
    void initTestCase()
    {
        // Order matters: the server must be up before its address is configured, and old local
        // state is cleared before the logins so that it does not wipe the new sessions.
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        clearLocalState();
        AppTheme::registerFonts();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r = QCoro::waitFor(AuthService::instance().login(kAdminEmail, kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        QVERIFY(json::isTrue(
            QCoro::waitFor(PortalAuthService::instance().login(kAmbosCorreo, kAmbosPassword)),
            "ok"));
        _persona = test::personaDeDocumento(kDocumento);
        // An empty record would make the person screens load nothing, and two blank screens would
        // compare as equal.
        QVERIFY(!_persona.empty());
        // A folder to keep both grabs of every row in, to look at.
        _shots = qEnvironmentVariable("BRIVANA_THEME_SHOTS");
        if (!_shots.isEmpty())
            QVERIFY(QDir().mkpath(_shots));
    }

    void cleanup()
    {
        // Runs after every row, also after one that gave up early, and lets the session's pending
        // work end before the theme goes back to dark.
        QVERIFY(settle(AuthService::instance()));
        switchTheme(ThemeMode::Dark);
    }

    void followsTheSwitch_data()
    {
        QTest::addColumn<int>("screen");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("width");
        // `width` has a default, so a row that names three values gets the wide layout.
        struct Row {
            const char *name;
            Screen screen;
            int section;
            int width = kWide;
        };
        const Row rows[] = {
            {"Inicio", Screen::Shell, 0},
            {"Personas", Screen::Shell, 1},
            {"Grupos", Screen::Shell, 2},
            {"Modelos", Screen::Shell, 3},
            {"Castings", Screen::Shell, 4},
            {"Usuarios", Screen::Shell, 5},
            {"Ajustes", Screen::Shell, 6},
            // The phone layout: the bottom bar in place of the drawer.
            {"narrow Inicio", Screen::Shell, 0, kNarrow},
            {"narrow Personas", Screen::Shell, 1, kNarrow},
            {"narrow Ajustes", Screen::Shell, 6, kNarrow},
            {"narrow person detail", Screen::PersonaDetalle, 0, kNarrow},
            {"person detail", Screen::PersonaDetalle, 0},
            {"person form", Screen::PersonaForm, 0},
            {"group detail", Screen::GrupoDetalle, GrupoDetalleScreen::Estudiantes},
            {"group detail Clases", Screen::GrupoDetalle, GrupoDetalleScreen::Clases},
            {"group detail Asistencias", Screen::GrupoDetalle, GrupoDetalleScreen::Asistencias},
            {"group detail Notas", Screen::GrupoDetalle, GrupoDetalleScreen::Notas},
            {"sign-in", Screen::Login, 0},
            {"portal Inicio", Screen::Portal, 0},
            {"portal Polaroids", Screen::Portal, 1},
            {"portal Perfil", Screen::Portal, 3},
            {"portal Más", Screen::Portal, 4},
        };
        // Each screen is tried in both directions, since a colour that fails to follow may go
        // unnoticed in one of them. The first row yields the tags "Inicio, light to dark" and
        // "Inicio, dark to light".
        for (const Row &r : rows)
            for (ThemeMode from : {ThemeMode::Light, ThemeMode::Dark})
                QTest::addRow(
                    "%s, %s to %s", r.name, qPrintable(name(from)),
                    qPrintable(name(from == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark)))
                    << int(r.screen) << r.section << int(from) << r.width;
    }

    void followsTheSwitch()
    {
        QFETCH(int, screen);
        QFETCH(int, section);
        QFETCH(int, from);
        QFETCH(int, width);
        const ThemeMode to =
            ThemeMode(from) == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;

        // Declared outside the block so that the images outlive the window. The block destroys the
        // first window before the second is built, so the two never compete for focus or for the
        // shared bus.
        QList<QImage> switched;
        {
            switchTheme(ThemeMode(from));
            Window w(width);
            build(w, Screen(screen), section);
            if (QTest::currentTestFailed())
                return;
            // The screen must be fully loaded before the switch. Parts built afterwards would take
            // the new theme by themselves and hide a widget that does not follow.
            w.settled();
            switchTheme(to);
            switched = w.settled();
        }
        QList<QImage> fresh;
        {
            // The theme is not set again: the application is still in `to` from the switch above,
            // which is what makes this build the reference.
            Window w(width);
            build(w, Screen(screen), section);
            if (QTest::currentTestFailed())
                return;
            fresh = w.settled();
        }

        // Guards the indexing below, where both lists are read with one index.
        QCOMPARE(switched.size(), fresh.size());
        // Makes the row's tag fit for a file name by turning each run of other characters into one
        // underscore. "Inicio, light to dark" becomes "Inicio_light_to_dark", and an accented
        // letter is replaced as well.
        const QString base =
            QString::fromLatin1(QTest::currentDataTag())
                .replace(QRegularExpression(QStringLiteral("\\W+")), QStringLiteral("_"));
        for (int i = 0; i < switched.size(); ++i) {
            // Saved before the comparison, so the first page that differs is kept too. The check
            // returns at that page, and the pages after it are not written.
            if (!_shots.isEmpty()) {
                const QString page = QStringLiteral("%1/%2_%3_").arg(_shots, base).arg(i);
                switched[i].save(page + QStringLiteral("switched.png"));
                fresh[i].save(page + QStringLiteral("fresh.png"));
            }
            const Diff d = compare(switched[i], fresh[i]);
            // Page 0 is the window, the others the scroll areas' contents.
            QVERIFY2(d.count == 0, qPrintable(QStringLiteral("page %1: %2 pixels differ in "
                                                             "(%3,%4) %5x%6")
                                                  .arg(i)
                                                  .arg(d.count)
                                                  .arg(d.box.x())
                                                  .arg(d.box.y())
                                                  .arg(d.box.width())
                                                  .arg(d.box.height())));
        }
    }
};

// As the class uses Q_OBJECT inside a .cpp file, moc's output is included below it.
BRIVANA_TEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
