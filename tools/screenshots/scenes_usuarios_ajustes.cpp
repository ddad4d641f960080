// Scenes of the staff accounts and the settings inside the staff shell, against the demo
// server: the users list, the user form (new and edit), the lock, the settings screen and its
// three sheets.

#include "scene.h"

#include "screens/ajustes/ajustes_screen.h"
#include "screens/main_screen.h"
#include "screens/usuarios/usuario_form_screen.h"
#include "screens/usuarios/usuarios_screen.h"
#include "services/nav_bus.h"
#include "ui/card_grid_view.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

constexpr int kLoadMs = 8000;

// Goes through the widgets of this type and returns the first one on screen. If the first of two
// is hidden, the second is still found, which a single findChild would miss. Null means that none
// is visible.
template <class T> T *visible(QWidget *in)
{
    for (T *w : in->findChildren<T *>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// Meant for the windows built in shell(), where the navigator is a direct child of the window and
// holds the main screen.
ui::Navigator *navOf(QWidget *window)
{
    return window->findChild<ui::Navigator *>();
}

// The shell on a section; `then` runs once it is shown (and, for "Usuarios", loaded).
QWidget *shell(SceneContext &ctx, int section, std::function<void(QWidget *)> then = {})
{
    showUser("Valentina Ríos", "admin");
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(new MainScreen);
    ctx.afterShow.push_back([window, section, then] {
        NavBus::instance().goTo(section);
        // The users section is the one whose data is waited for: at least one row, and the grid
        // itself on screen. openForm relies on this when it reads record 0.
        if (section == 5)
            waitUntil(
                [window] {
                    auto *s = visible<UsuariosScreen>(window);
                    return s && s->model()->rowCount() > 0 && s->grid()->isVisible();
                },
                kLoadMs);
        // Applies to each section, so the screen has been laid out before `then` looks for visible
        // widgets in it.
        settle(150);
        if (then)
            then(window);
    });
    ctx.settleMs = 500;
    return window;
}

// Opens the user form over the shell from the visible users list, and does nothing if that list is
// not on screen. For editing it takes the first account; for a new one it fills in a name, an
// address and a role, so the picture shows a completed form.
void openForm(QWidget *window, bool edit)
{
    auto *s = visible<UsuariosScreen>(window);
    if (!s)
        return;
    // Left empty for a new account; a value makes it an edit of that account. The roles come from
    // the list screen, so the form needs no request of its own to get them here.
    std::optional<json::Object> cuenta;
    if (edit)
        cuenta = s->model()->record(0);
    auto *form = new UsuarioFormScreen(cuenta, s->roles());
    navOf(window)->pushDetached(form);
    settle(300);
    // An edit form is left as the account filled it.
    if (!edit) {
        form->findChild<QLineEdit *>(QStringLiteral("nombreField"))
            ->setText(QStringLiteral("Mariana Duque"));
        form->findChild<QLineEdit *>(QStringLiteral("emailField"))
            ->setText(QStringLiteral("mariana@brivana.test"));
        auto *combo = form->findChild<QComboBox *>(QStringLiteral("rolCombo"));
        // Index 1 is the second role, so the combo needs at least two entries.
        combo->setCurrentIndex(1);
        // Changing the index in code does not emit activated, which Qt keeps for a choice made by
        // the user, so it is emitted by hand for whatever listens to it.
        emit combo->activated(1);
    }
}

const bool registered = [] {
    addScene(
        {QStringLiteral("usuarios-lista"), [](SceneContext &ctx) { return shell(ctx, 5); }, true});
    addScene(
        {QStringLiteral("usuarios-form-nuevo"),
         [](SceneContext &ctx) { return shell(ctx, 5, [](QWidget *w) { openForm(w, false); }); },
         true});
    addScene({QStringLiteral("usuarios-form-sin-invitacion"),
              [](SceneContext &ctx) {
                  return shell(ctx, 5, [](QWidget *w) {
                      // The form must be open first, because the switch turned off next belongs to
                      // it.
                      openForm(w, false);
                      if (auto *sw = w->findChild<QCheckBox *>(QStringLiteral("invitarSwitch")))
                          sw->setChecked(false);
                  });
              },
              true});
    addScene(
        {QStringLiteral("usuarios-form-editar"),
         [](SceneContext &ctx) { return shell(ctx, 5, [](QWidget *w) { openForm(w, true); }); },
         true});
    addScene({QStringLiteral("usuarios-candado"),
              [](SceneContext &ctx) {
                  // The role is set before the screen is built. The users screen then stands alone
                  // in a navigator, without the shell around it, as a teacher would see it.
                  showUser("Tomás Herrera", "docente");
                  auto *window = new QWidget;
                  auto *layout = new QVBoxLayout(window);
                  layout->setContentsMargins(0, 0, 0, 0);
                  auto *nav = new ui::Navigator(window);
                  layout->addWidget(nav);
                  nav->pushDetached(new UsuariosScreen);
                  ctx.settleMs = 300;
                  // The signed-in user is shared beyond this window, so the administrator is put
                  // back for the scenes that follow.
                  ctx.restore = [] { showUser("Valentina Ríos", "admin"); };
                  return window;
              },
              true});
    addScene({QStringLiteral("ajustes"), [](SceneContext &ctx) { return shell(ctx, 6); }, true});
    addScene({QStringLiteral("ajustes-password"),
              [](SceneContext &ctx) {
                  return shell(ctx, 6, [](QWidget *w) {
                      auto *a = visible<AjustesScreen>(w);
                      if (!a)
                          return;
                      // The sheet is opened through the screen's own method and given time to
                      // appear before its field is looked up.
                      a->showCambiarPassword();
                      settle(300);
                      // Searched from the window, not from the settings screen, so the field is
                      // found wherever the sheet is placed.
                      if (auto *f = w->findChild<QLineEdit *>(QStringLiteral("nuevaField")))
                          f->setText(QStringLiteral("clave2026"));
                  });
              },
              true});
    addScene({QStringLiteral("ajustes-perfil"),
              [](SceneContext &ctx) {
                  return shell(ctx, 6, [](QWidget *w) {
                      auto *a = visible<AjustesScreen>(w);
                      if (!a)
                          return;
                      settle(300); // the phone fetch
                      // Comes after the pause, so the sheet opens once the fetch has had its time.
                      a->showEditarPerfil();
                      settle(300);
                      if (auto *f = w->findChild<QLineEdit *>(QStringLiteral("emailField")))
                          f->setText(QStringLiteral("valentina@brivana.test"));
                  });
              },
              true});
    addScene({QStringLiteral("ajustes-avatar"),
              [](SceneContext &ctx) {
                  return shell(ctx, 6, [](QWidget *w) {
                      // Nothing is typed into this sheet, so no pause follows; the scene's final
                      // 500 ms cover its opening.
                      if (auto *a = visible<AjustesScreen>(w))
                          a->showAvatarSheet();
                  });
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
