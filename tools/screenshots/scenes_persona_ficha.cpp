// Scenes of one person against the demo server: the form (new, editing, with its error banner),
// the detail with its photo strips, a long name and a long group name, and the polaroid sheet's
// preview. The polaroid scene also writes its PDF where BRIVANA_POLAROID_PDF says, for a PNG of
// the page.

#include "scene.h"

#include "screens/personas/persona_detalle_screen.h"
#include "screens/personas/persona_form_screen.h"
#include "screens/personas/polaroid_preview_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "ui/navigator.h"
#include "widgets/bv_text_field.h"

#include <QFile>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace brivana::shots {

namespace {

// Passed to each waitUntil below as its limit in milliseconds, so one slow answer from the demo
// server has 8 seconds to arrive.
constexpr int kLoadMs = 8000;
// The person behind the edit form, the error form, the polaroid sheet and, through detalle's
// default argument, two of the detail scenes. Changing it changes those pictures together.
const QString kSara = QStringLiteral("1045678901");

// Fetches the whole people list and scans it for the first record with this document number. A
// failed request, a body that does not parse and a number that is not in the list give the same
// result, an empty record. A body that does parse must hold "personas", because at() throws on a
// missing key.
PersonaRecord fila(const QString &documento)
{
    // waitFor runs an event loop until the request ends, so a scene can build its screen from the
    // result in plain sequential code.
    const auto r = QCoro::waitFor(
        AuthService::instance().get(QStringLiteral("/desktop/api/listar_personas.php")));
    if (!r)
        return {};
    const auto doc = json::parseObject(r->body);
    if (!doc)
        return {};
    for (const auto &p : doc->at("personas").as_array())
        if (json::text(p.as_object(), "numero_identificacion") == documento)
            return p.as_object();
    return {};
}

// The navigator fills a bare window with no margins, so the screen reaches the window's edges. The
// window has no parent here and owns the navigator.
QWidget *inNavigator(QWidget *screen)
{
    showUser("Valentina Ríos", "admin");
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(screen);
    return window;
}

// With no record the form is for a new person, with one it edits that person. The error variant
// works after the window is shown: it waits for the load, types an address with no dot after the
// @, then saves. The save runs even if the field is not found.
QWidget *form(SceneContext &ctx, std::optional<PersonaRecord> p, bool error)
{
    auto *f = new PersonaFormScreen(std::move(p));
    ctx.afterShow.push_back([f, error] {
        waitUntil([f] { return !f->loadingFull(); }, kLoadMs);
        if (error) {
            if (auto *g = f->findChild<BvTextField *>(QStringLiteral("field_acudiente.correo")))
                g->lineEdit()->setText(QStringLiteral("acudiente@correo"));
            f->guardar();
        }
    });
    ctx.settleMs = 400;
    return inNavigator(f);
}

QWidget *detalle(SceneContext &ctx, int scrollTo, const QString &documento = kSara)
{
    auto *d = new PersonaDetalleScreen(fila(documento));
    ctx.afterShow.push_back([d, scrollTo] {
        // The person and both photo strips must be in before scrolling, because the scroll bar's
        // range depends on the height of the content.
        waitUntil(
            [d] {
                return !d->loading() && !d->loadingFotos(QStringLiteral("polaroid")) &&
                       !d->loadingFotos(QStringLiteral("book"));
            },
            kLoadMs);
        settle(1200); // the thumbnails
        // Zero leaves the page at the top. Qt clamps a value beyond the bar's range: with a
        // maximum of 300, asking for 420 lands at 300.
        if (scrollTo > 0)
            if (auto *s = d->findChild<QScrollArea *>(QStringLiteral("detalleScroll")))
                s->verticalScrollBar()->setValue(scrollTo);
    });
    ctx.settleMs = 600;
    return inNavigator(d);
}

// A detail screen that is never shown serves as the loader here. The wait therefore happens while
// the scene is being built, since the preview's constructor needs the person and the photos.
QWidget *polaroidScene(SceneContext &ctx)
{
    auto *d = new PersonaDetalleScreen(fila(kSara));
    waitUntil([d] { return !d->loading() && !d->loadingFotos(QStringLiteral("polaroid")); },
              kLoadMs);
    // Both arguments are read from d while it is still alive, so this line has to stay above the
    // delete.
    auto *p = new PolaroidPreviewScreen(d->shown(), d->fotos(QStringLiteral("polaroid")));
    delete d;
    ctx.afterShow.push_back([p] {
        waitUntil([p] { return !p->loading(); }, kLoadMs);
        // An unset variable reads as an empty string, so an ordinary run writes no file. When the
        // path cannot be opened, the PDF is skipped and the scene goes on.
        const QString pdf = qEnvironmentVariable("BRIVANA_POLAROID_PDF");
        if (!pdf.isEmpty()) {
            QFile f(pdf);
            if (f.open(QIODevice::WriteOnly))
                f.write(p->buildPdf());
        }
    });
    ctx.settleMs = 400;
    return inNavigator(p);
}

// The scenes are added as a side effect of initialising this constant. The value itself carries
// nothing, and the lambdas run later, when a scene is built.
const bool registered = [] {
    addScene({QStringLiteral("persona-form-nueva"),
              [](SceneContext &ctx) { return form(ctx, std::nullopt, false); }, true});
    addScene({QStringLiteral("persona-form-editar"),
              [](SceneContext &ctx) { return form(ctx, fila(kSara), false); }, true});
    addScene({QStringLiteral("persona-form-error"),
              [](SceneContext &ctx) { return form(ctx, fila(kSara), true); }, true});
    addScene({QStringLiteral("persona-detalle"), [](SceneContext &ctx) { return detalle(ctx, 0); },
              true});
    // A second name line and a group tag too long for one line beside the phone-width photo.
    addScene({QStringLiteral("persona-detalle-nombre-largo"),
              [](SceneContext &ctx) { return detalle(ctx, 0, QStringLiteral("1135224138")); },
              true});
    addScene({QStringLiteral("persona-detalle-grupo-largo"),
              [](SceneContext &ctx) { return detalle(ctx, 0, QStringLiteral("1100405708")); },
              true});
    addScene({QStringLiteral("persona-detalle-fotos"),
              [](SceneContext &ctx) { return detalle(ctx, ctx.wide() ? 420 : 520); }, true});
    addScene({QStringLiteral("polaroid-preview"), polaroidScene, true});
    return true;
}();

} // namespace

} // namespace brivana::shots
