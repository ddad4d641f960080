// Scenes of the portal's profile editor: clean, with an edit and its save bar, and a minor with
// the guardian section.

#include "scene.h"

#include "screens/portal/portal_perfil.h"
#include "theme/app_theme.h"

#include <QApplication>

#include <QLineEdit>
#include <QScrollArea>

namespace brivana::shots {

namespace {

// Builds the portal's profile editor from one hard-coded JSON person. personaDemo gives the adult
// or the minor variant, editor turns it into a screen and queues what must wait until it is shown,
// and the scene functions choose the flags. The theme scene adds a switch of the application theme
// around the same editor. Builders run once per theme and width, so each picture starts from a new
// screen.
constexpr int kSettleMs = 600;

json::Object personaDemo(bool menor)
{
    std::string text =
        R"({"id":7,"nombres":"Valentina","apellidos":"Ríos Mejía","telefono":"+57 300 123 4567",)"
        R"("ciudad":"Medellín","pais_nacionalidad":"Colombia","idiomas":"Español, Inglés",)"
        R"("estatura":"1.74","peso":"58","color_ojos":"Cafés","color_cabello":"Castaño",)"
        R"("tono_piel":"Trigueña","disponibilidad_tiempo":"media","disponibilidad_viajar":1,)"
        R"("alergias":"Penicilina","instagram":"https://www.instagram.com/valen.rios",)"
        R"("roles":["estudiante","modelo"],"grupo":{"nombre":"Sábados 9-12"},)"
        R"("correo":"valentina.rios@brivana.test",)"
        R"("emergencia":{"nombre":"Rosa Mejía","parentesco":"Madre","telefono":"311 222 3344"},)";
    // The text so far ends in a comma, so both endings must supply at least one key and the
    // closing brace. Only the minor gets an "acudiente".
    text += menor ? R"("fecha_nacimiento":"2010-05-04","acudiente":{"nombre":"Rosa Mejía"}})"
                  : R"("fecha_nacimiento":"2001-03-04"})";
    // A literal that does not parse becomes an empty object without any message, so a slip above
    // shows up as an empty form.
    return json::parseObject(QByteArray::fromStdString(text)).value_or(json::Object());
}

QWidget *editor(SceneContext &ctx, bool menor, bool sucio)
{
    auto *s = new PortalPerfilScreen(personaDemo(menor), []() -> QCoro::Task<void> { co_return; });
    // The person's city is "Medellín", so another value counts as an unsaved edit.
    if (sucio)
        s->control(QStringLiteral("ciudad"))->setText(QStringLiteral("Envigado"));
    // Scrolling needs real geometry, so it waits until the window is shown. Margins of 0 scroll no
    // further than needed.
    if (menor)
        ctx.afterShow.push_back([s] {
            if (auto *area = s->findChild<QScrollArea *>())
                area->ensureWidgetVisible(s->findChild<QWidget *>(QStringLiteral("acudiente")), 0,
                                          0);
        });
    ctx.settleMs = kSettleMs;
    return s;
}

QWidget *limpio(SceneContext &ctx)
{
    return editor(ctx, false, false);
}

QWidget *conCambios(SceneContext &ctx)
{
    return editor(ctx, false, true);
}

QWidget *menor(SceneContext &ctx)
{
    return editor(ctx, true, false);
}

// Built in the other theme, then switched to the scene's: every colour has to follow.
QWidget *temaCambiado(SceneContext &ctx)
{
    const ThemeMode mode = ctx.mode;
    AppTheme::apply(*qApp, mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark);
    QWidget *w = editor(ctx, false, false);
    // Besides testing the live switch, this puts the application back in the scene's theme. main
    // applies a theme once for all scenes, so without it the next ones would be drawn in the wrong
    // colours.
    ctx.afterShow.push_back([mode] { AppTheme::apply(*qApp, mode); });
    return w;
}

const bool registered =
    addScene({QStringLiteral("portal-perfil"), limpio, true}) &&
    addScene({QStringLiteral("portal-perfil-tema-cambiado"), temaCambiado, true}) &&
    addScene({QStringLiteral("portal-perfil-cambios"), conCambios, true}) &&
    addScene({QStringLiteral("portal-perfil-menor"), menor, true});

} // namespace

} // namespace brivana::shots
