// The staff dashboard: the agency's figures and the class agenda of the coming week.

#include "dashboard.h"
#include "personas.h"
#include "routes.h"

#include <boost/json/array.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace brivana::server {

namespace json = boost::json;

namespace {

constexpr int kDiasAgenda = 7;

std::optional<std::chrono::sys_days> leerFecha(const std::string &s)
{
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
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

bool hayTablaClases(Database &db)
{
    return db.queryOne("SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'clases'")
        .has_value();
}

std::int64_t contar(Database &db, const char *sql)
{
    return db.queryOne(sql)->integer("n");
}

// Today on the machine's clock, yyyy-MM-dd: the agenda's "today" is the local date.
std::string fechaLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

void getDashboardStats(Context &c)
{
    replyJson(c.res, 200, dashboardStats(c.services.db, fechaLocal()));
}

} // namespace

json::object dashboardStats(Database &db, const std::string &hoy)
{
    json::object out;
    out["ok"] = true;
    out["estudiantes_activos"] =
        contar(db, "SELECT COUNT(*) AS n FROM personas p JOIN grupos g ON g.id = p.grupo_id "
                   "WHERE g.graduado = 0");
    out["grupos_activos"] = contar(db, "SELECT COUNT(*) AS n FROM grupos WHERE graduado = 0");
    out["grupos_graduados"] = contar(db, "SELECT COUNT(*) AS n FROM grupos WHERE graduado = 1");
    out["total_modelos"] = contar(db, "SELECT COUNT(*) AS n FROM personas WHERE es_modelo = 1");
    out["total_personas"] = contar(db, "SELECT COUNT(*) AS n FROM personas");

    json::array agenda;
    const auto inicio = leerFecha(hoy);
    if (!inicio) {
        out["agenda"] = std::move(agenda);
        return out;
    }
    const bool conClases = hayTablaClases(db);
    const auto grupos = db.query("SELECT id, nombre, calendario, dias, fecha_inicio FROM grupos "
                                 "WHERE graduado = 0 ORDER BY nombre COLLATE NOCASE, id");
    for (int i = 0; i <= kDiasAgenda; ++i) {
        const std::chrono::sys_days dia = *inicio + std::chrono::days(i);
        const std::string fecha = texto(dia);
        const int iso = static_cast<int>(std::chrono::weekday(dia).iso_encoding());
        for (const auto &g : grupos) {
            const auto dias = diasDe(g.text("dias"));
            if (std::find(dias.begin(), dias.end(), iso) == dias.end())
                continue;
            const std::string desde = g.text("fecha_inicio");
            if (!desde.empty() && desde > fecha)
                continue;
            json::object item;
            item["es_hoy"] = i == 0;
            item["fecha"] = fecha;
            item["dia"] = kDiasSemana[iso - 1];
            item["grupo"] = g.text("nombre");
            item["grupo_id"] = g.integer("id");
            json::array temas;
            if (conClases) {
                // The topics of the calendar's first session on that date.
                const auto filas =
                    db.query("SELECT numero_clase, enfoque, titulo FROM clases "
                             "WHERE calendario = ? AND fecha = ? ORDER BY numero_clase, id",
                             {g.text("calendario"), fecha});
                if (!filas.empty()) {
                    const std::int64_t numero = filas.front().integer("numero_clase");
                    item["numero_clase"] = numero;
                    for (const auto &f : filas)
                        if (f.integer("numero_clase") == numero)
                            temas.push_back(json::object{{"enfoque", f.text("enfoque")},
                                                         {"titulo", f.text("titulo")}});
                }
            }
            item["temas"] = std::move(temas);
            agenda.push_back(std::move(item));
        }
    }
    out["agenda"] = std::move(agenda);
    return out;
}

void addDashboardRoutes(Router &router)
{
    router.get("/desktop/api/dashboard_stats.php", Access::Staff, getDashboardStats);
}

} // namespace brivana::server
