// The portal's own profile editor against a stub back end: the fill from the record, the dirty
// tracking with its bar and "Descartar", the telephone filter, the save's checks in order and
// its post as raw bytes, and what it keeps of values the person did not touch.

#include "support/auth_fixture.h"
#include "support/real_input.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/widget_lookup.h"

#include "screens/portal/portal_perfil.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_text_field.h"
#include "widgets/styled_label.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace brivana;
using namespace brivana::test;

namespace {

// Text that does not parse gives an empty object, so a slip in one of the records below shows up
// as an empty profile.
json::Object persona(const std::string &text)
{
    return json::parseObject(QByteArray::fromStdString(text)).value_or(json::Object());
}

// An adult whose values differ from how the screen shows them: stray blanks, lower case, another
// grammatical number, a height in centimetres, a decimal comma, mixed separators between
// languages, and a skin tone and a time availability outside the lists. The tests for the fill and
// the post rely on these exact spellings.
const std::string kAdulta =
    R"({"id":7,"nombres":"Lucía","apellidos":"Mejía","telefono":"300 1","ciudad":"Medellín",)"
    R"("fecha_nacimiento":"2000-03-04","pais_nacionalidad":"colombia ","color_ojos":"negro",)"
    R"("color_cabello":"rubios","tono_piel":"Azulada","idiomas":"Inglés, Español y chino / Japonés",)"
    R"("estatura":"174","peso":"60,0","restricciones_alimentarias":"Ninguna","alergias":"Lactosa",)"
    R"("disponibilidad_tiempo":"Alta","disponibilidad_viajar":true,"instagram":"@lu",)"
    R"("emergencia":{"nombre":"Rosa","telefono":"311","parentesco":"madre"},)"
    R"("acudiente":{"nombre":"Luis","telefono":"","correo":""},"correo":"lu@brivana.test"})";

// A minor by the flag alone, given as the text "1", with no birth date and a null guardian. The
// guardian checks must work from this.
const std::string kMenorSinFecha =
    R"({"id":8,"nombres":"Ana","es_menor_edad":"1","acudiente":null})";

// Roles for the header's badges, which the other two records lack.
const std::string kConRoles =
    R"({"id":9,"nombres":"Eva","roles":["Modelo","Actriz"],"grupo":{"nombre":"Sabatino"}})";

// Whether `img` has a pixel drawn opaque in a colour within a few steps of `c`.
bool drawsIn(const QImage &img, const QColor &c)
{
    // A single known format lets the channels be compared directly, whatever format the grab or
    // pixmap came in.
    const QImage argb = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            // Only fully opaque pixels count, so the soft edges of an icon on a transparent ground
            // cannot match. A channel of 200 accepts 188 to 212.
            const QRgb px = argb.pixel(x, y);
            if (qAlpha(px) == 255 && std::abs(qRed(px) - c.red()) <= 12 &&
                std::abs(qGreen(px) - c.green()) <= 12 && std::abs(qBlue(px) - c.blue()) <= 12)
                return true;
        }
    return false;
}

} // namespace

// One stub server serves the whole class, while the window, the navigator, the recorded bodies,
// the reply and the counter start afresh for each test. The POST handler runs on the server's
// threads, so what it shares with the tests is either guarded by the mutex or atomic.
class TestPortalPerfil : public QObject {
    Q_OBJECT

    StubServer _stub;
    // Guards _reply and _bodies, which the server's handler and the tests both use.
    std::mutex _mutex;
    std::string _reply = R"({"ok":true})";
    std::vector<std::string> _bodies;
    // Owns the navigator as its child widget, so _nav is valid only until the window is reset.
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    int _saved = 0;
    // While true, the POST handler keeps its answer back, which holds a save in its "on its way"
    // state for as long as a test needs. It is atomic because the handler reads it without the
    // lock.
    std::atomic<bool> _holdPost = false;

