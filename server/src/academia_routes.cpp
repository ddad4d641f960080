// Attendance and grades of the academy: a group's attendance sheet for one date, one
// student's record in a group, and the grades of one semester.

#include "routes.h"
#include "text.h"

#include <set>

namespace brivana::server {

namespace {

namespace json = boost::json;

constexpr const char *kAreas[] = {"cognitivo", "procedimental", "actitudinal"};
constexpr std::size_t kMaxPresentes = 2000;
constexpr std::size_t kMaxNota = 64;

// yyyy-MM-dd with digits where they belong.
bool isIsoDate(std::string_view s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9'))
            return false;
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A student of the group now, or one who has attendance or grades in it from before.
bool esDelGrupo(Database &db, std::int64_t personaId, std::int64_t grupoId)
{
    return db
        .queryOne("SELECT 1 FROM personas WHERE id = ?1 AND grupo_id = ?2 "
                  "UNION ALL SELECT 1 FROM asistencia_presentes p "
                  "JOIN asistencias a ON a.id = p.asistencia_id "
                  "WHERE p.persona_id = ?1 AND a.grupo_id = ?2 "
                  "UNION ALL SELECT 1 FROM notas WHERE persona_id = ?1 AND grupo_id = ?2 LIMIT 1",
                  {personaId, grupoId})
        .has_value();
}

void postGuardarAsistencia(Context &c)
{
    auto &db = c.services.db;
    const auto grupoId = parseId(c.req.field("grupo_id"));
    if (!grupoId || !db.queryOne("SELECT id FROM grupos WHERE id = ?", {*grupoId}))
        return replyError(c.res, 200, "El grupo no existe.");
    const std::string fecha = c.req.field("fecha");
    if (!isIsoDate(fecha))
        return replyError(c.res, 200, "Fecha no válida.");

    std::vector<std::int64_t> ids;
    std::set<std::int64_t> vistos;
    for (const auto &[name, value] : c.req.form) {
        if (name != "presentes[]")
            continue;
        const auto id = parseId(value);
        if (!id)
            return replyError(c.res, 200, "Estudiante no válido.");
        if (vistos.insert(*id).second)
            ids.push_back(*id);
    }
    if (ids.size() > kMaxPresentes)
        return replyError(c.res, 200, "Son demasiados estudiantes a la vez.");

    std::optional<std::string> error;
    db.transaction([&] {
        for (const auto id : ids) {
            if (!esDelGrupo(db, id, *grupoId)) {
                error = "Un estudiante no pertenece a este grupo.";
                return;
            }
        }
        // One sheet per group and date: a new save replaces who was present.
        db.exec("INSERT INTO asistencias (grupo_id, fecha) VALUES (?, ?) "
                "ON CONFLICT(grupo_id, fecha) DO NOTHING",
                {*grupoId, fecha});
        const auto hoja = db.queryOne("SELECT id FROM asistencias WHERE grupo_id = ? AND fecha = ?",
                                      {*grupoId, fecha});
        const std::int64_t hojaId = hoja->integer("id");
        db.exec("DELETE FROM asistencia_presentes WHERE asistencia_id = ?", {hojaId});
        for (const auto id : ids)
            db.exec("INSERT INTO asistencia_presentes (asistencia_id, persona_id) VALUES (?, ?)",
                    {hojaId, id});
    });
    if (error)
        return replyError(c.res, 200, *error);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Asistencia registrada"}});
}

void getVerEstudiante(Context &c)
{
    auto &db = c.services.db;
    const auto id = parseId(c.req.queryValue("id"));
    const auto grupoId = parseId(c.req.queryValue("grupo_id"));
    if (!id || !grupoId || !esDelGrupo(db, *id, *grupoId))
        return replyError(c.res, 200, "El estudiante no pertenece a ese grupo.");

    json::array asistencias;
    db.forEach("SELECT a.fecha FROM asistencias a "
               "JOIN asistencia_presentes p ON p.asistencia_id = a.id "
               "WHERE a.grupo_id = ? AND p.persona_id = ? ORDER BY a.fecha",
               {*grupoId, *id}, [&](const DbRow &r) { asistencias.emplace_back(r.text("fecha")); });
    const auto total =
        db.queryOne("SELECT COUNT(*) AS n FROM asistencias WHERE grupo_id = ?", {*grupoId});
    json::array notas;
    db.forEach("SELECT semestre, area, item, nota FROM notas WHERE persona_id = ? AND grupo_id = ? "
               "ORDER BY semestre, CASE area WHEN 'cognitivo' THEN 1 WHEN 'procedimental' THEN 2 "
               "ELSE 3 END, item",
               {*id, *grupoId}, [&](const DbRow &r) {
                   notas.push_back(json::object{{"estudiante_id", *id},
                                                {"semestre", r.integer("semestre")},
                                                {"area", r.text("area")},
                                                {"item", r.integer("item")},
                                                {"nota", r.text("nota")}});
               });
    replyJson(c.res, 200,
              {{"ok", true},
               {"asistencias", std::move(asistencias)},
               {"total_clases", total ? total->integer("n") : 0},
               {"notas", std::move(notas)}});
}

void postGuardarNota(Context &c)
{
    auto &db = c.services.db;
    // The save names no group: the grades go to the student's current one.
    const auto id = parseId(c.req.field("estudiante_id"));
    const auto persona =
        id ? db.queryOne("SELECT grupo_id FROM personas WHERE id = ?", {*id}) : std::nullopt;
    if (!persona)
        return replyError(c.res, 200, "El estudiante no existe.");
    if (persona->isNull("grupo_id"))
        return replyError(c.res, 200, "El estudiante no tiene grupo.");
    const std::int64_t grupoId = persona->integer("grupo_id");
    const std::string semestreText = c.req.field("semestre");
    if (semestreText != "1" && semestreText != "2" && semestreText != "3")
        return replyError(c.res, 200, "Semestre no válido.");
    const std::int64_t semestre = semestreText[0] - '0';

    struct Nota {
        const char *area;
        int item;
        std::string nota;
    };
    std::vector<Nota> recibidas;
    for (const char *area : kAreas) {
        for (int item = 1; item <= 4; ++item) {
            const std::string key = "n[" + std::string(area) + "][" + std::to_string(item) + "]";
            if (!c.req.hasField(key))
                continue;
            std::string nota;
            if (const auto error = cleanText(c.req.field(key), {"nota", kMaxNota}, nota))
                return replyError(c.res, 200, *error);
            recibidas.push_back({area, item, std::move(nota)});
        }
    }
    db.transaction([&] {
        for (const auto &n : recibidas)
            db.exec("INSERT INTO notas (persona_id, grupo_id, semestre, area, item, nota) "
                    "VALUES (?, ?, ?, ?, ?, ?) "
                    "ON CONFLICT(persona_id, grupo_id, semestre, area, item) DO UPDATE SET "
                    "nota = excluded.nota, actualizado_en = strftime('%Y-%m-%d %H:%M:%S', 'now')",
                    {*id, grupoId, semestre, std::string(n.area), std::int64_t(n.item), n.nota});
    });

    json::object guardadas;
    for (const char *area : kAreas)
        guardadas[area] = json::object();
    db.forEach("SELECT area, item, nota FROM notas "
               "WHERE persona_id = ? AND grupo_id = ? AND semestre = ?",
               {*id, grupoId, semestre}, [&](const DbRow &r) {
                   auto *area = guardadas.if_contains(r.text("area"));
                   if (area && area->is_object())
                       area->as_object()[std::to_string(r.integer("item"))] = r.text("nota");
               });
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Notas guardadas"}, {"notas", guardadas}});
}

} // namespace

void addAcademiaRoutes(Router &router)
{
    router.post("/desktop/api/guardar_asistencia.php", Access::Staff, Csrf::Checked,
                postGuardarAsistencia);
    router.get("/desktop/api/ver_estudiante.php", Access::Staff, getVerEstudiante);
    router.post("/desktop/api/guardar_nota.php", Access::Staff, Csrf::Checked, postGuardarNota);
}

} // namespace brivana::server
