// Scenes of the sign-in screen: both audiences, and a refused sign-in.

#include "scene.h"

#include "screens/auth/login_screen.h"

namespace brivana::shots {

namespace {

// Long enough for the card's entrance (910 ms) to end.
constexpr int kSettleMs = 1300;

// Builds the sign-in screen in a chosen state for the screenshot tool. The scene functions fill a
// LoginScreen::Preview and pass it here; it is applied through preview() rather than by typing,
// and the settle time is set so the picture waits for the entrance to end. The caller owns the
// returned screen. Registration happens at static initialisation, before main reads the list.
QWidget *login(SceneContext &ctx, const LoginScreen::Preview &state)
{
    auto *screen = new LoginScreen;
    screen->preview(state);
    ctx.settleMs = kSettleMs;
    return screen;
}

QWidget *equipo(SceneContext &ctx)
{
    // An empty Preview keeps the default state, which is the staff side.
    return login(ctx, {});
}

QWidget *portal(SceneContext &ctx)
{
    LoginScreen::Preview state;
    state.modoPortal = true;
    state.email = QStringLiteral("valentina.rios@brivana.test");
    return login(ctx, state);
}

QWidget *error(SceneContext &ctx)
{
    LoginScreen::Preview state;
    state.email = QStringLiteral("admin@brivana.test");
    state.password = QStringLiteral("equivocada");
    state.error = QStringLiteral("Correo o contraseña incorrectos");
    return login(ctx, state);
}

QWidget *portalError(SceneContext &ctx)
{
    LoginScreen::Preview state;
    state.modoPortal = true;
    state.email = QStringLiteral("estudiante@brivana.test");
    state.password = QStringLiteral("secreto");
    state.error = QStringLiteral("Error de conexión");
    return login(ctx, state);
}

QWidget *loading(SceneContext &ctx)
{
    LoginScreen::Preview state;
    state.email = QStringLiteral("admin@brivana.test");
    state.password = QStringLiteral("Brivana.Admin1");
    state.loading = true;
    return login(ctx, state);
}

// addScene returns true, so the && chain reaches its last entry; a false would skip the entries
// after it. The order here is the rendering order.
const bool registered = addScene({QStringLiteral("login-equipo"), equipo, true}) &&
                        addScene({QStringLiteral("login-portal"), portal, true}) &&
                        addScene({QStringLiteral("login-error"), error, true}) &&
                        addScene({QStringLiteral("login-portal-error"), portalError, true}) &&
                        addScene({QStringLiteral("login-cargando"), loading, true});

} // namespace

} // namespace brivana::shots
