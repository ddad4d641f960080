// Scenes of the academy's attendance and grades: the attendance tab and its sheet, the grades
// tab, the grade editor and a student's academic record from the demo server.

#include "scene.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/notas_tab.h"
#include "screens/grupos/notas_view.h"
#include "services/session_requests.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_card.h"

#include <QCoro/QCoroTask>

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace brivana::shots {

namespace {

// Text that does not parse gives an empty object, with no error. A typo in a fixture below
// therefore shows up as an empty scene, not as a failed run.
boost::json::object obj(const char *text)
{
    return json::parseObject(QByteArray(text)).value_or(boost::json::object());
}

// Five students and eight Monday or Wednesday classes, read against the day that stage() pins,
// 2026-05-11. The classes up to 05-04 have attendance, 05-06 is past without any, 05-11 is the
// pinned day itself and 05-13 lies ahead. The record of 05-04 also lists id 9, which is not among
// the students. Moving the pinned day or a date changes which of these cases the scenes show.
const char *const kDetalle = R"({"ok":true,
    "grupo":{"id":1,"nombre":"Pasarela 2025","calendario":"A","dias_semana":"Lunes, Miércoles",
             "fecha_inicio":"2026-03-02","semestre":"II"},
    "estudiantes":[{"id":1,"nombre":"Ana María Gómez"},{"id":2,"nombre":"Laura Restrepo"},
                   {"id":3,"nombre":"Sofía Cardona"},{"id":4,"nombre":"Valentina Ríos"},
                   {"id":5,"nombre":"Camila Duque"}],
    "clases":[{"fecha":"2026-04-20"},{"fecha":"2026-04-22"},{"fecha":"2026-04-27"},
              {"fecha":"2026-04-29"},{"fecha":"2026-05-04"},{"fecha":"2026-05-06"},
              {"fecha":"2026-05-11"},{"fecha":"2026-05-13"}],
    "asistencias":[{"fecha":"2026-04-20","presentes":[1,2,3,4,5]},
                   {"fecha":"2026-04-22","presentes":[1,2,4]},
                   {"fecha":"2026-04-27","presentes":[1,2,3,4]},
                   {"fecha":"2026-04-29","presentes":[2]},
                   {"fecha":"2026-05-04","presentes":[1,3,4,5,9]}]})";

// Grades are text, and one uses a decimal comma ("3,8") where the others have a dot or no
// decimals. The rows are sparse on purpose of coverage: one student has a second semester, and
// items 2 and 3 appear without the items before them.
const char *const kNotas = R"([
    {"estudiante_id":1,"estudiante_nombre":"Ana María Gómez","semestre":1,"area":"cognitivo","item":1,"nota":"4.5"},
    {"estudiante_id":1,"estudiante_nombre":"Ana María Gómez","semestre":1,"area":"procedimental","item":1,"nota":"4"},
    {"estudiante_id":1,"estudiante_nombre":"Ana María Gómez","semestre":1,"area":"actitudinal","item":1,"nota":"5"},
    {"estudiante_id":1,"estudiante_nombre":"Ana María Gómez","semestre":2,"area":"cognitivo","item":1,"nota":"3,8"},
    {"estudiante_id":2,"estudiante_nombre":"Laura Restrepo","semestre":1,"area":"cognitivo","item":1,"nota":"3"},
    {"estudiante_id":2,"estudiante_nombre":"Laura Restrepo","semestre":1,"area":"procedimental","item":2,"nota":"3.4"},
    {"estudiante_id":3,"estudiante_nombre":"Sofía Cardona","semestre":1,"area":"cognitivo","item":1,"nota":"2.5"},
    {"estudiante_id":3,"estudiante_nombre":"Sofía Cardona","semestre":1,"area":"actitudinal","item":3,"nota":"2"}])";

// What stage() hands to a scene: the window to return from the builder, the navigator to push
// further screens on, and the first page, whose layout takes the widget under test. The pointers
// do not own anything; the widgets belong to the window's tree.
struct Stage {
    QWidget *window;
    ui::Navigator *nav;
    QWidget *page;
};

