#pragma once

// What the user-interface benchmarks share: a private home, generated people as the
// server's rows (with photos as often as the demo people have them), one loopback server
// whose list reply can be swapped and that serves a few shared pictures, frame watching,
// the figures' median and 90th percentile, and a bare window's repaint as their floor.

#include "frame_bench.h"
#include "support/personas_generador.h"
#include "support/stub_server.h"

#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QList>
#include <QMouseEvent>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace brivana::bench {

// The program's files go to `home`, the offscreen platform unless one is named. Call before
// the application object is made.
inline void isolate(const QTemporaryDir &home)
{
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Line-buffered output, test paths, the bundled fonts and the dark theme.
inline void prepare(QApplication &app)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStandardPaths::setTestModeEnabled(true);
    AppTheme::registerFonts();
    AppTheme::apply(app, ThemeMode::Dark);
}

// The list sizes named on the command line; 10,000 and 100,000 by default.
inline QList<int> sizes(int argc, char **argv)
{
    QList<int> out;
    for (int i = 1; i < argc; ++i)
        out.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (out.isEmpty())
        out = {10000, 100000};
    return out;
}

// Both window sizes, or the one BRIVANA_BENCH_WINDOW names (1920x1080).
inline QList<QSize> windowSizes()
{
    const QString only = qEnvironmentVariable("BRIVANA_BENCH_WINDOW");
    if (only.isEmpty())
        return {QSize(1280, 800), QSize(1920, 1080)};
    return {QSize(only.section(QLatin1Char('x'), 0, 0).toInt(),
                  only.section(QLatin1Char('x'), 1, 1).toInt())};
}

// Peak resident size of this process, in MB.
inline double peakMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The shared pictures the generated people show, as the development server's generator has.
inline QStringList fotosPolaroid()
{
    return {QStringLiteral("p01.jpg"), QStringLiteral("p02.jpg"), QStringLiteral("p04.jpg"),
            QStringLiteral("p07.jpg"), QStringLiteral("p08.jpg")};
}
inline QStringList fotosBook()
{
    return {QStringLiteral("b02.jpg"), QStringLiteral("b05.jpg"), QStringLiteral("b06.jpg")};
}

// A person with every key of the server's rows (about 900 bytes of JSON, as it sends them).
inline json::Object fila(test::GeneradorPersonas &g, int id)
{
    json::Object p = g.persona(id);
    const auto txt = [](const std::string &v) { return json::Value(boost::json::string(v)); };
    const auto put = [&](const char *k, json::Value v) {
        if (!p.contains(k))
            p[k] = std::move(v);
    };
    put("fecha_nacimiento", "2001-11-02");
    put("edad", g.entero(8, 40));
    put("tipo_identificacion", "Cedula de ciudadanía");
    put("numero_identificacion", txt(std::to_string(1000000000 + id)));
    put("correo", txt("persona" + std::to_string(id) + "@correo.test"));
    put("telefono", txt("+57 310 555 " + std::to_string(1000 + id % 9000)));
    put("pais_nacionalidad", "Colombia");
    put("idiomas", "Español, Inglés");
    for (const char *k : {"peso", "talla_camisa", "talla_pantalon", "talla_calzado",
                          "talla_ropa_interior", "talla_pecho", "talla_cintura", "talla_cadera"})
        put(k, txt(std::to_string(g.entero(30, 99))));
    put("disponibilidad_tiempo", "media");
    put("restricciones_alimentarias", "Ninguna");
    put("alergias", "");
    put("instagram",
        json::Value(json::toJson(QString::fromStdString("@persona" + std::to_string(id)))));
    put("tiktok", "");
    put("book_url", "");
    put("grupo_id", g.entero(1, 12));
    put("grupo_nombre", "Pasarela Élite 2026-A");
    put("grupo_graduado", false);
    // As the demo people: 20 in 60 both photos, 33 a polaroid alone, 3 a book alone, in
    // place of the generator's addresses (which no server answers). Chosen from the id, so
    // the generator's sequence stays what it was.
    const int conFotos = int((quint32(id) * 2654435761u) >> 8) % 60;
    const auto foto = [&](const QStringList &de) {
        return json::Value(json::toJson(QStringLiteral("/uploads/personas/") + de[id % de.size()]));
    };
    p["foto_principal"] = conFotos < 53 ? foto(fotosPolaroid()) : json::Value("");
    p["foto_book_principal"] =
        conFotos < 20 || (conFotos >= 53 && conFotos < 56) ? foto(fotosBook()) : json::Value("");
    put("portal_activado_en", "2026-12-16 14:16:03");
    return p;
}

// The list reply of `n` generated people, each row as `fila` makes it and then as `adjust`
// changes it.
inline QByteArray generatedReply(int n, const std::function<void(json::Object &, int)> &adjust = {})
{
    test::GeneradorPersonas g(7);
    QByteArray out = "{\"ok\":true,\"personas\":[";
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            out += ',';
        json::Object p = fila(g, i);
        if (adjust)
            adjust(p, i);
        out += json::serialize(p);
    }
    out += "]}";
    return out;
}

