// The first-sign-in wizard against brivana-server on loopback: each step's check and its
// message, an account already active, the way back, the masked address kept, and a
// successful activation ending in exactly one portal shell under the root.

#include "support/auth_fixture.h"
#include "support/portal_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"

#include "screens/auth/login_screen.h"
#include "screens/portal/portal_shell.h"
#include "screens/portal/portal_widgets.h"
#include "screens/portal/primer_ingreso_screen.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "ui/navigator.h"
#include "widgets/bv_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVariantAnimation>

#include <sqlite3.h>

using namespace brivana;
using namespace brivana::test;

namespace {

// The whole sentence is compared, punctuation included, so a change of wording on the screen must
// be made here too.
const QString kUnknown =
    QStringLiteral("No encontramos ese documento. Revisa el número o pregunta en la academia.");

// Reads the first column of the first row as text over its own read-only connection. A failed
// open, a query that does not compile, no row and an SQL NULL all come back as an empty string, so
// a comparison with a real value fails instead of crashing.
QString sqlOne(const QString &db, const QString &query)
{
    sqlite3 *h = nullptr;
    QString out;
    if (sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(h, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        // The text was copied into out above, because SQLite frees the column buffer when the
        // statement is finalized. After a failed prepare st is still null, which finalize accepts.
        sqlite3_finalize(st);
    }
    // SQLite usually hands back a handle even when the open fails, so the close runs on both
    // paths. It comes after the finalize, since an open statement would keep the connection busy.
    sqlite3_close(h);
    return out;
}

} // namespace

// One server and its database serve the whole class, while every case gets a new window, app root
// and wizard from init(). What a case activates stays active for the next ones, so the two cases
// that activate an account use different people. The helpers work on the current wizard _w: fill a
// field, click by object name, wait with settled(), then check the step and the message.
class TestPrimerIngreso : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    // Owns the app root as its child widget, and through it the screens. _root and _nav are plain
    // pointers into that tree and are stale between cleanup() and the next init().
    std::unique_ptr<QWidget> _window;
    BrivanaApp *_root = nullptr;
    ui::Navigator *_nav = nullptr;
    // Turns null when the screen is deleted, which is how the cases see that the wizard has
    // closed.
    QPointer<PrimerIngresoScreen> _w;

