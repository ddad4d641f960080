// The portal shell and its account section against a stub back end whose replies each test
// sets: the four reads of one load, "No autenticado" from `me` back to one sign-in screen,
// the role tests from their three sources, the sign-out, the password change keeping the
// saved password in step, the account deletion, and the theme kept on the device.

#include "support/auth_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/widget_lookup.h"

#include "screens/auth/login_screen.h"
#include "screens/portal/portal_galeria.h"
#include "screens/portal/portal_inicio.h"
#include "screens/portal/portal_shell.h"
#include "screens/portal/portal_widgets.h"
#include "services/auth_service.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/pull_to_refresh.h"
#include "ui/snack_bar.h"
#include "widgets/bv_text_field.h"
#include "widgets/hold_confirm_button.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <map>
#include <mutex>

using namespace brivana;
using namespace brivana::test;

namespace {

// Replies by `accion` (and `tipo` for the photo lists), and the requests seen.
struct Backend {
    // Guards both containers below. The httplib handler runs on the stub's server side while the
    // tests write replies and read the log, so each method here takes the lock for itself; calling
    // one while already holding it would deadlock, as std::mutex is not recursive.
    std::mutex mutex;
    // Whole JSON bodies by key: the plain `accion`, such as "me", or "fotos:book" for a photo
    // list.
    std::map<std::string, std::string> replies;
    std::vector<std::string> seen; // "GET me", "POST password password_actual=..."

    // Replaces the body for a key from the next request on. It stays until it is set again, also
    // across tests: init() renews only the student replies and "logout".
    void set(const std::string &key, const std::string &body)
    {
        std::lock_guard lock(mutex);
        replies[key] = body;
    }
    // Hands out a copy, so the lock is free again before the body is sent. An action no test has
    // set gets a refusal rather than an empty reply, so a forgotten key shows up as a failed
    // request.
    std::string reply(const std::string &key)
    {
        std::lock_guard lock(mutex);
        const auto it = replies.find(key);
        return it == replies.end() ? R"({"ok":false,"error":"sin respuesta"})" : it->second;
    }
    // Counts by the start of the line, so the caller chooses how strict to be: "POST password"
    // takes any password change, while the same text followed by the parameters takes only those
    // values.
    int count(const std::string &prefix)
    {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto &s : seen)
            if (s.starts_with(prefix))
                ++n;
        return n;
    }
    // Empties the log only; the replies stay.
    void clearSeen()
    {
        std::lock_guard lock(mutex);
        seen.clear();
    }
};

// The bare person object, without the "ok" envelope. The sign-in and the `me` reply each wrap this
// same text, so the session and the server agree on who is signed in unless a test says otherwise.
const std::string kPersonaEstudiante =
    R"({"id":7,"nombres":"Lucía Andrea","apellidos":"Mejía","roles":["estudiante"],)"
    R"("telefono":"300","ciudad":"Medellín"})";

} // namespace

// Each test sets replies in the backend, signs in through the real service, opens a shell on a
// fresh navigator and then checks three sides: what the widgets show, what the service has stored
// and which requests arrived. The stub and the backend last for the whole run; the window, the
// navigator and the screens last for one test or data row.
class TestPortalShell : public QObject {
    Q_OBJECT

    StubServer _stub;
    Backend _backend;
    std::unique_ptr<QWidget> _window;
    // Child of _window, which owns it: dangling between cleanup() and the next init().
    ui::Navigator *_nav = nullptr;
    // Turns null by itself when the shell is destroyed, which is how the tests see that it has
    // left the navigator.
    QPointer<PortalShell> _shell;

    // The starting point for each test: a student with one group, two polaroids and an empty book.
    // init() calls it again each time, so a test may overwrite any of these keys freely.
    void setStudentReplies()
    {
        _backend.set("me", R"({"ok":true,"persona":)" + kPersonaEstudiante + "}");
        _backend.set("academico", R"({"ok":true,"es_estudiante":true,"grupo":{"nombre":)"
                                  R"("Sábados 2-4","dias_semana":"Sábado"},"asistencias":[)"
                                  R"({"presente":true},{"presente":true},{"presente":false}]})");
        // The second entry has a file: address instead of a web one. It still counts as a photo:
        // oneLoadOfFourReads() expects two.
        _backend.set(
            "fotos:polaroid",
            "{\"ok\":true,\"fotos\":[{\"url\":\"http://127.0.0.1:1/a.jpg\",\"es_principal\":1},"
            "{\"url\":\"file:///etc/passwd\"}]}");
        _backend.set("fotos:book", R"({"ok":true,"fotos":[]})");
    }

