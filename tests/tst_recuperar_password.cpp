// The password recovery and invitation screen against the in-process server: the three
// steps, the invitation, the checks before a request, the code field, the countdown, one
// request at a time, and the e-mail handed back as the route's result.

#include "support/portal_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "screens/auth/recuperar_password_screen.h"
#include "services/server_config.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_text_field.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

using namespace brivana;
using namespace std::chrono_literals;

namespace {

// Staff requests go here; portal accounts use test::kPortalPath, and bodies() accepts both.
const QString kPath = QStringLiteral("/desktop/api/recuperar_password.php");
// Already in lower case, the form in which the screen is expected to send and return it.
const QString kDocente = QStringLiteral("docente@brivana.test");
const QString kInvitada = QStringLiteral("invitada@brivana.test");
const QString kCorreoInvalido = QStringLiteral("Escribe un correo válido");

// A window whose navigator shows a root page with the screen pushed on top, as the sign-in
// screen opens it; keeps what the route is popped with.
class Harness {
public:
    Harness(bool portal, bool invitacion, std::optional<QString> correo)
    {
        // The root page goes in before the screen, so that leaving the screen brings the depth
        // back to 1.
        nav.resize(390, 844);
        nav.pushDetached(new QWidget);
        screen = new RecuperarPasswordScreen(portal, invitacion, std::move(correo));
        // The countdown moves only when a test moves it.
        screen->setCountdownInterval(1h);
        // The coroutine starts at once and runs until it waits for the route. The returned task
        // can be dropped, since QCoro lets the coroutine finish without it.
        track(nav.push(screen), outcome);
        nav.show();
        // The window must be on screen before a case asks about focus or visibility.
        exposed = QTest::qWaitForWindowExposed(&nav);
    }

    // Null when the screen is gone or has no such child. Most callers use the result unchecked, so
    // they call it while the screen is open.
    template <class T = QWidget> T *child(const QString &name) const
    {
        return screen ? screen->findChild<T *>(name) : nullptr;
    }
    QLineEdit *field(const QString &name) const { return child<QLineEdit>(name); }
    QPushButton *button(const QString &name) const { return child<QPushButton>(name); }

    // The text of a message box, or none while it is closed.
    std::optional<QString> message(const QString &box) const
    {
        // isHidden() reads the box's own flag, so an open box counts even while the page around it
        // is not shown; isVisible() would miss it.
        if (child(box)->isHidden())
            return std::nullopt;
        return child<QLabel>(box == QLatin1String("errorBox") ? QStringLiteral("errorText")
                                                              : QStringLiteral("infoText"))
            ->text();
    }
    std::optional<QString> error() const { return message(QStringLiteral("errorBox")); }
    std::optional<QString> info() const { return message(QStringLiteral("infoBox")); }

    // Runs the event loop until the request ends or the screen is gone. It returns at once if
    // nothing is loading, so call it after the action that sends.
    bool idle() const
    {
        return QTest::qWaitFor([this] { return !screen || !screen->loading(); }, 10000);
    }
    // Finds QPushButton objects alone; the back button is a QToolButton, and the case that needs
    // it clicks it directly.
    void click(const QString &name) const { QTest::mouseClick(button(name), Qt::LeftButton); }

