// The dashboard: the greeting by hour and name, the figures ("--" when missing), the agenda's
// split, day labels and topics, the quick-access tiles by role, silent failures and
// overlapping loads (a stub server holds or spoils the replies), and the real server's
// figures and agenda.

#include "screens/dashboard/dashboard_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/nav_bus.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/hold_gate.h"
#include "support/screen_window.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/bv_card.h"
#include "widgets/bv_stat.h"
#include "widgets/elided_label.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <ctime>
#include <mutex>

using namespace brivana;
using namespace brivana::dashboard::detail;

namespace {

const char *kPath = "/desktop/api/dashboard_stats.php";

// Text that does not parse gives an empty object, so a typo in a test's literal shows up as
// missing members and not as a parse error.
json::Object parse(const char *text)
{
    return json::parseObject(QByteArray(text)).value_or(json::Object());
}

// The user lives in the AuthService singleton and so outlasts a test; init() sets the admin again
// before the next one.
void setUsuario(const char *json)
{
    AuthService::instance().updateUserData(parse(json));
}

// Dashboard replies as the test sets them; a reply can be held until released.
class Stub {
public:
    // The handler runs on the server's side while the test goes on, so it copies the body and
    // status as a pair under the lock. A held reply therefore keeps the body it found on arrival,
    // whatever set() stores later; olderReplyDoesNotOverrideNewer() relies on that.
    Stub()
    {
        stub.http().Get(kPath, [this](const httplib::Request &, httplib::Response &res) {
            std::unique_lock lock(_m);
            const std::string body = _body;
            const int status = _status;
            // Counted once the body is taken but before the gate and the sending. A test that sees
            // the count rise knows which body was used, not that the screen has received it, hence
            // the short waits that follow.
            ++servidas;
            // The lock must be given up before the gate: a held reply would otherwise keep set()
            // and any second request blocked until the release.
            lock.unlock();
            gate.pass();
            test::jsonReply(res, body, status);
        });
    }
    // The gate is stopped first so that no handler stays waiting in it while the server stops. The
    // explicit stop is needed because the handler uses the mutex, the body and the gate, and these
    // members are destroyed before the stub, which is declared ahead of them.
    ~Stub()
    {
        gate.stop();
        stub.stop();
    }
    void set(const std::string &body, int status = 200)
    {
        std::lock_guard lock(_m);
        _body = body;
        _status = status;
    }

