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
// The same over an index of the persons that the caller already holds; with the sheet that
// prepararFiltros made ahead, which then is only shown, set to `filtro`, when it was made for
// this index, these groups and the window's layout now (else a new one is made).
QCoro::Task<std::optional<PersonasFiltro>>
mostrarFiltros(QWidget *context, PersonasFiltro filtro,
               std::shared_ptr<const PersonasIndice> indice, QList<boost::json::object> grupos,
               QWidget *preparada = nullptr);
// Makes the sheet ahead in `context`'s navigator, hidden, styled and laid out, so that opening
// it costs only its showing; `anterior`, one made before, is kept when it still serves and is
// dropped otherwise. Either is set to `filtro`, the one it will likely open on. The sheet
// belongs to the navigator and goes with `context`; null without a navigator or an index.
QWidget *prepararFiltros(QWidget *context, QWidget *anterior,
                         std::shared_ptr<const PersonasIndice> indice,
                         QList<boost::json::object> grupos,
                         const PersonasFiltro &filtro = PersonasFiltro::porDefecto());

} // namespace brivana
