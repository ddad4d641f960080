// Scenes of the self-service portal: every section of the shell for a student, a model and a
// student who is also a model, the photo viewer, the account section's dialogs and sheet, and
// each step of the first-sign-in wizard.

#include "scene.h"

#include "screens/portal/portal_shell.h"
#include "screens/portal/portal_widgets.h"
#include "screens/portal/primer_ingreso_screen.h"
#include "services/portal_auth_service.h"
#include "ui/navigator.h"
#include "ui/network_image.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// Builds the self-service portal's scenes against the running demo server. portal signs an account
// in and shows the shell on a chosen tab; wizard walks the first-sign-in screen to a given step by
// filling fields and clicking its buttons. Both place their page on a navigator and only queue the
// interaction in ctx.afterShow, which render runs once the window is visible. Fields and buttons
// are found by object name, so these scenes depend on the names the screens set.
struct Cuenta {
    const char *correo;
    const char *password;
};
constexpr Cuenta kEstudiante{"estudiante@brivana.test", "Portal.Estudiante1"};
constexpr Cuenta kModelo{"modelo@brivana.test", "Portal.Modelo1"};
constexpr Cuenta kAmbos{"ambos@brivana.test", "Portal.Ambos1"};

// Pending demo people, one per wizard scene, so each may be activated.
const char *const kPendientes[] = {"1040613851", "1030964972", "1040574207", "1040212298",
                                   "1010626872", "1048626000", "1143666607", "1031810368"};
int g_pendiente = 0;

QWidget *onNavigator(QWidget *page, ui::Navigator **navOut = nullptr)
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    // No margins, so the page fills the window to its edges. The caller owns the returned window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    nav->pushDetached(page);
    if (navOut)
        *navOut = nav;
    return window;
}

void signIn(const Cuenta &c)
{
    auto &portal = PortalAuthService::instance();
    // Blocks until the login finishes while events keep running. The result is not examined, so a
    // refused login shows only in the picture.
    QCoro::waitFor(portal.login(QString::fromLatin1(c.correo), QString::fromLatin1(c.password)));
}

// Waits until the shell's photos on screen have arrived.
void waitForPhotos(QWidget *root)
{
    waitUntil(
        [root] {
            // Images in hidden tabs do not hold up the wait, and one that failed counts as
            // finished. After 4 seconds the picture is taken with whatever has arrived.
            for (auto *img : root->findChildren<ui::NetworkImage *>())
                if (img->isVisible() && img->state() == ui::NetworkImage::State::Loading)
                    return false;
            return true;
        },
        4000);
}

QWidget *portal(SceneContext &ctx, const Cuenta &c, int tab,
                std::function<void(PortalShell *, ui::Navigator *)> then = {})
{
    // Done before the shell is constructed, so it starts with this account's session.
    signIn(c);
    auto *shell = new PortalShell;
    ui::Navigator *nav = nullptr;
    QWidget *window = onNavigator(shell, &nav);
    // Everything is captured by value because the step runs after this function has returned. The
    // pointers stay valid, as the window lives until the picture is saved.
    ctx.afterShow.push_back([shell, nav, tab, then] {
        // The tab is chosen only once the shell has loaded, and the pause after it lets the tab's
        // images appear before they are waited for.
        waitUntil([shell] { return !shell->isLoading(); }, 8000);
        shell->setTab(tab);
        settle(300);
        waitForPhotos(shell);
        settle(900); // the grid's thumbnails
        // An extra step, if given, sees the finished tab. What it opens has the settle time below
        // to appear.
        if (then)
            then(shell, nav);
    });
    ctx.settleMs = 500;
    return window;
}

void clickNamed(QWidget *in, const QString &name)
{
    // A name that matches no button is passed over quietly, leaving the scene at the step before.
    if (auto *b = in->findChild<QAbstractButton *>(name))
        b->click();
}

QLineEdit *edit(QWidget *in, const char *name)
{
    // "documento" finds "documentoEdit". The callers use the result without a check, so the field
    // has to exist.
    return in->findChild<QLineEdit *>(QString::fromLatin1(name) + "Edit");
}

// The wizard taken to `paso` through its own buttons.
QWidget *wizard(SceneContext &ctx, int paso, bool withError)
{
    auto *w = new PrimerIngresoScreen;
    QWidget *window = onNavigator(w);
    // Picked when the scene is built and captured by value, so the queued step keeps its own
    // document even after later scenes advance the counter.
    const QString doc = QString::fromLatin1(kPendientes[g_pendiente++ % std::size(kPendientes)]);
    ctx.afterShow.push_back([w, paso, withError, doc] {
        // Waits for the wizard's requests to finish, for at most 8 seconds.
        const auto esperar = [w] { waitUntil([w] { return !w->cargando(); }, 8000); };
        // The steps below are cumulative: reaching paso 3 passes through 0, 1 and 2, and each
        // stage returns when it is the one wanted. Here a short number is submitted to bring up
        // the error.
        if (paso == 0 && withError) {
            edit(w, "documento")->setText(QStringLiteral("1234"));
            clickNamed(w, QStringLiteral("buscarme"));
            return;
        }
        if (paso == 0)
            return;
        edit(w, "documento")->setText(doc);
        clickNamed(w, QStringLiteral("buscarme"));
        esperar();
        settle(450);
        if (paso == 1)
            return;
        clickNamed(w, QStringLiteral("siSoyYo"));
        settle(450);
        if (paso == 2) {
            if (withError) {
                edit(w, "correo")->setText(QStringLiteral("correo@"));
                clickNamed(w, QStringLiteral("confirmarCorreo"));
            }
            return;
        }
        // The e-mail field is left as the wizard filled it; only the error scene above overwrites
        // it, with an incomplete address.
        clickNamed(w, QStringLiteral("confirmarCorreo"));
        settle(450);
        edit(w, "password")->setText(QStringLiteral("Pasarela2026"));
        // The error scene repeats the password wrongly, "Pasarela" against "Pasarela2026", and
        // submits it. The plain scene leaves the second field empty and does not submit.
        edit(w, "password2")->setText(withError ? QStringLiteral("Pasarela") : QString());
        if (paso == 3) {
            if (withError)
                clickNamed(w, QStringLiteral("activarCuenta"));
            return;
        }
        edit(w, "password2")->setText(QStringLiteral("Pasarela2026"));
        // Performs the activation on the demo server, which is why the wizard draws on several
        // pending people.
        clickNamed(w, QStringLiteral("activarCuenta"));
        esperar();
    });
    ctx.settleMs = 750;
    return window;
}