    // Sets only the login reply; what `me` answers is set apart, so a test can make the two
    // differ. The password typed here is the one the service is later expected to have saved, and
    // the password tests compare against it.
    void signIn(const std::string &persona)
    {
        _backend.set("login", R"({"ok":true,"persona":)" + persona + "}");
        QVERIFY(json::isTrue(
            QCoro::waitFor(PortalAuthService::instance().login("p@correo.test", "Clave.Vieja1")),
            "ok"));
    }

    // Replies must be in place before this call, because the load reads them. It returns when the
    // shell stops loading and does not check whether the load succeeded.
    void openShell()
    {
        _shell = new PortalShell;
        _nav->pushDetached(_shell);
        QTRY_VERIFY_WITH_TIMEOUT(!_shell->isLoading(), 10000);
    }

    // Signed in as a student, the "Más" tab's password dialog opened.
    QWidget *openPasswordDialog()
    {
        signIn(kPersonaEstudiante);
        openShell();
        _shell->setTab(4);
        QTest::mouseClick(_shell->findChild<QWidget *>("fila:Cambiar contraseña"), Qt::LeftButton);
        // The QTRY macros leave with a bare return, which does not compile in a function that
        // returns a pointer, so the wait is written out. Callers must check for null.
        if (!QTest::qWaitFor([this] { return top("dialogoPassword") != nullptr; }))
            return nullptr;
        return top("dialogoPassword");
    }

    // Walks the whole route stack, not just the top, so a second sign-in screen hidden under
    // another route is found too. Subclasses of T count.
    template <class T> int count() const
    {
        int n = 0;
        for (int i = 0; i < _nav->depth(); ++i)
            if (qobject_cast<T *>(_nav->routeAt(i)))
                ++n;
        return n;
    }

    // Looks in the top route only. The route itself matches first, as in top("avisoEliminar");
    // otherwise its descendants are searched, as in top<QPushButton>("continuarEliminar"). Null
    // means no route, no such name or another type, so the tests also use it to wait for a dialog
    // to be gone.
    template <class T = QWidget> T *top(const QString &name) const
    {
        QWidget *t = _nav->top();
        if (!t)
            return nullptr;
        if (t->objectName() == name)
            return qobject_cast<T *>(t);
        return t->findChild<T *>(name);
    }

private slots:
    void initTestCase()
    {
        // Serves GET and POST alike; the method goes into the logged line, which is what tells
        // them apart in the counts.
        auto handler = [this](const httplib::Request &req, httplib::Response &res) {
            std::string key = req.get_param_value("accion");
            {
                // The lock ends with this block because reply() below takes the same mutex.
                std::lock_guard lock(_backend.mutex);
                std::string line = req.method + " " + key;
                // httplib keeps parameters sorted by name, so the line does not depend on the
                // order they were sent in: password_actual comes before password_nueva. The token
                // is left out, which lets the tests match on the meaningful values alone.
                for (const auto &[k, v] : req.params)
                    if (k != "accion" && k != "csrf")
                        line += " " + k + "=" + v;
                _backend.seen.push_back(line);
            }
            // Answered here and not from the replies, so no test has to set it. The request is
            // still logged.
            if (key == "csrf") {
                res.set_header("Set-Cookie", "APP_SESSID=stub; path=/");
                res.set_content(R"({"ok":true,"csrf":"t"})", "application/json");
                return;
            }
            // Both photo lists share one action, so the type joins the key: "fotos" with tipo=book
            // looks up "fotos:book". The log line was built before this and reads "GET fotos
            // tipo=book".
            if (key == "fotos")
                key += ":" + req.get_param_value("tipo");
            res.set_content(_backend.reply(key), "application/json");
        };
        _stub.http().Get("/desktop/api/portal.php", handler);
        _stub.http().Post("/desktop/api/portal.php", handler);
        // The staff profile's address, present so that a write to it would be logged;
        // themeStaysOnTheDevice() expects none. The lock may be held to the end here, as reply()
        // is not called.
        _stub.http().Post("/desktop/api/mi_perfil.php",
                          [this](const httplib::Request &, httplib::Response &res) {
                              std::lock_guard lock(_backend.mutex);
                              _backend.seen.push_back("POST mi_perfil");
                              res.set_content(R"({"ok":true})", "application/json");
                          });
        QVERIFY(_stub.start());
        // The services must point at the stub before the first sign-in.
        setCurrentServerConfig(ServerConfig{_stub.baseUrl(), {}});
        clearLocalState();
    }