    // Opens the editor on a record. Its saved callback only counts, so a test can tell whether an
    // accepted save was reported and how often.
    PortalPerfilScreen *open(const std::string &p)
    {
        auto *s = new PortalPerfilScreen(persona(p), [this]() -> QCoro::Task<void> {
            ++_saved;
            co_return;
        });
        _nav->pushDetached(s);
        return s;
    }
    // Returns a copy taken under the lock. Empty means that no post has arrived since init(),
    // which checks() uses to prove that nothing was sent.
    std::string lastBody()
    {
        std::lock_guard lock(_mutex);
        return _bodies.empty() ? std::string() : _bodies.back();
    }
    // setText() emits textChanged but not textEdited and sends no key events. Tests that need real
    // typing or pasting, such as phoneFilter(), therefore drive the field themselves.
    void type(PortalPerfilScreen *s, const char *key, const QString &text)
    {
        QLineEdit *e = s->control(QString::fromLatin1(key));
        e->setText(text);
    }

private slots:
    // Registers both routes before the server starts. If a check fails here, Qt Test runs none of
    // the tests.
    void initTestCase()
    {
        // Hands out the session cookie and the token; the token must come back as "csrf=t0k" at
        // the end of each post.
        _stub.http().Get("/desktop/api/portal.php",
                         [](const httplib::Request &, httplib::Response &res) {
                             res.set_header("Set-Cookie", "APP_SESSID=stub; path=/");
                             res.set_content(R"({"ok":true,"csrf":"t0k"})", "application/json");
                         });
        _stub.http().Post("/desktop/api/portal.php",
                          [this](const httplib::Request &req, httplib::Response &res) {
                              // The wait comes before the lock. Holding the mutex while waiting
                              // would block any test that calls lastBody() in the meantime.
                              while (_holdPost)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              std::lock_guard lock(_mutex);
                              _bodies.push_back(req.body);
                              res.set_content(_reply, "application/json");
                          });
        QVERIFY(_stub.start());
        setCurrentServerConfig(ServerConfig{_stub.baseUrl(), {}});
        clearLocalState();
    }

