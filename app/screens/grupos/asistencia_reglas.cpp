/*
 * Works out attendance dates, ids and figures from json values and text, without widgets or
 * requests. Dates stay yyyy-MM-dd text, whose text order is also date order, so plain comparison
 * and sorting are enough. The tab and the sheet both start from fechasDeClase; the tab then orders
 * the dates with fechasMostradas, while the sheet takes its date from fechaInicial, its ticks from
 * seleccionInicial and its post from cuerpoRegistro.
 */
#include "screens/grupos/asistencia_reglas.h"

#include "screens/grupos/grupos_reglas.h"
#include "services/form_encoding.h"
#include "theme/app_theme.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace brivana::asistencia {

namespace {

// A missing key and a value that is no array both read as an empty list, so callers loop without
// checking first.
json::Array listaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? v->get_array() : json::Array();
}

} // namespace

QString textoFecha(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QStringList fechasDeClase(const json::Object &data, const json::Object &grupo)
{
    // The session rule of the classes tab, on the group given.
    json::Object conGrupo;
    // sesiones() takes the group and the classes from one object, so the two are put together
    // here.
    conGrupo["grupo"] = grupo;
    if (const auto *clases = data.if_contains("clases"))
        conGrupo["clases"] = *clases;
    QSet<QString> vistas;
    QStringList out;
    for (const auto &clase : grupos::sesiones(conGrupo)) {
        const QString fecha = json::text(clase, "fecha");
        if (fecha.isEmpty() || vistas.contains(fecha))
            continue;
        vistas.insert(fecha);
        out.append(fecha);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList fechasMostradas(const QStringList &fechas, const QString &hoy)
{
    QStringList out;
    QStringList pasadas;
    std::optional<QString> proxima;
    // As the input ascends, the first later date is the nearest, and prepending turns the past
    // ones newest first. Classes on 2026-03-02, 03-04, 03-09 and 03-11 with today 03-05 give
    // 03-09, 03-04, 03-02.
    for (const QString &f : fechas) {
        if (f < hoy)
            pasadas.prepend(f);
        else if (f > hoy && !proxima)
            proxima = f;
    }
    if (fechas.contains(hoy))
        out.append(hoy);
    else if (proxima)
        out.append(*proxima);
    out.append(pasadas);
    return out;
}

QString fechaInicial(const QStringList &fechas, const std::optional<QString> &fechaFija,
                     const QString &hoy)
{
    if (fechaFija && fechas.contains(*fechaFija))
        return *fechaFija;
    if (fechas.contains(hoy))
        return hoy;
    // The newest date, which may lie ahead of today; an empty list gives an empty text.
    return fechas.value(0);
}

QHash<QString, json::Object> registrosPorFecha(const json::Array &asistencias)
{
    QHash<QString, json::Object> out;
    for (const auto &r : json::objectsOf(asistencias))
        out.insert(json::text(r, "fecha"), r);
    return out;
}

QStringList presentesDe(const json::Object &registro)
{
    QStringList out;
    const auto *v = registro.if_contains("presentes");
    if (!v || !v->is_array())
        return out;
    for (const auto &id : v->get_array())
        out.append(json::text(id));
    return out;
}

QStringList seleccionInicial(const json::Object &data, const QString &fecha)
{
    const auto registros = registrosPorFecha(listaDe(data, "asistencias"));
    const auto it = registros.constFind(fecha);
    QStringList ids;
    // A stored record with nobody present starts with no ticks; a date without a record starts
    // with everyone ticked.
    if (it != registros.constEnd()) {
        ids = presentesDe(*it);
    } else {
        for (const auto &e : json::objectsOf(listaDe(data, "estudiantes")))
            ids.append(json::text(e, "id"));
    }
    ids.removeDuplicates(); // a set: the first place of each id
    return ids;
}

int porcentaje(qint64 presentes, qint64 estudiantes)
{
    // Avoids a division by zero. 2 of 3 gives 67, and 1 of 8, which is 12.5, gives 13.
    if (estudiantes == 0)
        return 0;
    return static_cast<int>(
        std::lround(static_cast<double>(presentes) / static_cast<double>(estudiantes) * 100.0));
}

QColor colorPorcentaje(int porcentaje)
{
    if (porcentaje >= 80)
        return QColor::fromRgba(AppColors::success);
    if (porcentaje >= 50)
        return QColor::fromRgba(AppColors::warning);
    return QColor::fromRgba(AppColors::error);
}

QByteArray cuerpoRegistro(const QString &grupoId, const QString &fecha, const QString &csrf,
                          const QStringList &presentes)
{
    QByteArrayList pares;
    // An empty group id is sent as 0. Group 7 on 2026-03-02 with token t and students 3 and 5
    // gives grupo_id=7&fecha=2026-03-02&csrf=t&presentes[]=3&presentes[]=5.
    pares << "grupo_id=" + form::componentEscape(grupoId.isEmpty() ? QStringLiteral("0") : grupoId)
          << "fecha=" + form::componentEscape(fecha) << "csrf=" + form::componentEscape(csrf);
    for (const QString &id : presentes)
        pares << "presentes[]=" + form::componentEscape(id);
    return pares.join('&');
}

} // namespace brivana::asistencia
