/*
 * Builds the dashboard's JSON from SQL counts and a day-by-day agenda. stats() gathers the
 * figures, reads the given day and passes it to _agenda(), which crosses the following dates with
 * the weekdays of each group not yet graduated. For each meeting found, _temas() looks up the
 * class of the group's calendar on that date and adds its number to the same JSON item. Dates are
 * compared as zero-padded year-month-day text, whose alphabetical order is also date order.
 */
#include "dashboard.h"

#include "personas.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

namespace brivana::server {

namespace json = boost::json;

namespace {

// The agenda loop includes both ends, so it covers eight dates: a group that meets on Wednesdays
// appears twice when today is Wednesday.
constexpr int kDiasAgenda = 7;

std::optional<std::chrono::sys_days> leerFecha(const std::string &s)
{
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // The length test refuses unpadded dates, and ok() below refuses days that do not exist, such
    // as 30 February.
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days(ymd);
}

std::string texto(std::chrono::sys_days dia)
{
    const std::chrono::year_month_day ymd(dia);
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return out;
}

// Parts that are not a single digit from 1 to 7 are skipped without an error: "1,3,9" gives 1 and
// 3, and " 3" with its space is dropped. Empty text gives no days, so such a group never enters
// the agenda.
std::vector<int> diasDe(const std::string &text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        if (part.size() == 1 && part[0] >= '1' && part[0] <= '7')
            out.push_back(part[0] - '0');
    return out;
}

} // namespace

json::object DashboardQuery::stats(const std::string &hoy)
{
    json::object out;
    out["ok"] = true;
    // The inner join leaves out people without a group; they still count in total_personas.
    out["estudiantes_activos"] =
        _count("SELECT COUNT(*) AS n FROM personas p JOIN grupos g ON g.id = p.grupo_id "
               "WHERE g.graduado = 0");
    out["grupos_activos"] = _count("SELECT COUNT(*) AS n FROM grupos WHERE graduado = 0");
    out["grupos_graduados"] = _count("SELECT COUNT(*) AS n FROM grupos WHERE graduado = 1");
    out["total_modelos"] = _count("SELECT COUNT(*) AS n FROM personas WHERE es_modelo = 1");
    out["total_personas"] = _count("SELECT COUNT(*) AS n FROM personas");
    const auto inicio = leerFecha(hoy);
    out["agenda"] = inicio ? _agenda(*inicio) : json::array();
    return out;
}

std::int64_t DashboardQuery::_count(const char *sql)
{
    // The result is dereferenced unchecked, which holds because a COUNT without GROUP BY returns
    // one row even for an empty table. A query passed here must do the same and name its column n.
    return _db.queryOne(sql)->integer("n");
}

bool DashboardQuery::_hasClases()
{
    return _db.queryOne("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'clases'")
        .has_value();
}

json::array DashboardQuery::_agenda(std::chrono::sys_days inicio)
{
    json::array agenda;
    const bool conClases = _hasClases();
    const auto grupos = _db.query("SELECT id, nombre, calendario, dias, fecha_inicio FROM grupos "
                                  "WHERE graduado = 0 ORDER BY nombre COLLATE NOCASE, id");
    // Dates form the outer loop and the groups are already sorted, so the agenda comes out by date
    // and then by group name.
    for (int i = 0; i <= kDiasAgenda; ++i) {
        const std::chrono::sys_days dia = inicio + std::chrono::days(i);
        const std::string fecha = texto(dia);
        // iso_encoding() gives 1 for Monday to 7 for Sunday, the numbering `dias` uses; the name
        // table below starts at 0, hence iso - 1.
        const int iso = static_cast<int>(std::chrono::weekday(dia).iso_encoding());
        for (const auto &g : grupos) {
            const auto dias = diasDe(g.text("dias"));
            if (std::find(dias.begin(), dias.end(), iso) == dias.end())
                continue;
            const std::string desde = g.text("fecha_inicio");
            // A NULL start date reads as empty text and sets no lower bound. A group that starts
            // on this very date is included.
            if (!desde.empty() && desde > fecha)
                continue;
            json::object item;
            item["es_hoy"] = i == 0;
            item["fecha"] = fecha;
            item["dia"] = kDiasSemana[iso - 1];
            item["grupo"] = g.text("nombre");
            item["grupo_id"] = g.integer("id");
            // _temas() may write numero_clase into the item, so it has to run before the item is
            // moved into the agenda. Without a class on that date the key stays absent and temas
            // is empty.
            json::array temas =
                conClases ? _temas(g.text("calendario"), fecha, item) : json::array();
            item["temas"] = std::move(temas);
            agenda.push_back(std::move(item));
        }
    }
    return agenda;
}

json::array DashboardQuery::_temas(const std::string &calendario, const std::string &fecha,
                                   json::object &item)
{
    json::array temas;
    const auto filas = _db.query("SELECT numero_clase, enfoque, titulo FROM clases "
                                 "WHERE calendario = ? AND fecha = ? ORDER BY numero_clase, id",
                                 {calendario, fecha});
    if (filas.empty())
        return temas;
    // The rows are sorted by number, so the first one holds the lowest. With rows numbered 4, 4
    // and 5, the two topics of class 4 are returned and class 5 is left out.
    const std::int64_t numero = filas.front().integer("numero_clase");
    item["numero_clase"] = numero;
    for (const auto &f : filas)
        if (f.integer("numero_clase") == numero)
            temas.push_back(
                json::object{{"enfoque", f.text("enfoque")}, {"titulo", f.text("titulo")}});
    return temas;
}

} // namespace brivana::server
