#include "routes.h"
#include "text.h"

#include <boost/json/array.hpp>

#include <algorithm>
#include <cstdio>

namespace brivana::server {

namespace {

using namespace std::chrono_literals;

constexpr auto kRecoveryTtl = 30min;
constexpr const char *kFotosPortalPath = "/uploads/portal/";

constexpr const char *kWrongCredentials = "Correo o contraseña incorrectos";
constexpr const char *kMissingCredentials = "Escribe tu correo y tu contraseña.";
constexpr const char *kMissingDocument = "Escribe tu número de documento.";
constexpr const char *kUnknownDocument =
    "No encontramos ese documento. Revisa el número o pregunta en la academia.";
constexpr const char *kAlreadyActive =
    "Esta cuenta ya está activada. Inicia sesión con tu correo y tu contraseña.";
constexpr const char *kEmailTaken = "Ese correo ya está registrado en otra cuenta.";
constexpr const char *kShortNewPassword = "La nueva contraseña debe tener al menos 8 caracteres.";
constexpr const char *kWrongCurrentPassword = "La contraseña actual no es correcta.";
constexpr const char *kWrongPassword = "La contraseña no es correcta.";
constexpr const char *kBadTipo = "Tipo de foto no válido.";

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

// What the client keeps of the signed-in person; `correo` is the account's (its user name),
// which may differ from the address on the staff record.
boost::json::object personaBreve(const Persona &p, const std::string &correo)
{
    return {{"id", p.id},
            {"nombres", p.nombres},
            {"apellidos", p.apellidos},
            {"correo", correo},
            {"roles", rolesJson(p)}};
}

boost::json::object personaCompleta(Context &c, const Persona &p, const PortalCuenta &cuenta)
{
    boost::json::object o{{"id", p.id},
                          {"nombres", p.nombres},
                          {"apellidos", p.apellidos},
                          {"fecha_nacimiento", p.fechaNacimiento.value_or("")},
                          {"tipo_identificacion", p.tipoIdentificacion},
                          {"numero_identificacion", p.numeroIdentificacion},
                          {"ciudad", p.ciudad},
                          {"correo", cuenta.correo},
                          {"telefono", p.telefono},
                          {"roles", rolesJson(p)}};
    for (const auto &[column, value] : c.services.portal->fichaTextos(p.id))
        o[column] = value;
    // The guardian, the emergency contact, the flags and the group as the registry gives them.
    if (const auto ficha = c.services.personas->obtener(p.id, "", fechaHoy())) {
        for (const char *key :
             {"acudiente", "emergencia", "disponibilidad_viajar", "es_menor_edad"})
            if (const auto *v = ficha->if_contains(key))
                o[key] = *v;
        if (const auto *g = ficha->if_contains("grupo_id"); g && !g->is_null())
            o["grupo"] = boost::json::object{{"id", *g}, {"nombre", ficha->at("grupo_nombre")}};
    }
    o["portal_activado_en"] = cuenta.activadoEn;
    return o;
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
void startSession(Context &c, const Session &s, const Persona &p, const std::string &correo,
                  const char *msg)
{
    const Session fresh = sessions(c).regenerate(s.id, p.id, c.req.remoteAddress);
    setCookie(c.res, sessions(c).cookie(), fresh.id);
    boost::json::object body{{"ok", true}};
    if (msg)
        body["msg"] = msg;
    body["persona"] = personaBreve(p, correo);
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
    replyJson(c.res, 200, {{"ok", true}, {"csrf", sessions(c).issueToken(s->id)}});
}

void me(Context &c, const std::optional<Session> &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    replyJson(c.res, 200, {{"ok", true}, {"persona", personaCompleta(c, who->first, who->second)}});
}

void academico(Context &c, const std::optional<Session> &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    const Persona &p = who->first;
    boost::json::value grupo = nullptr;
    if (const auto g = portal(c).grupoOf(p.id))
        grupo = boost::json::object{
            {"id", g->id}, {"nombre", g->nombre}, {"dias_semana", diasSemanaTexto(g->dias)}};
    boost::json::array asistencias;
    for (const auto &a : portal(c).asistencias(p.id))
        asistencias.push_back(boost::json::object{{"fecha", a.fecha}, {"presente", a.presente}});
    replyJson(c.res, 200,
              {{"ok", true},
               {"es_estudiante", p.esEstudiante},
               {"grupo", std::move(grupo)},
               {"asistencias", std::move(asistencias)}});
}

// Addresses that anyone holding them may fetch: the portal loads them without a session, and
// their names are random.
void fotos(Context &c, const std::optional<Session> &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    const std::string tipo = c.req.queryValue("tipo");
    if (tipo != "polaroid" && tipo != "book")
        return replyError(c.res, 400, kBadTipo);
    boost::json::array list;
    for (const auto &f : portal(c).fotos(who->first.id, tipo))
        list.push_back(
            boost::json::object{{"id", f.id},
                                {"url", c.services.baseUrl + kFotosPortalPath + f.archivo},
                                {"es_principal", f.esPrincipal ? 1 : 0}});
    replyJson(c.res, 200, {{"ok", true}, {"fotos", std::move(list)}});
}

void getPortal(Context &c)
{
    const auto s = sessions(c).find(c.req.cookie(sessions(c).cookie().name));
    const std::string accion = c.req.queryValue("accion");
    if (accion == "csrf")
        return csrf(c, s);
    if (accion == "me")
        return me(c, s);
    if (accion == "academico")
        return academico(c, s);
    if (accion == "fotos")
        return fotos(c, s);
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
    // While the account must wait, the password is not even tried, and the reply says so.
    auto &failures = c.services.portalGuard.signInFailures;
    const Verdict verdict = failures.ask(correo);
    if (!verdict.allowed)
        return replyError(c.res, 200, tooManyAttempts(verdict.wait));
    c.res.delay = verdict.wait;
    const auto persona = portal(c).authenticate(correo, password);
    if (!persona) {
        failures.count(correo);
        return replyError(c.res, 200, kWrongCredentials);
    }
    failures.forget(correo);
    startSession(c, s, *persona, correo, nullptr);
}

void logout(Context &c, const Session &s)
{
    sessions(c).destroy(s.id);
    clearCookie(c.res, sessions(c).cookie());
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Sesión cerrada."}});
}

// The person with that document number, counted as one look-up of that number (on file or
// not) and against the budget over all numbers: new sessions do not buy more. Replies and gives
// none when the look-ups must wait or the number is not on file.
std::optional<Persona> lookUp(Context &c, const std::string &numero)
{
    auto &lookups = c.services.documentLookups;
    const std::string key = documentoClave(numero);
    const Verdict verdict = lookups.ask(key);
    if (!verdict.allowed) {
        replyError(c.res, 429, tooManyAttempts(verdict.wait));
        return std::nullopt;
    }
    lookups.count(key);
    c.res.delay = verdict.wait;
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

void documento(Context &c, const Session &)
{
    const std::string numero = trim(c.req.field("documento"));
    if (documentoClave(numero).empty())
        return replyError(c.res, 200, kMissingDocument);
    const auto persona = lookUp(c, numero);
    if (!persona)
        return;

    // An active account shows only its masked address; the person signs in instead.
    if (const auto cuenta = activeCuentaOf(c, *persona))
        return replyJson(
            c.res, 200,
            {{"ok", true}, {"ya_activado", true}, {"correo_mask", maskEmail(cuenta->correo)}});
    // The address on file only masked: whoever knows a number does not learn it. Sent back
    // unchanged at activation, the mask keeps it.
    const bool tieneCorreo = !persona->correo.empty();
    const std::string mask = tieneCorreo ? maskEmail(persona->correo) : std::string();
    replyJson(c.res, 200,
              {{"ok", true},
               {"ya_activado", false},
               {"nombre", persona->nombreCompleto()},
               {"roles", rolesJson(*persona)},
               {"tiene_correo", tieneCorreo},
               {"correo", mask},
               {"correo_mask", mask}});
}

void activar(Context &c, const Session &s)
{
    const std::string numero = trim(c.req.field("documento"));
    std::string correo = normalizeEmail(c.req.field("correo"));
    const std::string password = c.req.field("password");
    if (documentoClave(numero).empty())
        return replyError(c.res, 200, kMissingDocument);
    if (!isValidEmail(correo))
        return replyError(c.res, 200, kBadEmail);
    if (!isLongEnoughPassword(password))
        return replyError(c.res, 200, kShortPassword);
    const auto persona = lookUp(c, numero);
    if (!persona)
        return;
    if (activeCuentaOf(c, *persona))
        return replyError(c.res, 200, kAlreadyActive);
    const std::string &onFile = persona->correo;
    if (!onFile.empty() && correo == normalizeEmail(maskEmail(onFile)))
        correo = onFile;
    if (!portal(c).activate(persona->id, correo, password))
        return replyError(c.res, 200, kEmailTaken);
    // The owner of the address on file hears of it; staff decide whether the record changes.
    if (!onFile.empty() && onFile != correo)
        c.services.log("portal-aviso para=" + onFile + " activada con " + maskEmail(correo));
    startSession(c, s, *portal(c).personaById(persona->id), correo, "Tu cuenta quedó activada.");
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
    // Counted per address asked for, whether it exists or not, so that the refusal tells nothing.
    if (!admitCodeRequest(c, c.services.portalGuard.codeRequests, correo))
        return;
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
    replyJson(c.res, 200, {{"ok", true}, {"msg", kCodeSent}});
}

// A code check that counts a wrong code against the guessing limits.
bool codeMatches(Context &c, const std::string &correo, const std::optional<PortalCuenta> &cuenta,
                 const std::string &code, bool consume)
{
    if (cuenta && portal(c).codes().check(cuenta->personaId, code, consume))
        return true;
    c.services.portalGuard.wrongCodes.count(correo);
    return false;
}

// An empty password only tests the code; otherwise the code is spent on the new password.
void recuperarCambiar(Context &c, const Session &)
{
    const std::string correo = normalizeEmail(c.req.field("correo"));
    const std::string code = trim(c.req.field("codigo"));
    const std::string password = c.req.field("password");
    const Verdict verdict = c.services.portalGuard.wrongCodes.ask(correo);
    if (!verdict.allowed)
        return replyError(c.res, 200, tooManyAttempts(verdict.wait));
    c.res.delay = verdict.wait;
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

// The signed-in person's password, counted against the sign-in guessing limits. Returns the
// refusal to answer (`wrong`, or the wait while the account must wait); none when it matches.
std::optional<std::string> passwordRefusal(Context &c, const std::pair<Persona, PortalCuenta> &who,
                                           const std::string &password, const char *wrong)
{
    auto &failures = c.services.portalGuard.signInFailures;
    const std::string &correo = who.second.correo;
    const Verdict verdict = failures.ask(correo);
    if (!verdict.allowed)
        return tooManyAttempts(verdict.wait);
    c.res.delay = verdict.wait;
    if (portal(c).checkPassword(who.first.id, password))
        return std::nullopt;
    failures.count(correo);
    return wrong;
}

void password(Context &c, const Session &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    const std::string nueva = c.req.field("password_nueva");
    if (!isLongEnoughPassword(nueva))
        return replyError(c.res, 200, kShortNewPassword);
    if (const auto refusal =
            passwordRefusal(c, *who, c.req.field("password_actual"), kWrongCurrentPassword))
        return replyError(c.res, 200, *refusal);
    portal(c).setPassword(who->first.id, nueva);
    // Other devices sign in again; this session stays.
    sessions(c).destroyUser(who->first.id, s.id);
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Contraseña actualizada."}});
}

void eliminarCuenta(Context &c, const Session &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    if (const auto refusal = passwordRefusal(c, *who, c.req.field("password"), kWrongPassword))
        return replyError(c.res, 200, *refusal);
    portal(c).deleteCuenta(who->first.id);
    sessions(c).destroyUser(who->first.id);
    clearCookie(c.res, sessions(c).cookie());
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Tu acceso al portal fue eliminado."}});
}

// The text columns a person may change of their own record; the e-mail, the document, the roles,
// the group and the division stay with staff.
constexpr const char *kPerfilTextos[] = {"nombres",
                                         "apellidos",
                                         "telefono",
                                         "pais_nacionalidad",
                                         "ciudad",
                                         "idiomas",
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
                                         "emergencia_nombre",
                                         "emergencia_parentesco",
                                         "emergencia_telefono",
                                         "acudiente_nombre",
                                         "acudiente_telefono",
                                         "acudiente_correo"};
constexpr std::size_t kMaxPerfilTexto = 1000;

bool isIsoDate(const std::string &s)
{
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' ||
        std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m >= 1 && m <= 12 && d >= 1 && d <= (m == 2 && !leap ? 28 : kDays[m - 1]);
}

// Writes only the columns the request sends; every other column keeps its value.
void perfil(Context &c, const Session &s)
{
    const auto who = signedIn(c, s);
    if (!who)
        return replyError(c.res, 401, kNotSignedIn);
    const Request &req = c.req;
    std::vector<std::pair<std::string, DbValue>> columnas;
    for (const char *name : kPerfilTextos) {
        if (!req.hasField(name))
            continue;
        std::string value;
        // The two health texts are written on up to two lines.
        const bool lineas = std::string_view(name) == "restricciones_alimentarias" ||
                            std::string_view(name) == "alergias";
        if (const auto error = cleanText(req.field(name), {name, kMaxPerfilTexto, lineas}, value))
            return replyError(c.res, 200, *error);
        if (std::string_view(name) == "acudiente_correo") {
            value = normalizeEmail(value);
            if (!value.empty() && !isValidEmail(value))
                return replyError(c.res, 200, "El correo del acudiente no es válido");
        }
        columnas.emplace_back(name, value);
    }
    const auto nombres = std::find_if(columnas.begin(), columnas.end(),
                                      [](const auto &kv) { return kv.first == "nombres"; });
    if (nombres != columnas.end() && std::get<std::string>(nombres->second).empty())
        return replyError(c.res, 200, "El nombre es requerido");
    if (req.hasField("fecha_nacimiento")) {
        const std::string fecha = trim(req.field("fecha_nacimiento"));
        if (!fecha.empty() && !isIsoDate(fecha))
            return replyError(c.res, 200, "La fecha de nacimiento no es válida.");
        columnas.emplace_back("fecha_nacimiento",
                              fecha.empty() ? DbValue(nullptr) : DbValue(fecha));
    }
    if (req.hasField("disponibilidad_viajar"))
        columnas.emplace_back("disponibilidad_viajar",
                              std::int64_t(req.field("disponibilidad_viajar") == "1" ? 1 : 0));
    if (!c.services.personas->guardar(who->first.id, columnas))
        return replyError(c.res, 200, "No se pudo guardar");
    replyJson(c.res, 200, {{"ok", true}, {"msg", "Perfil actualizado"}});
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
    {"password", password},
    {"eliminar_cuenta", eliminarCuenta},
    {"perfil", perfil},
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
    if (!spendCsrf(sessions(c), s, c.req))
        return replyError(c.res, 403, kBadToken);
    action->handler(c, *s);
}

// Only files the portal lists; the staff's other uploads stay behind their session.
void getFotoPortal(Context &c)
{
    const std::string name = c.req.path.substr(std::string_view(kFotosPortalPath).size());
    if (!isSafeFileName(name) || !portal(c).isFoto(name))
        return replyError(c.res, 404, "No encontrado");
    serveJpeg(c, c.services.uploadsDir / "personas", kFotosPortalPath, "public, max-age=86400");
}

} // namespace

void addPortalRoutes(Router &router)
{
    // The portal keeps its own session (APP_SESSID) and checks its own token; the staff guard
    // stays out of it.
    router.get("/desktop/api/portal.php", Access::Public, getPortal);
    router.post("/desktop/api/portal.php", Access::Public, Csrf::Exempt, postPortal);
    router.getBelow(kFotosPortalPath, Access::Public, getFotoPortal);
}

} // namespace brivana::server
