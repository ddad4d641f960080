/*
 * Turns the server's loosely typed JSON into values the groups screens can use, and turns form
 * values back into fields to post. Readers give a default where a key is missing or has the wrong
 * type, so callers need no checks of their own. Each form is a plain struct that `de` fills and
 * `campos` writes out, with values narrowed on the way in and trimmed on the way out. The date
 * rules compare text, so they depend on dates written year first with zero padding. No function
 * here changes the objects it is given.
 */
#include "screens/grupos/grupos_reglas.h"

#include "utils/dias_semana.h"

#include <QDate>

#include <algorithm>

namespace brivana::grupos {

bool esGraduado(const json::Object &grupo)
{
    return json::isTrueOr1(grupo, "graduado");
}

qint64 totalEstudiantes(const json::Object &grupo)
{
    return json::wholeNumber(grupo, "total_estudiantes").value_or(0);
}

QString resumenActivos(qsizetype grupos, qint64 estudiantes)
{
    return QStringLiteral("%1 grupos activos · %2 estudiantes").arg(grupos).arg(estudiantes);
}

int columnasGrupos(int width, bool wide)
{
    // Integer division, then held in range. When wide, 300 gives 0 and is raised to 1, 1100 gives
    // 3, and 1800 gives 5 and is cut to 4.
    return wide ? std::clamp(width / 360, 1, 4) : 1;
}

QString chipCalendario(const json::Object &grupo)
{
    QStringList partes;
    const QString cal = json::text(grupo, "calendario");
    const QString sem = json::text(grupo, "semestre");
    if (!cal.isEmpty())
        partes << QStringLiteral("Cal ") + cal;
    if (!sem.isEmpty())
        partes << QStringLiteral("Sem ") + sem;
    return partes.join(QStringLiteral(" · "));
}

QString hoyTexto()
{
    // This format sorts as text in date order, which `proximas` relies on when it compares a
    // class's date with today.
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

json::Object mapaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_object() ? v->get_object() : json::Object();
}

QList<json::Object> listaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? json::objectsOf(v->get_array()) : QList<json::Object>();
}

QList<json::Object> sesiones(const json::Object &data)
{
    const json::Object grupo = mapaDe(data, "grupo");
    const QStringList dias = parseDiasSemana(json::text(grupo, "dias_semana"));
    const QString inicio = json::text(grupo, "fecha_inicio");
    QList<json::Object> out;
    // The loop runs over a list made for this call, so its objects can be moved into the result
    // without touching `data`.
    for (json::Object &c : listaDe(data, "clases")) {
        const QString fecha = json::text(c, "fecha");
        // An undated class is kept whatever the weekdays are. For a dated one both tests must
        // pass, and an empty start date sets no lower limit. The text comparison needs padded
        // months: "9" would sort after "10", while "09" sorts before it.
        if (fecha.isEmpty() ||
            (fechaCoincideConDias(fecha, dias) && (inicio.isEmpty() || fecha >= inicio)))
            out.append(std::move(c));
    }
    return out;
}

QList<qsizetype> proximas(const QList<json::Object> &sesiones, const QString &semestre,
                          const QString &hoy)
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < sesiones.size(); ++i) {
        const json::Object &c = sesiones[i];
        if (!semestre.isEmpty() && json::text(c, "semestre") != semestre)
            continue;
        const QString fecha = json::text(c, "fecha");
        // Today's classes count as upcoming. What is kept is the position in `sesiones`, so the
        // result is valid only with that same list in that same order.
        if (fecha.isEmpty() || fecha >= hoy)
            out.append(i);
    }
    return out;
}

GrupoForm GrupoForm::de(const std::optional<json::Object> &grupo)
{
    GrupoForm f;
    // A new group keeps the struct's defaults: calendar A, semester I, no days, id 0.
    if (!grupo)
        return f;
    const json::Object &g = *grupo;
    f.editando = true;
    f.id = json::text(g, "id");
    if (f.id.isEmpty())
        f.id = QStringLiteral("0");
    f.nombre = json::text(g, "nombre");
    const QString cal = json::text(g, "calendario");
    f.calendario = cal == QLatin1String("B") ? cal : QStringLiteral("A");
    const QString sem = json::text(g, "semestre");
    f.semestre = kSemestres.contains(sem) ? sem : QStringLiteral("I");
    f.dias = parseDiasSemana(json::text(g, "dias_semana"));
    f.fechaInicio = json::text(g, "fecha_inicio");
    f.graduado = esGraduado(g);
    // The form sheet has no input for this value. It is carried through so that saving an edit
    // sends it back instead of a 0.
    f.mensualidad = json::text(g, "mensualidad");
    return f;
}