    // Runs before each test and also before each data row, so rows cannot influence each other.
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1280, 900);
        _nav = new ui::Navigator(_window.get());
        // The navigator is a child without a layout and does not follow the window's size. Tests
        // that change the width must resize both.
        _nav->resize(_window->size());
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // Puts back the accepting reply, since refusedSaveStaysDirty() changes it for the whole
        // server.
        std::lock_guard lock(_mutex);
        _bodies.clear();
        _reply = R"({"ok":true})";
        _saved = 0;
    }

    // Runs after failed tests too, so the next init() never finds an old window.
    void cleanup() { _window.reset(); }

    void fill()
    {
        auto *s = open(kAdulta);
        // Tidying values while filling is not an edit: the height shows as 1.74 where the record
        // says 174, yet there is nothing to save.
        QVERIFY(!s->dirty());
        // The text is split at the comma, the " y " and the slash. Languages with their own button
        // lead in the list's order, so Español moves before Inglés; the rest follow and also fill
        // the field for others.
        QCOMPARE(s->control("idiomas")->text(), QString("Español, Inglés, chino, Japonés"));
        QCOMPARE(s->control("idiomas_otro")->text(), QString("chino, Japonés"));
        // 174 is taken as centimetres and becomes 1.74; "60,0" loses its comma and its empty
        // decimal.
        QCOMPARE(s->control("estatura")->text(), QString("1.74"));
        QCOMPARE(s->control("peso")->text(), QString("60"));
        // A tone outside the list is kept in the free field, so the person's value is not lost.
        QCOMPARE(s->control("piel_otro")->text(), QString("Azulada"));
        // "Ninguna" means no restriction and leaves the text empty, whereas "Lactosa" is a real
        // answer and is shown.
        QCOMPARE(s->control("restricciones_texto")->text(), QString());
        QCOMPARE(s->control("alergias_texto")->text(), QString("Lactosa"));
        // The choices are found despite case, blanks and number: "colombia " selects Colombia,
        // "negro" Negros and "rubios" Rubio.
        QCOMPARE(s->findChild<QComboBox *>("select_pais")->currentText(), QString("Colombia"));
        QCOMPARE(s->findChild<QComboBox *>("select_ojos")->currentText(), QString("Negros"));
        QCOMPARE(s->findChild<QComboBox *>("select_cabello")->currentText(), QString("Rubio"));
        QCOMPARE(s->findChild<QComboBox *>("select_parentesco")->currentText(), QString("Madre"));
        // "Alta" is not among the choices, so nothing is selected. The loaded value is still kept,
        // and postAsRawBytes() sees it sent back.
        QCOMPARE(s->findChild<QComboBox *>("select_dispTiempo")->currentIndex(), -1);
        QVERIFY(!s->findChild<QWidget *>("acudiente")->isVisible());
    }

    void dirtyTracking()
    {
        auto *s = open(kAdulta);
        QVERIFY(s->saveBar()->isHidden());
        // Blanks at the end do not make a change, so the text still equals the loaded city.
        type(s, "ciudad", "Medellín  ");
        QVERIFY(!s->dirty());
        type(s, "ciudad", "Medellia");
        QVERIFY(s->dirty());
        // The bar appears and goes with a fade, so its visibility is waited for, while dirty()
        // answers at once.
        QTRY_VERIFY(s->saveBar()->isVisible());
        type(s, "ciudad", "Medellín");
        QVERIFY(!s->dirty());
        QTRY_VERIFY(s->saveBar()->isHidden());

        // Four kinds of edit, a text, a free "otro" field, a language button and the date, so that
        // "Descartar" has to restore each of them.
        type(s, "nombres", "Otra");
        type(s, "pais_otro", "algo");
        s->findChild<QPushButton *>("idioma_Alemán")->click();
        s->elegirFechaNacimiento(QDate(1999, 1, 1));
        QVERIFY(s->dirty());
        s->findChild<QPushButton *>("descartar")->click();
        QVERIFY(!s->dirty());
        QCOMPARE(ui::currentSnackText(_nav), QString("Cambios descartados"));
        QCOMPARE(s->control("nombres")->text(), QString("Lucía"));
        QCOMPARE(s->control("pais_otro")->text(), QString());
        QCOMPARE(s->control("idiomas")->text(), QString("Español, Inglés, chino, Japonés"));
        // Position 3 is the birth date, in the order the post uses: nombres, apellidos, telefono,
        // fecha_nacimiento. Moving a field in that list breaks this index.
        QCOMPARE(s->camposGuardado().value(3).second, QString("2000-03-04"));
        QTRY_VERIFY(s->saveBar()->isHidden());
    }

    // A day picked in the real calendar and accepted with the dialog's own button: shown,
    // offered for saving, and a minor's date asks for the guardian.
    void birthDatePicked()
    {
        auto *s = open(kAdulta);
        QVERIFY(!s->findChild<QWidget *>("acudiente")->isVisible());
        QTest::mouseClick(s->findChild<QPushButton *>("fechaNacimiento"), Qt::LeftButton);
        QCalendarWidget *cal = nullptr;
        // Each retry looks the calendar up again, because it does not exist until the dialog has
        // opened.
        QTRY_VERIFY((cal = _window->findChild<QCalendarWidget *>("calendario")) &&
                    cal->isVisible());
        QCOMPARE(cal->selectedDate(), QDate(2000, 3, 4));
        // A date fifteen years back, counted from today, stays a minor's whenever the test runs.
        // Day 15 exists in every month, and turning the page alone selects nothing, so the click
        // has to do it.
        const QDate month = QDate::currentDate().addYears(-15);
        cal->setCurrentPage(month.year(), month.month());
        const QDate day(month.year(), month.month(), 15);
        QVERIFY(clickCalendarDay(cal, 15));
        QTest::mouseClick(boton(_window.get(), QStringLiteral("Aceptar")), Qt::LeftButton);
        QTRY_VERIFY(!_window->findChild<QCalendarWidget *>("calendario"));

        // The field shows the month's name in Spanish whatever the system's language, while the
        // value for saving is the ISO date.
        QCOMPARE(s->findChild<QLineEdit *>("fechaTexto")->text(),
                 QLocale(QLocale::Spanish).toString(day, QStringLiteral("d MMMM yyyy")));
        QCOMPARE(s->camposGuardado().value(3).second, day.toString(Qt::ISODate));
        QVERIFY(s->dirty());
        QVERIFY(s->findChild<QWidget *>("acudiente")->isVisible());
    }

    // The wheel over a select the keyboard is not in scrolls the profile and edits nothing.
    void wheelOverSelect()
    {
        auto *s = open(kAdulta);
        auto *scroll = s->findChild<QScrollArea *>("perfilScroll");
        auto *box = s->findChild<QComboBox *>("select_parentesco");
        QVERIFY(scroll && box);
        scroll->ensureWidgetVisible(box, 0, 200);
        QScrollBar *bar = scroll->verticalScrollBar();
        const int top = bar->value();
        // Without room left below, the last check could not tell a scroll from a wheel event that
        // was swallowed.
        QVERIFY(top < bar->maximum());
        // Both directions are tried, because a select at one end of its list would ignore one of
        // them. The net turn is downwards, so the bar must end further down than it began.
        QVERIFY(turnWheel(box, box->rect().center(), 1));
        QVERIFY(turnWheel(box, box->rect().center(), -2));
        QCOMPARE(box->currentText(), QString("Madre"));
        QVERIFY(!s->dirty());
        QVERIFY(bar->value() > top);
    }

    // The save button's check is drawn in the button's text colour, which the theme inverts.
    void saveIconFollowsTheTheme()
    {
        auto *s = open(kAdulta);
        auto *guardar = s->findChild<QPushButton *>(QStringLiteral("guardar"));
        QVERIFY(guardar);
        // Takes the first fully opaque pixel and so skips the blended edges of the stroke. If
        // there is none it returns 0, which has no alpha and can never equal an opaque theme
        // colour.
        const auto checkColour = [guardar] {
            const QImage img = guardar->icon().pixmap(QSize(24, 24)).toImage();
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qAlpha(img.pixel(x, y)) == 255)
                        return QColor(img.pixel(x, y)).rgb();
            return QRgb(0);
        };
        // The same screen is kept through both themes, so the icon has to be redrawn. Dark comes
        // last and is what the application is left with.
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::apply(*qApp, mode);
            QCOMPARE(checkColour(), AppTheme::of(guardar).onPrimary.rgb());
        }
    }

    // The header's caption is gold; its role badges and the e-mail icon take the colours of the
    // theme installed after the screen was built, as drawn.
    void headerFollowsTheTheme()
    {
        // The screen is built in dark, so the first turn of the loop below is a real change of
        // theme.
        AppTheme::apply(*qApp, ThemeMode::Dark);
        auto *s = open(kConRoles);
        StyledLabel *caption = nullptr;
        for (auto *l : s->findChildren<StyledLabel *>())
            if (l->text() == QStringLiteral("MI PERFIL"))
                caption = l;
        QVERIFY(caption);
        QList<BvBadge *> roles;
        // The badges show the roles in capitals: "Modelo" from the record is looked for as
        // "MODELO".
        for (auto *b : s->findChildren<BvBadge *>())
            if (b->text() == QStringLiteral("MODELO") || b->text() == QStringLiteral("ACTRIZ"))
                roles << b;
        QCOMPARE(roles.size(), 2);
        auto *correo = s->findChild<QLabel *>(QStringLiteral("correo"));
        QVERIFY(correo);
        // The icon before the address.
        QLabel *mail = nullptr;
        // The icon is recognised by its place: a direct sibling that has a pixmap and ends where
        // the address begins, or before.
        for (auto *l : correo->parentWidget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (!l->pixmap().isNull() && l->geometry().right() <= correo->geometry().left())
                mail = l;
        QVERIFY(mail);
        // Light comes twice, so each theme is entered from the other and a colour kept from an
        // earlier switch would show.
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
            AppTheme::apply(*qApp, mode);
            const Palette &p = AppTheme::of(s);
            // The other theme's colour must also be absent, or a badge that is only partly redrawn
            // would pass.
            const Palette &other =
                AppTheme::palette(mode == ThemeMode::Light ? ThemeMode::Dark : ThemeMode::Light);
            QVERIFY(drawsIn(caption->grab().toImage(), p.gold));
            for (BvBadge *b : roles) {
                const QImage img = b->grab().toImage();
                QVERIFY2(drawsIn(img, p.graduadoText), qPrintable(b->text()));
                QVERIFY(!drawsIn(img, other.graduadoText));
            }
            // A label's pixmap is a finished image that does not follow the palette by itself; the
            // right colour here means that the screen made a new one.
            QVERIFY(drawsIn(mail->pixmap().toImage(), p.muted));
        }
        // The theme belongs to the whole application and outlasts this test's window.
        AppTheme::apply(*qApp, ThemeMode::Dark);
    }

    // At both widths: the closing note is centred under the form, and the birth-date box
    // has the top and height of the telephone field's box.
    // "¿Cuál alergia?" takes a second line typed with Enter, grows to show it, and sends it.
    void healthTextTakesTwoLines()
    {
        _window->resize(390, 844);
        _nav->resize(_window->size());
        auto *s = open(kAdulta);
        // control() gives the line edit inside the field; the box that is measured and clicked
        // belongs to its parent.
        auto *campo = qobject_cast<BvTextField *>(s->control("alergias_texto")->parentWidget());
        auto *tel = qobject_cast<BvTextField *>(s->control("telefono")->parentWidget());
        QVERIFY(campo && tel);
        QTRY_VERIFY(campo->isVisible() && s->width() == 390);
        // The height before typing is the measure for the growth below, and it has to match an
        // ordinary one-line field.
        const int box = campo->boxRect().height();
        QCOMPARE(box, tel->boxRect().height());
        s->findChild<QScrollArea *>("perfilScroll")->ensureWidgetVisible(campo);
        QTest::mouseClick(campo, Qt::LeftButton, {}, campo->boxRect().center());
        // The click must land in an editor within the field. The keys go to whatever really took
        // the focus, not to the control looked up by name.
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && campo->isAncestorOf(editor));
        // Ctrl+End puts the cursor after "Lactosa", so Enter opens a second line and does not
        // split the word.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("gluten"));
        QCOMPARE(s->control("alergias_texto")->text(), QStringLiteral("Lactosa\ngluten"));
        QTRY_VERIFY(campo->boxRect().height() > box);
        auto *guardar = s->findChild<QPushButton *>(QStringLiteral("guardar"));
        QTRY_VERIFY(guardar->isVisible());
        // The spy exists before the click, so the signal cannot be missed.
        QSignalSpy done(s, &PortalPerfilScreen::guardadoTerminado);
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_COMPARE(done.count(), 1);
        // The line break travels as %0A, and the "&" on both sides proves that nothing else is in
        // the value.
        QVERIFY2(QString::fromStdString(lastBody()).contains("&alergias=Lactosa%0Agluten&"),
                 lastBody().c_str());
    }

    void layout_data()
    {
        // One width on each side of the 900 at which the checks below switch from stacked fields
        // to fields side by side.
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 390;
        QTest::newRow("desktop") << 1280;
    }

    void layout()
    {
        QFETCH(int, width);
        _window->resize(width, 844);
        _nav->resize(_window->size());
        auto *s = open(kAdulta);
        auto *pie = s->findChild<StyledLabel *>(QStringLiteral("pie"));
        QVERIFY(pie);
        QTRY_VERIFY(pie->width() > 0 && s->width() == width);
        // The text's extent is measured from what is drawn: each pixel that differs from the top
        // left one counts as text.
        const QImage img = pie->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // These start values cross over, so an image without any text fails the right > left
        // check.
        int left = img.width(), right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixel(x, y) != img.pixel(0, 0)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY(right > left);
        // Empty columns after the text: in a width of 350 with text from 100 to 249 this is 350 -
        // 1 - 249 = 100, the same as on the left.
        const int gapRight = img.width() - 1 - right;
        // Three pixels are allowed for uneven glyph edges. The lower limit on the left margin
        // rules out text that fills the whole width, where centring would prove nothing.
        QVERIFY2(
            std::abs(left - gapRight) <= 3 && left > AppMetrics::space8,
            qPrintable(QString("text from %1 to %2 of %3").arg(left).arg(right).arg(img.width())));

        auto *tel = qobject_cast<BvTextField *>(s->control("telefono")->parentWidget());
        auto *fecha = s->findChild<QPushButton *>(QStringLiteral("fechaNacimiento"));
        QVERIFY(tel && fecha);
        QCOMPARE(fecha->height(), tel->boxRect().height());
        if (width >= 900) {
            // The boxes have different parents, so both are mapped to the screen before they are
            // compared.
            const int telTop = tel->mapTo(s, tel->boxRect().topLeft()).y();
            QCOMPARE(fecha->mapTo(s, QPoint()).y(), telTop);
            QVERIFY(fecha->mapTo(s, QPoint()).x() > tel->mapTo(s, QPoint()).x());
        } else {
            // Stacked, the date box follows the telephone's as one field follows another, its
            // label on its top border as theirs are.
            const auto caja = [s](const QString &key) {
                auto *f = qobject_cast<BvTextField *>(s->control(key)->parentWidget());
                return QRect(f->mapTo(s, f->boxRect().topLeft()), f->boxRect().size());
            };
            // The gap between two ordinary fields serves as the measure, so no distance is fixed
            // here. QRect::bottom() lies one short of the true edge, which shifts all three gaps
            // alike.
            const int paso = caja("tiktok").top() - caja("instagram").bottom();
            QCOMPARE(fecha->mapTo(s, QPoint()).y() - caja("telefono").bottom(), paso);
            QCOMPARE(caja("apellidos").top() - caja("nombres").bottom(), paso);
            // The date button sits inside a text field that supplies the label, and it has to
            // cover that field's box exactly.
            auto *campo = qobject_cast<BvTextField *>(fecha->parentWidget());
            QVERIFY(campo);
            QCOMPARE(campo->label(), QStringLiteral("Fecha de nacimiento"));
            QCOMPARE(QRect(campo->mapTo(s, campo->boxRect().topLeft()), campo->boxRect().size()),
                     QRect(fecha->mapTo(s, QPoint()), fecha->size()));
        }
    }

    // The save bar is drawn with a thin gold border over a shadow, and while the save is on
    // its way the button shows a turning indicator instead of the check.
    void saveBarLookAndProgress()
    {
        auto *s = open(kAdulta);
        type(s, "ciudad", "Cali");
        QWidget *bar = s->saveBar();
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
        QVERIFY(fade);
        // Colours are read only at full opacity; halfway through the fade they would be mixed with
        // what lies behind.
        QTRY_VERIFY(bar->isVisible() && fade->opacity() == 1);
        auto *guardar = s->findChild<QPushButton *>(QStringLiteral("guardar"));
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::apply(*qApp, mode);
            const Palette &p = AppTheme::of(bar);
            const QImage img = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            // The panel's top edge above the middle of "Guardar cambios" is gold.
            const int x = guardar->mapTo(bar, guardar->rect().center()).x();
            const int top = guardar->mapTo(bar, QPoint()).y();
            QVERIFY(drawsIn(img.copy(x, 0, 1, top), p.gold));
            // Below the panel, the shadow darkens the page it floats over.
            if (mode == ThemeMode::Light)
                QVERIFY(qGray(img.pixel(x, img.height() - 4)) < qGray(img.pixel(1, 1)));
        }
        AppTheme::apply(*qApp, ThemeMode::Dark);

        // Set before the click; otherwise the stub could answer before the indicator is ever seen.
        _holdPost = true;
        QTest::mouseClick(guardar, Qt::LeftButton);
        auto *spinner = guardar->findChild<QWidget *>(QStringLiteral("guardandoSpinner"));
        QVERIFY(spinner);
        QTRY_VERIFY(spinner->isVisible());
        QCOMPARE(guardar->text(), QString("Guardando…"));
        QVERIFY(guardar->icon().isNull());
        QVERIFY(guardar->rect().contains(spinner->geometry()));
        // Lets the accepting reply through. Once dirty() is false the button must already be back
        // to its check, so the two lines after the wait do not wait again.
        _holdPost = false;
        QTRY_VERIFY(!s->dirty());
        QVERIFY(!spinner->isVisible());
        QVERIFY(!guardar->icon().isNull());
    }

    void phoneFilter()
    {
        auto *s = open(kAdulta);
        QLineEdit *e = s->control("telefono");
        e->clear();
        e->setFocus();
        // Pasting passes through the filter: digits, plus signs and blanks stay, and letters, the
        // colon, brackets and the hyphen go. The blank after "Tel:" survives, hence the one in
        // front.
        QApplication::clipboard()->setText(QStringLiteral("Tel: +57 (300) 123-45ab"));
        e->paste();
        QCOMPARE(e->text(), QString(" +57 300 12345"));
        // Typed keys meet the same filter, and only the 9 is added.
        QTest::keyClicks(e, "x9.");
        QCOMPARE(e->text(), QString(" +57 300 123459"));
    }

    void checks_data()
    {
        QTest::addColumn<QString>("persona");
        QTest::addColumn<QStringList>("edits"); // key=value
        QTest::addColumn<QString>("message");
        // An empty record lacks more than the name, so this message also shows that the name is
        // checked first.
        QTest::newRow("empty") << QString("{}") << QStringList() << "El nombre es requerido";
        QTest::newRow("minor without guardian")
            << QString::fromStdString(kMenorSinFecha) << QStringList()
            << "Como eres menor de edad, necesitamos el nombre de tu acudiente";
        // The guardian's name is filled in to get past the check before it and reach the e-mail.
        QTest::newRow("guardian e-mail")
            << QString::fromStdString(kMenorSinFecha)
            << QStringList{"acudiente_nombre=Luis", "acudiente_correo=abc"}
            << "El correo del acudiente no es válido";
        // The loaded "x" means that there is a restriction, so its text becomes required, and a
        // single blank counts as empty.
        QTest::newRow("restriction")
            << QString(R"({"nombres":"A","restricciones_alimentarias":"x"})")
            << QStringList{"restricciones_texto= "}
            << "Cuéntanos cuál es tu restricción alimentaria";
        QTest::newRow("allergy") << QString(R"({"nombres":"A","alergias":"x"})")
                                 << QStringList{"alergias_texto="}
                                 << "Cuéntanos cuál es tu alergia";
    }

    void checks()
    {
        QFETCH(QString, persona);
        QFETCH(QStringList, edits);
        QFETCH(QString, message);
        auto *s = open(persona.toStdString());
        // The text is split at the first "=" only, and the rest is kept as it is, including the
        // lone blank of the restriction row.
        for (const QString &e : edits)
            type(s, e.section('=', 0, 0).toLatin1().constData(), e.section('=', 1));
        QSignalSpy done(s, &PortalPerfilScreen::guardadoTerminado);
        // Called directly because the row without edits leaves the profile clean, and then the bar
        // with the button stays hidden.
        s->guardar();
        QTRY_COMPARE(done.count(), 1);
        // A failed check still ends with the signal, but nothing may have reached the server.
        QVERIFY(lastBody().empty());
        QCOMPARE(ui::currentSnackText(_nav), message);
    }

    void postAsRawBytes()
    {
        auto *s = open(kAdulta);
        // These two edits show the tidying at save: the handle is sent as a full address, and 170
        // becomes 1.70.
        type(s, "instagram", "@lu.mejia");
        type(s, "estatura", "170");
        QSignalSpy done(s, &PortalPerfilScreen::guardadoTerminado);
        s->guardar();
        QTRY_COMPARE(done.count(), 1);
        // Untouched: the out-of-list time availability and the travel flag go back as loaded.
        QCOMPARE(QString::fromStdString(lastBody()),
                 QString("nombres=Luc%C3%ADa&apellidos=Mej%C3%ADa&telefono=300+1&"
                         "fecha_nacimiento=2000-03-04&pais_nacionalidad=Colombia&"
                         "ciudad=Medell%C3%ADn&idiomas=Espa%C3%B1ol%2C+Ingl%C3%A9s%2C+chino%2C+"
                         "Japon%C3%A9s&estatura=1.70&peso=60&talla_camisa=&talla_pantalon=&"
                         "talla_calzado=&talla_ropa_interior=&talla_pecho=&talla_cintura=&"
                         "talla_cadera=&color_ojos=Negros&color_cabello=Rubio&tono_piel=Azulada&"
                         "restricciones_alimentarias=&alergias=Lactosa&disponibilidad_tiempo=Alta&"
                         "disponibilidad_viajar=1&instagram=https%3A%2F%2Fwww.instagram.com%2F"
                         "lu.mejia&tiktok=&emergencia_nombre=Rosa&emergencia_parentesco=Madre&"
                         "emergencia_telefono=311&accion=perfil&csrf=t0k"));
        // The field takes over the address that was sent, so what is shown, what was saved and the
        // new starting point for dirty() agree.
        QCOMPARE(s->control("instagram")->text(), QString("https://www.instagram.com/lu.mejia"));
        QVERIFY(!s->dirty());
        QCOMPARE(ui::currentSnackText(_nav), QString("Perfil actualizado"));
        // The callback is waited for separately, since it may run after the signal.
        QTRY_COMPARE(_saved, 1);

        // A minor sends the guardian's three fields at the end.
        auto *m = open(kMenorSinFecha);
        type(m, "acudiente_nombre", "Luis");
        QSignalSpy done2(m, &PortalPerfilScreen::guardadoTerminado);
        m->guardar();
        QTRY_COMPARE(done2.count(), 1);
        QVERIFY(QString::fromStdString(lastBody())
                    .endsWith("&emergencia_telefono=&acudiente_nombre=Luis&acudiente_telefono=&"
                              "acudiente_correo=&accion=perfil&csrf=t0k"));
    }

    void refusedSaveStaysDirty()
    {
        {
            // The inner block frees the mutex before the save. The handler needs it to answer, and
            // holding it while waiting for the signal would stop both.
            std::lock_guard lock(_mutex);
            // A refusal without a message of its own, so the screen has to fall back on its
            // general text.
            _reply = R"({"ok":false})";
        }
        auto *s = open(kAdulta);
        type(s, "ciudad", "Cali");
        QSignalSpy done(s, &PortalPerfilScreen::guardadoTerminado);
        s->guardar();
        QTRY_COMPARE(done.count(), 1);
        // The edit stays pending so that the person can try again, and the saved callback is not
        // run.
        QVERIFY(s->dirty());
        QCOMPARE(_saved, 0);
        QCOMPARE(ui::currentSnackText(_nav), QString("No se pudo guardar"));
    }
};

BRIVANA_TEST_MAIN(TestPortalPerfil)
#include "tst_portal_perfil.moc"
