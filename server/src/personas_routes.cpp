// The people registry: the list, deletion, group assignment, the groups and the people's photos.

#include "personas.h"
#include "routes.h"

#include <boost/json/parse.hpp>

#include <set>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

constexpr std::size_t kMaxAsignacion = 10000;
constexpr const char *kFotosPath = "/uploads/personas/";
constexpr const char *kNoExiste = "La persona no existe.";
constexpr const char *kIdNoValido = "Identificador no válido.";

// An entry of `persona_ids`: a JSON whole number above 0 or such a number as text.
std::optional<std::int64_t> positiveId(const json::value &v)
{
    // Boost.JSON stores a whole number as int64 only when it fits, so 12 passes, while 12.0 (a
    // double) and a value above the int64 maximum (a uint64) fall through to none, as do null and
    // nested values.
    if (v.is_int64() && v.as_int64() > 0)
        return v.as_int64();
    if (v.is_string())
        return parseId(std::string_view(v.as_string()));
    return std::nullopt;
}

void getListarPersonas(Context &c)
{
    // Uses the same path constant as the photo route below, so the addresses in the list lead back
    // to getFotoPersona.
    const std::string base = c.services.baseUrl + kFotosPath;
    c.res.status = 200;
    c.res.setContent({}, "application/json; charset=utf-8");
    c.res.stream = c.services.personas->listarStream(base, fechaHoy());
}

void getListarGrupos(Context &c)
{
    replyJson(c.res, 200, {{"ok", true}, {"grupos", c.services.grupos->listar()}});
}

void postEliminarPersona(Context &c)
{
    // The route lets in any staff member, so the administrator rule is enforced here. Refusals
    // carry HTTP status 200, and the client has to read the body to tell them from success.
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede eliminar personas.");
    const auto id = parseId(c.req.field("id"));
    if (!id)
        return replyError(c.res, 200, kIdNoValido);
    // None means there is no such person, while an empty list is a successful deletion of someone
    // without photos. The registry entry goes first and the files follow.
    const auto fotos = c.services.personas->eliminar(*id);
    if (!fotos)
        return replyError(c.res, 200, kNoExiste);
    // With an error code, remove does not throw. The code is not read, so a file that is missing
    // or cannot be deleted leaves the reply at ok.
    std::error_code ec;
    for (const auto &name : *fotos)
        if (isSafeFileName(name))
            fs::remove(c.services.uploadsDir / "personas" / name, ec);
    replyJson(c.res, 200, {{"ok", true}});
}

void postAsignarGrupo(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede asignar grupos.");

    // Exactly "0" takes people out of their group: grupoId stays empty and setGrupo receives none.
    // Other text must parse to a group that exists and has not graduated.
    const std::string grupoText = c.req.field("grupo_id");
    std::optional<std::int64_t> grupoId;
    if (grupoText != "0") {
        grupoId = parseId(grupoText);
        if (!grupoId)
            return replyError(c.res, 200, "Grupo no válido.");
        const auto grupo = c.services.grupos->byId(*grupoId);
        if (!grupo)
            return replyError(c.res, 200, "El grupo no existe.");
        if (grupo->graduado)
            return replyError(c.res, 200, "Ese grupo ya se graduó.");
    }

    // Passing an error code makes malformed JSON a refusal instead of an exception. The size limit
    // counts raw entries, repeats and bad ones included.
    boost::system::error_code ec;
    const json::value ids = json::parse(c.req.field("persona_ids"), ec);
    if (ec || !ids.is_array())
        return replyError(c.res, 200, "La lista de personas no es válida.");
    if (ids.as_array().size() > kMaxAsignacion)
        return replyError(c.res, 200, "Son demasiadas personas a la vez.");

    auto &personas = *c.services.personas;
    json::array errores;
    std::int64_t asignados = 0;
    std::set<std::int64_t> vistos;
    // A bad entry is recorded and skipped, so the rest of the batch still goes through in the one
    // transaction. With person 5 on file, [5, "5", -1] gives asignados 1 and one error, for -1.
    c.services.db.transaction([&] {
        for (const auto &entry : ids.as_array()) {
            const auto id = positiveId(entry);
            if (!id) {
                errores.push_back(json::object{{"persona_id", entry}, {"error", kIdNoValido}});
                continue;
            }
            // The id is noted before setGrupo runs, so an unknown person listed twice is also
            // reported once.
            if (!vistos.insert(*id).second)
                continue; // the same person twice counts once
            if (!personas.setGrupo(*id, grupoId)) {
                errores.push_back(json::object{{"persona_id", *id}, {"error", kNoExiste}});
                continue;
            }
            ++asignados;
        }
    });
    replyJson(c.res, 200, {{"ok", true}, {"asignados", asignados}, {"errores", errores}});
}

void getFotoPersona(Context &c)
{
    // Personal data: kept by the client's own cache only, never by a shared one.
    serveJpeg(c, c.services.uploadsDir / "personas", kFotosPath, "private, max-age=86400");
}

} // namespace

void addPersonasRoutes(Router &router)
{
    router.get("/desktop/api/listar_personas.php", Access::Staff, getListarPersonas);
    router.get("/desktop/api/listar_grupos.php", Access::Staff, getListarGrupos);
    router.post("/desktop/api/eliminar_persona.php", Access::Staff, Csrf::Checked,
                postEliminarPersona);
    router.post("/desktop/api/asignar_grupo.php", Access::Staff, Csrf::Checked, postAsignarGrupo);
    router.getBelow(kFotosPath, Access::StaffMedia, getFotoPersona);
}

} // namespace brivana::server
