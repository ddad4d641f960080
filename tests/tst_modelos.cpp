// The models list: only people whose roles hold "modelo", the chips' counts and toggling,
// the search, the grid's columns, the card's content, the cache first then the server,
// silent failures and overlapping loads, against a stub server that holds or spoils replies.

#include "screens/modelos/modelo_card.h"
#include "screens/modelos/modelos_filtro.h"
#include "screens/modelos/modelos_screen.h"
#include "screens/personas/persona_detalle_screen.h"
#include "screens/personas/persona_form_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/pref_keys.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/drawn_colours.h"
#include "support/hold_gate.h"
#include "support/list_window.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <mutex>

using namespace brivana;

namespace {

// The route the stub registers and counts; requests to other paths never touch the gate or the
// counter.
const char *kPath = "/desktop/api/listar_personas.php";

// Wraps a bare array in the same envelope that Stub::set() sends, so the pure functions are tested
// on a list parsed from a reply-shaped document. The text is spliced in unescaped and must already
// be JSON.
RecordList::Ptr lista(const char *personas)
{
    return RecordList::fromDocument(QByteArray("{\"ok\":true,\"personas\":") + personas + "}",
                                    "personas");
}

// A null list gives an empty result, just like a list without rows. A test that must tell the two
// apart has to check the pointer first, as onlyModels() does.
QStringList nombres(const RecordList::Ptr &l)
{
    QStringList out;
    if (l)
        l->forEach([&](qsizetype, const json::Object &p) { out << json::text(p, "nombres"); });
    return out;
}

// Rows 1, 3, 6 and 7 are the models: row 2 lacks the role, row 4 spells it with a capital and row
// 5 has null roles. Among those four, row 1 alone has foto_principal and a JSON true for
// es_menor_edad; the 1 and the "1" do not count. The 4, 1, 3 and 1 asserted throughout the tests
// follow from this, so changing a row here changes them all.
const char *kPersonas = R"([
 {"id":1,"nombres":"Ana","apellidos":"Ríos","roles":["modelo"],"foto_principal":"uploads/a.jpg","es_menor_edad":true},
 {"id":2,"nombres":"Bea","apellidos":"Soto","roles":["estudiante"]},
 {"id":3,"nombres":"Carla","apellidos":"Mora","roles":["estudiante","modelo"],"foto_book_principal":"uploads/c.jpg","es_menor_edad":1},
 {"id":4,"nombres":"Dora","apellidos":"Paz","roles":["Modelo"]},
 {"id":5,"nombres":"Eva","apellidos":"Luna","roles":null},
 {"id":6,"nombres":"Fina","apellidos":"Mar","roles":["modelo"],"es_menor_edad":"1"},
 {"id":7,"nombres":"  ","apellidos":"","roles":["modelo"]}
])";

// One server shared by the whole suite. The test thread chooses the reply while the handler runs
// on the server's own thread, hence the mutex around the body and status.
class Stub {
public:
    Stub()
    {
        stub.http().Get(kPath, [this](const httplib::Request &, httplib::Response &res) {
            // The reply is copied before the gate, so a held request later answers with what was
            // set when it arrived, even if set() has been called since;
            // olderReplyDoesNotOverrideNewer() relies on that. The lock must be dropped before
            // waiting, or that set() call would block while the handler waits for a release that
            // comes after it.
            std::unique_lock lock(_m);
            const std::string body = _body;
            const int status = _status;
            lock.unlock();
            gate.pass();
            // Counted after the gate, so a held request does not show here. It also rises before
            // the reply is written, so a higher count means the answer is on its way, not that the
            // screen has handled it.
            ++servidas;
            test::jsonReply(res, body, status);
        });
    }
    // The gate is stopped first so that a handler still waiting in it can leave before the server
    // is shut down.
    ~Stub()
    {
        gate.stop();
        stub.stop();
    }
    // An empty string means a refusal, {"ok":false}. A successful reply without people is "[]".
    void set(const std::string &personas, int status = 200)
    {
        std::lock_guard lock(_m);
        _body = personas.empty() ? R"({"ok":false})" : R"({"ok":true,"personas":)" + personas + "}";
        _status = status;
    }
    // Sends the body untouched with status 200, so a test using it fails on the content of the
    // reply and not on its status.
    void setRaw(const std::string &body)
    {
        std::lock_guard lock(_m);
        _body = body;
        _status = 200;
    }

