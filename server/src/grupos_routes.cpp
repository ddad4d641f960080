// The academy's groups and their detail: the groups' form and deletion, the classes of the
// calendars, and the one read that gives a group with its students, classes, attendance and
// grades.

#include "grupos.h"
#include "routes.h"
#include "text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivana::server {

namespace {

// The base URL is joined to this with no separator added, so the leading slash is what keeps the
// two apart.
constexpr const char *kFotosPath = "/uploads/personas/";
constexpr const char *kIdNoValido = "Identificador no válido.";
constexpr std::size_t kMaxNombre = 120;
constexpr std::size_t kMaxSemestre = 20;
constexpr std::size_t kMaxTitulo = 200;
constexpr std::size_t kMaxEnfoque = 100;

// Strips spaces, tabs, CR and LF from both ends and keeps inner ones. " a b " has first 1 and last
// 3, so 3 characters are kept.
std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    // Blank text has to leave here: `first` would be npos, and substr throws when its start lies
    // past the end.
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// A whole number written in decimal digits with an optional sign, nothing else.
std::optional<std::int64_t> integerOf(std::string_view text)
{
    // from_chars skips no blanks and takes a minus but no plus, so callers trim first. A value too
    // large for 64 bits comes back through `ec`, and `ptr != end` turns down trailing text such as
    // "12a".
    std::int64_t v = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return v;
}

// A calendar date written yyyy-MM-dd.
bool isFecha(std::string_view s)
{
    // The length test comes first because the indexes below reach up to 9.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    // With digits proven here, the parsing below cannot fail or meet a sign.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return false;
    const auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        std::from_chars(s.data() + at, s.data() + at + n, v);
        return v;
    };
    using namespace std::chrono;
    // ok() checks the day against its month and year: 2024-02-29 passes, 2023-02-29 and month 00
    // do not.
    return year_month_day{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                          day(static_cast<unsigned>(number(8, 2)))}
        .ok();
}

// "Lunes, Miércoles" as ISO weekday numbers; none when a part names no day.
std::optional<std::vector<int>> diasDe(std::string_view text)
{
    // Blank text gives an empty list, which is a valid answer and different from nullopt. Names
    // must match the table exactly, including case and accents.
    std::vector<int> dias;
    std::size_t start = 0;
    // `<=` lets a trailing comma lead to one last empty part, which is skipped. After the final
    // part `start` becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string part = trimmed(text.substr(start, comma - start));
        if (!part.empty()) {
            // 0 stands for "no match", which works because table positions 0 to 6 become 1 to 7.
            int n = 0;
            for (int i = 0; i < 7; ++i)
                if (part == kDiasSemana[i])
                    n = i + 1;
            if (n == 0)
                return std::nullopt;
            // A repeated day is dropped, so the list keeps the order of first appearance.
            if (std::find(dias.begin(), dias.end(), n) == dias.end())
                dias.push_back(n);
        }
        start = comma + 1;
    }
    return dias;
}

// Checks each field in turn and stops at the first error, so nothing is stored unless the whole
// form passes. Refusals are sent with status 200 too; the client tells them apart by `ok`.
void postGuardarGrupo(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede guardar grupos.");
    // Here an id of 0 means a new group; another number means an edit.
    const auto id = parseId(c.req.field("id"), IdZero::New);
    if (!id)
        return replyError(c.res, 200, kIdNoValido);
    std::string nombre;
    if (const auto error = cleanText(c.req.field("nombre"), {"nombre", kMaxNombre}, nombre))
        return replyError(c.res, 200, *error);
    if (nombre.empty())
        return replyError(c.res, 200, "El nombre es requerido");
    const std::string calendario = c.req.field("calendario");
    if (calendario != "A" && calendario != "B")
        return replyError(c.res, 200, "El calendario debe ser A o B.");
    const std::string semestre = c.req.field("semestre");
    if (semestre != "I" && semestre != "II" && semestre != "III" && semestre != "C")
        return replyError(c.res, 200, "El semestre debe ser I, II, III o C.");
    // A form with no days passes with an empty list; one unknown day name refuses the whole form.
    const auto dias = diasDe(c.req.field("dias_semana"));
    if (!dias)
        return replyError(c.res, 200, "Los días de la semana no son válidos.");
    const std::string mensualidadText = trimmed(c.req.field("mensualidad"));
    // A blank fee counts as 0, while text that is no whole number gives nullopt and is refused:
    // "12.5" stops at the dot. Negative fees are refused as well.
    const auto mensualidad =
        mensualidadText.empty() ? std::optional<std::int64_t>(0) : integerOf(mensualidadText);
    if (!mensualidad || *mensualidad < 0)
        return replyError(c.res, 200, "La mensualidad debe ser un número entero.");
    const std::string fechaInicio = trimmed(c.req.field("fecha_inicio"));
    if (!fechaInicio.empty() && !isFecha(fechaInicio))
        return replyError(c.res, 200, "La fecha de inicio debe tener la forma AAAA-MM-DD.");

    auto &grupos = *c.services.grupos;
    // A group may be saved under the name it already has, so a match is refused just when its
    // number differs from the one being edited. For a new group that number is 0.
    const auto otro = grupos.idByNombre(nombre);
    if (otro && *otro != *id)
        return replyError(c.res, 200, "Ya existe un grupo con ese nombre.");

    Grupo grupo;
    grupo.nombre = nombre;
    grupo.calendario = calendario;
    grupo.semestre = semestre;
    grupo.dias = *dias;
    grupo.fechaInicio = fechaInicio;
    grupo.mensualidad = *mensualidad;
    // Creation ignores any `graduado` field, since a group starts out not graduated.
    if (*id == 0) {
        const std::int64_t nuevo = grupos.create(grupo);
        return replyJson(c.res, 200, {{"ok", true}, {"msg", "Grupo creado"}, {"id", nuevo}});
    }
    // An edit without `graduado` keeps the stored flag.
    const std::string graduadoText = c.req.field("graduado");
    // Presence is tested apart from the value because field() gives an empty string both for a
    // missing field and for a blank one. A blank `graduado` that was sent is refused.
    if (c.req.hasField("graduado") && graduadoText != "0" && graduadoText != "1")
        return replyError(c.res, 200, "El valor de graduado no es válido.");
    // Three outcomes reach update: true, false, or nullopt to leave the flag alone.
    const auto graduado =
        c.req.hasField("graduado") ? std::optional<bool>(graduadoText == "1") : std::nullopt;
    if (!grupos.update(*id, grupo, graduado))
        return replyError(c.res, 200, "El grupo no existe.");
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Grupo actualizado"}, {"id", *id}});
}

