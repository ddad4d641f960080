/*
 * Serves the staff user's own account: reading and changing the profile, theme and password, and
 * uploading and serving the profile photo. The profile endpoint's POST picks its change by the
 * `accion` field, and a handler checks its input fully before it writes through the staff
 * repository. A photo passes isJpeg, goes to disk through PendingFile, and is renamed into place
 * after its name is stored for the user. Handlers read `c.user` as it was when the request began,
 * so it still holds the old values after a write.
 */
#include "crypto.h"
#include "routes.h"
#include "text.h"

#include <fstream>
#include <sstream>

namespace brivana::server {

namespace {

namespace fs = std::filesystem;

// 8,388,608 bytes; a photo of exactly this size still passes. The refusal text in postSubirAvatar
// says 8 MB and has to change along with it.
constexpr std::size_t kMaxAvatarBytes = 8 * 1024 * 1024;
constexpr std::size_t kMaxNombre = 120;
constexpr std::size_t kMaxTelefono = 40;
constexpr std::size_t kMaxEmail = 254;
constexpr const char *kWrongPassword = "La contraseña actual no es correcta.";

// Uploading and serving both take the folder from here, so a stored name is looked up where it was
// written.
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
    // The current password is checked before the new one's length, so a session alone is not
    // enough to change it.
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
    std::string nombre, email, telefono;
    // The first field that fails stops the chain, and its error is the one answered; nothing is
    // stored before all three pass.
    auto error = cleanText(c.req.field("nombre"), {"nombre", kMaxNombre}, nombre);
    if (!error)
        error = cleanText(c.req.field("email"), {"email", kMaxEmail}, email);
    if (!error)
        error = cleanText(c.req.field("telefono"), {"telefono", kMaxTelefono}, telefono);
    if (error)
        return replyError(c.res, 200, *error);
    email = normalizeEmail(email);
    if (nombre.empty())
        return replyError(c.res, 200, "Escribe tu nombre.");
    if (!isValidEmail(email))
        return replyError(c.res, 200, kBadEmail);

    auto &staff = *c.services.staff;
    // Both sides are normalized, so an address differing only in what normalizeEmail evens out
    // counts as unchanged and needs no password.
    if (email != normalizeEmail(c.user->email)) {
        const std::string actual = c.req.field("password_actual");
        if (actual.empty())
            return replyError(c.res, 200, "Escribe tu contraseña actual para cambiar el correo.");
        if (!staff.checkPassword(*c.user, actual))
            return replyError(c.res, 200, kWrongPassword);
        // Asked after the password check, so the reply that an address is taken goes only to
        // someone who knows this account's password.
        if (staff.byEmail(email))
            return replyError(c.res, 200, "Ese correo ya está registrado en otra cuenta.");
    }
    staff.setPerfil(c.user->id, nombre, email, telefono);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Perfil actualizado"}});
}

void getMiPerfil(Context &c)
{
    const StaffUser &u = *c.user;
    replyJson(c.res, 200,
              {{"ok", true},
               {"perfil",
                {{"nombre", u.nombre},
                 {"email", u.email},
                 {"telefono", u.telefono},
                 {"rol", u.rol},
                 {"foto_perfil", u.fotoPerfil}}}});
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

} // namespace

// True for a whole JPEG: SOI, marker segments of consistent lengths with a frame header of
// non-zero size, entropy-coded scans, and EOI as the very last bytes. Anything appended after
// the image, or a file that only starts like one, is refused.
bool isJpeg(std::string_view d)
{
    // `char` may be signed, and then 0xFF would read as -1 and match none of the marker values
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
    if (d.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return false;
    std::size_t pos = 2;
    bool frame = false;
    while (pos + 1 < d.size()) {
        if (byte(pos) != 0xFF)
            return false;
        while (pos + 1 < d.size() && byte(pos + 1) == 0xFF)
            ++pos; // fill bytes
        if (pos + 1 >= d.size())
            return false;
        const unsigned marker = byte(pos + 1);
        if (marker == 0xD9 || marker == 0xD8 || marker == 0x00)
            return false; // an end before any scan, a second start, or a stray byte
        // These markers stand alone: no length follows, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (pos + 4 > d.size())
            return false;
        // Big-endian, and it counts its own two bytes but not the marker. FF E0 00 10 at position
        // 2 gives 16, so the next marker is expected at 2 + 2 + 16 = 20.
        const std::size_t length = byte(pos + 2) * 256u + byte(pos + 3);
        if (length < 2 || pos + 2 + length > d.size())
            return false;
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool sof =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            // Eight bytes hold the length, precision, height, width and component count, which
            // keeps the reads up to pos + 9 inside the data.
            if (length < 8)
                return false;
            const unsigned height = byte(pos + 5) * 256u + byte(pos + 6);
            const unsigned width = byte(pos + 7) * 256u + byte(pos + 8);
            if (height == 0 || width == 0 || byte(pos + 9) == 0)
                return false;
            frame = true;
        }
        pos += 2 + length;
        if (marker != 0xDA)
            continue;
        if (!frame)
            return false;
        // Entropy-coded data: FF is followed by 00 (a data byte) or a restart marker.
        for (;;) {
            // A scan that runs out before a marker is a truncated image.
            if (pos + 1 >= d.size())
                return false;
            if (byte(pos) != 0xFF) {
                ++pos;
                continue;
            }
            const unsigned next = byte(pos + 1);
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                pos += 2;
                continue;
            }
            // Moves one byte, not two, so that the last FF of a run is paired with the marker code
            // after it.
            if (next == 0xFF) {
                ++pos;
                continue;
            }
            break;
        }
        // Any other marker leaves `pos` on its FF for the outer loop, which lets a file carry
        // further tables and scans, as progressive images do.
        if (byte(pos + 1) == 0xD9)
            return pos + 2 == d.size();
    }
    return false;
}

