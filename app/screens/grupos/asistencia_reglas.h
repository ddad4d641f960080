#pragma once

// How a group's attendance is read from the group detail's reply: the class dates of the
// group, the dates the attendance tab lists, the record of a date, the figures of a record and
// the body of an attendance save.

#include "services/json.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivana::asistencia {

// A date as "yyyy-MM-dd", month and day padded to two digits.
QString textoFecha(const QDate &date);

// The group's class dates: the non-empty `fecha` of every class that falls on the group's
// weekdays and not before its start (compared as text), without repeats, ascending as text.
QStringList fechasDeClase(const json::Object &data, const json::Object &grupo);

// What the attendance tab lists, in order: today when it is a class date, else the earliest
// future date; then the past dates, newest first. `fechas` ascending.
QStringList fechasMostradas(const QStringList &fechas, const QString &hoy);

// The date the attendance sheet opens on. `fechas` newest first, not empty.
QString fechaInicial(const QStringList &fechas, const std::optional<QString> &fechaFija,
                     const QString &hoy);

// The attendance record of each date; of two records for one date the later one counts.
QHash<QString, json::Object> registrosPorFecha(const json::Array &asistencias);

// The id texts of a record's `presentes`, in order; none when the key is missing.
QStringList presentesDe(const json::Object &registro);

// The selection the sheet starts with for a date: the stored record's students, or every
// student when the date has none.
QStringList seleccionInicial(const json::Object &data, const QString &fecha);

// P of N as a whole percentage, halves away from zero; 0 when N is 0.
int porcentaje(qint64 presentes, qint64 estudiantes);
// The traffic light of a shown percentage: 80 and up green, 50 and up amber, else red.
QColor colorPorcentaje(int porcentaje);

// The attendance save's body: grupo_id, fecha and csrf, then one presentes[] per id, each
// value in component form, the key's brackets as they are.
QByteArray cuerpoRegistro(const QString &grupoId, const QString &fecha, const QString &csrf,
                          const QStringList &presentes);

} // namespace brivana::asistencia