    // The route may complete after the harness is gone (the navigator resumes its waiter
    // from a posted event), so what it is popped with lives apart.
    struct Outcome {
        // Needed beside result, because an invalid QVariant is both the starting value and what a
        // route left without an answer gives.
        bool done = false;
        QVariant result;
    };
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
    ui::Navigator nav;
    // The navigator may delete the screen once it is popped; this then turns null, and the helpers
    // test for it.
    QPointer<RecuperarPasswordScreen> screen;
    bool exposed = false;

private:
    // Static, with its arguments by value, so the coroutine holds its own share of the outcome and
    // does not touch the harness after a wait.
    static QCoro::Task<void> track(QCoro::Task<QVariant> route, std::shared_ptr<Outcome> out)
    {
        // Stored before done is set, since the cases wait for done and then read the result.
        out->result = co_await std::move(route);
        out->done = true;
    }
};

// Typed key by key, any character (QTest::keyClicks takes Latin-1 letters only).
void type(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // The key code is 0 because the line edit inserts the event's text, which can be any
        // character, such as ñ.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// The last step, reached without the server: for checks made before anything is sent.
RecuperarPasswordScreen::Preview stepTwo()
{
    RecuperarPasswordScreen::Preview state;
    // Goes to Harness::screen's preview(), which jumps straight to this step; the address and the
    // code are those the earlier steps would have gathered.
    state.paso = 2;
    state.email = kDocente;
    state.codigo = QStringLiteral("123456");
    return state;
}

// Splits the body at "&" and each pair at its first "=", then decodes the value. "+" becomes a
// blank before the percent decoding, so an encoded plus survives: "a%2Bb+c" gives "a+b c". A field
// that is absent gives an empty string, the same as one sent empty.
QString formField(const std::string &body, const QString &name)
{
    for (const QString &pair : QString::fromStdString(body).split(QLatin1Char('&'))) {
        const auto eq = pair.indexOf(QLatin1Char('='));
        if (pair.left(eq) == name)
            return QUrl::fromPercentEncoding(
                pair.mid(eq + 1).replace(QLatin1Char('+'), ' ').toUtf8());
    }
    return {};
}

} // namespace

// One server lives through all cases, and init() clears just its request log, so codes and changed
// passwords carry over from case to case. Each case builds its own Harness, types and clicks as a
// user would, waits with idle() where a request is expected, and then checks the step, the
// messages and the bodies the server received. Cases about local checks end by showing that the
// log is still empty.
class TestRecuperarPassword : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;

    // Requests of one action that reached the server.
    std::vector<std::string> bodies(const QString &accion) const
    {
        std::vector<std::string> out;
        // Takes staff and portal paths together and compares the decoded action in full, so
        // "recuperar_solicitar" does not count as "solicitar". The bodies keep the order in which
        // the requests came in.
        for (const auto &r : _server->requests()) {
            const QString path = QString::fromStdString(r.path);
            if (r.method == "POST" && (path == kPath || path == test::kPortalPath) &&
                formField(r.body, QStringLiteral("accion")) == accion)
                out.push_back(r.body);
        }
        return out;
    }

    // Staff and portal codes are looked up in different places. Both give the latest code for the
    // address, so call this after the request that should have produced it.
    QString codeFor(const QString &email, bool portal) const
    {
        return portal ? test::lastPortalCode(*_server, email) : _server->lastCode(email);
    }

    // From step 0 to step 1 with a code on its way.
    void askForCode(Harness &h, const QString &email)
    {
        // Typing adds to what the field already holds, so a harness opened with an address passes
        // an empty string here. A failed check by default leaves this helper alone, not the
        // calling case.
        QTest::keyClicks(h.field(QStringLiteral("emailField")), email);
        h.click(QStringLiteral("enviarButton"));
        QVERIFY(h.idle());
        QCOMPARE(h.screen->paso(), 1);
    }

private slots:
    void initTestCase()
    {
        // One server for every case: the same accounts ask for many codes.
        test::TestServer::Config config;
        // Must be set before the server is built from it. The staff account alone asks for six
        // codes in this class, three of them in countdown(), so a low limit would make later cases
        // depend on earlier ones.
        config.limits.codeRequestsPerAccount.free = 1000;
        _server = std::make_unique<test::TestServer>(config);
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
    }

    void init() { _server->clearRequests(); }

