#pragma once

// What the portal's sections work out from the shell's data: the next class of a group and
// its texts, the attendance summary, the profile's completeness and the photos' numbering.

#include "services/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace brivana::portal::detail {

// The class start hour read from a group's name ("Sábados 2-4" gives 14), or none.
std::optional<int> horaInicio(const QString &nombreGrupo);

// The next class of the group (`nombre`, `dias_semana`) over today and the 13 days after it: a
// class stays next until 2 hours after its start; a day without a known hour stands at 23:59.
std::optional<QDateTime> proximaClase(const json::Object &grupo, const QDateTime &ahora);

// "Martes 3 de marzo · 6:00 PM" ("—" without a class), as written before the upper-casing.
QString etiquetaFecha(const std::optional<QDateTime> &clase);
// The countdown to the class; empty without one.
QString cuentaRegresiva(const std::optional<QDateTime> &clase, const QDateTime &ahora);

// Percent of a share, rounded to the nearest whole number with halves away from zero.
int porcentaje(double share);

enum class Tono { Verde, Oro, Rojo };

struct ResumenAsistencia {
    int total = 0;
    int presentes = 0;
    double ratio = 0;
    Tono tono = Tono::Rojo;
    int racha = 0;
    QString rachaTexto;
    // The first ten entries in reverse order (the first entry last), true when present.
    QList<bool> puntos;
};
// From `asistencias` (missing or null: no entries).
ResumenAsistencia resumenAsistencia(const json::Object &academico);

// The eleven profile keys of the completeness card, in order.
extern const char *const kClavesPerfil[11];
// The share of those keys filled (their text, trimmed, not empty).
double completitudPerfil(const json::Object &persona);

// A number padded on the left with "0" to at least two digits.
QString dosCifras(qsizetype n);
// The main photo: `es_principal` the number 1 or true.
bool esPrincipal(const json::Object &foto);

} // namespace brivana::portal::detail
