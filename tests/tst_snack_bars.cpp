// Snack bars at phone size over the real screens: they keep clear of the main button of the
// group, class and attendance forms, of the portal profile's save bar and of the staff and
// portal bottom bars, follow a sheet that slides in under a bar already shown, and stand out from
// the cards in both themes.

#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/clase_form_sheet.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupo_form_sheet.h"
#include "screens/main_screen.h"
#include "screens/portal/portal_perfil.h"
#include "screens/portal/portal_shell.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/portal_auth_service.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/port_gate.h"
#include "support/portal_fixture.h"
#include "support/screen_window.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_card.h"
#include "widgets/bv_text_field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include <boost/json/parse.hpp>

using namespace brivana;

namespace {

constexpr int kPhoneWidth = 390;
constexpr int kPhoneHeight = 844;

json::Object obj(const char *text)
{
    return boost::json::parse(text).as_object();
}

// A phone-sized window with a navigator and one page, as the root has it.
struct Ventana : test::ScreenWindow<> {
    QWidget *page = screen;

    Ventana()
        : ScreenWindow(kPhoneWidth, kPhoneHeight)
    {}
};

// The part of `w` in view (its ancestors clip it), in the window's coordinates.
QRect enVista(const QWidget *w)
{
    const QWidget *window = w->window();
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget *a = w->parentWidget(); a && a != window; a = a->parentWidget())
        r &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
    return r;
}

// Whether a click at each corner and at the centre of the part of `w` in view reaches it.
bool pulsable(const QWidget *w)
{
    const QWidget *window = w->window();
    const QRect r = enVista(w).adjusted(1, 1, -1, -1);
    for (const QPoint p :
         {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), r.center()}) {
        QWidget *at = window->childAt(p);
        if (at != w && !w->isAncestorOf(at))
            return false;
    }
    return true;
}

// The bar is shown whole inside the window and leaves every widget given in view uncovered
// and clickable.
bool despejado(const QList<QWidget *> &libres, QString *why)
{
    const QWidget *window = libres.first()->window();
    const QRect bar = ui::currentSnackGeometry(window);
    QStringList faults;
    if (bar.isEmpty())
        faults << QStringLiteral("no bar shown");
    else if (!window->rect().contains(bar))
        faults << QStringLiteral("bar outside the window");
    for (const QWidget *w : libres) {
        const QRect r = enVista(w);
        if (r.isEmpty())
            faults << w->objectName() + QStringLiteral(" not in view");
        else if (bar.intersects(r))
            faults << QStringLiteral("bar (%1,%2 %3x%4) covers %5 (%6,%7 %8x%9)")
                          .arg(bar.x())
                          .arg(bar.y())
                          .arg(bar.width())
                          .arg(bar.height())
                          .arg(w->objectName())
                          .arg(r.x())
                          .arg(r.y())
                          .arg(r.width())
                          .arg(r.height());
        else if (!pulsable(w))
            faults << w->objectName() + QStringLiteral(" does not take a click");
    }
    *why = faults.join(QStringLiteral("; "));
    return faults.isEmpty();
}

// Settles within the bar's 4 s on screen.
#define VERIFY_CLEAR(...)                                                                          \
    do {                                                                                           \
        QString why;                                                                               \
        (void)QTest::qWaitFor([&] { return despejado({__VA_ARGS__}, &why); }, 2500);               \
        QVERIFY2(despejado({__VA_ARGS__}, &why), qPrintable(why));                                 \
    } while (false)

} // namespace

