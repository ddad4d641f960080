// Scenes of the groups section inside the staff shell, against the demo server: the active and
// graduated groups, the group sheet, and the group detail's students and classes tabs with the
// class sheet.

#include "scene.h"

#include "screens/grupos/clases_tab.h"
#include "screens/grupos/estudiantes_tab.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupos_screen.h"
#include "screens/main_screen.h"
#include "services/nav_bus.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// An upper limit, not a delay: waitUntil returns as soon as its condition holds.
constexpr int kLoadMs = 8000;

// findChild also returns hidden widgets, so a section that exists but is not the one on screen
// counts as absent and gives null.
GruposScreen *seccion(QWidget *in)
{
    auto *s = in->findChild<GruposScreen *>();
    return s && s->isVisible() ? s : nullptr;
}

// True once the section is on screen, its grid is visible and at least one row is in view. An
// empty group list never meets this, so the wait for it runs to the full kLoadMs.
bool tilesShown(QWidget *in)
{
    GruposScreen *s = seccion(in);
    return s && s->grid()->isVisible() && !s->grid()->visibleRows().isEmpty();
}

// The shell on "Grupos" with the list loaded; `then` runs once it is.
QWidget *grupos(SceneContext &ctx, const char *rol, std::function<void(QWidget *)> then = {})
{
    // The user is set before MainScreen is built, so the shell starts out with this role.
    showUser("Valentina Ríos", rol);
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(new MainScreen);
    // The step runs long after this function has returned, so window and then are captured by
    // value.
    ctx.afterShow.push_back([window, then] {
        NavBus::instance().goTo(2);
        // The result is not looked at: then runs after a timeout too, when seccion() may still be
        // null.
        waitUntil([window] { return tilesShown(window); }, kLoadMs);
        if (then)
            then(window);
    });
    ctx.settleMs = 500;
    return window;
}

// The row of the demo group with that name.
int filaDe(GruposScreen *s, const QString &nombre)
{
    // Needs an exact match and returns the first one, or -1 when no group has that name.
    for (int row = 0; row < s->model()->rowCount(); ++row)
        if (json::text(s->model()->record(row), "nombre") == nombre)
            return row;
    return -1;
}

// Opens the detail of "Teens Runway" on a tab.
void abrirDetalle(QWidget *window, int tab)
{
    // Expects the groups section to be on screen, as it is once the wait in grupos() has
    // succeeded.
    GruposScreen *s = seccion(window);
    const int row = filaDe(s, QStringLiteral("Teens Runway"));
    if (row < 0)
        return;
    // Emits the grid's own signal in place of a mouse click, so the detail opens the way it does
    // for a tapped card.
    emit s->grid()->tapped(s->model()->index(row));
    GrupoDetalleScreen *d = nullptr;
    // d is captured by reference and looked up again at each check, because the detail screen may
    // not exist yet at the first one. After a timeout it is null if the screen never appeared, but
    // it can also be a screen that is still loading, and the tab is then switched anyway.
    waitUntil(
        [&] {
            d = window->findChild<GrupoDetalleScreen *>();
            return d && !d->isLoading();
        },
        kLoadMs);
    if (!d)
        return;
    d->tabs()->setCurrentIndex(tab);
    settle(300);
}

// Each builder hands grupos() a function for what comes after the list has loaded; the two plain
// lists pass none.
const bool registered = [] {
    addScene({QStringLiteral("grupos-lista"),
              [](SceneContext &ctx) { return grupos(ctx, "admin"); }, true});
    addScene({QStringLiteral("grupos-lista-docente"),
              [](SceneContext &ctx) { return grupos(ctx, "docente"); }, true});
    addScene({QStringLiteral("grupos-graduados"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "admin", [](QWidget *window) {
                      // No wait follows for the graduated groups. They have the 500 ms settle from
                      // grupos() to appear.
                      seccion(window)->tabs()->setCurrentIndex(1);
                  });
              },
              true});
    addScene(
        {QStringLiteral("grupos-form-nuevo"),
         [](SceneContext &ctx) {
             return grupos(ctx, "admin", [](QWidget *window) {
                 seccion(window)->findChild<QPushButton *>(QStringLiteral("createButton"))->click();
                 settle(400);
             });
         },
         true});
    addScene({QStringLiteral("grupos-form-editar"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "admin", [](QWidget *window) {
                      GruposScreen *s = seccion(window);
                      // If the name is not found, filaDe gives -1 and max turns it into row 0, so
                      // the first group is edited instead. abrirDetalle does the opposite and
                      // gives up.
                      s->openMenu(std::max(0, filaDe(s, QStringLiteral("Teens Runway"))));
                      // Lets the menu open before it is searched for by name. Its action is then
                      // triggered directly, with no click on the menu.
                      settle(100);
                      auto *menu = s->findChild<QMenu *>(QStringLiteral("cardMenu"));
                      if (auto *a =
                              menu ? menu->findChild<QAction *>(QStringLiteral("edit")) : nullptr)
                          a->trigger();
                      settle(400);
                  });
              },
              true});
    addScene({QStringLiteral("grupo-detalle-estudiantes"),
              [](SceneContext &ctx) {
                  // Tab 0 holds the students and tab 1, used by the scenes below, the classes.
                  return grupos(ctx, "admin", [](QWidget *window) { abrirDetalle(window, 0); });
              },
              true});
    addScene({QStringLiteral("grupo-detalle-clases"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "admin", [](QWidget *window) { abrirDetalle(window, 1); });
              },
              true});
    addScene({QStringLiteral("grupo-detalle-clases-docente"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "docente", [](QWidget *window) { abrirDetalle(window, 1); });
              },
              true});
    addScene({QStringLiteral("grupo-detalle-clases-todas"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "admin", [](QWidget *window) {
                      abrirDetalle(window, 1);
                      // The tab exists only if abrirDetalle reached the detail screen; otherwise
                      // the grab shows the list.
                      if (auto *t = window->findChild<ClasesTab *>())
                          t->setVerTodo(true);
                      settle(200);
                  });
              },
              true});
    addScene({QStringLiteral("grupo-clase-form"),
              [](SceneContext &ctx) {
                  return grupos(ctx, "admin", [](QWidget *window) {
                      abrirDetalle(window, 1);
                      // abrirDetalle has already selected the classes tab and let it settle, so
                      // the click opens the class sheet. The 500 ms after it let the sheet finish
                      // opening.
                      if (auto *d = window->findChild<GrupoDetalleScreen *>())
                          d->fab()->click();
                      settle(500);
                  });
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
