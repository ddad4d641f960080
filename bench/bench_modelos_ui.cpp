// The models list as its user feels it: the real section on the offscreen platform, with a
// loopback server that hands out a list of generated people (about half of them models),
// timed from the input event until the grid has painted its frame, beside the filter alone.
//
//   bench_modelos_ui [N ...]      (default: 10000 100000)

#include "support/personas_generador.h"
#include "support/stub_server.h"

#include "screens/modelos/modelos_filtro.h"
#include "screens/modelos/modelos_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/server_config.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "widgets/bv_search_bar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

using namespace brivana;

namespace {

// Peak resident size of this process, in MB.
double peakMb()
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
json::Object fila(test::GeneradorPersonas &g, int id)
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

// About half of them models, half students only.
QByteArray respuesta(int n)
{
    test::GeneradorPersonas g(7);
    QByteArray out = "{\"ok\":true,\"personas\":[";
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            out += ',';
        json::Object p = fila(g, i);
        p["roles"] = i % 2 ? json::Array{"estudiante"} : json::Array{"modelo"};
        p["es_menor_edad"] = i % 7 == 0;
        if (i % 3 == 0)
            p["foto_principal"] = "";
        out += json::serialize(p);
    }
    out += "]}";
    return out;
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

void until(const std::function<bool()> &f, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!f() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle(int ms = 200)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double timed(Frames &frames, const std::function<void()> &input)
{
    frames.hit = false;
    QElapsedTimer t;
    t.start();
    input();
    until([&] { return frames.hit; }, 10000);
    return t.nsecsElapsed() / 1e6;
}

void key(QWidget *w, int k, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}

void click(QWidget *w)
{
    const QPointF at = QRectF(w->rect()).center();
    const QPointF g = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, g, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, g, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(w, &release);
}

void row(const char *what, const Figures &f, double alone)
{
    std::printf("  %-34s median %8.2f ms  max %8.2f ms   (filter alone %.2f ms)\n", what,
                f.median(), f.max(), alone);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStandardPaths::setTestModeEnabled(true);
    AppTheme::registerFonts();
    AppTheme::apply(app, ThemeMode::Dark);

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.isEmpty())
        sizes = {10000, 100000};

    // One server for every size: the program keeps the address it was started with.
    test::StubServer server;
    std::mutex replyLock;
    std::shared_ptr<const std::string> current;
    server.http().Get("/desktop/api/listar_personas.php",
                      [&](const httplib::Request &, httplib::Response &res) {
                          std::shared_ptr<const std::string> body;
                          {
                              const std::lock_guard lock(replyLock);
                              body = current;
                          }
                          res.set_content(*body, "application/json; charset=utf-8");
                      });
    if (!server.start())
        return 1;
    setCurrentServerConfig(ServerConfig{server.baseUrl(), {}});
    AuthService::instance().updateUserData(json::Object{{"rol", "admin"}});

    for (int n : sizes) {
        const QByteArray reply = respuesta(n);
        {
            const std::lock_guard lock(replyLock);
            current = std::make_shared<const std::string>(reply.toStdString());
        }
        const auto modelos =
            modelos::soloModelos(RecordList::fromReply(HttpReply{200, {}, reply}, "personas"));
        std::printf("\n%d people, %lld models, reply %.1f MB\n", n,
                    static_cast<long long>(modelos->size()), reply.size() / 1e6);

        QList<QSize> windows = {QSize(1280, 800), QSize(1920, 1080)};
        // One window size alone: BRIVANA_BENCH_WINDOW=1920x1080.
        if (const QString only = qEnvironmentVariable("BRIVANA_BENCH_WINDOW"); !only.isEmpty())
            windows = {QSize(only.section(QLatin1Char('x'), 0, 0).toInt(),
                             only.section(QLatin1Char('x'), 1, 1).toInt())};
        for (QSize size : windows) {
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
            Frames frames;
            screen->grid()->viewport()->installEventFilter(&frames);
            until([&] { return !screen->isLoading() && screen->model()->rowCount() > 0; }, 120000);
            settle(500);
            std::printf(" %dx%d, %d columns\n", size.width(), size.height(),
                        screen->grid()->columns());
            const modelos::Indice indice(screen->model()->list());

            QLineEdit *edit = screen->findChild<BvSearchBar *>()->lineEdit();
            const int widgetsBefore = int(QApplication::allWidgets().size());
            Figures keys;
            for (int i = 0; i < 10; ++i) {
                keys.ms << timed(frames, [&] { key(edit, Qt::Key_A, QStringLiteral("a")); });
                keys.ms << timed(frames, [&] { key(edit, Qt::Key_Backspace); });
            }
            QElapsedTimer t;
            t.start();
            for (int i = 0; i < 10; ++i)
                (void)indice.filtrar(QStringLiteral("a"), QStringLiteral("todos"));
            row("search keystroke", keys, t.nsecsElapsed() / 1e7);

            Figures chips;
            for (int i = 0; i < 10; ++i) {
                const QString k = i % 2 ? QStringLiteral("menores") : QStringLiteral("con_foto");
                chips.ms << timed(frames, [&] { click(screen->chip(k)); });
                chips.ms << timed(frames, [&] { click(screen->chip(k)); });
            }
            t.restart();
            for (int i = 0; i < 10; ++i)
                (void)indice.filtrar(QString(), QStringLiteral("con_foto"));
            row("chip toggle", chips, t.nsecsElapsed() / 1e7);
            std::printf("  widgets made or lost by keystrokes and chips: %d\n",
                        std::abs(int(QApplication::allWidgets().size()) - widgetsBefore));
            std::printf("  peak resident size with the list shown: %.0f MB\n", peakMb());
        }
    }
    server.stop();
    return 0;
}