Fields GrupoForm::campos() const
{
    const QString fee = mensualidad.trimmed();
    // Names and dates are trimmed here and not while typing, so the fields on screen keep what the
    // user wrote. An empty fee is sent as 0.
    Fields f{
        {QStringLiteral("id"), editando ? id : QStringLiteral("0")},
        {QStringLiteral("nombre"), nombre.trimmed()},
        {QStringLiteral("calendario"), calendario},
        {QStringLiteral("semestre"), semestre},
        {QStringLiteral("dias_semana"), formatDiasSemana(dias)},
        {QStringLiteral("mensualidad"), fee.isEmpty() ? QStringLiteral("0") : fee},
        {QStringLiteral("fecha_inicio"), fechaInicio.trimmed()},
    };
    // Left out altogether for a new group, not sent as 0.
    if (editando)
        f.append(
            {QStringLiteral("graduado"), graduado ? QStringLiteral("1") : QStringLiteral("0")});
    return f;
}

namespace {

// The class's own value when it has the key (even empty), else the group's when not empty,
// else the fallback.
QString valorDe(const std::optional<json::Object> &clase, const json::Object &grupo,
                std::string_view key, const QString &fallback)
{
    if (clase && clase->contains(key))
        return json::text(*clase, key);
    const QString g = json::text(grupo, key);
    return g.isEmpty() ? fallback : g;
}

} // namespace

ClaseForm ClaseForm::de(const std::optional<json::Object> &clase, const json::Object &grupo,
                        const QString &hoy)
{
    ClaseForm f;
    f.editando = clase.has_value();
    f.calendario = valorDe(clase, grupo, "calendario", QStringLiteral("A"));
    f.semestre = valorDe(clase, grupo, "semestre", QString());
    // A new class starts on `hoy` with no title and number 0, so `completa` refuses it until the
    // user fills them in. Calendar and semester have already come from the group.
    if (!clase) {
        f.fecha = hoy;
        return f;
    }
    const json::Object &c = *clase;
    f.id = json::text(c, "id");
    if (f.id.isEmpty())
        f.id = QStringLiteral("0");
    f.fecha = json::text(c, "fecha");
    // A missing or unreadable number becomes 0, which `completa` treats as not filled in.
    f.numero = json::wholeNumber(c, "numero_clase").value_or(0);
    f.titulo = json::text(c, "titulo");
    // Only a missing key gives the default. A key that is present but empty stays empty.
    f.enfoque = c.contains("enfoque") ? json::text(c, "enfoque") : QStringLiteral("Pasarela");
    return f;
}

qint64 ClaseForm::numeroDe(const QString &texto)
{
    bool ok = false;
    // " 7 " gives 7, while "", "7a", "2.5" and a number too large for 64 bits give 0. "-3" is read
    // as -3 and is left for `completa` to refuse.
    const qint64 n = texto.trimmed().toLongLong(&ok, 10);
    return ok ? n : 0;
}

bool ClaseForm::completa() const
{
    // The title is trimmed as in `campos`, so one made only of spaces cannot pass here and then be
    // sent empty.
    return !titulo.trimmed().isEmpty() && numero > 0 && !semestre.isEmpty();
}

Fields ClaseForm::campos() const
{
    return {
        {QStringLiteral("id"), editando ? id : QStringLiteral("0")},
        {QStringLiteral("calendario"), calendario},
        {QStringLiteral("fecha"), fecha},
        {QStringLiteral("numero_clase"), QString::number(numero)},
        {QStringLiteral("semestre"), semestre},
        {QStringLiteral("titulo"), titulo.trimmed()},
        {QStringLiteral("enfoque"), enfoque},
    };
}

QString textoEliminarGrupo(const json::Object &grupo)
{
    QString nombre = json::text(grupo, "nombre");
    if (nombre.isEmpty())
        nombre = QStringLiteral("este grupo");
    return QStringLiteral("¿Eliminar \"") + nombre + QStringLiteral("\"?");
}

} // namespace brivana::grupos