    test::StubServer stub;
    test::HoldGate gate;
    // Atomic because the server thread increments it while the tests poll it. It is never reset
    // between tests, so they compare it with a reading taken earlier.
    std::atomic<int> servidas{0};

private:
    std::mutex _m;
    std::string _body;
    int _status = 200;
};

// Reads the state of the screen through its model and widgets, so that the tests compare plain
// strings and lists.
struct Ventana : test::ListWindow<ModelosScreen> {
    explicit Ventana(int width = 1280, int height = 2400)
        : ListWindow(width, height)
    {}
    // Taken from the model after search and chip have been applied, not from what is painted, so
    // cards scrolled out of view are included.
    QStringList shown() const
    {
        QStringList out;
        for (int r = 0; r < screen->model()->rowCount(); ++r)
            out << json::text(screen->model()->record(r), "nombres");
        return out;
    }
    QString total() const
    {
        return screen->findChild<QLabel *>(QStringLiteral("totalModelos"))->text();
    }
    QString chipCount(const char *key) const
    {
        // A chip without the property would give an empty string here, not "0".
        return screen->chip(QString::fromLatin1(key))->property("count").toString();
    }
    BvSearchBar *search() const { return screen->searchBar(); }
    // Joins message and button text, as in "Sin resultados|Limpiar", and is empty while the empty
    // state is hidden. One comparison therefore checks that it shows, what it says and what it
    // offers.
    QString vacio() const
    {
        return screen->showsEmpty() ? emptyMessage() + QLatin1Char('|') + emptyAction() : QString();
    }
};

// Gives -1 when nothing is cached or the value is not an array, which keeps a missing cache apart
// from a cached empty list, whose size is 0.
int cacheSize()
{
    const auto v = DataCache::load(cacheName::kModelosPersonas);
    return v && v->is_array() ? int(v->get_array().size()) : -1;
}

} // namespace

class TestModelos : public QObject {
    Q_OBJECT

    std::unique_ptr<Stub> _stub;

private slots:
    void initTestCase()
    {
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        _stub = std::make_unique<Stub>();
        // The server has to be running before its address is handed to the app. If it fails to
        // start, QVERIFY ends this function and Qt Test runs none of the tests.
        QVERIFY(_stub->stub.start());
        setCurrentServerConfig(ServerConfig{_stub->stub.baseUrl(), {}});
    }

    // Runs before each test and undoes what the previous one may have left: another role, cached
    // rows that would show before the server's, or a spoiled reply. The gate and the served count
    // are left as they are.
    void init()
    {
        json::Object u;
        u["rol"] = "admin";
        AuthService::instance().updateUserData(u);
        DataCache::clear();
        _stub->set(kPersonas);
    }

