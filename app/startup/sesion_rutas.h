#pragma once

// The routes between the sessions: the one place that builds the three homes (the sign-in
// screen, the staff shell, the portal shell), so that no screen includes another session's
// home. Screens go through these functions; the root picks the home through them too.

#include <QCoro/QCoroTask>

class QWidget;

namespace brivana {

namespace ui {
class Navigator;
}

enum class Home { Staff, Portal, Login };

// A new home screen. The sign-in screen made at start-up builds its form later, once the
// fonts are registered.
QWidget *crearInicio(Home home, bool atStart = false);
// Whether the widget is that home.
bool esInicio(const QWidget *widget, Home home);

// After a sign-in: the staff or the portal home in place of the route holding `login`.
void irAlInicio(QWidget *login, Home home);
// The sign-in screen in place of the route holding `context`.
void irAlLogin(QWidget *context);
// Every route gives way to one new sign-in screen, which is returned.
QWidget *soloLogin(ui::Navigator *nav);
// The portal home once the first sign-in wizard is done: the portal shell the root already
// shows for the new session when it is the bottom route (the wizard just closes), else a new
// one alone.
void entrarAlPortal(QWidget *wizard);

// The staff sign-out: the confirmation sheet, then the sign-out, then the route holding
// `context` gives way to the sign-in (nothing when the root has replaced it already).
QCoro::Task<void> cerrarSesionEquipo(QWidget *context);

} // namespace brivana