// One loopback server for every list size (the program keeps the address it was started
// with), handing out whichever people list was set last, as the server sends it: a bare
// "application/json" would be brotli-compressed by the stub, which takes seconds.
class ListServer {
public:
    ListServer()
    {
        _stub.http().Get("/desktop/api/listar_personas.php", [this](const httplib::Request &,
                                                                    httplib::Response &res) {
            std::shared_ptr<const std::string> body;
            {
                const std::lock_guard lock(_lock);
                body = _body;
            }
            ++_served;
            res.set_content(body ? *body : std::string(), "application/json; charset=utf-8");
        });
        // The demo pictures, as the server serves people's photos.
        _stub.http().Get(R"(/uploads/personas/([a-z0-9]+\.jpg))",
                         [](const httplib::Request &req, httplib::Response &res) {
                             QFile f(QStringLiteral(BRIVANA_BENCH_PHOTOS "/") +
                                     QString::fromStdString(req.matches[1].str()));
                             if (!f.open(QIODevice::ReadOnly)) {
                                 res.status = 404;
                                 return;
                             }
                             const QByteArray bytes = f.readAll();
                             res.set_header("Cache-Control", "private, max-age=86400");
                             res.set_content(bytes.toStdString(), "image/jpeg");
                         });
        _stub.http().Get("/desktop/api/listar_grupos.php",
                         [](const httplib::Request &, httplib::Response &res) {
                             res.set_content("{\"ok\":true,\"grupos\":[]}", "application/json");
                         });
    }
    ~ListServer() { _stub.stop(); }

    // Starts it and points the program at it, signed in as an administrator.
    bool start()
    {
        if (!_stub.start())
            return false;
        setCurrentServerConfig(ServerConfig{_stub.baseUrl(), {}});
        AuthService::instance().updateUserData(json::Object{{"rol", "admin"}});
        return true;
    }
    void setReply(const QByteArray &reply)
    {
        auto body = std::make_shared<const std::string>(reply.toStdString());
        const std::lock_guard lock(_lock);
        _body = std::move(body);
    }
    // How many times the list has been asked for.
    int served() const { return _served; }

private:
    test::StubServer _stub;
    std::mutex _lock;
    std::shared_ptr<const std::string> _body;
    std::atomic<int> _served = 0;
};

inline void until(const std::function<bool()> &f, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!f() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// In an event loop of its own, as in the running program: what was deleted later (a closed
// route) goes, which processEvents() outside any loop never does.
inline void settle(int ms = 200)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A key pressed and released.
inline void key(QWidget *w, int k, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

// A left click at `at` (in `w`), or at its centre.
inline void click(QWidget *w, std::optional<QPoint> at = {})
{
    const QPointF pos = at ? QPointF(*at) : QRectF(w->rect()).center();
    const QPointF g = w->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, g, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, pos, g, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

// Watches the grid's frames: `hit` once one is painted with `ready` true.
class Frames : public QObject {
public:
    std::function<bool()> ready;
    bool hit = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && (!ready || ready()))
            hit = true;
        return false;
    }
};

// A case's figures, in ms.
using Figures = Spread;

// The floor of every figure: a bare window of the grid's size asked to repaint, timed as the
// cases are, from the request until its frame is painted.
inline Figures bareWindow(QSize size, int times = 20)
{
    QWidget bare;
    bare.setAttribute(Qt::WA_OpaquePaintEvent, false);
    bare.resize(size);
    Frames frames;
    bare.installEventFilter(&frames);
    bare.show();
    until([&] { return frames.hit; }, 5000);
    settle(100);
    Figures out;
    for (int i = 0; i < times; ++i) {
        frames.hit = false;
        QElapsedTimer t;
        t.start();
        bare.update();
        until([&] { return frames.hit; }, 5000);
        out.ms << t.nsecsElapsed() / 1e6;
    }
    return out;
}

// The bare window's figures for the rows that follow.
inline Figures &floorFigures()
{
    static Figures f;
    return f;
}

inline void printFloor(QSize size)
{
    floorFigures() = bareWindow(size);
    std::printf("  %-34s median %8.2f ms  p90 %8.2f ms\n", "bare window repaint (floor)",
                floorFigures().median(), floorFigures().p90());
}

// The visible cards that have a photo, and of them those that show it or gave up on it.
struct Photos {
    int wanted = 0;
    int shown = 0;
    int failed = 0;
};
inline Photos photos(ui::CardGridView *grid)
{
    Photos out;
    const auto *m = qobject_cast<const ui::RecordListModel *>(grid->model());
    if (!m)
        return out;
    for (int r : grid->visibleRows()) {
        const json::Object &p = m->record(r);
        if (json::text(p, "foto_principal").isEmpty() &&
            json::text(p, "foto_book_principal").isEmpty())
            continue;
        ++out.wanted;
        const QModelIndex i = m->index(r);
        out.shown += i.data(ui::RecordListModel::ThumbRole).isValid();
        out.failed += i.data(ui::RecordListModel::ThumbFailedRole).toBool();
    }
    return out;
}

// Waits until every visible card's photo has arrived (and faded in), and says how many.
inline void waitForPhotos(ui::CardGridView *grid)
{
    until(
        [&] {
            const Photos p = photos(grid);
            return p.shown + p.failed >= p.wanted;
        },
        15000);
    settle(300);
    const Photos p = photos(grid);
    std::printf("  visible cards with a photo: %d, showing it: %d, failed: %d\n", p.wanted, p.shown,
                p.failed);
}

// With BRIVANA_BENCH_SHOTS=DIR, the window as shown goes to DIR/NAME.png.
inline void shot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("BRIVANA_BENCH_SHOTS");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline void row(const char *what, const Figures &f, double alone)
{
    const double floor = std::max(0.001, floorFigures().median());
    std::printf("  %-34s median %8.2f ms  p90 %8.2f ms  max %8.2f ms  (%.1fx / %.1fx the bare "
                "window; filter alone %.2f ms)\n",
                what, f.median(), f.p90(), f.max(), f.median() / floor, f.p90() / floor, alone);
}

} // namespace brivana::bench
