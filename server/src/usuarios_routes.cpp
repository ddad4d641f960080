// The staff accounts: the list with the roles, creation (with or without an invitation),
// editing, re-sending the invitation and deletion. Administrators only.

#include "routes.h"
#include "text.h"

namespace brivana::server {

namespace {

using namespace std::chrono_literals;

constexpr auto kInvitationTtl = 72h;
constexpr std::size_t kMaxNombre = 120;
constexpr std::size_t kMaxEmail = 254;
constexpr const char *kSoloAdmin = "Solo un administrador puede gestionar usuarios.";
constexpr const char *kNoExiste = "El usuario no existe.";

// Role keys and their labels, in the order the client offers them.
struct Rol {
    const char *key;
    const char *label;
};
constexpr Rol kRoles[] = {{"admin", "Administrador"}, {"docente", "Docente"}};

const char *rolLabel(const std::string &key)
{
    for (const Rol &r : kRoles)
        if (key == r.key)
            return r.label;
    return nullptr;
}

// Issues a fresh invitation code and mails it; true when the mail went out. This server has
// no mail: the log line stands in for the message, as for recoveries.
bool sendInvitation(Services &s, const StaffUser &user)
{
    if (!s.mailByLog)
        return false;
    const std::string code =
        s.staff->issueCode(user.id, CodePurpose::Invitation, std::chrono::seconds(kInvitationTtl));
    s.log("invitacion para=" + user.email + " codigo=" + code);
    return true;
}

constexpr const char *kUltimoAdmin =
    "Debe quedar al menos un administrador que pueda iniciar sesión.";

// True when an administrator other than `id` can still sign in and manage the accounts.
bool quedaOtroAdmin(Database &db, std::int64_t id)
{
    return db
        .queryOne("SELECT 1 FROM usuarios WHERE rol = 'admin' AND activo = 1 AND password_hash "
                  "IS NOT NULL AND id <> ? LIMIT 1",
                  {id})
        .has_value();
}

// The checked fields of the form; the error text when one is not acceptable.
struct Cuenta {
    std::string nombre;
    std::string email;
    std::string rol;
};

std::optional<std::string> readCuenta(const Request &req, Cuenta &out)
{
    auto error = cleanText(req.field("nombre"), {"nombre", kMaxNombre}, out.nombre);
    if (!error)
        error = cleanText(req.field("email"), {"email", kMaxEmail}, out.email);
    if (error)
        return error;
    out.email = normalizeEmail(out.email);
    out.rol = req.field("rol");
    if (out.nombre.empty())
        return "Escribe el nombre.";
    if (!isValidEmail(out.email))
        return kBadEmail;
    if (!rolLabel(out.rol))
        return "Rol no válido.";
    return std::nullopt;
}

void getListarUsuarios(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 403, kSoloAdmin);
    boost::json::array usuarios;
    for (const StaffUser &u : c.services.staff->all()) {
        const char *label = rolLabel(u.rol);
        usuarios.push_back(boost::json::object{{"id", u.id},
                                               {"nombre", u.nombre},
                                               {"email", u.email},
                                               {"rol", u.rol},
                                               {"rol_label", label ? label : u.rol},
                                               {"pendiente", !u.passwordHash}});
    }
    boost::json::object roles;
    for (const Rol &r : kRoles)
        roles[r.key] = r.label;
    replyJson(c.res, 200, {{"ok", true}, {"usuarios", usuarios}, {"roles", roles}});
}

void postCrearUsuario(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, kSoloAdmin);
    Cuenta cuenta;
    if (const auto error = readCuenta(c.req, cuenta))
        return replyError(c.res, 200, *error);
    const bool invitar = c.req.field("invitar") == "1";
    const std::string password = c.req.field("password");
    if (!invitar && !isLongEnoughPassword(password))
        return replyError(c.res, 200, kShortPassword);
    auto &staff = *c.services.staff;
    if (staff.byEmail(cuenta.email))
        return replyError(c.res, 200, "Ese correo ya está registrado en otra cuenta.");

