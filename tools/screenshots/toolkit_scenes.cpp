// Scenes of the toolkit layer: the delete dialog, a bottom sheet, the side panel and the
// snack bars, each over a simple page.

#include "scene.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// Groups what a scene returns, the window, with what its callback needs, the navigator. It owns
// neither; the navigator is a child of the window.
struct Stage {
    QWidget *window;
    ui::Navigator *nav;
};

// Builds the plain page that the dialogs, panels and bars appear over: a title and three names. It
// needs no server and no signed-in user, so these pictures depend on the toolkit alone.
Stage stage()
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    auto *title = new QLabel(QStringLiteral("Personas"));
    AppText::setRole(title, TextRole::HeadlineSmall);
    col->addWidget(title);
    for (const char *name : {"Ana María Gómez", "Laura Restrepo", "Sofía Cardona"}) {
        auto *row = new QLabel(QString::fromUtf8(name));
        AppText::setRole(row, TextRole::BodyLarge);
        col->addWidget(row);
    }
    // Takes up the spare height, so the title and the rows stay together at the top.
    col->addStretch(1);
    nav->pushDetached(page);
    return {window, nav};
}

QWidget *panelContent(const QString &title)
{
    auto *w = new QWidget;
    auto *col = new QVBoxLayout(w);
    col->setContentsMargins(24, 20, 24, 24);
    auto *t = new QLabel(title);
    AppText::setRole(t, TextRole::TitleLarge);
    col->addWidget(t);
    auto *text =
        new QLabel(QStringLiteral("Contenido del panel: filtros, opciones o un formulario."));
    // Without wrapping, the label would ask for the width of the whole sentence and could stretch
    // a narrow panel.
    text->setWordWrap(true);
    AppText::setRole(text, TextRole::BodyMedium);
    col->addWidget(text);
    auto *apply = new QPushButton(QStringLiteral("Aplicar"));
    AppTheme::setButtonVariant(apply, ButtonVariant::Filled);
    col->addWidget(apply);
    col->addStretch(1);
    return w;
}

const bool registered = [] {
    addScene({QStringLiteral("toolkit-dialog"),
              [](SceneContext &ctx) {
                  Stage s = stage();
                  // The navigator pointer is copied, because the stage is a local that no longer
                  // exists when the callback runs. The same holds in the three scenes below.
                  ctx.afterShow.push_back([nav = s.nav] {
                      // Nothing answers the dialog, so it stays open for the picture.
                      ui::confirmDelete(nav->top(), QStringLiteral("Eliminar persona"),
                                        QStringLiteral("¿Eliminar a Ana María Gómez?"));
                  });
                  ctx.settleMs = 100;
                  return s.window;
              },
              true});
    addScene({QStringLiteral("toolkit-side-panel"),
              [](SceneContext &ctx) {
                  Stage s = stage();
                  ctx.afterShow.push_back([nav = s.nav] {
                      // The content is created inside the callback, at the moment it is shown, so
                      // no parentless widget is left waiting if the callback never runs.
                      ui::showSidePanel(nav->top(), panelContent(QStringLiteral("Filtros")));
                  });
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    addScene({QStringLiteral("toolkit-bottom-sheet"),
              [](SceneContext &ctx) {
                  Stage s = stage();
                  ctx.afterShow.push_back([nav = s.nav] {
                      ui::showBottomSheet(nav->top(), panelContent(QStringLiteral("Opciones")));
                  });
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    addScene({QStringLiteral("toolkit-snack-bars"),
              [](SceneContext &ctx) {
                  Stage s = stage();
                  // The bar is given the navigator itself, while the dialog, the panel and the
                  // sheet start from the page on top of it.
                  ctx.afterShow.push_back([nav = s.nav] {
                      ui::SnackOptions green;
                      // fromRgba keeps the colour's alpha, which the QColor constructor taking the
                      // same packed value would ignore.
                      green.background = QColor::fromRgba(AppColors::success);
                      ui::showSnackBar(nav, QStringLiteral("Persona eliminada"), green);
                  });
                  ctx.settleMs = 300;
                  return s.window;
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
