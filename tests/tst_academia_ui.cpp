// The attendance tab and sheet, the grades tab, the academic record and its grade editor as
// real widgets, over HTTP to a stub that answers what a test sets (bad tokens, held replies),
// capturing the raw bodies the client posts.

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/notas_tab.h"
#include "screens/grupos/notas_view.h"
#include "services/auth_service.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/drawn_colours.h"
#include "support/hold_gate.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_badge_wrap.h"
#include "widgets/bv_card.h"
#include "widgets/bv_empty_state.h"
#include "widgets/flow_layout.h"
#include "widgets/pill.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json/parse.hpp>

#include <memory>
#include <mutex>

using namespace brivana;
using test::boton;

namespace {

// Throws on malformed text, so a broken literal stops the test instead of passing on an empty
// object that might look like a valid case.
json::Object obj(const char *text)
{
    return boost::json::parse(text).as_object();
}

// Today is fixed at 2026-05-11, a Monday.
const char *const kGrupoDetalle = R"({"ok":true,
    "grupo":{"id":7,"nombre":"Teens","calendario":"A","dias_semana":"Lunes, Miércoles",
             "fecha_inicio":"2026-04-01"},
    "estudiantes":[{"id":1,"nombre":"Ana"},{"id":"2","nombre":"Bea"},{"id":3,"nombre":"Caro"},
                   {"id":4}],
    "clases":[{"fecha":"2026-03-30"},{"fecha":"2026-04-06"},{"fecha":"2026-04-08"},
              {"fecha":"2026-04-09"},{"fecha":"2026-05-11"},{"fecha":"2026-05-13"},
              {"fecha":"2026-05-18"},{"fecha":""},{"fecha":"2026-04-06"}],
    "asistencias":[{"fecha":"2026-04-06","presentes":[1,2]},
                   {"fecha":"2026-04-06","presentes":[1,"2",3,9]},
                   {"fecha":"2026-04-08"},
                   {"fecha":"2026-03-30","presentes":[1]}]})";

// What `label` shows on screen: its part of its window's frame.
QImage drawn(QWidget *label)
{
    // Rendering from the window puts the ancestors' backgrounds behind the text, which a grab of
    // the label alone could leave out.
    QWidget *window = label->window();
    return window->grab(QRect(label->mapTo(window, QPoint()), label->size())).toImage();
}

// Whether `label` draws text in `colour`: some pixel near it, where it stands out from the
// label's ground.
bool drawsText(QWidget *label, const QColor &colour)
{
    const QImage img = drawn(label);
    // The top left pixel is taken for the ground, so the label's text must not reach that corner.
    const QColor ground = img.pixelColor(0, 0);
    // The three channel differences are summed, and a colour no more than 60 from the ground
    // counts as not drawn, since the ground itself could then pass for the text. On black, (20,
    // 20, 20) is 60 apart and gives false; (21, 20, 20) is 61 apart and goes on to the pixel
    // search.
    const int apart = std::abs(ground.red() - colour.red()) +
                      std::abs(ground.green() - colour.green()) +
                      std::abs(ground.blue() - colour.blue());
    return apart > 60 && test::drawsNear(img, colour);
}

// A click on the check box's indicator.
void tick(QCheckBox *box)
{
    // Without a position the click would go to the centre of the widget, which in a wide row can
    // lie outside the part that reacts. Eight pixels from the left stays on the indicator whatever
    // the width.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The stub's endpoints; replies can be held until released.
struct Stub {
    test::StubServer server;
    // Guards the reply fields, bodies and posts: the handlers use them on the server's threads
    // while the test thread changes or reads them.
    std::mutex mutex;
    test::HoldGate gate;
    // The space shows how each save encodes the token: the attendance body carries tok%20en, the
    // grades body tok+en.
    std::string token = R"({"ok":true,"csrf":"tok en"})";
    int tokenStatus = 200;
    std::string postReply = R"({"ok":true})";
    std::string estudiante = R"({"ok":true})";
    int estudianteStatus = 200;
    // Kept undecoded because the tests compare field order and percent-encoding, which parsed
    // parameters would lose.
    std::vector<std::string> bodies; // posts, raw
    int posts = 0;

    // The routes are set before the server starts. Each handler looks at the reply fields when it
    // is called, so a test can change them between two requests without touching the routes.
    Stub()
    {
        server.http().Get("/desktop/api/csrf_token.php",
                          [this](const httplib::Request &, httplib::Response &res) {
                              std::lock_guard l(mutex);
                              test::jsonReply(res, token, tokenStatus);
                          });
        server.http().Get("/desktop/api/ver_estudiante.php",
                          [this](const httplib::Request &, httplib::Response &res) {
                              std::lock_guard l(mutex);
                              test::jsonReply(res, estudiante, estudianteStatus);
                          });
        // One handler serves both saves, so bodies and posts run on across attendance and grades
        // and from test to test. A test that checks the number of posts therefore compares it with
        // a count taken just before its click.
        auto post = [this](const httplib::Request &req, httplib::Response &res) {
            {
                // The body is recorded before the gate, so a test sees the post arrive while its
                // reply is still held. The lock has to end with this block: kept through
                // gate.pass() it would block postCount(), on which the test waits before it
                // releases the gate.
                std::lock_guard l(mutex);
                bodies.push_back(req.body);
                ++posts;
            }
            gate.pass();
            // postReply is read after the hold, so the reply sent is the one set by then, not the
            // one set when the post came in.
            std::lock_guard l(mutex);
            test::jsonReply(res, postReply);
        };
        server.http().Post("/desktop/api/guardar_asistencia.php", post);
        server.http().Post("/desktop/api/guardar_nota.php", post);
    }
    ~Stub()
    {
        // The gate goes first: a handler still waiting in it would keep server.stop() from joining
        // the serving thread.
        gate.stop();
        server.stop();
    }
    int postCount()
    {
        std::lock_guard l(mutex);
        return posts;
    }
    // Empty before the first post; otherwise the newest body, whichever of the two endpoints
    // received it.
    std::string lastBody()
    {
        std::lock_guard l(mutex);
        return bodies.empty() ? std::string() : bodies.back();
    }
};

} // namespace

// One stub serves all the tests, while init() builds a new window, navigator and page for each.
// cleanup() lets held posts go, drops the window and settles the auth service, so that work left
// by one test does not run into the next. Today's date and the dark theme are set once for the
// class, so a test that changes either has to put it back.
class TestAcademiaUi : public QObject {
    Q_OBJECT

    std::unique_ptr<Stub> _stub;
    // Owns the widget tree: resetting it deletes the navigator and what the tests placed below the
    // window, which is why they create those widgets with a bare new.
    std::unique_ptr<QWidget> _window;
    ui::Navigator *_nav = nullptr;
    QWidget *_page = nullptr;
    // Counts calls of the reload callback that registro() hands to the sheet: 1 is expected after
    // an accepted save, 0 after a refused one or a token failure.
    int _reloads = 0;