    // Runs before each test and again for each data row, so no row sees another's window, student
    // replies or request log.
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1280, 800);
        _nav = new ui::Navigator(_window.get());
        // No layout ties the navigator to the window, so a test that resizes the window must
        // resize the navigator as well.
        _nav->resize(_window->size());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        setStudentReplies();
        _backend.set("logout", R"({"ok":true})");
        _backend.clearSeen();
    }

    // Runs after a failed test too. The window goes first and takes the navigator and its screens
    // along, so none of them is alive when the session is cleared. Tests that end signed out have
    // nothing left to clear and skip the call.
    void cleanup()
    {
        _window.reset();
        if (PortalAuthService::instance().sessionPersona() ||
            PortalAuthService::instance().savedCorreo())
            QCoro::waitFor(PortalAuthService::instance().clearLocal());
    }

    void oneLoadOfFourReads()
    {
        signIn(kPersonaEstudiante);
        // Drops what the sign-in itself requested, so the counts below belong to the load alone.
        _backend.clearSeen();
        openShell();
        // Exactly one each: a section that fetched its own data again would raise a count to 2.
        QCOMPARE(_backend.count("GET me"), 1);
        QCOMPARE(_backend.count("GET academico"), 1);
        QCOMPARE(_backend.count("GET fotos tipo=polaroid"), 1);
        QCOMPARE(_backend.count("GET fotos tipo=book"), 1);
        QCOMPARE(json::text(_shell->persona(), "nombres"), QString("Lucía Andrea"));
        QCOMPARE(_shell->polaroids().size(), std::size_t(2));
        QVERIFY(_shell->esEstudiante());
        QVERIFY(!_shell->esModelo());
        auto *inicio = _shell->findChild<portal::InicioSection *>();
        QCOMPARE(inicio->vista(), QString("estudiante"));
        auto *galeria = _shell->findChild<portal::GaleriaBrutalista *>("galeriaBrutalista");
        QCOMPARE(galeria->cantidad(), 2);

        // The profile section is titled "Mi Perfil", its bar label is "Perfil".
        auto *destino = _shell->findChild<QToolButton *>("destino3");
        QCOMPARE(destino->text(), QString("Perfil"));
        QTest::mouseClick(destino, Qt::LeftButton);
        QCOMPARE(_shell->tab(), 3);
        QCOMPARE(_shell->findChild<QLabel *>("titleLabel")->text(), QString("Mi Perfil"));
        // The lit destination shows the filled form of its icon.
        const auto litAs = [](QToolButton *b, const char *icon) {
            // Draws both icons at the button's own size and compares the images pixel by pixel, so
            // a wrong shape and a wrong colour both fail.
            const QSize size = b->iconSize();
            return b->icon().pixmap(size).toImage() ==
                   AppIcons::icon(QString::fromLatin1(icon), AppTheme::of(b).gold)
                       .pixmap(size)
                       .toImage();
        };
        QVERIFY(litAs(destino, "person_filled"));
        auto *polaroids = _shell->findChild<QToolButton *>("destino1");
        QTest::mouseClick(polaroids, Qt::LeftButton);
        QCOMPARE(_shell->tab(), 1);
        QVERIFY(litAs(polaroids, "photo_library_filled"));
        // Only one destination is lit: the one left behind must give up its filled icon.
        QVERIFY(!litAs(destino, "person_filled"));
        // Back to the profile, so the check after the failed reload can tell a kept tab from one
        // reset to the first.
        QTest::mouseClick(destino, Qt::LeftButton);

        // A reload whose `me` fails applies nothing: every section keeps what it shows.
        _backend.set("me", R"({"ok":false,"error":"Error de conexión"})");
        // The book would now bring one photo. That it stays empty after the failed reload shows
        // that a good photo reply is not applied when `me` fails.
        _backend.set("fotos:book",
                     "{\"ok\":true,\"fotos\":[{\"url\":\"http://127.0.0.1:1/b.jpg\"}]}");
        // The spy exists before the reload starts, so the signal cannot slip past it.
        QSignalSpy failed(_shell.data(), &PortalShell::loadFailed);
        auto *pull = galeria->grid()->findChild<ui::PullToRefresh *>();
        QVERIFY(pull);
        pull->trigger();
        QVERIFY(failed.wait(10000));
        QCOMPARE(json::text(_shell->persona(), "nombres"), QString("Lucía Andrea"));
        QVERIFY(_shell->book().empty());
        QCOMPARE(_shell->polaroids().size(), std::size_t(2));
        QCOMPARE(_shell->tab(), 3);

        // With `me` good, a failed photo list or academic reply keeps its own data.
        _backend.set("me", R"({"ok":true,"persona":)" + kPersonaEstudiante + "}");
        _backend.set("academico", R"({"ok":false,"error":"Error de conexión"})");
        _backend.set("fotos:polaroid", R"({"ok":false,"error":"Error de conexión"})");
        QSignalSpy loaded(_shell.data(), &PortalShell::loaded);
        pull->trigger();
        QVERIFY(loaded.wait(10000));
        QCOMPARE(_shell->polaroids().size(), std::size_t(2));
        // The one read that succeeded is applied: the book goes from 0 to 1, while the polaroids
        // and the academic data keep their earlier values.
        QCOMPARE(_shell->book().size(), std::size_t(1));
        QVERIFY(json::isTrue(_shell->academico(), "es_estudiante"));
    }

    void notSignedInReturnsToOneSignIn()
    {
        // No saved credentials: the 401 cannot be renewed.
        _backend.set("me", R"({"ok":false,"error":"No autenticado"})");
        // Three routes deep, with a sign-in screen already at the bottom. Pushing another one on
        // top would give a depth of 4 and two sign-in screens; one of each is expected.
        _nav->pushDetached(new LoginScreen);
        _nav->pushDetached(new QWidget);
        _shell = new PortalShell;
        _nav->pushDetached(_shell);
        QTRY_VERIFY_WITH_TIMEOUT(!_shell, 10000);
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(count<LoginScreen>(), 1);
    }

    void roleSources_data()
    {
        // The two role columns are JSON arrays pasted as they are into the person objects.
        QTest::addColumn<std::string>("sesion");    // roles of the signed-in person
        QTest::addColumn<std::string>("me");        // roles of `me`
        QTest::addColumn<std::string>("academico"); // the academic reply
        QTest::addColumn<std::string>("book");
        QTest::addColumn<bool>("estudiante");
        QTest::addColumn<bool>("modelo");
        QTest::addColumn<QString>("vista");
        const std::string noBook = R"({"ok":true,"fotos":[]})";
        const std::string conBook =
            "{\"ok\":true,\"fotos\":[{\"url\":\"http://127.0.0.1:1/b.jpg\"}]}";
        const std::string noAcad = R"({"ok":true,"es_estudiante":false})";
        QTest::newRow("neither") << std::string("[]") << std::string("[]") << noAcad << noBook
                                 << false << false << "bienvenida";
        QTest::newRow("me says student") << std::string("[]") << std::string(R"(["estudiante"])")
                                         << noAcad << noBook << true << false << "estudiante";
        // The role is only in the session, while `me` returns an empty list: a reply without roles
        // does not cancel those of the sign-in.
        QTest::newRow("session says model") << std::string(R"(["modelo"])") << std::string("[]")
                                            << noAcad << noBook << false << true << "book";
        QTest::newRow("academic reply alone makes a student")
            << std::string("[]") << std::string("[]")
            << std::string(R"({"ok":true,"es_estudiante":true})") << noBook << true << false
            << "estudiante";
        QTest::newRow("es_estudiante 1 is not true")
            << std::string("[]") << std::string("[]")
            << std::string(R"({"ok":true,"es_estudiante":1})") << noBook << false << false
            << "bienvenida";
        QTest::newRow("book photos alone make a model")
            << std::string("[]") << std::string("[]") << noAcad << conBook << false << true
            << "book";
        // Each role comes from a different source here, so both flags are true and only the choice
        // of home is left to decide.
        QTest::newRow("both: the student home wins")
            << std::string(R"(["modelo"])") << std::string(R"(["estudiante"])") << noAcad << conBook
            << true << true << "estudiante";
    }
    void roleSources()
    {
        QFETCH(std::string, sesion);
        QFETCH(std::string, me);
        QFETCH(std::string, academico);
        QFETCH(std::string, book);
        QFETCH(bool, estudiante);
        QFETCH(bool, modelo);
        QFETCH(QString, vista);
        signIn(R"({"id":1,"nombres":"Ana","roles":)" + sesion + "}");
        // Must replace the student replies from init(); left in place, they would make each row a
        // student.
        _backend.set("me", R"({"ok":true,"persona":{"id":1,"nombres":"Ana","roles":)" + me + "}}");
        _backend.set("academico", academico);
        _backend.set("fotos:book", book);
        openShell();
        QCOMPARE(_shell->esEstudiante(), estudiante);
        QCOMPARE(_shell->esModelo(), modelo);
        QCOMPARE(_shell->findChild<portal::InicioSection *>()->vista(), vista);
    }

    void signOut()
    {
        signIn(kPersonaEstudiante);
        openShell();
        _shell->setTab(4);
        QWidget *fila = _shell->findChild<QWidget *>("filaCerrarSesion");
        QVERIFY(fila);
        QTest::mouseClick(fila, Qt::LeftButton);
        QTRY_VERIFY(_nav->top() && _nav->top()->objectName() == "logoutSheet");
        // A plain click, pressed and released at once with no hold, is expected to be enough to
        // confirm.
        QTest::mouseClick(_nav->top()->findChild<HoldConfirmButton *>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!_shell, 10000);
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(count<LoginScreen>(), 1);
        QCOMPARE(_backend.count("POST logout"), 1);
        // Signing out must clear the session in memory and also the saved password, or the next
        // start could sign in again silently.
        QVERIFY(!PortalAuthService::instance().sessionPersona());
        QVERIFY(!PortalAuthService::instance().savedPassword());
    }

    // The photo viewer: nothing for an empty address; otherwise a dialog 12 logical pixels
    // from every edge of the window, which its close button and a tap outside close.
    void photoViewer()
    {
        _window->resize(390, 844);
        _nav->resize(_window->size());
        signIn(kPersonaEstudiante);
        openShell();
        const int depth = _nav->depth();
        // Nothing may be pushed for an empty address, so the depth is compared at once, without
        // waiting.
        portal::verFotoPortal(_nav, QString());
        QCOMPARE(_nav->depth(), depth);
        portal::verFotoPortal(_nav, _stub.baseUrl() + QStringLiteral("/uploads/foto.jpg"));
        QTRY_COMPARE(_nav->depth(), depth + 1);
        QWidget *visor = _nav->top();
        // Lets pending layout and move events run before the geometry is read.
        QCoreApplication::processEvents();
        const QRect r(visor->mapTo(_nav, QPoint()), visor->size());
        // In the 390 by 844 window this is a rectangle at (12, 12) of 366 by 820.
        QCOMPARE(r, _nav->rect().adjusted(12, 12, -12, -12));
        QTest::mouseClick(visor->findChild<QToolButton *>("cerrarVisor"), Qt::LeftButton);
        QTRY_COMPARE(_nav->depth(), depth);
    }

    // The password dialog takes its width where the window has room and narrows with a
    // phone-wide one: its fields and buttons stay inside it.
    void passwordDialogFitsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 390;
        QTest::newRow("desktop") << 1280;
    }
    void passwordDialogFitsTheWindow()
    {
        QFETCH(int, width);
        // Sized before the dialog opens, so this covers the width it takes on opening and not a
        // later resize.
        _window->resize(width, 844);
        _nav->resize(_window->size());
        QWidget *d = openPasswordDialog();
        QVERIFY(d);
        QCoreApplication::processEvents();
        const QRect inNav(d->mapTo(_nav, QPoint()), d->size());
        QVERIFY2(_nav->rect().contains(inNav), qPrintable(QString::number(inNav.right())));
        // At most 380 wide, with 48 pixels kept free in total: the phone row gives min(380, 342) =
        // 342, the desktop row min(380, 1232) = 380.
        QCOMPARE(d->width(), std::min(380, width - 48));
        for (const char *name : {"actualEdit", "repiteEdit", "guardarPassword"}) {
            auto *w = d->findChild<QWidget *>(QString::fromLatin1(name));
            // The widget's right edge in the dialog's coordinates; the dialog's own width is the
            // limit.
            QVERIFY2(w->mapTo(d, QPoint(w->width(), 0)).x() <= d->width(), name);
        }
    }

    void passwordChangeKeepsSavedPasswordInStep()
    {
        QWidget *d = openPasswordDialog();
        QVERIFY(d);
        // The line edit inside each field carries the field's name plus "Edit", so "nueva" finds
        // "nuevaEdit".
        const auto edit = [d](const char *name) {
            return d->findChild<QLineEdit *>(QString::fromLatin1(name) + "Edit");
        };
        QCOMPARE(edit("nueva")->echoMode(), QLineEdit::Password);
        auto *guardar = d->findChild<QPushButton *>("guardarPassword");
        auto *error = d->findChild<QLabel *>("dialogError");

        // Seven characters, also with a different repetition: the length first.
        edit("actual")->setText("Clave.Vieja1");
        edit("nueva")->setText("1234567");
        edit("repite")->setText("otra");
        QTest::mouseClick(guardar, Qt::LeftButton);
        QCOMPARE(error->text(), QString("La nueva contraseña debe tener al menos 8 caracteres"));
        // A trailing space counts and must be repeated.
        edit("nueva")->setText("1234567 ");
        edit("repite")->setText("1234567");
        QTest::mouseClick(guardar, Qt::LeftButton);
        QCOMPARE(error->text(), QString("Las contraseñas no coinciden"));
        // Both refusals so far came from the dialog itself; nothing was sent.
        QCOMPARE(_backend.count("POST password"), 0);

        // Refused: the server's text, the button back.
        _backend.set("password", R"({"ok":false,"error":"La contraseña actual no es correcta."})");
        edit("repite")->setText("1234567 ");
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_COMPARE(error->text(), QString("La contraseña actual no es correcta."));
        QTRY_VERIFY(guardar->isEnabled());
        // A refused change must leave the saved password alone, or the next silent sign-in would
        // use one the server does not know.
        QCOMPARE(PortalAuthService::instance().savedPassword().value_or(""),
                 QString("Clave.Vieja1"));

        _backend.set("password", R"({"ok":true,"msg":"Contraseña actualizada."})");
        // Nothing is typed again: the fields kept their text after the refusal, so this sends the
        // same values a second time.
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_VERIFY(!top("dialogoPassword"));
        // One refused and one accepted request, hence 2. The space at the end of the searched text
        // is part of the password and shows that it reached the server untrimmed.
        QCOMPARE(_backend.count("POST password password_actual=Clave.Vieja1 "
                                "password_nueva=1234567 "),
                 2);
        QCOMPARE(ui::currentSnackText(_nav), QString("Contraseña actualizada"));
        // The next silent sign-in uses the new password.
        QCOMPARE(PortalAuthService::instance().savedPassword().value_or(""), QString("1234567 "));
        // Read straight from the secret store, so the change is proved there as well as in the
        // service's own copy.
        QCOMPARE(QCoro::waitFor(SecretStore::instance().read("portal_password")).value_or(""),
                 QString("1234567 "));
    }

    void deletion_data()
    {
        // Whether the dialog is closed while the deletion request is still unanswered. Both rows
        // must end the same way.
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("dialog open") << false;
        QTest::newRow("dialog closed before the reply") << true;
    }
    void deletion()
    {
        QFETCH(bool, closeFirst);
        signIn(kPersonaEstudiante);
        openShell();
        _shell->setTab(4);
        auto *fila = _shell->findChild<QWidget *>("fila:Eliminar mi cuenta");

        // "Cancelar" in the warning sends nothing and opens nothing.
        QTest::mouseClick(fila, Qt::LeftButton);
        QTRY_VERIFY(top("avisoEliminar"));
        QTest::mouseClick(boton(top("avisoEliminar"), "Cancelar"), Qt::LeftButton);
        QTRY_VERIFY(!top("avisoEliminar"));
        // Cancelling must not lead on to the password step either.
        QVERIFY(!top("confirmarEliminar"));

        QTest::mouseClick(fila, Qt::LeftButton);
        QTRY_VERIFY(top("avisoEliminar"));
        QTest::mouseClick(top<QPushButton>("continuarEliminar"), Qt::LeftButton);
        QTRY_VERIFY(top("confirmarEliminar"));
        QWidget *d = top("confirmarEliminar");
        auto *campo = d->findChild<QLineEdit *>("passwordEliminarEdit");
        QCOMPARE(campo->echoMode(), QLineEdit::Password);

        _backend.set("eliminar_cuenta", R"({"ok":false,"error":"La contraseña no es correcta."})");
        campo->setText("mala");
        QTest::mouseClick(d->findChild<QPushButton *>("eliminarCuenta"), Qt::LeftButton);
        QTRY_COMPARE(d->findChild<QLabel *>("dialogError")->text(),
                     QString("La contraseña no es correcta."));
        // A wrong password ends nothing: the person is still signed in and the same dialog takes
        // the next try.
        QVERIFY(PortalAuthService::instance().sessionPersona());

        _backend.set("eliminar_cuenta",
                     R"({"ok":true,"msg":"Tu acceso al portal fue eliminado."})");
        campo->setText("Clave.Vieja1");
        QTest::mouseClick(d->findChild<QPushButton *>("eliminarCuenta"), Qt::LeftButton);
        // Popped right after the click, before the test waits on the event loop again, so the
        // reply finds the dialog already gone. The sign-out, the sign-in screen and the message
        // must not depend on it.
        if (closeFirst)
            QVERIFY(_nav->maybePop());
        QTRY_VERIFY_WITH_TIMEOUT(!PortalAuthService::instance().sessionPersona(), 10000);
        QVERIFY(!PortalAuthService::instance().savedCorreo());
        QVERIFY(!PortalAuthService::instance().savedPassword());
        QTRY_COMPARE(count<LoginScreen>(), 1);
        QCOMPARE(_nav->depth(), 1);
        // The server's own text, looked up from the navigator because the shell and the dialog are
        // no longer on it.
        QCOMPARE(ui::currentSnackText(_nav), QString("Tu acceso al portal fue eliminado."));
    }

    void themeStaysOnTheDevice()
    {
        signIn(kPersonaEstudiante);
        openShell();
        _shell->setTab(4);
        auto *claro = _shell->findChild<QPushButton *>("temaClaro");
        auto *oscuro = _shell->findChild<QPushButton *>("temaOscuro");
        // Dark is the expected start. The test ends by choosing dark again, so it leaves the mode
        // as it found it.
        QVERIFY(oscuro->isChecked());
        QTest::mouseClick(claro, Qt::LeftButton);
        // Checked right after the click with no wait: the mode changes at once and does not depend
        // on a reply.
        QCOMPARE(AuthService::instance().themeMode(), ThemeMode::Light);
        QVERIFY(claro->isChecked());
        QTest::mouseClick(oscuro, Qt::LeftButton);
        QCOMPARE(AuthService::instance().themeMode(), ThemeMode::Dark);
        // A request to the staff profile would be in flight now.
        QCOMPARE(AuthService::instance().backgroundRequests(), 0);
        // Completes the check above: that one sees a request still under way, this one a request
        // that has already arrived.
        QCOMPARE(_backend.count("POST mi_perfil"), 0);
    }
};

// Supplies main() for the class. The .moc include after it is needed because a Q_OBJECT class
// defined in a .cpp file has its meta-object code compiled in with that file.
BRIVANA_TEST_MAIN(TestPortalShell)
#include "tst_portal_shell.moc"
