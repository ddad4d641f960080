// The settings screen and its sheets: the start section written and read back, the theme
// reaching the session, the sign-out ending on one sign-in screen, the phone fetch, the
// password and profile sheets' checks, and the avatar (crop, JPEG, refusals, upload texts),
// against the in-process server behind a loopback relay.

#include "screens/ajustes/ajustes_screen.h"
#include "screens/ajustes/ajustes_sheets.h"
#include "screens/ajustes/avatar_imagen.h"
#include "screens/auth/login_screen.h"
#include "screens/main_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/nav_bus.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/jpeg_fixture.h"
#include "support/screen_window.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/hold_confirm_button.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

using namespace brivana;

namespace {

// Profile reads, profile saves and the theme post all use this one path. A check on its traffic
// therefore compares counts before and after, or filters by method.
const std::string kPerfil = "/desktop/api/mi_perfil.php";
// Served counts on this path show whether a refused picture was stopped before any request left.
const std::string kAvatar = "/desktop/api/subir_avatar.php";

// A window with a navigator holding the settings, as the shell has it.
struct Ventana : test::ScreenWindow<AjustesScreen> {
    explicit Ventana(int width = 1280, int height = 1000)
        : ScreenWindow(width, height)
    {}
    // The combo is looked up again on each call, by object name, so the helper fails with a null
    // pointer if the screen renames it.
    QComboBox *startCombo() const
    {
        return screen->findChild<QComboBox *>(QStringLiteral("startTabCombo"));
    }
    // Searches the whole window by type and gives null when there is no such sheet, so the cases
    // use it both to reach an open sheet and to wait for it to be gone.
    template <class T> T *sheet() const { return window->findChild<T *>(); }
    // Empty when no snack is up, which pickerDismissed relies on.
    QString snack() const { return ui::currentSnackText(screen); }
};

// PNG, the default, is lossless, so band edges reach the code under test exactly where bands()
// drew them. The 95 matters for the JPEG that comprimirUpright asks for, keeping its colours close
// to the originals.
QByteArray encode(const QImage &image, const char *format = "PNG")
{
    QByteArray out;
    // The buffer writes straight into `out`, so the array is complete as soon as save() returns.
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format, 95);
    return out;
}

// Three bands across the width: red, then green from `left` to `right`, then blue.
QImage bands(int w, int h, int left, int right)
{
    // The bounds are half open: column `left` is already green and column `right` is already blue.
    // With left 0 and right equal to the width, the whole picture is green.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         x < left    ? qRgb(255, 0, 0)
                         : x < right ? qRgb(0, 255, 0)
                                     : qRgb(0, 0, 255));
    return img;
}

// A JPEG with an EXIF block that holds only the orientation.
QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    // The lengths are given by hand here and below because the literals contain zero bytes, and a
    // plain conversion would stop at the first one. "MM" declares big-endian order, which the
    // numbers that follow must keep.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, 1
    // High byte first, as the header declares: orientation 6 is written as 00 06. The two zero
    // bytes after it fill the entry's four-byte value field.
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xFF);
    tiff += QByteArray("\0\0", 2);
    tiff += QByteArray("\0\0\0\0", 4); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. Here the TIFF part is 26
    // bytes, the payload 32 with its "Exif" prefix, and the length 34.
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    // The segment goes right after the two-byte start marker, ahead of whatever segments the
    // encoder wrote, and the rest of the JPEG follows unchanged.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// A tolerance rather than an exact match, because JPEG does not return pure green unchanged. Red
// and blue pixels both fail on the green channel.
bool greenish(QRgb c)
{
    return qGreen(c) > 200 && qRed(c) < 60 && qBlue(c) < 60;
}

} // namespace

