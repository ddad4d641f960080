// Scenes of the staff workspace inside the staff shell, against the demo server: the
// dashboard, the castings list with its detail sheet and its form, and the models grid.

#include "scene.h"

#include "screens/castings/casting_form_sheet.h"
#include "screens/castings/castings_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/main_screen.h"
#include "screens/modelos/modelos_filtro.h"
#include "screens/modelos/modelos_screen.h"
#include "services/nav_bus.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

constexpr int kLoadMs = 8000;

// Looks at the first child of this type only, and gives null while it is hidden. The ready checks
// below count on that null to keep waiting until the section is on screen.
template <class S> S *seccion(QWidget *in)
{
    auto *s = in->findChild<S *>();
    return s && s->isVisible() ? s : nullptr;
}

// Sends a press and a release to the grid's viewport, where a scroll area receives its mouse
// input, at the centre of the row's cell. Both are handled before this returns. The row needs a
// laid-out cell, so the grid must be loaded first.
void tap(ui::CardGridView *g, int row)
{
    QWidget *vp = g->viewport();
    const QPointF at = g->cellRect(row).center();
    const QPointF global = vp->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &release);
}

// A hidden grid is not settled, so this also waits for the list itself. Rows outside the view are
// not checked, and a model without a photo address is passed over.
bool modelPicturesSettled(QWidget *in)
{
    auto *s = seccion<ModelosScreen>(in);
    if (!s || !s->grid()->isVisible())
        return false;
    for (int row : s->grid()->visibleRows()) {
        const QModelIndex i = s->model()->index(row);
        if (modelos::direccionFoto(s->model()->record(row)).isEmpty())
            continue;
        // Either outcome ends the wait for a row: a picture that arrived or one that failed. With
        // four rows loaded and one still pending, the answer is false.
        if (!i.data(ui::RecordListModel::ThumbRole).isValid() &&
            !i.data(ui::RecordListModel::ThumbFailedRole).toBool())
            return false;
    }
    return true;
}

// The shell on a section, loaded; `then` runs once it is.
QWidget *shell(SceneContext &ctx, int section, std::function<bool(QWidget *)> ready,
               std::function<void(QWidget *)> then = {})
{
    showUser("Valentina Ríos", "admin");
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(new MainScreen);
    // Both functions are copied into the callback, because it runs after this method has returned.
    ctx.afterShow.push_back([window, section, ready, then] {
        NavBus::instance().goTo(section);
        // `ready` is asked after the switch of section, since the checks return false for a
        // section that is not visible.
        waitUntil([window, ready] { return ready(window); }, kLoadMs);
        if (then)
            then(window);
    });
    ctx.settleMs = 500;
    return window;
}

bool dashboardReady(QWidget *w)
{
    auto *s = seccion<DashboardScreen>(w);
    return s && !s->isLoading();
}

// The end of loading is not enough: the grid must be on screen too, because the detail scene taps
// a cell in it.
bool castingsReady(QWidget *w)
{
    auto *s = seccion<CastingsScreen>(w);
    return s && !s->isLoading() && s->grid()->isVisible();
}

// Unlike the castings check, this one waits for the photos in view, which make up much of the
// picture.
bool modelosReady(QWidget *w)
{
    return modelPicturesSettled(w);
}

// Each section number goes with the check for that section's screen: 0 with the dashboard, 3 with
// the models, 4 with the castings. A mismatched pair would leave the check false, since the screen
// it looks for would not be the visible one.
const bool registered = [] {
    addScene({QStringLiteral("dashboard"),
              [](SceneContext &ctx) { return shell(ctx, 0, dashboardReady); }, true});
    addScene({QStringLiteral("castings-lista"),
              [](SceneContext &ctx) { return shell(ctx, 4, castingsReady); }, true});
    addScene({QStringLiteral("castings-detalle"),
              [](SceneContext &ctx) {
                  return shell(ctx, 4, castingsReady, [](QWidget *window) {
                      auto *s = seccion<CastingsScreen>(window);
                      // Opens the detail the way a user does, by tapping the first casting, so the
                      // list must hold at least one. The pause after it lets the sheet finish
                      // rising.
                      tap(s->grid(), 0);
                      settle(400);
                  });
              },
              true});
    addScene({QStringLiteral("castings-formulario"),
              [](SceneContext &ctx) {
                  return shell(ctx, 4, castingsReady, [](QWidget *window) {
                      auto *s = seccion<CastingsScreen>(window);
                      const CastingRecord c = s->model()->record(0);
                      // The form is pushed directly on the navigator that holds the castings
                      // screen, not opened through a button, so its route options have to be given
                      // here.
                      auto *nav = ui::Navigator::of(s);
                      ui::RouteOptions o;
                      o.kind = ui::RouteKind::BottomSheet;
                      // A factor of 1.0 lets the sheet grow to the full height, which a long form
                      // needs.
                      o.maxHeightFactor = 1.0;
                      nav->pushDetached(new CastingFormSheet(c), o);
                      settle(400);
                  });
              },
              true});
    addScene({QStringLiteral("modelos"),
              [](SceneContext &ctx) { return shell(ctx, 3, modelosReady); }, true});
    return true;
}();

} // namespace

} // namespace brivana::shots
