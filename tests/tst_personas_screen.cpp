// The people list: cache then server, failed reads, overlapping loads, selection, deletion
// and the administrator-only actions, against the in-process server behind a loopback
// relay that can hold or spoil the list replies.

#include "screens/personas/persona_card.h"
#include "screens/personas/personas_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/drawn_colours.h"
#include "support/hold_relay.h"
#include "support/list_window.h"
#include "support/personas_filtro_referencia.h"
#include "support/personas_generador.h"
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
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/card_paint.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <memory>

using namespace brivana;
using test::boton;

namespace {

const char *kLista = "/desktop/api/listar_personas.php";

enum class Fallo { Ninguno, Http500, OkSinPersonas, NoJson, OkFalse };

// The list reply each failure stands for.
test::HoldRelay::Fixed respuestaFallida(Fallo fallo)
{
    switch (fallo) {
    case Fallo::Http500:
        return {500, R"({"ok":false})"};
    case Fallo::OkSinPersonas:
        return {200, R"({"ok":true})"};
    case Fallo::NoJson:
        return {200, "<html>Mantenimiento</html>", "text/html"};
    default:
        return {200, R"({"ok":false,"personas":[]})"};
    }
}

void setRol(const QString &rol)
{
    json::Object u;
    u["rol"] = json::toJson(rol);
    AuthService::instance().updateUserData(u);
}

json::Array personasDemo(int n)
{
    json::Array a;
    for (int i = 1; i <= n; ++i) {
        json::Object p;
        p["id"] = 9000 + i;
        p["nombres"] = json::toJson(QStringLiteral("Caché%1").arg(i));
        p["apellidos"] = "Prueba";
        p["roles"] = json::Array{"modelo"};
        a.push_back(p);
    }
    return a;
}

int cacheSize()
{
    const auto v = DataCache::load(QStringLiteral("personas"));
    return v && v->is_array() ? int(v->get_array().size()) : -1;
}

// The time stamp of the people's cache entry, or -1.
qint64 cacheTime()
{
    QFile file(DataCache::filePath(QStringLiteral("personas")));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const auto entry = json::parseObject(file.readAll());
    const auto *ts = entry ? entry->if_contains("ts") : nullptr;
    return ts && ts->is_int64() ? ts->as_int64() : -1;
}

void guardarPersonas(const QList<PersonaRecord> &ps)
{
    json::Array a;
    for (const PersonaRecord &p : ps)
        a.push_back(p);
    DataCache::save(QStringLiteral("personas"), a).waitForFinished();
}

QByteArray leerArchivo(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribirArchivo(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// One card of the grid, by its row: what it shows and where it is.
struct Tarjeta {
    PersonasScreen *screen = nullptr;
    int row = -1;

    QString id() const
    {
        return screen->model()->index(row).data(ui::RecordListModel::IdRole).toString();
    }
    QRect rect() const { return screen->grid()->cellRect(row); }
    int x() const { return rect().x(); }
    int height() const { return rect().height(); }
    PersonaCardContenido contenido() const
    {
        return screen->cardDelegate()->contenido(screen->model()->index(row));
    }
    PersonaCardGeometria geometria() const
    {
        return screen->cardDelegate()->geometria(screen->model()->index(row));
    }
    bool conCheck() const { return !geometria().check.isEmpty(); }
    bool marcada() const { return screen->seleccionada(id().toLongLong()); }
    bool conMenu() const { return !geometria().menu.isEmpty(); }
    bool conGrupo() const
    {
        for (const auto &t : contenido().tags)
            if (t.kind == PersonaCardContenido::Tag::Grupo)
                return true;
        return false;
    }
    // A point of the card in the grid's viewport, from its top-left corner.
    QPoint at(QPoint offset = QPoint(200, 50)) const { return rect().topLeft() + offset; }
};

// A window with a navigator holding the section, as the shell has it.
struct Ventana : test::ListWindow<PersonasScreen> {
    // Tall enough by default for the grid to show a card for every demo person.
    explicit Ventana(int width = 1280, int height = 3000)
        : ListWindow(width, height)
    {}
    // The cards in view.
    QList<Tarjeta> cards() const
    {
        QList<Tarjeta> out;
        if (!screen->grid()->isVisibleTo(screen))
            return out;
        for (int row : screen->grid()->visibleRows())
            out.append({screen, row});
        return out;
    }
    std::optional<Tarjeta> card(const QString &id) const
    {
        for (const Tarjeta &c : cards())
            if (c.id() == id)
                return c;
        return std::nullopt;
    }
    void click(const Tarjeta &c, QPoint offset = QPoint(200, 50)) const
    {
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, c.at(offset));
    }
    QString vacio() const { return emptyMessage(); }
    BvSearchBar *search() const { return screen->searchBar(); }
    // The dialog now on top, if any.
    ui::DialogBody *dialog() const { return window->findChild<ui::DialogBody *>(); }
    QMenu *openMenu(const Tarjeta &c) const
    {
        screen->openMenu(c.row);
        QMenu *menu = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            if (QMenu *m = screen->optionsMenu(); m && m->isVisible())
                menu = m;
            return menu != nullptr;
        });
        return shown ? menu : nullptr;
    }
    void menu(const Tarjeta &c, const char *value) const
    {
        QMenu *m = openMenu(c);
        QVERIFY(m);
        auto *a = m->findChild<QAction *>(QString::fromLatin1(value));
        QVERIFY2(a, value);
        m->close();
        a->trigger();
    }
};

// The ids of the rows shown, in order.
QStringList filasMostradas(const Ventana &v)
{
    QStringList ids;
    const auto *model = v.screen->model();
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->index(row).data(ui::RecordListModel::IdRole).toString());
    return ids;
}

// The entry of the open order menu with that name, or null while the menu is not up.
QPushButton *ordenAbierto(const QString &nombre)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = w->findChild<QPushButton *>(nombre); b && b->isVisible())
            return b;
    return nullptr;
}

// A press held past the long-press time, then released.
void longPress(const Ventana &v, const Tarjeta &card)
{
    QSignalSpy fired(v.screen->grid(), &ui::CardGridView::longPressed);
    QTest::mousePress(v.viewport(), Qt::LeftButton, {}, card.at());
    QVERIFY(fired.wait());
    QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, card.at());
}

} // namespace

Q_DECLARE_METATYPE(Fallo)

class TestPersonasScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    std::unique_ptr<test::HoldRelay> _relay;
    int _total = 0;

    // Waits for the list the server holds now.
    bool esperarLista(Ventana &v)
    {
        const QString todas = QStringLiteral("%1 personas").arg(_total);
        return QTest::qWaitFor([&] { return !v.loading() && v.count() == todas; }, 10000);
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _relay = std::make_unique<test::HoldRelay>(_server->port(), kLista);
        QVERIFY(_relay->stub.start());
        setCurrentServerConfig(ServerConfig{_relay->stub.baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        const auto lista = QCoro::waitFor(AuthService::instance().get(kLista));
        QVERIFY(lista && lista->status == 200);
        _total = int(json::parseObject(lista->body)->at("personas").as_array().size());
        QVERIFY(_total > 10);
    }

    void init()
    {
        setRol(QStringLiteral("admin"));
        DataCache::clear();
        _relay->unfixAll();
    }

    void cleanup()
    {
        QVERIFY(_relay->releaseAll());
        QVERIFY(test::settle(AuthService::instance()));
    }

    void cacheFirstThenServer()
    {
        DataCache::save(QStringLiteral("personas"), personasDemo(3)).waitForFinished();
        _relay->holdNext();
        Ventana v;
        // The cached list is on screen before the server answers.
        QTRY_COMPARE(v.cards().size(), 3);
        QVERIFY(!v.loading());
        QCOMPARE(v.count(), QStringLiteral("3 personas"));
        QTRY_COMPARE(_relay->held(), 1);
        _relay->release();
        QVERIFY(esperarLista(v));
        QCOMPARE(v.count(), QStringLiteral("%1 personas").arg(_total));
        QTRY_COMPARE(cacheSize(), _total);
    }

    void nothingCachedShowsProgress()
    {
        _relay->holdNext();
        Ventana v;
        QVERIFY(v.loading());
        QVERIFY(!v.search()->isVisibleTo(v.screen));
        QTRY_COMPARE(_relay->held(), 1);
        _relay->release();
        QVERIFY(esperarLista(v));
        QVERIFY(v.search()->isVisibleTo(v.screen));
    }

    void failedReadKeepsListAndCache_data()
    {
        QTest::addColumn<Fallo>("fallo");
        QTest::newRow("HTTP 500") << Fallo::Http500;
        QTest::newRow("ok without personas") << Fallo::OkSinPersonas;
        QTest::newRow("not JSON") << Fallo::NoJson;
        QTest::newRow("ok false") << Fallo::OkFalse;
    }
    void failedReadKeepsListAndCache()
    {
        QFETCH(Fallo, fallo);
        DataCache::save(QStringLiteral("personas"), personasDemo(4)).waitForFinished();
        _relay->fix(kLista, respuestaFallida(fallo));
        const int antes = _relay->served(kLista);
        Ventana v;
        QTRY_VERIFY(_relay->served(kLista) > antes);
        // The reply is in: a while in which the failure must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.cards().size(), 4);
        QCOMPARE(cacheSize(), 4);
        QVERIFY(!v.loading());
    }

    void failedReadWithNothingCached()
    {
        _relay->fix(kLista, respuestaFallida(Fallo::Http500));
        Ventana v;
        QTRY_COMPARE(v.vacio(), QStringLiteral("Sin personas"));
        auto *e = v.screen->emptyState();
        QCOMPARE(e->actionButton()->text(), QStringLiteral("Recargar"));
        _relay->unfix(kLista);
        QTest::mouseClick(e->actionButton(), Qt::LeftButton);
        QVERIFY(esperarLista(v));
    }

    // The start-up read is held while a person is deleted and the list reloaded; its late
    // reply still holds that person and must change neither the list nor the cache.
    void olderReplyDoesNotOverrideNewer()
    {
        _relay->holdNext();
        Ventana v;
        QTRY_COMPARE(_relay->held(), 1);
        PersonasScreen::requestRefresh();
        QVERIFY(esperarLista(v));

        const Tarjeta card = v.cards().last();
        const QString id = card.id();
        v.menu(card, "delete");
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Eliminar")), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Persona eliminada"));
        --_total;
        QVERIFY(esperarLista(v));
        QVERIFY(!v.card(id));

        const int antes = _relay->served(kLista);
        _relay->release();
        QTRY_VERIFY(_relay->served(kLista) > antes);
        // The late reply is in: a while in which it must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.cards().size(), _total);
        QVERIFY(!v.card(id));
        QTRY_COMPARE(cacheSize(), _total);
    }

    // A reload whose reply is the very text of the list shown keeps that list: the model is
    // not reset and nothing is decoded again, but the cache entry is written anew.
    void unchangedReloadKeepsTheList()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        const RecordList::Ptr shown = v.screen->list();
        QTRY_VERIFY(cacheTime() > 0);
        const qint64 before = cacheTime();
        QSignalSpy resets(v.screen->model(), &QAbstractItemModel::modelReset);
        const int served = _relay->served(kLista);
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > before); // a later time stamp
        PersonasScreen::requestRefresh();
        QTRY_VERIFY(_relay->served(kLista) > served);
        QTRY_VERIFY(cacheTime() > before);
        QVERIFY(!v.loading());
        QCOMPARE(v.screen->list(), shown);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(v.cards().size(), _total);
    }

    // A reload that changes one person holds that person's record anew and shares every
    // other record's text with the list it replaces.
    void reloadSharesTheUnchangedRecords()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        const RecordList::Ptr shown = v.screen->list();
        _relay->edit(kLista, [](std::string &body) {
            if (const auto at = body.find("\"nombres\":\""); at != std::string::npos)
                body.insert(at + 11, "Renombrada ");
        });
        PersonasScreen::requestRefresh();
        QTRY_VERIFY(v.screen->list() != shown);
        const RecordList::Ptr now = v.screen->list();
        QCOMPARE(now->size(), shown->size());
        QVERIFY(json::text(now->at(0), "nombres").startsWith(u"Renombrada "_qs));
        QVERIFY(now->textAt(0).data() != shown->textAt(0).data());
        for (qsizetype i = 1; i < now->size(); ++i)
            QCOMPARE(now->textAt(i).data(), shown->textAt(i).data());
        QTRY_COMPARE(v.cards().size(), _total);
        // The cache holds the new list, read back whole.
        QTRY_VERIFY(DataCache::loadList(u"personas"_qs) &&
                    json::text(DataCache::loadList(u"personas"_qs)->at(0), "nombres")
                        .startsWith(u"Renombrada "_qs));
    }

    void searchAndEmptyResult()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("zzzqqq"));
        QCOMPARE(v.count(), QStringLiteral("0 de %1 personas").arg(_total));
        QCOMPARE(v.vacio(), QStringLiteral("Sin resultados con estos filtros"));
        auto *e = v.screen->emptyState();
        QCOMPARE(e->actionButton()->text(), QStringLiteral("Limpiar filtros"));
        QTest::mouseClick(e->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(v.cards().size(), _total);
        QCOMPARE(v.search()->text(), QString());
        QCOMPARE(v.count(), QStringLiteral("%1 personas").arg(_total));
    }

    // "Seleccionar", "Filtros" and the order button show the focus ring where Tab brought the
    // focus; a press of the mouse gives them the focus with none.
    void focusRingOnlyFromTheKeyboard()
    {
        Ventana v(1280, 900);
        QVERIFY(esperarLista(v));
        QVERIFY(QTest::qWaitForWindowExposed(v.window.get()));
        const QColor gold = AppTheme::of(v.screen).gold;
        const auto dibujado = [&](QWidget *w) {
            QWidget *window = w->window();
            return window->grab(QRect(w->mapTo(window, QPoint()), w->size())).toImage();
        };
        const auto anillo = [&](QWidget *w) { return test::drawsNear(dibujado(w), gold, 40); };
        auto *seleccionar = v.screen->findChild<QPushButton *>(QStringLiteral("selectButton"));
        auto *filtros = v.screen->findChild<QPushButton *>(QStringLiteral("filtrosButton"));
        auto *orden = v.screen->findChild<QPushButton *>(QStringLiteral("ordenButton"));
        QVERIFY(seleccionar && seleccionar->isVisible());
        for (QPushButton *b : {seleccionar, filtros, orden})
            QVERIFY2(!anillo(b), qPrintable(b->objectName()));

        // Tab or Shift+Tab from the search field until the focus is there (the grid keeps Tab
        // for its cards): the real keys through the window.
        QLineEdit *buscar = v.search()->lineEdit();
        const auto tabHasta = [&](QWidget *b) {
            for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
                buscar->setFocus(Qt::OtherFocusReason);
                for (int i = 0; i < 4 && !b->hasFocus(); ++i)
                    QTest::keyClick(QApplication::focusWidget(), key);
                if (b->hasFocus())
                    return true;
            }
            return false;
        };
        for (QPushButton *b : {seleccionar, filtros, orden}) {
            QVERIFY2(tabHasta(b), qPrintable(b->objectName()));
            QTRY_VERIFY2(anillo(b), qPrintable(b->objectName()));
            QTest::keyClick(b, Qt::Key_Tab);
            QTRY_VERIFY(!b->hasFocus());
            QTRY_VERIFY2(!anillo(b), qPrintable(b->objectName()));
        }

        // A press gives the focus and shows nothing; released away from it, nothing is clicked.
        for (QPushButton *b : {seleccionar, filtros, orden}) {
            buscar->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(!b->hasFocus());
            QTest::mousePress(b, Qt::LeftButton, {}, b->rect().center());
            QTRY_VERIFY2(b->hasFocus(), qPrintable(b->objectName()));
            QVERIFY2(!anillo(b), qPrintable(b->objectName()));
            QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-20, -20));
        }
        QCOMPARE(seleccionar->text(), QStringLiteral("Seleccionar"));
    }

    void selectionSurvivesFilteringAndReloads()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        const Tarjeta card = v.cards().first();
        const QString id = card.id();
        // A long press enters selection mode with that card selected.
        longPress(v, card);
        auto *bar = v.screen->findChild<QWidget *>(QStringLiteral("selectionBar"));
        QTRY_VERIFY(bar->isVisibleTo(v.screen));
        auto *cuenta = v.screen->findChild<QLabel *>(QStringLiteral("selectionCount"));
        QCOMPARE(cuenta->text(), QStringLiteral("1 seleccionadas"));
        QVERIFY(v.card(id)->conCheck() && v.card(id)->marcada());

        // Hidden by the search, then a reload: still selected.
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("zzzqqq"));
        auto *todos = v.screen->findChild<QPushButton *>(QStringLiteral("todosButton"));
        QCOMPARE(todos->text(), QStringLiteral("Todos (0)"));
        QCOMPARE(cuenta->text(), QStringLiteral("1 seleccionadas"));
        const qint64 escrita = cacheTime();
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > escrita);
        const int antes = _relay->served(kLista);
        PersonasScreen::requestRefresh();
        QTRY_VERIFY(_relay->served(kLista) > antes);
        QTRY_VERIFY(cacheTime() > escrita); // the reload is taken in
        v.search()->lineEdit()->selectAll();
        QTest::keyClick(v.search()->lineEdit(), Qt::Key_Backspace);
        QTRY_VERIFY(v.card(id));
        QVERIFY(v.card(id)->conCheck() && v.card(id)->marcada());
        QCOMPARE(cuenta->text(), QStringLiteral("1 seleccionadas"));
        QVERIFY(v.screen->findChild<QPushButton *>(QStringLiteral("asignarButton"))->isEnabled());

        // "Todos" then "Quitar todos"; a tap in selection mode toggles.
        QTest::mouseClick(todos, Qt::LeftButton);
        QTRY_COMPARE(cuenta->text(), QStringLiteral("%1 seleccionadas").arg(_total));
        QCOMPARE(todos->text(), QStringLiteral("Quitar todos"));
        QTest::mouseClick(todos, Qt::LeftButton);
        QTRY_COMPARE(cuenta->text(), QStringLiteral("0 seleccionadas"));
        QVERIFY(!v.screen->findChild<QPushButton *>(QStringLiteral("retirarButton"))->isEnabled());
        v.click(*v.card(id));
        QTRY_COMPARE(cuenta->text(), QStringLiteral("1 seleccionadas"));

        auto *cancelar = v.screen->findChild<QPushButton *>(QStringLiteral("selectButton"));
        QCOMPARE(cancelar->text(), QStringLiteral("Cancelar"));
        QTest::mouseClick(cancelar, Qt::LeftButton);
        QTRY_VERIFY(!bar->isVisibleTo(v.screen));
        QCOMPARE(cancelar->text(), QStringLiteral("Seleccionar"));
        QVERIFY(!v.cards().first().conCheck());
    }

    void deleteFailures_data()
    {
        QTest::addColumn<QString>("respuesta");
        QTest::addColumn<QString>("snack");
        QTest::newRow("with error") << R"({"ok":false,"error":"No se puede eliminar"})"
                                    << "No se puede eliminar";
        QTest::newRow("without error") << R"({"ok":false})"
                                       << "Error";
    }
    void deleteFailures()
    {
        QFETCH(QString, respuesta);
        QFETCH(QString, snack);
        Ventana v;
        QVERIFY(esperarLista(v));
        const Tarjeta card = v.cards().first();
        const QString id = card.id();

        // Cancelling sends nothing.
        _server->clearRequests();
        v.menu(card, "delete");
        QTRY_VERIFY(v.dialog());
        QCOMPARE(v.dialog()->findChildren<QLabel *>().last()->text().left(11),
                 QStringLiteral("¿Eliminar a"));
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Cancelar")), Qt::LeftButton);
        QTRY_VERIFY(!v.dialog());
        QTest::qWait(100); // a while in which no deletion may be sent
        QVERIFY(_server->requestsTo(QStringLiteral("/desktop/api/eliminar_persona.php")).empty());

        _relay->fix("/desktop/api/eliminar_persona.php", {200, respuesta.toStdString()});
        const int antes = _relay->served(kLista);
        v.menu(*v.card(id), "delete");
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Eliminar")), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), snack);
        QTest::qWait(100);                       // a while in which no reload may start
        QCOMPARE(_relay->served(kLista), antes); // no reload
        QVERIFY(v.card(id));
    }

    void deleteSendsId()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        const Tarjeta card = v.cards().first();
        const QString id = card.id();
        _server->clearRequests();
        v.menu(card, "delete");
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Eliminar")), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Persona eliminada"));
        const auto reqs = _server->requestsTo(QStringLiteral("/desktop/api/eliminar_persona.php"));
        QCOMPARE(reqs.size(), size_t(1));
        const QUrlQuery q(QString::fromStdString(reqs.front().body));
        QCOMPARE(q.queryItemValue(QStringLiteral("id")), id);
        --_total;
        QVERIFY(esperarLista(v));
        QVERIFY(!v.card(id));
    }

    void adminOnlyActions_data()
    {
        QTest::addColumn<QString>("rol");
        QTest::addColumn<bool>("admin");
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("docente") << "docente" << false;
        QTest::newRow("Admin in capitals") << "Admin" << false;
    }
    void adminOnlyActions()
    {
        QFETCH(QString, rol);
        QFETCH(bool, admin);
        setRol(rol);
        Ventana v;
        QVERIFY(esperarLista(v));
        QCOMPARE(
            v.screen->findChild<QWidget *>(QStringLiteral("selectButton"))->isVisibleTo(v.screen),
            admin);
        QCOMPARE(v.screen->createButton()->isVisibleTo(v.screen), admin);
        QCOMPARE(v.cards().first().conMenu(), admin);
        // A long press selects only for an administrator.
        const Tarjeta card = v.cards().first();
        longPress(v, card);
        if (admin)
            QTRY_VERIFY(v.screen->findChild<QWidget *>(QStringLiteral("selectionBar"))
                            ->isVisibleTo(v.screen));
        else
            QTest::qWait(50); // a while in which no selection may begin
        QCOMPARE(
            v.screen->findChild<QWidget *>(QStringLiteral("selectionBar"))->isVisibleTo(v.screen),
            admin);
    }

    // The menu of a card with a group, opened and used with the pointer: its entries in
    // order, each 48 high, and "Eliminar" asking first.
    void cardMenuWithThePointer()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        std::optional<Tarjeta> card;
        for (const Tarjeta &c : v.cards())
            if (c.conGrupo()) {
                card = c;
                break;
            }
        QVERIFY(card);
        // The pointer on the card's menu button.
        const QPoint enBoton = card->geometria().menu.center();
        QHelpEvent tip(QEvent::ToolTip, enBoton, v.viewport()->mapToGlobal(enBoton));
        QApplication::sendEvent(v.viewport(), &tip);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("Opciones"));
        QTest::mouseClick(v.viewport(), Qt::LeftButton, {}, enBoton);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = v.screen->optionsMenu()) && menu->isVisible());
        QStringList labels;
        QList<int> heights;
        for (QAction *a : menu->actions()) {
            labels << a->text();
            if (QWidget *w =
                    menu->findChild<QWidget *>(QStringLiteral("menuEntry_") + a->objectName()))
                heights << w->height();
        }
        QWidget *eliminar = menu->findChild<QWidget *>(QStringLiteral("menuEntry_delete"));
        QVERIFY(eliminar);
        QTest::mouseClick(eliminar, Qt::LeftButton);
        QCOMPARE(labels, (QStringList{QStringLiteral("Cambiar de grupo"),
                                      QStringLiteral("Retirar del grupo"), QStringLiteral("Editar"),
                                      QStringLiteral("Eliminar")}));
        QCOMPARE(heights, (QList<int>{48, 48, 48, 48}));
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Cancelar")), Qt::LeftButton);
        QTRY_VERIFY(!v.dialog());
    }

    // "Filtros" opens the sheet over the whole list; "Ver" narrows the grid, the bar shows
    // the criterion as a chip, and removing the chip brings everyone back.
    void filtersSheetNarrowsTheList()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        auto *abrir = v.screen->findChild<QPushButton *>(QStringLiteral("filtrosButton"));
        QVERIFY(abrir && abrir->isVisibleTo(v.screen));
        QTest::mouseClick(abrir, Qt::LeftButton);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = v.window->findChild<QWidget *>(QStringLiteral("filtrosSheet"))));
        auto *sinGrupo = sheet->findChild<QPushButton *>(QStringLiteral("chip_sinGrupo"));
        QVERIFY(sinGrupo);
        QTest::mouseClick(sinGrupo, Qt::LeftButton);
        auto *ver = sheet->findChild<QPushButton *>(QStringLiteral("verButton"));
        const int n = ver->text().section(u' ', 1, 1).toInt();
        QVERIFY2(n > 0 && n < _total, qPrintable(ver->text()));
        QTest::mouseClick(ver, Qt::LeftButton);
        QTRY_COMPARE(v.count(), QStringLiteral("%1 de %2 personas").arg(n).arg(_total));
        QTRY_COMPARE(v.cards().size(), n);
        for (const Tarjeta &c : v.cards())
            QVERIFY(!c.conGrupo());
        QWidget *chip = nullptr;
        QTRY_VERIFY((chip = v.screen->findChild<QWidget *>(QStringLiteral("filtroChip"))));
        auto *quitar = chip->findChild<QAbstractButton *>(QStringLiteral("filtroChipQuitar"));
        QVERIFY(quitar);
        QTest::mouseClick(quitar, Qt::LeftButton);
        QTRY_COMPARE(v.count(), QStringLiteral("%1 personas").arg(_total));
    }

    // The sheet made ahead follows what is typed in the search: "Filtros" then opens that same
    // sheet, already counting the people the search leaves.
    void sheetMadeAheadFollowsTheSearch()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("ro"));
        const int n = v.count().section(u' ', 0, 0).toInt();
        QVERIFY2(v.count().contains(QStringLiteral(" de ")) && n > 0 && n < _total,
                 qPrintable(v.count()));
        const QString ver = QStringLiteral("Ver %1 persona%2").arg(n).arg(n == 1 ? "" : "s");
        QPointer<QWidget> hecha;
        QTRY_VERIFY(
            (hecha = v.window->findChild<QWidget *>(QStringLiteral("filtrosSheetPreparada"))) &&
            hecha->findChild<QPushButton *>(QStringLiteral("verButton")) &&
            hecha->findChild<QPushButton *>(QStringLiteral("verButton"))->text() == ver);
        QTest::mouseClick(v.screen->findChild<QPushButton *>(QStringLiteral("filtrosButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(v.window->findChild<QWidget *>(QStringLiteral("filtrosSheet")) == hecha);
        QCOMPARE(hecha->findChild<QPushButton *>(QStringLiteral("verButton"))->text(), ver);
        QTest::keyClick(v.window.get(), Qt::Key_Escape);
        QTRY_VERIFY(!hecha);
    }

    // Changing the order from the bar keeps what is typed in the search field.
    void orderChangeKeepsTheSearchText()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("a"));
        const QString filtrado = v.count();
        QVERIFY(filtrado.contains(QStringLiteral(" de ")));
        auto *orden = v.screen->findChild<QWidget *>(QStringLiteral("ordenButton"));
        QVERIFY(orden);
        QTest::mouseClick(orden, Qt::LeftButton);
        QPushButton *item = nullptr;
        QTRY_VERIFY((item = ordenAbierto(QStringLiteral("orden_nombre"))));
        QTest::mouseClick(item, Qt::LeftButton);
        QTest::qWait(50); // a while in which the sort must keep the search and its count
        QCOMPARE(v.search()->text(), QStringLiteral("a"));
        QCOMPARE(v.count(), filtrado);
    }

    // Text typed before the chosen order is applied is not lost to the order's older filter.
    void textTypedRightAfterAnOrderIsKept()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("a"));
        const QString filtrado = v.count();
        QTest::keyClick(v.search()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(v.count() != filtrado);
        auto *orden = v.screen->findChild<QWidget *>(QStringLiteral("ordenButton"));
        QVERIFY(orden);
        QTest::mouseClick(orden, Qt::LeftButton);
        QPushButton *item = nullptr;
        QTRY_VERIFY((item = ordenAbierto(QStringLiteral("orden_nombre"))));
        QTest::mouseClick(item, Qt::LeftButton);
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("a"));
        auto *boton = qobject_cast<QPushButton *>(orden);
        QTRY_VERIFY(!boton || boton->text().contains(QStringLiteral("Nombre")));
        QTest::qWait(50); // a while in which nothing may undo the text's filter
        QCOMPARE(v.search()->text(), QStringLiteral("a"));
        QCOMPARE(v.count(), filtrado);
    }

    // What a card shows, from a cached list (the server's reply is held back).
    void cardContents_data()
    {
        QTest::addColumn<QString>("persona");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("menor");
        QTest::addColumn<bool>("graduado");
        QTest::addColumn<QString>("contacto");
        QTest::addColumn<QStringList>("badges"); // "letter:tooltip"
        QTest::newRow("minor, graduated, mail")
            << R"({"id":1,"nombres":"Ana","apellidos":"Ruiz","es_menor_edad":true,
                  "roles":["estudiante"],"grupo_id":"4","grupo_nombre":"Pasarela",
                  "grupo_graduado":1,"correo":"ana@x.test","telefono":"300"})"
            << "Ana Ruiz" << true << true << "ana@x.test" << QStringList{};
        QTest::newRow("flags as 1 and text 1 do not count")
            << R"({"id":2,"nombres":"Bea","es_menor_edad":1,"grupo_id":4,
                  "grupo_nombre":"Pasarela","grupo_graduado":"1","telefono":"300 1"})"
            << "Bea" << false << false << "300 1" << QStringList{};
        QTest::newRow("model without division")
            << R"({"id":3,"apellidos":"Soto","roles":["modelo"],"es_new_face":1,
                  "foto_principal":"","foto_book_principal":""})"
            << "Soto" << false << false << "Sin contacto"
            << QStringList{"NF:New Face", "M:División: Mujer"};
        QTest::newRow("no name, other division")
            << R"({"id":4,"roles":["modelo"],"division":" Kids "})" << QString::fromUtf8("—")
            << false << false << "Sin contacto" << QStringList{"A:División: Kids"};
        QTest::newRow("student with division shows no letter")
            << R"({"id":5,"nombres":"Eva","roles":["estudiante"],"division":"Hombre"})"
            << "Eva" << false << false << "Sin contacto" << QStringList{};
    }
    void cardContents()
    {
        QFETCH(QString, persona);
        QFETCH(QString, nombre);
        QFETCH(bool, menor);
        QFETCH(bool, graduado);
        QFETCH(QString, contacto);
        QFETCH(QStringList, badges);
        const auto p = json::parseObject(persona.toUtf8());
        QVERIFY(p);
        DataCache::save(QStringLiteral("personas"), json::Array{*p}).waitForFinished();
        _relay->holdNext();
        Ventana v;
        QTRY_COMPARE(v.cards().size(), 1);
        QTRY_COMPARE(_relay->held(), 1); // the server's list stays out of the way
        const Tarjeta card = v.cards().first();
        const PersonaCardContenido c = card.contenido();
        const PersonaCardGeometria g = card.geometria();
        QCOMPARE(c.nombre, nombre);
        QCOMPARE(c.menor && !g.menor.isEmpty(), menor);
        bool gold = false;
        for (qsizetype i = 0; i < c.tags.size(); ++i)
            if (c.tags[i].kind == PersonaCardContenido::Tag::Graduado)
                gold = !g.tags[i].isEmpty();
        QCOMPARE(gold, graduado);
        QCOMPARE(c.contacto, contacto);
        QStringList shown;
        for (qsizetype i = 0; i < c.badges.size(); ++i) {
            shown << c.badges[i].texto + u':' + c.badges[i].tooltip;
            // The tooltip is the one the pointer gets over that badge.
            QHelpEvent tip(QEvent::ToolTip, g.badges[i].center(),
                           v.viewport()->mapToGlobal(g.badges[i].center()));
            QApplication::sendEvent(v.viewport(), &tip);
            QTRY_COMPARE(QToolTip::text(), c.badges[i].tooltip);
        }
        QCOMPARE(shown, badges);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("1100 wide") << 1100 << 3;
        QTest::newRow("1500 wide") << 1500 << 4;
        QTest::newRow("2000 wide, at most 5") << 2000 << 5;
        QTest::newRow("899, narrow") << 899 << 1;
    }
    void gridColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        DataCache::save(QStringLiteral("personas"), personasDemo(12)).waitForFinished();
        _relay->holdNext();
        Ventana v(width);
        QTRY_COMPARE(v.cards().size(), 12);
        QTRY_COMPARE(_relay->held(), 1);
        QSet<int> xs;
        for (const Tarjeta &c : v.cards()) {
            xs.insert(c.x());
            QCOMPARE(c.height(), 100);
        }
        QCOMPARE(xs.size(), columns);
        QCOMPARE(*std::min_element(xs.begin(), xs.end()), width >= 900 ? 32 : 16);
    }

    // A long list builds cards only near the view; scrolling brings the others.
    void gridBuildsOnlyRowsInView()
    {
        DataCache::save(QStringLiteral("personas"), personasDemo(400)).waitForFinished();
        _relay->holdNext();
        Ventana v(899, 800);
        QTRY_VERIFY(!v.cards().isEmpty());
        QTRY_COMPARE(_relay->held(), 1);
        const int built = int(v.cards().size());
        QVERIFY2(built > 0 && built < 40, qPrintable(QString::number(built)));
        QSet<QString> antes;
        for (const Tarjeta &c : v.cards())
            antes.insert(c.id());
        auto *bar = v.screen->grid()->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!v.cards().isEmpty() && !antes.contains(v.cards().first().id()));
        for (const Tarjeta &c : v.cards())
            QVERIFY(!antes.contains(c.id()));
        // Cards are painted: there is no widget per person at all.
        QVERIFY(v.screen->grid()->viewport()->findChildren<QWidget *>().isEmpty());
    }

    // A keystroke, a selection click and a theme switch repaint; no widget is made or lost.
    void interactionsMakeNoWidgets()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        const auto widgets = [&] {
            QList<QPointer<QWidget>> out;
            for (QWidget *w : v.screen->findChildren<QWidget *>())
                out.append(w);
            return out;
        };
        const auto before = widgets();
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("an"));
        v.search()->lineEdit()->selectAll();
        QTest::keyClick(v.search()->lineEdit(), Qt::Key_Backspace);
        QTRY_COMPARE(v.cards().size(), _total);
        longPress(v, v.cards().first());
        QTRY_VERIFY(v.screen->seleccionada(v.cards().first().id().toLongLong()));
        v.click(v.cards()[1]);
        QTRY_VERIFY(v.screen->seleccionada(v.cards()[1].id().toLongLong()));
        AppTheme::apply(*qApp, ThemeMode::Light);
        AppTheme::apply(*qApp, ThemeMode::Dark);
        QTest::qWait(50); // a while in which no card may be built anew
        for (const auto &w : before)
            QVERIFY(w);
        QCOMPARE(widgets().size(), before.size());
    }

    // The grid's model: rows follow the filter and the order, and a screen reader gets each
    // card's name.
    void modelRowsAndNames()
    {
        Ventana v;
        QVERIFY(esperarLista(v));
        ui::RecordListModel *m = v.screen->model();
        QCOMPARE(m->rowCount(), _total);
        // Rows are positions into the one list, in the filter's order.
        const auto esperado = PersonasIndice(m->list()).aplicar(PersonasFiltro::porDefecto());
        QCOMPARE(m->rows(), esperado);
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("zzzqqq"));
        QCOMPARE(m->rowCount(), 0);
        v.search()->lineEdit()->selectAll();
        QTest::keyClick(v.search()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(m->rowCount(), _total);
        const QString nombre = m->index(0).data(Qt::AccessibleTextRole).toString();
        QCOMPARE(nombre, persona::nombreCompleto(m->record(0)));
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(v.screen->grid());
        QVERIFY(grid);
        QAccessibleInterface *first = nullptr;
        for (int i = 0; i < grid->childCount() && !first; ++i)
            if (QAccessibleInterface *c = grid->child(i); c && c->text(QAccessible::Name) == nombre)
                first = c;
        QVERIFY2(first, qPrintable(nombre));
    }

    // A picture arriving repaints only the row that shows it.
    void thumbnailUpdatesOnlyItsRow()
    {
        const auto lista = QCoro::waitFor(AuthService::instance().get(kLista));
        QVERIFY(lista && lista->status == 200);
        const auto doc = json::parseObject(lista->body);
        QVERIFY(doc);
        QString foto;
        for (const auto &p : doc->at("personas").as_array())
            if (foto.isEmpty())
                foto = QUrl(json::text(p.as_object(), "foto_principal")).path();
        QVERIFY(!foto.isEmpty());
        json::Array personas = personasDemo(6);
        personas[2].as_object()["foto_principal"] = json::toJson(foto);
        DataCache::save(QStringLiteral("personas"), personas).waitForFinished();
        _relay->holdNext();
        Ventana v;
        ui::RecordListModel *m = v.screen->model();
        QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
        QTRY_COMPARE(v.cards().size(), 6);
        QTRY_COMPARE(_relay->held(), 1);
        QTRY_VERIFY(m->index(2).data(ui::RecordListModel::ThumbRole).isValid());
        QVERIFY(!changed.isEmpty());
        for (const auto &args : changed) {
            QCOMPARE(args.at(0).toModelIndex().row(), 2);
            QCOMPARE(args.at(1).toModelIndex().row(), 2);
        }
    }

    // Cards are copied from painted pieces: after a narrower window or a theme switch each line
    // is cut to its new room and drawn in the theme's colour, and photos stay in their tiles.
    void cardsFollowWidthAndTheme()
    {
        const auto lista = QCoro::waitFor(AuthService::instance().get(kLista));
        QVERIFY(lista && lista->status == 200);
        const auto doc = json::parseObject(lista->body);
        QVERIFY(doc);
        QString foto;
        for (const auto &p : doc->at("personas").as_array())
            if (foto.isEmpty())
                foto = QUrl(json::text(p.as_object(), "foto_principal")).path();
        QVERIFY(!foto.isEmpty());
        json::Array personas = personasDemo(6);
        json::Object &p = personas[1].as_object();
        p["nombres"] = "Andrés Felipe";
        p["apellidos"] = "Gómez Henao Restrepo";
        p["correo"] = "andres.gomez@correo.test";
        p["foto_principal"] = json::toJson(foto);
        DataCache::save(QStringLiteral("personas"), personas).waitForFinished();
        _relay->holdNext();
        Ventana v(1280, 1400);
        QTRY_COMPARE(v.cards().size(), 6);
        QTRY_COMPARE(_relay->held(), 1);
        const auto largo = [&]() -> std::optional<Tarjeta> {
            for (const Tarjeta &c : v.cards())
                if (c.contenido().nombre == QStringLiteral("Andrés Felipe Gómez Henao Restrepo"))
                    return c;
            return std::nullopt;
        };
        // The name line holds the foreground colour, and nothing of it spills past its room.
        const auto nameKeepsItsRoom = [&](const Tarjeta &c) {
            const QImage img = v.viewport()->grab().toImage();
            const PersonaCardGeometria g = c.geometria();
            const QColor fg = AppTheme::of(v.viewport()).foreground;
            const QRect past(g.nombre.right() + 2, g.nombre.top(),
                             c.rect().right() - g.nombre.right() - 2, g.nombre.height());
            return test::drawsNear(img.copy(g.nombre), fg, 40) &&
                   !test::drawsNear(img.copy(past), fg, 120);
        };
        QTRY_VERIFY(largo());
        const int wide = largo()->geometria().nombre.width();
        QVERIFY(nameKeepsItsRoom(*largo()));
        v.window->resize(1100, 1400);
        QTRY_VERIFY(largo() && largo()->geometria().nombre.width() < wide);
        QTRY_VERIFY(nameKeepsItsRoom(*largo()));
        for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            AppTheme::apply(*qApp, mode);
            QTRY_VERIFY(nameKeepsItsRoom(*largo()));
        }

        // A photo is the picture that arrived for that card, in the tile.
        const QModelIndex i = v.screen->model()->index(largo()->row);
        QTRY_VERIFY(i.data(ui::RecordListModel::ThumbRole).isValid());
        const QImage llegada = i.data(ui::RecordListModel::ThumbRole).value<QPixmap>().toImage();
        const QRect tile = largo()->geometria().thumb;
        const QColor centre = llegada.pixelColor(llegada.width() / 2, llegada.height() / 2);
        QTRY_VERIFY(test::drawsNear(
            v.viewport()->grab().toImage().copy(QRect(tile.center() - QPoint(4, 4), QSize(8, 8))),
            centre, 30));
    }

    // Cards at rest are copied from the cards painted before: a copy looks as the card drawn
    // straight, and a photo arriving or a theme switch after the card was kept shows the new
    // look.
    void keptCardsFollowPhotoAndTheme()
    {
        const auto lista = QCoro::waitFor(AuthService::instance().get(kLista));
        QVERIFY(lista && lista->status == 200);
        const auto doc = json::parseObject(lista->body);
        QVERIFY(doc);
        QString foto;
        for (const auto &p : doc->at("personas").as_array())
            if (foto.isEmpty())
                foto = QUrl(json::text(p.as_object(), "foto_principal")).path();
        QVERIFY(!foto.isEmpty());
        json::Array personas = personasDemo(6);
        // An address of its own, so that no picture loaded before stands in for it.
        personas[1].as_object()["foto_principal"] = json::toJson(foto + QStringLiteral("?kept"));
        DataCache::save(QStringLiteral("personas"), personas).waitForFinished();
        _relay->holdNext();
        test::HoldGate &fotoGate = _relay->gate(foto.toStdString());
        fotoGate.holdNext();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        Ventana v(1280, 1400);
        QTRY_COMPARE(v.cards().size(), 6);
        QTRY_COMPARE(_relay->held(), 1);
        QTRY_COMPARE(fotoGate.held(), 1);
        const Tarjeta card{v.screen, 1};
        const QRect tile = card.geometria().thumb;
        const QModelIndex i = v.screen->model()->index(card.row);
        // Painted, kept once the frame is out, then grabbed: copied from the kept cards.
        const auto kept = [&] {
            v.viewport()->repaint();
            return QTest::qWaitFor([] { return detail::pendingCardCount() == 0; })
                       ? v.viewport()->grab().toImage()
                       : QImage();
        };

        // The tile without its picture, kept; then the picture arrives.
        QImage shown = kept();
        QVERIFY(test::drawsNear(shown.copy(QRect(tile.center() - QPoint(4, 4), QSize(8, 8))),
                                AppTheme::of(v.viewport()).thumbFill, 12));
        fotoGate.release();
        QTRY_VERIFY(i.data(ui::RecordListModel::ThumbRole).isValid());
        const QImage llegada = i.data(ui::RecordListModel::ThumbRole).value<QPixmap>().toImage();
        const QColor centre = llegada.pixelColor(llegada.width() / 2, llegada.height() / 2);
        QTRY_VERIFY(test::drawsNear(kept().copy(QRect(tile.center() - QPoint(4, 4), QSize(8, 8))),
                                    centre, 30));

        // Another theme: drawn straight at first, then copied, the same pixels both times.
        AppTheme::apply(*qApp, ThemeMode::Light);
        const Palette &light = AppTheme::of(v.viewport());
        const QImage straight = v.viewport()->grab().toImage();
        shown = kept();
        const QPoint surface = card.rect().topLeft() + QPoint(card.rect().width() / 2, 4);
        QCOMPARE(shown.pixelColor(surface), light.surface);
        QCOMPARE(shown, straight);
        AppTheme::apply(*qApp, ThemeMode::Dark);
        QCOMPARE(kept().pixelColor(surface), AppTheme::of(v.viewport()).surface);
    }

    void narrowAndWide_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("label");
        QTest::newRow("900 is wide") << 900 << true;
        QTest::newRow("899 is narrow") << 899 << false;
    }
    void narrowAndWide()
    {
        QFETCH(int, width);
        QFETCH(bool, label);
        Ventana v(width);
        QVERIFY(esperarLista(v));
        auto *create = v.screen->createButton();
        QCOMPARE(create->text(), label ? QStringLiteral("Nueva persona") : QString());
        if (!label)
            QCOMPARE(create->size(), QSize(44, 44));
    }

    // A long cached list is first shown in its own order alone, the other orders built
    // behind it: a sort and a search asked for at once show the rows the definition gives,
    // in its order, with its count.
    void sortAndSearchWhileTheOtherOrdersAreBuilt_data()
    {
        QTest::addColumn<QString>("orden");
        QTest::addColumn<int>("valor");
        QTest::newRow("by given names") << u"orden_nombre"_qs << int(OrdenPersonas::nombre);
        QTest::newRow("by group") << u"orden_grupo"_qs << int(OrdenPersonas::grupo);
        QTest::newRow("by height") << u"orden_estatura"_qs << int(OrdenPersonas::estatura);
        QTest::newRow("by date") << u"orden_registro"_qs << int(OrdenPersonas::registro);
    }
    void sortAndSearchWhileTheOtherOrdersAreBuilt()
    {
        QFETCH(QString, orden);
        QFETCH(int, valor);
        test::GeneradorPersonas gen(20261219);
        const QList<PersonaRecord> ps = gen.personas(9000);
        json::Array a;
        for (const PersonaRecord &p : ps)
            a.push_back(p);
        DataCache::save(QStringLiteral("personas"), a).waitForFinished();
        _relay->holdNext(); // the cached list stays on screen
        Ventana v;
        QTRY_VERIFY_WITH_TIMEOUT(!v.cards().isEmpty(), 20000);
        auto *ordenButton = v.screen->findChild<QPushButton *>(QStringLiteral("ordenButton"));
        QVERIFY(ordenButton);
        const QString antes = ordenButton->text();
        const auto pulsar = [&](const QString &nombre) {
            QTest::mouseClick(ordenButton, Qt::LeftButton);
            QPushButton *item = nullptr;
            QTRY_VERIFY((item = ordenAbierto(nombre)));
            QTest::mouseClick(item, Qt::LeftButton);
        };
        pulsar(orden);
        // The bar shows the order once the list has taken it.
        QTRY_VERIFY(ordenButton->text() != antes);
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("jos"));

        PersonasFiltroCambios c;
        c.texto = QStringLiteral("jos");
        c.orden = OrdenPersonas(valor);
        c.desc = c.orden == OrdenPersonas::registro; // the newest first
        const PersonasFiltro f = PersonasFiltro().copyWith(c);
        QStringList esperado;
        for (const PersonaRecord &p : referencia::aplicar(f, ps))
            esperado.append(json::text(p, "id"));
        QVERIFY(!esperado.isEmpty());
        const auto mostrados = [&] {
            QStringList ids;
            for (qsizetype pos : v.screen->model()->rows())
                ids.append(json::text(ps[pos], "id"));
            return ids;
        };
        QTRY_COMPARE(mostrados(), esperado);
        QCOMPARE(v.count(),
                 QStringLiteral("%1 de %2 personas").arg(esperado.size()).arg(ps.size()));
    }

    // The people's index kept beside the cache entry: the list read with it, or without it
    // when it is missing, broken, cut short, of another version or made from another list,
    // shows the same rows in the same order with the same count, and a search finds the same
    // persons.
    void keptIndexOrItsFallback_data()
    {
        QTest::addColumn<QString>("estado");
        QTest::newRow("intact") << u"intacto"_qs;
        QTest::newRow("missing") << u"ninguno"_qs;
        QTest::newRow("corrupt") << u"corrupto"_qs;
        QTest::newRow("one byte changed") << u"unByte"_qs;
        QTest::newRow("truncated") << u"truncado"_qs;
        QTest::newRow("old version") << u"version"_qs;
        QTest::newRow("another list in the entry") << u"otra"_qs;
    }
    void keptIndexOrItsFallback()
    {
        QFETCH(QString, estado);
        const QString indice = DataCache::companionPath(u"personas"_qs);
        test::GeneradorPersonas gen(20261218);
        QList<PersonaRecord> ps = gen.personas(5000);
        guardarPersonas(ps);
        {
            // A first opening keeps the index of the cached list beside it.
            _relay->holdNext();
            Ventana v;
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(indice), 20000);
        }
        _relay->release();
        // As the next start finds them: the files alone, nothing held in memory.
        QByteArray bytes = leerArchivo(indice);
        const QString entrada = DataCache::filePath(u"personas"_qs);
        const QByteArray lista = leerArchivo(entrada);
        // A sign-out's clearing takes the kept index too: it holds the people's names.
        DataCache::clear();
        QVERIFY(!QFile::exists(indice));
        QVERIFY(escribirArchivo(entrada, lista));
        const auto escribir = [&] { QVERIFY(escribirArchivo(indice, bytes)); };
        if (estado == u"intacto") {
            escribir();
        } else if (estado == u"corrupto") {
            for (qsizetype i = bytes.size() / 3; i < bytes.size() * 2 / 3; i += 7)
                bytes[i] = char(bytes[i] ^ 0x5a);
            escribir();
        } else if (estado == u"unByte") {
            // The first record's size, one byte longer: it would take in the comma after it.
            bytes[48] = char(bytes[48] + 1);
            escribir();
        } else if (estado == u"truncado") {
            bytes.chop(bytes.size() / 4);
            escribir();
        } else if (estado == u"version") {
            // An older layout, whole and with its own check right.
            const quint32 antigua = 0;
            std::memcpy(bytes.data() + 4, &antigua, sizeof antigua);
            const quint64 suma = RecordList::hashBytes(QByteArrayView(bytes).chopped(8));
            std::memcpy(bytes.data() + bytes.size() - 8, &suma, sizeof suma);
            escribir();
        } else if (estado == u"otra") {
            // The same records in another order: an entry of the same size.
            escribir();
            std::reverse(ps.begin(), ps.end());
            guardarPersonas(ps);
            QCOMPARE(leerArchivo(entrada).size(), lista.size());
        }
        const auto conIndice = DataCache::loadWithCompanion(u"personas"_qs);
        QCOMPARE(conIndice.has_value() &&
                     PersonasIndice::deInstantanea(conIndice->list, conIndice->data) != nullptr,
                 estado == u"intacto");

        _relay->holdNext(); // the cached list stays on screen
        Ventana v;
        QTRY_VERIFY_WITH_TIMEOUT(!v.cards().isEmpty(), 20000);
        const auto comparar = [&](const QString &texto) {
            PersonasFiltroCambios c;
            c.texto = texto;
            QStringList esperado;
            for (const PersonaRecord &p : referencia::aplicar(PersonasFiltro().copyWith(c), ps))
                esperado.append(json::text(p, "id"));
            QTRY_COMPARE(filasMostradas(v), esperado);
            QCOMPARE(v.count(),
                     texto.isEmpty()
                         ? QStringLiteral("%1 personas").arg(ps.size())
                         : QStringLiteral("%1 de %2 personas").arg(esperado.size()).arg(ps.size()));
        };
        comparar(QString());
        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("jos"));
        comparar(QStringLiteral("jos"));
        // A broken index is made again from the list.
        QTRY_VERIFY_WITH_TIMEOUT(DataCache::loadWithCompanion(u"personas"_qs), 20000);
    }

    // The index kept beside the entry holds only for the list it was made from: the server's
    // list shows once it has come, and the next start shows that one from its own index.
    void serverListWinsOverTheKeptIndex()
    {
        const QString indice = DataCache::companionPath(u"personas"_qs);
        test::GeneradorPersonas gen(20261217);
        guardarPersonas(gen.personas(3000));
        {
            _relay->holdNext();
            Ventana v;
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(indice), 20000);
        }
        _relay->release();
        const auto lista = QCoro::waitFor(AuthService::instance().get(kLista));
        QVERIFY(lista && lista->status == 200);
        const auto cuerpo = json::parseObject(lista->body);
        QVERIFY(cuerpo);
        QList<PersonaRecord> servidor;
        for (const auto &p : cuerpo->at("personas").as_array())
            servidor.append(p.as_object());
        QStringList esperado;
        for (const PersonaRecord &p : referencia::aplicar(PersonasFiltro(), servidor))
            esperado.append(json::text(p, "id"));
        {
            Ventana v;
            QVERIFY(esperarLista(v));
            QCOMPARE(filasMostradas(v), esperado);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const auto c = DataCache::loadWithCompanion(u"personas"_qs);
                    return c && c->list->size() == servidor.size();
                }(),
                20000);
        }
        // The next start: the files alone.
        const QString entrada = DataCache::filePath(u"personas"_qs);
        const QByteArray bytesLista = leerArchivo(entrada);
        const QByteArray bytesIndice = leerArchivo(indice);
        DataCache::clear();
        QVERIFY(escribirArchivo(entrada, bytesLista));
        QVERIFY(escribirArchivo(indice, bytesIndice));
        QVERIFY(DataCache::loadWithCompanion(u"personas"_qs));
        _relay->holdNext();
        Ventana v;
        QTRY_VERIFY_WITH_TIMEOUT(!v.cards().isEmpty(), 20000);
        QCOMPARE(v.count(), QStringLiteral("%1 personas").arg(_total));
        QCOMPARE(filasMostradas(v), esperado);
    }
};

BRIVANA_TEST_MAIN(TestPersonasScreen)

#include "tst_personas_screen.moc"