    StaffUser u{0, cuenta.nombre, cuenta.email, "", cuenta.rol, std::nullopt, "", "dark", true};
    // An invited account has no password until its owner sets one with the code.
    u.id = staff.create(u, invitar ? std::nullopt : std::optional(password));
    boost::json::object reply{{"ok", true}, {"id", u.id}};
    if (invitar)
        reply["invitacion"] = sendInvitation(c.services, u);
    replyJson(c.res, 200, reply);
}

void postEditarUsuario(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, kSoloAdmin);
    const auto id = parseId(c.req.field("id"));
    auto &staff = *c.services.staff;
    const auto actual = id ? staff.byId(*id) : std::nullopt;
    if (!actual)
        return replyError(c.res, 200, kNoExiste);
    Cuenta cuenta;
    if (const auto error = readCuenta(c.req, cuenta))
        return replyError(c.res, 200, *error);
    const std::string password = c.req.field("password");
    if (!password.empty() && !isLongEnoughPassword(password))
        return replyError(c.res, 200, kShortPassword);
    if (const auto otro = staff.byEmail(cuenta.email); otro && otro->id != actual->id)
        return replyError(c.res, 200, "Ese correo ya está registrado en otra cuenta.");

    // Checked inside the write: two administrators demoting each other leave one.
    auto &db = c.services.db;
    const bool hecho = db.transaction([&] {
        if (actual->rol == "admin" && cuenta.rol != "admin" && !quedaOtroAdmin(db, actual->id))
            return false;
        staff.setCuenta(actual->id, cuenta.nombre, cuenta.email, cuenta.rol);
        if (!password.empty())
            staff.setPassword(actual->id, password);
        return true;
    });
    if (!hecho)
        return replyError(c.res, 200, kUltimoAdmin);
    // A new password ends the account's other sign-ins (the editor's own goes on).
    if (!password.empty())
        c.services.staffSessions.destroyUser(actual->id, c.session->id);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Usuario actualizado"}});
}

void postInvitarUsuario(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, kSoloAdmin);
    const auto id = parseId(c.req.field("usuario_id"));
    const auto user = id ? c.services.staff->byId(*id) : std::nullopt;
    if (!user)
        return replyError(c.res, 200, kNoExiste);
    // An account in use keeps its password: its owner recovers it from the sign-in screen.
    if (user->passwordHash)
        return replyError(c.res, 200,
                          "Esta cuenta ya activó su acceso; puede recuperar su contraseña "
                          "desde el inicio de sesión.");
    if (!sendInvitation(c.services, *user))
        return replyError(c.res, 200, "No se pudo enviar la invitación.");
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Invitación enviada a " + user->email}});
}

void postEliminarUsuario(Context &c)
{
    if (!c.isAdmin())
        return replyError(c.res, 200, kSoloAdmin);
    const auto id = parseId(c.req.field("id"));
    if (!id)
        return replyError(c.res, 200, kNoExiste);
    if (*id == c.user->id)
        return replyError(c.res, 200, "No puedes eliminar tu propia cuenta.");
    auto &db = c.services.db;
    const auto borrado = db.transaction([&]() -> std::optional<std::string> {
        const auto user = c.services.staff->byId(*id);
        if (!user)
            return kNoExiste;
        if (user->rol == "admin" && !quedaOtroAdmin(db, user->id))
            return kUltimoAdmin;
        c.services.staff->remove(*id);
        return std::nullopt;
    });
    if (borrado)
        return replyError(c.res, 200, *borrado);
    c.services.staffSessions.destroyUser(*id);
    replyJson(c.res, 200, {{"ok", true}});
}

} // namespace

void addUsuariosRoutes(Router &router)
{
    router.get("/desktop/api/listar_usuarios.php", Access::Staff, getListarUsuarios);
    router.post("/desktop/usuarios/api/crear_usuario.php", Access::Staff, Csrf::Checked,
                postCrearUsuario);
    router.post("/desktop/usuarios/api/editar_usuario.php", Access::Staff, Csrf::Checked,
                postEditarUsuario);
    router.post("/desktop/api/invitar_usuario.php", Access::Staff, Csrf::Checked,
                postInvitarUsuario);
    router.post("/desktop/usuarios/api/eliminar_usuario.php", Access::Staff, Csrf::Checked,
                postEliminarUsuario);
}

} // namespace brivana::server
