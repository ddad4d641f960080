// Scenes of the people list's filters bar and filters sheet (a bottom sheet when narrow, a
// side panel when wide).

#include "scene.h"

#include "screens/personas/widgets/personas_filtros_bar.h"
#include "screens/personas/widgets/personas_filtros_sheet.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// Text that does not parse becomes an empty object instead of an error, so a typo in the demo data
// below shows up as a blank record.
boost::json::object obj(const QString &text)
{
    return json::parseObject(text.toUtf8()).value_or(boost::json::object());
}

// Five fixed people, so the filter scenes need no server. They share some values and differ in
// others: green eyes appear twice, one person has no role and no group, and one is marked as a
// minor.
QList<PersonaRecord> demoPersonas()
{
    // Each record is several literals that the compiler joins, with a comma only after its last
    // piece. Dropping that comma would join two records into one string.
    const char *rows[] = {
        R"({"id":1,"nombres":"Ana María","apellidos":"Gómez","roles":["modelo"],"grupo_id":1,)"
        R"("division":"Mujer","foto_principal":"a.jpg","estatura":172,"color_ojos":"Verdes",)"
        R"("color_cabello":"Castaño","tono_piel":"Trigueña","ciudad":"Medellín",)"
        R"("fecha_nacimiento":"2001-04-02","portal_activado_en":"2024-02-01"})",
        R"({"id":2,"nombres":"Laura","apellidos":"Restrepo","roles":["estudiante"],"grupo_id":2,)"
        R"("division":"Adolescente","es_menor_edad":true,"estatura":160,"color_ojos":"Cafés",)"
        R"("color_cabello":"Negro","tono_piel":"Blanca","ciudad":"Bogotá",)"
        R"("fecha_nacimiento":"2011-08-12"})",
        R"({"id":3,"nombres":"Sofía","apellidos":"Cardona","roles":["modelo","estudiante"],)"
        R"("grupo_id":1,"division":"Mujer","estatura":178,"color_ojos":"Miel",)"
        R"("color_cabello":"Rubio","tono_piel":"Blanca","ciudad":"Medellín",)"
        R"("fecha_nacimiento":"1999-01-20","foto_principal":"s.jpg"})",
        R"({"id":4,"nombres":"Juan","apellidos":"Pérez","roles":[],"division":"Hombre",)"
        R"("estatura":182,"color_ojos":"Cafés","color_cabello":"Negro","tono_piel":"Morena",)"
        R"("ciudad":"Cali","fecha_nacimiento":"1996-06-06"})",
        R"({"id":5,"nombres":"Pedro","apellidos":"Ruiz","roles":["modelo"],"grupo_id":3,)"
        R"("division":"Hombre","estatura":188,"color_ojos":"Verdes","color_cabello":"Castaño",)"
        R"("tono_piel":"Trigueña","ciudad":"Bogotá","fecha_nacimiento":"1994-02-02"})",
    };
    QList<PersonaRecord> out;
    // The literals hold accented letters as UTF-8 bytes, so they are decoded explicitly before
    // parsing.
    for (const char *r : rows)
        out.append(obj(QString::fromUtf8(r)));
    return out;
}

// The ids 1 to 3 are the ones that the demo people carry in grupo_id, so each person with a group
// has a match here. Only the third is marked as graduated, and one person belongs to it.
QList<boost::json::object> demoGrupos()
{
    return {obj(QStringLiteral(R"({"id":1,"nombre":"Pasarela 2025","graduado":false})")),
            obj(QStringLiteral(R"({"id":2,"nombre":"Fotografía sábados","graduado":false})")),
            obj(QStringLiteral(R"({"id":3,"nombre":"Actuación 2023","graduado":true})"))};
}

// Starts from the default filter and sets four criteria. Of the demo people, only id 1 meets all
// four: a model with green eyes, in group 1, 172 tall. Id 5 shares the role and the eyes, but is
// in group 3 and, at 188, above the range.
PersonasFiltro demoFiltro()
{
    PersonasFiltroCambios c;
    c.rol = QStringLiteral("modelo");
    c.ojos = QStringList{QStringLiteral("Verdes")};
    c.grupos = QList<qint64>{1};
    c.estatura = RangoNum{165, 185};
    return PersonasFiltro::porDefecto().copyWith(c);
}

// Plain pointers with no ownership: the navigator is a child of the window and goes with it.
struct Stage {
    QWidget *window;
    ui::Navigator *nav;
};

// Builds the page that the sheet opens over: the filters bar at the top, showing the same demo
// filter that the sheet receives, and empty space below. The bar's last argument follows the
// width, 32 when wide and 16 otherwise.
Stage stage(const SceneContext &ctx)
{
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(
        new PersonasFiltrosBar(demoFiltro(), demoGrupos(), {}, {}, {}, ctx.wide() ? 32 : 16));
    col->addStretch(1);
    nav->pushDetached(page);
    return {window, nav};
}

const bool registered = [] {
    addScene({QStringLiteral("personas-filtros-bar"),
              [](SceneContext &ctx) {
                  // Stacks the bar twice, with the default filter above and the demo filter below,
                  // so one picture shows both states. Nothing opens over it, so it needs no
                  // navigator.
                  auto *w = new QWidget;
                  auto *col = new QVBoxLayout(w);
                  col->setContentsMargins(0, 0, 0, 16);
                  col->setSpacing(0);
                  col->addWidget(new PersonasFiltrosBar(PersonasFiltro::porDefecto(), demoGrupos(),
                                                        {}, {}, {}, ctx.wide() ? 32 : 16));
                  col->addWidget(new PersonasFiltrosBar(demoFiltro(), demoGrupos(), {}, {}, {},
                                                        ctx.wide() ? 32 : 16));
                  col->addStretch(1);
                  return w;
              },
              true});
    addScene({QStringLiteral("personas-filtros-sheet"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  // The stage is a local that is gone when the callback runs, so the navigator
                  // pointer is copied out of it. The sheet opens from the page on top of the
                  // navigator once the window is shown.
                  ctx.afterShow.push_back([nav = s.nav] {
                      mostrarFiltros(nav->top(), demoFiltro(), demoPersonas(), demoGrupos());
                  });
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    // The end of the page: the value sections and the yes/no rows.
    addScene(
        {QStringLiteral("personas-filtros-sheet-end"),
         [](SceneContext &ctx) {
             Stage s = stage(ctx);
             ctx.afterShow.push_back([nav = s.nav] {
                 mostrarFiltros(nav->top(), demoFiltro(), demoPersonas(), demoGrupos());
             });
             // A second callback, added after the one that opens the sheet, because the scroll
             // area does not exist before that. Setting the bar to its own maximum reaches the end
             // whatever the content's height; if the area is not found, the sheet stays at its
             // top.
             ctx.afterShow.push_back([nav = s.nav] {
                 if (auto *scroll = nav->findChild<QScrollArea *>(QStringLiteral("filtrosScroll")))
                     scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
             });
             ctx.settleMs = 400;
             return s.window;
         },
         true});
    // Returned only to give the constant a value; the addScene calls above are what matters, and
    // they run during static initialisation.
    return true;
}();

} // namespace

} // namespace brivana::shots
