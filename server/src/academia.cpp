/*
 * Keeps class attendance and grades in SQL tables and builds the JSON that lists them. A row in
 * asistencias is one group's sheet for one date, and asistencia_presentes has a row per person
 * present, so an absence is simply a missing row. Saving attendance checks membership through
 * esDelGrupo inside its own transaction, while registro and guardarNotas take the person and group
 * as given, so their callers check first. The seeding function at the end fills the same tables
 * with its own SQL.
 */
#include "academia.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <vector>

namespace brivana::server {

namespace json = boost::json;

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
    // A text such as 2023-02-30 passes the scan without being a date. Without this test the
    // conversion below would roll it over to March 2 and return that day's weekday.
    if (!ymd.ok())
        return 0;
    // The ISO encoding gives Sunday as 7 rather than 0, which leaves 0 free to mean failure.
    return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(ymd)).iso_encoding());
}

// Reads a comma-separated list of weekday numbers: "1,3, 5" gives {1, 3, 5}. A piece with other
// characters is skipped, so "lun,3" gives {3}, and an empty text gives an empty set.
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

// Grades are stored as text, so the samples mix forms such as "4" and "3,5". The seeding picks one
// with a remainder of 10, so that divisor must change along with the number of entries.
constexpr const char *kNotas[] = {"4.5", "3.8", "4", "2.9", "3,5", "4.2", "5", "3.2", "4.7", "3"};

} // namespace

bool AcademiaRepository::grupoExiste(std::int64_t grupoId)
{
    return _db.queryOne("SELECT id FROM grupos WHERE id = ?", {grupoId}).has_value();
}

bool AcademiaRepository::esDelGrupo(std::int64_t personaId, std::int64_t grupoId)
{
    // The numbered marks ?1 and ?2 let the three selects share two bound values. The branches
    // cover the current group, past attendance and past grades, and one hit in whichever branch is
    // enough.
    return _db
        .queryOne("SELECT 1 FROM personas WHERE id = ?1 AND grupo_id = ?2 "
                  "UNION ALL SELECT 1 FROM asistencia_presentes p "
                  "JOIN asistencias a ON a.id = p.asistencia_id "
                  "WHERE p.persona_id = ?1 AND a.grupo_id = ?2 "
                  "UNION ALL SELECT 1 FROM notas WHERE persona_id = ?1 AND grupo_id = ?2 LIMIT 1",
                  {personaId, grupoId})
        .has_value();
}

bool AcademiaRepository::guardarAsistencia(std::int64_t grupoId, const std::string &fecha,
                                           const std::vector<std::int64_t> &presentes)
{
    return _db.transaction([&] {
        // Every id is checked before the first write, so returning false leaves nothing to undo.
        for (const auto id : presentes)
            if (!esDelGrupo(id, grupoId))
                return false;
        // One sheet per group and date: a new save replaces who was present.
        _db.exec("INSERT INTO asistencias (grupo_id, fecha) VALUES (?, ?) "
                 "ON CONFLICT(grupo_id, fecha) DO NOTHING",
                 {grupoId, fecha});
        // The id is read back by group and date because the insert adds no row when the sheet
        // already exists, and the last inserted id would then belong to something else.
        const auto hoja = _db.queryOne(
            "SELECT id FROM asistencias WHERE grupo_id = ? AND fecha = ?", {grupoId, fecha});
        const std::int64_t hojaId = hoja->integer("id");
        // Clearing the old rows first makes the list a replacement. An empty list leaves a sheet
        // with nobody present, which still counts as a class in registro.
        _db.exec("DELETE FROM asistencia_presentes WHERE asistencia_id = ?", {hojaId});
        for (const auto id : presentes)
            _db.exec("INSERT INTO asistencia_presentes (asistencia_id, persona_id) VALUES (?, ?)",
                     {hojaId, id});
        return true;
    });
}

RegistroEstudiante AcademiaRepository::registro(std::int64_t personaId, std::int64_t grupoId)
{
    RegistroEstudiante out;
    _db.forEach("SELECT a.fecha FROM asistencias a "
                "JOIN asistencia_presentes p ON p.asistencia_id = a.id "
                "WHERE a.grupo_id = ? AND p.persona_id = ? ORDER BY a.fecha",
                {grupoId, personaId},
                [&](const DbRow &r) { out.asistencias.emplace_back(r.text("fecha")); });
    // Counts the group's sheets whether or not the person was present, so the difference from the
    // dates above is the absences: 10 sheets and 8 dates mean 2.
    const auto total =
        _db.queryOne("SELECT COUNT(*) AS n FROM asistencias WHERE grupo_id = ?", {grupoId});
    out.totalClases = total ? total->integer("n") : 0;
    // The CASE repeats the order of kAreasNota, which sorting by name would not give. A change to
    // that list has to be made here too.
    _db.forEach("SELECT semestre, area, item, nota FROM notas WHERE persona_id = ? AND "
                "grupo_id = ? ORDER BY semestre, CASE area WHEN 'cognitivo' THEN 1 WHEN "
                "'procedimental' THEN 2 ELSE 3 END, item",
                {personaId, grupoId}, [&](const DbRow &r) {
                    out.notas.push_back(json::object{{"estudiante_id", personaId},
                                                     {"semestre", r.integer("semestre")},
                                                     {"area", r.text("area")},
                                                     {"item", r.integer("item")},
                                                     {"nota", r.text("nota")}});
                });
    return out;
}

