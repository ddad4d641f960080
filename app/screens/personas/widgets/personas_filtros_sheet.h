#pragma once

// The filters sheet of the people list: every criterion on one scrolling page with live
// counts. It edits a working copy; only "Ver" hands a filter back.

#include "screens/personas/personas_filtro.h"

#include <QList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QWidget;

namespace brivana {

// A bottom sheet (92 % of the height) on narrow windows, a 380-pixel side panel on wide
// ones. Completes with the chosen filter after "Ver", with nothing when closed otherwise.
// `personas` are all loaded persons; `grupos` are GrupoRecord maps.
QCoro::Task<std::optional<PersonasFiltro>> mostrarFiltros(QWidget *context, PersonasFiltro filtro,
                                                          QList<PersonaRecord> personas,
                                                          QList<boost::json::object> grupos);
// The same over an index of the persons that the caller already holds.
QCoro::Task<std::optional<PersonasFiltro>>
mostrarFiltros(QWidget *context, PersonasFiltro filtro,
               std::shared_ptr<const PersonasIndice> indice, QList<boost::json::object> grupos);

} // namespace brivana
