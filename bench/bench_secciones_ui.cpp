// A section's first opening in the staff shell as its user feels it: the real shell on the
// offscreen platform against the real server (its demo agency, or as many generated people as
// asked), the drawer opened and a section's entry clicked, timed from the click until the
// section has painted its first frame, beside the same-size repaint of a bare window. Each
// run is a new shell, as after a start: every section is opened once, in a rotating order.
// With the list caches on disk, as a returning user has them (the first frame shows what is
// held or the loading state), and with none; with the cache, also until its rows are
// painted (the cached ones where the section keeps a cache).
//
//   bench_secciones_ui [N ...]            (default: 60 10000 100000; 60 is the demo agency)
//   BRIVANA_BENCH_REPEATS=N               runs per case (default 8)
//   BRIVANA_BENCH_WINDOW=1920x1080        one window size alone
//   BRIVANA_BENCH_VERBOSE=1               every sample, with the user-interface thread's own
//                                         processor time and its wait for a core
//   BRIVANA_BENCH_CACHE=on|off            only with the caches on disk, or only without
//
// Run with a keyring: dbus-run-session -- scripts/with-keyring build/bench/bench_secciones_ui

#include "frame_bench.h"
#include "list_bench.h"
#include "support/auth_fixture.h"
#include "support/test_server.h"

#include "screens/main_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "ui/card_grid_view.h"
#include "ui/list_section.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <map>
#include <memory>

using namespace brivana;

namespace {

constexpr std::array<const char *, 7> kNames{"Inicio",   "Personas", "Grupos", "Modelos",
                                             "Castings", "Usuarios", "Ajustes"};

// How long this thread has waited for a core since it started (Linux), in ns: beside its
// own processor time, it tells a frame kept waiting by other threads from one that worked.
qint64 runQueueNs()
{
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong();
}

// Sees every paint of the application for the section it targets.
class SectionPaint : public bench::SubtreePaint {
public:
    SectionPaint() { qApp->installEventFilter(this); }
};

// The shell as the staff home shows it: a window, its navigator and the shell.
struct Shell {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ui::Navigator *nav;
    QPointer<MainScreen> shell;

    explicit Shell(QSize size)
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        layout->addWidget(nav);
        shell = new MainScreen;
        nav->pushDetached(shell);
        window->resize(size);
        window->show();
    }
};

// Nothing of the sections' loading still under way.
void quiet()
{
    bench::until(
        [] {
            return AuthService::instance().backgroundRequests() == 0 &&
                   !ui::ListSection::workInProgress();
        },
        120000);
}

// The cache entries as files, to put back before each run: a fresh start of the program,
// nothing held in memory.
std::map<QString, QByteArray> cacheFiles()
{
    std::map<QString, QByteArray> out;
    const QDir dir(DataCache::directory());
    for (const QString &f :
         dir.entryList({DataCache::kPrefix + QStringLiteral("*")}, QDir::Files)) {
        QFile file(dir.filePath(f));
        if (file.open(QIODevice::ReadOnly))
            out[f] = file.readAll();
    }
    return out;
}

