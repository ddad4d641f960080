// The castings section: the tab and search filter, the badge colours, the card and detail
// content, the form's choices and its post (as raw bytes at the server), the deletion and
// the administrator-only actions, against the in-process server.

#include "screens/castings/casting_card.h"
#include "screens/castings/casting_detalle_sheet.h"
#include "screens/castings/casting_form_sheet.h"
#include "screens/castings/casting_record.h"
#include "screens/castings/castings_screen.h"
#include "services/auth_service.h"
#include "services/form_encoding.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/drawn_colours.h"
#include "support/list_window.h"
#include "support/real_input.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/bv_text_field.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace brivana;
using test::boton;

namespace {

const std::string kGuardar = "/desktop/api/guardar_casting.php";

// A key given twice keeps its last value, which cardLines() uses to turn an empty title into a
// null one.
json::Object rec(std::initializer_list<std::pair<const char *, json::Value>> kv)
{
    json::Object o;
    for (const auto &[k, v] : kv)
        o[k] = v;
    return o;
}

// Changes the role in the user data of the shared service, without a new sign-in. A test may lower
// it freely, because init() sets "admin" again before the next one.
void setRol(const QString &rol)
{
    json::Object u;
    u["rol"] = json::toJson(rol);
    AuthService::instance().updateUserData(u);
}

// The castings screen in a window of its own, with helpers that address cards by title or row. The
// default height is large so that tests can click a card without scrolling to it; tests about
// phone layout or scrolling pass their own size.
struct Ventana : test::ListWindow<CastingsScreen> {
    explicit Ventana(int width = 1280, int height = 3000)
        : ListWindow(width, height)
    {}
    // Waits up to ten seconds and returns false on timeout, so callers wrap it in QVERIFY. The
    // list is checked too, since the end of loading does not by itself show that one arrived.
    bool listo() const
    {
        return QTest::qWaitFor([this] { return !loading() && screen->list(); }, 10000);
    }
    // Reads the model, so it gives the rows left by the current tab and search, in display order.
    QStringList titulos() const
    {
        QStringList out;
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            out << json::text(screen->model()->record(r), "titulo");
        return out;
    }
    // The first row with exactly this title, or -1. The number goes stale as soon as the filter
    // changes or the list reloads.
    int fila(const QString &titulo) const { return int(titulos().indexOf(titulo)); }
    QPoint centro(int row) const { return screen->grid()->cellRect(row).center(); }
    // Presses, waits for the grid's own signal and then releases, so the press lasts as long as
    // the grid requires. The spy is set up before the press so that the signal cannot be missed,
    // and the centre is computed after scrolling, when the cell has its final place.
    void longPress(int row) const
    {
        screen->grid()->scrollTo(screen->model()->index(row));
        QSignalSpy fired(screen->grid(), &ui::CardGridView::longPressed);
        QTest::mousePress(viewport(), Qt::LeftButton, {}, centro(row));
        QVERIFY(fired.wait());
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, centro(row));
    }
};

// The token differs from post to post, so it is cut off before comparing. An ampersand inside a
// field is escaped as %26, so the last "&csrf=" is the real separator; a body without one comes
// back whole.
QString cuerpoSinToken(const std::string &body)
{
    const QString b = QString::fromStdString(body);
    return b.left(b.lastIndexOf(QStringLiteral("&csrf=")));
}

} // namespace

class TestCastings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;

    // The save posts in order of arrival since the captured requests were last cleared.
    std::vector<server::CapturedRequest> guardados() const
    {
        std::vector<server::CapturedRequest> out;
        for (const auto &r : _server->server().capturedRequests())
            if (r.path == kGuardar)
                out.push_back(r);
        return out;
    }

    // Opens the form of a casting through its card's long-press menu.
    CastingFormSheet *editar(Ventana &v, const QString &titulo)
    {
        // Returns null as soon as a stage fails: title not listed, menu not opened, form not
        // shown. The menu with its edit button opens just for an administrator, the role that
        // init() sets.
        const int row = v.fila(titulo);
        if (row < 0)
            return nullptr;
        v.longPress(row);
        if (!QTest::qWaitFor([&] { return v.nav->top()->objectName() == "castingMenu"; }))
            return nullptr;
        QTest::mouseClick(v.nav->top()->findChild<QPushButton *>(QStringLiteral("editar")),
                          Qt::LeftButton);
        // The form opens after the click has returned, so it is waited for until it is the top
        // page.
        if (!QTest::qWaitFor([&] { return v.top<CastingFormSheet>() != nullptr; }))
            return nullptr;
        return v.top<CastingFormSheet>();
    }

