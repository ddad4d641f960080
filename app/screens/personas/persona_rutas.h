#pragma once

// Opening the people registry's own screens as routes of the context's navigator, for the
// screens of every section that open them.

#include "screens/personas/persona_record.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

class QWidget;

namespace brivana {

// The person form as a full-screen route: true after a successful save, false otherwise.
QCoro::Task<bool> abrirPersonaForm(QWidget *context, std::optional<PersonaRecord> persona);
// The person detail as a page route; completes when it closes.
QCoro::Task<void> abrirPersonaDetalle(QWidget *context, PersonaRecord persona);
// The student's academic record in one group; completes when it closes.
QCoro::Task<void> abrirFichaAcademica(QWidget *context, qint64 estudianteId, qint64 grupoFichaId,
                                      QString nombre);

} // namespace brivana
