#pragma once

// What the user-interface benchmarks share: a private home, generated people as the
// server's rows, one loopback server whose list reply can be swapped, frame watching, and
// the figures' median and maximum.

#include "support/personas_generador.h"
#include "support/stub_server.h"

#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "theme/app_theme.h"

#include <QApplication>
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
    put("foto_principal", "");
    put("foto_book_principal", "");
    put("portal_activado_en", "2026-12-16 14:16:03");
    return p;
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

struct Figures {
    QList<double> ms;
    double median() const
    {
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? 0 : s[s.size() / 2];
    }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

inline void row(const char *what, const Figures &f, double alone)
{
    std::printf("  %-34s median %8.2f ms  max %8.2f ms   (filter alone %.2f ms)\n", what,
                f.median(), f.max(), alone);
}

} // namespace brivana::bench