private slots:
    void initTestCase()
    {
        // The server has to run first, because its address goes into the configuration that the
        // login below uses. One server lasts for the whole class, so a casting created by one test
        // is still there for later ones.
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }

    void init() { setRol(QStringLiteral("admin")); }
    // Runs after each test and each data row, so that requests still under way do not spill into
    // the next one.
    void cleanup() { QVERIFY(test::settle(AuthService::instance())); }

    void capitalize_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("lower") << "borrador"
                               << "Borrador";
        // The first letter lies outside ASCII, so raising it needs Unicode case rules.
        QTest::newRow("accent") << "ñandú"
                                << "Ñandú";
        // Only the first letter changes; the remaining letters keep the case they had.
        QTest::newRow("rest kept") << "cAMPAÑA"
                                   << "CAMPAÑA";
    }
    void capitalize()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(casting::capitalize(in), out);
    }

    void badgeColours_data()
    {
        QTest::addColumn<QString>("estado");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("Completado") << "Completado" << AppColors::success;
        QTest::newRow("Abonado") << "Abonado" << AppColors::info;
        QTest::newRow("publicado") << "publicado" << AppColors::success;
        QTest::newRow("cerrado") << "cerrado" << AppColors::error;
        QTest::newRow("borrador") << "borrador" << AppColors::warning;
        // States are matched with their exact case: "publicado" is green, while "Publicado" falls
        // through to the warning colour, as do "completado" and the empty state.
        QTest::newRow("Publicado capital") << "Publicado" << AppColors::warning;
        QTest::newRow("completado lower") << "completado" << AppColors::warning;
        QTest::newRow("empty") << "" << AppColors::warning;
    }
    void badgeColours()
    {
        QFETCH(QString, estado);
        QFETCH(QRgb, color);
        QCOMPARE(casting::colorEstado(estado).rgba(), color);
    }

    void filter_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("query");
        // Positions in the list built in filter(), counted from 0, in their original order.
        QTest::addColumn<QList<qsizetype>>("rows");
        QTest::newRow("todos") << "todos"
                               << "" << QList<qsizetype>{0, 1, 2, 3, 4};
        // A missing state is only under "Todos"; "Publicado" is not "publicado".
        QTest::newRow("publicado exact") << "publicado"
                                         << "" << QList<qsizetype>{0};
        QTest::newRow("borrador") << "borrador"
                                  << "" << QList<qsizetype>{1};
        QTest::newRow("cerrado none") << "cerrado"
                                      << "" << QList<qsizetype>{};
        // The searched text joins the fields with a space: "campaña verano" and "bogotá" give
        // "verano bog" across the seam.
        QTest::newRow("across fields") << "todos"
                                       << "verano bog" << QList<qsizetype>{0};
        QTest::newRow("no accent folding") << "todos"
                                           << "bogota" << QList<qsizetype>{};
        QTest::newRow("accent") << "todos"
                                << "bogotá" << QList<qsizetype>{0};
        // "Estudio" is the last field of its record, so no space follows it and the query finds
        // nothing.
        QTest::newRow("trailing space") << "todos"
                                        << "estudio " << QList<qsizetype>{};
        QTest::newRow("space inside") << "todos"
                                      << "medellín estudio" << QList<qsizetype>{1};
        // The search sees the stored place "-", although the detail sheet treats that value as
        // empty.
        QTest::newRow("lugar") << "todos"
                               << "-" << QList<qsizetype>{2};
    }
    void filter()
    {
        QFETCH(QString, tab);
        QFETCH(QString, query);
        QFETCH(QList<qsizetype>, rows);
        const auto list = RecordList::fromRecords({
            rec({{"titulo", "Campaña Verano"}, {"ciudad", "Bogotá"}, {"estado", "publicado"}}),
            rec({{"titulo", "Catálogo"},
                 {"ciudad", "Medellín"},
                 {"lugar", "Estudio"},
                 {"estado", "borrador"}}),
            rec({{"titulo", "Sin estado"}, {"lugar", "-"}}),
            rec({{"titulo", "Mayúscula"}, {"estado", "Publicado"}}),
            rec({{"titulo", "Hecho"}, {"estado", "Completado"}}),
        });
        const casting::Indice indice(list);
        // The screen hands the query lower-cased, not trimmed.
        QCOMPARE(indice.filtrar(tab, query.toLower()), rows);
    }

    void cardLines()
    {
        using casting::Tarjeta;
        Tarjeta t = Tarjeta::de(rec({{"fecha_casting", "2027-01-01"},
                                     {"hora_hasta", "12:00"},
                                     {"lugar", "-"},
                                     {"cupos", 0}}));
        // A missing title shows a dash and a missing state reads as a draft.
        QCOMPARE(t.titulo, QStringLiteral("—"));
        QCOMPARE(t.estado, QStringLiteral("Borrador"));
        // Three lines: date and hours, place, then kind and number of places. Zero places still
        // count as a value, so the third line stays.
        QCOMPARE(t.meta.size(), 3);
        // An end time without a start time is not shown.
        QCOMPARE(t.meta[0].texto, QStringLiteral("2027-01-01"));
        // The card shows a place of "-" as stored, unlike the detail sheet, which leaves that row
        // out.
        QCOMPARE(t.meta[1].texto, QStringLiteral("-"));
        QCOMPARE(t.meta[2].texto, QStringLiteral("0 cupos"));
        // The title is given twice and ends as null, so it falls back to the dash. The number of
        // places is a string here and must read the same as a number would.
        t = Tarjeta::de(rec({{"titulo", ""},
                             {"fecha_casting", "2027-01-01"},
                             {"hora_desde", "9"},
                             {"hora_hasta", "12"},
                             {"ciudad", "Cali"},
                             {"lugar", "Casa"},
                             {"tipo", "evento"},
                             {"cupos", "4"},
                             {"titulo", json::Value(nullptr)}}));
        QCOMPARE(t.titulo, QStringLiteral("—"));
        QCOMPARE(t.meta[0].texto, QStringLiteral("2027-01-01 · 9 - 12"));
        QCOMPARE(t.meta[1].texto, QStringLiteral("Cali · Casa"));
        QCOMPARE(t.meta[2].texto, QStringLiteral("evento · 4 cupos"));
        // Null or missing gives the dash, but an empty string stays empty.
        QCOMPARE(Tarjeta::de(rec({{"titulo", ""}})).titulo, QString());
        QVERIFY(Tarjeta::de(rec({{"tipo", ""}, {"cupos", ""}})).meta.isEmpty());
    }

    void detailRows()
    {
        using Rows = QList<QPair<QString, QString>>;
        // The record lists cupos before direccion, yet the rows come out the other way round:
        // their order is fixed, not taken from the record. A place of " - " counts as "-" in spite
        // of its spaces and gets no row.
        QCOMPARE(casting::filasDetalle(rec({{"hora_hasta", "12:00"},
                                            {"lugar", " - "},
                                            {"cupos", 0},
                                            {"direccion", "Calle 1"}})),
                 (Rows{{"Horario", " - 12:00"}, {"Dirección", "Calle 1"}, {"Cupos", "0"}}));
        // One end of the hours is enough for a row here, with the other side left blank; the card,
        // by contrast, hides an end without a start.
        QCOMPARE(casting::filasDetalle(rec({{"hora_desde", "9"}})), (Rows{{"Horario", "9 - "}}));
        QVERIFY(casting::filasDetalle(rec({})).isEmpty());
    }

    // A stored value outside the form's lists stays as an extra choice.
    void formChoices_data()
    {
        QTest::addColumn<QString>("estado");
        QTest::addColumn<QString>("tipo");
        QTest::addColumn<QStringList>("estados");
        QTest::addColumn<int>("estadoElegido");
        QTest::addColumn<QStringList>("tipos");
        QTest::addColumn<int>("tipoElegido");
        const QStringList e = casting::kEstados;
        const QStringList t = casting::kTipos;
        QTest::newRow("in lists") << "cerrado"
                                  << "evento" << e << 2 << t << 3;
        // An unknown value is appended after the fixed choices, so its index equals the size of
        // the fixed list: 3 for the states and 4 for the kinds.
        QTest::newRow("Completado, Interno") << "Completado"
                                             << "Interno" << (e + QStringList{"Completado"}) << 3
                                             << (t + QStringList{"Interno"}) << 4;
        // Null strings mean that the key is left out of the record, while the next row stores
        // empty strings. Both give the same result: the first state, and no kind at all.
        QTest::newRow("missing") << QString() << QString() << e << 0 << t << -1;
        QTest::newRow("empty state") << ""
                                     << "" << e << 0 << t << -1;
    }
    void formChoices()
    {
        QFETCH(QString, estado);
        QFETCH(QString, tipo);
        QFETCH(QStringList, estados);
        QFETCH(int, estadoElegido);
        QFETCH(QStringList, tipos);
        QFETCH(int, tipoElegido);
        // The tests below use isNull(), not isEmpty(), so that an empty string is still stored and
        // differs from a missing key.
        json::Object c;
        if (!estado.isNull())
            c["estado"] = json::toJson(estado);
        if (!tipo.isNull())
            c["tipo"] = json::toJson(tipo);
        const auto oe = casting::opcionesEstado(c);
        const auto ot = casting::opcionesTipo(c);
        QCOMPARE(oe.valores, estados);
        QCOMPARE(oe.elegido, estadoElegido);
        QCOMPARE(ot.valores, tipos);
        QCOMPARE(ot.elegido, tipoElegido);
        // No record at all, as for a new casting, starts from the same defaults.
        QCOMPARE(casting::opcionesEstado(std::nullopt).elegido, 0);
        QCOMPARE(casting::opcionesTipo(std::nullopt).elegido, -1);
    }

    void listTabsAndSearch()
    {
        Ventana v;
        QVERIFY(v.listo());
        const int todos = v.screen->model()->rowCount();
        QVERIFY(todos >= 7);
        QCOMPARE(v.count(), QStringLiteral("%1 CASTINGS").arg(todos));
        // The count line: overline letters in the muted colour, in both themes.
        for (const ThemeMode modo : {ThemeMode::Light, ThemeMode::Dark}) {
            // Dark comes last, so the theme chosen in initTestCase() is in force again for the
            // tests that follow.
            AppTheme::apply(*qApp, modo);
            auto *cuenta = v.screen->countLine();
            const QImage img = cuenta->grab().toImage();
            QVERIFY(test::drawsNear(img, AppTheme::of(cuenta).muted));
            // Checked beside the muted colour because finding muted pixels alone would not rule
            // out gold ones.
            QVERIFY(!test::drawsNear(img, AppTheme::of(cuenta).gold));
            QCOMPARE(cuenta->font().weight(), AppText::overline().font().weight());
        }
        v.screen->tabs()->setCurrentIndex(1);
        for (int r = 0; r < v.screen->model()->rowCount(); ++r)
            QCOMPARE(json::text(v.screen->model()->record(r), "estado"),
                     QStringLiteral("publicado"));
        // This casting is stored as "Completado", a state that does not match this tab.
        QVERIFY(!v.titulos().contains(QStringLiteral("Editorial Revista Lumen")));
        auto *search = v.screen->searchBar();
        // Typed in capitals to show that the screen lowers the case of the query, accented letters
        // included.
        QTest::keyClicks(search->lineEdit(), QStringLiteral("BOGOTÁ"));
        QCOMPARE(v.titulos(), QStringList{QStringLiteral("Desfile Semana de la Moda")});
        // The search text survives the change of tab, so the count reflects both filters together.
        v.screen->tabs()->setCurrentIndex(3);
        QCOMPARE(v.count(), QStringLiteral("1 CASTINGS"));
        // Not trimmed: a trailing space matches only where a space follows in the text.
        QTest::keyClick(search->lineEdit(), Qt::Key_Space);
        QCOMPARE(v.count(), QStringLiteral("1 CASTINGS"));
        QTest::keyClicks(search->lineEdit(), QStringLiteral("x"));
        QCOMPARE(v.count(), QStringLiteral("0 CASTINGS"));
        auto *empty = v.screen->emptyState();
        QVERIFY(empty && empty->isVisibleTo(v.screen));
        QCOMPARE(empty->message(), QStringLiteral("Sin castings"));
        // Clearing the text leaves the tab selected; the full count returns once the first tab is
        // chosen again below.
        QTest::mouseClick(search->clearButton(), Qt::LeftButton);
        QVERIFY(v.screen->model()->rowCount() >= 1);
        v.screen->tabs()->setCurrentIndex(0);
        QCOMPARE(v.screen->model()->rowCount(), todos);
    }

    void tapOpensDetail()
    {
        Ventana v;
        QVERIFY(v.listo());
        const int row = v.fila(QStringLiteral("Sesión interna de portafolio"));
        QVERIFY(row >= 0);
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, v.centro(row));
        QTRY_VERIFY(v.top<CastingDetalleSheet>());
        auto *d = v.top<CastingDetalleSheet>();
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("detalleTitulo"))->text(),
                 QStringLiteral("Sesión interna de portafolio"));
        // "-" and empty values have no row; 0 places do.
        QVERIFY(!d->findChild<QLabel *>(QStringLiteral("fila_Lugar")));
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("fila_Cupos"))->text(), QStringLiteral("0"));
        // The sheet's frame (the grip above the content included).
        const auto alto = [&] { return d->parentWidget()->height(); };
        // The sheet opens at 0.6 of the navigator's height. The 16 pixels of tolerance cover the
        // frame around the content, and the retry allows for the opening movement.
        QTRY_VERIFY(qAbs(alto() - int(v.nav->height() * 0.6)) <= 16);
        // Fractions are held between 0.4 and 0.9: 0.95 becomes 0.9, and 0.1 below becomes 0.4.
        d->setFraccion(0.95);
        QCOMPARE(d->fraccion(), 0.9);
        QTRY_VERIFY(qAbs(alto() - int(v.nav->height() * 0.9)) <= 16);
        d->setFraccion(0.1);
        QCOMPARE(d->fraccion(), 0.4);
        v.nav->pop();
    }

    // A wheel over the open detail grows or scrolls the sheet, or does nothing; the list under it
    // keeps its place whichever part of the sheet the pointer is over.
    void wheelOverDetailLeavesTheList()
    {
        // Small enough for the list to overflow; without a scroll range the test could not notice
        // a wheel turn leaking through.
        Ventana v(390, 600);
        QVERIFY(v.listo());
        QVERIFY(QTest::qWaitForWindowExposed(v.window.get()));
        QScrollBar *lista = v.screen->grid()->verticalScrollBar();
        QTRY_VERIFY(lista->maximum() > 0);
        // Halfway down, so that a leak would show in either direction; at an end, turns one way
        // would leave the value unchanged.
        lista->setValue(lista->maximum() / 2);
        const int antes = lista->value();
        QVERIFY(antes > 0);
        // Taken from the middle of the scrolled viewport, so the click lands on a visible card and
        // does not move the list.
        const int row = v.screen->grid()->indexAt(v.viewport()->rect().center()).row();
        QVERIFY(row >= 0);
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, v.centro(row));
        QTRY_VERIFY(v.top<CastingDetalleSheet>());
        auto *d = v.top<CastingDetalleSheet>();
        QWidget *frame = d->parentWidget();
        // Waits until the sheet rests on the bottom edge, because the wheel positions below depend
        // on its final place.
        QTRY_COMPARE(frame->geometry().bottom(), v.nav->rect().bottom());
        QCOMPARE(lista->value(), antes);
        auto *scroll = d->findChild<QScrollArea *>();
        QVERIFY(scroll);
        auto *titulo = d->findChild<QLabel *>(QStringLiteral("detalleTitulo"));
        // Events are processed after each turn so that any scrolling it causes has happened before
        // the list's position is read.
        const auto sobre = [&](QWidget *w, QPoint at, int notches) {
            QVERIFY(test::turnWheel(w, at, notches));
            QCoreApplication::processEvents();
        };
        // Down: the sheet grows to its largest, then its content scrolls to its end; up again.
        for (int notches : {-1, 1}) {
            // Forty rounds over three spots give 120 notches in each direction, and the list is
            // checked after every round, so turns made when the sheet can go no further are
            // covered too.
            for (int i = 0; i < 40; ++i) {
                sobre(titulo, titulo->rect().center(), notches);
                sobre(scroll->viewport(), QPoint(scroll->viewport()->width() / 2, 4), notches);
                // The grip above the content.
                sobre(frame, QPoint(frame->width() / 2, 4), notches);
                QCOMPARE(lista->value(), antes);
            }
        }
        // Reaching the smallest size shows that the upward turns did act on the sheet and were not
        // simply lost.
        QCOMPARE(d->fraccion(), CastingDetalleSheet::kMinima);
    }

    void nonAdminHasNoActions()
    {
        setRol(QStringLiteral("docente"));
        Ventana v;
        QVERIFY(v.listo());
        QVERIFY(!v.screen->createButton()->isVisibleTo(v.screen));
        const int depth = v.nav->depth();
        // The helper insists on the grid's long-press signal, so the gesture itself works for this
        // role; what must not follow is the menu.
        v.longPress(0);
        QTest::qWait(100); // a while in which no sheet may open
        QCOMPARE(v.nav->depth(), depth);
    }

    // Opening and saving a casting keeps a state and a kind outside the form's lists; the
    // post is the form encoding of the fields in their order, the token last.
    void editKeepsStoredStateAndKind()
    {
        Ventana v;
        QVERIFY(v.listo());
        auto *form = editar(v, QStringLiteral("Editorial Revista Lumen"));
        QVERIFY(form);
        // A state outside the fixed list is selected as the extra choice instead of falling back
        // to the first one.
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("estado"))->currentText(),
                 QStringLiteral("Completado"));
        // Cleared once the form is open, so the count of posts below covers this save alone.
        _server->server().clearCapturedRequests();
        QPushButton *save = form->saveButton();
        QCOMPARE(save->text(), QStringLiteral("Guardar cambios"));
        // No event loop runs between this click and the next check, so the button must be disabled
        // within the click handler itself.
        QTest::mouseClick(save, Qt::LeftButton);
        // One save at a time.
        QVERIFY(!save->isEnabled());
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Casting actualizado"));
        QTRY_VERIFY(!v.top<CastingFormSheet>());
        const auto posts = guardados();
        QCOMPARE(posts.size(), size_t(1));
        // Needed for the id, which the server assigns and the expected body has to contain.
        const json::Object antes =
            v.screen->model()->record(v.fila(QStringLiteral("Editorial Revista Lumen")));
        // arg() fills the lowest-numbered marker, %1. Escapes such as %20 and %3A also look like
        // markers, but their numbers are higher, so they stay as they are.
        QCOMPARE(cuerpoSinToken(posts[0].body),
                 QStringLiteral(
                     "id=%1&titulo=Editorial%20Revista%20Lumen&descripcion=Editorial%20"
                     "de%20moda%20oto%C3%B1o%20para%20la%20edici%C3%B3n%20impresa.&"
                     "fecha_casting=2026-10-05&hora_desde=07%3A30&hora_hasta=16%3A00&"
                     "ciudad=Cali&lugar=Casa%20Obeso&cupos=3&estado=Completado&tipo=campa%C3%B1a")
                     .arg(json::text(antes, "id")));
        // The save reloads the list; the state is then read from the fresh records to show that
        // the server kept it.
        QTRY_VERIFY(v.listo());
        QCOMPARE(
            json::text(v.screen->model()->record(v.fila(QStringLiteral("Editorial Revista Lumen"))),
                       "estado"),
            QStringLiteral("Completado"));

        form = editar(v, QStringLiteral("Sesión interna de portafolio"));
        QVERIFY(form);
        QCOMPARE(form->formulario().tipo, QStringLiteral("Interno"));
        // Zero places must appear as "0" in the form, not as an empty field, or saving would
        // change the record.
        QCOMPARE(form->formulario().cupos, QStringLiteral("0"));
        v.nav->pop();
    }

    void newCastingPostAndTitleCheck()
    {
        Ventana v;
        QVERIFY(v.listo());
        const int antes = v.screen->model()->rowCount();
        QTest::mouseClick(v.screen->createButton(), Qt::LeftButton);
        QTRY_VERIFY(v.top<CastingFormSheet>());
        auto *form = v.top<CastingFormSheet>();
        QCOMPARE(form->saveButton()->text(), QStringLiteral("Crear casting"));
        _server->server().clearCapturedRequests();
        auto *titulo = form->findChild<BvTextField *>(QStringLiteral("titulo"));
        // A title of spaces is trimmed to nothing and refused before any request: the message is
        // there right after the click, and no post was captured.
        titulo->lineEdit()->setText(QStringLiteral("   "));
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QCOMPARE(ui::currentSnackText(v.screen), QStringLiteral("El título es requerido"));
        QVERIFY(guardados().empty());
        // The outer spaces are dropped, while the inner ampersand and spaces travel as %26 and
        // %20.
        titulo->lineEdit()->setText(QStringLiteral(" Prueba & más "));
        form->findChild<BvTextField *>(QStringLiteral("cupos"))->lineEdit()->setText("  7 ");
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Casting creado"));
        // A new casting posts id 0, the first state as its default, and an empty kind because none
        // is selected. Empty fields are still sent, each with its equals sign.
        QCOMPARE(cuerpoSinToken(guardados().at(0).body),
                 QStringLiteral("id=0&titulo=Prueba%20%26%20m%C3%A1s&descripcion=&fecha_casting=&"
                                "hora_desde=&hora_hasta=&ciudad=&lugar=&cupos=7&estado=borrador&"
                                "tipo="));
        // The list reloads with the new card. The casting stays on the server, where
        // deleteAsksThenReloads() removes it.
        QTRY_COMPARE(v.screen->model()->rowCount(), antes + 1);
    }

    void refusedSaveKeepsTheSheet()
    {
        Ventana v;
        QVERIFY(v.listo());
        // A casting the server no longer has.
        json::Object fantasma;
        // The form is built directly from a made-up record, since no card in the list could lead
        // to an id the server lacks.
        fantasma["id"] = 987654;
        fantasma["titulo"] = "Fantasma";
        auto *form = new CastingFormSheet(fantasma);
        auto done = ui::showBottomSheet(v.screen, form);
        QTRY_VERIFY(v.top<CastingFormSheet>());
        QTest::mouseClick(form->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("El casting no existe."));
        // The same sheet stays open with its text, and its button works again, so the user can
        // retry or copy what was typed.
        QVERIFY(v.top<CastingFormSheet>() == form);
        QVERIFY(form->saveButton()->isEnabled());
        QCOMPARE(form->formulario().titulo, QStringLiteral("Fantasma"));
        v.nav->pop();
    }

    // The rows are as tall as the tallest card of the list needs at the grid's width: every
    // card's content fits, and the tallest ends one inner margin above its cell's bottom.
    void cardHeightFollowsContent_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("phone") << 390;
        QTest::newRow("desktop") << 1280;
    }
    void cardHeightFollowsContent()
    {
        QFETCH(int, width);
        Ventana v(width, 844);
        QVERIFY(v.listo());
        ui::CardGridView *g = v.screen->grid();
        // Row heights depend on the width available for wrapping text, so the grid needs its real
        // width first.
        QTRY_VERIFY(g->viewport()->width() > 0 && v.screen->model()->rowCount() > 0);
        // The height a card's content takes, measured from the top of its cell. QRect::bottom() is
        // the last row inside the rectangle, hence the + 1: content 10 pixels high at the very top
        // has its bottom at offset 9 and counts as 10.
        const auto bottom = [&](int row) {
            const QRect cell = g->cellRect(row);
            const CastingCardGeometria geo = v.screen->cardDelegate()->geometria(
                v.screen->cardDelegate()->contenido(v.screen->model()->index(row)), cell);
            int b = std::max(geo.titulo.bottom(), geo.badge.bottom());
            for (const QRect &m : geo.meta)
                b = std::max(b, m.bottom());
            // An empty rectangle has no meaningful bottom, so a card without a description leaves
            // it out of the maximum.
            if (!geo.descripcion.isEmpty())
                b = std::max(b, geo.descripcion.bottom());
            return b - cell.top() + 1;
        };
        const auto tallest = [&] {
            int t = 0;
            for (int r = 0; r < v.screen->model()->rowCount(); ++r)
                t = std::max(t, bottom(r));
            return t;
        };
        // Exact equality catches both a clipped card and spare room below the tallest one. It is
        // retried because the layout may still be settling, and both sides are measured again each
        // time.
        QTRY_COMPARE(g->rowHeight(), tallest() + AppMetrics::space16);
    }

    // The description box grows with its text to three lines with no scroll bar; a fourth line
    // scrolls.
    void descriptionBoxScrollsOnlyPastThreeLines()
    {
        Ventana v(390, 844);
        QVERIFY(v.listo());
        QTest::mouseClick(v.screen->createButton(), Qt::LeftButton);
        CastingFormSheet *f = nullptr;
        QTRY_VERIFY((f = v.top<CastingFormSheet>()));
        auto *d = f->findChild<QPlainTextEdit *>(QStringLiteral("descripcion"));
        QVERIFY(d);
        QTRY_VERIFY(d->isVisible() && d->viewport()->width() > 0);
        // The height after the previous step, updated at the end of each round, so every line is
        // compared with the one before it.
        int alto = d->height();
        QCOMPARE(d->verticalScrollBar()->maximum(), 0);
        QVERIFY(!d->verticalScrollBar()->isVisible());
        d->setFocus();
        for (int linea = 1; linea <= 4; ++linea) {
            if (linea > 1)
                QTest::keyClick(d, Qt::Key_Return);
            QTest::keyClicks(d, QStringLiteral("Linea %1").arg(linea));
            if (linea <= 3) {
                QTRY_COMPARE(d->verticalScrollBar()->maximum(), 0);
                QVERIFY(!d->verticalScrollBar()->isVisible());
                // The first line fits in the box as it opens; growth is required from the second
                // on.
                if (linea > 1)
                    QVERIFY(d->height() > alto);
            } else {
                QTRY_VERIFY(d->verticalScrollBar()->maximum() > 0);
                QTRY_VERIFY(d->verticalScrollBar()->isVisible());
                // The fourth line leaves the box at its three-line height and makes it scroll
                // instead.
                QCOMPARE(d->height(), alto);
            }
            alto = d->height();
        }
    }

    void deleteAsksThenReloads()
    {
        Ventana v;
        QVERIFY(v.listo());
        const int antes = v.screen->model()->rowCount();
        // Created by newCastingPostAndTitleCheck() on the same server, so this test needs that one
        // to have run before it. The title was trimmed on saving, which is why it is looked up
        // without outer spaces.
        const QString titulo = QStringLiteral("Prueba & más");
        const int row = v.fila(titulo);
        QVERIFY(row >= 0);
        v.longPress(row);
        QTRY_COMPARE(v.nav->top()->objectName(), QStringLiteral("castingMenu"));
        QTest::mouseClick(v.nav->top()->findChild<QPushButton *>(QStringLiteral("eliminar")),
                          Qt::LeftButton);
        QTRY_VERIFY(v.window->findChild<ui::DialogBody *>());
        auto *dialog = v.window->findChild<ui::DialogBody *>();
        // The question may be in any of the dialog's labels, so all are searched. The title must
        // appear as typed, its ampersand neither escaped nor dropped.
        bool texto = false;
        for (auto *l : dialog->findChildren<QLabel *>())
            texto |= l->text() == QStringLiteral("¿Eliminar \"Prueba & más\"?");
        QVERIFY(texto);
        QTest::mouseClick(boton(dialog, QStringLiteral("Eliminar")), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Casting eliminado"));
        // Retried because the list reloads after the message appears.
        QTRY_COMPARE(v.screen->model()->rowCount(), antes - 1);
    }
};

BRIVANA_TEST_MAIN(TestCastings)
#include "tst_castings.moc"
