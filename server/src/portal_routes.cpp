#include "routes.h"
#include "text.h"

#include <boost/json/array.hpp>

namespace brivana::server {

namespace {

using namespace std::chrono_literals;

constexpr auto kRecoveryTtl = 30min;
// Each lookup by document number tells whether that number is on file, so one session may make
// only this many (activations included).
constexpr int kMaxDocumentLookups = 10;

constexpr const char *kWrongCredentials = "Correo o contraseña incorrectos";
constexpr const char *kMissingCredentials = "Escribe tu correo y tu contraseña.";
constexpr const char *kMissingDocument = "Escribe tu número de documento.";
constexpr const char *kUnknownDocument =
    "No encontramos ese documento. Revisa el número o pregunta en la academia.";
constexpr const char *kTooManyLookups =
    "Demasiados intentos. Espera unos minutos e inténtalo de nuevo.";
constexpr const char *kAlreadyActive =
    "Esta cuenta ya está activada. Inicia sesión con tu correo y tu contraseña.";
constexpr const char *kEmailTaken = "Ese correo ya está registrado en otra cuenta.";

SessionStore &sessions(Context &c)
{
    return c.services.portalSessions;
}

PortalRepository &portal(Context &c)
{
    return *c.services.portal;
}

boost::json::array rolesJson(const Persona &p)
{
    boost::json::array roles;
    for (const auto &r : p.roles())
        roles.emplace_back(r);
    return roles;
}

// What the client keeps of the signed-in person.
boost::json::object personaBreve(const Persona &p)
{
    return {{"id", p.id},
            {"nombres", p.nombres},
            {"apellidos", p.apellidos},
            {"correo", p.correo},
            {"roles", rolesJson(p)}};
}

boost::json::object personaCompleta(const Persona &p, const PortalCuenta &cuenta)
{
    return {{"id", p.id},
            {"nombres", p.nombres},
            {"apellidos", p.apellidos},
            {"fecha_nacimiento", p.fechaNacimiento.value_or("")},
            {"tipo_identificacion", p.tipoIdentificacion},
            {"numero_identificacion", p.numeroIdentificacion},
            {"ciudad", p.ciudad},
            {"correo", p.correo},
            {"telefono", p.telefono},
            {"roles", rolesJson(p)},
            {"portal_activado_en", cuenta.activadoEn}};
}

// The first `count` code points of valid UTF-8 text.
std::string leadingCodePoints(const std::string &s, std::size_t count)
{
    std::size_t end = 0;
    for (std::size_t seen = 0; end < s.size() && seen < count; ++seen) {
        ++end;
        while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            ++end;
    }
    return s.substr(0, end);
}

// "va***@brivana.test": enough for its owner to recognise, too little to learn someone else's.
std::string maskEmail(const std::string &email)
{
    const auto at = email.find('@');
    if (at == std::string::npos)
        return "***";
    const std::string local = email.substr(0, at);
    return leadingCodePoints(local, utf8Length(local) > 2 ? 2 : 1) + "***" + email.substr(at);
}

// The person of a signed-in session whose account is still active; a session whose account was
// switched off or removed ends here.
std::optional<std::pair<Persona, PortalCuenta>> signedIn(Context &c,
                                                         const std::optional<Session> &s)
{
    if (!s || s->userId == 0)
        return std::nullopt;
    auto cuenta = portal(c).cuentaOf(s->userId);
    auto persona = cuenta && cuenta->active() ? portal(c).personaById(s->userId) : std::nullopt;
    if (!persona) {
        sessions(c).destroy(s->id);
        return std::nullopt;
    }
    return std::pair{std::move(*persona), std::move(*cuenta)};
}

// A fresh session for the person (an id handed out before sign-in is worthless after it).
void startSession(Context &c, const Session &s, const Persona &p, const char *msg)
{
    const Session fresh = sessions(c).regenerate(s.id, p.id, c.req.remoteAddress);
    setCookie(c.res, sessions(c).cookie(), fresh.id);
    boost::json::object body{{"ok", true}};
    if (msg)
        body["msg"] = msg;
    body["persona"] = personaBreve(p);
    replyJson(c.res, 200, body);
}

// ---------------------------------------------------------------------------------------------
// GET

void csrf(Context &c, std::optional<Session> s)
{
    if (!s) {
        s = sessions(c).create(0, c.req.remoteAddress);
        setCookie(c.res, sessions(c).cookie(), s->id);
    }
    replyJson(c.res, 200, {{"ok", true}, {"csrf", s->csrf}});
}

void me(Context &c, const std::optional<Session> &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    replyJson(c.res, 200, {{"ok", true}, {"persona", personaCompleta(who->first, who->second)}});
}

void getPortal(Context &c)
{
    const auto s = sessions(c).find(c.req.cookie(sessions(c).cookie().name));
    const std::string accion = c.req.queryValue("accion");
    if (accion == "csrf")
        return csrf(c, s);
    if (accion == "me")
        return me(c, s);
    replyError(c.res, 400, kBadAction);
}

// ---------------------------------------------------------------------------------------------
// POST

void login(Context &c, const Session &s)
{
    const std::string correo = normalizeEmail(c.req.field("correo"));
    const std::string password = c.req.field("password");
    if (correo.empty() || password.empty())
        return replyError(c.res, 200, kMissingCredentials);
    // While the account or the address must wait, the password is not even tried.
    auto &guard = c.services.portalGuard;
    if (!guard.maySignIn(correo, c.req.remoteAddress))
        return replyError(c.res, 200, kWrongCredentials);
    const auto persona = portal(c).authenticate(correo, password);
    if (!persona) {
        guard.countSignInFailure(correo, c.req.remoteAddress);
        return replyError(c.res, 200, kWrongCredentials);
    }
    guard.signedIn(correo);
    startSession(c, s, *persona, nullptr);
}

void logout(Context &c, const Session &s)
{
    sessions(c).destroy(s.id);
    clearCookie(c.res, sessions(c).cookie());
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Sesión cerrada."}});
}

// The person with that document number, spending one of the session's lookups. Replies and
// gives none when the session has spent them all or the number is not on file.
std::optional<Persona> lookUp(Context &c, const Session &s, const std::string &numero)
{
    if (!sessions(c).spendLookup(s.id, kMaxDocumentLookups)) {
        replyError(c.res, 429, kTooManyLookups);
        return std::nullopt;
    }
    auto persona = portal(c).personaByDocumento(numero);
    if (!persona)
        replyError(c.res, 200, kUnknownDocument);
    return persona;
}

std::optional<PortalCuenta> activeCuentaOf(Context &c, const Persona &p)
{
    auto cuenta = portal(c).cuentaOf(p.id);
    if (!cuenta || !cuenta->active())
        return std::nullopt;
    return cuenta;
}

void documento(Context &c, const Session &s)
{
    const std::string numero = trim(c.req.field("documento"));
    if (documentoClave(numero).empty())
        return replyError(c.res, 200, kMissingDocument);
    const auto persona = lookUp(c, s, numero);
    if (!persona)
        return;

    // An active account shows only its masked address; the person signs in instead.
    if (const auto cuenta = activeCuentaOf(c, *persona))
        return replyJson(
            c.res, 200,
            {{"ok", true}, {"ya_activado", true}, {"correo_mask", maskEmail(cuenta->correo)}});
    const bool tieneCorreo = !persona->correo.empty();
    replyJson(c.res, 200,
              {{"ok", true},
               {"ya_activado", false},
               {"nombre", persona->nombreCompleto()},
               {"roles", rolesJson(*persona)},
               {"tiene_correo", tieneCorreo},
               {"correo", persona->correo},
               {"correo_mask", tieneCorreo ? maskEmail(persona->correo) : std::string()}});
}

void activar(Context &c, const Session &s)
{
    const std::string numero = trim(c.req.field("documento"));
    const std::string correo = normalizeEmail(c.req.field("correo"));
    const std::string password = c.req.field("password");
    if (documentoClave(numero).empty())
        return replyError(c.res, 200, kMissingDocument);
    if (!isValidEmail(correo))
        return replyError(c.res, 200, kBadEmail);
    if (!isLongEnoughPassword(password))
        return replyError(c.res, 200, kShortPassword);
    const auto persona = lookUp(c, s, numero);
    if (!persona)
        return;
    if (activeCuentaOf(c, *persona))
        return replyError(c.res, 200, kAlreadyActive);
    if (!portal(c).activate(persona->id, correo, password))
        return replyError(c.res, 200, kEmailTaken);
    startSession(c, s, *portal(c).personaById(persona->id), "Tu cuenta quedó activada.");
}

// The active account with that address; a missing one is answered like a wrong code, so that
// replies do not tell which addresses exist.
std::optional<PortalCuenta> activeAccount(Context &c, const std::string &correo)
{
    auto cuenta = portal(c).cuentaByCorreo(correo);
    if (!cuenta || !cuenta->active())
        return std::nullopt;
    return cuenta;
}

// The code is issued after the reply, so that its time does not tell whether the account exists.
void recuperarSolicitar(Context &c, const Session &)
{
    const std::string correo = normalizeEmail(c.req.field("correo"));
    if (!isValidEmail(correo))
        return replyError(c.res, 200, kBadEmail);
    auto &guard = c.services.portalGuard;
    if (guard.mayRequestCode(correo, c.req.remoteAddress)) {
        guard.countCodeRequest(correo, c.req.remoteAddress);
        Services &services = c.services;
        services.outbox.post([&services, correo] {
            const auto cuenta = services.portal->cuentaByCorreo(correo);
            if (!cuenta || !cuenta->active())
                return;
            const auto code =
                services.portal->codes().issue(cuenta->personaId, "recuperacion", kRecoveryTtl);
            // This development server has no mail: the log line stands in for the message.
            if (services.mailByLog)
                services.log("portal-recuperacion para=" + cuenta->correo + " codigo=" + code);
        });
    }
    replyJson(c.res, 200, {{"ok", true}, {"msg", kCodeSent}});
}

// A code check that counts against the guessing limits: while they hold, every code is wrong.
bool codeMatches(Context &c, const std::string &correo, const std::optional<PortalCuenta> &cuenta,
                 const std::string &code, bool consume)
{
    auto &guard = c.services.portalGuard;
    if (!guard.mayTryCode(correo, c.req.remoteAddress))
        return false;
    if (cuenta && portal(c).codes().check(cuenta->personaId, code, consume))
        return true;
    guard.countWrongCode(correo, c.req.remoteAddress);
    return false;
}

// An empty password only tests the code; otherwise the code is spent on the new password.
void recuperarCambiar(Context &c, const Session &)
{
    const std::string correo = normalizeEmail(c.req.field("correo"));
    const std::string code = trim(c.req.field("codigo"));
    const std::string password = c.req.field("password");
    const auto cuenta = activeAccount(c, correo);
    if (!cuenta) {
        codeMatches(c, correo, cuenta, code, false);
        return replyError(c.res, 200, kBadCode);
    }
    if (password.empty()) {
        if (!codeMatches(c, correo, cuenta, code, false))
            return replyError(c.res, 200, kBadCode);
        return replyJson(c.res, 200, {{"ok", true}});
    }
    if (const char *error = spendRecoveryCode(
            [&](bool consume) { return codeMatches(c, correo, cuenta, code, consume); }, password))
        return replyError(c.res, 200, error);

    const auto id = cuenta->personaId;
    portal(c).setPassword(id, password);
    sessions(c).destroyUser(id);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Contraseña actualizada. Ya puedes ingresar."}});
}

using PostHandler = void (*)(Context &, const Session &);

struct PostAction {
    std::string_view accion;
    PostHandler handler;
};

constexpr PostAction kPostActions[] = {
    {"login", login},
    {"logout", logout},
    {"activar", activar},
    {"documento", documento},
    {"recuperar_solicitar", recuperarSolicitar},
    {"recuperar_cambiar", recuperarCambiar},
};

void postPortal(Context &c)
{
    const std::string accion = c.req.field("accion");
    const PostAction *action = nullptr;
    for (const auto &a : kPostActions)
        if (a.accion == accion)
            action = &a;
    if (!action)
        return replyError(c.res, 400, kBadAction);

    const auto s = sessions(c).find(c.req.cookie(sessions(c).cookie().name));
    // Every post follows a token fetch that opened a session; without a live one it expired.
    if (!s)
        return replyError(c.res, 401, kNotSignedIn);
    if (!csrfMatches(s, c.req))
        return replyError(c.res, 403, kBadToken);
    action->handler(c, *s);
}

} // namespace

void addPortalRoutes(Router &router)
{
    // The portal keeps its own session (APP_SESSID) and checks its own token; the staff guard
    // stays out of it.
    router.get("/desktop/api/portal.php", Access::Public, getPortal);
    router.post("/desktop/api/portal.php", Access::Public, Csrf::Exempt, postPortal);
}

} // namespace brivana::server
