// The polaroid sheet as its user feels it: four camera-like 12-megapixel photos (made here,
// about 3.8 MB each) served over loopback, the real sheet pushed on a navigator, timed from
// the push until the page has been painted, with the longest stall of the user-interface
// thread meanwhile, with photos new to the image cache and opened again with photos already
// in it; then each part alone (fetching, preparing, painting the page), so the figures can be
// checked against the whole.
//
//   bench_polaroid_ui [runs]            (default 7)
//   BRIVANA_BENCH_WINDOW=1920x1080      one window size alone

#include "camera_photo.h"
#include "frame_bench.h"

#include "screens/personas/polaroid_pdf.h"
#include "screens/personas/polaroid_preview_screen.h"
#include "services/json.h"
#include "support/stub_server.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/network_image.h"

#include <QApplication>
#include <QFuture>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <time.h>

#include <array>
#include <atomic>
#include <cstdio>

using namespace brivana;

namespace {

QList<QSize> windowSizes()
{
    const QString only = qEnvironmentVariable("BRIVANA_BENCH_WINDOW");
    if (only.isEmpty())
        return {QSize(1280, 800), QSize(1920, 1080)};
    return {QSize(only.section(QLatin1Char('x'), 0, 0).toInt(),
                  only.section(QLatin1Char('x'), 1, 1).toInt())};
}

PersonaRecord modelo()
{
    PersonaRecord p;
    p["nombres"] = "María José";
    p["apellidos"] = "de la Cruz Pérez";
    p["talla_pecho"] = "84";
    p["talla_cintura"] = "62";
    p["talla_cadera"] = "90";
    p["color_ojos"] = "Verdes";
    p["estatura"] = "1.74";
    return p;
}

// Four photo records whose addresses are new to the image cache.
QList<boost::json::object> fotos(const QString &base, int run)
{
    QList<boost::json::object> out;
    for (int i = 0; i < 4; ++i) {
        boost::json::object f;
        f["url"] = json::toJson(QStringLiteral("%1/fotos/%2.jpg?r=%3").arg(base).arg(i).arg(run));
        out.append(f);
    }
    return out;
}

template <typename T> T wait(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto done = [&](QCoro::Task<T> t) -> QCoro::Task<void> { out = co_await std::move(t); };
    auto running = done(std::move(task));
    bench::runUntil([&] { return out.has_value(); }, 60000);
    return out.value_or(T());
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::WatchedApp app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStandardPaths::setTestModeEnabled(true);
    AppTheme::apply(app, ThemeMode::Dark);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 7;

    const std::array<QByteArray, 4> photos = {
        bench::cameraLikePhoto(4000, 3000, 1), bench::cameraLikePhoto(3000, 4000, 2),
        bench::cameraLikePhoto(4000, 3000, 3), bench::cameraLikePhoto(3000, 4000, 4)};
    test::StubServer server;
    std::atomic<int> served = 0;
    server.http().Get(R"(/fotos/(\d)\.jpg)", [&](const httplib::Request &req,
                                                 httplib::Response &res) {
        ++served;
        res.set_content(photos[std::size_t(std::stoi(req.matches[1]))].toStdString(), "image/jpeg");
    });
    if (!server.start())
        return 1;
    std::printf("photos: %.2f, %.2f, %.2f, %.2f MB (4000x3000 and 3000x4000), %d cores\n",
                photos[0].size() / 1e6, photos[1].size() / 1e6, photos[2].size() / 1e6,
                photos[3].size() / 1e6, QThread::idealThreadCount());

    int run = 0;
    for (QSize size : windowSizes()) {
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(&window);
        l->addWidget(nav);
        auto *below = new QWidget;
        nav->pushDetached(below);
        window.resize(size);
        window.show();
        bench::runUntil([] { return false; }, 300);
        const bench::Spread bare = bench::bareRepaint(size);

        // First with photos new to the image cache; then opened again with the same photos, as
        // from a person's detail, whose thumbnails have already brought them into the cache.
        for (const bool again : {false, true}) {
            const int cachedRun = ++run;
            bench::Spread open, stalls, untilLoaded;
            double longest = 0;
            double longestCpu = 0;
            QString longestWhat;
            // Opened again: a first opening, not counted, brings the photos into the cache.
            for (int i = again ? -1 : 0; i < runs; ++i) {
                PolaroidPreviewScreen *screen = nullptr;
                std::unique_ptr<bench::PaintWatch> painted;
                QLabel *label = nullptr;
                double loadedAt = 0;
                bench::StallWatch watch;
                // The watch ticks before the tap, so that the tap's own handling counts as a stall.
                bench::runUntil([] { return false; }, 5);
                app.longestMs = 0;
                app.longestCpuMs = 0;
                app.watching = true;
                QElapsedTimer t;
                // The user's tap, handled as an event as a click is: the sheet made and pushed,
                // as the person detail does.
                const int set = again ? cachedRun : ++run;
                QMetaObject::invokeMethod(
                    &app,
                    [&] {
                        t.start();
                        screen = new PolaroidPreviewScreen(modelo(), fotos(server.baseUrl(), set));
                        // The page is made once the sheet has loaded.
                        QObject::connect(screen, &PolaroidPreviewScreen::loaded, [&] {
                            loadedAt = t.nsecsElapsed() / 1e6;
                            label = screen->findChild<QLabel *>(QStringLiteral("paginaPolaroid"));
                            painted = std::make_unique<bench::PaintWatch>(label);
                            painted->ready = [&] { return !label->pixmap().isNull(); };
                        });
                        nav->pushDetached(screen);
                    },
                    Qt::QueuedConnection);
                bench::runUntil([&] { return painted && painted->painted; }, 60000);
                const double ms = t.nsecsElapsed() / 1e6;
                app.watching = false;
                if (i >= 0) {
                    untilLoaded.ms << loadedAt;
                    open.ms << ms;
                    stalls.ms << watch.worst();
                    longestCpu = std::max(longestCpu, app.longestCpuMs);
                    if (app.longestMs > longest) {
                        longest = app.longestMs;
                        longestWhat = app.longestWhat;
                    }
                }
                if (qEnvironmentVariableIsSet("BRIVANA_BENCH_VERBOSE"))
                    std::printf(
                        "  run %d: %.1f ms, stall %.1f ms, longest event %.1f ms (%.1f ms of "
                        "thread time, %s)\n",
                        i, ms, watch.worst(), app.longestMs, app.longestCpuMs,
                        qPrintable(app.longestWhat));
                if (screen->loading() || !screen->recursos().fotos[3])
                    std::printf("  (run %d: the sheet did not load its four photos)\n", run);
                nav->pop();
                bench::runUntil([] { return false; }, 300);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            std::printf("\n%dx%d, %d runs%s\n", size.width(), size.height(), runs,
                        again ? ", opened again (its photos in the image cache)" : "");
            bench::printSpread("photos to painted preview", open, bare);
            std::printf("  %-40s median %8.2f ms  p90 %8.2f ms\n",
                        "of which until the sheet has loaded", untilLoaded.median(),
                        untilLoaded.p90());
            std::printf("  %-40s median %8.2f ms  p90 %8.2f ms  max %.2f ms\n",
                        "longest stall while it loads", stalls.median(), stalls.p90(),
                        stalls.max());
            std::printf("  %-40s %.2f ms (%s), %.2f ms of thread time\n", "longest event meanwhile",
                        longest, qPrintable(longestWhat), longestCpu);
        }

        // The parts alone, as the sheet runs them: four fetches at once, four preparations at
        // once on the worker pool, and one painting of the page at the preview's width.
        bench::Spread fetch, prepare, paint;
        for (int i = 0; i < runs; ++i) {
            const QList<boost::json::object> list = fotos(server.baseUrl(), ++run);
            QElapsedTimer t;
            t.start();
            std::vector<QCoro::Task<std::optional<QByteArray>>> tasks;
            for (const auto &f : list)
                tasks.push_back(
                    ui::ImageLoader::instance().loadBytes(QUrl(json::text(f, "url")), {}));
            std::array<QByteArray, 4> bytes;
            for (std::size_t k = 0; k < 4; ++k)
                bytes[k] = wait(std::move(tasks[k])).value_or(QByteArray());
            fetch.ms << t.nsecsElapsed() / 1e6;

            t.restart();
            std::array<QFuture<std::optional<QImage>>, 4> work;
            for (std::size_t k = 0; k < 4; ++k)
                work[k] = QtConcurrent::run(polaroid::prepararFoto, bytes[k]);
            polaroid::Recursos r;
            r.fuentes = AppTheme::registerFonts();
            r.logo = QImage(QStringLiteral(":/assets/images/brivana_logo.png"));
            for (std::size_t k = 0; k < 4; ++k)
                r.fotos[k] = work[k].result();
            prepare.ms << t.nsecsElapsed() / 1e6;

            t.restart();
            const int w = 500;
            const qreal scale = w / polaroid::kPageWidth;
            QImage image(QSize(w, int(polaroid::kPageHeight * scale)), QImage::Format_RGB32);
            image.setDotsPerMeterX(int(std::lround(polaroid::kDeviceDpi / 0.0254)));
            image.setDotsPerMeterY(int(std::lround(polaroid::kDeviceDpi / 0.0254)));
            image.fill(Qt::white);
            QPainter p(&image);
            p.scale(scale, scale);
            polaroid::paintPage(p, modelo(), r);
            p.end();
            paint.ms << t.nsecsElapsed() / 1e6;
        }
        std::printf("  %-40s median %8.2f ms  p90 %8.2f ms\n", "fetching the four photos",
                    fetch.median(), fetch.p90());
        std::printf("  %-40s median %8.2f ms  p90 %8.2f ms\n", "preparing them (four workers)",
                    prepare.median(), prepare.p90());
        std::printf("  %-40s median %8.2f ms  p90 %8.2f ms\n", "painting the page (500 px)",
                    paint.median(), paint.p90());
        std::printf("  %-40s median %8.2f ms (the whole can be less: fetches and preparations "
                    "overlap)\n",
                    "sum of the parts", fetch.median() + prepare.median() + paint.median());
    }
    return 0;
}
