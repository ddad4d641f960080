// The people list as its user feels it: the real section on the offscreen platform, with a
// cached list of generated people (with photos as often as the demo people) and a loopback
// server that hands out the same list and their pictures, timed from the input event until
// the grid has painted its frame, beside the filter alone and a bare window's repaint.
//
//   bench_personas_ui [N ...]      (default: 10000 100000)
//   BRIVANA_BENCH_WINDOW=1920x1080      one window size alone
//   BRIVANA_BENCH_CASES=keys,clicks,... some cases alone (keys repaint clicks pages sorts sheet
//                                       theme reload)

#include "frame_bench.h"
#include "list_bench.h"

#include "screens/personas/personas_filtro.h"
#include "screens/personas/personas_screen.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "widgets/bv_search_bar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace brivana;

namespace {

// The user-interface thread's own time (not the machine's load) spent in each event handed
// out by the event loop; the longest is kept while `watching`.
class BenchApp : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestMs = 0;
    QString longestWhat;
    double longestWallMs = 0;
    QString longestWallWhat;
    // Called after each event that the event loop hands out on this thread.
    std::function<void()> afterEvent;

    bool notify(QObject *o, QEvent *e) override
    {
        // Events of other threads (the network's) come through here too: not counted.
        if (_depth || QThread::currentThread() != thread())
            return QApplication::notify(o, e);
        if (!watching) {
            ++_depth;
            const bool r = QApplication::notify(o, e);
            --_depth;
            if (afterEvent)
                afterEvent();
            return r;
        }
        ++_depth;
        const qint64 t0 = bench::threadCpuNs();
        QElapsedTimer wall;
        wall.start();
        // The event, and the receiver (a single-shot timer), may be gone afterwards.
        const int type = int(e->type());
        const char *receiver = o->metaObject()->className();
        const bool r = QApplication::notify(o, e);
        const double ms = (bench::threadCpuNs() - t0) / 1e6;
        const double wallMs = wall.nsecsElapsed() / 1e6;
        --_depth;
        if (afterEvent)
            afterEvent();
        if (wallMs > longestWallMs) {
            longestWallMs = wallMs;
            longestWallWhat =
                QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(receiver));
        }
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat =
                QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(receiver));
        }
        return r;
    }

private:
    int _depth = 0;
};

class Bench {
public:
    Bench(int n, QSize size)
        : _n(n)
    {
        window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(window.get());
        l->addWidget(nav);
        window->resize(size);
        screen = new PersonasScreen;
        nav->pushDetached(screen);
        screen->grid()->viewport()->installEventFilter(&frames);
        window->show();
        // From the first painted frame on, the user-interface thread is watched until the
        // server's list has replaced the cached one (see startStall).
        bench::until([&] { return frames.hit; }, 30000);
        startWatch = std::make_unique<bench::StallWatch>();
        bench::until([&] { return !screen->isLoading() && screen->model()->rowCount() == _n; },
                     120000);
        bench::settle();
    }

    // The longest stall since the first frame, once start-up is over.
    double startStall()
    {
        const double worst = startWatch ? startWatch->worst() : 0;
        startWatch.reset();
        return worst;
    }

    // Runs the loop until `done`, then until a frame has been painted after it: the time at
    // the end of the event that painted it (the window's update, flushed), not counting the
    // other events the same turn of the loop goes on to.
    double timed(const std::function<void()> &input, const std::function<bool()> &done = {})
    {
        frames.ready = done;
        frames.hit = false;
        QElapsedTimer t;
        double ms = -1;
        auto *app = static_cast<BenchApp *>(qApp);
        // The paint event is seen before the grid paints; the frame is over once the event
        // that brought it returns.
        app->afterEvent = [&] {
            if (frames.hit && ms < 0)
                ms = t.nsecsElapsed() / 1e6;
        };
        t.start();
        input();
        bench::until([&] { return ms >= 0; }, 10000);
        app->afterEvent = {};
        frames.ready = {};
        return ms < 0 ? t.nsecsElapsed() / 1e6 : ms;
    }