    void onlyModels_data()
    {
        QTest::addColumn<QString>("personas");
        QTest::addColumn<QStringList>("modelos");
        QTest::newRow("mixed") << kPersonas << QStringList{"Ana", "Carla", "Fina", "  "};
        QTest::newRow("empty") << "[]" << QStringList{};
        QTest::newRow("roles text") << R"([{"nombres":"A","roles":["modelo"]},
                                          {"nombres":"B","roles":"modelo"}])"
                                    << QStringList{"<none>"};
        QTest::newRow("roles object")
            << R"([{"nombres":"B","roles":{"0":"modelo"}}])" << QStringList{"<none>"};
        QTest::newRow("row not object")
            << R"([{"nombres":"A","roles":["modelo"]},2])" << QStringList{"<none>"};
        QTest::newRow("non-text role")
            << R"([{"nombres":"A","roles":[1,"modelo"]}])" << QStringList{"A"};
    }
    void onlyModels()
    {
        QFETCH(QString, personas);
        QFETCH(QStringList, modelos);
        // The temporary UTF-8 buffer lives until the end of this full expression, and lista()
        // copies it into the document, so the pointer stays valid long enough.
        const auto l = modelos::soloModelos(lista(personas.toUtf8().constData()));
        if (modelos == QStringList{"<none>"}) {
            QVERIFY(!l);
            return;
        }
        QVERIFY(l);
        QCOMPARE(nombres(l), modelos);
    }

    // The widths come in pairs on either side of each step: 379 still gives one column and 380
    // gives two, up to 1399 and 1400. The 3000 row shows that the count stops at six.
    void columns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        for (const auto &[w, c] : std::vector<std::pair<int, int>>{{0, 1},
                                                                   {379, 1},
                                                                   {380, 2},
                                                                   {599, 2},
                                                                   {600, 3},
                                                                   {849, 3},
                                                                   {850, 4},
                                                                   {1099, 4},
                                                                   {1100, 5},
                                                                   {1399, 5},
                                                                   {1400, 6},
                                                                   {3000, 6}})
            QTest::addRow("%d", w) << w << c;
    }
    void columns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(modelos::columnas(width), columns);
    }

    void chipsAndSearch_data()
    {
        QTest::addColumn<QString>("filtro");
        QTest::addColumn<QString>("busqueda");
        QTest::addColumn<QStringList>("filas");
        QTest::newRow("todos") << "todos"
                               << "" << QStringList{"Ana", "Carla", "Fina", "  "};
        // Both photo filters look at the polaroid only.
        QTest::newRow("con_foto") << "con_foto"
                                  << "" << QStringList{"Ana"};
        QTest::newRow("sin_foto") << "sin_foto"
                                  << "" << QStringList{"Carla", "Fina", "  "};
        // Only a JSON true is a minor.
        QTest::newRow("menores") << "menores"
                                 << "" << QStringList{"Ana"};
        QTest::newRow("spaces only") << "todos"
                                     << "   " << QStringList{"Ana", "Carla", "Fina", "  "};
        // Trimmed to "CARLA M" and compared without regard to case, this matches "Carla Mora"
        // across the space, so the search runs over first name and surname joined.
        QTest::newRow("trimmed, lower") << "todos"
                                        << "  CARLA M " << QStringList{"Carla"};
        QTest::newRow("surname") << "todos"
                                 << "mar" << QStringList{"Fina"};
        // Carla has only a book photo, so the search finds her but the chip removes her.
        QTest::newRow("search and chip") << "con_foto"
                                         << "carla" << QStringList{};
    }
    void chipsAndSearch()
    {
        QFETCH(QString, filtro);
        QFETCH(QString, busqueda);
        QFETCH(QStringList, filas);
        const modelos::Indice indice(modelos::soloModelos(lista(kPersonas)));
        QStringList got;
        // filtrar() returns positions in the index's own list of models, not ids or positions in
        // the full list of people.
        for (qsizetype p : indice.filtrar(busqueda, filtro))
            got << json::text(indice.lista()->at(p), "nombres");
        QCOMPARE(got, filas);
        // Checked again for each search and chip, since the counts belong to the whole list of
        // models. Every model either has the photo or lacks it, so 1 and 3 add up to 4.
        const modelos::Conteos &c = indice.conteos();
        QCOMPARE(c.todos, 4);
        QCOMPARE(c.conFoto, 1);
        QCOMPARE(c.sinFoto, 3);
        QCOMPARE(c.menores, 1);
    }

    void chipToggling()
    {
        using modelos::siguienteFiltro;
        QCOMPARE(siguienteFiltro("todos", "menores"), QStringLiteral("menores"));
        QCOMPARE(siguienteFiltro("menores", "menores"), QStringLiteral("todos"));
        QCOMPARE(siguienteFiltro("menores", "con_foto"), QStringLiteral("con_foto"));
        QCOMPARE(siguienteFiltro("todos", "todos"), QStringLiteral("todos"));
        QCOMPARE(siguienteFiltro("sin_foto", "todos"), QStringLiteral("todos"));
    }

    void cardContent()
    {
        const auto l = lista(kPersonas);
        // Indexes the unfiltered list, so the position is the id minus one: 2 is Carla, 5 is Fina
        // and 6 is the person with a blank name.
        const auto t = [&](int i) { return modelos::Tarjeta::de(l->at(i)); };
        QCOMPARE(t(0).nombre, QStringLiteral("Ana Ríos"));
        QCOMPARE(t(0).iniciales, QStringLiteral("AR"));
        QVERIFY(t(0).menor);
        // Without foto_principal the card falls back to the book photo, although the photo chips
        // count Carla as having none.
        QCOMPARE(t(2).foto, QStringLiteral("uploads/c.jpg"));
        QVERIFY(!t(2).menor);
        QVERIFY(!t(5).menor);
        // A name made of spaces becomes a dash on the card, and the dash yields no initials.
        QCOMPARE(t(6).nombre, QStringLiteral("—"));
        QCOMPARE(t(6).iniciales, QString());
        json::Object tres;
        tres["nombres"] = "Ana María";
        tres["apellidos"] = "Ríos";
        // The initials come from the first two words of the full name: "Ana María Ríos" gives A
        // and M, not the A and R of name and surname.
        QCOMPARE(modelos::Tarjeta::de(tres).iniciales, QStringLiteral("AM"));
    }

    void screenChipsCountsAndEmptyStates()
    {
        Ventana v;
        QTRY_COMPARE(v.shown(), (QStringList{"Ana", "Carla", "Fina", "  "}));
        QCOMPARE(v.total(), QStringLiteral("4 modelos"));
        QCOMPARE(v.count(), QStringLiteral("4 MODELOS"));
        // The count line is given the height and width it needs, and follows a larger font.
        QLabel *linea = v.screen->countLine();
        QTRY_VERIFY(linea->height() >= linea->sizeHint().height());
        QVERIFY(linea->width() >= linea->sizeHint().width());
        const int alto = linea->height();
        QFont grande = linea->font();
        // QFontInfo gives the pixel size actually in use; QFont::pixelSize() returns -1 for a font
        // set in points, and three times that would be no size at all.
        grande.setPixelSize(3 * QFontInfo(grande).pixelSize());
        linea->setFont(grande);
        QTRY_VERIFY(linea->height() > alto);
        QVERIFY(linea->height() >= linea->sizeHint().height());
        // The count line: overline letters in the muted colour, in both themes.
        for (const ThemeMode modo : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::apply(*qApp, modo);
            auto *cuenta = v.screen->countLine();
            const QImage img = cuenta->grab().toImage();
            QVERIFY(test::drawsNear(img, AppTheme::of(cuenta).muted));
            QVERIFY(!test::drawsNear(img, AppTheme::of(cuenta).gold));
            QCOMPARE(cuenta->font().weight(), AppText::overline().font().weight());
        }
        QCOMPARE(v.chipCount("todos"), QStringLiteral("4"));
        QCOMPARE(v.chipCount("con_foto"), QStringLiteral("1"));
        QCOMPARE(v.chipCount("sin_foto"), QStringLiteral("3"));
        QCOMPARE(v.chipCount("menores"), QStringLiteral("1"));

        QTest::mouseClick(v.screen->chip("menores"), Qt::LeftButton);
        QCOMPARE(v.screen->filtro(), QStringLiteral("menores"));
        QCOMPARE(v.shown(), QStringList{"Ana"});
        QTest::mouseClick(v.screen->chip("menores"), Qt::LeftButton);
        QCOMPARE(v.screen->filtro(), QStringLiteral("todos"));
        QCOMPARE(v.shown().size(), 4);
        QTest::mouseClick(v.screen->chip("todos"), Qt::LeftButton);
        QCOMPARE(v.screen->filtro(), QStringLiteral("todos"));

        // Counts ignore the search; the count line follows it.
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("carla"));
        QCOMPARE(v.shown(), QStringList{"Carla"});
        QCOMPARE(v.count(), QStringLiteral("1 MODELOS"));
        QCOMPARE(v.chipCount("todos"), QStringLiteral("4"));
        QCOMPARE(v.total(), QStringLiteral("4 modelos"));
        // The search for "carla" is still active and she has no polaroid, so search and chip
        // together leave nothing.
        QTest::mouseClick(v.screen->chip("con_foto"), Qt::LeftButton);
        QCOMPARE(v.vacio(), QStringLiteral("Sin resultados|Limpiar"));
        QTest::mouseClick(v.screen->emptyState()->actionButton(), Qt::LeftButton);
        // The chip stays; the search is emptied.
        QTRY_COMPARE(v.shown(), QStringList{"Ana"});
        QCOMPARE(v.search()->text(), QString());
        QCOMPARE(v.screen->filtro(), QStringLiteral("con_foto"));

        // A search of spaces filters nothing, yet an empty result offers "Limpiar".
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("  "));
        QCOMPARE(v.shown(), QStringList{"Ana"});
        QTest::mouseClick(v.screen->chip("menores"), Qt::LeftButton);
        QTest::mouseClick(v.screen->chip("sin_foto"), Qt::LeftButton);
        QCOMPARE(v.shown().size(), 3);
    }

    void gridFollowsItsWidth()
    {
        Ventana v(1280);
        QTRY_COMPARE(v.shown().size(), 4);
        ui::CardGridView *g = v.screen->grid();
        // The columns follow the viewport's width less 64 pixels, not the window's. QTRY_COMPARE
        // evaluates both sides again on each attempt, so the comparison can settle once the layout
        // has.
        QTRY_COMPARE(g->columns(), modelos::columnas(g->viewport()->width() - 64));
        QTRY_COMPARE(g->rowHeight(), modelos::altoTarjeta(g->cellRect(0).width()));
        // At this width the 64 pixels decide the outcome: 390 alone would reach the two-column
        // step at 380, while 390 less 64 is 326 and gives one column.
        v.window->resize(390, 900);
        QTRY_COMPARE(g->columns(), 1);
        QTRY_COMPARE(g->rowHeight(), modelos::altoTarjeta(g->cellRect(0).width()));
        // In the narrow window the create button drops its text.
        QVERIFY(v.screen->createButton()->text().isEmpty());
    }

    // A card at rest is copied from a painted piece: a theme switch gives it the new theme's
    // ground, and switching back the old one again.
    void cardsFollowTheTheme()
    {
        AppTheme::apply(*qApp, ThemeMode::Dark);
        Ventana v(1280);
        QTRY_COMPARE(v.shown().size(), 4);
        ui::CardGridView *g = v.screen->grid();
        // Paints the viewport afresh and cuts a patch of 10 by 10 pixels from the first card,
        // centred across it and starting 40 pixels below its top. The cell is looked up on each
        // call, so a new layout does not leave the patch behind.
        const auto ground = [&] {
            const QRect cell = g->cellRect(0);
            return g->viewport()->grab().toImage().copy(
                QRect(cell.center().x() - 5, cell.top() + 40, 10, 10));
        };
        QTRY_VERIFY(!ground().isNull());
        const QColor dark = ground().pixelColor(5, 5);
        AppTheme::apply(*qApp, ThemeMode::Light);
        // The two tolerances differ on purpose: nothing within 60 of the dark colour may remain in
        // the light theme, while the return to dark must land within 6 of it.
        QTRY_VERIFY(!test::drawsNear(ground(), dark, 60));
        AppTheme::apply(*qApp, ThemeMode::Dark);
        QTRY_VERIFY(test::drawsNear(ground(), dark, 6));
    }

    void cacheFirstThenServer()
    {
        // The save runs asynchronously, so it is waited for; otherwise the screen could read the
        // cache before the row is there.
        DataCache::save(
            cacheName::kModelosPersonas,
            json::parse(R"([{"id":90,"nombres":"Cacheada","roles":["modelo"]}])").value())
            .waitForFinished();
        // Must come before the window is built, because the screen starts loading on its own. With
        // the reply held, "Cacheada" can only have come from the cache.
        _stub->gate.holdNext();
        Ventana v;
        QTRY_COMPARE(v.shown(), QStringList{"Cacheada"});
        QVERIFY(!v.loading());
        // Released only once the request is known to be waiting, so the check of the cached row
        // cannot race with the server's reply.
        QTRY_COMPARE(_stub->gate.held(), 1);
        _stub->gate.release();
        QTRY_COMPARE(v.shown().size(), 4);
        // The cache holds the models only.
        QTRY_COMPARE(cacheSize(), 4);
    }

    // All of these arrive with status 200 and fail on content alone. The first carries a valid
    // empty list, which would clear the grid if "ok" were ignored.
    void failedFetchKeepsRows_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("ok false") << R"({"ok":false,"personas":[]})";
        QTest::newRow("no personas") << R"({"ok":true})";
        QTest::newRow("row not object") << R"({"ok":true,"personas":[1]})";
        QTest::newRow("roles not list") << R"({"ok":true,"personas":[{"roles":"modelo"}]})";
        QTest::newRow("not json") << "<html>";
    }
    void failedFetchKeepsRows()
    {
        QFETCH(QString, body);
        Ventana v;
        QTRY_COMPARE(v.shown().size(), 4);
        _stub->setRaw(body.toStdString());
        const int antes = _stub->servidas;
        // A static call, so the open screen reloads without the test going through its pointer.
        ModelosScreen::requestRefresh();
        QTRY_VERIFY(_stub->servidas > antes);
        // The reply is in: a while in which the failure must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.shown().size(), 4);
        QCOMPARE(cacheSize(), 4);
        QVERIFY(!v.loading());
    }

    // The counterpart of failedFetchKeepsRows(): a valid empty list is an answer, so it clears
    // both the grid and the cache. The button offers a reload here, since there is no search to
    // clear.
    void emptyReplyReplacesCards()
    {
        Ventana v;
        QTRY_COMPARE(v.shown().size(), 4);
        _stub->set("[]");
        ModelosScreen::requestRefresh();
        QTRY_COMPARE(v.vacio(), QStringLiteral("Sin modelos|Recargar"));
        QTRY_COMPARE(cacheSize(), 0);
        // isVisibleTo() tells whether the chip itself is hidden within the screen, whatever the
        // state of the window.
        QVERIFY(!v.screen->chip("todos")->isVisibleTo(v.screen));
    }

    // A late reply from an older load changes neither the grid nor the cache.
    void olderReplyDoesNotOverrideNewer()
    {
        _stub->gate.holdNext();
        Ventana v;
        // The first request must have reached the gate before the reply is changed, since by then
        // it has copied the full list. Otherwise it too might answer with "Nueva" and the test
        // would prove nothing.
        QTRY_COMPARE(_stub->gate.held(), 1);
        _stub->set(R"([{"id":1,"nombres":"Nueva","roles":["modelo"]}])");
        // The hold covered one request, so this second load passes the gate and finishes while the
        // first is still waiting.
        ModelosScreen::requestRefresh();
        QTRY_COMPARE(v.shown(), QStringList{"Nueva"});
        QTRY_COMPARE(cacheSize(), 1);
        const int antes = _stub->servidas;
        // Lets the older reply go, with its four models, after the newer one is already shown and
        // cached.
        _stub->gate.release();
        QTRY_VERIFY(_stub->servidas > antes);
        // The older reply is in: a while in which it must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.shown(), QStringList{"Nueva"});
        QCOMPARE(cacheSize(), 1);
    }

    // A card opens the person detail, and the list reloads once it closes; the create button
    // opens the person form.
    void cardAndCreateOpenThePersonScreens()
    {
        Ventana v;
        QTRY_COMPARE(v.shown().size(), 4);
        const int before = _stub->servidas;
        const QRect cell = v.screen->grid()->cellRect(0);
        QTest::mouseClick(v.screen->grid()->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(qobject_cast<PersonaDetalleScreen *>(v.nav->top()));
        // Opening the detail must not reload the list; the reload belongs to its closing, where
        // the count has to rise by exactly one.
        QCOMPARE(_stub->servidas.load(), before);
        v.nav->popRoute(v.nav->top());
        QTRY_COMPARE(_stub->servidas.load(), before + 1);

        // The create button is clicked only once the list is the top route again, so the form
        // opens from the list and not during the return from the detail.
        QTRY_VERIFY(v.nav->top() == v.screen);
        v.screen->createButton()->click();
        QTRY_VERIFY(qobject_cast<PersonaFormScreen *>(v.nav->top()));
    }

    void docenteHasNoCreateButton()
    {
        json::Object u;
        u["rol"] = "docente";
        // The role is set before the window is built, so the screen is created for a docente.
        // init() restores the admin role before the next test.
        AuthService::instance().updateUserData(u);
        Ventana v;
        QTRY_COMPARE(v.shown().size(), 4);
        QVERIFY(!v.screen->createButton()->isVisibleTo(v.screen));
    }
};

BRIVANA_TEST_MAIN(TestModelos)
#include "tst_modelos.moc"
