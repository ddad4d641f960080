#include "crypto.h"
#include "routes.h"
#include "text.h"

#include <fstream>
#include <sstream>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxNombre = 120;
constexpr std::size_t kMaxTelefono = 40;
constexpr const char *kWrongPassword = "La contraseña actual no es correcta.";

fs::path avatarDir(const Services &s)
{
    return s.uploadsDir / "perfiles";
}

void cambiarTema(Context &c)
{
    const std::string tema = c.req.field("tema");
    if (tema != "dark" && tema != "light")
        return replyError(c.res, 200, "Tema no válido.");
    c.services.staff->setTema(c.user->id, tema);
    replyJson(c.res, 200, {{"ok", true}});
}

void cambiarPassword(Context &c)
{
    const std::string nueva = c.req.field("password_nueva");
    if (!c.services.staff->checkPassword(*c.user, c.req.field("password_actual")))
        return replyError(c.res, 200, kWrongPassword);
    if (!isLongEnoughPassword(nueva))
        return replyError(c.res, 200, kShortPassword);
    c.services.staff->setPassword(c.user->id, nueva);
    // Other sign-ins of this account end; this one goes on.
    c.services.staffSessions.destroyUser(c.user->id, c.session->id);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Contraseña actualizada"}});
}

void cambiarPerfil(Context &c)
{
    const std::string nombre = trim(c.req.field("nombre"));
    const std::string email = normalizeEmail(c.req.field("email"));
    const std::string telefono = trim(c.req.field("telefono"));
    if (!isValidUtf8(nombre) || !isValidUtf8(telefono))
        return replyError(c.res, 200, "El texto enviado no es válido.");
    if (nombre.empty())
        return replyError(c.res, 200, "Escribe tu nombre.");
    if (utf8Length(nombre) > kMaxNombre)
        return replyError(c.res, 200, "El nombre es demasiado largo.");
    if (utf8Length(telefono) > kMaxTelefono)
        return replyError(c.res, 200, "El teléfono es demasiado largo.");
    if (!isValidEmail(email))
        return replyError(c.res, 200, kBadEmail);

    auto &staff = *c.services.staff;
    if (email != normalizeEmail(c.user->email)) {
        const std::string actual = c.req.field("password_actual");
        if (actual.empty())
            return replyError(c.res, 200, "Escribe tu contraseña actual para cambiar el correo.");
        if (!staff.checkPassword(*c.user, actual))
            return replyError(c.res, 200, kWrongPassword);
        if (staff.byEmail(email))
            return replyError(c.res, 200, "Ese correo ya está registrado en otra cuenta.");
    }
    staff.setPerfil(c.user->id, nombre, email, telefono);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Perfil actualizado"}});
}

void postMiPerfil(Context &c)
{
    const std::string accion = c.req.field("accion");
    if (accion == "tema")
        return cambiarTema(c);
    if (accion == "password")
        return cambiarPassword(c);
    if (accion == "perfil")
        return cambiarPerfil(c);
    replyError(c.res, 400, kBadAction);
}

bool writeFileAtomically(const fs::path &path, const std::string &data)
{
    const fs::path tmp = path.string() + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec)
        fs::remove(tmp, ec);
    return !ec;
}

void postSubirAvatar(Context &c)
{
    const UploadedFile *foto = c.req.file("foto");
    if (!foto)
        return replyError(c.res, 400, "No llegó ninguna foto.");
    if (foto->content.size() > kMaxAvatarBytes)
        return replyError(c.res, 200, "La foto no puede pasar de 8 MB.");
    if (!foto->content.starts_with("\xFF\xD8\xFF"))
        return replyError(c.res, 200, "La foto debe ser una imagen JPEG.");

    std::error_code ec;
    fs::create_directories(avatarDir(c.services), ec);
    const std::string name = randomHex(16) + ".jpg";
    if (ec || !writeFileAtomically(avatarDir(c.services) / name, foto->content)) {
        c.services.log("no se pudo guardar una foto de perfil en " +
                       avatarDir(c.services).string());
        return replyError(c.res, 500, "No se pudo guardar la foto.");
    }
    c.services.staff->setFotoPerfil(c.user->id, name);
    if (isSafeFileName(c.user->fotoPerfil))
        fs::remove(avatarDir(c.services) / c.user->fotoPerfil, ec);
    replyJson(c.res, 200, {{"ok", true}, {"foto_perfil", name}});
}

void getAvatar(Context &c)
{
    serveJpeg(c, avatarDir(c.services), "/uploads/perfiles/", "public, max-age=86400");
}

} // namespace

void addProfileRoutes(Router &router)
{
    router.post("/desktop/api/mi_perfil.php", Access::Staff, Csrf::Checked, postMiPerfil);
    // Photo uploads are multipart and carry no token by protocol; the session is still required.
    router.post("/desktop/api/subir_avatar.php", Access::Staff, Csrf::Exempt, postSubirAvatar);
    // Profile photos are public: the client loads them without session headers.
    router.getBelow("/uploads/perfiles/", Access::Public, getAvatar);
}

} // namespace brivana::server
