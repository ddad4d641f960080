#pragma once

// Grades: the three areas, how a grade text reads as a number, the means of the editor and of
// the grades tab, the grades by semester of a record, and the body of a grade save.

#include "services/json.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace brivana::notas {

struct Area {
    const char *clave;
    QString titulo;
    QChar letra;
};
// Always in this order.
const std::array<Area, 3> &areas();

// Item number to grade text.
using Items = QMap<qint64, QString>;
// Semester, then area key, then item.
using PorSemestre = QMap<qint64, QMap<QString, Items>>;

// A decimal written with a point or a comma, blanks around it ignored; none for anything else.
std::optional<double> leerNota(const QString &texto);
// The grades tab's reading: a decimal written with a point, blanks around it ignored; 0 for
// anything else (a comma, an empty text, a word).
double leerNotaResumen(const QString &texto);
// A whole number from a value's text form; none when it does not read as one.
std::optional<qint64> leerEntero(const QString &texto);

// The mean of the values that read; none when none does.
std::optional<double> promedio(const QStringList &textos);
std::optional<double> promedio(const QList<double> &valores);
// The mean of the area means that exist, each area weighing the same.
std::optional<double> promedioDeAreas(const QList<std::optional<double>> &medias);

// One decimal, a value exactly halfway going away from zero (3.25 gives "3.3").
QString unDecimal(double valor);
// 3.5 and up green, 3.0 and up amber, else red; thresholds on the exact figure
// (3.475 shows "3.5" but is amber).
QColor colorNota(double valor);

// A record's `notas` by semester (semester and item 1 when they do not read, a missing grade
// as ""); a later entry with the same semester, area and item wins.
PorSemestre porSemestre(const json::Array &notas);

// The grades of one semester as a save's reply returns them (area key to item key to grade).
QMap<QString, Items> notasDeRespuesta(const json::Object &notas);

// The grade save's body: estudiante_id, semestre, csrf, then n[area][item] for the twelve
// fields; keys and values in query form ("+" for a space), values trimmed.
QByteArray cuerpoGuardar(qint64 estudianteId, qint64 semestre, const QString &csrf,
                         const QMap<QString, QStringList> &campos);

// The grades tab's summary of one student.
struct Resumen {
    QString clave;  // the student key: estudiante_id as text
    QString nombre; // the display name
    qint64 numero = 0;
    // Semesters in the order first met; per area and item the grade.
    QList<qint64> semestres;
    QMap<qint64, QMap<QString, QMap<qint64, double>>> notas;

    std::optional<double> media() const;
    std::optional<double> mediaSemestre(qint64 semestre) const;
    std::optional<double> mediaArea(qint64 semestre, const QString &area) const;
};
// Students sorted by display name (UTF-16 code units).
QList<Resumen> resumenes(const QList<json::Object> &notas);
// The same from the reply's array, its entries that are records.
QList<Resumen> resumenes(const json::Array &notas);

} // namespace brivana::notas
