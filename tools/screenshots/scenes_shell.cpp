// Scenes of the staff shell (drawer, bottom bar) for an administrator and a teacher, and of
// the sign-out sheet.

#include "scene.h"

#include "screens/main_screen.h"
#include "services/auth_service.h"
#include "services/nav_bus.h"
#include "ui/navigator.h"
#include "widgets/hold_confirm_button.h"

#include <QCoro/QCoroTimer>
#include <QVBoxLayout>

#include <chrono>

namespace brivana::shots {

namespace {

// A window whose navigator holds `page` as its one route.
QWidget *onNavigator(QWidget *page)
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(page);
    return window;
}

struct ShellScene {
    QWidget *window;
    ui::Navigator *nav;
    MainScreen *shell;
};

ShellScene shellWindow()
{
    auto *shell = new MainScreen;
    QWidget *window = onNavigator(shell);
    return {window, ui::Navigator::of(shell), shell};
}

// The shell on `section`, with the drawer open on wide windows when `drawer` is set.
QWidget *shell(SceneContext &ctx, const char *nombre, const char *rol, int section, bool drawer)
{
    showUser(nombre, rol);
    const ShellScene s = shellWindow();
    MainScreen *screen = s.shell;
    ctx.afterShow.push_back([screen, section, drawer] {
        NavBus::instance().goTo(section);
        if (drawer)
            screen->openDrawer();
    });
    ctx.settleMs = 450;
    return s.window;
}

// The sign-out sheet over the shell; `busy`: confirmed, the sign-out still running.
QWidget *logoutSheet(SceneContext &ctx, bool busy)
{
    showUser("Valentina Ríos", "admin");
    const ShellScene s = shellWindow();
    MainScreen *screen = s.shell;
    ui::Navigator *nav = s.nav;
    ctx.afterShow.push_back([screen] {
        showLogoutDialog(
            screen, []() -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::hours(1)); },
            [] {});
    });
    if (busy)
        ctx.afterShow.push_back([nav] {
            if (auto *hold = nav->top()->findChild<HoldConfirmButton *>())
                hold->click();
        });
    ctx.settleMs = busy ? 900 : 450;
    return s.window;
}

const bool registered = [] {
    addScene({QStringLiteral("shell-admin-drawer"),
              [](SceneContext &ctx) { return shell(ctx, "Valentina Ríos", "admin", 0, true); },
              true});
    addScene({QStringLiteral("shell-docente-drawer"),
              [](SceneContext &ctx) {
                  return shell(ctx, "Martín Echeverri Salazar", "docente", 3, true);
              },
              true});
    addScene({QStringLiteral("shell-docente"),
              [](SceneContext &ctx) {
                  return shell(ctx, "Martín Echeverri Salazar", "docente", 4, false);
              },
              true});
    addScene({QStringLiteral("shell-admin-usuarios"),
              [](SceneContext &ctx) { return shell(ctx, "Valentina Ríos", "admin", 5, false); },
              true});
    addScene({QStringLiteral("logout-sheet"),
              [](SceneContext &ctx) { return logoutSheet(ctx, false); }, true});
    addScene({QStringLiteral("logout-sheet-busy"),
              [](SceneContext &ctx) { return logoutSheet(ctx, true); }, true});
    return true;
}();

} // namespace

} // namespace brivana::shots