    test::StubServer stub;
    test::HoldGate gate;
    // Atomic because handlers raise it while the test reads it. It is not reset between tests, so
    // they compare it with a count saved just before a refresh.
    std::atomic<int> servidas{0};

private:
    // Guards the body and the status together, so that a request cannot get the new body with the
    // old status.
    std::mutex _m;
    std::string _body = R"({"ok":false})";
    int _status = 200;
};

// Opens the screen in a window and reads it through object names, so renaming a widget in the
// screen breaks these lookups. Building one starts the first load, which is why tests set the
// stub's reply and gate beforehand.
struct Ventana : test::ScreenWindow<DashboardScreen> {
    explicit Ventana(int width = 1280, int height = 2400)
        : ScreenWindow(width, height)
    {}
    // Page 0 of the stack is the progress page. Any other page counts as loaded, also when the
    // first load failed.
    bool cargando() const
    {
        return screen->findChild<QStackedWidget *>(QStringLiteral("dashboardBody"))
                   ->currentIndex() == 0;
    }
    // Empty while the figures are not made (the first load still runs).
    QString figura(const char *name) const
    {
        const auto *stat = screen->findChild<BvStat *>(QString::fromLatin1(name));
        return stat ? stat->value() : QString();
    }
    // Empty both when the figure is not made yet and when it has no note.
    QString nota(const char *name) const
    {
        const auto *stat = screen->findChild<BvStat *>(QString::fromLatin1(name));
        return stat ? stat->note().value_or(QString()) : QString();
    }
    // The tests index this list: today's rows come first, then the coming ones in the order of the
    // agenda.
    QList<BvCard *> filas() const
    {
        return screen->findChildren<BvCard *>(QStringLiteral("agendaRow"));
    }
    // Cuts the seven characters of "acceso_", so "acceso_Personas" gives "Personas". Callers
    // compare whole lists, so the order of the tiles counts too.
    QStringList accesos() const
    {
        QStringList out;
        for (auto *c : screen->findChildren<BvCard *>())
            if (c->objectName().startsWith(QStringLiteral("acceso_")))
                out << c->objectName().mid(7);
        return out;
    }
};

// The values differ in type on purpose of the checks: a number, a number as text and a null among
// the figures, and true, 1 and "1" for es_hoy, of which only the first means today. There is no
// grupos_graduados, the second item has no temas and the third an empty list.
const char *kStats = R"({"ok":true,"estudiantes_activos":12,"grupos_activos":"3",
  "total_modelos":7,"total_personas":null,
  "agenda":[
   {"es_hoy":true,"fecha":"2025-03-10","dia":"Lunes","grupo":"Grupo A","grupo_id":4,
    "numero_clase":5,"temas":[{"enfoque":"Pasarela","titulo":"Giros"},{"enfoque":"Foto","titulo":"Luz"}]},
   {"es_hoy":1,"fecha":"2025-03-11","dia":"Martes","grupo":"Grupo B","grupo_id":"9"},
   {"es_hoy":"1","fecha":"2025-3-1","dia":"Miércoles","grupo":"Grupo C","grupo_id":2,"temas":[]}
  ]})";

} // namespace

class TestDashboard : public QObject {
    Q_OBJECT

    std::unique_ptr<Stub> _stub;

private slots:
    void initTestCase()
    {
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        _stub = std::make_unique<Stub>();
        QVERIFY(_stub->stub.start());
        // Read after start(), when the stub has an address to give; from here on the screens load
        // from the stub.
        setCurrentServerConfig(ServerConfig{_stub->stub.baseUrl(), {}});
    }

    // Qt Test runs this before each test function and each data row, so a test may change the user
    // or the reply without putting them back.
    void init()
    {
        setUsuario(R"({"nombre":"Valeria Ríos","rol":"admin"})");
        _stub->set(kStats);
    }

    // The rows sit on both sides of each change: 11:59 is still morning and 12:00 already
    // afternoon, 17:59 is afternoon and 18:00 night. The first and last minute of the day close
    // the range.
    void saludo_data()
    {
        QTest::addColumn<QTime>("hora");
        QTest::addColumn<QString>("texto");
        QTest::newRow("00:00") << QTime(0, 0) << "Buenos días";
        QTest::newRow("11:59") << QTime(11, 59) << "Buenos días";
        QTest::newRow("12:00") << QTime(12, 0) << "Buenas tardes";
        QTest::newRow("17:59") << QTime(17, 59) << "Buenas tardes";
        QTest::newRow("18:00") << QTime(18, 0) << "Buenas noches";
        QTest::newRow("23:59") << QTime(23, 59) << "Buenas noches";
    }
    void saludo()
    {
        QFETCH(QTime, hora);
        QFETCH(QString, texto);
        // The full name is needed: inside the class a plain saludo finds this test slot, which
        // hides the function under test.
        QCOMPARE(dashboard::detail::saludo(hora), texto);
    }

