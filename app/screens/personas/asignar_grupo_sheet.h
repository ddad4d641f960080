#pragma once

// Enrolling people in an academy group and withdrawing them from it, for one person or
// many. Both flows answer true only when the server accepted the request.

#include "screens/personas/persona_record.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

class QWidget;

namespace brivana {

// Picker of active groups, summary, confirmation, request.
QCoro::Task<bool> mostrarAsignarGrupo(QWidget *context, QList<PersonaRecord> personas);
// Hold-to-confirm sheet, then the request with the group 0.
QCoro::Task<bool> mostrarRetirarGrupo(QWidget *context, QList<PersonaRecord> personas);

namespace asignar_grupo {

// The confirmation text of an enrolment of `personas` in `grupo`.
QString resumenMatricula(const QList<PersonaRecord> &personas, const boost::json::object &grupo);
// The ids above 0 as a JSON array without spaces: [12,40].
QString personaIdsJson(const QList<PersonaRecord> &personas);

} // namespace asignar_grupo

} // namespace brivana