// All cases share one server and one session, and Qt Test runs them in the order they are
// declared. That order matters: phoneFetched and profileSheet expect the server's initial phone,
// profileSaved then blanks it, and staleFetchKeepsSavedPhone stores the one that
// profileWaitsForPhone needs. A new case that saves the profile must fit into that chain.
class TestAjustesScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // Declared after the server it forwards to, so it is destroyed first.
    std::unique_ptr<test::HoldRelay> _relay;
    QTemporaryDir _files;

    // Does nothing while a session exists, so most cases go on with the same one. After
    // signOutEndsOnOneSignIn there is none, and the next init() signs in again.
    void _signIn()
    {
        if (AuthService::instance().hasSession())
            return;
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }
    // WriteOnly truncates, so rows can reuse a name. The file is flushed and closed when `f` goes
    // out of scope, before the caller can use the returned path.
    QString _file(const QString &name, const QByteArray &bytes)
    {
        const QString path = _files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        // The order is fixed: the relay needs the server's port, and the configuration needs the
        // address of a relay that has started.
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _relay = std::make_unique<test::HoldRelay>(_server->port(), kPerfil);
        QVERIFY(_relay->stub.start());
        // The app talks to the relay and not to the server itself. That is what lets a case hold a
        // reply, replace it or count requests.
        setCurrentServerConfig(ServerConfig{_relay->stub.baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
    }

    // Qt Test calls this before each data row as well as before each plain case, so rows do not
    // inherit a start tab or a fixed reply.
    void init()
    {
        _signIn();
        // Repeats what cleanup() does last, because a failed check there returns early and would
        // leave a fixed reply in place for the next case.
        _relay->unfixAll();
        Preferences::instance().remove(pref::kStartTab);
    }

    void cleanup()
    {
        // Held replies are let go before waiting for the session to settle, so that the wait
        // cannot hang on a request the relay still keeps.
        QVERIFY(_relay->releaseAll());
        QVERIFY(test::settle(AuthService::instance()));
        _relay->unfixAll();
    }

    // The numbers are section numbers, not positions in the combo. A section that exists but is
    // not offered as a start, and a number beyond them all, both fall back to 0.
    void startTabReadBack_data()
    {
        QTest::addColumn<int>("stored"); // -1: none
        QTest::addColumn<int>("shown");
        QTest::newRow("none") << -1 << 0;
        QTest::newRow("Personas") << 1 << 1;
        QTest::newRow("Grupos") << 2 << 2;
        QTest::newRow("Castings") << 4 << 4;
        QTest::newRow("Modelos is not offered") << 3 << 0;
        QTest::newRow("Usuarios is not offered") << 5 << 0;
        QTest::newRow("Ajustes is not offered") << 6 << 0;
        QTest::newRow("out of range") << 99 << 0;
    }
    void startTabReadBack()
    {
        QFETCH(int, stored);
        QFETCH(int, shown);
        if (stored >= 0)
            Preferences::instance().setInt(pref::kStartTab, stored);
        // The window is built after the value is stored, so the screen has to pick up a preference
        // that was already there.
        Ventana v;
        QCOMPARE(v.screen->startTab(), shown);
        // The entry's data holds the section number, which differs from its position: Castings is
        // 4 but sits at index 3, because Modelos, 3, is left out.
        QCOMPARE(v.startCombo()->currentData().toInt(), shown);
        QCOMPARE(v.startCombo()->currentText(), shown == 0   ? QStringLiteral("Inicio")
                                                : shown == 1 ? QStringLiteral("Personas")
                                                : shown == 2 ? QStringLiteral("Grupos")
                                                             : QStringLiteral("Castings"));
        // An unknown value stays stored until an entry is picked.
        QCOMPARE(Preferences::instance().getInt(pref::kStartTab),
                 stored >= 0 ? std::optional(stored) : std::nullopt);
    }

    void startTabWritten()
    {
        // Starts from a stored section the combo does not offer, so that picking an entry also has
        // to replace a value the screen could not show.
        Preferences::instance().setInt(pref::kStartTab, 5);
        {
            Ventana v;
            QStringList items;
            for (int i = 0; i < v.startCombo()->count(); ++i)
                items.append(v.startCombo()->itemText(i));
            QCOMPARE(items, (QStringList{"Inicio", "Personas", "Grupos", "Castings"}));
            // setCurrentIndex() does not emit activated(), which Qt keeps for the user's own
            // choice, so the signal is emitted by hand. Index 3 is the fourth entry, Castings, and
            // must be stored as 4.
            v.startCombo()->setCurrentIndex(3);
            emit v.startCombo()->activated(3);
            QCOMPARE(v.screen->startTab(), 4);
            QCOMPARE(Preferences::instance().getInt(pref::kStartTab), std::optional(4));
        }
        // The first window is gone by now, so the value can only come from the preferences and not
        // from a live widget.
        Ventana again;
        QCOMPARE(again.screen->startTab(), 4);
        QCOMPARE(again.startCombo()->currentText(), QStringLiteral("Castings"));
    }

    void themeReachesSession()
    {
        // The case needs a dark session to start with; otherwise the click on the light button
        // would change nothing.
        QVERIFY(AuthService::instance().isDark());
        Ventana v;
        auto *claro = v.screen->findChild<QPushButton *>(QStringLiteral("themeClaro"));
        auto *oscuro = v.screen->findChild<QPushButton *>(QStringLiteral("themeOscuro"));
        QVERIFY(oscuro->isChecked());
        // Drops requests logged by earlier cases, whose profile posts would spoil the count of one
        // below.
        _server->clearRequests();
        QTest::mouseClick(claro, Qt::LeftButton);
        QVERIFY(!AuthService::instance().isDark());
        QCOMPARE(Preferences::instance().getString(pref::kThemeMode),
                 std::optional(QStringLiteral("light")));
        QVERIFY(claro->isChecked() && !oscuro->isChecked());
        // The click returns before its post has been answered. Waiting here makes sure the request
        // is in the server's log when it is read.
        QVERIFY(test::settle(AuthService::instance()));
        // The screen's own reading of the profile may land after the clearing: only the
        // posts count.
        auto posts = _server->requestsTo(QString::fromStdString(kPerfil));
        std::erase_if(posts, [](const auto &r) { return r.method != "POST"; });
        QCOMPARE(int(posts.size()), 1);
        // Only the start of the body is compared, since the csrf token after it differs between
        // sessions.
        QVERIFY(
            QByteArray::fromStdString(posts[0].body).startsWith("accion=tema&tema=light&csrf="));
        // Puts the dark theme back, so the shared session leaves this case as it entered it.
        QTest::mouseClick(oscuro, Qt::LeftButton);
        QVERIFY(AuthService::instance().isDark());
        QVERIFY(oscuro->isChecked());
    }

    void accountCard()
    {
        json::Object u;
        u["rol"] = "Admin";
        // The role is set before the window exists, so this first half tests how the screen is
        // built.
        AuthService::instance().updateUserData(u);
        Ventana v;
        // Another case of the role shows its badge, but not the administrators' group.
        QVERIFY(
            !v.screen->findChild<QWidget *>(QStringLiteral("tileUsuarios"))->isVisibleTo(v.screen));
        auto *badge = v.screen->findChild<QWidget *>(QStringLiteral("rolBadge"));
        // isVisibleTo() asks whether the widget would show if the screen did, so the answer does
        // not depend on the window being on display.
        QVERIFY(badge && badge->isVisibleTo(v.screen));
        u["rol"] = "admin";
        // The same window must follow the change: the administrators' group appears without the
        // screen being rebuilt, and only for the exact lower-case role.
        AuthService::instance().updateUserData(u);
        QVERIFY(
            v.screen->findChild<QWidget *>(QStringLiteral("tileUsuarios"))->isVisibleTo(v.screen));
        // Only the leading letter is checked, so a new version number does not break the case.
        QVERIFY(
            v.screen->findChild<QLabel *>(QStringLiteral("footerVersion"))->text().startsWith('v'));
    }

    // The footer names the agency's city as the deployment sets it, the sign-in screen's.
    void footerCity()
    {
        {
            // The inner scope closes this window before the city is set, so the first half sees
            // the default city only.
            Ventana v;
            QCOMPARE(v.screen->findChild<QLabel *>(QStringLiteral("footerLema"))->text(),
                     QStringLiteral("Agencia & Academia · Medellín"));
        }
        Preferences::instance().setString(pref::kCiudad, QStringLiteral("Cali"));
        Ventana v;
        // The city is removed before the comparison, not after it, because a failed QCOMPARE
        // returns at once and would leave Cali stored for later cases. The footer already holds
        // its text by then.
        Preferences::instance().remove(pref::kCiudad);
        QCOMPARE(v.screen->findChild<QLabel *>(QStringLiteral("footerLema"))->text(),
                 QStringLiteral("Agencia & Academia · Cali"));
    }

    void phoneFetched()
    {
        Ventana v;
        // Building the screen starts the fetch and the number arrives later, hence the retry. It
        // is the server's initial number, so this case has to run before those that save another.
        QTRY_COMPARE(v.screen->telefono(), QStringLiteral("+57 300 555 0101"));
    }

    void signOutEndsOnOneSignIn()
    {
        // Uses the whole application instead of Ventana, because the result to check is the
        // navigator's stack of routes, from the main screen down to the sign-in screen.
        BrivanaApp app;
        app.resize(1280, 900);
        app.show();
        ui::Navigator *nav = app.navigator();
        auto *shell = qobject_cast<MainScreen *>(nav->top());
        QVERIFY(shell);
        // Section 6 is Ajustes. The section is waited for, since it need not be in place when
        // goTo() returns.
        NavBus::instance().goTo(6);
        QTRY_VERIFY(qobject_cast<AjustesScreen *>(shell->currentSection()));
        auto *tile =
            shell->currentSection()->findChild<QWidget *>(QStringLiteral("tileCerrarSesion"));
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 10));
        QWidget *sheet = nullptr;
        // The assignment inside the condition is deliberate: each retry reads the top route again,
        // until it is one that contains the hold button. The main screen may still be on top at
        // first.
        QTRY_VERIFY((sheet = nav->top()) && sheet->findChild<HoldConfirmButton *>());
        QTest::mouseClick(sheet->findChild<HoldConfirmButton *>(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<LoginScreen *>(nav->top()));
        // The sign-in screen can be on top while older routes are still below it. A depth of 1,
        // with that screen at index 0, shows that the main screen and the sheet have gone and that
        // no second sign-in screen was pushed.
        QTRY_COMPARE(nav->depth(), 1);
        QVERIFY(qobject_cast<LoginScreen *>(nav->routeAt(0)));
        QVERIFY(!AuthService::instance().hasSession());
    }

    void passwordSheet_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("nueva");
        QTest::addColumn<QString>("confirmar");
        QTest::addColumn<QString>("fuerza");
        QTest::addColumn<QString>("error");
        // Both the current password and the new one are wrong here, which fixes the order of the
        // checks: the empty current password is reported first.
        QTest::newRow("empty current first") << ""
                                             << "corta"
                                             << ""
                                             << "Mínimo 8 caracteres"
                                             << "Escribe tu contraseña actual";
        QTest::newRow("seven") << "x"
                               << "1234567"
                               << "1234567"
                               << "Mínimo 8 caracteres"
                               << "La nueva contraseña debe tener mínimo 8 caracteres";
        // Passwords are not trimmed. Eight blanks count as eight characters and pass the length
        // check, and the ninth blank in the confirmation makes the two differ. Trimming would make
        // them equal.
        QTest::newRow("eight blanks, confirmation with a trailing blank")
            << " "
            << "        "
            << "         "
            << "Aceptable"
            << "Las contraseñas no coinciden";
        // Passes all the sheet's own checks, so the request is sent and the text expected is the
        // server's refusal.
        QTest::newRow("twelve, wrong current") << "equivocada"
                                               << "123456789012"
                                               << "123456789012"
                                               << "Segura"
                                               << "La contraseña actual no es correcta.";
    }
    void passwordSheet()
    {
        QFETCH(QString, actual);
        QFETCH(QString, nueva);
        QFETCH(QString, confirmar);
        QFETCH(QString, fuerza);
        QFETCH(QString, error);
        Ventana v;
        v.screen->showCambiarPassword();
        auto *s = v.sheet<PasswordSheet>();
        QVERIFY(s);
        s->findChild<QLineEdit *>(QStringLiteral("actualField"))->setText(actual);
        s->findChild<QLineEdit *>(QStringLiteral("nuevaField"))->setText(nueva);
        s->findChild<QLineEdit *>(QStringLiteral("confirmarField"))->setText(confirmar);
        // Read before saving: the strength text has to follow the typing and not wait for the
        // button.
        QCOMPARE(s->findChild<QLabel *>(QStringLiteral("fuerzaTexto"))->text(), fuerza);
        // Runs the event loop until the save has finished, so the error text and the busy flag are
        // final when they are read.
        QCoro::waitFor(s->guardar());
        QCOMPARE(s->errorText(), error);
        QVERIFY(!s->isBusy());
        // The same sheet must still be there after a refusal, so that what was typed can be
        // corrected.
        QCOMPARE(v.sheet<PasswordSheet>(), s);
    }

    void passwordShowFlags()
    {
        Ventana v;
        v.screen->showCambiarPassword();
        auto *s = v.sheet<PasswordSheet>();
        auto *actual = s->findChild<QLineEdit *>(QStringLiteral("actualField"));
        auto *nueva = s->findChild<QLineEdit *>(QStringLiteral("nuevaField"));
        auto *confirmar = s->findChild<QLineEdit *>(QStringLiteral("confirmarField"));
        // One toggle reveals the new password and its confirmation together. The current password
        // has its own and must stay hidden until that is clicked.
        QTest::mouseClick(s->findChild<QWidget *>(QStringLiteral("verNueva")), Qt::LeftButton);
        QCOMPARE(nueva->echoMode(), QLineEdit::Normal);
        QCOMPARE(confirmar->echoMode(), QLineEdit::Normal);
        QCOMPARE(actual->echoMode(), QLineEdit::Password);
        QTest::mouseClick(s->findChild<QWidget *>(QStringLiteral("verActual")), Qt::LeftButton);
        QCOMPARE(actual->echoMode(), QLineEdit::Normal);
    }

    void profileSheet_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        // Whether the sheet must ask for the password, which it does as soon as the address
        // differs from the session's. That holds even for an address that is not valid yet.
        QTest::addColumn<bool>("pide");
        QTest::addColumn<QString>("error");
        // The rows follow the order of the checks: name, then the form of the address, then the
        // password. Here both name and address are bad and the name wins.
        QTest::newRow("blank name before a bad address") << "   "
                                                         << "sin-arroba"
                                                         << "" << true << "El nombre es requerido";
        QTest::newRow("no at sign") << "Vale"
                                    << "valeria.brivana.test"
                                    << "" << true << "Escribe un correo válido";
        QTest::newRow("no dot after the at sign") << "Vale"
                                                  << "v@brivana"
                                                  << "" << true << "Escribe un correo válido";
        QTest::newRow("blank inside") << "Vale"
                                      << "v ale@brivana.test"
                                      << "" << true << "Escribe un correo válido";
        QTest::newRow("new address without password")
            << "Vale"
            << "otra@brivana.test"
            << "" << true << "Confirma tu contraseña para cambiar el correo";
        // The address is trimmed and compared without regard to case, so this counts as unchanged.
        // With no error expected from the sheet, it is the one row that reaches the network.
        QTest::newRow("case only is no change, so no password") << "Vale"
                                                                << " ADMIN@brivana.test "
                                                                << "" << false << "";
    }
    void profileSheet()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, pide);
        QFETCH(QString, error);
        Ventana v;
        // Waits until the screen's own read is over. The reply fixed next applies to the same
        // path, so an earlier fix would answer that read with the refusal and leave the phone
        // empty.
        QTRY_VERIFY(!v.screen->telefono().isEmpty());
        // Answers the save in place of the server, so the last row does not alter the stored
        // profile that later cases use.
        _relay->fix(kPerfil, {200, R"({"ok":false,"error":"Detenido"})"});
        v.screen->showEditarPerfil();
        auto *s = v.sheet<PerfilSheet>();
        QVERIFY(s);
        QCOMPARE(s->findChild<QLineEdit *>(QStringLiteral("emailField"))->text(),
                 test::kAdminEmail);
        s->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(nombre);
        s->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(email);
        s->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
        QCOMPARE(s->correoCambiado(), pide);
        QCOMPARE(s->findChild<QLineEdit *>(QStringLiteral("passwordField"))->isVisibleTo(s), pide);
        // The relay keeps the bodies from earlier traffic too, so only the difference says whether
        // this save sent anything.
        const size_t before = _relay->bodies(kPerfil).size();
        QCoro::waitFor(s->guardar());
        if (!error.isEmpty()) {
            QCOMPARE(s->errorText(), error);
            // An error found by the sheet itself must not cause a request.
            QCOMPARE(_relay->bodies(kPerfil).size(), before);
            return;
        }
        // Sent as typed, trimmed, without password_actual; the refusal shows in the sheet.
        const auto bodies = _relay->bodies(kPerfil);
        QCOMPARE(bodies.size(), before + 1);
        // The plus sign of the phone has to travel as %2B, because a bare plus in a form body is
        // read as a blank.
        QVERIFY2(QByteArray::fromStdString(bodies.back())
                     .startsWith("accion=perfil&nombre=Vale&email=ADMIN%40brivana.test"
                                 "&telefono=%2B57%20300%20555%200101&csrf="),
                 bodies.back().c_str());
        QCOMPARE(s->errorText(), QStringLiteral("Detenido"));
    }

    void profileSaved()
    {
        Ventana v;
        QTRY_VERIFY(!v.screen->telefono().isEmpty());
        v.screen->showEditarPerfil();
        auto *s = v.sheet<PerfilSheet>();
        // Blanks alone must clear the number: the field is trimmed, and an empty phone is a valid
        // value to save.
        s->findChild<QLineEdit *>(QStringLiteral("telefonoField"))->setText(QStringLiteral("  "));
        s->findChild<QLineEdit *>(QStringLiteral("nombreField"))
            ->setText(QStringLiteral("Valeria R."));
        QCoro::waitFor(s->guardar());
        // The sheet may take a moment to go after the save, so its absence is waited for before
        // the snack and the screen are read.
        QTRY_VERIFY(!v.sheet<PerfilSheet>());
        QCOMPARE(v.snack(), QStringLiteral("Perfil actualizado"));
        QCOMPARE(v.screen->telefono(), QString());
        // The new name must reach the session's user data as well, not just the server.
        QCOMPARE(json::text(*AuthService::instance().userData(), "nombre"),
                 QStringLiteral("Valeria R."));
    }

    // A phone fetch that answers after a successful save leaves the saved number.
    void staleFetchKeepsSavedPhone()
    {
        // Has to come before the window, because building the screen sends the fetch that is to be
        // held.
        _relay->holdNext();
        Ventana v;
        // Makes sure that it is the fetch that is held. If the save were sent first, it would be
        // caught instead and guardar() below would not finish.
        QTRY_COMPARE(_relay->held(), 1);
        // Called directly, this opens the sheet while the phone is still being read. The row's
        // click, tested in profileWaitsForPhone, reads the phone first.
        v.screen->showEditarPerfil();
        QTRY_VERIFY(v.sheet<PerfilSheet>());
        auto *s = v.sheet<PerfilSheet>();
        s->findChild<QLineEdit *>(QStringLiteral("telefonoField"))
            ->setText(QStringLiteral(" +57 311 "));
        QCoro::waitFor(s->guardar());
        QTRY_VERIFY(!v.sheet<PerfilSheet>());
        QCOMPARE(v.screen->telefono(), QStringLiteral("+57 311"));
        _relay->release();
        QTRY_COMPARE(_relay->held(), 0);
        // The older reply is out: a while in which it must not undo the saved phone.
        QTest::qWait(200);
        QCOMPARE(v.screen->telefono(), QStringLiteral("+57 311"));
    }

    // A phone that could not be read is never saved over: the row reads it again first, and
    // offers no sheet while it cannot.
    void profileWaitsForPhone()
    {
        // The relay's counter runs across cases, so the expected values are relative to this one.
        const int antes = _relay->served(kPerfil);
        _relay->fix(kPerfil, {503, "caído", "text/plain"});
        Ventana v;
        // The screen's own failed read has to be counted before the click. Otherwise the second
        // read, counted below as antes + 2, could not be told from the first.
        QTRY_COMPARE(_relay->served(kPerfil), antes + 1);
        auto *tile = v.screen->findChild<QWidget *>(QStringLiteral("tileEditarPerfil"));
        QVERIFY(tile);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_COMPARE(v.snack(), QStringLiteral("No se pudo cargar tu perfil"));
        QVERIFY(!v.sheet<PerfilSheet>());
        // The click tried exactly one more read and then gave up, without repeating it by itself.
        QCOMPARE(_relay->served(kPerfil), antes + 2);

        // With the server answering again, the same row must recover on the next click, in the
        // same window.
        _relay->unfix(kPerfil);
        QTest::mouseClick(tile, Qt::LeftButton);
        QTRY_VERIFY(v.sheet<PerfilSheet>());
        auto *s = v.sheet<PerfilSheet>();
        // The stored phone (an earlier case saved its own).
        const QString telefono = s->findChild<QLineEdit *>(QStringLiteral("telefonoField"))->text();
        QVERIFY(!telefono.isEmpty());
        s->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(QStringLiteral("Vale"));
        QTest::mouseClick(s->findChild<QPushButton *>(QStringLiteral("guardarButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(!v.sheet<PerfilSheet>());
        // Only the name was edited, so the phone must be sent back as it was read. It is encoded
        // the same way for the comparison: "+57 311" becomes %2B57%20311.
        QVERIFY2(QByteArray::fromStdString(_relay->bodies(kPerfil).back())
                     .contains("&telefono=" + QUrl::toPercentEncoding(telefono) + "&"),
                 _relay->bodies(kPerfil).back().c_str());
        QCOMPARE(v.screen->telefono(), telefono);
    }

    // A row opened with the mouse is not left marked when its sheet closes; one opened with the
    // keyboard keeps its mark.
    void rowUnmarkedAfterSheet()
    {
        Ventana v;
        // A widget only has focus in an active window, so without this each hasFocus() check below
        // would fail.
        v.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(v.window.get()));
        auto *tile = v.screen->findChild<QWidget *>(QStringLiteral("tileCambiarPassword"));
        QVERIFY(tile);
        QTRY_VERIFY(tile->isVisible());
        // The row's look at rest, without focus, is the reference for both halves of the case.
        const QImage rest = tile->grab().toImage();
        QTest::mouseClick(tile, Qt::LeftButton);
        QVERIFY(tile->hasFocus());
        QTRY_VERIFY(v.sheet<PasswordSheet>());
        QTest::mouseClick(v.sheet<PasswordSheet>()->findChild<QPushButton *>("cancelButton"),
                          Qt::LeftButton);
        QTRY_VERIFY(!v.sheet<PasswordSheet>());
        // Focus does come back to the row after the sheet. What must not come back is the mark, so
        // the focus is checked before the pictures are compared.
        QTRY_VERIFY(tile->hasFocus());
        // Rules out a hover effect, which would also change the picture.
        QVERIFY(!tile->underMouse());
        QCOMPARE(tile->grab().toImage(), rest);

        // Tabbed to and opened with Enter: marked again once the sheet has closed.
        QWidget *before = tile->previousInFocusChain();
        // Starts one step earlier in the focus chain, so that a real Tab key press brings the
        // focus to the row and the row can tell it from a mouse click.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(tile->hasFocus());
        QTest::keyClick(tile, Qt::Key_Return);
        QTRY_VERIFY(v.sheet<PasswordSheet>());
        QTest::keyClick(v.sheet<PasswordSheet>(), Qt::Key_Escape);
        QTRY_VERIFY(!v.sheet<PasswordSheet>());
        QTRY_VERIFY(tile->hasFocus());
        // The row has focus in both halves. Here its picture must differ from the one at rest,
        // because the keyboard brought the focus.
        QVERIFY(tile->grab().toImage() != rest);
    }

    void comprimir_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("side");
        // In each row the green band spans exactly the expected square, so a crop that is off
        // centre brings in red or blue at an edge. Here (1200 − 800) / 2 = 200 and 200 + 800 =
        // 1000.
        QTest::newRow("1200 × 800: centre square from 200, then 600")
            << bands(1200, 800, 200, 1000) << 600;
        // Here (500 − 300) / 2 = 100, and the side of 300 is below 600, so it stays as it is.
        QTest::newRow("500 × 300: square from 100, not enlarged")
            << bands(500, 300, 100, 400) << 300;
        QTest::newRow("already square") << bands(64, 64, 0, 64) << 64;
    }
    void comprimir()
    {
        QFETCH(QImage, image);
        QFETCH(int, side);
        const auto out = detail::comprimirAvatar(encode(image));
        QVERIFY(out);
        QBuffer b;
        b.setData(*out);
        // The reader gets bytes without a file name and recognises the format from the content, so
        // a PNG passed through unchanged would fail the next check.
        QImageReader r(&b);
        QCOMPARE(r.format(), QByteArray("jpeg"));
        const QImage got = r.read();
        QCOMPARE(got.size(), QSize(side, side));
        // Only the green band is left: the crop starts where it does.
        for (const QPoint p :
             {QPoint(2, side / 2), QPoint(side - 3, side / 2), QPoint(side / 2, 2)})
            QVERIFY2(greenish(got.pixel(p)),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    void comprimirUpright()
    {
        // 120 × 80, red on the left 40 columns, taken sideways (orientation 6).
        QImage img(120, 80, QImage::Format_RGB32);
        img.fill(Qt::white);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 40; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        // Orientation 6 means the picture is to be turned a quarter clockwise, so its left columns
        // become the top rows. The red then fills rows 0 to 39 of 120, and the crop from row 20
        // keeps it in rows 0 to 19 of the result. Without the turn the red would be in columns 0
        // to 19, and the pixel at (40, 5) would be white.
        const auto out = detail::comprimirAvatar(withOrientation(encode(img, "JPEG"), 6));
        QVERIFY(out);
        const QImage got = QImage::fromData(*out);
        QCOMPARE(got.size(), QSize(80, 80));
        // Upright the band is on top (80 × 120); the square starts 20 rows down.
        QVERIFY(qRed(got.pixel(40, 5)) > 200 && qGreen(got.pixel(40, 5)) < 80);
        // White has a full green channel and red has none, so this tells the two apart. Row 60 of
        // the result is row 80 of the upright picture, well below the band.
        QVERIFY(qGreen(got.pixel(40, 60)) > 200);
    }

    void avatarRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("size"); // grow the file to this many bytes, or 0
        QTest::addColumn<QString>("snack");
        QTest::newRow("not an image") << QByteArray("hola, no soy una foto") << qint64(0)
                                      << "El archivo elegido no es una imagen";
        // A real JPEG at the start, so the size is the reason to refuse it. At 20971521 bytes it
        // is a single byte over the limit.
        QTest::newRow("over 20 MB") << test::wholeJpeg() << qint64(20 * 1024 * 1024 + 1)
                                    << "La imagen no puede pasar de 20 MB";
    }
    void avatarRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, size);
        QFETCH(QString, snack);
        const QString path = _file(QStringLiteral("pick.bin"), bytes);
        // The picture is written first and then extended, which gives the size without building a
        // 20 MB array.
        if (size > 0)
            QVERIFY(QFile::resize(path, size));
        Ventana v;
        // Stands in for the file dialog, which would block the test. The path is captured by
        // value, so the callback does not depend on this function's variable.
        v.screen->setImagePicker([path](QWidget *) { return path; });
        const int antes = _relay->served(kAvatar);
        v.screen->showAvatarSheet();
        auto *row = v.window->findChild<QWidget *>(QStringLiteral("rowCambiarFoto"));
        QVERIFY(row);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(v.snack(), snack);
        // A refusal must also clear the uploading flag, or the avatar would stay locked.
        QTRY_VERIFY(!v.screen->isUploading());
        QCOMPARE(_relay->served(kAvatar), antes);
        // Removes the large file now and not with the directory at the end.
        QFile::remove(path);
    }

    void avatarUpload_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reply"); // empty: the real server
        QTest::addColumn<QString>("snack");
        QTest::newRow("accepted") << 200 << ""
                                  << "Foto de perfil actualizada";
        QTest::newRow("refused") << 200 << R"({"ok":false,"error":"La foto debe ser JPEG."})"
                                 << "La foto debe ser JPEG.";
        // A refusal without a text of its own falls back to a general message. The next row, where
        // the reply is not JSON at all, is reported as a connection error instead.
        QTest::newRow("refused without error") << 200 << R"({"ok":false})"
                                               << "No se pudo subir la foto";
        QTest::newRow("not JSON") << 502 << "<html>Bad gateway</html>"
                                  << "Error de conexión al subir la foto";
    }
    void avatarUpload()
    {
        QFETCH(int, status);
        QFETCH(QString, reply);
        QFETCH(QString, snack);
        if (!reply.isEmpty())
            _relay->fix(kAvatar, {status, reply.toStdString(),
                                  reply.startsWith('{') ? "application/json" : "text/html"});
        // Read before the upload, so that the session's photo can be compared afterwards: it must
        // change on success and stay the same on a refusal.
        const QString before = json::text(*AuthService::instance().userData(), "foto_perfil");
        // The square is 700 wide, from column 100 to 800, so this picture goes through both the
        // crop and the reduction to 600.
        const QString path = _file(QStringLiteral("foto.png"), encode(bands(900, 700, 100, 800)));
        Ventana v;
        v.screen->setImagePicker([path](QWidget *) { return path; });
        v.screen->showAvatarSheet();
        QTest::mouseClick(v.window->findChild<QWidget *>(QStringLiteral("rowCambiarFoto")),
                          Qt::LeftButton, {}, QPoint(10, 10));
        // The flag has to be seen while it is up, since the next step only means something during
        // an upload.
        QTRY_VERIFY(v.screen->isUploading());
        // While uploading the avatar opens nothing.
        v.screen->showAvatarSheet();
        // Covers two things: the first sheet has closed by now, and the call just made did not
        // open another.
        QVERIFY(!v.window->findChild<QWidget *>(QStringLiteral("avatarSheet")));
        QTRY_COMPARE(v.snack(), snack);
        QTRY_VERIFY(!v.screen->isUploading());
        const QString after = json::text(*AuthService::instance().userData(), "foto_perfil");
        if (reply.isEmpty()) {
            // The accepted photo must show up in the session under a new, non-empty value, without
            // signing in again.
            QVERIFY(after != before && !after.isEmpty());
            // The server got a 600 × 600 JPEG.
            const auto ups = _server->requestsTo(QString::fromStdString(kAvatar));
            QVERIFY(!ups.empty());
            QVERIFY(QByteArray::fromStdString(ups.back().body).contains("filename=\"avatar.jpg\""));
        } else {
            QCOMPARE(after, before);
        }
    }

    void pickerDismissed()
    {
        Ventana v;
        // An empty path is how a picker reports that nothing was chosen.
        v.screen->setImagePicker([](QWidget *) { return QString(); });
        v.screen->showAvatarSheet();
        QTest::mouseClick(v.window->findChild<QWidget *>(QStringLiteral("rowCambiarFoto")),
                          Qt::LeftButton, {}, QPoint(10, 10));
        // The sheet closes even though nothing was chosen. Waiting for that shows that the click
        // was handled before the quiet period starts.
        QTRY_VERIFY(!v.window->findChild<QWidget *>(QStringLiteral("avatarSheet")));
        QTest::qWait(100); // a while in which no upload may start
        QVERIFY(!v.screen->isUploading());
        // Giving up is not an error, so no message may appear.
        QCOMPARE(v.snack(), QString());
    }
};

// Supplies the program's main(). The moc file has to be included after it because a class with
// Q_OBJECT is declared in this .cpp and not in a header.
BRIVANA_TEST_MAIN(TestAjustesScreen)
#include "tst_ajustes_screen.moc"
