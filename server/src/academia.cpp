#include "academia.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

namespace brivana::server {

namespace {

// ISO weekday (1 Monday .. 7 Sunday) of a yyyy-MM-dd text; 0 when it does not read.
int isoWeekday(const std::string &fecha)
{
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    if (std::sscanf(fecha.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return 0;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                          std::chrono::day(d)};
    if (!ymd.ok())
        return 0;
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(ymd)).iso_encoding());
}

std::set<int> diasDe(const std::string &dias)
{
    std::set<int> out;
    std::stringstream in(dias);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty() && part.find_first_not_of("0123456789 ") == std::string::npos)
            out.insert(std::stoi(part));
    return out;
}

constexpr const char *kAreas[] = {"cognitivo", "procedimental", "actitudinal"};
constexpr const char *kNotas[] = {"4.5", "3.8", "4", "2.9", "3,5", "4.2", "5", "3.2", "4.7", "3"};

} // namespace

void sembrarAsistenciasYNotas(Database &db, const std::string &hoy)
{
    if (db.queryOne("SELECT id FROM asistencias LIMIT 1"))
        return;
    db.transaction([&] {
        const auto grupos = db.query(
            "SELECT id, calendario, dias, fecha_inicio FROM grupos WHERE graduado = 0 ORDER BY id");
        for (const auto &g : grupos) {
            const std::int64_t grupoId = g.integer("id");
            const std::set<int> dias = diasDe(g.text("dias"));
            const std::string inicio = g.text("fecha_inicio");
            std::vector<std::int64_t> estudiantes;
            db.forEach("SELECT id FROM personas WHERE grupo_id = ? ORDER BY id", {grupoId},
                       [&](const DbRow &r) { estudiantes.push_back(r.integer("id")); });
            if (estudiantes.empty())
                continue;
            std::vector<std::string> fechas;
            db.forEach("SELECT DISTINCT fecha FROM clases WHERE calendario = ? AND fecha <> '' "
                       "AND fecha < ? ORDER BY fecha",
                       {g.text("calendario"), hoy}, [&](const DbRow &r) {
                           const std::string f = r.text("fecha");
                           if ((dias.empty() || dias.count(isoWeekday(f))) &&
                               (inicio.empty() || f >= inicio))
                               fechas.push_back(f);
                       });
            // Every date but the two most recent has its sheet, so a few wait to be registered.
            const std::size_t registradas = fechas.size() > 2 ? fechas.size() - 2 : 0;
            for (std::size_t d = 0; d < registradas; ++d) {
                db.exec("INSERT INTO asistencias (grupo_id, fecha) VALUES (?, ?)",
                        {grupoId, fechas[d]});
                const std::int64_t hoja = db.lastInsertId();
                for (std::size_t i = 0; i < estudiantes.size(); ++i)
                    if ((i * 7 + d * 3) % 5 != 0)
                        db.exec("INSERT INTO asistencia_presentes (asistencia_id, persona_id) "
                                "VALUES (?, ?)",
                                {hoja, estudiantes[i]});
            }
            // The first semester complete, the second begun.
            for (std::size_t i = 0; i < estudiantes.size(); ++i) {
                for (std::int64_t semestre = 1; semestre <= 2; ++semestre) {
                    for (std::size_t a = 0; a < 3; ++a) {
                        const int items = semestre == 1 ? 4 : 2;
                        for (int item = 1; item <= items; ++item) {
                            const char *nota = kNotas[(i * 3 + a * 7 + item * 2 + semestre) % 10];
                            db.exec("INSERT INTO notas (persona_id, grupo_id, semestre, area, "
                                    "item, nota) VALUES (?, ?, ?, ?, ?, ?)",
                                    {estudiantes[i], grupoId, semestre, std::string(kAreas[a]),
                                     std::int64_t(item), std::string(nota)});
                        }
                    }
                }
            }
        }
    });
}

} // namespace brivana::server
