// The attendance and grades tabs, the attendance sheet and the screens a student row opens.
// The person detail shows a plain page until it is built.

#include "screens/grupos/grupo_detalle_tabs.h"

#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/notas_tab.h"
#include "screens/personas/persona_rutas.h"
#include "ui/navigator.h"

#include <QPointer>

namespace brivana {

namespace grupo_detalle {

// The callback is what the tab calls back with a date. It is moved on, so this function keeps no
// copy of it.
QWidget *crearAsistenciasTab(const json::Object &data,
                             std::function<void(const QString &fecha)> onRegistrar)
{
    return new AsistenciasTab(data, std::move(onRegistrar));
}

QWidget *crearNotasTab(const QList<json::Object> &notas, qint64 grupoFichaId)
{
    return new NotasTab(notas, grupoFichaId);
}

QWidget *crearNotasTab(std::shared_ptr<const QList<notas::Resumen>> resumenes, bool hayNotas,
                       qint64 grupoFichaId)
{
    // The shared pointer is passed on, not the list, so the summaries are neither copied nor
    // worked out again when the tab is built.
    return new NotasTab(std::move(resumenes), hayNotas, grupoFichaId);
}

void abrirFichaAcademica(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                         const QString &nombre)
{
    abrirEstudianteDetalle(from, estudianteId, grupoFichaId, nombre);
}

void abrirPersonaDetalle(QWidget *from, const json::Object &persona)
{
    // The qualifier is needed. Inside this namespace the bare name finds this function first, so
    // it would call itself without end.
    brivana::abrirPersonaDetalle(from, persona);
}

} // namespace grupo_detalle

QCoro::Task<void> GrupoDetalleScreen::_showRegistrarAsistencia(std::optional<QString> fechaFija)
{
    // Both callbacks can run after the screen has been destroyed. The guarded pointer is null by
    // then, and the calls do nothing.
    QPointer self(this);
    RegistroAsistencia registro{_data, _grupo,
                                [self](const QString &text) {
                                    if (self)
                                        self->_showSnack(text);
                                },
                                [self] {
                                    if (self)
                                        self->_load();
                                }};
    mostrarRegistrarAsistencia(this, std::move(registro), std::move(fechaFija));
    // Nothing is awaited: the sheet reports back through the two callbacks. The co_return makes
    // this a coroutine, as the declared return type needs.
    co_return;
}

} // namespace brivana