void postEliminarGrupo(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede eliminar grupos.");
    const auto id = parseId(c.req.field("id"), IdZero::New);
    // parseId is called as for saving, where 0 means new, so 0 has to be turned away here: there
    // is nothing to delete.
    if (!id || *id == 0)
        return replyError(c.res, 200, kIdNoValido);
    // Its people stay, without a group; its attendance and grades go with it.
    if (!c.services.grupos->remove(*id))
        return replyError(c.res, 200, "El grupo no existe.");
    replyJson(c.res, 200, {{"ok", true}});
}

// Unlike the handlers that write, this one makes no administrator check of its own; the access
// level given at its route is what applies.
void getVerGrupo(Context &c)
{
    const auto id = parseId(c.req.queryValue("id"));
    if (!id)
        return replyError(c.res, 200, kIdNoValido);
    // Kept non-const so that its object and arrays can be moved into the reply below.
    auto detalle = c.services.grupos->detalle(*id, c.services.baseUrl + kFotosPath);
    if (!detalle)
        return replyError(c.res, 200, "El grupo no existe.");
    replyJson(c.res, 200,
              {{"ok", true},
               {"grupo", std::move(detalle->grupo)},
               {"estudiantes", std::move(detalle->estudiantes)},
               {"clases", std::move(detalle->clases)},
               {"asistencias", std::move(detalle->asistencias)},
               {"notas", std::move(detalle->notas)}});
}

// Follows the same pattern as saving a group: id 0 creates, another id edits, and the repository
// is reached after the checks.
void postGuardarClase(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede guardar clases.");
    const auto id = parseId(c.req.field("id"), IdZero::New);
    if (!id)
        return replyError(c.res, 200, kIdNoValido);
    const std::string calendario = c.req.field("calendario");
    if (calendario != "A" && calendario != "B")
        return replyError(c.res, 200, "El calendario debe ser A o B.");
    const std::string fecha = trimmed(c.req.field("fecha"));
    if (!fecha.empty() && !isFecha(fecha))
        return replyError(c.res, 200, "La fecha debe tener la forma AAAA-MM-DD.");
    // A bad number is not reported yet; it stays nullopt and is answered further down together
    // with the missing texts.
    const auto numero = integerOf(trimmed(c.req.field("numero_clase")));
    std::string semestre, titulo, enfoque;
    // Each later text is cleaned just if the earlier ones passed, so the reply carries the first
    // error found.
    auto error = cleanText(c.req.field("semestre"), {"semestre", kMaxSemestre}, semestre);
    if (!error)
        error = cleanText(c.req.field("titulo"), {"titulo", kMaxTitulo}, titulo);
    if (!error)
        error = cleanText(c.req.field("enfoque"), {"enfoque", kMaxEnfoque}, enfoque);
    if (error)
        return replyError(c.res, 200, *error);
    // `fecha` and `enfoque` may stay empty. `numero` is tested before it is read, and class
    // numbers start at 1.
    if (!numero || *numero < 1 || semestre.empty() || titulo.empty())
        return replyError(c.res, 200, "Completa todos los campos");

    // The values are matched by position to the members of Clase. Most are strings, so changing
    // the order there or here would still compile and store texts in the wrong fields.
    const Clase clase{calendario, fecha, *numero, semestre, titulo, enfoque};
    auto &grupos = *c.services.grupos;
    if (*id == 0)
        return replyJson(c.res, 200, {{"ok", true}, {"id", grupos.createClase(clase)}});
    if (!grupos.updateClase(*id, clase))
        return replyError(c.res, 200, "La clase no existe.");
    replyJson(c.res, 200, {{"ok", true}, {"id", *id}});
}

void postEliminarClase(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede eliminar clases.");
    const auto id = parseId(c.req.field("id"), IdZero::New);
    if (!id || *id == 0)
        return replyError(c.res, 200, kIdNoValido);
    if (!c.services.grupos->removeClase(*id))
        return replyError(c.res, 200, "La clase no existe.");
    replyJson(c.res, 200, {{"ok", true}});
}

} // namespace

// The router lets staff reach these paths, and the four POST handlers narrow that to
// administrators themselves. A new writing handler needs its own isAdmin check to keep that rule.
void addGruposRoutes(Router &router)
{
    router.post("/desktop/api/guardar_grupo.php", Access::Staff, Csrf::Checked, postGuardarGrupo);
    router.post("/desktop/api/eliminar_grupo.php", Access::Staff, Csrf::Checked, postEliminarGrupo);
    router.get("/desktop/api/ver_grupo.php", Access::Staff, getVerGrupo);
    router.post("/desktop/api/guardar_clase.php", Access::Staff, Csrf::Checked, postGuardarClase);
    router.post("/desktop/api/eliminar_clase.php", Access::Staff, Csrf::Checked, postEliminarClase);
}

} // namespace brivana::server
