// Scenes of the password recovery and invitation screen: each step, a refused code, the
// message boxes, and a request in flight.

#include "scene.h"

#include "screens/auth/recuperar_password_screen.h"

#include <chrono>

namespace brivana::shots {

namespace {

using Preview = RecuperarPasswordScreen::Preview;

// The address every step shows unless the scene passes its own to at().
const QString kEmail = QStringLiteral("valeria.rios@brivana.test");
const QString kCodeSent =
    QStringLiteral("Si el correo está registrado, te enviamos un código de 6 dígitos.");

// Builds the screen and hands it the whole state through preview(). The hour-long interval is set
// before that, so a countdown in the state, such as the 42 in codigo, cannot reach its first tick
// within the 400 ms settle.
QWidget *screen(SceneContext &ctx, bool invitacion, const Preview &state)
{
    auto *s = new RecuperarPasswordScreen(false, invitacion, state.email);
    // A still countdown: the scene shows the second it was given.
    s->setCountdownInterval(std::chrono::hours(1));
    s->preview(state);
    // Past the message boxes' 200 ms.
    ctx.settleMs = 400;
    return s;
}

// Only the step and the address are set here. Every other field keeps Preview's default, so a
// scene states just what differs.
Preview at(int paso, const QString &email = kEmail)
{
    Preview state;
    state.paso = paso;
    state.email = email;
    return state;
}

QWidget *correo(SceneContext &ctx)
{
    return screen(ctx, false, at(0));
}

// The domain has no dot. The message is set by hand and does not come from a check of the address.
QWidget *correoInvalido(SceneContext &ctx)
{
    Preview state = at(0, QStringLiteral("valeria.rios@brivana"));
    state.error = QStringLiteral("Escribe un correo válido");
    return screen(ctx, false, state);
}

QWidget *codigo(SceneContext &ctx)
{
    Preview state = at(1);
    state.info = kCodeSent;
    state.cuenta = 42;
    return screen(ctx, false, state);
}

// Shows the refusal and the earlier notice together, and leaves cuenta at its default.
QWidget *codigoIncorrecto(SceneContext &ctx)
{
    Preview state = at(1);
    state.codigo = QStringLiteral("482915");
    state.error = QStringLiteral("El código no es válido o ya venció.");
    state.info = kCodeSent;
    return screen(ctx, false, state);
}

// Starts at step 1, not 0: the invited address is already given.
QWidget *invitacion(SceneContext &ctx)
{
    return screen(ctx, true, at(1, QStringLiteral("camila.duarte@brivana.test")));
}

// The repeated password lacks the final 4, so the two fields differ.
QWidget *password(SceneContext &ctx)
{
    Preview state = at(2);
    state.codigo = QStringLiteral("482915");
    state.password = QStringLiteral("Pasarela24");
    state.repetir = QStringLiteral("Pasarela2");
    return screen(ctx, false, state);
}

// The passwords match here, and loading alone puts the form in its busy state.
QWidget *guardando(SceneContext &ctx)
{
    Preview state = at(2);
    state.codigo = QStringLiteral("482915");
    state.password = QStringLiteral("Pasarela.24");
    state.repetir = state.password;
    state.loading = true;
    return screen(ctx, false, state);
}

// The && chain stops at the first addScene that returns false, and the scenes after it are then
// not registered.
const bool registered =
    addScene({QStringLiteral("recuperar-correo"), correo, true}) &&
    addScene({QStringLiteral("recuperar-correo-invalido"), correoInvalido, true}) &&
    addScene({QStringLiteral("recuperar-codigo"), codigo, true}) &&
    addScene({QStringLiteral("recuperar-codigo-incorrecto"), codigoIncorrecto, true}) &&
    addScene({QStringLiteral("recuperar-invitacion"), invitacion, true}) &&
    addScene({QStringLiteral("recuperar-password"), password, true}) &&
    addScene({QStringLiteral("recuperar-guardando"), guardando, true});

} // namespace

} // namespace brivana::shots
