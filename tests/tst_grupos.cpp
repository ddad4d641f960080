// The groups screens: the rules they read groups and classes by, the groups list, the group and
// class sheets with their posts as sent, the group detail's loads and its students and classes
// tabs, against the in-process server behind a loopback relay that can replace or delay the
// reads of the list and of the detail.

#include "screens/grupos/clase_form_sheet.h"
#include "screens/grupos/clases_tab.h"
#include "screens/grupos/estudiantes_tab.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupo_form_sheet.h"
#include "screens/grupos/grupos_reglas.h"
#include "screens/grupos/grupos_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/list_window.h"
#include "support/real_input.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_text_field.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace brivana;

namespace {

// Feeds the groups screens with JSON and checks what they show and what they post. The rules run
// on tables of rows, the widgets in real windows. Requests go to the relay's address: a queued
// reply is answered there without reaching the server, and the rest pass through to the server,
// whose request log is compared with the expected bodies. One admin login serves the whole run, so
// init resets the role, the relay, the log and the classes tab's date before each test, and
// cleanup releases held replies before waiting for the service.
const char *kListar = "/desktop/api/listar_grupos.php";
const char *kVer = "/desktop/api/ver_grupo.php";

// Switches the role in the client's user data without a new login, so a test can look at a
// teacher's screens with the session opened in initTestCase. The change outlasts the test, which
// is why init sets admin again.
void setRol(const QString &rol)
{
    json::Object u;
    u["rol"] = json::toJson(rol);
    AuthService::instance().updateUserData(u);
}

// Text that does not parse as an object becomes an empty object, so a typo in a test's JSON shows
// up as missing keys and not as a parse error.
json::Object obj(const char *text)
{
    return json::parseObject(QByteArray(text)).value_or(json::Object());
}

// Numeric ids come out as text, and the list's order is kept, so comparing the result checks the
// order of the records as well as which ones are there.
QStringList ids(const QList<json::Object> &list)
{
    QStringList out;
    for (const auto &o : list)
        out << json::text(o, "id");
    return out;
}

// A window with a navigator, as the shell has it.
struct Ventana {
    // Owns the window, and through Qt's parent link the navigator too, so both go when the test's
    // local Ventana does.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ui::Navigator *nav = nullptr;

    // Zero margins give the navigator the full width asked for, which matters to pages that lay
    // themselves out by width. The tall default leaves room for several rows of cards, so clicks
    // by coordinates land inside the view.
    explicit Ventana(int width = 1280, int height = 1600)
    {
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        l->addWidget(nav);
        window->resize(width, height);
        window->show();
    }
    // Null while another kind of page is on top. Tests rely on that: they repeat the call inside
    // QTRY_VERIFY until the expected page has been pushed.
    template <typename T> T *top() const { return qobject_cast<T *>(nav->top()); }
    // Searches the whole tree under the window and gives null when nothing matches, so it serves
    // to wait for a widget to appear and also to disappear. The name is read as Latin-1, so it has
    // to be plain ASCII.
    template <typename T> T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    // Compared with an empty QString where a test expects no message on screen.
    QString snack() const { return ui::currentSnackText(window.get()); }
};

// Gives null when the field is missing; callers use the result unchecked, so a renamed field ends
// the test with a crash and not a failed comparison.
BvTextField *campo(QWidget *in, const char *name)
{
    return in->findChild<BvTextField *>(QString::fromUtf8(name));
}

// Replaces the whole content at once and sends no key events, so what a field does on single key
// presses is not exercised here.
void escribir(QWidget *in, const char *name, const QString &text)
{
    campo(in, name)->lineEdit()->setText(text);
}

// The name is read as UTF-8 because day buttons carry accents: dia_Miércoles read as Latin-1 would
// match nothing.
QPushButton *boton(QWidget *in, const char *name)
{
    return in->findChild<QPushButton *>(QString::fromUtf8(name));
}

// The bodies the server received for a path, the token cut off: "…&csrf=" stays, so the
// token's place (last) is part of what is compared.
QStringList cuerpos(test::TestServer &server, const char *path)
{
    // One entry per request, in the order received. Comparing with a list of one therefore also
    // proves that nothing was sent twice.
    QStringList out;
    for (const auto &r : server.requestsTo(QString::fromLatin1(path))) {
        const QString body = QString::fromStdString(r.body);
        // The 6 is the length of "&csrf=": for "id=5&csrf=abc" the match is at 4, and the first 10
        // characters are "id=5&csrf=". With no token, lastIndexOf gives -1 and five characters
        // remain, which matches none of the expected bodies.
        out << body.left(body.lastIndexOf(QStringLiteral("&csrf=")) + 6);
    }
    return out;
}

} // namespace

// QtTest calls init and cleanup around each run of a slot, once per row for the slots with a
// table. The server's stored data is not reset between tests, so a test that creates records must
// allow for what earlier ones left.
class TestGrupos : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // Declared after the server and so destroyed before it: the relay forwards to the server's
    // port and must not outlive it.
    std::unique_ptr<test::HoldRelay> _relay;

    // Asks for the list by the same path the screen uses, so it would consume a queued list reply
    // and it adds to the request log. Call it before queuing replies or counting requests. The
    // first group with the name wins; an empty result means there is none. A failed call is not
    // handled, since the reply is dereferenced directly.
    QString grupoId(const QString &nombre)
    {
        const auto r = QCoro::waitFor(AuthService::instance().get(QString::fromLatin1(kListar)));
        for (const auto &g : json::objectsOf(json::parseObject(r->body)->at("grupos").as_array()))
            if (json::text(g, "nombre") == nombre)
                return json::text(g, "id");
        return {};
    }

