// Scenes of the people section inside the staff shell, against the demo server: the list,
// selection mode, an empty result, the filters sheet or panel, and the group flows.

#include "scene.h"

#include "screens/main_screen.h"
#include "screens/personas/persona_card.h"
#include "screens/personas/personas_screen.h"
#include "services/auth_service.h"
#include "services/nav_bus.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/record_list_model.h"
#include "widgets/bv_search_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

constexpr int kLoadMs = 8000;

// Finds the section at any depth, but gives null while it is hidden. Callers can thus treat "not
// built yet" and "not on screen yet" alike.
PersonasScreen *seccion(QWidget *in)
{
    auto *s = in->findChild<PersonasScreen *>();
    return s && s->isVisible() ? s : nullptr;
}

// Rows of the grid in view.
QList<int> cards(QWidget *in)
{
    // A hidden grid gives an empty list, the same as a grid with no rows, so a non-empty result
    // means that cards are really on screen.
    PersonasScreen *s = seccion(in);
    return s && s->grid()->isVisible() ? s->grid()->visibleRows() : QList<int>{};
}

// Every thumbnail in view that has an address has arrived or failed.
bool picturesSettled(QWidget *in)
{
    // No visible section means not settled, so a wait on this goes on. A visible section with no
    // cards counts as settled, because the loop has nothing to check; that is why personas() waits
    // for cards first.
    PersonasScreen *s = seccion(in);
    if (!s)
        return false;
    for (int row : cards(in)) {
        const QModelIndex i = s->model()->index(row);
        if (direccionFotoPersona(s->model()->record(row)).isEmpty())
            continue;
        // A failed picture counts as done, so one broken address does not hold up the wait. With
        // three cards, one without an address, one loaded and one failed, the result is true; a
        // single card with neither a picture nor a failure makes it false.
        if (!i.data(ui::RecordListModel::ThumbRole).isValid() &&
            !i.data(ui::RecordListModel::ThumbFailedRole).toBool())
            return false;
    }
    return true;
}

// A click in the middle of a card, as the pointer gives it.
void tap(PersonasScreen *s, int row)
{
    // A scroll area's mouse input arrives at its viewport, so the events are sent there and not to
    // the grid itself. sendEvent delivers before it returns, which lets the events live on the
    // stack and means the grid has handled the tap when this method ends.
    QWidget *vp = s->grid()->viewport();
    const QPointF at = s->grid()->cellRect(row).center();
    const QPointF global = vp->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &press);
    // The last button argument is the state after the event: Left while pressed, none once
    // released.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(vp, &release);
}

// The shell on "Personas" with the list loaded; `then` runs once it is.
QWidget *personas(SceneContext &ctx, const char *rol, std::function<void(QWidget *)> then = {})
{
    showUser("Valentina Ríos", rol);
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(new MainScreen);
    // The callback runs after this method has returned, so it holds copies of the window pointer
    // and of `then`.
    ctx.afterShow.push_back([window, then] {
        // The switch waits until the window is shown, and index 1 must be the people section:
        // cards() looks for that screen and stays empty while it is hidden.
        NavBus::instance().goTo(1);
        // Cards first, pictures second. The other way round, the picture check could pass on a
        // list that has no rows yet.
        waitUntil([window] { return !cards(window).isEmpty(); }, kLoadMs);
        waitUntil([window] { return picturesSettled(window); }, kLoadMs);
        if (then)
            then(window);
    });
    ctx.settleMs = 500;
    return window;
}

// Looks the button up by object name at any depth. The callers click the result straight away, so
// the name must exist in the window by then.
QPushButton *button(QWidget *in, const char *name)
{
    return in->findChild<QPushButton *>(QString::fromLatin1(name));
}

// Turns selection mode on with its button, then taps cards as a user would. Three scenes share
// this as their starting point, and each tap gets a short pause to be drawn.
void selectSome(QWidget *window)
{
    button(window, "selectButton")->click();
    settle(80);
    PersonasScreen *s = seccion(window);
    // Read once, after selection mode has settled, so the taps below refer to the same list of
    // rows.
    const QList<int> shown = cards(window);
    // These are positions among the cards in view, not model rows. With rows 4 to 8 in view, it
    // taps 4, 6 and 7. With three cards in view it taps the first and third, then stops at
    // position 3.
    for (int i : {0, 2, 3}) {
        if (i >= shown.size())
            break;
        tap(s, shown[i]);
        settle(80);
    }
}

