// The models list as its user feels it: the real section on the offscreen platform, with a
// loopback server that hands out a list of generated people (about half of them models, with
// photos as often as the demo people) and their pictures, timed from the input event until
// the grid has painted its frame, beside the filter alone and a bare window's repaint.
//
//   bench_modelos_ui [N ...]      (default: 10000 100000)

#include "list_bench.h"

#include "screens/modelos/modelos_filtro.h"
#include "screens/modelos/modelos_screen.h"
#include "services/data_cache.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "widgets/bv_search_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace brivana;

namespace {

// Clears the flag, runs the input, then turns the event loop until the frame filter reports a
// paint or the wait gives up; if no frame comes, the figure returned is roughly the wait's limit.
double timed(bench::Frames &frames, const std::function<void()> &input)
{
    // Must be cleared before the input: a frame left from earlier would end the wait at once, and
    // `repaint()` paints inside `input()` itself, so clearing later would lose its frame.
    frames.hit = false;
    QElapsedTimer t;
    t.start();
    input();
    bench::until([&] { return frames.hit; }, 10000);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // Declared before the application so that it is destroyed last, and the directory is removed
    // only once the application is gone.
    QTemporaryDir home;
    bench::isolate(home);
    QApplication app(argc, argv);
    bench::prepare(app);

    bench::ListServer server;
    if (!server.start())
        return 1;

    for (int n : bench::sizes(argc, argv)) {
        // About half of them models, half students only.
        const QByteArray reply = bench::generatedReply(n, [](json::Object &p, int i) {
            p["roles"] = i % 2 ? json::Array{"estudiante"} : json::Array{"modelo"};
            // Together with the roles, the people who are both "modelo" and minors are those with
            // `i` a multiple of 14: 0, 14, 28 and so on.
            p["es_menor_edad"] = i % 7 == 0;
        });
        server.setReply(reply);
        // Used only for the count printed below; the screen gets its own list from the server. The
        // variable hides the namespace, yet `modelos::Indice` still resolves, as lookup before
        // `::` ignores variables.
        const auto modelos =
            modelos::soloModelos(RecordList::fromReply(HttpReply{200, {}, reply}, "personas"));
        std::printf("\n%d people, %lld models, reply %.1f MB\n", n,
                    static_cast<long long>(modelos->size()), reply.size() / 1e6);

        for (QSize size : bench::windowSizes()) {
            // Cleared for each size, so that no window starts from a list cached by the one
            // before.
            DataCache::clear();
            auto window = std::make_unique<QWidget>();
            auto *l = new QVBoxLayout(window.get());
            l->setContentsMargins(0, 0, 0, 0);
            auto *nav = new ui::Navigator(window.get());
            l->addWidget(nav);
            window->resize(size);
            auto *screen = new ModelosScreen;
            nav->pushDetached(screen);
            window->show();
            bench::Frames frames;
            screen->grid()->viewport()->installEventFilter(&frames);
            // Not loading is no proof of a list to measure, hence the row count too; a list
            // without a single model would hold this wait to its limit.
            bench::until([&] { return !screen->isLoading() && screen->model()->rowCount() > 0; },
                         120000);
            bench::settle(500);
            std::printf(" %dx%d, %d columns\n", size.width(), size.height(),
                        screen->grid()->columns());
            bench::printFloor(size);
            bench::waitForPhotos(screen->grid());
            bench::shot(
                window.get(),
                QStringLiteral("modelos-%1-%2x%3").arg(n).arg(size.width()).arg(size.height()));
            // Built from the very list on screen and outside the timings, so the filter-alone
            // figures cover the same rows without the cost of indexing.
            const modelos::Indice indice(screen->model()->list());

            QLineEdit *edit = screen->searchBar()->lineEdit();
            const int widgetsBefore = int(QApplication::allWidgets().size());
            bench::Figures keys;
            for (int i = 0; i < 10; ++i) {
                // Each letter is erased again, so every round starts from the same text and gives
                // two figures.
                keys.ms << timed(frames, [&] { bench::key(edit, Qt::Key_A, QStringLiteral("a")); });
                keys.ms << timed(frames, [&] { bench::key(edit, Qt::Key_Backspace); });
            }
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 10; ++i)
                (void)indice.filtrar(QStringLiteral("a"), QStringLiteral("todos"));
            // Ten runs in nanoseconds, divided by 1e7, give milliseconds per run: 50,000,000 ns is
            // 5 ms.
            bench::row("search keystroke", keys, t.nsecsElapsed() / 1e7);

            // The grid painted again as it is: its cards' painting alone.
            bench::Figures paints;
            for (int i = 0; i < 20; ++i)
                paints.ms << timed(frames, [&] { screen->grid()->viewport()->repaint(); });
            bench::row("repaint of the grid", paints, 0);

            bench::Figures chips;
            for (int i = 0; i < 10; ++i) {
                // Even rounds take "con_foto", odd ones "menores"; the second click undoes the
                // first, so no chip stays on for the next round.
                const QString k = i % 2 ? QStringLiteral("menores") : QStringLiteral("con_foto");
                chips.ms << timed(frames, [&] { bench::click(screen->chip(k)); });
                chips.ms << timed(frames, [&] { bench::click(screen->chip(k)); });
            }
            t.restart();
            for (int i = 0; i < 10; ++i)
                (void)indice.filtrar(QString(), QStringLiteral("con_foto"));
            bench::row("chip toggle", chips, t.nsecsElapsed() / 1e7);
            // A net difference since before the first keystroke: widgets made and destroyed in
            // equal number cancel out.
            std::printf("  widgets made or lost by keystrokes and chips: %d\n",
                        std::abs(int(QApplication::allWidgets().size()) - widgetsBefore));
            std::printf("  peak resident size with the list shown: %.0f MB\n", bench::peakMb());
        }
    }
    return 0;
}
