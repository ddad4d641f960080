// Scenes of the people section inside the staff shell, against the demo server: the list,
// selection mode, an empty result, the filters sheet or panel, and the group flows.

#include "scene.h"

#include "screens/main_screen.h"
#include "screens/personas/personas_screen.h"
#include "services/auth_service.h"
#include "services/nav_bus.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "widgets/bv_search_bar.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

constexpr int kLoadMs = 8000;

QList<QWidget *> cards(QWidget *in)
{
    QList<QWidget *> out;
    for (QWidget *w : in->findChildren<QWidget *>(QStringLiteral("personaCard")))
        if (w->isVisible())
            out.append(w);
    return out;
}

// Every thumbnail that has an address has loaded or failed.
bool picturesSettled(QWidget *in)
{
    for (auto *img : in->findChildren<ui::NetworkImage *>(QStringLiteral("thumbImage")))
        if (img->state() == ui::NetworkImage::State::Loading)
            return false;
    return true;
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
    ctx.afterShow.push_back([window, then] {
        NavBus::instance().goTo(1);
        waitUntil([window] { return !cards(window).isEmpty(); }, kLoadMs);
        waitUntil([window] { return picturesSettled(window); }, kLoadMs);
        if (then)
            then(window);
    });
    ctx.settleMs = 500;
    return window;
}

QPushButton *button(QWidget *in, const char *name)
{
    return in->findChild<QPushButton *>(QString::fromLatin1(name));
}

void selectSome(QWidget *window)
{
    button(window, "selectButton")->click();
    waitUntil(
        [window] {
            const QList<QWidget *> shown = cards(window);
            return !shown.isEmpty() &&
                   shown[0]->findChild<QCheckBox *>(QStringLiteral("selectCheck"));
        },
        kLoadMs);
    for (int i : {0, 2, 3}) {
        const QList<QWidget *> shown = cards(window);
        if (i >= shown.size())
            break;
        if (auto *check = shown[i]->findChild<QCheckBox *>(QStringLiteral("selectCheck")))
            check->click();
        // Each tick rebuilds the cards from the event loop.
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
                      if (auto *s =
                              window->findChild<BvSearchBar *>(QStringLiteral("searchField"))) {
                          // As typed: the list follows the field's edits.
                          s->lineEdit()->setText(QStringLiteral("Zuleta Quintero"));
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
                      selectSome(window);
                      button(window, "asignarButton")->click();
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
                      for (QWidget *card : cards(window)) {
                          if (auto *a = card->findChild<QAction *>(QStringLiteral("retirar"))) {
                              a->trigger();
                              break;
                          }
                      }
                  });
              },
              true});
    // The theme switched while the section is on screen: everything follows it.
    addScene({QStringLiteral("personas-tema-cambiado"),
              [](SceneContext &ctx) {
                  const ThemeMode otro =
                      ctx.mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark;
                  const ThemeMode vuelta = ctx.mode;
                  QWidget *w = personas(ctx, "admin", [otro](QWidget *window) {
                      selectSome(window);
                      AppTheme::apply(*qApp, otro);
                  });
                  ctx.afterShow.push_back([] { settle(300); });
                  ctx.restore = [vuelta] { AppTheme::apply(*qApp, vuelta); };
                  return w;
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
