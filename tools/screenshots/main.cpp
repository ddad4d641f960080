// Renders every registered scene in both themes at a narrow and a wide window width:
//   brivana-screenshots OUTPUT_DIR [SCENE_NAME...]
// Files are OUTPUT_DIR/<scene>-<dark|light>-<width>.png. Runs on the offscreen platform.

#include "demo_server.h"
#include "scene.h"

#include "services/auth_service.h"
#include "services/json.h"
#include "theme/app_theme.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace brivana::shots {

// Command-line tool that saves pictures of registered scenes as PNG files. Scene files add their
// builders to one shared list during static initialisation; main then checks the arguments, starts
// the demo server and goes through themes, scenes and widths. For each picture render builds a new
// widget, shows it, runs the steps the builder queued, lets it settle and grabs it. settle and
// waitUntil keep the event loop turning meanwhile, and the scenes use them too.
std::vector<Scene> &registry()
{
    // Local to the function so that it is constructed on first use. Scenes register from static
    // initialisers in other files, whose order relative to this one is not defined.
    static std::vector<Scene> all;
    return all;
}

bool addScene(Scene scene)
{
    registry().push_back(std::move(scene));
    // The value lets a caller register from the initialiser of a static bool.
    return true;
}

const std::vector<Scene> &scenes()
{
    return registry();
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Events are processed at least once, even for 0 ms. The time is checked between passes, so
    // the wait can run a little over.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < ms);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition is tested before the clock, so one that already holds returns at once and
        // one met in the last pass still counts. The result is false only on a timeout.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void showUser(const char *nombre, const char *rol)
{
    json::Object user;
    user["id"] = 1;
    user["nombre"] = nombre;
    user["email"] = "admin@brivana.test";
    user["rol"] = rol;
    user["foto_perfil"] = nullptr;
    AuthService::instance().updateUserData(user);
}

namespace {

constexpr int kNarrow = 390;
constexpr int kWide = 1280;

int contentHeight(QWidget *w, int width)
{
    // A layout that trades height for width is asked first, then the widget itself; the plain size
    // hint, which ignores the width, is the last resort.
    if (QLayout *layout = w->layout(); layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    return w->sizeHint().height();
}

bool render(const Scene &scene, ThemeMode mode, int width, const QDir &out)
{
    // A new context per picture: the builder reads width and mode from it and leaves its focus
    // widget, steps, settle time and restore function in it.
    SceneContext ctx;
    ctx.width = width;
    ctx.mode = mode;
    std::unique_ptr<QWidget> w(scene.build(ctx));
    if (!w)
        return false;
    // Applies style and fonts before the widget is measured; an unshown widget may otherwise
    // report sizes from before polishing.
    w->ensurePolished();
    // Full windows are 390 by 844 or 1280 by 800. Other scenes take the height of their content,
    // at least 1 so the image is not empty.
    const int height = scene.fullWindow ? (width == kNarrow ? 844 : 800)
                                        : std::max(1, contentHeight(w.get(), width));
    w->setFixedSize(width, height);
    w->show();
    w->activateWindow();
    settle(50);
    if (ctx.focus)
        ctx.focus->setFocus(Qt::OtherFocusReason);
    // Runs after showing and focusing, since the steps need a laid-out, visible window. They may
    // block in settle or waitUntil.
    for (const auto &step : ctx.afterShow)
        step();
    settle(std::max(50, ctx.settleMs));

    const QString file =
        out.filePath(QStringLiteral("%1-%2-%3.png")
                         .arg(scene.name, mode == ThemeMode::Dark ? QStringLiteral("dark")
                                                                  : QStringLiteral("light"))
                         .arg(width));
    const bool ok = w->grab().save(file);
    // Called after the grab, so it cannot change the picture, and while the widget still exists.
    if (ctx.restore)
        ctx.restore();
    QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << file << Qt::endl;
    return ok;
}

} // namespace

} // namespace brivana::shots

int main(int argc, char **argv)
{
    // The platform is read when QApplication is constructed, so it has to be set before that. A
    // value from the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences, caches and the sign-in stay in a folder of this run.
    QTemporaryDir home;
    const QByteArray h = home.path().toLocal8Bit();
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QStringList names;
    for (const brivana::shots::Scene &scene : brivana::shots::scenes())
        names << scene.name;
    auto usage = [&names](QTextStream &to) {
        to << "usage: brivana-screenshots OUTPUT_DIR [SCENE...]\n"
           << "Renders the scenes (all when none is named) into OUTPUT_DIR.\n"
           << "scenes: " << names.join(QStringLiteral(" ")) << Qt::endl;
    };
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        QTextStream out(stdout);
        usage(out);
        return 0;
    }
    // A scene name or an option where the folder belongs is a mistake, not a folder name.
    if (args.isEmpty() || args.first().startsWith(u'-') || names.contains(args.first())) {
        QTextStream err(stderr);
        usage(err);
        return 2;
    }
    for (const QString &name : args.mid(1)) {
        if (!names.contains(name)) {
            QTextStream err(stderr);
            err << "unknown scene: " << name << Qt::endl;
            usage(err);
            return 2;
        }
    }
    QDir out(args.first());
    if (!out.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "cannot create " << args.first() << Qt::endl;
        return 1;
    }
    const QStringList only = args.mid(1);

    using namespace brivana;
    if (!AppTheme::registerFonts())
        QTextStream(stderr) << "warning: some fonts did not load" << Qt::endl;

    if (!shots::startDemoServer())
        return 1;

    // Keep the pointer off every window so nothing shows as hovered by accident.
    QCursor::setPos(-1000, -1000);

    bool ok = true;
    int rendered = 0;
    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        AppTheme::apply(app, mode);
        for (const shots::Scene &scene : shots::scenes()) {
            if (!only.isEmpty() && !only.contains(scene.name))
                continue;
            for (int width : {shots::kNarrow, shots::kWide}) {
                // render stands before && so that a failed picture does not stop the rest; the
                // failure stays in ok and becomes exit code 1.
                ok = shots::render(scene, mode, width, out) && ok;
                ++rendered;
            }
        }
    }
    shots::stopDemoServer();
    // Unknown names were refused above, so this is reached only when no scene is registered.
    if (rendered == 0) {
        QTextStream(stderr) << "no scene matched" << Qt::endl;
        return 1;
    }
    return ok ? 0 : 1;
}
