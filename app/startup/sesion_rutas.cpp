/*
 * Each change of session comes down to building a home with crearInicio and handing it to the
 * navigator, which swaps it for one route or clears the stack down to it. Where the navigator is
 * looked up from a widget, the route change is skipped when none is found.
 */
#include "startup/sesion_rutas.h"

#include "screens/auth/login_screen.h"
#include "screens/main_screen.h"
#include "screens/portal/portal_shell.h"
#include "services/auth_service.h"
#include "ui/navigator.h"
#include "widgets/hold_confirm_button.h"

#include <QPointer>

namespace brivana {

QWidget *crearInicio(Home home, bool atStart)
{
    switch (home) {
    case Home::Staff:
        return new MainScreen;
    case Home::Portal:
        return new PortalShell;
    case Home::Login:
        break;
    }
    // A value outside the enum also lands here, at the sign-in screen.
    return new LoginScreen(nullptr,
                           atStart ? LoginScreen::Form::Later : LoginScreen::Form::WithScreen);
}

bool esInicio(const QWidget *w, Home home)
{
    switch (home) {
    case Home::Staff:
        return qobject_cast<const MainScreen *>(w);
    case Home::Portal:
        return qobject_cast<const PortalShell *>(w);
    case Home::Login:
        return qobject_cast<const LoginScreen *>(w);
    }
    return false;
}

void irAlInicio(QWidget *login, Home home)
{
    if (ui::Navigator *nav = ui::Navigator::of(login))
        nav->replaceRoute(login, crearInicio(home));
}

void irAlLogin(QWidget *context)
{
    if (ui::Navigator *nav = ui::Navigator::of(context))
        nav->replaceRoute(context, crearInicio(Home::Login));
}

QWidget *soloLogin(ui::Navigator *nav)
{
    QWidget *login = crearInicio(Home::Login);
    nav->clearTo(login);
    return login;
}

void entrarAlPortal(QWidget *wizard)
{
    ui::Navigator *nav = ui::Navigator::of(wizard);
    if (!nav)
        return;
    for (int i = 0; i < nav->depth(); ++i)
        if (esInicio(nav->routeAt(i), Home::Portal)) {
            // Only a portal at the bottom lets the wizard simply close; one found higher up is
            // passed over, and clearTo then builds a new one.
            if (i == 0) {
                nav->popRoute(wizard);
                return;
            }
        }
    nav->clearTo(crearInicio(Home::Portal));
}

QCoro::Task<void> cerrarSesionEquipo(QWidget *context)
{
    // The widget may be deleted while the sheet is open; the guarded pointer then reads null and
    // the callback does nothing.
    QPointer<QWidget> self(context);
    return showLogoutDialog(
        context, [] { return AuthService::instance().logout(); },
        [self] {
            if (self)
                irAlLogin(self);
        });
}

} // namespace brivana