    int widgets() const { return int(QApplication::allWidgets().size()); }

    // The longest lateness of a 1-ms timer while `work` runs and until `done`.
    double stall(const std::function<void()> &work, const std::function<bool()> &done)
    {
        bench::StallWatch watch;
        work();
        bench::until(done, 30000);
        bench::settle(300);
        return watch.worst();
    }

    int _n;
    std::unique_ptr<QWidget> window;
    PersonasScreen *screen = nullptr;
    std::unique_ptr<bench::StallWatch> startWatch;
    bench::Frames frames;
};

// Whether a case runs: every one unless BRIVANA_BENCH_CASES names some.
bool runs(const char *name)
{
    const QString only = qEnvironmentVariable("BRIVANA_BENCH_CASES");
    return only.isEmpty() || only.split(QLatin1Char(',')).contains(QLatin1String(name));
}

// The reply with `marks` letters before the names of the first person, or of everyone.
QByteArray conNombres(const QByteArray &reply, bool everyone, int marks)
{
    const QByteArray names = "\"nombres\":\"";
    QByteArray out = reply;
    if (everyone)
        return out.replace(names, names + QByteArray(marks, 'X'));
    return out.insert(out.indexOf(names) + names.size(), QByteArray(marks, 'X'));
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    BenchApp app(argc, argv);
    bench::prepare(app);

    bench::ListServer server;
    if (!server.start())
        return 1;

    for (int n : bench::sizes(argc, argv)) {
        const QByteArray reply = bench::generatedReply(n);
        server.setReply(reply);
        DataCache::clear();
        DataCache::save(cacheName::kPersonas,
                        RecordList::fromReply(HttpReply{200, {}, reply}, "personas"))
            .waitForFinished();
        std::printf("\n%d people, reply %.1f MB\n", n, reply.size() / 1e6);

        for (QSize size : bench::windowSizes()) {
            // A cached list in which everyone's names differ from the server's: at start the
            // server's list shares nothing with it, and is read, indexed and swapped in whole.
            DataCache::clear();
            DataCache::save(
                cacheName::kPersonas,
                RecordList::fromReply(HttpReply{200, {}, conNombres(reply, true, 1)}, "personas"))
                .waitForFinished();
            const int startServed = server.served();
            Bench b(n, size);
            // The cached list shows first; the figures are taken once the server's has been
            // received, decoded, indexed and swapped in (a small one may be in already).
            bench::until(
                [&] {
                    // The cached names begin with an X; the server's never do.
                    auto *m = b.screen->model();
                    if (server.served() <= startServed || m->rowCount() != n)
                        return false;
                    for (int r = 0; r < std::min(n, 10); ++r)
                        if (json::text(m->record(r), "nombres").startsWith(QLatin1Char('X')))
                            return false;
                    return true;
                },
                120000);
            bench::settle(500);
            std::printf(" %dx%d, %d columns, list served %d times%s\n", size.width(), size.height(),
                        b.screen->grid()->columns(), server.served() - startServed,
                        AuthService::instance().userData() ? "" : " (signed out!)");
            std::printf("  longest stall at start, from the first frame until the server's list"
                        " shows: %.1f ms\n",
                        b.startStall());
            bench::printFloor(size);
            bench::waitForPhotos(b.screen->grid());
            bench::shot(
                b.window.get(),
                QStringLiteral("personas-%1-%2x%3").arg(n).arg(size.width()).arg(size.height()));
            // The filter alone runs on an index as the screen holds it: every order built.
            const auto indice = std::make_shared<PersonasIndice>(b.screen->model()->list());
            indice->prepararOrdenes();
            QElapsedTimer t;
            int widgetsMoved = 0;
            ui::CardGridView *grid = b.screen->grid();

            if (runs("keys")) {
                // A keystroke: "a" typed, then erased; then a surname typed and erased.
                QLineEdit *edit = b.screen->searchBar()->lineEdit();
                bench::Figures keys;
                const int widgetsBefore = b.widgets();
                for (int i = 0; i < 10; ++i) {
                    keys.ms << b.timed([&] { bench::key(edit, Qt::Key_A, QStringLiteral("a")); });
                    keys.ms << b.timed([&] { bench::key(edit, Qt::Key_Backspace); });
                }
                widgetsMoved += std::abs(b.widgets() - widgetsBefore);
                PersonasFiltroCambios c;
                c.texto = QStringLiteral("a");
                t.start();
                for (int i = 0; i < 10; ++i)
                    (void)indice->aplicar(PersonasFiltro().copyWith(c));
                bench::row("search keystroke", keys, t.nsecsElapsed() / 1e7);

                // A surname typed letter by letter and erased: each letter narrows the last.
                const QString apellido = QStringLiteral("martinez");
                bench::Figures letras;
                for (int vuelta = 0; vuelta < 3; ++vuelta) {
                    for (QChar ch : apellido)
                        letras.ms << b.timed([&] {
                            bench::key(edit, Qt::Key_A + (ch.unicode() - u'a'), QString(ch));
                        });
                    for (qsizetype i = 0; i < apellido.size(); ++i)
                        letras.ms << b.timed([&] { bench::key(edit, Qt::Key_Backspace); });
                }
                widgetsMoved += std::abs(b.widgets() - widgetsBefore);
                c.texto = QStringLiteral("mart");
                t.start();
                for (int i = 0; i < 10; ++i)
                    (void)indice->aplicar(PersonasFiltro().copyWith(c));
                bench::row("surname typed and erased", letras, t.nsecsElapsed() / 1e7);
            }

            if (runs("repaint")) {
                // The grid painted again as it is: its cards' painting alone.
                bench::Figures paints;
                for (int i = 0; i < 20; ++i)
                    paints.ms << b.timed([&] { grid->viewport()->repaint(); });
                bench::row("repaint of the grid", paints, 0);
            }

            if (runs("clicks")) {
                // A selection click on a card, in selection mode.
                b.screen->findChild<QPushButton *>(QStringLiteral("selectButton"))->click();
                bench::settle();
                const int widgetsBefore = b.widgets();
                bench::Figures clicks;
                for (int i = 0; i < 20; ++i) {
                    const int r = i % 6;
                    const qint64 id =
                        b.screen->model()->index(r).data(ui::RecordListModel::IdRole).toLongLong();
                    const bool was = b.screen->seleccionada(id);
                    clicks.ms << b.timed(
                        [&] { bench::click(grid->viewport(), grid->cellRect(r).center()); },
                        [&] { return b.screen->seleccionada(id) != was; });
                }
                widgetsMoved += std::abs(b.widgets() - widgetsBefore);
                bench::row("selection click", clicks, 0);
            }

            if (runs("pages")) {
                bench::Figures pages;
                QScrollBar *bar = grid->verticalScrollBar();
                for (int i = 0; i < 20; ++i)
                    pages.ms << b.timed([&] { bar->setValue(bar->value() + bar->pageStep()); });
                bar->setValue(0);
                bench::row("page of scrolling", pages, 0);
            }

            if (runs("sorts")) {
                // A sort change through the order menu of the bar.
                bench::Figures sorts;
                for (int i = 0; i < 6; ++i) {
                    b.screen->findChild<QPushButton *>(QStringLiteral("ordenButton"))->click();
                    QPushButton *item = nullptr;
                    const char *name = i % 2 ? "orden_apellido" : "orden_nombre";
                    bench::until(
                        [&] {
                            for (QWidget *w : QApplication::topLevelWidgets())
                                if (auto *btn =
                                        w->findChild<QPushButton *>(QString::fromLatin1(name));
                                    btn && btn->isVisible())
                                    item = btn;
                            return item != nullptr;
                        },
                        5000);
                    if (!item)
                        break;
                    sorts.ms << b.timed([&] { item->click(); });
                    bench::settle(100);
                }
                PersonasFiltroCambios o;
                o.orden = OrdenPersonas::nombre;
                t.restart();
                (void)indice->aplicar(PersonasFiltro().copyWith(o));
                bench::row("sort change", sorts, t.nsecsElapsed() / 1e6);
            }

            if (runs("sheet")) {
                // Applying the filters sheet with one criterion.
                bench::Figures sheets;
                for (int i = 0; i < 4; ++i) {
                    b.screen->findChild<QPushButton *>(QStringLiteral("filtrosButton"))->click();
                    QWidget *sheet = nullptr;
                    bench::until(
                        [&] {
                            sheet = nullptr;
                            // A closed sheet may linger until it is deleted.
                            for (QWidget *w :
                                 b.window->findChildren<QWidget *>(QStringLiteral("filtrosSheet")))
                                if (w->isVisible())
                                    sheet = w;
                            return sheet != nullptr;
                        },
                        5000);
                    if (!sheet)
                        break;
                    bench::settle(400);
                    auto *chip =
                        sheet->findChild<QPushButton *>(QStringLiteral("chip_division_Mujer"));
                    if (chip)
                        chip->click();
                    bench::settle(50);
                    auto *ver = sheet->findChild<QPushButton *>(QStringLiteral("verButton"));
                    if (!chip || !ver) {
                        std::printf("  (sheet without %s)\n", chip ? "its Ver button" : "the chip");
                        break;
                    }
                    const int rowsBefore = b.screen->model()->rowCount();
                    sheets.ms << b.timed(
                        [&] { ver->click(); },
                        [&] { return b.screen->model()->rowCount() != rowsBefore; });
                    bench::settle(400);
                }
                PersonasFiltroCambios d;
                d.division = QStringList{QStringLiteral("Mujer")};
                t.restart();
                (void)indice->aplicar(PersonasFiltro().copyWith(d));
                bench::row("applying the filters sheet", sheets, t.nsecsElapsed() / 1e6);
            }

            if (runs("theme")) {
                bench::Figures themes;
                for (int i = 0; i < 6; ++i)
                    themes.ms << b.timed([&] {
                        AppTheme::apply(*qApp, i % 2 ? ThemeMode::Dark : ThemeMode::Light);
                    });
                bench::row("theme switch", themes, 0);
            }
            std::printf("  widgets made or lost by keystrokes and clicks: %d\n", widgetsMoved);
            std::printf("  peak resident size with the list shown: %.0f MB\n", bench::peakMb());

            if (runs("reload")) {
                // Reloads: the longest stall of the user-interface thread while a new list of
                // the same size arrives, is decoded, indexed, swapped in and written to the
                // cache. An unchanged reply is kept without being read again, so each reply
                // differs: in one person's names (a usual reload, which shares the rest with
                // the list shown), or in everyone's (nothing to share).
                double worst = 0;
                double worstAll = 0;
                app.longestMs = 0;
                app.longestWallMs = 0;
                app.watching = true;
                for (int i = 0; i < 4; ++i) {
                    const bool everyone = i >= 2;
                    server.setReply(conNombres(reply, everyone, i + 2));
                    const int before = server.served();
                    auto *m = b.screen->model();
                    bool reset = false;
                    auto conn =
                        QObject::connect(m, &QAbstractItemModel::modelReset, [&] { reset = true; });
                    double &w = everyone ? worstAll : worst;
                    w = std::max(w, b.stall([] { PersonasScreen::requestRefresh(); },
                                            [&] { return server.served() > before && reset; }));
                    if (!reset || server.served() <= before)
                        std::printf("  (reload %d did not complete: served %d, reset %d)\n", i,
                                    server.served() - before, int(reset));
                    QObject::disconnect(conn);
                }
                app.watching = false;
                std::printf("  longest stall during a reload: %.1f ms with one person changed, "
                            "%.1f ms with everyone changed\n",
                            worst, worstAll);
                std::printf("  longest event during a reload: %.1f ms of thread time (%s), "
                            "%.1f ms of wall time (%s)\n",
                            app.longestMs, qPrintable(app.longestWhat), app.longestWallMs,
                            qPrintable(app.longestWallWhat));
                std::printf("  peak resident size after four reloads: %.0f MB\n", bench::peakMb());
            }
        }
    }
    return 0;
}