class TestSnackBars : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    std::unique_ptr<test::PortGate> _gate;

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _gate = std::make_unique<test::PortGate>(_server->port());
        QVERIFY(_gate->open());
        setCurrentServerConfig(ServerConfig{_gate->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }

    void init()
    {
        QVERIFY(_gate->open());
        AppTheme::apply(*qApp, ThemeMode::Dark);
    }

    void cleanup()
    {
        QVERIFY(_gate->open());
        QVERIFY(test::settle(AuthService::instance()));
    }

    // A bar shown over the list stays clear of the group form that slides in under it; the
    // form's own refusal then shows above its two buttons.
    void grupoForm()
    {
        Ventana v;
        ui::showSnackBar(v.page, QStringLiteral("Grupo actualizado"));
        [](QWidget *ctx) -> QCoro::Task<void> {
            co_await mostrarGrupoForm(ctx, std::nullopt);
        }(v.page);
        GrupoFormSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<GrupoFormSheet *>(v.nav->top())));
        auto *guardar = sheet->findChild<QPushButton *>(QStringLiteral("guardarButton"));
        auto *cancelar = sheet->findChild<QPushButton *>(QStringLiteral("cancelarButton"));
        QCOMPARE(ui::currentSnackText(v.page), QStringLiteral("Grupo actualizado"));
        VERIFY_CLEAR(guardar, cancelar);

        ui::hideSnackBar(v.page);
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.page), QStringLiteral("El nombre es requerido"));
        VERIFY_CLEAR(guardar, cancelar);
    }

    void claseForm()
    {
        Ventana v;
        [](QWidget *ctx) -> QCoro::Task<void> {
            co_await mostrarClaseForm(ctx, std::nullopt,
                                      obj(R"({"id":7,"nombre":"Teens","calendario":"A"})"));
        }(v.page);
        ClaseFormSheet *sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<ClaseFormSheet *>(v.nav->top())));
        auto *guardar = sheet->findChild<QPushButton *>(QStringLiteral("guardarButton"));
        QTest::mouseClick(guardar, Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.page), QStringLiteral("Completa todos los campos"));
        VERIFY_CLEAR(guardar);
    }

    // The back end down: the token cannot be fetched, the sheet stays open with its message
    // above "Registrar", and the bar follows the button when the list scrolls.
    void asistenciaForm()
    {
        Ventana v;
        QString estudiantes;
        for (int i = 1; i <= 30; ++i)
            estudiantes += QStringLiteral("%1{\"id\":%2,\"nombre\":\"Estudiante %2\"}")
                               .arg(i > 1 ? QStringLiteral(",") : QString())
                               .arg(i);
        const QString data =
            QStringLiteral(R"({"ok":true,"grupo":{"id":7,"nombre":"Teens","calendario":"A"},)"
                           R"("estudiantes":[%1],"clases":[{"fecha":"2026-05-11"}],)"
                           R"("asistencias":[]})")
                .arg(estudiantes);
        QPointer<QWidget> page = v.page;
        mostrarRegistrarAsistencia(v.page,
                                   RegistroAsistencia{obj(data.toUtf8().constData()),
                                                      obj(R"({"id":7})"),
                                                      [page](const QString &t) {
                                                          if (page)
                                                              ui::showSnackBar(page, t);
                                                      },
                                                      [] {}},
                                   QStringLiteral("2026-05-11"));
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = v.find<QWidget>("registrarAsistenciaSheet")));
        auto *registrar = sheet->findChild<QPushButton *>(QStringLiteral("registrar"));
        auto *scroll = sheet->findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(registrar);
        QTRY_VERIFY(!enVista(registrar).isEmpty());

        _gate->shut();
        QTest::mouseClick(registrar, Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.page), QStringLiteral("Error CSRF"));
        QCOMPARE(v.find<QWidget>("registrarAsistenciaSheet"), sheet);
        VERIFY_CLEAR(registrar);

        // Scrolled up a little, the button moves down: the bar follows it.
        const int arriba = enVista(registrar).top();
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() - 30);
        QTRY_VERIFY(enVista(registrar).top() > arriba);
        VERIFY_CLEAR(registrar);
        QTRY_COMPARE(ui::currentSnackGeometry(v.page).bottom() + 1 + AppMetrics::space16,
                     enVista(registrar).top());
    }

    // The group detail's floating button, on the two tabs that show it: a class deleted or an
    // attendance saved reports under a bar that leaves the button free.
    void grupoDetalleFab()
    {
        Ventana v;
        const auto g = QCoro::waitFor(
            AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
        QVERIFY(g && g->status == 200);
        const auto lista = json::parseObject(g->body);
        QVERIFY(lista);
        const auto &grupos = lista->at("grupos").as_array();
        QVERIFY(!grupos.empty());
        auto *detalle = new GrupoDetalleScreen(grupos.at(0).as_object());
        v.nav->pushDetached(detalle);
        QTRY_VERIFY(!detalle->isLoading());
        for (int tab : {int(GrupoDetalleScreen::Clases), int(GrupoDetalleScreen::Asistencias)}) {
            detalle->tabs()->setCurrentIndex(tab);
            QTRY_VERIFY(detalle->fab()->isVisible());
            ui::showSnackBar(detalle, QStringLiteral("Clase eliminada"));
            VERIFY_CLEAR(detalle->fab());
            ui::hideSnackBar(detalle);
        }
    }

    void staffShell()
    {
        Ventana v;
        auto *shell = new MainScreen;
        v.nav->replace(shell);
        QWidget *bar = nullptr;
        QTRY_VERIFY((bar = shell->findChild<QWidget *>(QStringLiteral("bottomBar"))) &&
                    bar->isVisible());
        ui::showSnackBar(shell, QStringLiteral("Persona eliminada"));
        VERIFY_CLEAR(bar);
    }

    void portalShell()
    {
        QVERIFY(json::isTrue(QCoro::waitFor(PortalAuthService::instance().login(
                                 test::kEstudianteCorreo, test::kEstudiantePassword)),
                             "ok"));
        {
            Ventana v;
            auto *shell = new PortalShell;
            v.nav->replace(shell);
            QTRY_VERIFY_WITH_TIMEOUT(!shell->isLoading(), 10000);
            auto *bar = shell->findChild<QWidget *>(QStringLiteral("bottomBar"));
            QVERIFY(bar && bar->isVisible());
            ui::showSnackBar(shell, QStringLiteral("Perfil actualizado"));
            VERIFY_CLEAR(bar);
        }
        QCoro::waitFor(PortalAuthService::instance().clearLocal());
    }

    // The profile's save bar, shown once a field changed, keeps clear of a bar shown after it
    // and of one already up when it appears.
    void portalPerfilSaveBar()
    {
        Ventana v;
        const auto persona = json::parseObject(
            R"({"id":7,"nombres":"Lucía","apellidos":"Mejía","ciudad":"Medellín"})");
        auto *perfil = new PortalPerfilScreen(*persona, []() -> QCoro::Task<void> { co_return; });
        v.nav->replace(perfil);
        ui::showSnackBar(perfil, QStringLiteral("Cambios descartados"));
        perfil->control(QStringLiteral("ciudad"))->setText(QStringLiteral("Cali"));
        auto *guardar = perfil->findChild<QPushButton *>(QStringLiteral("guardar"));
        auto *descartar = perfil->findChild<QPushButton *>(QStringLiteral("descartar"));
        QTRY_VERIFY(guardar->isVisible());
        VERIFY_CLEAR(guardar, descartar);
        ui::hideSnackBar(perfil);
        ui::showSnackBar(perfil, QStringLiteral("Perfil actualizado"));
        VERIFY_CLEAR(guardar, descartar);
    }

    // Over a card, the bar's fill is not the card's and its shadow darkens the card under it.
    void standsOutFromCards_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << int(ThemeMode::Dark);
        QTest::newRow("light") << int(ThemeMode::Light);
    }
    void standsOutFromCards()
    {
        QFETCH(int, mode);
        AppTheme::apply(*qApp, ThemeMode(mode));
        Ventana v;
        auto *l = new QVBoxLayout(v.page);
        auto *card = new BvCard;
        l->addWidget(card);
        QTRY_VERIFY(card->isVisible() && card->height() > kPhoneHeight / 2);
        const Palette &p = AppTheme::of(v.page);
        const QImage sin = v.window->grab().toImage();

        ui::showSnackBar(v.page, QStringLiteral("Guardado"));
        QTRY_VERIFY(!ui::currentSnackGeometry(v.page).isEmpty());
        const QRect bar = ui::currentSnackGeometry(v.page);
        QVERIFY(QRect(card->mapTo(v.window.get(), QPoint(0, 0)), card->size()).contains(bar));
        // Wait for the fade-in to end: the edge, where the fill is the cards' own, drawn whole.
        const QPoint top(bar.center().x(), bar.top());
        if (p.snackBarEdge.isValid())
            QTRY_COMPARE(v.window->grab().toImage().pixelColor(top), p.snackBarEdge);
        QTRY_COMPARE(v.window->grab().toImage().pixelColor(bar.left() + 6, bar.center().y()),
                     ui::currentSnackColor(v.page));
        const QImage con = v.window->grab().toImage();
        const QColor fondo = sin.pixelColor(bar.left() + 6, bar.center().y());
        QCOMPARE(fondo, p.surface);
        const QColor relleno = con.pixelColor(bar.left() + 6, bar.center().y());
        const auto distancia = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                   std::abs(a.blue() - b.blue());
        };
        // Its fill, or where the fill is the cards' own, its edge.
        const QColor borde = con.pixelColor(top);
        QVERIFY2(std::max(distancia(relleno, fondo), distancia(borde, fondo)) >= 60,
                 qPrintable(relleno.name() + QStringLiteral("/") + borde.name() +
                            QStringLiteral(" on ") + fondo.name()));
        // The shadow just under the bar.
        const QPoint debajo(bar.center().x(), bar.bottom() + 3);
        QVERIFY2(con.pixelColor(debajo).lightness() < sin.pixelColor(debajo).lightness(),
                 qPrintable(con.pixelColor(debajo).name()));

        // Switched while shown, the bar takes the other theme's fill.
        const ThemeMode otro =
            ThemeMode(mode) == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
        AppTheme::apply(*qApp, otro);
        QCOMPARE(ui::currentSnackColor(v.page), AppTheme::palette(otro).snackBar);
    }
};

BRIVANA_TEST_MAIN(TestSnackBars)
#include "tst_snack_bars.moc"
