// Attendance and grades of the academy: a group's attendance sheet for one date, one
// student's record in a group, and the grades of one semester.

#include "academia.h"
#include "routes.h"
#include "text.h"

#include <set>

namespace brivana::server {

namespace {

// Limits the distinct students of one attendance save; repeated ids are dropped before the count.
constexpr std::size_t kMaxPresentes = 2000;
constexpr std::size_t kMaxNota = 64;

// yyyy-MM-dd with digits where they belong.
bool isIsoDate(std::string_view s)
{
    // The length is tested first, so the fixed positions read here and below exist.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != 4 && i != 7 && (s[i] < '0' || s[i] > '9'))
            return false;
    // Every character used here is known to be a digit by now, so "07" gives 0 * 10 + 7 = 7.
    const int month = (s[5] - '0') * 10 + (s[6] - '0');
    const int day = (s[8] - '0') * 10 + (s[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Checks the group, the date and then each id before anything is saved. Refusals go out with
// status 200 just like success, so the status alone does not tell them apart.
void postGuardarAsistencia(Context &c)
{
    auto &academia = *c.services.academia;
    const auto grupoId = parseId(c.req.field("grupo_id"));
    if (!grupoId || !academia.grupoExiste(*grupoId))
        return replyError(c.res, 200, "El grupo no existe.");
    const std::string fecha = c.req.field("fecha");
    if (!isIsoDate(fecha))
        return replyError(c.res, 200, "Fecha no válida.");

    std::vector<std::int64_t> ids;
    std::set<std::int64_t> vistos;
    // The form repeats the field presentes[] once per student present. With none, the list stays
    // empty and the sheet is saved with nobody present.
    for (const auto &[name, value] : c.req.form) {
        if (name != "presentes[]")
            continue;
        const auto id = parseId(value);
        // One unreadable id refuses the whole save instead of being skipped, so a sheet is not
        // stored with someone silently missing.
        if (!id)
            return replyError(c.res, 200, "Estudiante no válido.");
        // The set only detects repeats, while the vector keeps the order sent: 7, 9, 7 becomes 7,
        // 9.
        if (vistos.insert(*id).second)
            ids.push_back(*id);
    }
    if (ids.size() > kMaxPresentes)
        return replyError(c.res, 200, "Son demasiados estudiantes a la vez.");

    if (!academia.guardarAsistencia(*grupoId, fecha, ids))
        return replyError(c.res, 200, "Un estudiante no pertenece a este grupo.");
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Asistencia registrada"}});
}

void getVerEstudiante(Context &c)
{
    auto &academia = *c.services.academia;
    const auto id = parseId(c.req.queryValue("id"));
    const auto grupoId = parseId(c.req.queryValue("grupo_id"));
    // The order matters: the ids are dereferenced only once both are known to have been read. A
    // student who has left the group still passes if attendance or grades remain there.
    if (!id || !grupoId || !academia.esDelGrupo(*id, *grupoId))
        return replyError(c.res, 200, "El estudiante no pertenece a ese grupo.");
    RegistroEstudiante registro = academia.registro(*id, *grupoId);
    replyJson(c.res, 200,
              {{"ok", true},
               {"asistencias", std::move(registro.asistencias)},
               {"total_clases", registro.totalClases},
               {"notas", std::move(registro.notas)}});
}

void postGuardarNota(Context &c)
{
    auto &academia = *c.services.academia;
    // The save names no group: the grades go to the student's current one.
    const auto id = parseId(c.req.field("estudiante_id"));
    // An id that does not read becomes an empty result, so it gets the same answer as an unknown
    // student.
    const auto estudiante = id ? academia.estudiante(*id) : std::nullopt;
    if (!estudiante)
        return replyError(c.res, 200, "El estudiante no existe.");
    if (!estudiante->grupoId)
        return replyError(c.res, 200, "El estudiante no tiene grupo.");
    const std::int64_t grupoId = *estudiante->grupoId;
    const std::string semestreText = c.req.field("semestre");
    // Comparing whole texts refuses forms such as "01", and leaves exactly one digit for the
    // conversion below.
    if (semestreText != "1" && semestreText != "2" && semestreText != "3")
        return replyError(c.res, 200, "Semestre no válido.");
    const std::int64_t semestre = semestreText[0] - '0';

    std::vector<NotaItem> recibidas;
    // Looks up the twelve expected names, such as n[cognitivo][1], instead of walking the form, so
    // other areas or item numbers are ignored.
    for (const char *area : kAreasNota) {
        for (int item = 1; item <= 4; ++item) {
            const std::string key = "n[" + std::string(area) + "][" + std::to_string(item) + "]";
            // A field that was not sent is left out of the save, so its stored grade stays.
            if (!c.req.hasField(key))
                continue;
            std::string nota;
            // An error returns before guardarNotas is reached, so one bad grade means none of the
            // form is written.
            if (const auto error = cleanText(c.req.field(key), {"nota", kMaxNota}, nota))
                return replyError(c.res, 200, *error);
            recibidas.push_back({area, item, std::move(nota)});
        }
    }
    academia.guardarNotas(*id, grupoId, semestre, recibidas);
    // The semester is read back after the save, so the answer also holds grades stored earlier
    // that this form did not send.
    replyJson(c.res, 200,
              {{"ok", true},
               {"msg", "Notas guardadas"},
               {"notas", academia.notasDelSemestre(*id, grupoId, semestre)}});
}

} // namespace

void addAcademiaRoutes(Router &router)
{
    // Both saves have their token checked; the student's record only reads and is registered
    // without that.
    router.post("/desktop/api/guardar_asistencia.php", Access::Staff, Csrf::Checked,
                postGuardarAsistencia);
    router.get("/desktop/api/ver_estudiante.php", Access::Staff, getVerEstudiante);
    router.post("/desktop/api/guardar_nota.php", Access::Staff, Csrf::Checked, postGuardarNota);
}

} // namespace brivana::server
