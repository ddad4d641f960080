// Opening the people list's filters sheet as its user feels it: the real section over a
// cached list of generated people, a click on "Filtros", timed until the sheet has painted
// its first frame, beside the same-size repaint of a bare window; and the longest stall of
// the user-interface thread (the longest lateness of a 1-ms timer) from the click until the
// sheet has slid in, and while the next sheet is made ahead after it closed.
//
//   bench_filtros_ui [N ...]            (default: 60 10000 100000)
//   BRIVANA_BENCH_WINDOW=1920x1080      one window size alone

#include "frame_bench.h"
#include "list_bench.h"

#include "screens/personas/personas_screen.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace brivana;

namespace {

// Sees the first paint of any widget of that name, wherever it is made.
class NamedPaint : public QObject {
public:
    explicit NamedPaint(QString name)
        : _name(std::move(name))
    {
        qApp->installEventFilter(this);
    }
    bool painted = false;
    QElapsedTimer clock;
    double firstEvent = -1, shown = -1;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o->objectName() != _name)
            return false;
        if (firstEvent < 0)
            firstEvent = clock.nsecsElapsed() / 1e6;
        if (e->type() == QEvent::Show && shown < 0)
            shown = clock.nsecsElapsed() / 1e6;
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QString _name;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QApplication app(argc, argv);
    bench::prepare(app);
    bench::ListServer server;
    if (!server.start())
        return 1;
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {60, 10000, 100000};

    for (int n : sizes) {
        const QByteArray reply = bench::generatedReply(n);
        server.setReply(reply);
        DataCache::clear();
        DataCache::save(cacheName::kPersonas,
                        RecordList::fromReply(HttpReply{200, {}, reply}, "personas"))
            .waitForFinished();
        std::printf("\n%d people\n", n);
        for (QSize size : bench::windowSizes()) {
            QWidget window;
            auto *l = new QVBoxLayout(&window);
            l->setContentsMargins(0, 0, 0, 0);
            auto *nav = new ui::Navigator(&window);
            l->addWidget(nav);
            window.resize(size);
            auto *screen = new PersonasScreen;
            nav->pushDetached(screen);
            window.show();
            bench::until([&] { return !screen->isLoading() && screen->model()->rowCount() == n; },
                         120000);
            bench::settle(500);
            const bench::Spread bare = bench::bareRepaint(size);
            auto *button = screen->findChild<QPushButton *>(QStringLiteral("filtrosButton"));
            bench::Spread open, stalls, making;
            for (int i = 0; i < 12 && button; ++i) {
                bench::StallWatch watch;
                // The sheet is made after the click; its first paint ends the figure.
                NamedPaint sheet(QStringLiteral("filtrosSheet"));
                QElapsedTimer t;
                t.start();
                sheet.clock.start();
                bench::click(button);
                bench::runUntil([&] { return sheet.painted; }, 10000);
                open.ms << t.nsecsElapsed() / 1e6;
                if (qEnvironmentVariableIsSet("BRIVANA_BENCH_VERBOSE"))
                    std::printf("  run %d: first event %.1f, shown %.1f, painted %.1f ms\n", i,
                                sheet.firstEvent, sheet.shown, open.ms.last());
                bench::settle(600); // slid in
                stalls.ms << watch.worst();
                const bool painted = sheet.painted;
                if (!painted)
                    std::printf("  (run %d: no sheet painted)\n", i);
                nav->pop();
                // Closed, the screen makes the next sheet ahead: the stall that costs.
                bench::StallWatch ahead;
                bench::settle(600);
                making.ms << ahead.worst();
            }
            std::printf(" %dx%d\n", size.width(), size.height());
            bench::printSpread("click to the sheet's first frame", open, bare);
            std::printf("  %-40s median %8.2f ms  p90 %8.2f ms  max %.2f ms\n",
                        "longest stall until it has slid in", stalls.median(), stalls.p90(),
                        stalls.max());
            std::printf("  %-40s median %8.2f ms  p90 %8.2f ms  max %.2f ms\n",
                        "longest stall while made ahead", making.median(), making.p90(),
                        making.max());
        }
    }
    return 0;
}
