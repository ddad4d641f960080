// A person's full record: reading it and saving the person form.

#include "personas.h"
#include "routes.h"
#include "text.h"

#include <cstdio>

namespace brivana::server {

namespace {

constexpr const char *kFotosPath = "/uploads/personas/";
constexpr std::size_t kMaxTexto = 1000;

// Accepts only a real calendar day written as YYYY-MM-DD. The length and dash tests fix the
// layout, the parse gives the three numbers, and the last line checks them against the month's
// length.
bool isDate(const std::string &s)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The trailing %c catches what the fixed length lets through: in "2024-01-1x" the day reads as
    // 1, x then fills tail, and four items instead of three refuse the string.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' ||
        std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    // February is listed with 29 days, and the return below lowers it to 28 outside leap years.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month range is tested before kDays is indexed, so the short circuit keeps the index
    // within 0 to 11. 2024-02-29 passes; 2023-02-29 is held to 28 and fails, as does 1900-02-29,
    // because a century year is leap only when 400 divides it.
    return m >= 1 && m <= 12 && d >= 1 && d <= (m == 2 && !leap ? 28 : kDays[m - 1]);
}

// The form's text fields, with the column each one is written to.
constexpr const char *kTextos[] = {"nombres",
                                   "apellidos",
                                   "tipo_identificacion",
                                   "numero_identificacion",
                                   "pais_nacionalidad",
                                   "ciudad",
                                   "correo",
                                   "telefono",
                                   "idiomas",
                                   "division",
                                   "estatura",
                                   "peso",
                                   "talla_camisa",
                                   "talla_pantalon",
                                   "talla_calzado",
                                   "talla_ropa_interior",
                                   "talla_pecho",
                                   "talla_cintura",
                                   "talla_cadera",
                                   "color_ojos",
                                   "color_cabello",
                                   "tono_piel",
                                   "disponibilidad_tiempo",
                                   "restricciones_alimentarias",
                                   "alergias",
                                   "instagram",
                                   "tiktok",
                                   "book_url",
                                   "acudiente_nombre",
                                   "acudiente_telefono",
                                   "acudiente_correo",
                                   "emergencia_nombre",
                                   "emergencia_parentesco",
                                   "emergencia_telefono"};
constexpr const char *kBanderas[] = {"es_menor_edad", "es_new_face", "disponibilidad_viajar"};

// Refusals are sent with status 200 like the success reply, so a client has to read the body to
// tell them apart.
void getObtenerPersona(Context &c)
{
    const auto id = parseId(c.req.queryValue("id"));
    if (!id)
        return replyError(c.res, 200, "Identificador no válido.");
    auto persona = c.services.personas->obtener(*id, c.services.baseUrl + kFotosPath, fechaHoy());
    if (!persona)
        return replyError(c.res, 200, "La persona no existe.");
    replyJson(c.res, 200, {{"ok", true}, {"persona", std::move(*persona)}});
}

// Saves the form in two stages: it first checks every field while collecting column and value
// pairs, then hands them all to guardar at once. Each refusal returns before that call, so a form
// with one bad field saves none of the others.
void postGuardarPersona(Context &c)
{
    const Request &req = c.req;
    const std::string idText = req.field("id");
    std::optional<std::int64_t> id;
    // Only the exact text "0" asks for a new person and leaves id empty. Any other text has to
    // parse, so a garbled id is refused instead of creating someone.
    if (idText != "0") {
        id = parseId(idText);
        if (!id)
            return replyError(c.res, 200, "Identificador no válido.");
    }
    // Staff edit people; creating them and enrolling them are for administrators.
    const bool admin = c.isAdmin();
    if (!id && !admin)
        return replyError(c.res, 200, "Solo un administrador puede crear personas.");
    // The presence of the field is what counts, not its value: an empty grupo_id would take the
    // person out of their group, and that is kept for administrators too.
    if (req.hasField("grupo_id") && !admin)
        return replyError(c.res, 200, "Solo un administrador puede asignar grupos.");

    // The columns to write. Their names come from the fixed lists and literals in this file, never
    // from the request's own field names, so a form can't choose a column. A field the form leaves
    // out adds no pair, except for the two roles further down.
    std::vector<std::pair<std::string, DbValue>> columnas;
    for (const char *name : kTextos) {
        if (!req.hasField(name))
            continue;
        std::string value;
        // The two health texts are written on up to two lines.
        const bool lineas = std::string_view(name) == "restricciones_alimentarias" ||
                            std::string_view(name) == "alergias";
        // An error stops the save; otherwise value holds the cleaned text, and the checks below
        // and the stored column both use that instead of the raw field.
        if (const auto error = cleanText(req.field(name), {name, kMaxTexto, lineas}, value))
            return replyError(c.res, 200, *error);
        // Addresses are normalized before they are checked, so the form that is judged is the one
        // stored. An empty address is accepted, which lets the form clear it.
        if (std::string_view(name) == "correo" || std::string_view(name) == "acudiente_correo") {
            value = normalizeEmail(value);
            if (!value.empty() && !isValidEmail(value))
                return replyError(c.res, 200,
                                  std::string_view(name) == "correo"
                                      ? "El correo no es válido."
                                      : "El correo del acudiente no es válido.");
        }
        columnas.emplace_back(name, value);
    }
    const auto has = [&](std::string_view name) {
        for (const auto &kv : columnas)
            if (kv.first == name)
                return true;
        return false;
    };
    // Gives an empty string both for a field sent empty and for one not sent; has() tells the two
    // apart. Use it only for the text columns: std::get throws on a pair that holds a number or
    // NULL, such as the flags and the group added later.
    const auto valueOf = [&](std::string_view name) {
        for (const auto &kv : columnas)
            if (kv.first == name)
                return std::get<std::string>(kv.second);
        return std::string();
    };
    // A new person needs a name even when the field is missing. An update is refused only when it
    // sends the name empty, so a partial form without the field passes.
    if ((!id || has("nombres")) && valueOf("nombres").empty())
        return replyError(c.res, 200, "Escribe los nombres de la persona.");
    // A value outside the lists that the person already holds goes back unchanged: a form
    // saved untouched must not be refused for what was stored before.
    std::optional<DbRow> guardado;
    // Stays empty for a new person and for an id with no row. sinCambio is then false, and only
    // the listed values are accepted.
    if (id)
        guardado = c.services.db.queryOne(
            "SELECT division, disponibilidad_tiempo FROM personas WHERE id = ?", {*id});
    // Trims the stored text so that blanks around an old value don't make it look changed: a
    // stored "Otra " still matches a sent "Otra". NULL reads as an empty string.
    const auto sinCambio = [&](const char *column) {
        return guardado && trim(guardado->text(column)) == valueOf(column);
    };
    // An empty division is one the server itself may hold; it stays as sent.
    if (has("division") && !valueOf("division").empty() && valueOf("division") != "Mujer" &&
        valueOf("division") != "Hombre" && valueOf("division") != "Adolescente" &&
        !sinCambio("division"))
        return replyError(c.res, 200, "División no válida.");
    if (has("disponibilidad_tiempo")) {
        const std::string d = valueOf("disponibilidad_tiempo");
        if (!d.empty() && d != "baja" && d != "media" && d != "alta" &&
            !sinCambio("disponibilidad_tiempo"))
            return replyError(c.res, 200, "Disponibilidad de tiempo no válida.");
    }
    // The id goes along so that the person's own record can be told from someone else's; it is
    // empty when creating.
    if (has("numero_identificacion")) {
        if (c.services.personas->documentoDeOtro(valueOf("numero_identificacion"), id))
            return replyError(c.res, 200, "Ya hay otra persona con ese número de identificación.");
        // The key is derived from the number and joins the same save, so the two columns change
        // together. A form without the number leaves both alone.
        columnas.emplace_back("documento_clave", documentoClave(valueOf("numero_identificacion")));
    }
    // "1" stores 1 and any other text stores 0, while a flag missing from the form keeps its
    // stored value. An unticked box therefore has to be sent explicitly to be cleared.
    for (const char *name : kBanderas)
        if (req.hasField(name))
            columnas.emplace_back(name, std::int64_t(req.field(name) == "1" ? 1 : 0));
    if (req.hasField("fecha_nacimiento")) {
        const std::string fecha = trim(req.field("fecha_nacimiento"));
        if (!fecha.empty() && !isDate(fecha))
            return replyError(c.res, 200, "La fecha de nacimiento no es válida.");
        // An empty date is stored as NULL, not as an empty string. Both branches name DbValue
        // because nullptr and a string have no common type for the conditional.
        columnas.emplace_back("fecha_nacimiento",
                              fecha.empty() ? DbValue(nullptr) : DbValue(fecha));
    }
    if (req.hasField("grupo_id")) {
        const std::string grupo = trim(req.field("grupo_id"));
        if (grupo.empty()) {
            // NULL means no group: it equals no group id, so the person drops out of every group's
            // student list and count.
            columnas.emplace_back("grupo_id", nullptr);
        } else {
            // The text has to parse and also name an existing group before the id is accepted.
            const auto grupoId = parseId(grupo);
            if (!grupoId || !c.services.grupos->byId(*grupoId))
                return replyError(c.res, 200, "El grupo no existe.");
            columnas.emplace_back("grupo_id", *grupoId);
        }
    }
    // The roles are what the form holds: no roles[] field means no role.
    bool estudiante = false, modelo = false;
    // Walks the whole form because roles[] can appear once per ticked role. A repeated role
    // changes nothing, and an unknown one refuses the save.
    for (const auto &[name, value] : req.form) {
        if (name != "roles[]")
            continue;
        if (value == "estudiante")
            estudiante = true;
        else if (value == "modelo")
            modelo = true;
        else
            return replyError(c.res, 200, "Rol no válido.");
    }
    // Both role columns are written on every save, unlike the other fields, so a partial form
    // without roles[] clears both roles.
    columnas.emplace_back("es_estudiante", std::int64_t(estudiante ? 1 : 0));
    columnas.emplace_back("es_modelo", std::int64_t(modelo ? 1 : 0));

    // Empty when there was no person to update; otherwise the id of the saved person, which for a
    // new one is known only from here.
    const auto saved = c.services.personas->guardar(id, columnas);
    if (!saved)
        return replyError(c.res, 200, "La persona no existe.");
    // The message depends on the id the request carried, not on the one just returned, since id
    // stays empty throughout a creation.
    replyJson(
        c.res, 200,
        {{"ok", true}, {"msg", id ? "Persona actualizada" : "Persona creada"}, {"id", *saved}});
}

} // namespace

// Both routes admit staff. The limits for administrators depend on the form's content, so
// postGuardarPersona checks them itself.
void addFichaRoutes(Router &router)
{
    router.get("/desktop/personas/api/obtener_persona.php", Access::Staff, getObtenerPersona);
    router.post("/desktop/api/guardar_persona.php", Access::Staff, Csrf::Checked,
                postGuardarPersona);
}

} // namespace brivana::server