void restoreCache(const std::map<QString, QByteArray> &files)
{
    DataCache::clear();
    const QDir dir(DataCache::directory());
    dir.mkpath(QStringLiteral("."));
    for (const auto &[name, bytes] : files) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

struct Figures {
    bench::Spread frame;
    bench::Spread rows;
};

// One run: a new shell, every section but the start one opened once in `order`.
void run(QSize size, const QList<int> &order, bool cached, std::map<int, Figures> &into)
{
    SectionPaint paint;
    Shell s(size);
    bench::until([&] { return s.shell->currentSection() != nullptr; }, 5000);
    // The sections not shown are made one per frame after the first: all of them, well before
    // a user's first click.
    bench::settle(1500);
    quiet();
    for (int index : order) {
        const int pos = int(s.shell->visibleIndices().indexOf(index));
        if (pos < 0 || pos == s.shell->position())
            continue;
        auto *menu = s.shell->findChild<QToolButton *>(QStringLiteral("menuButton"));
        if (menu) {
            bench::click(menu);
            bench::settle(400);
        }
        auto *item = s.shell->findChild<QWidget *>(QStringLiteral("navItem%1").arg(index));
        if (!item) {
            std::printf("  (no entry for %s)\n", kNames[std::size_t(index)]);
            continue;
        }
        paint.hit = false;
        paint.target = nullptr;
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = bench::threadCpuNs();
        const qint64 waited0 = runQueueNs();
        bench::click(item);
        paint.target = s.shell->currentSection();
        bench::runUntil([&] { return paint.hit; }, 10000);
        const double frame = t.nsecsElapsed() / 1e6;
        const double cpu = (bench::threadCpuNs() - cpu0) / 1e6;
        const double waited = (runQueueNs() - waited0) / 1e6;
        into[index].frame.ms << frame;
        // The cached rows, where the section shows a list kept on disk.
        auto *list = qobject_cast<ui::ListSection *>(s.shell->currentSection());
        double rows = -1;
        if (cached && list && list->model()) {
            const bool had = list->model()->rowCount() > 0;
            bench::Frames frames;
            frames.ready = [&] { return list->model()->rowCount() > 0; };
            list->grid()->viewport()->installEventFilter(&frames);
            bench::until([&] { return frames.hit || (had && list->grid()->isVisible()); }, 60000);
            rows = had ? frame : t.nsecsElapsed() / 1e6;
            if (list->model()->rowCount() > 0)
                into[index].rows.ms << rows;
            list->grid()->viewport()->removeEventFilter(&frames);
        }
        if (qEnvironmentVariableIsSet("BRIVANA_BENCH_VERBOSE"))
            std::printf("    %-10s first frame %8.2f ms (own cpu %6.2f, waiting for a core %6.2f)  "
                        "rows %8.2f ms\n",
                        kNames[std::size_t(index)], frame, cpu, waited, rows);
        bench::settle(300);
        quiet();
    }
    s.shell->setParent(nullptr);
    delete s.shell.data();
    bench::settle(200);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    bench::isolate(home);
    QApplication app(argc, argv);
    bench::prepare(app);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {60, 10000, 100000};
    // The program keeps the server it first signed in to: one list size per process.
    if (sizes.size() > 1) {
        for (int n : sizes) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QString::number(n)});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                return 1;
        }
        return 0;
    }
    const int repeats = qEnvironmentVariableIntValue("BRIVANA_BENCH_REPEATS") > 0
                            ? qEnvironmentVariableIntValue("BRIVANA_BENCH_REPEATS")
                            : 8;

    for (int n : sizes) {
        test::TestServer::Config config;
        // The demo agency has its own 60 people.
        config.generatePeople = n > 60 ? n : 0;
        test::TestServer server(config);
        if (!server.ok()) {
            std::fprintf(stderr, "server: %s\n", qPrintable(server.error()));
            return 1;
        }
        setCurrentServerConfig(ServerConfig{server.baseUrl(), {}});
        test::clearLocalState();
        DataCache::clear();
        const auto login =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        if (!login.success) {
            std::fprintf(stderr, "sign-in: %s\n", qPrintable(login.message));
            return 1;
        }
        std::printf("\n%d people\n", n);

        for (QSize size : bench::windowSizes()) {
            const bench::Spread bare = bench::bareRepaint(size);
            // A first shell that opens everything fills the caches.
            {
                std::map<int, Figures> warm;
                run(size, {1, 2, 3, 4, 5, 6}, false, warm);
                quiet();
                bench::settle(500);
            }
            const auto files = cacheFiles();
            for (const bool cached : {true, false}) {
                const QString only = qEnvironmentVariable("BRIVANA_BENCH_CACHE");
                if ((only == QLatin1String("on") && !cached) ||
                    (only == QLatin1String("off") && cached))
                    continue;
                std::map<int, Figures> figures;
                const QList<int> all{0, 1, 2, 3, 4, 5, 6};
                for (int r = 0; r < repeats; ++r) {
                    if (cached)
                        restoreCache(files);
                    else
                        DataCache::clear();
                    QList<int> order;
                    for (int i = 0; i < all.size(); ++i)
                        order << all[(i + r) % all.size()];
                    // "Inicio" is opened from another start section.
                    Preferences::instance().setInt(pref::kStartTab, r % 2 ? 6 : 0);
                    run(size, order, cached, figures);
                }
                Preferences::instance().remove(pref::kStartTab);
                std::printf(" %dx%d, %s\n", size.width(), size.height(),
                            cached ? "list caches on disk" : "no cache");
                for (const auto &[index, f] : figures) {
                    const QString what = QStringLiteral("%1: click to first frame")
                                             .arg(QLatin1String(kNames[std::size_t(index)]));
                    bench::printSpread(qPrintable(what), f.frame, bare);
                    if (!f.rows.ms.isEmpty()) {
                        const QString r = QStringLiteral("%1: click to its rows")
                                              .arg(QLatin1String(kNames[std::size_t(index)]));
                        bench::printSpread(qPrintable(r), f.rows, bare);
                    }
                }
            }
        }
        DataCache::clear();
    }
    return 0;
}
