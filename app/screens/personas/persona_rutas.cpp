/*
 * Pushes person screens onto the navigator found from the calling widget; without one, the form
 * reports false and the detail returns at once.
 */
#include "screens/personas/persona_rutas.h"

#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/personas/persona_detalle_screen.h"
#include "screens/personas/persona_form_screen.h"
#include "ui/navigator.h"

#include <QPointer>

namespace brivana {

QCoro::Task<bool> abrirPersonaForm(QWidget *context, std::optional<PersonaRecord> persona)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return false;
    // Created only after the navigator is found: the form has no parent, so an early return would
    // leak it.
    auto *form = new PersonaFormScreen(std::move(persona));
    const QVariant r = co_await nav->push(form);
    // A route closed without a result gives an invalid variant, read as false.
    co_return r.isValid() && r.toBool();
}

QCoro::Task<void> abrirPersonaDetalle(QWidget *context, PersonaRecord persona)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return;
    auto *detalle = new PersonaDetalleScreen(std::move(persona));
    co_await nav->push(detalle);
}

QCoro::Task<void> abrirFichaAcademica(QWidget *context, qint64 estudianteId, qint64 grupoFichaId,
                                      QString nombre)
{
    abrirEstudianteDetalle(context, estudianteId, grupoFichaId, nombre);
    co_return;
}

} // namespace brivana