    // The typed addresses carry blanks and capitals on purpose; the last column is the form
    // expected in the request, on the screen and in the result.
    void recoveryThroughAllSteps_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("email");
        QTest::newRow("staff") << false << QStringLiteral("  Docente@Brivana.TEST ") << kDocente;
        QTest::newRow("portal") << true << QStringLiteral(" Estudiante@brivana.test")
                                << test::kEstudianteCorreo;
    }
    void recoveryThroughAllSteps()
    {
        QFETCH(bool, portal);
        QFETCH(QString, typed);
        QFETCH(QString, email);
        Harness h(portal, false, std::nullopt);
        QCOMPARE(h.child<QLabel>(QStringLiteral("appBarTitle"))->text(),
                 QStringLiteral("Recuperar contraseña"));
        QCOMPARE(h.screen->paso(), 0);
        QVERIFY(h.child(QStringLiteral("vistaCorreo"))->isVisible());
        QVERIFY(h.child(QStringLiteral("emailField"))->hasFocus());
        // Opening the screen sends nothing by itself.
        QVERIFY(_server->requests().empty());

        // The address goes out trimmed and in lower case, and the step names it so.
        askForCode(h, typed);
        QCOMPARE(h.child(QStringLiteral("pasos"))->property("paso").toInt(), 1);
        QVERIFY(h.child(QStringLiteral("vistaCodigo"))->isVisible());
        QVERIFY(!h.child(QStringLiteral("vistaCorreo"))->isVisible());
        // The sentence is conditional: it does not tell whether the address has an account.
        QCOMPARE(
            h.info(),
            QStringLiteral("Si el correo está registrado, te enviamos un código de 6 dígitos."));
        QCOMPARE(h.error(), std::nullopt);
        QCOMPARE(h.child<QLabel>(QStringLiteral("codigoTexto"))->text(),
                 QStringLiteral("Enviamos un código de 6 dígitos a ") + email +
                     QStringLiteral(". Vence en 30 minutos."));
        if (!portal) {
            const auto sent = bodies(QStringLiteral("solicitar"));
            QCOMPARE(sent.size(), std::size_t(1));
            // Comparing the whole body fixes the order of the fields and the encoding as well,
            // with "@" sent as "%40".
            QCOMPARE(QString::fromStdString(sent.front()),
                     QStringLiteral("accion=solicitar&email=docente%40brivana.test"));
        } else {
            const auto sent = bodies(QStringLiteral("recuperar_solicitar"));
            QCOMPARE(sent.size(), std::size_t(1));
            QCOMPARE(formField(sent.front(), QStringLiteral("correo")), email);
        }

        // The sixth digit runs the check.
        const QString code = codeFor(email, portal);
        // With an empty code nothing would be typed, and the case would fail further on with a
        // less telling message.
        QVERIFY(!code.isEmpty());
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), code);
        // No button was clicked: the sixth digit alone has started the request being waited for.
        QVERIFY(h.idle());
        QCOMPARE(h.screen->paso(), 2);
        // The notice about the sent code belongs to the step before and goes when the step
        // changes.
        QCOMPARE(h.info(), std::nullopt);
        QVERIFY(h.child(QStringLiteral("passwordField"))->hasFocus());

        const QString nueva = QStringLiteral("Nueva.Clave9");
        QTest::keyClicks(h.field(QStringLiteral("passwordField")), nueva);
        QTest::keyClicks(h.field(QStringLiteral("repetirField")), nueva);
        QCOMPARE(h.child<BvTextField>(QStringLiteral("repetirInput"))->message(), QString());
        h.click(QStringLiteral("guardarButton"));
        // The route completes through the event loop after the server's reply, so the result is
        // waited for, not read at once.
        QTRY_VERIFY(h.outcome->done);
        QCOMPARE(h.outcome->result, QVariant(email));
        // Read from the navigator, as the message outlives the screen that caused it.
        QCOMPARE(ui::currentSnackText(&h.nav),
                 QStringLiteral("Contraseña actualizada. Ya puedes ingresar."));
        // The screen leaves the stack first and may be deleted later, so either state counts as
        // closed.
        QVERIFY(h.screen.isNull() || !h.nav.contains(h.screen));

        if (!portal) {
            const auto cambio = bodies(QStringLiteral("cambiar"));
            QCOMPARE(cambio.size(), std::size_t(1));
            // The code goes out a second time with the new password, although the step before has
            // already checked it.
            QCOMPARE(QString::fromStdString(cambio.front()),
                     QStringLiteral("accion=cambiar&email=docente%40brivana.test&codigo=") + code +
                         QStringLiteral("&password=Nueva.Clave9"));
        } else {
            // The code test sends the password empty; the change sends it as typed.
            const auto cambios = bodies(QStringLiteral("recuperar_cambiar"));
            // The portal tests the code and changes the password through the same action, so one
            // request comes from the sixth digit and the other from the save button.
            QCOMPARE(cambios.size(), std::size_t(2));
            QCOMPARE(formField(cambios[0], QStringLiteral("password")), QString());
            QCOMPARE(formField(cambios[1], QStringLiteral("password")), nueva);
        }
    }

    // An invited person already has a code by mail, so the screen skips step 0 and must open
    // without asking for another.
    void invitationOpensAtTheCode()
    {
        Harness h(false, true, kInvitada);
        QCOMPARE(h.child<QLabel>(QStringLiteral("appBarTitle"))->text(),
                 QStringLiteral("Activa tu acceso"));
        QCOMPARE(h.screen->paso(), 1);
        QVERIFY(h.child(QStringLiteral("vistaCodigo"))->isVisible());
        // In an invitation the address is edited beside the code, which is why the button that
        // goes back to change it does not exist here.
        QVERIFY(h.child(QStringLiteral("emailField"))->isVisible());
        QCOMPARE(h.field(QStringLiteral("emailField"))->text(), kInvitada);
        QVERIFY(h.child(QStringLiteral("codigoField"))->hasFocus());
        QCOMPARE(h.child(QStringLiteral("cambiarCorreoButton")), nullptr);
        QCOMPARE(h.button(QStringLiteral("reenviarButton"))->text(),
                 QStringLiteral("Pedir código nuevo"));
        // No code was requested from this screen, so no countdown holds the button back.
        QVERIFY(h.button(QStringLiteral("reenviarButton"))->isEnabled());
        QVERIFY(_server->requests().empty());

        // The code of the invitation mail, logged when the account was seeded.
        const QString code = _server->lastCode(kInvitada);
        QVERIFY(!code.isEmpty());
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), code);
        QVERIFY(h.idle());
        QCOMPARE(h.screen->paso(), 2);
        // Blanks inside a password are accepted.
        QTest::keyClicks(h.field(QStringLiteral("passwordField")),
                         QStringLiteral("Mi acceso 2024"));
        QTest::keyClicks(h.field(QStringLiteral("repetirField")), QStringLiteral("Mi acceso 2024"));
        // Enter in the repeat field saves, just as the button does in the recovery case.
        QTest::keyClick(h.field(QStringLiteral("repetirField")), Qt::Key_Return);
        QTRY_VERIFY(h.outcome->done);
        QCOMPARE(h.outcome->result, QVariant(kInvitada));
        QCOMPARE(ui::currentSnackText(&h.nav),
                 QStringLiteral("Tu acceso quedó activado. Ya puedes ingresar."));
    }

    // The rows alternate between the button and Enter, so both ways of sending go through the same
    // check. Three blanks are treated as an invalid address too.
    void invalidEmailIsNotSent_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::newRow("no at sign, button") << QStringLiteral("docente.brivana.test") << false;
        QTest::newRow("no dot after the at, Enter") << QStringLiteral("docente@brivana") << true;
        QTest::newRow("blank inside") << QStringLiteral("do cente@brivana.test") << false;
        QTest::newRow("only blanks, Enter") << QStringLiteral("   ") << true;
    }
    void invalidEmailIsNotSent()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        Harness h(false, false, std::nullopt);
        QTest::keyClicks(h.field(QStringLiteral("emailField")), typed);
        if (enter)
            QTest::keyClick(h.field(QStringLiteral("emailField")), Qt::Key_Return);
        else
            h.click(QStringLiteral("enviarButton"));
        // Read without waiting, because the refusal happens on the screen within the click or key
        // press itself.
        QCOMPARE(h.error(), kCorreoInvalido);
        QCOMPARE(h.screen->paso(), 0);
        // The text stays as typed, blanks included, so it can be corrected.
        QCOMPARE(h.field(QStringLiteral("emailField"))->text(), typed);
        QVERIFY(_server->requests().empty());
    }

    // An invitation opened without an e-mail: the code cannot be tested and no new code can
    // be asked for until the address is valid.
    void invitationWithoutEmail()
    {
        Harness h(false, true, std::nullopt);
        QCOMPARE(h.field(QStringLiteral("emailField"))->text(), QString());
        QVERIFY(!h.button(QStringLiteral("reenviarButton"))->isEnabled());
        // The sixth digit starts the check as usual, which then stops at the empty address before
        // any request.
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), QStringLiteral("123456"));
        QCOMPARE(h.error(), kCorreoInvalido);
        // Still invalid, as there is no dot after the at sign.
        QTest::keyClicks(h.field(QStringLiteral("emailField")), QStringLiteral("alguien@brivana"));
        QVERIFY(!h.button(QStringLiteral("reenviarButton"))->isEnabled());
        QTest::keyClicks(h.field(QStringLiteral("emailField")), QStringLiteral(".test"));
        QVERIFY(h.button(QStringLiteral("reenviarButton"))->isEnabled());
        QVERIFY(_server->requests().empty());
    }

    void wrongCodeKeepsTheStep()
    {
        Harness h(false, false, kDocente);
        // The address is already in the field, so nothing more is typed.
        askForCode(h, QString());
        const std::optional<QString> sent = h.info();
        QVERIFY(sent);
        const QString code = _server->lastCode(kDocente);
        QString wrong = code;
        // Changes just the first digit and keeps it a digit: a code starting with 3 becomes one
        // starting with 4, and a leading 9 becomes 1. The result has six digits, so it reaches the
        // server, and cannot equal the real code.
        wrong[0] = code[0] == QLatin1Char('9') ? QLatin1Char('1') : QChar(code[0].unicode() + 1);

        QTest::keyClicks(h.field(QStringLiteral("codigoField")), wrong);
        QVERIFY(h.idle());
        QCOMPARE(h.error(), QStringLiteral("El código no es válido o ya venció."));
        // The gold message of the request stays below the red one.
        QCOMPARE(h.info(), sent);
        QCOMPARE(h.screen->paso(), 1);
        // The rejected code stays in the field for correction instead of being cleared.
        QCOMPARE(h.field(QStringLiteral("codigoField"))->text(), wrong);

        // Five digits are refused before anything is sent.
        h.field(QStringLiteral("codigoField"))->selectAll();
        // The selection made above is replaced by the first key, leaving the first five digits of
        // the right code.
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), code.left(5));
        h.click(QStringLiteral("continuarButton"));
        QCOMPARE(h.error(), QStringLiteral("El código tiene 6 dígitos"));
        // Still the one request of the wrong code; the click with five digits added none.
        QCOMPARE(bodies(QStringLiteral("verificar")).size(), std::size_t(1));

        // The right one still opens the last step.
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), code.right(1));
        // The last digit completed the five already there, and reaching six starts a new check
        // after the earlier failure.
        QVERIFY(h.idle());
        QCOMPARE(h.screen->paso(), 2);
        QCOMPARE(h.error(), std::nullopt);
    }

    // Other characters are dropped before the length is cut to six. "Código: 98-76-54." therefore
    // keeps 987654, which a cut made first would have lost.
    void codeFieldKeepsDigits_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("kept");
        QTest::newRow("pasted pairs")
            << QStringLiteral("12 34 56") << true << QStringLiteral("123456");
        QTest::newRow("pasted, too many")
            << QStringLiteral("1234567890") << true << QStringLiteral("123456");
        QTest::newRow("pasted with text")
            << QStringLiteral("Código: 98-76-54.") << true << QStringLiteral("987654");
        QTest::newRow("typed with letters")
            << QStringLiteral("1a2-3 b") << false << QStringLiteral("123");
        QTest::newRow("typed, seven digits")
            << QStringLiteral("1234567") << false << QStringLiteral("123456");
    }
    void codeFieldKeepsDigits()
    {
        QFETCH(QString, input);
        QFETCH(bool, paste);
        QFETCH(QString, kept);
        // Without an e-mail the check stops at once with its own message, which shows it ran.
        Harness h(false, true, std::nullopt);
        QLineEdit *codigo = h.field(QStringLiteral("codigoField"));
        if (paste) {
            // Pasting goes through the real clipboard and Ctrl+V, since pasted text arrives in one
            // piece and not key by key.
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(codigo, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(codigo, input);
        }
        QCOMPARE(codigo->text(), kept);
        // Six digits must have started the check and shorter input must not: "1a2-3 b" keeps 123
        // and shows no error. With seven typed digits the check runs at the sixth and the seventh
        // is not taken.
        QCOMPARE(h.error(), kept.size() == 6 ? std::optional(kCorreoInvalido) : std::nullopt);
    }

    // underRepeat is the message below the repeat field while typing, onSave the one in the red
    // box after the click.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("underRepeat");
        QTest::addColumn<QString>("onSave");
        QTest::newRow("repeat ends in a space")
            << QStringLiteral("Clave.Segura1") << QStringLiteral("Clave.Segura1 ")
            << QStringLiteral("No coincide") << QStringLiteral("Las contraseñas no coinciden");
        // An empty repeat shows nothing below the field, as the person may not have reached it
        // yet, but saving is still refused.
        QTest::newRow("repeat empty") << QStringLiteral("Clave.Segura1") << QString() << QString()
                                      << QStringLiteral("Las contraseñas no coinciden");
        // Both checks would fail on save, as "Corta.1" has seven characters and the repeat
        // differs; the length is reported first.
        QTest::newRow("seven characters, before the repeat")
            << QStringLiteral("Corta.1") << QStringLiteral("otra") << QStringLiteral("No coincide")
            << QStringLiteral("La contraseña debe tener al menos 8 caracteres");
    }
    void passwordChecks()
    {
        QFETCH(QString, password);
        QFETCH(QString, repeat);
        QFETCH(QString, underRepeat);
        QFETCH(QString, onSave);
        Harness h(false, false, std::nullopt);
        // Jumps to the last step with no request, so the empty log at the end proves that the
        // refusals are local.
        h.screen->preview(stepTwo());
        QTest::keyClicks(h.field(QStringLiteral("passwordField")), password);
        QTest::keyClicks(h.field(QStringLiteral("repetirField")), repeat);
        QCOMPARE(h.child<BvTextField>(QStringLiteral("repetirInput"))->message(), underRepeat);
        h.click(QStringLiteral("guardarButton"));
        QCOMPARE(h.error(), onSave);
        QCOMPARE(h.screen->paso(), 2);
        QCOMPARE(h.field(QStringLiteral("passwordField"))->text(), password);
        QVERIFY(_server->requests().empty());
    }

    // The rows fit one point each for eight characters, mixed case, a digit and a sign. "Abcdef1!"
    // earns all four; "cañón123" earns three, for length, digits and the accented letters counted
    // as signs.
    void strength_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QVariant>("score");
        QTest::addColumn<QString>("label");
        // An empty field has no score at all, an invalid value, which differs from the score 0 of
        // "abc".
        QTest::newRow("empty") << QString() << QVariant() << QString();
        QTest::newRow("three lower")
            << QStringLiteral("abc") << QVariant(0) << QStringLiteral("Muy corta");
        // Scores 0 and 1 share a label, so the score is compared as well.
        QTest::newRow("eight lower")
            << QStringLiteral("abcdefgh") << QVariant(1) << QStringLiteral("Muy corta");
        QTest::newRow("eight lower and digits")
            << QStringLiteral("abcdef12") << QVariant(2) << QStringLiteral("Débil");
        QTest::newRow("upper, lower, digit")
            << QStringLiteral("Abcdefg1") << QVariant(3) << QStringLiteral("Buena");
        QTest::newRow("and a sign")
            << QStringLiteral("Abcdef1!") << QVariant(4) << QStringLiteral("Fuerte");
        QTest::newRow("accents count as signs")
            << QStringLiteral("cañón123") << QVariant(3) << QStringLiteral("Buena");
    }
    void strength()
    {
        QFETCH(QString, password);
        QFETCH(QVariant, score);
        QFETCH(QString, label);
        Harness h(false, false, std::nullopt);
        h.screen->preview(stepTwo());
        // "cañón123" holds letters outside what keyClicks can type, hence the helper.
        type(h.field(QStringLiteral("passwordField")), password);
        QWidget *meter = h.child(QStringLiteral("fuerza"));
        QCOMPARE(meter->property("score"), score);
        QCOMPARE(meter->accessibleName(), label);
    }

    // The harness sets the timer to one hour, so the seconds pass through advanceCountdown() and
    // the labels can be checked exactly.
    void countdown()
    {
        Harness h(false, false, std::nullopt);
        askForCode(h, kDocente);
        // Two digits are too few to start a check; they are here to be found again after the trip
        // back to the address.
        QTest::keyClicks(h.field(QStringLiteral("codigoField")), QStringLiteral("12"));
        QPushButton *reenviar = h.button(QStringLiteral("reenviarButton"));
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar en 60s"));
        QVERIFY(!reenviar->isEnabled());
        h.screen->advanceCountdown();
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar en 59s"));
        // From 59 down to 1, the last second at which the button must still be disabled.
        h.screen->advanceCountdown(58);
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar en 1s"));
        QVERIFY(!reenviar->isEnabled());
        h.screen->advanceCountdown();
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar código"));
        QVERIFY(reenviar->isEnabled());
        h.screen->advanceCountdown(5); // stopped at 0
        QCOMPARE(h.screen->cuenta(), 0);

        // Asking again restarts the count from 60 and replaces the first notice with its own.
        h.click(QStringLiteral("reenviarButton"));
        QVERIFY(h.idle());
        QCOMPARE(h.info(), QStringLiteral("Te enviamos un código nuevo."));
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar en 60s"));

        // Back to the address: both messages go, the typed code stays, and a request from
        // there is not held back by the countdown.
        h.screen->advanceCountdown(10);
        h.click(QStringLiteral("cambiarCorreoButton"));
        QCOMPARE(h.screen->paso(), 0);
        QCOMPARE(h.info(), std::nullopt);
        QCOMPARE(h.error(), std::nullopt);
        h.click(QStringLiteral("enviarButton"));
        QVERIFY(h.idle());
        QCOMPARE(h.screen->paso(), 1);
        QCOMPARE(reenviar->text(), QStringLiteral("Reenviar en 60s"));
        QCOMPARE(h.field(QStringLiteral("codigoField"))->text(), QStringLiteral("12"));
        // The first request, the resend and the one sent again from the address step.
        QCOMPARE(bodies(QStringLiteral("solicitar")).size(), std::size_t(3));

        // The screen's own timer runs it down to the plain label and stops.
        h.screen->setCountdownInterval(1ms);
        // Sixty ticks of one millisecond; the limit is generous for slow machines.
        QTRY_COMPARE_WITH_TIMEOUT(reenviar->text(), QStringLiteral("Reenviar código"), 10000);
        QVERIFY(reenviar->isEnabled());
    }

    // While a code is being checked, a new sixth digit, Enter and the button start nothing.
    void oneCheckAtATime()
    {
        Harness h(false, false, kDocente);
        askForCode(h, QString());
        const QString code = _server->lastCode(kDocente);
        // A code that fails keeps the screen at this step, where extra requests would show. The
        // second choice covers the case that the real code is all zeros.
        const QString wrong =
            code == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
        QLineEdit *codigo = h.field(QStringLiteral("codigoField"));
        QTest::keyClicks(codigo, wrong);
        QVERIFY(h.screen->loading());
        QVERIFY(!h.button(QStringLiteral("continuarButton"))->isEnabled());
        // Going from six digits to five and back to six is what normally starts a check; here one
        // is still in flight.
        QTest::keyClick(codigo, Qt::Key_Backspace);
        QTest::keyClick(codigo, Qt::Key_5);
        // The field stays editable while the code is being checked.
        QCOMPARE(codigo->text().size(), 6);
        QTest::keyClick(codigo, Qt::Key_Return);
        QVERIFY(h.idle());
        // Counted after the reply, so a check that had merely been put off until then would have
        // to start later than this.
        QCOMPARE(bodies(QStringLiteral("verificar")).size(), std::size_t(1));
        QCOMPARE(h.error(), QStringLiteral("El código no es válido o ya venció."));
    }

    // Both ways out must end the route, and with nothing for the caller to fill in.
    void leavingGivesNoResult_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("back button") << false;
    }
    void leavingGivesNoResult()
    {
        QFETCH(bool, escape);
        Harness h(false, false, kDocente);
        if (escape)
            QTest::keyClick(h.field(QStringLiteral("emailField")), Qt::Key_Escape);
        else
            QTest::mouseClick(h.child<QToolButton>(QStringLiteral("backButton")), Qt::LeftButton);
        QTRY_VERIFY(h.outcome->done);
        // Done but invalid: although the screen was opened with an address, leaving does not hand
        // it back.
        QVERIFY(!h.outcome->result.isValid());
        QCOMPARE(h.nav.depth(), 1);
    }
};

BRIVANA_TEST_MAIN(TestRecuperarPassword)
#include "tst_recuperar_password.moc"