    void nombre_data()
    {
        QTest::addColumn<QString>("usuario");
        QTest::addColumn<QString>("nombre");
        QTest::newRow("several words") << R"({"nombre":"Ana María Ríos"})"
                                       << "Ana";
        QTest::newRow("one word") << R"({"nombre":"Ana"})"
                                  << "Ana";
        QTest::newRow("no nombre") << R"({"email":"a@b.co"})"
                                   << "Usuario";
        QTest::newRow("null nombre") << R"({"nombre":null})"
                                     << "Usuario";
        // The empty text stands for nobody logged in: nombre() then leaves the optional without a
        // value instead of parsing it.
        QTest::newRow("no user") << QString() << "Usuario";
    }
    void nombre()
    {
        QFETCH(QString, usuario);
        QFETCH(QString, nombre);
        std::optional<json::Object> u;
        if (!usuario.isEmpty())
            u = json::parseObject(usuario.toUtf8());
        QCOMPARE(nombreSaludo(u), nombre);
    }

    void figures()
    {
        const json::Object s = parse(kStats);
        QCOMPARE(cifra(s, "estudiantes_activos"), QStringLiteral("12"));
        QCOMPARE(cifra(s, "grupos_activos"), QStringLiteral("3"));
        // A null and an absent member look the same to the user, while a zero would be a real
        // figure.
        QCOMPARE(cifra(s, "total_personas"), QStringLiteral("--"));
        QCOMPARE(cifra(s, "missing"), QStringLiteral("--"));
        // The note differs from the figures here: with no grupos_graduados it says 0 and not "--".
        QCOMPARE(notaGraduados(s), QStringLiteral("0 graduados"));
        QCOMPARE(notaGraduados(parse(R"({"grupos_graduados":2})")), QStringLiteral("2 graduados"));
    }