private slots:
    void initTestCase()
    {
        // The order matters: the relay needs the server's port, the configuration needs the
        // relay's address, and local state left by an earlier run is cleared before the login
        // creates the session that the tests use.
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _relay = std::make_unique<test::HoldRelay>(_server->port());
        QVERIFY(_relay->stub.start());
        setCurrentServerConfig(ServerConfig{_relay->stub.baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }

    void init()
    {
        // Tests that switch to docente do not switch back, so the role is set here.
        setRol(QStringLiteral("admin"));
        _relay->unfixAll();
        // Tests compare complete lists of posted bodies, so requests from earlier tests, or from
        // the login, must be gone.
        _server->clearRequests();
        // Fixes the classes tab's idea of today to a Tuesday; without it the upcoming classes in
        // the fixtures would turn into past ones as real time goes by.
        ClasesTab::setHoyParaPruebas(QStringLiteral("2026-03-10"));
    }

    void cleanup()
    {
        // Held replies are let go first, because a request still waiting for one could not finish
        // and the wait below would fail. Queued replies that were not used are then dropped, so
        // they cannot answer the next test's requests.
        QVERIFY(_relay->releaseAll());
        _relay->unfixAll();
        QVERIFY(test::settle(AuthService::instance()));
    }

    // --- Rules -----------------------------------------------------------------------------

    void graduado_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<bool>("graduado");
        QTest::newRow("true") << R"({"graduado":true})" << true;
        QTest::newRow("1") << R"({"graduado":1})" << true;
        // The number 1 counts as graduated but the text "1" does not. The list and the form follow
        // the same rule, in listaFiguras and grupoFormCampos.
        QTest::newRow("text 1") << R"({"graduado":"1"})" << false;
        QTest::newRow("false") << R"({"graduado":false})" << false;
        QTest::newRow("0") << R"({"graduado":0})" << false;
        QTest::newRow("missing") << R"({})" << false;
    }
    void graduado()
    {
        QFETCH(QString, grupo);
        QFETCH(bool, graduado);
        QCOMPARE(grupos::esGraduado(obj(grupo.toUtf8())), graduado);
    }

    void columnas_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("columns");
        // One column per 360 pixels, rounded down and kept between 1 and 4: 1079 / 360 gives 2,
        // 1080 gives 3, 2400 would give 6 but stops at 4, and 300 would give 0 but is raised to 1.
        // In the narrow layout the width plays no part and there is one column.
        QTest::newRow("1079 wide") << 1079 << true << 2;
        QTest::newRow("1080 wide") << 1080 << true << 3;
        QTest::newRow("1440 wide") << 1440 << true << 4;
        QTest::newRow("2400 wide") << 2400 << true << 4;
        QTest::newRow("300 wide") << 300 << true << 1;
        QTest::newRow("1440 narrow") << 1440 << false << 1;
    }
    void columnas()
    {
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(int, columns);
        QCOMPARE(grupos::columnasGrupos(width, wide), columns);
    }

    void chip_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QString>("chip");
        QTest::newRow("both") << R"({"calendario":"A","semestre":"II"})"
                              << "Cal A · Sem II";
        // The separating dot appears just when both parts are present.
        QTest::newRow("semester only") << R"({"semestre":"II"})"
                                       << "Sem II";
        // An empty text and a null both count as absent, and with neither part the chip's text is
        // empty.
        QTest::newRow("none") << R"({"calendario":"","semestre":null})"
                              << "";
    }
    void chip()
    {
        QFETCH(QString, grupo);
        QFETCH(QString, chip);
        QCOMPARE(grupos::chipCalendario(obj(grupo.toUtf8())), chip);
    }

    // The session rule and the upcoming filter, with today 2026-03-10 (a Tuesday).
    void sesiones_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QStringList>("todas");
        QTest::addColumn<QStringList>("proximas");
        // 1 Mon 03-02 I, 2 Tue 03-03 I, 3 Tue 03-10 II, 4 Thu 03-12 II, 5 no date II,
        // 6 "mañana" (no date) I, 7 Mon 03-16 II, 8 Tue 03-17 "ii".
        QTest::newRow("no days, no start, no semester")
            << R"({})" << QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}
            << QStringList{"3", "4", "5", "6", "7", "8"};
        // Weekdays filter dated classes alone: 1, 4 and 7 fall on other days and go, while 5 and
        // 6, which have no readable date, stay.
        QTest::newRow("Tuesdays") << R"({"dias_semana":"Martes"})"
                                  << QStringList{"2", "3", "5", "6", "8"}
                                  << QStringList{"3", "5", "6", "8"};
        QTest::newRow("abbreviations, semester II")
            << R"({"dias_semana":"lun, mar","semestre":"II"})"
            << QStringList{"1", "2", "3", "5", "6", "7", "8"} << QStringList{"3", "5", "7"};
        // The start day itself is included: class 3 falls on 2026-03-10 and stays, while 1 and 2
        // come earlier and go.
        QTest::newRow("start as text")
            << R"({"fecha_inicio":"2026-03-10"})" << QStringList{"3", "4", "5", "6", "7", "8"}
            << QStringList{"3", "4", "5", "6", "7", "8"};
        // A start date in 2027 removes each dated class. The empty date passes, and so does
        // "mañana", because a letter sorts after the digits of a year.
        QTest::newRow("start after everything")
            << R"({"fecha_inicio":"2027-01-01"})" << QStringList{"5", "6"} << QStringList{"5", "6"};
        // Mondays leave 1 and 7 plus the undated 5 and 6. Of those, 1 is past and 5 and 7 belong
        // to semester II, so the text date alone counts as upcoming.
        QTest::newRow("semester I, all past")
            << R"({"semestre":"I","dias_semana":"Lunes"})" << QStringList{"1", "5", "6", "7"}
            << QStringList{"6"};
    }
    void sesiones()
    {
        QFETCH(QString, grupo);
        QFETCH(QStringList, todas);
        QFETCH(QStringList, proximas);
        json::Object data;
        data["grupo"] = obj(grupo.toUtf8());
        data["clases"] = json::parse(R"([
            {"id":1,"fecha":"2026-03-02","semestre":"I"},
            {"id":2,"fecha":"2026-03-03","semestre":"I"},
            {"id":3,"fecha":"2026-03-10","semestre":"II"},
            {"id":4,"fecha":"2026-03-12","semestre":"II"},
            {"id":5,"fecha":"","semestre":"II"},
            {"id":6,"fecha":"mañana","semestre":"I"},
            {"id":7,"fecha":"2026-03-16","semestre":"II"},
            {"id":8,"fecha":"2026-03-17","semestre":"ii"}])")
                             .value();
        // "mañana" is not a date: the weekday test lets it through, and as text it sorts after
        // every date, so it counts as upcoming; with a semester it must match.
        const QList<json::Object> s = grupos::sesiones(data);
        QCOMPARE(ids(s), todas);
        const QString semestre = json::text(data.at("grupo").as_object(), "semestre");
        QStringList shown;
        // The upcoming filter returns positions in the session list and not records, so each one
        // is looked up in s. They are valid for that same list alone.
        for (qsizetype i : grupos::proximas(s, semestre, QStringLiteral("2026-03-10")))
            shown << json::text(s[i], "id");
        QCOMPARE(shown, proximas);
    }

    // Opened on a stored group, the form sends every field back in canonical form.
    void grupoFormCampos_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QString>("cuerpo");
        // Each field is normalised on opening: the name and the fee lose their outer spaces, the
        // unknown calendar C becomes A, the unknown semester 2026-1 becomes I, and "lun y mie"
        // becomes "Lunes, Miércoles". The start date is the exception: 01/02/2026 goes back as it
        // was stored.
        QTest::newRow("edit unchanged")
            << R"({"id":7,"nombre":" Élite ","calendario":"C","semestre":"2026-1",
                  "dias_semana":"lun y mie","mensualidad":" 380000 ","fecha_inicio":"01/02/2026",
                  "graduado":1})"
            << "id=7&nombre=%C3%89lite&calendario=A&semestre=I&dias_semana=Lunes%2C%20Mi%C3%"
               "A9rcoles"
               "&mensualidad=380000&fecha_inicio=01%2F02%2F2026&graduado=1";
        // A missing id or fee is sent as 0. C is not a calendar but is kept as a semester, and the
        // text "1" is sent as not graduated.
        QTest::newRow("edit without id or fee")
            << R"({"nombre":"X","calendario":"B","semestre":"C","graduado":"1"})"
            << "id=0&nombre=X&calendario=B&semestre=C&dias_semana=&mensualidad=0&fecha_inicio="
               "&graduado=0";
        // An empty column stands for no stored group. A new group leaves the graduado field out
        // altogether; it does not send 0.
        QTest::newRow("new") << ""
                             << "id=0&nombre=&calendario=A&semestre=I&dias_semana="
                                "&mensualidad=0&fecha_inicio=";
    }
    void grupoFormCampos()
    {
        QFETCH(QString, grupo);
        QFETCH(QString, cuerpo);
        // Left without a value for the "new" row: an optional holding an empty object would be an
        // edit, not a creation.
        std::optional<json::Object> g;
        if (!grupo.isEmpty())
            g = obj(grupo.toUtf8());
        const grupos::GrupoForm f = grupos::GrupoForm::de(g);
        // Percent-encoded output is plain ASCII, so reading it as Latin-1 loses nothing, and one
        // comparison covers the order, the names and the encoding of the fields.
        QCOMPARE(QString::fromLatin1(form::encodeComponent(f.campos())), cuerpo);
    }

    void claseFormInicial()
    {
        const json::Object grupo = obj(R"({"calendario":"B","semestre":"II"})");
        // New: the group's calendar and semester, today, "Pasarela".
        grupos::ClaseForm f = grupos::ClaseForm::de(std::nullopt, grupo, "2026-03-10");
        QCOMPARE(QString::fromLatin1(form::encodeComponent(f.campos())),
                 QStringLiteral("id=0&calendario=B&fecha=2026-03-10&numero_clase=0&semestre=II"
                                "&titulo=&enfoque=Pasarela"));
        // The defaults alone must not be enough to save: the number is still 0 and the title is
        // empty.
        QVERIFY(!f.completa());
        // Edit: present keys win even when empty; missing ones fall back.
        f = grupos::ClaseForm::de(obj(R"({"id":"12","fecha":"","numero_clase":"3","enfoque":"",
                                          "titulo":" Giro "})"),
                                  grupo, "2026-03-10");
        QCOMPARE(QString::fromLatin1(form::encodeComponent(f.campos())),
                 QStringLiteral("id=12&calendario=B&fecha=&numero_clase=3&semestre=II"
                                "&titulo=Giro&enfoque="));
        // Complete although the date and the focus are empty: those two fields are not required.
        // The id and the number came as texts and were read as numbers.
        QVERIFY(f.completa());
        // No group semester and none typed: incomplete.
        f = grupos::ClaseForm::de(std::nullopt, json::Object(), "2026-03-10");
        // With a number and a title filled in, the missing semester is the one thing left that can
        // make the form incomplete. The calendar does not, since it falls back to A.
        f.numero = 1;
        f.titulo = QStringLiteral("T");
        QCOMPARE(f.calendario, QStringLiteral("A"));
        QVERIFY(!f.completa());
    }

    void claseNumero_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<qint64>("numero");
        QTest::newRow("0") << "0" << qint64(0);
        // A negative number is read as it stands, while text that is no number gives 0, the same
        // value the form has when nothing was typed.
        QTest::newRow("negative") << "-4" << qint64(-4);
        QTest::newRow("text") << "dos" << qint64(0);
        QTest::newRow("spaces") << " 7 " << qint64(7);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void claseNumero()
    {
        QFETCH(QString, texto);
        QFETCH(qint64, numero);
        QCOMPARE(grupos::ClaseForm::numeroDe(texto), numero);
    }

    // --- Groups list -----------------------------------------------------------------------

    void listaFiguras()
    {
        // Mixes the forms a flag and a count may take. Groups 1, 4 and 5 are active, because "1"
        // as text is not graduated; 2 and 3 are graduated. The active students add up to 4 + 0 + 3
        // = 7: "abc" counts as 0, and the 9 students of graduated group 2 are left out.
        _relay->queue(kListar, {200, R"({"ok":true,"grupos":[
            {"id":1,"nombre":"Uno","graduado":"1","total_estudiantes":"4"},
            {"id":2,"nombre":"Dos","graduado":1,"total_estudiantes":9},
            {"id":3,"nombre":"Tres","graduado":true},
            {"id":4,"nombre":"Cuatro","graduado":false,"total_estudiantes":"abc"},
            {"id":5,"graduado":0,"total_estudiantes":3}]})"});
        test::ListWindow<GruposScreen> v(1280, 1600);
        auto *s = v.screen;
        QTRY_COMPARE(s->model()->rowCount(), 3);
        QCOMPARE(s->tabs()->tabText(0), QStringLiteral("Activos (3)"));
        QCOMPARE(s->tabs()->tabText(1), QStringLiteral("Graduados (2)"));
        QCOMPARE(s->subtitle(), QStringLiteral("3 grupos activos · 7 estudiantes"));
        QStringList nombres;
        for (int r = 0; r < 3; ++r)
            nombres << json::text(s->model()->record(r), "nombre");
        // Reply order is kept, and the group without a name is listed with an empty text instead
        // of being dropped.
        QCOMPARE(nombres, QStringList({"Uno", "Cuatro", ""}));
        // The row count is compared at once, without waiting: changing tabs must filter the groups
        // already loaded, not ask for them again.
        s->tabs()->setCurrentIndex(1);
        QCOMPARE(s->model()->rowCount(), 2);
        QCOMPARE(json::text(s->model()->record(0), "nombre"), QStringLiteral("Dos"));
        // Wide: tiles of 156 in columns of the grid's width / 360.
        QCOMPARE(s->grid()->rowHeight(), 156);
        // The expected count comes from the viewport's real width, which may be less than the
        // window's 1280.
        QCOMPARE(s->grid()->columns(),
                 grupos::columnasGrupos(s->grid()->viewport()->width(), true));
    }

    void listaVaciaYEstrecha()
    {
        _relay->queue(kListar, {200, R"({"ok":true,"grupos":[]})"});
        // A width of 600 selects the narrow layout, with rows of 118 instead of 156 and a square
        // create button.
        test::ListWindow<GruposScreen> v(600, 900);
        auto *s = v.screen;
        QTRY_VERIFY(!s->isLoading());
        auto *e = s->emptyState();
        QVERIFY(e && e->isVisible());
        QCOMPARE(e->message(), QStringLiteral("Sin grupos"));
        // The empty list shows its message without offering an action in it.
        QVERIFY(!e->actionButton());
        QCOMPARE(s->grid()->rowHeight(), 118);
        QCOMPARE(s->createButton()->size(), QSize(44, 44));
    }

    void listaDocente()
    {
        setRol(QStringLiteral("docente"));
        test::ListWindow<GruposScreen> v(1280, 1600);
        auto *s = v.screen;
        // Rows must be there before the next checks; otherwise the menu could be missing just
        // because row 0 does not exist yet.
        QTRY_VERIFY(s->model()->rowCount() > 0);
        QVERIFY(!s->createButton()->isVisible());
        // Called directly, past any gesture: the role has to be checked inside openMenu as well,
        // not just by hiding buttons.
        s->openMenu(0);
        QVERIFY(!s->optionsMenu());
    }

    // The shell's refresh hook reloads the mounted section; a reload keeps the tiles on screen.
    void refreshTick()
    {
        test::ListWindow<GruposScreen> v(1280, 1600);
        auto *s = v.screen;
        QTRY_VERIFY(s->model()->rowCount() > 0);
        const int filas = s->model()->rowCount();
        // Later counts are relative to this one, since opening the screen has already asked for
        // the list.
        const int listas = int(_server->requestsTo(QString::fromLatin1(kListar)).size());
        // Holding the reply back gives the test a moment in which the reload is surely under way.
        _relay->gate(kListar).holdNext();
        _relay->queue(kListar, {200, R"({"ok":true,"grupos":[{"id":1,"nombre":"Solo"}]})"});
        GruposScreen::requestRefresh();
        QTRY_COMPARE(_relay->gate(kListar).held(), 1);
        // With the request still pending, the screen must not report loading and the old rows must
        // still be there.
        QVERIFY(!s->isLoading());
        QCOMPARE(s->model()->rowCount(), filas);
        _relay->gate(kListar).release();
        QTRY_COMPARE(s->model()->rowCount(), 1);
        // The queued reply was answered by the relay, so the server's count has not moved.
        QCOMPARE(int(_server->requestsTo(QString::fromLatin1(kListar)).size()), listas);
        // The queue is used up now, so this refresh reaches the server: one more request, and the
        // original number of rows comes back.
        GruposScreen::requestRefresh();
        QTRY_COMPARE(int(_server->requestsTo(QString::fromLatin1(kListar)).size()), listas + 1);
        QTRY_COMPARE(s->model()->rowCount(), filas);
    }

    // A tap opens the detail; closing it reloads the list.
    void detalleYVuelta()
    {
        test::ListWindow<GruposScreen> v(1280, 1600);
        auto *s = v.screen;
        QTRY_VERIFY(s->model()->rowCount() > 0);
        const int listas = int(_server->requestsTo(QString::fromLatin1(kListar)).size());
        // The grid's signal is emitted directly, so this test covers what follows a tap and not
        // the hit area of the card.
        emit s->grid()->tapped(s->model()->index(0));
        GrupoDetalleScreen *d = nullptr;
        // The assignment sits inside the waiting macro, so it is repeated until the detail is on
        // top, and d is then valid for the lines below. The other tests wait for sheets, menus and
        // dialogs in the same way.
        QTRY_VERIFY((d = v.top<GrupoDetalleScreen>()));
        QCOMPARE(json::text(d->grupo(), "id"), json::text(s->model()->record(0), "id"));
        // Lets the detail finish its own load first, so that going back does not overlap with it.
        QTRY_VERIFY(!d->isLoading());
        v.find<QToolButton>("backButton")->click();
        QTRY_COMPARE(int(_server->requestsTo(QString::fromLatin1(kListar)).size()), listas + 1);
    }

    void eliminarGrupo()
    {
        // Creates its own group, id 0 being a new one, so that the groups other tests look up by
        // name are not the ones deleted.
        QCoro::waitFor(AuthService::instance().post(
            QStringLiteral("/desktop/api/guardar_grupo.php"),
            {{"id", "0"}, {"nombre", "Para borrar"}, {"calendario", "A"}, {"semestre", "I"}}));
        test::ListWindow<GruposScreen> v(1280, 1600);
        auto *s = v.screen;
        QTRY_VERIFY(s->model()->rowCount() > 0);
        // The position in the list is the server's choice, so the row is found by name; -1 makes
        // the test stop before using a wrong one.
        int row = -1;
        for (int r = 0; r < s->model()->rowCount(); ++r)
            if (json::text(s->model()->record(r), "nombre") == QStringLiteral("Para borrar"))
                row = r;
        QVERIFY(row >= 0);
        const QString id = json::text(s->model()->record(row), "id");
        s->openMenu(row);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = s->optionsMenu()));
        menu->findChild<QAction *>(QStringLiteral("delete"))->trigger();
        ui::DialogBody *dialog = nullptr;
        QTRY_VERIFY((dialog = v.window->findChild<ui::DialogBody *>()));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("bvDialogTitle"))->text(),
                 QStringLiteral("Eliminar grupo"));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("bvDialogText"))->text(),
                 QStringLiteral("¿Eliminar \"Para borrar\"?"));
        test::boton(dialog, QStringLiteral("Eliminar"))->click();
        QTRY_COMPARE(v.snack(), QStringLiteral("Grupo eliminado"));
        // The message alone is no proof: this asks for the list again on each try until the name
        // is gone.
        QTRY_VERIFY(grupoId(QStringLiteral("Para borrar")).isEmpty());
        QCOMPARE(cuerpos(*_server, "/desktop/api/eliminar_grupo.php"),
                 QStringList{"id=" + id + "&csrf="});
    }

    // --- Group sheet -----------------------------------------------------------------------

    void grupoSheetCrea()
    {
        Ventana v;
        auto *host = new QWidget;
        v.nav->pushDetached(host);
        std::optional<QString> resultado;
        bool hecho = false;
        // Starts the sheet without blocking the test. The context and the two results are passed
        // as parameters and not captured: the lambda is a temporary that dies at the end of this
        // statement, while parameters live in the coroutine's frame. The results are references to
        // locals, so the test must not return before hecho is true.
        [](QWidget *ctx, std::optional<QString> &out, bool &done) -> QCoro::Task<void> {
            out = co_await mostrarGrupoForm(ctx, std::nullopt);
            done = true;
        }(host, resultado, hecho);
        GrupoFormSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = v.top<GrupoFormSheet>()));
        // A group being created has no graduated switch, which agrees with its post: no graduado
        // field.
        QVERIFY(!sheet->findChild<QCheckBox *>(QStringLiteral("graduadoSwitch")));
        QCOMPARE(boton(sheet, "guardarButton")->text(), QStringLiteral("Crear grupo"));

        // An empty name is refused before anything is sent.
        escribir(sheet, "nombreField", QStringLiteral("   "));
        boton(sheet, "guardarButton")->click();
        QTRY_COMPARE(v.snack(), QStringLiteral("El nombre es requerido"));
        QVERIFY(cuerpos(*_server, "/desktop/api/guardar_grupo.php").isEmpty());

        // The outer spaces are trimmed and the two inner ones are kept, hence %20%20 in the body.
        escribir(sheet, "nombreField", QStringLiteral(" Grupo  Nuevo "));
        sheet->findChild<QComboBox *>(QStringLiteral("calendarioCombo"))->setCurrentIndex(1);
        sheet->findChild<QComboBox *>(QStringLiteral("semestreCombo"))->setCurrentIndex(2);
        auto *nota = sheet->findChild<QLabel *>(QStringLiteral("diasNota"));
        // isHidden reads the label's own state, whatever its parents show, so it separates a
        // hidden note from one in a page not yet on screen.
        QVERIFY(nota->isHidden());
        // Pressed out of order on purpose: the note and the post must both say Lunes before
        // Miércoles. Domingo is pressed twice, which takes it off again.
        boton(sheet, "dia_Miércoles")->click();
        boton(sheet, "dia_Lunes")->click();
        boton(sheet, "dia_Domingo")->click();
        boton(sheet, "dia_Domingo")->click();
        QVERIFY(!nota->isHidden());
        QCOMPARE(nota->text(),
                 QStringLiteral("Las clases solo se programarán para: Lunes, Miércoles"));
        escribir(sheet, "fechaInicioField", QStringLiteral("2026-09-01"));
        // A double click sends one save.
        QTest::mouseClick(boton(sheet, "guardarButton"), Qt::LeftButton);
        // Arrives while the first save is still running and must be ignored; the list of one body
        // below fails if it is not.
        QTest::mouseClick(boton(sheet, "guardarButton"), Qt::LeftButton);
        QTRY_VERIFY(hecho);
        QCOMPARE(resultado, std::optional<QString>(QStringLiteral("Grupo creado")));
        QCOMPARE(cuerpos(*_server, "/desktop/api/guardar_grupo.php"),
                 QStringList{"id=0&nombre=Grupo%20%20Nuevo&calendario=B&semestre=III"
                             "&dias_semana=Lunes%2C%20Mi%C3%A9rcoles&mensualidad=0"
                             "&fecha_inicio=2026-09-01&csrf="});
        const auto r = _server->requestsTo(QStringLiteral("/desktop/api/guardar_grupo.php"));
        // The cut made in cuerpos would also hide a field placed after the token, so the last
        // field is examined here on its own.
        QVERIFY(QString::fromStdString(r[0].body).section('&', -1).startsWith("csrf="));
    }

    // A refused save keeps the sheet open with what was typed; a save answered after the
    // sheet closed reports nothing.
    void grupoSheetRechazado()
    {
        Ventana v;
        auto *host = new QWidget;
        v.nav->pushDetached(host);
        bool hecho = false;
        std::optional<QString> resultado;
        [](QWidget *ctx, std::optional<QString> &out, bool &done) -> QCoro::Task<void> {
            // No group has this id, so the refusal comes from the server itself and not from a
            // queued reply.
            out = co_await mostrarGrupoForm(
                ctx, obj(R"({"id":"99999","nombre":"Fantasma","mensualidad":"10"})"));
            done = true;
        }(host, resultado, hecho);
        GrupoFormSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = v.top<GrupoFormSheet>()));
        QCOMPARE(boton(sheet, "guardarButton")->text(), QStringLiteral("Guardar cambios"));
        QVERIFY(sheet->findChild<QCheckBox *>(QStringLiteral("graduadoSwitch")));
        escribir(sheet, "nombreField", QStringLiteral("Fantasma 2"));
        boton(sheet, "guardarButton")->click();
        // Checked right after the click: the button must be off before any reply arrives, and on
        // again once the save is refused.
        QVERIFY(!boton(sheet, "guardarButton")->isEnabled());
        QTRY_COMPARE(v.snack(), QStringLiteral("El grupo no existe."));
        QVERIFY(!hecho);
        QCOMPARE(v.top<GrupoFormSheet>(), sheet);
        QVERIFY(boton(sheet, "guardarButton")->isEnabled());
        QCOMPARE(campo(sheet, "nombreField")->lineEdit()->text(), QStringLiteral("Fantasma 2"));

        // Closed while the next save runs: nothing is reported.
        ui::hideSnackBar(v.window.get());
        const std::string guardar = "/desktop/api/guardar_grupo.php";
        // The reply held back is a success, the kind that would normally be announced, so the
        // silence checked at the end means something.
        _relay->gate(guardar).holdNext();
        _relay->queue(guardar, {200, R"({"ok":true,"msg":"Grupo actualizado"})"});
        // Taken before the save, so the wait further down can tell when this very reply has been
        // delivered.
        const int guardados = _relay->served(guardar);
        boton(sheet, "guardarButton")->click();
        // Closing does not wait for the save: the caller gets an empty result while the reply is
        // still held.
        boton(sheet, "cancelarButton")->click();
        QTRY_VERIFY(hecho);
        QCOMPARE(resultado, std::nullopt);
        // Makes sure the post really reached the relay, or there would be no late reply to test.
        QTRY_COMPARE(_relay->gate(guardar).held(), 1);
        _relay->gate(guardar).release();
        QTRY_COMPARE(_relay->served(guardar), guardados + 1);
        // The reply is in: a while for a snack bar that must not come.
        QTest::qWait(200);
        QCOMPARE(v.snack(), QString());
    }

    // --- Group detail ----------------------------------------------------------------------

    void detalleSinClaves_data()
    {
        QTest::addColumn<QString>("falta");
        // Each row takes one key out of a real reply. The last row, with an empty name, keeps all
        // the keys but gives five of them the wrong type.
        for (const char *k : {"ok", "grupo", "estudiantes", "clases", "asistencias", "notas"})
            QTest::newRow(k) << QString::fromLatin1(k);
        QTest::newRow("wrong types") << QString();
    }
    void detalleSinClaves()
    {
        QFETCH(QString, falta);
        // Needs a stored group that has students, so that a count of 0 in the first tab can come
        // just from the reply having been altered.
        const QString id = grupoId(QStringLiteral("Teens Runway"));
        const auto full = QCoro::waitFor(
            AuthService::instance().get(QString::fromLatin1(kVer), {{QStringLiteral("id"), id}}));
        json::Object reply = *json::parseObject(full->body);
        if (falta.isEmpty()) {
            // A text where an object or a list belongs: the detail and its four tabs have to treat
            // it as absent.
            for (const char *k : {"grupo", "estudiantes", "clases", "asistencias", "notas"})
                reply[k] = "x";
        } else {
            reply.erase(falta.toStdString());
        }
        _relay->queue(kVer, {200, json::serialize(reply).toStdString()});
        Ventana v;
        auto *d = new GrupoDetalleScreen(obj(R"({"id":1,"nombre":"Abierto"})"));
        v.nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        // Without ok the whole reply is refused and no data is kept; without one of the other keys
        // the rest is still used.
        const bool ok = falta != QStringLiteral("ok");
        QCOMPARE(d->data().empty(), !ok);
        const bool conEstudiantes =
            ok && falta != QStringLiteral("estudiantes") && !falta.isEmpty();
        // Checked in both directions: 0 must show when the students are missing, mistyped or
        // refused with the reply, and must not show when they came.
        QCOMPARE(d->tabs()->tabText(0) == QStringLiteral("Estudiantes (0)"), !conEstudiantes);
        // Visits the four tabs and ends on the first, so each page is built from the damaged data
        // and the first one once more on return.
        for (int tab : {1, 2, 3, 0}) {
            d->tabs()->setCurrentIndex(tab);
            QVERIFY(d->tabPage());
            QVERIFY(d->tabPage()->isVisible());
        }
        // The title stays the name the detail was opened with, even when the reply carries the
        // group's own name.
        QCOMPARE(v.find<QLabel>("detalleTitulo")->text(), QStringLiteral("Abierto"));
    }

    // After a failed first load the students tab shows the opened map and no rows.
    void detalleFallido()
    {
        // The refusal brings no group, so the tab has just the opened map to draw on. That map has
        // a name but no calendar, semester, days or start date, so those four rows collapse to
        // height 0.
        _relay->queue(kVer, {200, R"({"ok":false,"error":"x"})"});
        Ventana v;
        auto *d = new GrupoDetalleScreen(obj(R"({"id":"5","nombre":"Solo nombre"})"));
        v.nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        auto *tab = qobject_cast<EstudiantesTab *>(d->tabPage());
        QVERIFY(tab);
        QCOMPARE(tab->model()->rowCount(), 0);
        for (const char *row :
             {"info_calendario", "info_semestre", "info_dias_semana", "info_fecha_inicio"})
            QCOMPARE(tab->findChild<QWidget *>(QString::fromLatin1(row))->height(), 0);
        QVERIFY(tab->findChild<BvEmptyState *>(QStringLiteral("emptyState")));
        QCOMPARE(d->tabs()->tabText(0), QStringLiteral("Estudiantes (0)"));
    }

    // Two loads overlap: the older reply, arriving last, changes nothing.
    void detalleCargasSolapadas()
    {
        // Holds one reply, the first. Queued replies are handed out in order, so the first load
        // gets Vieja and waits, and the second gets Nueva at once.
        _relay->gate(kVer).holdNext();
        _relay->queue(kVer,
                      {200, R"({"ok":true,"grupo":{"nombre":"Vieja"},"estudiantes":[{"id":1}]})"});
        _relay->queue(kVer, {200, R"({"ok":true,"grupo":{"nombre":"Nueva"},"estudiantes":[]})"});
        Ventana v;
        auto *d = new GrupoDetalleScreen(obj(R"({"id":1,"nombre":"G"})"));
        v.nav->pushDetached(d);
        // The first request must have taken its reply before the second load starts, or the two
        // could receive them the other way round.
        QTRY_COMPARE(_relay->gate(kVer).held(), 1);
        d->load();
        QTRY_VERIFY(!d->isLoading());
        QCOMPARE(json::text(d->data().at("grupo").as_object(), "nombre"), QStringLiteral("Nueva"));
        const int servidas = _relay->served(kVer);
        _relay->gate(kVer).release();
        // Waits until the held reply has been sent on; checking earlier would pass without having
        // tested anything.
        QTRY_COMPARE(_relay->served(kVer), servidas + 1);
        // The older reply is in: a while in which it must change nothing.
        QTest::qWait(200);
        QCOMPARE(json::text(d->data().at("grupo").as_object(), "nombre"), QStringLiteral("Nueva"));
        // The older reply has one student, so a 1 here would mean it had been applied.
        QCOMPARE(d->tabs()->tabText(0), QStringLiteral("Estudiantes (0)"));
    }

    // The grades tab shows the reply's grades summed up per student, from a click on its tab;
    // a reload with other grades shows those.
    void notasDelDetalle()
    {
        // Holds two areas for one student, a grade with a decimal comma and an entry that is no
        // record at all, which must be skipped without losing the ones around it.
        _relay->queue(kVer, {200, R"({"ok":true,"grupo":{"id":1},"estudiantes":[],"notas":[
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":1,"area":"cognitivo","item":1,"nota":"3,5"},
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":1,"area":"actitudinal","item":1,"nota":"4"},
            7,
            {"estudiante_id":2,"estudiante_nombre":"Ana","semestre":2,"area":"cognitivo","item":1,"nota":2}]})"});
        Ventana v;
        auto *d = new GrupoDetalleScreen(obj(R"({"id":1,"nombre":"G"})"));
        v.nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        QTabBar *tabs = d->tabs();
        QTest::mouseClick(tabs, Qt::LeftButton, {},
                          tabs->tabRect(GrupoDetalleScreen::Notas).center());
        // Reads the page afresh on each call, since d->tabPage() may be another widget after a
        // reload. It joins the name and the badge of each card, so one comparison covers order,
        // names and averages.
        const auto nombres = [d] {
            QStringList out;
            for (auto *card : d->tabPage()->findChildren<QWidget *>("notaEstudiante"))
                out << card->findChild<QLabel *>("nombre")->text() + u' ' +
                           card->findChild<BvBadge *>("promedio")->text();
            return out;
        };
        // Beto's 3,5 counts as 0: (0 + 4) / 2.
        QTRY_COMPARE(nombres(), (QStringList{"Ana Prom: 2.0", "Beto Prom: 2.0"}));

        // Entries, none of them a grade record: no card, and not the empty notice either.
        _relay->queue(kVer, {200, R"({"ok":true,"grupo":{"id":1},"notas":[{"area":"x"}]})"});
        // Reloads with the grades tab selected, so the visible page has to take up the new grades
        // without another click.
        d->load();
        QTRY_VERIFY(!d->isLoading());
        QTRY_VERIFY(d->tabPage());
        QCOMPARE(nombres(), QStringList());
        // The notice depends on the list having no entries, not on there being no cards.
        QVERIFY(!d->tabPage()->findChild<QWidget *>("notasVacio"));
        // No grades: the notice.
        _relay->queue(kVer, {200, R"({"ok":true,"grupo":{"id":1},"notas":[]})"});
        d->load();
        QTRY_VERIFY(!d->isLoading());
        QTRY_VERIFY(d->tabPage() && d->tabPage()->findChild<QWidget *>("notasVacio"));
        // A reply that is not a record keeps what was shown.
        _relay->queue(kVer, {200, "no"});
        // The text cannot be parsed, so the data of the previous load must stay; that data had an
        // empty list, hence the same notice.
        d->load();
        QTRY_VERIFY(!d->isLoading());
        QTRY_VERIFY(d->tabPage() && d->tabPage()->findChild<QWidget *>("notasVacio"));
    }

    void fabPorTab_data()
    {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("enClases");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("docente") << "docente" << false;
    }
    void fabPorTab()
    {
        QFETCH(QString, rol);
        QFETCH(bool, enClases);
        setRol(rol);
        // A reply with nothing but ok is enough: the button depends on the tab and the role, not
        // on the data.
        _relay->queue(kVer, {200, R"({"ok":true})"});
        Ventana v;
        auto *d = new GrupoDetalleScreen(obj(R"({"id":1,"nombre":"G"})"));
        v.nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        QVERIFY(!d->fab()->isVisible());
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Clases);
        // Creating a class is for the admin, while the attendance button further down shows for
        // both roles.
        QCOMPARE(d->fab()->isVisible(), enClases);
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Asistencias);
        QVERIFY(d->fab()->isVisible());
        QCOMPARE(d->fab()->toolTip(), QStringLiteral("Registrar asistencia"));
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Notas);
        QVERIFY(!d->fab()->isVisible());
    }

    // --- Students tab ----------------------------------------------------------------------

    void estudiantesFilas()
    {
        // The four students cover the forms of persona_id: number, numeric text, empty and plain
        // text. The first two lead to a person. The ids vary as well: "x" reads as 0. The group's
        // id is the text "8" here and 1 in the opened map, so the signals show which one is used.
        const json::Object data = obj(R"({"ok":true,
            "grupo":{"id":"8","calendario":"A","semestre":"","dias_semana":"Lunes"},
            "estudiantes":[
              {"id":3,"nombre":"Con persona","persona_id":15},
              {"id":"4","nombre":"Texto","persona_id":"15"},
              {"id":"x","nombre":"Sin persona","persona_id":""},
              {"id":6,"persona_id":"quince"}]})");
        Ventana v;
        auto *tab = new EstudiantesTab(data, obj(R"({"id":1})"));
        v.nav->pushDetached(tab);
        QTRY_VERIFY(tab->isVisible());
        QCOMPARE(tab->model()->rowCount(), 4);
        // The empty semester hides its row by height 0, while the calendar, which has a value,
        // takes up space.
        QCOMPARE(tab->findChild<QWidget *>(QStringLiteral("info_semestre"))->height(), 0);
        QVERIFY(tab->findChild<QWidget *>(QStringLiteral("info_calendario"))->height() > 0);
        QVERIFY(!tab->findChild<BvEmptyState *>(QStringLiteral("emptyState")));
        QSignalSpy persona(tab, &EstudiantesTab::personaPedida);
        QSignalSpy ficha(tab, &EstudiantesTab::fichaPedida);
        QWidget *vp = tab->grid()->viewport();
        for (int row = 0; row < 4; ++row) {
            const QRect cell = tab->grid()->cellRect(row);
            // Each row is clicked twice: once near its left side, away from the icon, and once on
            // the icon. The signals therefore arrive row by row, in the order listed below.
            QTest::mouseClick(vp, Qt::LeftButton, {}, cell.topLeft() + QPoint(80, 20));
            QTest::mouseClick(vp, Qt::LeftButton, {}, tab->fichaRect(row).center());
        }
        QCOMPARE(persona.size(), 2);
        for (const auto &args : persona) {
            const json::Object p = args[0].value<json::Object>();
            // The person's id must be an integer even where the student's record had it as text.
            QVERIFY(p.at("id").is_int64());
            QCOMPARE(p.at("id").as_int64(), 15);
        }
        QCOMPARE(json::text(persona[1][0].value<json::Object>(), "nombres"),
                 QStringLiteral("Texto"));
        // Rows 3 and 4 open the record from the row, and every icon does.
        QCOMPARE(ficha.size(), 6);
        // Student id, group id and name for each signal. Rows 1 and 2 appear once, from the icon,
        // as their own click asked for the person; rows 3 and 4 appear twice. A missing name is
        // replaced by a dash.
        QList<QVariantList> esperadas = {
            {qint64(3), qint64(8), QStringLiteral("Con persona")},
            {qint64(4), qint64(8), QStringLiteral("Texto")},
            {qint64(0), qint64(8), QStringLiteral("Sin persona")},
            {qint64(0), qint64(8), QStringLiteral("Sin persona")},
            {qint64(6), qint64(8), QStringLiteral("—")},
            {qint64(6), qint64(8), QStringLiteral("—")},
        };
        for (int i = 0; i < 6; ++i)
            QCOMPARE(ficha[i], esperadas[i]);
    }

    // --- Classes tab -----------------------------------------------------------------------

    void clasesTab()
    {
        // With today at 2026-03-10, class 1 is past, 3 belongs to another semester and 4 is a
        // Wednesday in a group that meets on Tuesdays, which leaves class 2.
        const json::Object data = obj(R"({"grupo":{"semestre":"II","dias_semana":"Martes"},
            "clases":[
              {"id":1,"fecha":"2026-03-03","semestre":"II","titulo":"Pasada","enfoque":"Pasarela"},
              {"id":2,"fecha":"2026-03-10","semestre":"II","titulo":"Hoy","enfoque":"Expresión"},
              {"id":3,"fecha":"2026-03-17","semestre":"I","titulo":"Otro semestre"},
              {"id":4,"fecha":"2026-03-11","semestre":"II","titulo":"Miércoles"}]})");
        Ventana v;
        QList<QString> editadas;
        QList<QString> borradas;
        auto *tab = new ClasesTab(
            data, true, [&](const json::Object &c) { editadas << json::text(c, "id"); },
            [&](const json::Object &c) { borradas << json::text(c, "id"); });
        v.nav->pushDetached(tab);
        QTRY_VERIFY(tab->isVisible());
        QCOMPARE(tab->cabecera(), QStringLiteral("Semestre II · desde hoy (1)"));
        QCOMPARE(tab->model()->rowCount(), 1);
        QCOMPARE(json::text(tab->model()->record(0), "titulo"), QStringLiteral("Hoy"));
        QWidget *vp = tab->grid()->viewport();
        // Each icon must call its own action with the record of its card, and the third click, in
        // the middle of the card, must call neither.
        QTest::mouseClick(vp, Qt::LeftButton, {}, tab->editRect(0).center());
        QTest::mouseClick(vp, Qt::LeftButton, {}, tab->deleteRect(0).center());
        QTest::mouseClick(vp, Qt::LeftButton, {}, tab->grid()->cellRect(0).center());
        QCOMPARE(editadas, QList<QString>{"2"});
        QCOMPARE(borradas, QList<QString>{"2"});
        test::boton(tab, QStringLiteral("Ver todo"))->click();
        // The weekday rule still applies in the full view: class 4 stays out, so the count is 3
        // and not 4.
        QCOMPARE(tab->cabecera(), QStringLiteral("Todas las clases del calendario (3)"));
        QCOMPARE(tab->model()->rowCount(), 3);
        QVERIFY(test::boton(tab, QStringLiteral("Solo próximas")));
    }

    void clasesTabSinProximasYDocente()
    {
        const json::Object data = obj(R"({"grupo":{"semestre":"I"},
            "clases":[{"id":1,"fecha":"2026-01-05","semestre":"I","titulo":"Vieja"}]})");
        Ventana v;
        auto *tab = new ClasesTab(data, false, {}, {});
        v.nav->pushDetached(tab);
        QTRY_VERIFY(tab->isVisible());
        QCOMPARE(tab->cabecera(), QStringLiteral("Semestre I · desde hoy (0)"));
        // This notice means that there are classes but none ahead. The tab with no classes at all,
        // further down, uses a different one.
        auto *vacio = tab->findChild<BvEmptyState *>(QStringLiteral("sinProximas"));
        QVERIFY(vacio && vacio->isVisible());
        QVERIFY(tab->editRect(0).isEmpty());
        // The full view drops the date limit, so the class from January appears and the notice has
        // to go.
        tab->setVerTodo(true);
        QVERIFY(!vacio->isVisible());
        QCOMPARE(tab->model()->rowCount(), 1);

        auto *sin = new ClasesTab(obj(R"({"clases":[]})"), true, {}, {});
        v.nav->pushDetached(sin);
        QTRY_VERIFY(sin->isVisible());
        QCOMPARE(sin->findChild<BvEmptyState *>(QStringLiteral("emptyState"))->message(),
                 QStringLiteral("Sin clases registradas"));
    }

    // --- Class sheet and deletion ----------------------------------------------------------

    void claseSheetYBorrado()
    {
        // Undoes the date fixed in init, so that the sheet's starting date can be compared with
        // the real day.
        ClasesTab::setHoyParaPruebas(QString());
        const QString id = grupoId(QStringLiteral("Teens Runway"));
        Ventana v;
        auto *d = new GrupoDetalleScreen(
            obj(QString(R"({"id":%1,"nombre":"Teens Runway"})").arg(id).toUtf8()));
        v.nav->pushDetached(d);
        QTRY_VERIFY(!d->isLoading());
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Clases);
        d->fab()->click();
        ClaseFormSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = v.top<ClaseFormSheet>()));
        QCOMPARE(boton(sheet, "guardarButton")->text(), QStringLiteral("Crear clase"));
        QCOMPARE(boton(sheet, "fechaBox")->text(), grupos::hoyTexto());
        QCOMPARE(campo(sheet, "semestreField")->lineEdit()->text(), QStringLiteral("II"));
        // The number starts as an empty field, although the form's value behind it is 0.
        QCOMPARE(campo(sheet, "numeroField")->lineEdit()->text(), QString());
        // Incomplete: no title, number 0.
        boton(sheet, "guardarButton")->click();
        QTRY_COMPARE(v.snack(), QStringLiteral("Completa todos los campos"));
        escribir(sheet, "numeroField", QStringLiteral("9"));
        escribir(sheet, "tituloField", QStringLiteral(" Giro final "));
        // A Tuesday, a day the group meets, picked in the real calendar and accepted.
        QTest::mouseClick(boton(sheet, "fechaBox"), Qt::LeftButton);
        QCalendarWidget *cal = nullptr;
        QTRY_VERIFY((cal = v.find<QCalendarWidget>("calendario")) && cal->isVisible());
        // Goes to the month first, as the day is then clicked by its number. 2 March 2027 is a
        // Tuesday.
        cal->setCurrentPage(2027, 3);
        QVERIFY(test::clickCalendarDay(cal, 2));
        QTest::mouseClick(test::boton(v.find<QWidget>("fechaPicker"), QStringLiteral("Aceptar")),
                          Qt::LeftButton);
        // The date box is read after the picker has gone, when the choice has been handed over.
        QTRY_VERIFY(!v.find<QCalendarWidget>("calendario"));
        QCOMPARE(boton(sheet, "fechaBox")->text(), QStringLiteral("2027-03-02"));
        auto *enfoque = sheet->findChild<QComboBox *>(QStringLiteral("enfoqueCombo"));
        // Setting the index from code does not send activated, the signal Qt keeps for a choice
        // made by the user, so it is emitted by hand on the next line.
        enfoque->setCurrentIndex(1);
        emit enfoque->activated(1);
        // Counted just before saving, so the check further down sees exactly one reload of the
        // detail for the two clicks.
        const int cargas = int(_server->requestsTo(QString::fromLatin1(kVer)).size());
        QTest::mouseClick(boton(sheet, "guardarButton"), Qt::LeftButton);
        QTest::mouseClick(boton(sheet, "guardarButton"), Qt::LeftButton);
        QTRY_COMPARE(v.snack(), QStringLiteral("Clase creada"));
        QCOMPARE(cuerpos(*_server, "/desktop/api/guardar_clase.php"),
                 QStringList{"id=0&calendario=A&fecha=2027-03-02&numero_clase=9&semestre=II"
                             "&titulo=Giro%20final&enfoque=Expresi%C3%B3n&csrf="});
        QTRY_COMPARE(int(_server->requestsTo(QString::fromLatin1(kVer)).size()), cargas + 1);
        QTRY_VERIFY(!d->isLoading());

        // The new class, edited then deleted from its card.
        d->tabs()->setCurrentIndex(GrupoDetalleScreen::Clases);
        // Fetched after the reload, because a page obtained earlier may have been replaced by it.
        auto *tab = qobject_cast<ClasesTab *>(d->tabPage());
        QVERIFY(tab);
        // The full list holds the class whatever the real date is; the upcoming one would lose it
        // once 2027-03-02 has passed.
        tab->setVerTodo(true);
        int row = -1;
        for (int r = 0; r < tab->model()->rowCount(); ++r)
            if (json::text(tab->model()->record(r), "titulo") == QStringLiteral("Giro final"))
                row = r;
        QVERIFY(row >= 0);
        const QString claseId = json::text(tab->model()->record(row), "id");
        // A click outside the visible area would miss the card, so the row is scrolled into view
        // first, and deleteRect is asked for its place after that.
        tab->grid()->scrollTo(tab->model()->index(row));
        QTest::mouseClick(tab->grid()->viewport(), Qt::LeftButton, {},
                          tab->deleteRect(row).center());
        ui::DialogBody *dialog = nullptr;
        QTRY_VERIFY((dialog = v.window->findChild<ui::DialogBody *>()));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("bvDialogText"))->text(),
                 QStringLiteral("¿Eliminar \"Giro final\"?"));
        test::boton(dialog, QStringLiteral("Eliminar"))->click();
        QTRY_COMPARE(v.snack(), QStringLiteral("Clase eliminada"));
        QCOMPARE(cuerpos(*_server, "/desktop/api/eliminar_clase.php"),
                 QStringList{"id=" + claseId + "&csrf="});
    }
};

// The test class is declared in a source file, so moc's output for it has to be included right
// after this line, or its meta-object would be undefined at link time.
BRIVANA_TEST_MAIN(TestGrupos)
#include "tst_grupos.moc"