    // The inner line edit is named after its field plus "Edit", so "documento" finds
    // "documentoEdit". The result is null for an unknown name, and callers use it unchecked.
    QLineEdit *edit(const char *name) const
    {
        return _w->findChild<QLineEdit *>(QString::fromLatin1(name) + "Edit");
    }
    // QAbstractButton covers push buttons and tool buttons alike. A failed QVERIFY2 marks the case
    // as failed but by default returns from this helper alone, so the caller goes on with its next
    // line.
    void click(const char *name)
    {
        auto *b = _w->findChild<QAbstractButton *>(QString::fromLatin1(name));
        QVERIFY2(b, name);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Flattens "no error" to an empty string; cases that need to tell that there is none ask
    // _w->error() directly.
    QString error() const { return _w->error().value_or(QString()); }
    // Waits for the request in flight.
    bool settled() const
    {
        // Runs the event loop, so the reply can be handled meanwhile. A wizard that has closed
        // counts as settled, and with nothing in flight it returns at once.
        return QTest::qWaitFor([this] { return !_w || !_w->cargando(); }, 20000);
    }
    // Counts what came in since init() last cleared the log. The action is searched for as text
    // inside the form body, so it must be given as it appears there.
    int portalPosts(const std::string &accion) const
    {
        int n = 0;
        for (const auto &r : _server->requestsTo(kPortalPath))
            if (r.method == "POST" && r.body.find("accion=" + accion) != std::string::npos)
                ++n;
        return n;
    }
    // Looks at every route on the stack, not just the top one, so a second shell hidden under
    // another screen would be counted.
    template <class T> int count() const
    {
        int n = 0;
        for (int i = 0; i < _nav->depth(); ++i)
            if (qobject_cast<T *>(_nav->routeAt(i)))
                ++n;
        return n;
    }
    // Leaves the wizard at step 0 with an error or at step 1 with the person found; the caller
    // checks which.
    void buscar(const QString &documento)
    {
        edit("documento")->setText(documento);
        click("buscarme");
        QVERIFY(settled());
    }

private slots:
    // The server comes first because its base URL goes into the configuration. If this function
    // fails, Qt Test skips the cases.
    void initTestCase()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        clearLocalState();
    }

    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1000, 800);
        _root = new BrivanaApp(_window.get());
        // Nothing here lays the root out inside the window, so it is given the window's size by
        // hand.
        _root->resize(_window->size());
        _window->show();
        // Focus and visibility checks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _nav = _root->navigator();
        // The start each case relies on: signed out, with the login screen as the root. The wizard
        // then goes on top of it, making the depth 2.
        QCOMPARE(count<LoginScreen>(), 1);
        _w = new PrimerIngresoScreen;
        _nav->pushDetached(_w);
        // Cleared last, so that requests made while the app starts do not enter the counts.
        _server->clearRequests();
    }

    // The session lives in a singleton and would outlast the window, and the next init() expects a
    // login screen. The window goes first, so no screen is left to react to the logout.
    void cleanup()
    {
        _window.reset();
        if (PortalAuthService::instance().sessionPersona())
            QCoro::waitFor(PortalAuthService::instance().logout());
    }

    void alwaysDarkAndFocused()
    {
        QCOMPARE(AppTheme::of(_w).mode, ThemeMode::Dark);
        QTRY_VERIFY(edit("documento")->hasFocus());
        QCOMPARE(_w->paso(), 0);
    }

    // The two password fields lead with a key, drawn as a field built with the key would be.
    void passwordFieldsShowAKey()
    {
        for (const char *name : {"password", "password2"}) {
            auto *field = _w->findChild<BvTextField *>(QString::fromLatin1(name));
            QVERIFY(field);
            // The reference fields get the same parent as the real one, so both inherit the same
            // style and palette.
            auto *page = field->parentWidget();
            const auto leading = [](BvTextField *f) {
                // Compares just the left strip at the height of the box, where the leading icon is
                // drawn; the rest of the field plays no part.
                const QRect box = f->boxRect();
                return f->grab().toImage().copy(0, box.top(), AppMetrics::space32 + 8,
                                                box.height());
            };
            // The "lock" pass is the control: it must differ, which proves that the strip really
            // contains the icon.
            for (const char *icon : {"key", "lock"}) {
                auto *ref = new BvTextField(field->label(), QString::fromLatin1(icon), page);
                ref->resize(field->size());
                const bool same = leading(field) == leading(ref);
                // Deleted before the comparison, because a failing QCOMPARE returns at once and
                // would leave the extra field in the page.
                delete ref;
                QCOMPARE(same, QByteArray(icon) == "key");
            }
        }
    }

    // At the elastic curve's widest the success circle is drawn whole, not cut to a square.
    void successCircleIsNotClipped()
    {
        auto *check = _w->findChild<QWidget *>(QStringLiteral("checkExito"));
        QVERIFY(check);
        auto *grow = check->findChild<QVariantAnimation *>();
        QVERIFY(grow);
        int widest = 0;
        qreal peak = 0;
        // Sets the animation's time by hand in steps of 5 ms, so the peak is found without waiting
        // for it to play.
        for (int t = 0; t <= grow->duration(); t += 5) {
            grow->setCurrentTime(t);
            if (grow->currentValue().toReal() > peak) {
                peak = grow->currentValue().toReal();
                widest = t;
            }
        }
        // Above 1 the curve overshoots the final size, the one moment when clipping could show.
        QVERIFY(peak > 1);
        grow->setCurrentTime(widest);
        const QImage img = check->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb corner = img.pixel(0, 0);
        // Used both as the middle row and as the middle column, which takes the widget to be
        // square.
        const int mid = img.height() / 2;
        // The ring's left and top ends lie inside the widget: its edges stay unpainted.
        QCOMPARE(img.pixel(0, mid), corner);
        QCOMPARE(img.pixel(mid, 0), corner);
        QCOMPARE(img.pixel(img.width() - 1, mid), corner);
        // Finds the first painted pixel on the middle row. It stays -1 if nothing was drawn, so
        // the check below also fails on an empty picture.
        int left = -1;
        for (int x = 0; x < mid && left < 0; ++x)
            if (img.pixel(x, mid) != corner)
                left = x;
        QVERIFY(left > 0);
    }

    // posts tells where the refusal comes from: "  1234  " has eight characters but four after
    // trimming and is stopped on the screen with 0 requests, while the other rows need the
    // server's answer.
    void documentChecks_data()
    {
        QTest::addColumn<QString>("documento");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("posts");
        QTest::newRow("four characters after trimming")
            << "  1234  "
            << "Escribe tu número de documento completo" << 0;
        QTest::newRow("unknown") << "4242424242" << kUnknown << 1;
        QTest::newRow("already active")
            << kAmbosDocumento
            << "Tu cuenta ya está activada con el correo am***@brivana.test. Vuelve atrás e "
               "inicia sesión."
            << 1;
    }
    void documentChecks()
    {
        QFETCH(QString, documento);
        QFETCH(QString, error);
        QFETCH(int, posts);
        buscar(documento);
        // The fetched column hides the method of the same name, hence this->.
        QCOMPARE(this->error(), error);
        QCOMPARE(_w->paso(), 0);
        QCOMPARE(portalPosts("documento"), posts);
        // The red box shows it on the current page; the standard back button closes.
        auto *box =
            _w->findChild<QStackedWidget *>("paginas")->currentWidget()->findChild<QWidget *>(
                "errorBox");
        QVERIFY(box->isVisible());
        QCOMPARE(box->findChild<portal::Texto *>("errorText")->text(), error);
        // At step 0 this button closes the wizard; from step 1 it goes back one step instead.
        click("backButton");
        QTRY_VERIFY(!_w);
        QCOMPARE(count<LoginScreen>(), 1);
        QCOMPARE(_nav->depth(), 1);
    }

    // One continuous walk from step 0 to step 4. Each block starts in the state the block before
    // it left, so blocks cannot be moved or removed on their own.
    void stepsAndTheirChecks()
    {
        // Enter in the document field looks it up.
        edit("documento")->setText(" " + kPendienteDocumento + " ");
        QTest::keyClick(edit("documento"), Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(_w->paso(), 1);
        QVERIFY(!_w->error());
        QCOMPARE(_w->findChild<portal::Texto *>("nombreHallado")->text(),
                 QString("DANIELA CÁRDENAS VILLA"));
        QCOMPARE(_w->findChild<QLabel *>("inicial")->text(), QString("D"));

        // The back arrow keeps the number; "No soy yo" empties it.
        click("backButton");
        QCOMPARE(_w->paso(), 0);
        // The number was typed with a blank on each side, so the field's text is trimmed before
        // comparing.
        QCOMPARE(edit("documento")->text().trimmed(), kPendienteDocumento);
        click("buscarme");
        QVERIFY(settled());
        click("noSoyYo");
        QCOMPARE(_w->paso(), 0);
        QVERIFY(edit("documento")->text().isEmpty());
        buscar(kPendienteDocumento);
        click("siSoyYo");
        QCOMPARE(_w->paso(), 2);

        // The address on file arrives only masked, under "¿Este es tu correo?".
        QCOMPARE(_w->findChild<portal::Texto *>("tituloCorreo")->text(),
                 QString("¿Este es tu correo?"));
        QCOMPARE(edit("correo")->text(), QString("da***@brivana.test"));
        QCOMPARE(_w->findChild<QPushButton *>("confirmarCorreo")->text(),
                 QString("Confirmar correo"));
        QTest::keyClick(edit("correo"), Qt::Key_Return); // Enter does nothing here
        QCOMPARE(_w->paso(), 2);
        edit("correo")->setText("daniela@");
        click("confirmarCorreo");
        QCOMPARE(error(), QString("Escribe un correo válido"));
        QCOMPARE(_w->paso(), 2);
        // The mask itself is accepted as an answer, with blanks around it, and stands for keeping
        // the address on file.
        edit("correo")->setText("  da***@brivana.test ");
        click("confirmarCorreo");
        QCOMPARE(_w->paso(), 3);
        QVERIFY(!_w->error());

        // Passwords: the strength hint, then the checks in order.
        QCOMPARE(PrimerIngresoScreen::fuerza(""), QString());
        // These samples are all digits and differ in length alone: 7 is too short, 8 is
        // acceptable, 12 is strong.
        QCOMPARE(PrimerIngresoScreen::fuerza("1234567"), QString("Mínimo 8 caracteres"));
        QCOMPARE(PrimerIngresoScreen::fuerza("12345678"), QString("Aceptable"));
        QCOMPARE(PrimerIngresoScreen::fuerza("123456789012"), QString("Segura"));
        QVERIFY(!_w->findChild<QWidget *>("fuerza")->isVisible());
        edit("password")->setText("1234567");
        QVERIFY(_w->findChild<QWidget *>("fuerza")->isVisible());
        QCOMPARE(edit("password")->echoMode(), QLineEdit::Password);
        click("verPassword");
        // The button was found under the first field's name but switches both fields.
        QCOMPARE(edit("password2")->echoMode(), QLineEdit::Normal);
        click("verPassword");
        // The second field is still empty here, so both checks would fail; the length message
        // shows which one runs first.
        click("activarCuenta");
        QCOMPARE(error(), QString("Mínimo 8 caracteres"));
        // Nine characters against eight in the confirmation, differing by the last blank. Both are
        // long enough, so only a comparison without trimming can refuse them.
        edit("password")->setText(" Clave 8 ");
        edit("password2")->setText(" Clave 8");
        click("activarCuenta");
        QCOMPARE(error(), QString("Las contraseñas no coinciden"));
        QCOMPARE(portalPosts("activar"), 0);

        // Activation: Enter in the confirmation field; the success page, then one shell.
        edit("password2")->setText(" Clave 8 ");
        QTest::keyClick(edit("password2"), Qt::Key_Return);
        QVERIFY(settled());
        QCOMPARE(_w->paso(), 4);
        QCOMPARE(_w->findChild<portal::Texto *>("nombreExito")->text(),
                 QString("DANIELA CÁRDENAS VILLA"));
        QVERIFY(PortalAuthService::instance().sessionPersona());
        QCOMPARE(PortalAuthService::instance().savedPassword().value_or(""), QString(" Clave 8 "));
        // Nobody clicks here: the success page closes by itself, within the five seconds allowed.
        QTRY_VERIFY_WITH_TIMEOUT(!_w, 5000);
        // Runs the pending deleteLater() calls before the stack is counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(count<PortalShell>(), 1);
        QCOMPARE(count<LoginScreen>(), 0);

        // The masked address kept the one on file: account and staff record alike.
        QCOMPARE(sqlOne(_server->dbPath(), "SELECT correo FROM portal_cuentas WHERE persona_id = "
                                           "(SELECT id FROM personas WHERE numero_identificacion "
                                           "= '1056789012')"),
                 kPendienteCorreo);
        // Later sign-ins use the account's address, not the mask.
        QCOMPARE(PortalAuthService::instance().savedCorreo().value_or(""), kPendienteCorreo);
    }

    // Uses a person without an address on file, so the e-mail step asks for one under another
    // title and button. The person of the case before already has an active account in the shared
    // database.
    void closedDuringTheWaitOpensNothing()
    {
        buscar(kSinCorreoDocumento);
        QCOMPARE(_w->paso(), 1);
        click("siSoyYo");
        QCOMPARE(_w->findChild<portal::Texto *>("tituloCorreo")->text(), QString("Tu correo"));
        QCOMPARE(_w->findChild<QPushButton *>("confirmarCorreo")->text(), QString("Continuar"));
        edit("correo")->setText("juanjo@correo.test");
        click("confirmarCorreo");
        edit("password")->setText("Clave.Nueva1");
        edit("password2")->setText("Clave.Nueva1");
        click("activarCuenta");
        QVERIFY(settled());
        QCOMPARE(_w->paso(), 4);
        // The root already shows the shell for the new session below the wizard.
        QCOMPARE(count<PortalShell>(), 1);
        // Clicked as soon as the success page is up, before it closes by itself.
        click("backButton");
        QTRY_VERIFY(!_w);
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(count<PortalShell>(), 1);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
BRIVANA_TEST_MAIN(TestPrimerIngreso)
#include "tst_primer_ingreso.moc"
