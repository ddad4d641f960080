// The group detail as its user feels it at the size of a large academy: the real screen on the
// offscreen platform against the real server, whose generator fills the registry
// (100,000 people by default: about 11,000 students in the largest group, with the demo's
// recorded classes). Each case is timed from the input event until the frame that shows its
// result is painted, beside the repaint of a bare window of the same size in the same run.
//
//   bench_grupo_detalle_ui [PEOPLE]     (default: 100000)
//   BRIVANA_BENCH_REPEATS=N             samples per case (default 10)
//   BRIVANA_BENCH_WINDOW=1920x1080      one window size only
//
// Run with a keyring: dbus-run-session -- scripts/with-keyring build/bench/bench_grupo_detalle_ui

#include "frame_bench.h"
#include "list_bench.h"
#include "support/auth_fixture.h"
#include "support/test_server.h"

#include "screens/grupos/clases_tab.h"
#include "screens/grupos/estudiantes_tab.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupo_detalle_tabs.h"
#include "screens/grupos/grupos_reglas.h"
#include "services/auth_service.h"
#include "ui/navigator.h"
#include "widgets/bv_card.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace brivana;

namespace {

using PaintWatch = bench::SubtreePaint;

struct Sample {
    bench::Figures frame;    // input to painted frame
    bench::Figures cpu;      // the thread's own time in that span
    bench::Figures stall;    // the longest lateness of a 1-ms timer, until the case settled
    bench::Figures event;    // the longest single event, wall time
    bench::Figures eventCpu; // and the thread's own time in it
};

void print(const char *what, const Sample &s, double floor)
{
    std::printf("  %-30s median %9.2f ms  p90 %9.2f ms  (%7.1fx / %7.1fx bare)  own time "
                "%7.2f / %7.2f ms\n",
                what, s.frame.median(), s.frame.p90(), floor > 0 ? s.frame.median() / floor : 0,
                floor > 0 ? s.frame.p90() / floor : 0, s.cpu.median(), s.cpu.p90());
    std::printf("  %-30s longest stall %7.2f ms (median %7.2f); longest event %7.2f ms, its own "
                "time %7.2f ms\n",
                "", s.stall.max(), s.stall.median(), s.event.max(), s.eventCpu.max());
}

// Times `input` until `painted` holds: the thread's own time with it, and the longest stall and
// event until the case has settled.
void timed(Sample &into, bench::WatchedApp &app, const std::function<void()> &input,
           const std::function<bool()> &painted)
{
    bench::StallWatch stalls;
    // One tick first: the input itself is the first interval watched.
    bench::runUntil([] { return false; }, 3);
    app.longestMs = 0;
    app.longestCpuMs = 0;
    app.watching = true;
    const qint64 cpu0 = bench::threadCpuNs();
    QElapsedTimer t;
    t.start();
    input();
    bench::until(painted, 600000);
    into.frame.ms << t.nsecsElapsed() / 1e6;
    into.cpu.ms << (bench::threadCpuNs() - cpu0) / 1e6;
    bench::settle(30);
    app.watching = false;
    into.stall.ms << stalls.worst();
    into.event.ms << app.longestMs;
    into.eventCpu.ms << app.longestCpuMs;
}

// A bare window of that size repainted: the floor of every figure.
double bareRepaint(QSize size, int repeats)
{
    QWidget bare;
    bare.resize(size);
    bare.show();
    PaintWatch watch;
    watch.target = &bare;
    bare.installEventFilter(&watch);
    bench::settle(100);
    bench::Figures f;
    for (int i = 0; i < repeats * 2; ++i) {
        watch.hit = false;
        QElapsedTimer t;
        t.start();
        bare.update();
        bench::until([&] { return watch.hit; }, 5000);
        f.ms << t.nsecsElapsed() / 1e6;
    }
    return f.median();
}

// The centre of a tab in its bar.
void clickTab(QTabBar *bar, int tab)
{
    bench::click(bar, bar->tabRect(tab).center());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    bench::WatchedApp app(argc, argv);
    bench::prepare(app);
    const int people = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int repeats = std::max(1, qEnvironmentVariableIntValue("BRIVANA_BENCH_REPEATS") > 0
                                        ? qEnvironmentVariableIntValue("BRIVANA_BENCH_REPEATS")
                                        : 10);

    QElapsedTimer setup;
    setup.start();
    test::TestServer::Config config;
    config.generatePeople = people;
    test::TestServer server(config);
    if (!server.ok()) {
        std::fprintf(stderr, "server: %s\n", qPrintable(server.error()));
        return 1;
    }
    setCurrentServerConfig(ServerConfig{server.baseUrl(), {}});
    test::clearLocalState();
    const auto login =
        QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
    if (!login.success) {
        std::fprintf(stderr, "sign-in: %s\n", qPrintable(login.message));
        return 1;
    }

    // The group with the most students.
    const auto lista = QCoro::waitFor(
        AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
    json::Object grupo;
    qint64 most = -1;
    if (lista && lista->status == 200)
        if (const auto doc = json::parseObject(lista->body))
            if (const auto *g = doc->if_contains("grupos"); g && g->is_array())
                for (const auto &e : json::objectsOf(g->get_array())) {
                    const qint64 n = json::text(e, "total_estudiantes").toLongLong();
                    if (n > most) {
                        most = n;
                        grupo = e;
                    }
                }
    if (grupo.empty()) {
        std::fprintf(stderr, "no group\n");
        return 1;
    }
    const auto detalle = QCoro::waitFor(AuthService::instance().get(
        QStringLiteral("/desktop/api/ver_grupo.php"), {{"id", json::text(grupo, "id")}}));
    const auto doc = detalle ? json::parseObject(detalle->body) : std::nullopt;
    const auto size = [&](const char *k) {
        const auto *v = doc ? doc->if_contains(k) : nullptr;
        return v && v->is_array() ? qsizetype(v->get_array().size()) : 0;
    };
    std::printf("%d people: group \"%s\", %lld students, %lld classes, %lld attendance records, "
                "%lld grades, reply %.1f MB (set up in %.1f s)\n",
                people, qPrintable(json::text(grupo, "nombre")), (long long)size("estudiantes"),
                (long long)size("clases"), (long long)size("asistencias"), (long long)size("notas"),
                detalle ? detalle->body.size() / 1e6 : 0.0, setup.elapsed() / 1000.0);

    // Each tab built alone from the reply, without showing it: what the click costs before
    // layout and painting.
    if (doc) {
        const auto alone = [&](const char *what, const std::function<QWidget *()> &make) {
            bench::Figures f;
            for (int i = 0; i < repeats; ++i) {
                QElapsedTimer t;
                t.start();
                std::unique_ptr<QWidget> w(make());
                f.ms << t.nsecsElapsed() / 1e6;
            }
            std::printf("  built alone: %-18s median %8.2f ms  p90 %8.2f ms\n", what, f.median(),
                        f.p90());
        };
        alone("Estudiantes", [&] { return new EstudiantesTab(*doc, grupo); });
        alone("Clases", [&] { return new ClasesTab(*doc, true, {}, {}); });
        alone("Asistencias", [&] { return grupo_detalle::crearAsistenciasTab(*doc, {}); });
        alone("Notas",
              [&] { return grupo_detalle::crearNotasTab(grupos::listaDe(*doc, "notas"), 1); });
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeats; ++i)
            (void)json::parseObject(detalle->body);
        std::printf("  reply decoded alone: %.2f ms\n", t.nsecsElapsed() / 1e6 / repeats);
    }

    PaintWatch watch;
    app.installEventFilter(&watch);

    for (QSize wsize : bench::windowSizes()) {
        const double floor = bareRepaint(wsize, repeats);
        auto window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(window.get());
        l->addWidget(nav);
        window->resize(wsize);
        window->show();
        bench::settle(200);
        std::printf(" %dx%d, bare window repaint %.2f ms\n", wsize.width(), wsize.height(), floor);

        Sample open;
        GrupoDetalleScreen *screen = nullptr;
        for (int i = 0; i < repeats; ++i) {
            if (screen) {
                nav->popRoute(screen);
                bench::settle(200);
            }
            watch.target = nullptr;
            timed(
                open, app,
                [&] {
                    screen = new GrupoDetalleScreen(grupo);
                    nav->pushDetached(screen);
                },
                [&] {
                    if (screen->isLoading() || !screen->tabPage())
                        return false;
                    if (watch.target != screen->tabPage()) {
                        watch.target = screen->tabPage();
                        watch.hit = false;
                    }
                    return watch.hit;
                });
        }
        print("open (load + students tab)", open, floor);

        const auto tabCase = [&](int tab, const char *what) {
            Sample s;
            for (int i = 0; i < repeats; ++i) {
                // From the students tab each time, so every sample builds the tab afresh.
                clickTab(screen->tabs(), GrupoDetalleScreen::Estudiantes);
                bench::settle(100);
                QWidget *before = screen->tabPage();
                timed(
                    s, app, [&] { clickTab(screen->tabs(), tab); },
                    [&] {
                        QWidget *page = screen->tabPage();
                        if (!page || page == before)
                            return false;
                        if (watch.target != page) {
                            watch.target = page;
                            watch.hit = false;
                        }
                        return watch.hit;
                    });
            }
            print(what, s, floor);
        };
        tabCase(GrupoDetalleScreen::Clases, "tab Clases");
        tabCase(GrupoDetalleScreen::Asistencias, "tab Asistencias");
        tabCase(GrupoDetalleScreen::Notas, "tab Notas");

        // The newest recorded class opened and closed again by a click on its header.
        clickTab(screen->tabs(), GrupoDetalleScreen::Asistencias);
        bench::until([&] { return screen->tabPage() != nullptr; }, 600000);
        bench::settle(200);
        BvCard *card = screen->tabPage()->findChild<BvCard *>(QStringLiteral("fechaConRegistro"));
        QWidget *head = card ? card->findChild<QWidget *>(QStringLiteral("cabecera")) : nullptr;
        if (head) {
            Sample opened;
            Sample closed;
            for (int i = 0; i < repeats; ++i) {
                watch.target = card;
                watch.hit = false;
                timed(
                    opened, app, [&] { bench::click(head, QPoint(20, 20)); },
                    [&] {
                        auto *body = card->findChild<QWidget *>(QStringLiteral("detalle"));
                        return body && body->isVisible() && watch.hit;
                    });
                watch.hit = false;
                timed(
                    closed, app, [&] { bench::click(head, QPoint(20, 20)); },
                    [&] {
                        auto *body = card->findChild<QWidget *>(QStringLiteral("detalle"));
                        return (!body || !body->isVisible()) && watch.hit;
                    });
            }
            print("open a recorded class", opened, floor);
            print("close it", closed, floor);
        } else {
            std::printf("  no recorded class to open\n");
        }
        std::printf("  widgets alive: %lld, peak resident size %.0f MB\n",
                    (long long)QApplication::allWidgets().size(), bench::peakMb());
        nav->popRoute(screen);
        bench::settle(200);
    }
    watch.target = nullptr;
    app.removeEventFilter(&watch);
    return 0;
}