const bool registered = [] {
    addScene({QStringLiteral("personas-lista"),
              [](SceneContext &ctx) { return personas(ctx, "admin"); }, true});
    addScene({QStringLiteral("personas-lista-docente"),
              [](SceneContext &ctx) { return personas(ctx, "docente"); }, true});
    addScene({QStringLiteral("personas-seleccion"),
              [](SceneContext &ctx) { return personas(ctx, "admin", selectSome); }, true});
    addScene({QStringLiteral("personas-sin-resultados"),
              [](SceneContext &ctx) {
                  return personas(ctx, "admin", [](QWidget *window) {
                      // The people section's own field: other sections have one too.
                      PersonasScreen *seccionPersonas = seccion(window);
                      if (auto *s = seccionPersonas ? seccionPersonas->findChild<BvSearchBar *>(
                                                          QStringLiteral("searchField"))
                                                    : nullptr) {
                          // As typed: the list follows the field's edits.
                          s->lineEdit()->setText(QStringLiteral("Zuleta Quintero"));
                          // setText emits textChanged but not textEdited, which Qt keeps for the
                          // user's own edits, so the signal is raised by hand.
                          emit s->lineEdit()->textEdited(s->lineEdit()->text());
                      }
                  });
              },
              true});
    addScene({QStringLiteral("personas-filtros-abiertos"),
              [](SceneContext &ctx) {
                  return personas(ctx, "admin", [](QWidget *window) {
                      button(window, "filtrosButton")->click();
                  });
              },
              true});
    addScene({QStringLiteral("personas-asignar-grupo"),
              [](SceneContext &ctx) {
                  return personas(ctx, "admin", [](QWidget *window) {
                      // The selection comes first, so the group is assigned to the people just
                      // tapped.
                      selectSome(window);
                      button(window, "asignarButton")->click();
                      // The list is looked up again on each check, because the sheet may not have
                      // built it yet. Being visible is not enough: it must also hold at least one
                      // group.
                      waitUntil(
                          [window] {
                              auto *list =
                                  window->findChild<QListWidget *>(QStringLiteral("grupoList"));
                              return list && list->isVisible() && list->count() > 0;
                          },
                          kLoadMs);
                      settle(300); // the sheet's rise
                  });
              },
              true});
    addScene({QStringLiteral("personas-retirar"),
              [](SceneContext &ctx) {
                  return personas(ctx, "admin", [](QWidget *window) {
                      PersonasScreen *s = seccion(window);
                      // Takes the first card in view whose person has a group, then stops. If the
                      // first two cards have no group and the third has one, the menu opens on the
                      // third. If none has one, the picture shows the plain list.
                      for (int row : cards(window)) {
                          if (json::text(s->model()->record(row), "grupo_nombre").isEmpty())
                              continue;
                          s->openMenu(row);
                          settle(100);
                          auto *menu = s->findChild<QMenu *>(QStringLiteral("cardMenu"));
                          // The action is found by name and triggered directly, so the scene does
                          // not depend on where the menu opened or on the order of its entries.
                          if (auto *a = menu ? menu->findChild<QAction *>(QStringLiteral("retirar"))
                                             : nullptr)
                              a->trigger();
                          break;
                      }
                  });
              },
              true});
    // The theme switched while the section is on screen: everything follows it.
    addScene({QStringLiteral("personas-tema-cambiado"),
              [](SceneContext &ctx) {
                  const ThemeMode otro =
                      ctx.mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
                  // Copied now, because the restore step runs later and must go back to the mode
                  // this scene started in.
                  const ThemeMode vuelta = ctx.mode;
                  QWidget *w = personas(ctx, "admin", [otro](QWidget *window) {
                      selectSome(window);
                      AppTheme::apply(*qApp, otro);
                  });
                  // Added after personas() has added its own callback, so in order of adding this
                  // pause follows the theme switch and gives the widgets time to repaint.
                  ctx.afterShow.push_back([] { settle(300); });
                  // The theme is applied to the whole application, not to this window, so without
                  // this step the scenes that follow would be drawn in the wrong mode.
                  ctx.restore = [vuelta] { AppTheme::apply(*qApp, vuelta); };
                  return w;
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