// `_temp` is built from `_path` because `path` has been moved from by then; this relies on `_path`
// being declared first.
PendingFile::PendingFile(fs::path path)
    : _path(std::move(path))
    , _temp(_path.string() + kPendingSuffix)
{}

PendingFile::~PendingFile()
{
    // With an error code the removal does not throw from the destructor, and a temporary file that
    // was never created is no problem.
    std::error_code ec;
    if (!_placed)
        fs::remove(_temp, ec);
}

bool PendingFile::write(const std::string &data)
{
    std::ofstream out(_temp, std::ios::binary | std::ios::trunc);
    std::error_code ec;
    // Set while the file is still empty, so no content is written under wider permissions. If the
    // file could not be created, this normally fails too and ends the write.
    fs::permissions(_temp, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (ec)
        return false;
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, so a full disk may show only here; the stream's state is read
    // afterwards for that reason.
    out.close();
    return static_cast<bool>(out);
}

bool PendingFile::place()
{
    std::error_code ec;
    fs::rename(_temp, _path, ec);
    // On failure this stays false, so the destructor still removes the temporary file.
    _placed = !ec;
    return _placed;
}

namespace {

void postSubirAvatar(Context &c)
{
    const UploadedFile *foto = c.req.file("foto");
    if (!foto)
        return replyError(c.res, 400, "No llegó ninguna foto.");
    if (foto->content.size() > kMaxAvatarBytes)
        return replyError(c.res, 200, "La foto no puede pasar de 8 MB.");
    if (!isJpeg(foto->content))
        return replyError(c.res, 200, "La foto debe ser una imagen JPEG.");

    std::error_code ec;
    // An existing folder is no error; a real failure stays in `ec` and is tested below, before
    // anything is written.
    fs::create_directories(avatarDir(c.services), ec);
    const std::string name = randomHex(16) + ".jpg";
    PendingFile file(avatarDir(c.services) / name);
    const auto fail = [&] {
        c.services.log("no se pudo guardar una foto de perfil en " +
                       avatarDir(c.services).string());
        replyError(c.res, 500, "No se pudo guardar la foto.");
    };
    if (ec || !file.write(foto->content))
        return fail();
    c.services.staff->setFotoPerfil(c.user->id, name);
    if (!file.place()) {
        // Puts back the previous name, so the user's row does not point to a photo that never
        // arrived.
        c.services.staff->setFotoPerfil(c.user->id, c.user->fotoPerfil);
        return fail();
    }
    // The old photo goes last, once the new one is in place. The name check keeps the removal
    // inside the folder, and a failed removal does not change the reply.
    if (isSafeFileName(c.user->fotoPerfil))
        fs::remove(avatarDir(c.services) / c.user->fotoPerfil, ec);
    replyJson(c.res, 200, {{"ok", true}, {"foto_perfil", name}});
}

void getAvatar(Context &c)
{
    // Browsers may keep a photo for a day (86,400 seconds). A new upload gets a new random name,
    // so a cached copy does not hide it.
    serveJpeg(c, avatarDir(c.services), "/uploads/perfiles/", "public, max-age=86400");
}

} // namespace

void addProfileRoutes(Router &router)
{
    // The handlers dereference `c.user` unchecked, which holds only under Access::Staff.
    router.get("/desktop/api/mi_perfil.php", Access::Staff, getMiPerfil);
    router.post("/desktop/api/mi_perfil.php", Access::Staff, Csrf::Checked, postMiPerfil);
    // Photo uploads are multipart and carry no token by protocol; the session is still required.
    router.post("/desktop/api/subir_avatar.php", Access::Staff, Csrf::Exempt, postSubirAvatar);
    // Profile photos are public: the client loads them without session headers.
    router.getBelow("/uploads/perfiles/", Access::Public, getAvatar);
}

} // namespace brivana::server