// A lambda called on the spot, so a loop can register scenes during static initialisation.
const bool registered = [] {
    const char *const kTabs[] = {"inicio", "polaroids", "castings", "perfil", "mas"};
    for (int t = 0; t < 5; ++t) {
        // The tab's position in kTabs is the index given to setTab, so the two orders must agree.
        // t is captured by value because the builder runs long after the loop.
        addScene({QStringLiteral("portal-estudiante-%1").arg(kTabs[t]),
                  [t](SceneContext &ctx) { return portal(ctx, kEstudiante, t); }, true});
    }
    addScene({QStringLiteral("portal-modelo-inicio"),
              [](SceneContext &ctx) { return portal(ctx, kModelo, 0); }, true});
    addScene({QStringLiteral("portal-modelo-polaroids"),
              [](SceneContext &ctx) { return portal(ctx, kModelo, 1); }, true});
    addScene({QStringLiteral("portal-ambos-inicio"),
              [](SceneContext &ctx) { return portal(ctx, kAmbos, 0); }, true});
    addScene({QStringLiteral("portal-ambos-polaroids"),
              [](SceneContext &ctx) { return portal(ctx, kAmbos, 1); }, true});
    addScene({QStringLiteral("portal-visor"),
              [](SceneContext &ctx) {
                  return portal(ctx, kModelo, 0, [](PortalShell *shell, ui::Navigator *) {
                      // With no photos in the book the viewer is not opened and the scene shows
                      // the home tab.
                      if (!shell->book().empty())
                          portal::verFotoPortal(shell,
                                                portal::urlDe(shell->book().front().as_object()));
                      settle(1200);
                  });
              },
              true});
    addScene({QStringLiteral("portal-mas-password"),
              [](SceneContext &ctx) {
                  return portal(ctx, kEstudiante, 4, [](PortalShell *shell, ui::Navigator *) {
                      // The row is looked up as a plain QWidget, which clickNamed would not find,
                      // by a name that includes its visible label. Sending just a left-button
                      // release is enough to trigger it.
                      if (auto *f = shell->findChild<QWidget *>("fila:Cambiar contraseña")) {
                          QMouseEvent e(QEvent::MouseButtonRelease, QPointF(10, 10),
                                        QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                                        Qt::NoModifier);
                          QCoreApplication::sendEvent(f, &e);
                      }
                  });
              },
              true});
    addScene({QStringLiteral("portal-mas-ayuda"),
              [](SceneContext &ctx) {
                  return portal(ctx, kEstudiante, 4, [](PortalShell *shell, ui::Navigator *) {
                      if (auto *f = shell->findChild<QWidget *>("fila:Ayuda y contacto")) {
                          QMouseEvent e(QEvent::MouseButtonRelease, QPointF(10, 10),
                                        QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                                        Qt::NoModifier);
                          QCoreApplication::sendEvent(f, &e);
                      }
                  });
              },
              true});
    addScene({QStringLiteral("portal-mas-eliminar"),
              [](SceneContext &ctx) {
                  return portal(ctx, kEstudiante, 4, [](PortalShell *shell, ui::Navigator *) {
                      if (auto *f = shell->findChild<QWidget *>("fila:Eliminar mi cuenta")) {
                          QMouseEvent e(QEvent::MouseButtonRelease, QPointF(10, 10),
                                        QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                                        Qt::NoModifier);
                          QCoreApplication::sendEvent(f, &e);
                      }
                  });
              },
              true});
    // File names count the steps from 1 and paso from 0, so "primer-ingreso-3-correo" is paso 2.
    // The flag selects the error variant of a step.
    addScene({QStringLiteral("primer-ingreso-1-documento"),
              [](SceneContext &ctx) { return wizard(ctx, 0, false); }, true});
    addScene({QStringLiteral("primer-ingreso-1-error"),
              [](SceneContext &ctx) { return wizard(ctx, 0, true); }, true});
    addScene({QStringLiteral("primer-ingreso-2-confirmar"),
              [](SceneContext &ctx) { return wizard(ctx, 1, false); }, true});
    addScene({QStringLiteral("primer-ingreso-3-correo"),
              [](SceneContext &ctx) { return wizard(ctx, 2, false); }, true});
    addScene({QStringLiteral("primer-ingreso-3-error"),
              [](SceneContext &ctx) { return wizard(ctx, 2, true); }, true});
    addScene({QStringLiteral("primer-ingreso-4-password"),
              [](SceneContext &ctx) { return wizard(ctx, 3, false); }, true});
    addScene({QStringLiteral("primer-ingreso-4-error"),
              [](SceneContext &ctx) { return wizard(ctx, 3, true); }, true});
    addScene({QStringLiteral("primer-ingreso-5-exito"),
              [](SceneContext &ctx) { return wizard(ctx, 4, false); }, true});
    return true;
}();

} // namespace

} // namespace brivana::shots
