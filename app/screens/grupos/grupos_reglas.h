#pragma once

// The rules of the groups screens that hold no widget: how a group's flags and figures are
// read, the grid's columns, the group and class forms' values and fields, and the rule that
// turns a calendar's classes into a group's sessions.

#include "services/form_encoding.h"
#include "services/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivana::grupos {

// Graduated: the JSON value true or the number 1 (the text "1" is active).
bool esGraduado(const json::Object &grupo);

// `total_estudiantes` read as a whole number, 0 when missing or not one.
qint64 totalEstudiantes(const json::Object &grupo);

// The header's figures: "N grupos activos · S estudiantes".
QString resumenActivos(qsizetype grupos, qint64 estudiantes);

// Columns of the groups grid for the width it receives: W / 360 held in 1..4 when wide, else 1.
int columnasGrupos(int width, bool wide);

// The tile's chip: "Cal A · Sem II"; each part only when its value is not empty.
QString chipCalendario(const json::Object &grupo);

// Today as "yyyy-MM-dd", the device's local date.
QString hoyTexto();

// The value of a key that is a map, else an empty one.
json::Object mapaDe(const json::Object &o, std::string_view key);
// The maps of a key that is a list, in order; an empty list when missing.
QList<json::Object> listaDe(const json::Object &o, std::string_view key);

// The group's sessions among the reply's classes (`data`: the group detail's reply): the classes
// whose `fecha` is empty, or falls on the group's weekdays from its `fecha_inicio` on (compared as
// text), in the reply's order.
QList<json::Object> sesiones(const json::Object &data);
// Positions of the sessions from `hoy` on of the group's semester (every semester when the group
// has none); an empty `fecha` passes.
QList<qsizetype> proximas(const QList<json::Object> &sesiones, const QString &semestre,
                          const QString &hoy);

// The group form's values while it is open.
struct GrupoForm {
    bool editando = false;
    QString id = QStringLiteral("0");
    QString nombre;
    QString calendario = QStringLiteral("A");
    QString semestre = QStringLiteral("I");
    QStringList dias;
    QString fechaInicio;
    bool graduado = false;
    QString mensualidad;

    static GrupoForm de(const std::optional<json::Object> &grupo);
    // The save's fields in their order; `csrf` is added by the post.
    Fields campos() const;
};

inline const QStringList kSemestres = {QStringLiteral("I"), QStringLiteral("II"),
                                       QStringLiteral("III"), QStringLiteral("C")};
inline const QStringList kEnfoques = {QStringLiteral("Pasarela"), QStringLiteral("Expresión")};

// The class form's values while it is open.
struct ClaseForm {
    bool editando = false;
    QString id = QStringLiteral("0");
    QString calendario = QStringLiteral("A");
    QString fecha;
    qint64 numero = 0;
    QString semestre;
    QString titulo;
    QString enfoque = QStringLiteral("Pasarela");

    // `grupo`: the reply's group, or the map the detail was opened with when the reply has none.
    static ClaseForm de(const std::optional<json::Object> &clase, const json::Object &grupo,
                        const QString &hoy);
    // The class number as the field's text sets it: a whole number, 0 when it does not read.
    static qint64 numeroDe(const QString &texto);
    bool completa() const;
    Fields campos() const;
};

// "¿Eliminar \"nombre\"?" for a group, "este grupo" when it has no name.
QString textoEliminarGrupo(const json::Object &grupo);

} // namespace brivana::grupos
