#pragma once

// What the group detail builds its attendance and grades tabs from, and the screens its students
// open. Each tab is made by one function given what the detail hands that tab; the
// attendance sheet is the detail's `_showRegistrarAsistencia` (grupo_detalle_tabs.cpp).

#include "services/json.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace brivana::notas {
struct Resumen;
}

namespace brivana::grupo_detalle {

// "Asistencias": the detail's reply and the action that opens the attendance sheet on a date.
QWidget *crearAsistenciasTab(const json::Object &data,
                             std::function<void(const QString &fecha)> onRegistrar);

// "Notas": the reply's grades (an empty list when it has none) and the group's number.
QWidget *crearNotasTab(const QList<json::Object> &notas, qint64 grupoFichaId);
// The same from the students' summaries worked out when the reply was read.
QWidget *crearNotasTab(std::shared_ptr<const QList<notas::Resumen>> resumenes, bool hayNotas,
                       qint64 grupoFichaId);

// The student's academic record, pushed over `from`.
void abrirFichaAcademica(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                         const QString &nombre);

// The person's detail (`persona`: `id` as an integer and `nombres`), pushed over `from`.
void abrirPersonaDetalle(QWidget *from, const json::Object &persona);

} // namespace brivana::grupo_detalle