std::optional<AcademiaRepository::Estudiante> AcademiaRepository::estudiante(std::int64_t personaId)
{
    const auto row = _db.queryOne("SELECT grupo_id FROM personas WHERE id = ?", {personaId});
    if (!row)
        return std::nullopt;
    Estudiante out;
    if (!row->isNull("grupo_id"))
        out.grupoId = row->integer("grupo_id");
    return out;
}

// Relies on a unique key over person, group, semester, area and item for the upsert to find the
// stored grade. Items missing from `notas` keep what they had, and an empty list changes nothing.
void AcademiaRepository::guardarNotas(std::int64_t personaId, std::int64_t grupoId,
                                      std::int64_t semestre, const std::vector<NotaItem> &notas)
{
    _db.transaction([&] {
        for (const auto &n : notas)
            _db.exec("INSERT INTO notas (persona_id, grupo_id, semestre, area, item, nota) "
                     "VALUES (?, ?, ?, ?, ?, ?) "
                     "ON CONFLICT(persona_id, grupo_id, semestre, area, item) DO UPDATE SET "
                     "nota = excluded.nota, actualizado_en = strftime('%Y-%m-%d %H:%M:%S', 'now')",
                     {personaId, grupoId, semestre, n.area, std::int64_t(n.item), n.nota});
    });
}

json::object AcademiaRepository::notasDelSemestre(std::int64_t personaId, std::int64_t grupoId,
                                                  std::int64_t semestre)
{
    json::object out;
    // Each area gets its empty object before the rows are read, so an area without grades still
    // appears as {}.
    for (const char *area : kAreasNota)
        out[area] = json::object();
    _db.forEach("SELECT area, item, nota FROM notas "
                "WHERE persona_id = ? AND grupo_id = ? AND semestre = ?",
                {personaId, grupoId, semestre}, [&](const DbRow &r) {
                    // The lookup does not create keys, so a row whose area is not in kAreasNota is
                    // left out. Items become text keys: item 2 is stored under "2".
                    auto *area = out.if_contains(r.text("area"));
                    if (area && area->is_object())
                        area->as_object()[std::to_string(r.integer("item"))] = r.text("nota");
                });
    return out;
}

void sembrarAsistenciasYNotas(Database &db, const std::string &hoy)
{
    // Only attendance is looked at: a single sheet of whichever group stops the whole seeding,
    // grades included.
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
            // A group without students is skipped before its dates are read, so it gets no sheets.
            if (estudiantes.empty())
                continue;
            std::vector<std::string> fechas;
            // Dates are compared as text, which follows the calendar because yyyy-MM-dd puts the
            // year first. Classes on `hoy` itself are left out.
            db.forEach("SELECT DISTINCT fecha FROM clases WHERE calendario = ? AND fecha <> '' "
                       "AND fecha < ? ORDER BY fecha",
                       {g.text("calendario"), hoy}, [&](const DbRow &r) {
                           const std::string f = r.text("fecha");
                           // An empty `dias` or `inicio` switches off its own filter. A date that
                           // does not read has weekday 0, which matches no set holding only 1 to
                           // 7.
                           if ((dias.empty() || dias.count(isoWeekday(f))) &&
                               (inicio.empty() || f >= inicio))
                               fechas.push_back(f);
                       });
            // Every date but the two most recent has its sheet, so a few wait to be registered.
            const std::size_t registradas = fechas.size() > 2 ? fechas.size() - 2 : 0;
            // The dates are in ascending order, so the oldest get the sheets: 10 dates give 8, and
            // 2 or fewer give none.
            for (std::size_t d = 0; d < registradas; ++d) {
                db.exec("INSERT INTO asistencias (grupo_id, fecha) VALUES (?, ?)",
                        {grupoId, fechas[d]});
                // Must be read before the presence rows go in, since those inserts move the last
                // id.
                const std::int64_t hoja = db.lastInsertId();
                // A fixed pattern instead of chance, so the same data seeds the same absences.
                // Each student misses one sheet in every five: the first misses d = 0 and 5, the
                // second d = 1 and 6, as 7 + 3 = 10 divides by 5.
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
                        // Four items per area in the first semester and two in the second make 12
                        // + 6 = 18 grades per student.
                        const int items = semestre == 1 ? 4 : 2;
                        for (int item = 1; item <= items; ++item) {
                            // For the first student, first area, item 1 and semester 1 the sum is
                            // 0 + 0 + 2 + 1 = 3, which picks "2.9".
                            const char *nota = kNotas[(i * 3 + a * 7 + item * 2 + semestre) % 10];
                            db.exec("INSERT INTO notas (persona_id, grupo_id, semestre, area, "
                                    "item, nota) VALUES (?, ?, ?, ?, ?, ?)",
                                    {estudiantes[i], grupoId, semestre, std::string(kAreasNota[a]),
                                     std::int64_t(item), std::string(nota)});
                        }
                    }
                }
            }
        }
    });
}

} // namespace brivana::server