// Sets up a bare window with a navigator and one empty page, without the staff shell, and pins
// today's date for the academy code.
Stage stage(SceneContext &ctx)
{
    // Pinned before the caller builds its widgets, so those that read the day in their constructor
    // get this one too.
    academia::fijarHoyParaPruebas(QStringLiteral("2026-05-11"));
    // The pinned day is shared by the whole process, while detalle() needs the real one, so it has
    // to be undone after the grab. A scene that calls stage() must not assign its own ctx.restore,
    // or this step is lost and the day stays pinned for the scenes that follow.
    ctx.restore = [] { academia::fijarHoyParaPruebas({}); };
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    nav->pushDetached(page);
    return {window, nav, page};
}

// Turns kNotas into the list that NotasTab takes. The parse result is used without a check, so
// kNotas must stay a valid JSON array that holds only objects.
QList<json::Object> notasDemo()
{
    QList<json::Object> out;
    const auto lista = json::parse(QByteArray(kNotas));
    for (const auto &v : lista->as_array())
        out << v.as_object();
    return out;
}

// The first student of the demo's first group with a record, as the academic record opens.
std::optional<std::pair<qint64, qint64>> primerEstudiante(QString &nombre)
{
    // A scene builder is a plain function and cannot co_await, so waitFor runs an event loop until
    // the reply is in.
    const auto grupos = QCoro::waitFor(
        AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
    const auto lista = okList(grupos, "grupos");
    if (!lista)
        return std::nullopt;
    // Asks for one group at a time, in list order, and stops at the first that has students. A
    // group whose request fails or whose list is empty is passed over, so one bad reply does not
    // end the search.
    for (const auto &g : json::objectsOf(*lista)) {
        const QString id = json::text(g, "id");
        const auto reply = QCoro::waitFor(AuthService::instance().get(
            QStringLiteral("/desktop/api/ver_grupo.php"), {{QStringLiteral("id"), id}}));
        const auto estudiantes = okList(reply, "estudiantes");
        if (!estudiantes || estudiantes->empty())
            continue;
        const auto e = json::objectsOf(*estudiantes).value(0);
        // nombre is written only on success. Otherwise the caller's own text, "Estudiante", stays
        // in place.
        nombre = json::text(e, "nombre");
        // The student's id comes first, then the group's. A missing id becomes 0, the same value
        // the callers use when no student was found.
        return std::pair{json::idOf(e).value_or(0), json::idOf(g).value_or(0)};
    }
    return std::nullopt;
}

// The group detail of the demo's first active group, on a tab, with today's real date.
QWidget *detalle(SceneContext &ctx, int tab, bool sheet)
{
    // Builds its own window instead of calling stage(), because the demo server's classes are read
    // against the real date.
    auto *window = new QWidget;
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *nav = new ui::Navigator(window);
    layout->addWidget(nav);
    const auto grupos = QCoro::waitFor(
        AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php")));
    // Stays empty if the request fails or each group has graduated, and the screen is then built
    // from an empty object.
    json::Object grupo;
    // The loop has no break. The grupo.empty() test is what keeps the first group that has not
    // graduated, since later ones find it already filled.
    if (const auto lista = okList(grupos, "grupos"))
        for (const auto &g : json::objectsOf(*lista))
            if (grupo.empty() && !json::isTrueOr1(g, "graduado"))
                grupo = g;
    auto *d = new GrupoDetalleScreen(grupo);
    nav->pushDetached(d);
    // The order matters: the load has to finish before the tab is chosen, and the tab has to be in
    // place before the button is clicked. After 5 s the steps go on even if the screen is still
    // loading. A null fab() leaves the tab without its sheet.
    ctx.afterShow.push_back([d, tab, sheet] {
        waitUntil([d] { return !d->isLoading(); }, 5000);
        d->tabs()->setCurrentIndex(tab);
        settle(200);
        if (sheet && d->fab())
            d->fab()->click();
    });
    ctx.settleMs = 500;
    return window;
}

// The lambda lets a list of statements run as a static initialiser, so the scenes are registered
// at program start. The results of addScene are ignored, and registered is true in any case.
const bool registered = [] {
    addScene(
        {QStringLiteral("grupo-detalle-asistencias"),
         [](SceneContext &ctx) { return detalle(ctx, GrupoDetalleScreen::Asistencias, false); },
         true});
    addScene({QStringLiteral("grupo-detalle-asistencia-sheet"),
              [](SceneContext &ctx) { return detalle(ctx, GrupoDetalleScreen::Asistencias, true); },
              true});
    // A snack bar over the attendance tab: it stands above the floating button.
    addScene({QStringLiteral("grupo-detalle-asistencias-aviso"),
              [](SceneContext &ctx) {
                  QWidget *w = detalle(ctx, GrupoDetalleScreen::Asistencias, false);
                  // detalle() has already pushed its step, so this one stands after it in the
                  // list. Run in that order, the message appears over a loaded screen with the tab
                  // chosen.
                  ctx.afterShow.push_back([w] {
                      if (auto *d = w->findChild<GrupoDetalleScreen *>())
                          ui::showSnackBar(d, QStringLiteral("Asistencia registrada"));
                  });
                  return w;
              },
              true});
    addScene({QStringLiteral("grupo-detalle-notas"),
              [](SceneContext &ctx) { return detalle(ctx, GrupoDetalleScreen::Notas, false); },
              true});
    addScene({QStringLiteral("academia-asistencias-tab"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  auto *tab = new AsistenciasTab(obj(kDetalle), {});
                  s.page->layout()->addWidget(tab);
                  // The newest recorded date opened.
                  ctx.afterShow.push_back([tab] {
                      // findChild returns one match, so a single card is opened even when several
                      // dates have a record. If the card or its header is not found, the scene is
                      // grabbed with everything closed.
                      if (auto *card = tab->findChild<BvCard *>(QStringLiteral("fechaConRegistro")))
                          if (auto *head = card->findChild<QWidget *>(QStringLiteral("cabecera"))) {
                              // Only the release is sent, with no press before it, at a point 10
                              // pixels inside the header. mapToGlobal needs the header's final
                              // place on screen, which is why this waits for the window to be
                              // shown. sendEvent delivers at once, so the header has handled the
                              // click before the step returns.
                              QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10),
                                                  head->mapToGlobal(QPointF(10, 10)),
                                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                              QCoreApplication::sendEvent(head, &release);
                          }
                  });
                  return s.window;
              },
              true});
    // A group of 600 students, a class of them opened: the names as badges, painted by one
    // widget.
    addScene({QStringLiteral("academia-asistencias-grupo-grande"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  // The one attendance record starts with an empty list, which is replaced once
                  // the ids have been generated. dias_semana is left blank, and of the two classes
                  // only 05-04 has a record.
                  json::Object data = obj(R"({"ok":true,"grupo":{"id":7,"dias_semana":""},
                      "clases":[{"fecha":"2026-05-04"},{"fecha":"2026-05-06"}],
                      "asistencias":[{"fecha":"2026-05-04","presentes":[]}]})");
                  static const char *const nombres[] = {"Ana María Gómez", "Sofía Cardona",
                                                        "Valentina Ríos",  "Camila Duque",
                                                        "Laura Restrepo",  "Isabella Peña"};
                  json::Array estudiantes;
                  json::Array presentes;
                  // Ids run from 1 to 600, and the number at the end keeps the names distinct
                  // although only six are reused. For example, i = 1 takes nombres[1] and gives
                  // "Sofía Cardona 1", while i = 6 wraps to nombres[0] and gives "Ana María Gómez
                  // 6".
                  for (int i = 1; i <= 600; ++i) {
                      estudiantes.push_back(
                          json::Object{{"id", i},
                                       {"nombre", json::toJson(QString::fromUtf8(nombres[i % 6]) +
                                                               QStringLiteral(" %1").arg(i))}});
                      // Leaves out every third student: 400 are present and 200 absent.
                      if (i % 3)
                          presentes.push_back(i);
                  }
                  data["estudiantes"] = std::move(estudiantes);
                  // Relies on the literal above having exactly this shape, with one record at
                  // index 0. Both arrays must be in place before data goes to the tab below.
                  data["asistencias"].as_array()[0].as_object()["presentes"] = std::move(presentes);
                  auto *tab = new AsistenciasTab(data, {});
                  s.page->layout()->addWidget(tab);
                  ctx.afterShow.push_back([tab] {
                      if (auto *card = tab->findChild<BvCard *>(QStringLiteral("fechaConRegistro")))
                          if (auto *head = card->findChild<QWidget *>(QStringLiteral("cabecera"))) {
                              QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10),
                                                  head->mapToGlobal(QPointF(10, 10)),
                                                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                              QCoreApplication::sendEvent(head, &release);
                          }
                  });
                  return s.window;
              },
              true});
    addScene({QStringLiteral("academia-asistencia-sheet"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  // Copied out of the Stage, which is a local and is gone by the time the step
                  // runs. The page itself lives on in the window.
                  QWidget *page = s.page;
                  ctx.afterShow.push_back([page] {
                      // 2026-05-04 already has attendance in kDetalle, with ids 1, 3, 4, 5 and 9,
                      // so the sheet is opened on a recorded class and not on a blank one.
                      mostrarRegistrarAsistencia(
                          page, RegistroAsistencia{obj(kDetalle), obj(R"({"id":1})"), {}, {}},
                          QStringLiteral("2026-05-04"));
                  });
                  // Leaves time for the sheet to come to rest before the grab.
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    addScene({QStringLiteral("academia-notas-tab"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  s.page->layout()->addWidget(new NotasTab(notasDemo(), 1));
                  return s.window;
              },
              true});
    addScene({QStringLiteral("academia-notas-editor"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  // Filled as semester, then area, then item number with its grade as text. The
                  // areas have three, two and four items, so the columns differ in length, and
                  // "3,8" brings in the decimal comma.
                  notas::PorSemestre n;
                  n[1]["cognitivo"] = {{1, "4.5"}, {2, "3,8"}, {3, "4"}};
                  n[1]["procedimental"] = {{1, "3"}, {2, "2.5"}};
                  n[1]["actitudinal"] = {{1, "5"}, {2, "4.8"}, {3, "4.6"}, {4, "5"}};
                  s.page->layout()->addWidget(new NotasView(1, n));
                  return s.window;
              },
              true});
    addScene({QStringLiteral("academia-ficha"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  QString nombre = QStringLiteral("Estudiante");
                  // Runs nested event loops while the scene is being built, so the builder returns
                  // only after the server has replied. With no student found, the ids fall back to
                  // 0 and the name to "Estudiante".
                  const auto ids = primerEstudiante(nombre);
                  auto *ficha = new EstudianteDetalleScreen(ids ? ids->first : 0,
                                                            ids ? ids->second : 0, nombre);
                  s.nav->pushDetached(ficha);
                  // Nothing waits for isLoading() here, so these 600 ms are also the time the
                  // record has to load.
                  ctx.settleMs = 600;
                  return s.window;
              },
              true});
    addScene({QStringLiteral("academia-ficha-notas"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  QString nombre = QStringLiteral("Estudiante");
                  const auto ids = primerEstudiante(nombre);
                  auto *ficha = new EstudianteDetalleScreen(ids ? ids->first : 0,
                                                            ids ? ids->second : 0, nombre);
                  s.nav->pushDetached(ficha);
                  // The tab is chosen only once the record has loaded, or after 3 s at the latest.
                  // The tab bar is looked up by its object name, and if it is not there the scene
                  // keeps the first view.
                  ctx.afterShow.push_back([ficha] {
                      waitUntil([ficha] { return !ficha->isLoading(); }, 3000);
                      if (auto *tabs = ficha->findChild<QTabBar *>(QStringLiteral("tabs")))
                          tabs->setCurrentIndex(1);
                  });
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    // A record the server does not give: the grade editor after the failed load.
    addScene({QStringLiteral("academia-ficha-notas-fallida"),
              [](SceneContext &ctx) {
                  Stage s = stage(ctx);
                  // An id the demo data is not expected to hold, with group 0. The server is not
                  // asked for a student first, unlike in the two scenes above.
                  auto *ficha =
                      new EstudianteDetalleScreen(987654321, 0, QStringLiteral("Estudiante"));
                  s.nav->pushDetached(ficha);
                  ctx.afterShow.push_back([ficha] {
                      // A failed load also has to clear isLoading() for this to end early;
                      // otherwise the 3 s limit ends it, and the tab is switched all the same.
                      waitUntil([ficha] { return !ficha->isLoading(); }, 3000);
                      if (auto *tabs = ficha->findChild<QTabBar *>(QStringLiteral("tabs")))
                          tabs->setCurrentIndex(1);
                  });
                  ctx.settleMs = 400;
                  return s.window;
              },
              true});
    return true;
}();

} // namespace

} // namespace brivana::shots