    void agendaItems_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dia");
        QTest::addColumn<QString>("temas");
        // The label is the day name in capitals plus the day of the month, "2025-03-10" giving 10.
        // Each topic reads "enfoque: titulo", and topics are joined by a middle dot.
        QTest::newRow("full") << R"({"dia":"Lunes","fecha":"2025-03-10","temas":[
            {"enfoque":"Pasarela","titulo":"Giros"},{"enfoque":"Foto","titulo":"Luz"}]})"
                              << "LUNES 10"
                              << "Pasarela: Giros · Foto: Luz";
        // "2025-3-1" has only eight characters, so there are none where a full date holds its day,
        // and the label is the day name alone.
        QTest::newRow("short date") << R"({"dia":"Martes","fecha":"2025-3-1"})"
                                    << "MARTES"
                                    << "Sin tema programado";
        // The time after the date must not reach the label: "2025-03-15 08:00" still gives 15.
        QTest::newRow("date and time") << R"({"dia":"Sábado","fecha":"2025-03-15 08:00",
            "temas":[]})"
                                       << "SÁBADO 15"
                                       << "Sin tema programado";
        // Without a day name the space before the number stays, so the expected text is " 10". A
        // topic with only a titulo is shown without a colon.
        QTest::newRow("no dia") << R"({"fecha":"2025-03-10","temas":[{"titulo":"Solo"}]})"
                                << " 10"
                                << "Solo";
        // A topic with only an enfoque shows just that, and one with both texts empty is left out
        // without leaving a separator behind.
        QTest::newRow("no titulo") << R"({"temas":[{"enfoque":"Foto"},{"enfoque":"","titulo":""}]})"
                                   << ""
                                   << "Foto";
    }
    void agendaItems()
    {
        QFETCH(QString, item);
        QFETCH(QString, dia);
        QFETCH(QString, temas);
        // value() throws on a row that is not valid JSON, whereas parse() would quietly test an
        // empty object.
        const json::Object o = json::parseObject(item.toUtf8()).value();
        QCOMPARE(etiquetaDia(o), dia);
        QCOMPARE(temasTexto(o), temas);
    }

    void splitByExactTrue()
    {
        // Of the three items in kStats only the one with the JSON value true is today's; 1 and "1"
        // go to the coming ones, which keep their order. A null agenda counts as an empty one.
        const auto [hoy, proximas] = dividirAgenda(parse(kStats));
        QCOMPARE(hoy.size(), 1);
        QCOMPARE(proximas.size(), 2);
        QCOMPARE(json::text(proximas[0], "grupo"), QStringLiteral("Grupo B"));
        QVERIFY(dividirAgenda(parse(R"({"ok":true,"agenda":null})")).first.isEmpty());
    }

    void screenShowsTheReply()
    {
        Ventana v;
        QTRY_VERIFY(!v.cargando());
        QCOMPARE(v.figura("statEstudiantes"), QStringLiteral("12"));
        QCOMPARE(v.figura("statPersonas"), QStringLiteral("--"));
        QCOMPARE(v.nota("statGrupos"), QStringLiteral("0 graduados"));
        // The greeting itself depends on the hour at which the test runs, so only its end is
        // checked: the comma and the first word of "Valeria Ríos".
        const QString greeting = v.screen->findChild<QLabel *>(QStringLiteral("greeting"))->text();
        QVERIFY2(greeting.endsWith(QStringLiteral(", Valeria")), qPrintable(greeting));
        const auto filas = v.filas();
        QCOMPARE(filas.size(), 3);
        // Today's row has no day label; the coming ones have one.
        QVERIFY(!filas[0]->findChild<QLabel *>(QStringLiteral("diaLabel")));
        QCOMPARE(filas[0]->findChild<QLabel *>(QStringLiteral("claseLabel"))->text(),
                 QStringLiteral("Clase #5"));
        QCOMPARE(filas[1]->findChild<QLabel *>(QStringLiteral("diaLabel"))->text(),
                 QStringLiteral("MARTES 11"));
        QVERIFY(!filas[1]->findChild<QLabel *>(QStringLiteral("claseLabel")));
        QCOMPARE(filas[2]->findChild<QLabel *>(QStringLiteral("temasLabel"))->text(),
                 QStringLiteral("Sin tema programado"));
        QVERIFY(!v.screen->findChild<QLabel *>(QStringLiteral("sinClases")));
        QCOMPARE(v.accesos(), (QStringList{"Personas", "Grupos", "Modelos", "Usuarios"}));

        // An agenda row opens its group, given the id and name as received.
        QTest::mouseClick(filas[1], Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<GrupoDetalleScreen *>(v.nav->top()));
        const json::Object grupo = qobject_cast<GrupoDetalleScreen *>(v.nav->top())->grupo();
        // Exactly id and nombre are passed on. The id was the text "9" in the reply and must still
        // be text, not a number made from it.
        QCOMPARE(grupo.size(), std::size_t(2));
        QVERIFY(grupo.at("id").is_string());
        QCOMPARE(json::text(grupo, "id"), QStringLiteral("9"));
        QCOMPARE(json::text(grupo, "nombre"), QStringLiteral("Grupo B"));
        // Back to a depth of 1, the dashboard alone on the navigator.
        v.nav->pop();
        QTRY_COMPARE(v.nav->depth(), 1);
    }

    // On a phone-wide window nothing reaches past the width: a long group name gives way,
    // cut with an ellipsis, and its class number stays beside it; the quick-access tiles
    // take the width the window has once the figures came in.
    void narrowWindowFitsItsWidth()
    {
        const QString largo = QStringLiteral("Actuación para Comerciales y Fotografía de Moda");
        // arg() fills both places of %1, so the long name appears in today's row and in a coming
        // one, where the day label takes some of the width as well. The figures are left out, as
        // only the layout matters here.
        _stub->set(QStringLiteral(R"({"ok":true,"agenda":[
            {"es_hoy":true,"grupo":"%1","grupo_id":1,"numero_clase":44},
            {"es_hoy":false,"fecha":"2025-03-14","dia":"Viernes","grupo":"%1","grupo_id":1,
             "numero_clase":45},
            {"es_hoy":false,"fecha":"2025-03-15","dia":"Sábado","grupo":"Teens","grupo_id":2,
             "numero_clase":3},
            {"es_hoy":false,"fecha":"2025-03-19","dia":"Miércoles","grupo":"Teens",
             "grupo_id":2,"numero_clase":4}]})")
                       .arg(largo)
                       .toStdString());
        Ventana v(390, 844);
        QTRY_VERIFY(!v.cargando());
        // Lets pending layout work run before anything is measured.
        QCoreApplication::processEvents();
        auto *scroll = v.screen->findChild<QScrollArea *>(QStringLiteral("dashboardScroll"));
        QWidget *viewport = scroll->viewport();
        // Content as wide as the viewport means there is nothing to scroll sideways.
        QCOMPARE(scroll->widget()->width(), viewport->width());
        const auto cards = v.screen->findChildren<BvCard *>();
        // Without a lower bound the loop below would also pass over an empty list.
        QVERIFY(cards.size() >= 10);
        for (BvCard *card : cards) {
            // The card's corner is mapped into the viewport, since its own position is relative to
            // its parent. QRect::right() is left + width - 1, so a card may touch the edge: in a
            // viewport of 390, x 0 and width 390 give 389, which passes.
            const QRect r(card->mapTo(viewport, QPoint()), card->size());
            QVERIFY2(r.left() >= 0 && r.right() < viewport->width(),
                     qPrintable(card->objectName()));
        }
        // One tile per line, across the width.
        auto *tile = v.screen->findChild<BvCard *>(QStringLiteral("acceso_Personas"));
        // Equal margins on both sides: with a viewport of 390 and the tile at x 16, for example,
        // its width must be 358. Two tiles on a line would fail this.
        QCOMPARE(tile->mapTo(viewport, QPoint()).x() * 2 + tile->width(), viewport->width());

        const auto filas = v.filas();
        QCOMPARE(filas.size(), 4);
        // A day name too long for its column keeps its date, on a second line.
        auto *dia = filas[3]->findChild<QLabel *>(QStringLiteral("diaLabel"));
        QCOMPARE(dia->text(), QStringLiteral("MIÉRCOLES 19"));
        // Makes sure the text really is too wide for one line; otherwise the wrapping checks below
        // would prove nothing.
        QVERIFY(dia->fontMetrics().horizontalAdvance(dia->text()) > dia->width());
        QVERIFY(dia->wordWrap());
        // Measures the text as wrapped at the label's width, with a height of 1000 so that the
        // height is not the limit. The width check then shows that the longest word fits, and the
        // height check that the second line is not cut off.
        const QRect wrapped = dia->fontMetrics().boundingRect(QRect(0, 0, dia->width(), 1000),
                                                              Qt::TextWordWrap, dia->text());
        QVERIFY(wrapped.width() <= dia->width());
        QVERIFY(wrapped.height() <= dia->contentsRect().height());
        for (int i = 0; i < 2; ++i) {
            auto *nombre = filas[i]->findChild<ElidedLabel *>(QStringLiteral("grupoLabel"));
            QCOMPARE(nombre->fullText(), largo);
            // text() is what is drawn, ending in the ellipsis character, while fullText() keeps
            // the whole name.
            QVERIFY2(nombre->text().endsWith(QChar(0x2026)), qPrintable(nombre->text()));
            auto *clase = filas[i]->findChild<QLabel *>(QStringLiteral("claseLabel"));
            QVERIFY(clase->isVisible());
            // Maps the label's right edge into its row: the number must be inside the row and not
            // merely visible.
            QVERIFY(clase->mapTo(filas[i], QPoint(clase->width(), 0)).x() <= filas[i]->width());
        }
        // A short name is shown whole.
        QCOMPARE(filas[2]->findChild<ElidedLabel *>(QStringLiteral("grupoLabel"))->text(),
                 QStringLiteral("Teens"));
    }

    void docenteSeesThreeTiles()
    {
        // Set before the window is built, as the tiles depend on the role; a docente gets no
        // "Usuarios" tile.
        setUsuario(R"({"nombre":"Tomás","rol":"docente"})");
        Ventana v;
        QTRY_VERIFY(!v.cargando());
        QCOMPARE(v.accesos(), (QStringList{"Personas", "Grupos", "Modelos"}));
        QSignalSpy spy(&NavBus::instance(), &NavBus::changed);
        for (auto *c : v.screen->findChildren<BvCard *>(QStringLiteral("acceso_Modelos")))
            QTest::mouseClick(c, Qt::LeftButton);
        // The tile does not open a screen on this window's navigator here; the click is checked by
        // the request it leaves in NavBus.
        QTRY_VERIFY(NavBus::instance().request() == 3);
    }

    // Each row spoils one thing: ok is false, the status is 500 with a good body, the body is not
    // JSON, or ok is 1 instead of true. Where a figure of 1 is sent, accepting the reply would
    // turn the 12 on screen into 1.
    void failuresAreSilent_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("ok false") << R"({"ok":false,"estudiantes_activos":1})" << 200;
        QTest::newRow("500") << QString::fromUtf8(kStats) << 500;
        QTest::newRow("not json") << "<html></html>" << 200;
        QTest::newRow("ok 1") << R"({"ok":1,"estudiantes_activos":1})" << 200;
    }
    void failuresAreSilent()
    {
        QFETCH(QString, body);
        QFETCH(int, status);
        Ventana v;
        // The good first load must be shown before the reply is spoiled, or this would test a
        // failed first load instead, which failedFirstLoadShowsDefaults() does.
        QTRY_COMPARE(v.figura("statEstudiantes"), QStringLiteral("12"));
        _stub->set(body.toStdString(), status);
        // Taken before the refresh, so that a fast reply cannot be counted already and leave the
        // wait below without an end.
        const int antes = _stub->servidas;
        DashboardScreen::requestRefresh();
        QTRY_VERIFY(_stub->servidas > antes);
        // The reply is in: a while in which the failure must change nothing.
        QTest::qWait(200);
        QVERIFY(!v.cargando());
        QCOMPARE(v.figura("statEstudiantes"), QStringLiteral("12"));
        QCOMPARE(v.filas().size(), 3);
    }

    // A reload that brings the same figures and agenda (each opening reloads) makes nothing
    // anew; other figures are shown.
    void sameReplyKeepsThePage()
    {
        Ventana v;
        QTRY_COMPARE(v.figura("statEstudiantes"), QStringLiteral("12"));
        // A QPointer turns null when its widget is destroyed. That reveals a rebuilt page even if
        // the new widgets show the same texts.
        const QPointer<BvStat> stat = v.screen->findChild<BvStat *>("statEstudiantes");
        const QPointer<BvCard> fila = v.filas().value(0);
        QVERIFY(stat && fila);
        const int antes = _stub->servidas;
        DashboardScreen::requestRefresh();
        QTRY_VERIFY(_stub->servidas > antes);
        // The reply is in: a while in which it must change nothing.
        QTest::qWait(200);
        QVERIFY(stat && fila);
        QCOMPARE(v.filas().size(), 3);

        // The replaced text must match kStats to the letter, without spaces around the colon.
        // Otherwise the reply stays the same and the wait for 13 times out.
        _stub->set(QString::fromUtf8(kStats)
                       .replace(QStringLiteral("\"estudiantes_activos\":12"),
                                QStringLiteral("\"estudiantes_activos\":13"))
                       .toStdString());
        DashboardScreen::requestRefresh();
        QTRY_COMPARE(v.figura("statEstudiantes"), QStringLiteral("13"));
        QCOMPARE(v.filas().size(), 3);
    }

    void failedFirstLoadShowsDefaults()
    {
        // Set before the window exists, because building it sends the first request.
        _stub->set("{}", 500);
        Ventana v;
        QTRY_VERIFY(!v.cargando());
        QCOMPARE(v.figura("statEstudiantes"), QStringLiteral("--"));
        QCOMPARE(v.nota("statGrupos"), QStringLiteral("0 graduados"));
        // With no agenda the screen says there are no classes and leaves out the title of the
        // coming ones.
        QVERIFY(v.screen->findChild<QLabel *>(QStringLiteral("sinClases")));
        QVERIFY(!v.screen->findChild<QWidget *>(QStringLiteral("proximosTitle")));
    }

    // The first load is held while a newer one answers: its late reply changes nothing.
    void olderReplyDoesNotOverrideNewer()
    {
        _stub->set(R"({"ok":true,"estudiantes_activos":1})");
        // Armed before the window is built, so that the first load is the request that gets held.
        _stub->gate.holdNext();
        Ventana v;
        QVERIFY(v.cargando());
        // The figures are made once there is something to show.
        QVERIFY(!v.screen->findChild<BvStat *>());
        QVERIFY(v.screen->findChildren<BvCard *>(QStringLiteral("agendaRow")).isEmpty());
        // Once one request is held it has already copied the body with 1, so the next set() can
        // only affect the newer load. Changing the body earlier could give both loads the same
        // figure.
        QTRY_COMPARE(_stub->gate.held(), 1);
        _stub->set(R"({"ok":true,"estudiantes_activos":2})");
        DashboardScreen::requestRefresh();
        // holdNext() holds a single request, so this second one goes through and its 2 is shown
        // while the first still waits.
        QTRY_COMPARE(v.figura("statEstudiantes"), QStringLiteral("2"));
        const int antes = _stub->servidas;
        Q_UNUSED(antes);
        _stub->gate.release();
        QTRY_COMPARE(_stub->gate.held(), 0);
        // The older reply is out: a while in which it must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.figura("statEstudiantes"), QStringLiteral("2"));
        // A reload while figures are shown shows no progress.
        _stub->gate.holdNext();
        // The page with figures must stay in place while this request is held, unlike in the first
        // load.
        DashboardScreen::requestRefresh();
        QTRY_COMPARE(_stub->gate.held(), 1);
        QVERIFY(!v.cargando());
        _stub->gate.release();
        QTRY_COMPARE(_stub->gate.held(), 0);
    }

    void realServerFigures()
    {
        test::TestServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        // A login of its own against the real server; the stub and the user set in init() play no
        // part in this test.
        auto auth = test::makeAuth(server.baseUrl());
        const auto r = QCoro::waitFor(auth->login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        const auto reply = QCoro::waitFor(auth->get(QString::fromLatin1(kPath)));
        QVERIFY(reply && reply->status == 200);
        const json::Object s = json::parseObject(reply->body).value();
        QVERIFY(json::isTrue(s, "ok"));
        for (const char *k : {"estudiantes_activos", "grupos_activos", "grupos_graduados",
                              "total_modelos", "total_personas"})
            QVERIFY2(s.at(k).is_int64(), k);
        // The models are counted among the people, so their total cannot be the larger one.
        QVERIFY(s.at("total_personas").as_int64() >= s.at("total_modelos").as_int64());
        QVERIFY(s.at("agenda").is_array());
        const QString hoy = QDate::currentDate().toString(Qt::ISODate);
        int conTemas = 0;
        for (const auto &i : s.at("agenda").as_array()) {
            const json::Object &o = i.as_object();
            // Checked in both directions: an item is marked as today exactly when its date is the
            // local one in ISO form.
            QCOMPARE(json::isTrue(o, "es_hoy"), json::text(o, "fecha") == hoy);
            QVERIFY(o.at("grupo_id").is_int64());
            QVERIFY(o.at("temas").is_array());
            // The demo classes cover the coming weeks: a meeting has its class's number.
            if (o.contains("numero_clase") && !o.at("temas").as_array().empty())
                ++conTemas;
        }
        // An empty agenda would skip the loop and its checks, so it must hold something, and at
        // least one item needs both a class number and topics.
        QVERIFY(!s.at("agenda").as_array().empty());
        QVERIFY(conTemas > 0);
        QVERIFY(test::settle(*auth));
    }

    // "Clases de hoy" holds the classes of the local date when it is not the UTC one: the real
    // server's agenda, passed on by the stub, shown by the screen.
    void todayIsTheLocalDate()
    {
        // The server is started and the login made before the time zone changes; saving the group
        // and reading the agenda come after it.
        test::TestServer server;
        QVERIFY2(server.ok(), qPrintable(server.error()));
        auto auth = test::makeAuth(server.baseUrl());
        const auto r = QCoro::waitFor(auth->login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));

        // 12 hours behind UTC before 11:00 UTC, 14 ahead after: another date either way.
        const bool habiaTz = qEnvironmentVariableIsSet("TZ");
        // An empty value and an unset variable look the same here, which is why habiaTz is kept
        // beside it.
        const QByteArray tzAntes = qgetenv("TZ");
        // A failed QVERIFY returns from the function at once, so the restoring has to be in a
        // guard; otherwise the false time zone would stay for the rest of the process.
        const auto restaurar = qScopeGuard([&] {
            if (habiaTz)
                qputenv("TZ", tzAntes);
            else
                qunsetenv("TZ");
            tzset();
        });
        // In a POSIX TZ text the sign is reversed: "XXX+12" is behind UTC and "XXX-14" ahead of
        // it. At 10:59 UTC the first gives 22:59 of the day before, and at 11:00 UTC the second
        // gives 01:00 of the next day.
        qputenv("TZ", QDateTime::currentDateTimeUtc().time().hour() < 11 ? "XXX+12" : "XXX-14");
        // Makes the C library read TZ again, as changing the variable alone may not be noticed.
        tzset();
        const QDate hoy = QDate::currentDate();
        // Confirms that the change took effect; with equal dates the test could not tell the local
        // day from the UTC one.
        QVERIFY(hoy != QDateTime::currentDateTimeUtc().date());

        // In the order of QDate::dayOfWeek(), which runs from 1 for Monday to 7 for Sunday, hence
        // the - 1 when indexing.
        const char *dias[] = {"Lunes",   "Martes", "Miércoles", "Jueves",
                              "Viernes", "Sábado", "Domingo"};
        // The group meets on the weekday of the local date, so it must have a class today.
        const auto guardado = QCoro::waitFor(
            auth->post(QStringLiteral("/desktop/api/guardar_grupo.php"),
                       {{"id", "0"},
                        {"nombre", "Grupo del día local"},
                        {"calendario", "A"},
                        {"semestre", "I"},
                        {"dias_semana", QString::fromUtf8(dias[hoy.dayOfWeek() - 1])}}));
        QVERIFY(json::isTrue(guardado, "ok"));
        const auto reply = QCoro::waitFor(auth->get(QString::fromLatin1(kPath)));
        QVERIFY(reply && reply->status == 200);
        // The screen still loads from the stub, so the real reply is handed over as the stub's
        // body.
        _stub->set(reply->body.toStdString());
        QVERIFY(test::settle(*auth));

        Ventana v;
        QTRY_VERIFY(!v.cargando());
        // The group meets today and again in a week: only today's row has no day label.
        int deHoy = 0;
        // Compares fullText(), as the drawn name may be cut. Of this group's rows only the one
        // without a day label counts; if the UTC date were taken as today, there would be none for
        // the local day.
        for (auto *f : v.filas())
            if (f->findChild<ElidedLabel *>(QStringLiteral("grupoLabel"))->fullText() ==
                    QStringLiteral("Grupo del día local") &&
                !f->findChild<QLabel *>(QStringLiteral("diaLabel")))
                ++deHoy;
        QCOMPARE(deHoy, 1);
    }
};

BRIVANA_TEST_MAIN(TestDashboard)
#include "tst_dashboard.moc"