    // Bundles what the attendance sheet needs: the group's data, the group itself, a way to show a
    // message and a way to ask for a reload. The message callback holds the page through a
    // QPointer, because a reply can arrive when the page is already gone; it then does nothing.
    RegistroAsistencia registro(const json::Object &data)
    {
        QPointer<QWidget> page = _page;
        return RegistroAsistencia{data, obj(R"({"id":7,"nombre":"Teens"})"),
                                  [page](const QString &t) {
                                      if (page)
                                          ui::showSnackBar(page, t);
                                  },
                                  [this] { ++_reloads; }};
    }
    // Looked up afresh on each call and null when there is no sheet, so tests can wait on it both
    // for the opening and for the closing.
    QWidget *sheet() { return _window->findChild<QWidget *>("registrarAsistenciaSheet"); }
    QString snack() { return ui::currentSnackText(_page); }
    // A click on a recorded date's header, which opens or closes it.
    static void abrir(BvCard *card)
    {
        // QVERIFY returns from this helper only. If the header is missing the failure is recorded,
        // but the calling test goes on to its next line.
        QWidget *cabecera = card->findChild<QWidget *>(QStringLiteral("cabecera"));
        QVERIFY(cabecera);
        QTest::mouseClick(cabecera, Qt::LeftButton, {}, QPoint(10, 10));
    }

private slots:
    void initTestCase()
    {
        // The stub has to be started before its address goes into the server configuration, since
        // the port is known only from then on.
        _stub = std::make_unique<Stub>();
        QVERIFY(_stub->server.start());
        setCurrentServerConfig(ServerConfig{_stub->server.baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        // Fixes the day the attendance code takes for today. Without it the HOY card, the split
        // into past and coming classes and the date the sheet opens on would move with the
        // calendar.
        academia::fijarHoyParaPruebas(QStringLiteral("2026-05-11"));
    }
    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(_window.get());
        _nav = new ui::Navigator(_window.get());
        l->addWidget(_nav);
        _page = new QWidget;
        _nav->pushDetached(_page);
        _window->resize(900, 900);
        _window->show();
        _reloads = 0;
        // Back to the successful replies, because the failure tests change them. estudiante and
        // its status are not reset here, so a test that opens an academic record sets both itself.
        std::lock_guard lock(_stub->mutex);
        _stub->token = R"({"ok":true,"csrf":"tok en"})";
        _stub->tokenStatus = 200;
        _stub->postReply = R"({"ok":true})";
    }
    void cleanup()
    {
        // Held replies are let go first: a test that failed before its own release() would
        // otherwise leave a handler waiting into the next one.
        QVERIFY(_stub->gate.releaseAll());
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    // Today first, then the past dates newest first; the later of two records counts.
    void tabListsTheDatesAndTheirFigures()
    {
        AsistenciasTab tab(obj(kGrupoDetalle), {});
        // Mon/Wed from 2026-04-01: 04-06, 04-08, 05-11 (today), 05-13, 05-18.
        QStringList fechas;
        // Cards without the fecha property are not dates and are passed over. findChildren()
        // follows the order of the children, so the comparison below checks the order of the cards
        // as well as their dates.
        for (auto *card : tab.findChildren<BvCard *>())
            if (card->property("fecha").isValid())
                fechas << card->property("fecha").toString();
        // What the fixture holds besides must not appear: 03-30 lies before the group's start,
        // 04-09 is a Thursday, one date is empty and 04-06 comes twice. 05-13 and 05-18 are still
        // to come and get no card while today is itself a class day.
        QCOMPARE(fechas, (QStringList{"2026-05-11", "2026-04-08", "2026-04-06"}));
        // Both past class days have a record; today, still without one, is not counted in the
        // second figure.
        QCOMPARE(tab.findChild<QLabel *>("clasesRegistradas")->text(), QStringLiteral("2/2"));
        QCOMPARE(tab.findChild<QLabel *>("totalEstudiantes")->text(),
                 QStringLiteral("4 estudiantes"));

        auto *hoy = tab.findChild<BvCard *>("fechaSinRegistro");
        QCOMPARE(hoy->findChild<Pill *>("pill")->text(), QStringLiteral("HOY"));
        QCOMPARE(hoy->findChild<QLabel *>("estado")->text(), QStringLiteral("Sin registrar"));

        QList<BvCard *> registradas;
        for (auto *c : tab.findChildren<BvCard *>("fechaConRegistro"))
            registradas << c;
        QCOMPARE(registradas.size(), 2);
        BvCard *abril6 = nullptr;
        BvCard *abril8 = nullptr;
        // The dates were checked above, so of the two recorded cards the one that is not 04-06 has
        // to be 04-08.
        for (auto *c : registradas)
            (c->property("fecha").toString() == "2026-04-06" ? abril6 : abril8) = c;
        // 4 entries of 4 students (9 is no student): 100 %, and 1 absent (id 4, no name).
        QCOMPARE(abril6->findChild<QLabel *>("resumen")->text(),
                 QStringLiteral("4/4 presentes · 1 faltas"));
        QCOMPARE(abril6->findChild<BvBadge *>("porcentaje")->text(), QStringLiteral("100%"));
        QCOMPARE(abril6->findChild<BvBadge *>("porcentaje")->foregroundColor().rgba(),
                 AppColors::success);
        // The names are made when the date is opened.
        QVERIFY(!abril6->findChild<QWidget *>("detalle"));
        abrir(abril6);
        // Ids match whether they come as numbers or as text: Bea is "2" both in the student list
        // and in the record. The 9 matches no student and is shown by its id, while student 4, who
        // has no name, becomes the dash among the absences.
        QCOMPARE(abril6->findChild<BvBadgeWrap *>("presentes")->texts(),
                 (QStringList{"Ana", "Bea", "Caro", "ID 9"}));
        QCOMPARE(abril6->findChild<BvBadgeWrap *>("faltas")->texts(), QStringList{"—"});
        // A record without presentes: nobody present.
        QCOMPARE(abril8->findChild<QLabel *>("resumen")->text(),
                 QStringLiteral("0/4 presentes · 4 faltas"));
        QCOMPARE(abril8->findChild<BvBadge *>("porcentaje")->text(), QStringLiteral("0%"));
        abrir(abril8);
        QVERIFY(!abril8->findChild<QWidget *>("presentes"));
        QCOMPARE(abril8->findChild<BvBadgeWrap *>("faltas")->texts(),
                 (QStringList{"Ana", "Bea", "Caro", "—"}));
        // A second click closes it, a third opens it again.
        QWidget *cuerpo = abril8->findChild<QWidget *>("detalle");
        // The tab is never shown in this test, so isVisible() would be false throughout.
        // isVisibleTo() asks whether the body would be seen if the card were.
        QVERIFY(cuerpo->isVisibleTo(abril8));
        abrir(abril8);
        QVERIFY(!cuerpo->isVisibleTo(abril8));
        abrir(abril8);
        QVERIFY(cuerpo->isVisibleTo(abril8));
        // Closing only hides the body and opening shows it again, so after three clicks there is
        // still a single one.
        QCOMPARE(abril8->findChildren<QWidget *>("detalle").size(), 1);
    }

    // A group of 3,000 students and 40 recorded classes: the tab makes no name badge until a
    // class is opened; then one widget holds the names and a paint draws those in view.
    void largeGroupBuildsNamesWhenOpened()
    {
        // No weekday is named, so no date is filtered out by its day and the forty consecutive
        // dates below all count as classes.
        json::Object data = obj(R"({"ok":true,"grupo":{"id":7,"dias_semana":""}})");
        json::Array estudiantes;
        for (int i = 1; i <= 3000; ++i)
            estudiantes.push_back(json::Object{
                {"id", i}, {"nombre", json::toJson(QStringLiteral("Estudiante %1").arg(i))}});
        json::Array clases;
        json::Array asistencias;
        for (int d = 0; d < 40; ++d) {
            // The dates run from 2026-01-05 to 2026-02-13, all before the fixed today, so each one
            // is a past class with a record.
            const QString fecha = QDate(2026, 1, 5).addDays(d).toString(Qt::ISODate);
            clases.push_back(json::Object{{"fecha", json::toJson(fecha)}});
            json::Array presentes;
            // Even d marks the odd ids present, odd d the even ones: d = 0 gives 1, 3 up to 2999
            // and d = 1 gives 2, 4 up to 3000. Either way 1500 of the 3000 are present, so the
            // figures checked below do not depend on which card comes first.
            for (int i = 1 + d % 2; i <= 3000; i += 2)
                presentes.push_back(i);
            asistencias.push_back(
                json::Object{{"fecha", json::toJson(fecha)}, {"presentes", std::move(presentes)}});
        }
        data["estudiantes"] = std::move(estudiantes);
        data["clases"] = std::move(clases);
        data["asistencias"] = std::move(asistencias);

        auto *tab = new AsistenciasTab(data, {});
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(tab);
        // How many cards are made and which badges are painted depends on the size of the
        // viewport, so the window has to be up before anything is counted.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // About a screen of cards at first, the rest as the list is scrolled to its end.
        auto *scroll = tab->findChild<QScrollArea *>("asistenciasScroll");
        QVERIFY(tab->cardsMade() < 40);
        QCOMPARE(tab->findChildren<BvCard *>("fechaConRegistro").size(), tab->cardsMade());
        // The scroll range grows with the cards, so its maximum is read again on each turn. The
        // inner wait demands progress: a scroll to the end that adds no card fails the test
        // instead of looping for ever.
        while (tab->cardsMade() < 40) {
            const qsizetype antes = tab->cardsMade();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QTRY_VERIFY(tab->cardsMade() > antes);
        }
        QCOMPARE(tab->cardsMade(), 40);
        // Back to the top, because the first card has to be in view for the paint check at the
        // end.
        scroll->verticalScrollBar()->setValue(0);
        const auto cards = tab->findChildren<BvCard *>("fechaConRegistro");
        QCOMPARE(cards.size(), 40);
        QVERIFY(tab->findChildren<BvBadgeWrap *>().isEmpty());
        // That is 1200 widgets for the whole tab, well below the 3000 that a single label per
        // student would take for just one class.
        QVERIFY(tab->findChildren<QWidget *>().size() < 40 * 30);
        QCOMPARE(cards.first()->findChild<QLabel *>("resumen")->text(),
                 QStringLiteral("1500/3000 presentes · 1500 faltas"));

        abrir(cards.first());
        auto *faltas = cards.first()->findChild<BvBadgeWrap *>("faltas");
        QVERIFY(faltas);
        QCOMPARE(faltas->texts().size(), 1500);
        QCOMPARE(cards.first()->findChild<BvBadgeWrap *>("presentes")->texts().size(), 1500);
        // The two are the present and the absent of the opened card; the other 39 cards still have
        // none.
        QCOMPARE(tab->findChildren<BvBadgeWrap *>().size(), 2);
        // Partly in view: only the badges on screen are drawn.
        auto *presentes = cards.first()->findChild<BvBadgeWrap *>("presentes");
        // The paint follows from the event loop some time after the click, hence the wait. The
        // limit below is half of 1500, so fewer than 750 badges may be drawn.
        QTRY_VERIFY(presentes->lastPainted() > 0);
        QVERIFY(presentes->lastPainted() < presentes->texts().size() / 2);
    }

    // The painted wrap puts each badge where a FlowLayout of BvBadge widgets puts it, draws it
    // as the widget does, and reaches the same height.
    void badgeWrapMatchesBadgeWidgets_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 358;
        QTest::newRow("wide") << 1000;
        QTest::newRow("narrower than a badge") << 40;
    }
    void badgeWrapMatchesBadgeWidgets()
    {
        QFETCH(int, width);
        const QStringList nombres = {
            "Ana",   "María José Pérez Núñez", "—",      "ID 9",  "Bea",  "Luisa Fernanda Castaño",
            "Óscar", "Zoë Ödegaard",           "Camilo", "Sofía", "Iván", "Ximena Quintero Díaz"};
        const QColor color = QColor::fromRgba(AppColors::success);
        const QColor fondo = AppTheme::withOpacity(color, 0.12);

        QWidget referencia;
        auto *flow = new FlowLayout(&referencia, AppMetrics::space6, AppMetrics::space6);
        // The layout's default margins would shift the reference badges, and neither the
        // rectangles nor the heights would match those of the wrap.
        flow->setContentsMargins(0, 0, 0, 0);
        QList<BvBadge *> badges;
        for (const QString &n : nombres) {
            badges << new BvBadge(n, fondo, color);
            flow->addWidget(badges.last());
        }
        BvBadgeWrap wrap(nombres, fondo, color, AppMetrics::space6);
        QCOMPARE(wrap.heightForWidth(width), flow->heightForWidth(width));
        referencia.setFixedSize(width, flow->heightForWidth(width));
        wrap.setFixedSize(width, wrap.heightForWidth(width));
        // The reference badges get their places when the layout is activated on showing; their
        // geometry means nothing for the comparison before that.
        referencia.show();
        wrap.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wrap));
        for (int i = 0; i < nombres.size(); ++i)
            QCOMPARE(wrap.badgeRect(i), badges[i]->geometry());
        // Comparing whole images also covers what the rectangles cannot: the text, the rounded
        // ground of each badge and the gaps between them.
        QCOMPARE(wrap.grab().toImage(), referencia.grab().toImage());
    }

    void tabFirstDateIsTheNextClass()
    {
        json::Object data = obj(kGrupoDetalle);
        // 2026-05-12 is a Tuesday without class, so the tab has to look ahead: 05-13 becomes the
        // next class and 05-18, the one after it, stays out. The date is put back straight after
        // the tab is built, before a failing check can return and leave the other tests with the
        // wrong day.
        academia::fijarHoyParaPruebas(QStringLiteral("2026-05-12"));
        AsistenciasTab tab(data, {});
        academia::fijarHoyParaPruebas(QStringLiteral("2026-05-11"));
        auto cards = tab.findChildren<BvCard *>("fechaSinRegistro");
        QVERIFY(!cards.isEmpty());
        BvCard *primera = nullptr;
        for (auto *c : cards)
            if (c->property("fecha").toString() == "2026-05-13")
                primera = c;
        QVERIFY(primera);
        QCOMPARE(primera->findChild<Pill *>("pill")->text(), QStringLiteral("PRÓXIMA"));
        QCOMPARE(primera->findChild<QLabel *>("estado")->text(), QStringLiteral("Próxima clase"));
        for (auto *c : cards)
            QVERIFY(c->property("fecha").toString() != "2026-05-18");
    }

    void tabEmptyMessages_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("mensaje");
        QTest::newRow("no classes") << R"({"grupo":{"dias_semana":"Lunes"},"clases":[]})"
                                    << "Sin clases registradas";
        // 2026-05-11 is a Monday, so the calendar does have a class but none for a group that
        // meets on martes. The message then names the calendar and the days instead of saying that
        // there are no classes.
        QTest::newRow("none on the group's days")
            << R"({"grupo":{"calendario":"B","dias_semana":"martes"},
                   "clases":[{"fecha":"2026-05-11"}]})"
            << "El calendario B no tiene clases los días del grupo (martes)";
        QTest::newRow("empty reply") << "{}"
                                     << "Sin clases registradas";
    }
    void tabEmptyMessages()
    {
        QFETCH(QString, data);
        QFETCH(QString, mensaje);
        AsistenciasTab tab(obj(data.toUtf8().constData()), {});
        auto *empty = tab.findChild<BvEmptyState *>("asistenciasVacio");
        QVERIFY(empty);
        QCOMPARE(empty->message(), mensaje);
    }

    void sheetRefusesToOpen_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("mensaje");
        QTest::newRow("no students") << R"({"clases":[{"fecha":"2026-05-11"}]})"
                                     << "No hay estudiantes";
        // The only class has an empty date, which counts as no date. The student is there so that
        // the sheet gets past its refusal for an empty group and reaches this one.
        QTest::newRow("no class dates") << R"({"estudiantes":[{"id":1}],"clases":[{"fecha":""}]})"
                                        << "No hay clases registradas";
    }
    void sheetRefusesToOpen()
    {
        QFETCH(QString, data);
        QFETCH(QString, mensaje);
        mostrarRegistrarAsistencia(_page, registro(obj(data.toUtf8().constData())));
        // Checked without waiting, since the refusal happens inside the call. Depth 1 is the page
        // alone: nothing was pushed over it.
        QCOMPARE(snack(), mensaje);
        QCOMPARE(_nav->depth(), 1);
    }

    // "Editar" presents what the card shows; switching dates drops the ticks in between; a
    // student ticked later is sent last.
    void sheetSelectionAndBody()
    {
        mostrarRegistrarAsistencia(_page, registro(obj(kGrupoDetalle)),
                                   QStringLiteral("2026-04-06"));
        QTRY_VERIFY(sheet());
        auto *combo = sheet()->findChild<QComboBox *>("fechaCombo");
        QCOMPARE(combo->currentText(), QStringLiteral("2026-04-06"));
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // Unlike the tab, the sheet also offers the classes still to come, newest first. The same
        // dates as in the tab are left out: before the start, off the group's days, empty or
        // repeated.
        QCOMPARE(items, (QStringList{"2026-05-18", "2026-05-13", "2026-05-11", "2026-04-08",
                                     "2026-04-06"}));
        // The icon marks a date that already has a record: index 4 is 04-06, which has one, and
        // index 0 is 05-18, which has none.
        QVERIFY(!combo->itemIcon(4).isNull());
        QVERIFY(combo->itemIcon(0).isNull());
        auto *contador = sheet()->findChild<QLabel *>("contador");
        QCOMPARE(contador->text(), QStringLiteral("4/4 presentes")); // 1, 2, 3 and the stale 9
        auto *ana = sheet()->findChild<QCheckBox *>("presente_1");
        auto *dora = sheet()->findChild<QCheckBox *>("presente_4");
        QVERIFY(ana->isChecked() && !dora->isChecked());

        // Ticks made for another date are dropped when coming back.
        combo->setCurrentIndex(3); // 2026-04-08: nobody
        // 04-08 has a record without a list of those present, which means nobody. A date with no
        // record at all starts with everybody ticked instead, as sheetNobodyTicked() checks.
        QCOMPARE(contador->text(), QStringLiteral("0/4 presentes"));
        tick(dora);
        QCOMPARE(contador->text(), QStringLiteral("1/4 presentes"));
        combo->setCurrentIndex(4);
        QVERIFY(!dora->isChecked());

        // The selection keeps the order of ticking. It starts as 1, 2, 3, 9; unticking 1 leaves 2,
        // 3, 9, then 4 is added and 1 comes back at the end, giving 2, 3, 9, 4, 1. The 9 that
        // matches no student is sent back with the rest.
        tick(ana); // off
        tick(dora);
        tick(ana); // on again, last
        QTest::mouseClick(boton(sheet(), "Registrar"), Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("Asistencia registrada"));
        // Compared byte for byte: the brackets of presentes[] stay as they are while the space in
        // the token becomes %20, and the fixed fields come before the students.
        QCOMPARE(_stub->lastBody(),
                 std::string("grupo_id=7&fecha=2026-04-06&csrf=tok%20en&presentes[]=2&"
                             "presentes[]=3&presentes[]=9&presentes[]=4&presentes[]=1"));
        QTRY_VERIFY(!sheet());
        QCOMPARE(_reloads, 1);
    }

    // "Ninguno": no presentes[] at all. The button is disabled while the save runs.
    void sheetNobodyTicked()
    {
        mostrarRegistrarAsistencia(_page, registro(obj(kGrupoDetalle)));
        QTRY_VERIFY(sheet());
        // No date was passed, so the sheet opens on today, which is a class day of this group.
        QCOMPARE(sheet()->findChild<QComboBox *>("fechaCombo")->currentText(),
                 QStringLiteral("2026-05-11"));
        QCOMPARE(sheet()->findChild<QLabel *>("contador")->text(),
                 QStringLiteral("4/4 presentes")); // no record: everybody
        QTest::mouseClick(boton(sheet(), "Ninguno"), Qt::LeftButton);
        // Armed before the click, so that the reply waits and the button can be looked at while
        // the save is still running.
        _stub->gate.holdNext();
        const int before = _stub->postCount();
        auto *registrar = boton(sheet(), "Registrar");
        QTest::mouseClick(registrar, Qt::LeftButton);
        QTRY_COMPARE(_stub->postCount(), before + 1);
        QVERIFY(!registrar->isEnabled());
        // This click falls on the disabled button and must do nothing; the count taken after the
        // sheet has closed still allows one post only.
        QTest::mouseClick(registrar, Qt::LeftButton);
        _stub->gate.release();
        QTRY_VERIFY(!sheet());
        QCOMPARE(_stub->postCount(), before + 1);
        QCOMPARE(_stub->lastBody(), std::string("grupo_id=7&fecha=2026-05-11&csrf=tok%20en"));
    }

    void sheetTokenFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("token");
        QTest::newRow("not JSON") << 200 << "<html>login</html>";
        // The body holds a well-formed token, so it is the status alone that has to make the
        // client refuse it.
        QTest::newRow("status 500") << 500 << R"({"ok":true,"csrf":"t"})";
    }
    void sheetTokenFailures()
    {
        QFETCH(int, status);
        QFETCH(QString, token);
        {
            std::lock_guard l(_stub->mutex);
            _stub->token = token.toStdString();
            _stub->tokenStatus = status;
        }
        mostrarRegistrarAsistencia(_page, registro(obj(kGrupoDetalle)));
        QTRY_VERIFY(sheet());
        const int before = _stub->postCount();
        auto *registrar = boton(sheet(), "Registrar");
        QTest::mouseClick(registrar, Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("Error CSRF"));
        // With no token nothing was sent, so the sheet stays open with its ticks and the button
        // comes back for another try. A save that the server refuses closes the sheet instead.
        QVERIFY(sheet());
        QTRY_VERIFY(registrar->isEnabled());
        QCOMPARE(_stub->postCount(), before);
        QCOMPARE(_reloads, 0);
    }

    void sheetSaveReplies_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("mensaje");
        QTest::addColumn<int>("reloads");
        QTest::newRow("refused") << R"({"ok":false,"error":"Fecha no válida."})"
                                 << "Fecha no válida." << 0;
        // The text "true" does not pass for the value true, so this is a refusal. With no error
        // text to show, the message falls back to a plain "Error", while a body that is not JSON
        // has a message of its own.
        QTest::newRow("refused without text") << R"({"ok":"true"})"
                                              << "Error" << 0;
        QTest::newRow("not JSON") << "<html></html>"
                                  << "Error al registrar" << 0;
    }
    void sheetSaveReplies()
    {
        QFETCH(QString, reply);
        QFETCH(QString, mensaje);
        QFETCH(int, reloads);
        {
            std::lock_guard l(_stub->mutex);
            _stub->postReply = reply.toStdString();
        }
        mostrarRegistrarAsistencia(_page, registro(obj(kGrupoDetalle)));
        QTRY_VERIFY(sheet());
        QTest::mouseClick(boton(sheet(), "Registrar"), Qt::LeftButton);
        QTRY_COMPARE(snack(), mensaje);
        // A refused save closes the sheet too; what it leaves out is the reload, as nothing has
        // changed on the server.
        QTRY_VERIFY(!sheet());
        QCOMPARE(_reloads, reloads);
    }

    void gradesTab()
    {
        NotasTab empty({}, 7);
        // Only the beginning is compared, up to the line break; the explanation that follows may
        // be reworded freely.
        QVERIFY(empty.findChild<BvEmptyState *>("notasVacio")
                    ->message()
                    .startsWith(QStringLiteral("Sin notas registradas.\n")));

        const auto lista = boost::json::parse(R"([
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":1,"area":"cognitivo","item":1,"nota":"3,5"},
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":1,"area":"procedimental","item":1,"nota":""},
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":1,"area":"actitudinal","item":1,"nota":"4"},
            {"estudiante_id":2,"estudiante_nombre":"Ana","semestre":2,"area":"cognitivo","item":1,"nota":2}])")
                               .as_array();
        QList<json::Object> notas;
        for (const auto &v : lista)
            notas << v.as_object();
        auto *tab = new NotasTab(notas, 7);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(tab);
        const auto cards = tab->findChildren<BvCard *>("notaEstudiante");
        QCOMPARE(cards.size(), 2);
        // Beto's grades come first in the list and yet Ana's card has to lead: the tab sorts the
        // students instead of keeping the order received.
        QCOMPARE(cards[0]->findChild<QLabel *>("nombre")->text(), QStringLiteral("Ana"));
        QCOMPARE(cards[0]->findChild<BvBadge *>("promedio")->text(), QStringLiteral("Prom: 2.0"));
        // 3,5 and the empty grade count as 0: (0 + 0 + 4) / 3.
        QCOMPARE(cards[1]->findChild<BvBadge *>("promedio")->text(), QStringLiteral("Prom: 1.3"));
        auto *sem = cards[1]->findChild<QLabel *>("mediaSemestre");
        QCOMPARE(sem->text(), QStringLiteral("1.3"));
        // The property holds the mean of each area: cognitivo is 0.0 because this tab does not
        // read the comma in 3,5, procedimental is 0.0 for its empty grade, and actitudinal is 4.0.
        QCOMPARE(sem->property("areas").toString(), QStringLiteral("0.0|0.0|4.0"));

        // The academic record's editor reads the same 3,5 as 3.5.
        {
            std::lock_guard l(_stub->mutex);
            _stub->estudiante = R"({"ok":true,"asistencias":[],"total_clases":0,
                "notas":[{"semestre":1,"area":"cognitivo","item":1,"nota":"3,5"},
                         {"semestre":1,"area":"procedimental","item":1,"nota":""},
                         {"semestre":1,"area":"actitudinal","item":1,"nota":"4"}]})";
            _stub->estudianteStatus = 200;
        }
        QTest::mouseClick(cards[1], Qt::LeftButton);
        EstudianteDetalleScreen *ficha = nullptr;
        // QTRY_VERIFY evaluates its expression again on each turn, so the assignment inside it
        // leaves ficha pointing at the screen as soon as it exists.
        QTRY_VERIFY((ficha = _window->findChild<EstudianteDetalleScreen *>()));
        QCOMPARE(ficha->estudianteId(), 5);
        QCOMPARE(ficha->grupoFichaId(), 7);
        QCOMPARE(ficha->nombre(), QStringLiteral("Beto"));
        QTRY_VERIFY(!ficha->isLoading());
        QCOMPARE(ficha->findChild<QLineEdit *>("n_cognitivo_1")->text(), QStringLiteral("3,5"));
        QCOMPARE(ficha->findChild<QLabel *>("prom_cognitivo")->text(), QStringLiteral("Prom: 3.5"));
        // Here the empty grade is left out rather than counted as 0: 3.5 and 4 give 3.75, shown as
        // 3.8. The tab made 1.3 of the same three grades.
        QCOMPARE(ficha->findChild<QLabel *>("promedioGeneral")->text(), QStringLiteral("3.8"));
    }

    // A mean that shows "3.5" but lies below it keeps the amber of its exact figure.
    void gradeColoursFollowTheExactMean()
    {
        const QColor amber = QColor::fromRgba(AppColors::warning);
        // (3.45 + 3.5) / 2 = 3.475, which rounds to 3.5 on screen but lies under the 3.5 at which
        // green begins. A colour chosen from the rounded text would come out green.
        const auto lista = boost::json::parse(R"([
            {"estudiante_id":9,"estudiante_nombre":"Caro","semestre":1,"area":"cognitivo","item":1,"nota":"3.45"},
            {"estudiante_id":9,"estudiante_nombre":"Caro","semestre":1,"area":"cognitivo","item":2,"nota":"3.5"}])")
                               .as_array();
        QList<json::Object> notas;
        for (const auto &v : lista)
            notas << v.as_object();
        auto *tab = new NotasTab(notas, 7);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(tab);
        auto *badge = tab->findChild<BvBadge *>("promedio");
        QCOMPARE(badge->text(), QStringLiteral("Prom: 3.5"));
        QCOMPARE(badge->foregroundColor(), amber);
        auto *sem = tab->findChild<QLabel *>("mediaSemestre");
        QCOMPARE(sem->text(), QStringLiteral("3.5"));
        QCOMPARE(sem->palette().color(QPalette::WindowText), amber);

        // The map is indexed by semester, area and item. The first grade is loaded and the second
        // typed, which has to lead to the same 3.475 as in the tab.
        notas::PorSemestre n;
        n[1]["cognitivo"][1] = "3.45";
        NotasView view(12, n);
        QTest::keyClicks(view.findChild<QLineEdit *>("n_cognitivo_2"), QStringLiteral("3.5"));
        auto *prom = view.findChild<QLabel *>("prom_cognitivo");
        QCOMPARE(prom->text(), QStringLiteral("Prom: 3.5"));
        QCOMPARE(prom->palette().color(QPalette::WindowText), amber);
        // Only one area has grades, so the overall mean equals the mean of that area and has to
        // take the same colour.
        auto *total = view.findChild<QLabel *>("promedioGeneral");
        QCOMPARE(total->text(), QStringLiteral("3.5"));
        QCOMPARE(total->palette().color(QPalette::WindowText), amber);
    }

    // The editor's means take the colour of their figure as it is typed, and keep it through a
    // theme switch.
    void editorMeansPaintTheirColour()
    {
        const QColor amber = QColor::fromRgba(AppColors::warning);
        const QColor green = QColor::fromRgba(AppColors::success);
        notas::PorSemestre n;
        n[1]["cognitivo"][1] = "2";
        auto *view = new NotasView(12, n);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(view);
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        auto *prom = view->findChild<QLabel *>("prom_cognitivo");
        auto *total = view->findChild<QLabel *>("promedioGeneral");
        const QColor white = AppTheme::palette(ThemeMode::Dark).foreground;
        // Restyled before it was first shown.
        QCOMPARE(prom->text(), QStringLiteral("Prom: 2.0"));
        // The pixels are examined and not the palette, because a label can hold the right palette
        // and still be painted otherwise by a style sheet. Each label must show the colour of its
        // figure and no trace of the theme's ordinary text colour.
        for (QLabel *l : {prom, total}) {
            QVERIFY2(test::drawsNear(drawn(l), QColor::fromRgba(AppColors::error)),
                     qPrintable(l->objectName()));
            QVERIFY2(!test::drawsNear(drawn(l), white), qPrintable(l->objectName()));
        }
        // And as it is typed.
        auto *c2 = view->findChild<QLineEdit *>("n_cognitivo_2");
        // Item 1 holds 2, so typing 4 gives (2 + 4) / 2 = 3.0, which is amber. The 5 that replaces
        // it further down gives exactly 3.5, the lowest mean that is green.
        QTest::keyClicks(c2, QStringLiteral("4"));
        QCOMPARE(prom->text(), QStringLiteral("Prom: 3.0"));
        for (QLabel *l : {prom, total}) {
            QVERIFY2(test::drawsNear(drawn(l), amber), qPrintable(l->objectName()));
            QVERIFY2(!test::drawsNear(drawn(l), white), qPrintable(l->objectName()));
        }
        // keyClicks() types into the text already there, so without this the 5 would be added to
        // the 4.
        c2->clear();
        QTest::keyClicks(c2, QStringLiteral("5"));
        QCOMPARE(prom->text(), QStringLiteral("Prom: 3.5"));
        AppTheme::apply(*qApp, ThemeMode::Light);
        const QColor ink = AppTheme::palette(ThemeMode::Light).foreground;
        for (QLabel *l : {prom, total}) {
            QVERIFY2(test::drawsNear(drawn(l), green), qPrintable(l->objectName()));
            QVERIFY2(!test::drawsNear(drawn(l), amber), qPrintable(l->objectName()));
            QVERIFY2(!test::drawsNear(drawn(l), ink), qPrintable(l->objectName()));
        }
        // Returns to the theme the class runs with, and the way back is one more switch that the
        // green has to survive.
        AppTheme::apply(*qApp, ThemeMode::Dark);
        QVERIFY(test::drawsNear(drawn(prom), green));
    }

    // A label restyled after it was made paints the new style wherever it goes.
    void restyledLabelKeepsItsColour_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("shown") << "";
        QTest::newRow("theme switch") << "theme";
        QTest::newRow("new parent") << "parent";
        QTest::newRow("pinned to the other theme") << "pin";
    }
    void restyledLabelKeepsItsColour()
    {
        QFETCH(QString, after);
        const QColor red = QColor::fromRgba(AppColors::error);
        auto *col = new QVBoxLayout(_page);
        // box holds the label at first and is the widget that gets pinned; other is the empty
        // place the label moves to in the case of a new parent.
        auto *box = new QWidget;
        col->addWidget(box);
        auto *other = new QWidget;
        col->addWidget(other);
        new QVBoxLayout(other);
        auto *l = new academia::EstiloLabel(QStringLiteral("Prom: 2.0"), [](const Palette &p) {
            return AppText::inter(AppTextSize::body, p.foreground, 600);
        });
        (new QVBoxLayout(box))->addWidget(l);
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // Waits until the label has been painted in its first style, so that setEstilo() below
        // really changes a label already on screen.
        QTRY_VERIFY(test::drawsNear(drawn(l), AppTheme::of(l).foreground));
        l->setEstilo(
            [red](const Palette &) { return AppText::inter(AppTextSize::body, red, 600); });
        // Each case makes Qt style the label again by a different route. The row "shown" matches
        // none of them and tests setEstilo() alone.
        if (after == "theme")
            AppTheme::apply(*qApp, ThemeMode::Light);
        else if (after == "parent")
            other->layout()->addWidget(l);
        else if (after == "pin")
            AppTheme::pin(box, ThemeMode::Light);
        QTRY_VERIFY(test::drawsNear(drawn(l), red));
        // The foreground is asked for again, since the label may by now be under the other theme.
        // That colour can be close to the ground the label stands on, so drawsText() is used: it
        // does not mistake such a ground for text.
        QVERIFY(!drawsText(l, AppTheme::of(l).foreground));
        // A theme switch afterwards keeps it.
        AppTheme::apply(*qApp, ThemeMode::Light);
        // Ends on Dark whatever the case did before, because the later tests start from that
        // theme.
        AppTheme::apply(*qApp, ThemeMode::Dark);
        QTRY_VERIFY(test::drawsNear(drawn(l), red));
        QVERIFY(!drawsText(l, AppTheme::of(l).foreground));
    }

    // Means follow the typing; a chip refills from the local copy.
    void editorMeansAndSemesters()
    {
        notas::PorSemestre n;
        n[1]["cognitivo"][1] = "4";
        n[1]["cognitivo"][2] = "2";
        n[1]["procedimental"][1] = "5";
        n[2]["actitudinal"][4] = "3,5";
        auto *page = new NotasView(12, n);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(page);
        NotasView &view = *page;
        auto *c3 = view.findChild<QLineEdit *>("n_cognitivo_3");
        auto *total = view.findChild<QLabel *>("promedioGeneral");
        QCOMPARE(view.findChild<QLabel *>("prom_cognitivo")->text(), QStringLiteral("Prom: 3.0"));
        // actitudinal has no grade in semester 1, so its mean is hidden rather than shown as zero.
        QVERIFY(!view.findChild<QLabel *>("prom_actitudinal")->isVisibleTo(&view));
        // The overall figure is the mean of the areas that have grades: cognitivo 3.0 and
        // procedimental 5 give 4.0. Taking the three grades together would give 11 / 3, shown as
        // 3.7.
        QCOMPARE(total->text(), QStringLiteral("4.0"));
        // Text that is not a number is left out of the mean. Counted as zero it would pull the
        // area down to (4 + 2 + 0) / 3 = 2.0.
        QTest::keyClicks(c3, QStringLiteral("x"));
        QCOMPARE(view.findChild<QLabel *>("prom_cognitivo")->text(), QStringLiteral("Prom: 3.0"));
        c3->clear();
        QTest::keyClicks(c3, QStringLiteral("4,5"));
        // The comma is read as a decimal point here: (4 + 2 + 4.5) / 3 = 3.5.
        QCOMPARE(view.findChild<QLabel *>("prom_cognitivo")->text(), QStringLiteral("Prom: 3.5"));
        QCOMPARE(total->text(), QStringLiteral("4.3")); // (3.5 + 5) / 2 = 4.25

        QTest::mouseClick(view.findChild<QPushButton *>("semestre2"), Qt::LeftButton);
        QCOMPARE(view.semestre(), 2);
        // The same twelve fields serve both semesters and are refilled by the chip, so c3 now
        // stands for item 3 of semester 2, which has no grade.
        QCOMPARE(c3->text(), QString());
        QCOMPARE(view.findChild<QLineEdit *>("n_actitudinal_4")->text(), QStringLiteral("3,5"));
        QCOMPARE(view.findChild<QPushButton *>("guardarNotas")->text(),
                 QStringLiteral("Guardar notas del semestre 2"));
        QTest::mouseClick(view.findChild<QPushButton *>("semestre1"), Qt::LeftButton);
        QCOMPARE(c3->text(), QString()); // typed, not saved: dropped
        QCOMPARE(view.findChild<QLineEdit *>("n_cognitivo_1")->text(), QStringLiteral("4"));
        // The chip of the semester shown refills it too.
        QTest::keyClicks(c3, QStringLiteral("1"));
        QTest::mouseClick(view.findChild<QPushButton *>("semestre1"), Qt::LeftButton);
        QCOMPARE(c3->text(), QString());

        notas::PorSemestre vacio;
        NotasView nada(1, vacio);
        // With no grade in any area there is no overall mean to give, and the label is hidden.
        // isVisibleTo() is needed because this view is never shown.
        QVERIFY(!nada.findChild<QLabel *>("promedioGeneral")->isVisibleTo(&nada));
    }

    // The reply goes into the semester that was saved, whatever chip is picked meanwhile.
    void editorSaveKeepsItsSemester()
    {
        // Has to be set before the click on save; without the hold the reply could arrive before
        // the test has changed to the other semester.
        _stub->gate.holdNext();
        {
            std::lock_guard l(_stub->mutex);
            // The reply carries the grades as stored, and the view takes them into its local copy.
            // "a b" is no number, but it is kept as text all the same.
            _stub->postReply = R"({"ok":true,"notas":{"cognitivo":{"1":"3,5","2":"a b"},
                                  "procedimental":{}}})";
        }
        notas::PorSemestre n;
        n[2]["cognitivo"][1] = "1";
        auto *view = new NotasView(12, n);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(view);
        auto *c1 = view->findChild<QLineEdit *>("n_cognitivo_1");
        QTest::keyClicks(c1, QStringLiteral("3,5"));
        QTest::keyClicks(view->findChild<QLineEdit *>("n_cognitivo_2"), QStringLiteral(" a b "));
        const int before = _stub->postCount();
        auto *guardar = view->findChild<QPushButton *>("guardarNotas");
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_COMPARE(_stub->postCount(), before + 1);
        QVERIFY(view->saving());
        QVERIFY(!guardar->isEnabled());
        QTest::mouseClick(view->findChild<QPushButton *>("semestre2"), Qt::LeftButton);
        // The fields now belong to semester 2 while the save of semester 1 is still waiting for
        // its reply.
        QCOMPARE(c1->text(), QStringLiteral("1"));
        _stub->gate.release();
        QTRY_COMPARE(ui::currentSnackText(view), QStringLiteral("Notas guardadas"));
        QVERIFY(!view->saving());
        // All twelve fields are sent, three areas of four items, the empty ones included. The
        // typed " a b " has lost its outer spaces and the inner one is a plus sign; the semester
        // is the one shown at the click, not the one picked afterwards.
        QCOMPARE(_stub->lastBody(),
                 std::string("estudiante_id=12&semestre=1&csrf=tok+en&"
                             "n%5Bcognitivo%5D%5B1%5D=3%2C5&n%5Bcognitivo%5D%5B2%5D=a+b&"
                             "n%5Bcognitivo%5D%5B3%5D=&n%5Bcognitivo%5D%5B4%5D=&"
                             "n%5Bprocedimental%5D%5B1%5D=&n%5Bprocedimental%5D%5B2%5D=&"
                             "n%5Bprocedimental%5D%5B3%5D=&n%5Bprocedimental%5D%5B4%5D=&"
                             "n%5Bactitudinal%5D%5B1%5D=&n%5Bactitudinal%5D%5B2%5D=&"
                             "n%5Bactitudinal%5D%5B3%5D=&n%5Bactitudinal%5D%5B4%5D="));
        QCOMPARE(view->notasMap().value(1).value("cognitivo").value(2), QStringLiteral("a b"));
        QCOMPARE(view->notasMap().value(2).value("cognitivo").value(1), QStringLiteral("1"));
        // The reply was filed under semester 1, so the field on show must still hold the grade of
        // semester 2.
        QCOMPARE(c1->text(), QStringLiteral("1"));
        QTest::mouseClick(view->findChild<QPushButton *>("semestre1"), Qt::LeftButton);
        // Coming back refills the field from the local copy, which has 3,5 only because the reply
        // was stored there; a grade typed and not saved would be gone.
        QCOMPARE(c1->text(), QStringLiteral("3,5"));
    }

    void editorSaveFailures_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("mensaje");
        QTest::newRow("refused") << R"({"ok":false,"error":"Semestre no válido."})"
                                 << "Semestre no válido.";
        QTest::newRow("not JSON") << "oops"
                                  << "Error al guardar";
        // The number 1 does not pass for true. As there is no error text either, the editor shows
        // the same message as for a body that is not JSON.
        QTest::newRow("ok not exactly true") << R"({"ok":1})"
                                             << "Error al guardar";
    }
    void editorSaveFailures()
    {
        QFETCH(QString, reply);
        QFETCH(QString, mensaje);
        {
            std::lock_guard l(_stub->mutex);
            _stub->postReply = reply.toStdString();
        }
        notas::PorSemestre n;
        n[1]["cognitivo"][1] = "4";
        auto *view = new NotasView(3, n);
        _page->setLayout(new QVBoxLayout);
        _page->layout()->addWidget(view);
        auto *c1 = view->findChild<QLineEdit *>("n_cognitivo_1");
        c1->setText(QStringLiteral("5"));
        QTest::mouseClick(view->findChild<QPushButton *>("guardarNotas"), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(view), mensaje);
        // A failed save leaves both sides as they were: the field keeps the 5 for another try, and
        // the local copy keeps the 4 that was loaded.
        QCOMPARE(c1->text(), QStringLiteral("5"));
        QCOMPARE(view->notasMap().value(1).value("cognitivo").value(1), QStringLiteral("4"));
    }

    // The record: header figure, the dates present; a failed load offers a retry, never a save.
    void academicRecord()
    {
        {
            std::lock_guard l(_stub->mutex);
            _stub->estudiante = R"({"ok":true,"asistencias":["2026-04-06","x"],"total_clases":"8",
                "notas":[{"semestre":1,"area":"cognitivo","item":1,"nota":4}]})";
            _stub->estudianteStatus = 200;
        }
        auto *ficha = new EstudianteDetalleScreen(5, 7, QStringLiteral("Beto"));
        _nav->pushDetached(ficha);
        QTRY_VERIFY(!ficha->isLoading());
        // The total comes as the text "8" and is read as a number. Both entries count as days
        // present, even "x", which is no date and is listed as it came: 2 of 8 is 25 %.
        QCOMPARE(ficha->findChild<QLabel *>("asistenciaValor")->text(), QStringLiteral("2/8"));
        QCOMPARE(ficha->findChild<QLabel *>("asistenciaPorcentaje")->text(), QStringLiteral("25%"));
        QStringList fechas;
        for (auto *l : ficha->findChildren<QLabel *>("fechaPresente"))
            fechas << l->text();
        QCOMPARE(fechas, (QStringList{"2026-04-06", "x"}));
        QCOMPARE(ficha->findChild<QLineEdit *>("n_cognitivo_1")->text(), QStringLiteral("4"));
        QCOMPARE(ficha->findChild<QPushButton *>("guardarNotas")->text(),
                 QStringLiteral("Guardar notas del semestre 1"));
    }

    void academicRecordFailedLoad()
    {
        {
            std::lock_guard l(_stub->mutex);
            // The body says ok, so the status alone has to make this a failed load.
            _stub->estudianteStatus = 500;
            _stub->estudiante = R"({"ok":true})";
        }
        auto *ficha = new EstudianteDetalleScreen(5, 7, QStringLiteral("Beto"));
        _nav->pushDetached(ficha);
        QTRY_VERIFY(!ficha->isLoading());
        // Nothing is known: no "0 %" and no "no attendance", but the failure and a retry.
        QCOMPARE(ficha->findChild<QLabel *>("asistenciaValor")->text(), QStringLiteral("—"));
        QVERIFY(!ficha->findChild<QLabel *>("asistenciaPorcentaje")->isVisibleTo(ficha));
        QVERIFY(!ficha->findChild<BvEmptyState *>("sinAsistencias"));
        QVERIFY(ficha->findChild<BvEmptyState *>("registroFallo")->actionButton());
        // The button that otherwise saves turns into the retry, so the empty fields of a failed
        // load cannot be sent over grades that were never seen.
        auto *accion = ficha->findChild<QPushButton *>("guardarNotas");
        QCOMPARE(accion->text(), QStringLiteral("Reintentar"));
        const int before = _stub->postCount();
        {
            std::lock_guard l(_stub->mutex);
            _stub->estudianteStatus = 200;
            _stub->estudiante = R"({"ok":true,"asistencias":[],"total_clases":0,
                "notas":[{"semestre":1,"area":"cognitivo","item":2,"nota":"3"}]})";
        }
        QTest::mouseClick(accion, Qt::LeftButton);
        // The button is looked up on each turn because loading may replace it, and the null check
        // covers a moment in which there is none.
        QTRY_VERIFY(ficha->findChild<QPushButton *>("guardarNotas") &&
                    ficha->findChild<QPushButton *>("guardarNotas")->text() ==
                        QStringLiteral("Guardar notas del semestre 1"));
        QTRY_COMPARE(ficha->findChild<QLineEdit *>("n_cognitivo_2")->text(), QStringLiteral("3"));
        // The click went to the button named guardarNotas and yet nothing was posted: it only
        // loaded the record again.
        QCOMPARE(_stub->postCount(), before);
    }
};

BRIVANA_TEST_MAIN(TestAcademiaUi)
#include "tst_academia_ui.moc"
