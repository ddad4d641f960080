// Castings: the list, the save (new or edited) and the deletion.

#include "castings.h"
#include "routes.h"
#include "text.h"

namespace brivana::server {

namespace {

// Request text is held to these limits before it reaches the database: descripcion gets the larger
// one, the other columns the smaller.
constexpr std::size_t kMaxTexto = 300;
constexpr std::size_t kMaxDescripcion = 5000;

void getCastings(Context &c)
{
    replyJson(c.res, 200, {{"ok", true}, {"castings", c.services.castings->listar()}});
}

void postGuardarCasting(Context &c)
{
    // Refusals are sent with status 200 like successes, so a client has to read the body to tell
    // them apart.
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede guardar castings.");
    const auto id = parseId(c.req.field("id"), IdZero::New);
    if (!id)
        return replyError(c.res, 200, "Identificador no válido.");
    // Only the columns the request sends are written: the others keep what they hold.
    CastingValues values;
    // Walking the fixed column list, not the request's own fields, keeps unknown field names out
    // of the values handed to the store.
    for (const char *col : kCastingColumns) {
        if (!c.req.hasField(col))
            continue;
        const bool descripcion = std::string_view(col) == "descripcion";
        std::string v;
        if (const auto error = cleanText(
                c.req.field(col), {col, descripcion ? kMaxDescripcion : kMaxTexto, descripcion}, v))
            return replyError(c.res, 200, *error);
        // A blank field counts as sent, so the table's own default would not apply; "0" and
        // "borrador" repeat the defaults of the castings table.
        if (std::string_view(col) == "cupos" && v.empty())
            v = "0";
        if (std::string_view(col) == "estado" && v.empty())
            v = "borrador";
        values.emplace_back(col, std::move(v));
    }
    const auto titulo = std::find_if(values.begin(), values.end(),
                                     [](const auto &p) { return p.first == "titulo"; });
    // With id 0 a missing titulo is refused. With id 7 a missing one passes and the stored title
    // stays, while a titulo sent empty is refused in both cases.
    const bool sinTitulo = titulo == values.end() ? *id == 0 : titulo->second.empty();
    if (sinTitulo)
        return replyError(c.res, 200, "El título es requerido");

    auto &castings = *c.services.castings;
    if (*id == 0) {
        const auto nuevo = castings.create(values);
        return replyJson(c.res, 200, {{"ok", true}, {"msg", "Casting creado"}, {"id", nuevo}});
    }
    if (!castings.update(*id, values))
        return replyError(c.res, 200, "El casting no existe.");
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Casting actualizado"}, {"id", *id}});
}

void postEliminarCasting(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, "Solo un administrador puede eliminar castings.");
    const auto id = parseId(c.req.field("id"), IdZero::New);
    // Zero stands for a new casting in the save, so here it names no row and is refused like an
    // unreadable id.
    if (!id || *id == 0)
        return replyError(c.res, 200, "Identificador no válido.");
    if (!c.services.castings->remove(*id))
        return replyError(c.res, 200, "El casting no existe.");
    replyJson(c.res, 200, {{"ok", true}});
}

} // namespace

void addCastingsRoutes(Router &router)
{
    router.get("/desktop/api/castings.php", Access::Staff, getCastings);
    router.post("/desktop/api/guardar_casting.php", Access::Staff, Csrf::Checked,
                postGuardarCasting);
    router.post("/desktop/api/eliminar_casting.php", Access::Staff, Csrf::Checked,
                postEliminarCasting);
}

} // namespace brivana::server
