// A person's polaroid and book photos: the lists, the upload, the main photo and the delete.
// The files live under uploads/personas/ and are served by the people routes to a signed-in
// staff session only.

#include "crypto.h"
#include "fotos.h"
#include "routes.h"

#include <boost/json/array.hpp>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;

constexpr const char *kFotosPath = "/uploads/personas/";
constexpr const char *kFotoNoExiste = "La foto no existe.";

// The folder on disk; fotoBase gives the web address of the same files.
fs::path fotosDir(const Services &s)
{
    return s.uploadsDir / "personas";
}

std::string fotoBase(const Services &s)
{
    return s.baseUrl + kFotosPath;
}

// Doesn't check that the person exists: an unknown id gets an empty list and a success reply.
void getFotos(Context &c)
{
    const auto persona = parseId(c.req.queryValue("persona_id"));
    const std::string tipo = c.req.queryValue("tipo");
    if (!persona)
        return replyError(c.res, 200, "Identificador no válido.");
    // A limit of 0 marks a kind that isn't known, here and in the upload.
    if (limiteFotos(tipo) == 0)
        return replyError(c.res, 200, "Tipo de foto no válido.");
    boost::json::array fotos;
    for (const auto &f : FotosRepository(c.services.db).listar(*persona, tipo))
        fotos.push_back(fotoJson(f, fotoBase(c.services)));
    replyJson(c.res, 200, {{"ok", true}, {"fotos", std::move(fotos)}});
}

// Works in an order that can be undone: check the request, write the file under a temporary name,
// store the row, then give the file its final name. If the last step fails, the row is taken back.
void postSubirFoto(Context &c)
{
    const auto persona = parseId(c.req.field("persona_id"));
    const std::string tipo = c.req.field("tipo");
    if (!persona)
        return replyError(c.res, 200, "Identificador no válido.");
    if (limiteFotos(tipo) == 0)
        return replyError(c.res, 200, "Tipo de foto no válido.");
    const UploadedFile *foto = c.req.file("foto");
    if (!foto)
        return replyError(c.res, 400, "No llegó ninguna foto.");
    // Judges the bytes received, not the name or type the client gave the file.
    if (!isJpeg(foto->content))
        return replyError(c.res, 200, "La foto debe ser una imagen JPEG.");

    std::error_code ec;
    // An existing folder is not an error. A failure stays in ec and is tested together with the
    // write below.
    fs::create_directories(fotosDir(c.services), ec);
    // The name is made here at random, so nothing the client calls its file reaches the disk or
    // the database.
    const std::string name = randomHex(16) + ".jpg";
    // The file takes its name only once its row is stored: a crash in between leaves a
    // temporary, which the next start removes.
    PendingFile file(fotosDir(c.services) / name);
    // The folder goes to the log only; the client gets a general message.
    const auto fail = [&] {
        c.services.log("no se pudo guardar una foto en " + fotosDir(c.services).string());
        replyError(c.res, 500, "No se pudo guardar la foto.");
    };
    if (ec || !file.write(foto->content))
        return fail();
    FotosRepository fotos(c.services.db);
    Foto added;
    const auto alta = fotos.agregar(*persona, tipo, name, added);
    // The row is already committed at this point, so a file that can't be placed would leave a
    // photo without an image. eliminar removes the row and also restores the main photo if this
    // one had become it.
    if (alta == FotosRepository::Alta::Hecha && !file.place()) {
        fotos.eliminar(*persona, added.id);
        return fail();
    }
    // Neither refusal stored a row, and place() was not called, so no file appears under the final
    // name. For a full polaroid set the message reads "Máximo 4 fotos en polaroid."
    if (alta != FotosRepository::Alta::Hecha) {
        if (alta == FotosRepository::Alta::SinPersona)
            return replyError(c.res, 200, "La persona no existe.");
        return replyError(
            c.res, 200, "Máximo " + std::to_string(limiteFotos(tipo)) + " fotos en " + tipo + ".");
    }
    replyJson(c.res, 200, {{"ok", true}, {"foto", fotoJson(added, fotoBase(c.services))}});
}

void postFotoPrincipal(Context &c)
{
    const auto foto = parseId(c.req.field("foto_id"));
    const auto persona = parseId(c.req.field("persona_id"));
    // The order of the tests matters: both ids are known to be present before they are
    // dereferenced. A bad id, a missing photo and someone else's photo all get the same reply.
    if (!foto || !persona || !FotosRepository(c.services.db).hacerPrincipal(*persona, *foto))
        return replyError(c.res, 200, kFotoNoExiste);
    replyJson(c.res, 200, {{"ok", true}});
}

void postEliminarFoto(Context &c)
{
    const auto foto = parseId(c.req.field("foto_id"));
    const auto persona = parseId(c.req.field("persona_id"));
    // Deletes the row first and learns the file name from it. Were the file deleted first, a
    // failure in between would leave a row pointing at nothing.
    const auto archivo =
        foto && persona ? FotosRepository(c.services.db).eliminar(*persona, *foto) : std::nullopt;
    if (!archivo)
        return replyError(c.res, 200, kFotoNoExiste);
    // A failed removal is ignored, since the photo is already gone for the user; no photo row
    // names the file any more, and sweepUploads can clear it at a later start.
    std::error_code ec;
    // The stored name is joined to a path that gets deleted, so it has to pass as a plain file
    // name; otherwise the file is left in place.
    if (isSafeFileName(*archivo))
        fs::remove(fotosDir(c.services) / *archivo, ec);
    replyJson(c.res, 200, {{"ok", true}});
}

} // namespace

void addFotosRoutes(Router &router)
{
    // Despite the polaroid in the paths, these handlers serve both kinds, and the tipo field
    // decides which.
    router.get("/desktop/api/fotos_polaroid.php", Access::Staff, getFotos);
    // Multipart uploads carry no token by protocol; the session is still required.
    router.post("/desktop/api/subir_foto_polaroid.php", Access::Staff, Csrf::Exempt, postSubirFoto);
    router.post("/desktop/api/foto_principal.php", Access::Staff, Csrf::Checked, postFotoPrincipal);
    router.post("/desktop/api/eliminar_foto_polaroid.php", Access::Staff, Csrf::Checked,
                postEliminarFoto);
}

} // namespace brivana::server
