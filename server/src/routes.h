#pragma once

// The route table and what every handler shares: the services, the request context and
// the checks and replies more than one route file needs.

#include "academia.h"
#include "castings.h"
#include "database.h"
#include "fotos.h"
#include "grupos.h"
#include "http.h"
#include "limiter.h"
#include "outbox.h"
#include "personas.h"
#include "portal.h"
#include "sessions.h"
#include "staff.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivana::server {

// What the handlers share for the server's whole life.
struct Services {
    Services(std::chrono::milliseconds sessionIdle, bool https, const Limits &l)
        : limits(l)
        , staffSessions({"PHPSESSID", "/", https}, sessionIdle, l)
        , portalSessions({"APP_SESSID", "/desktop/api/portal.php", https}, sessionIdle, l)
        , overall(l)
        , staffGuard(l, overall)
        , portalGuard(l, overall)
        , documentLookups(l.documentLookupsPerDocument, overall.documentLookups, false)
    {}

    const Limits limits;
    Database db;
    std::unique_ptr<StaffRepository> staff;
    std::unique_ptr<PortalRepository> portal;
    std::unique_ptr<PersonasRepository> personas;
    std::unique_ptr<CastingsRepository> castings;
    std::unique_ptr<GruposRepository> grupos;
    std::unique_ptr<AcademiaRepository> academia;
    SessionStore staffSessions;
    SessionStore portalSessions; // the self-service portal's own, apart from the staff's
    OverallBudgets overall;      // the guessing budgets over everyone
    AccountLimiters staffGuard;  // guessing limits of staff accounts
    AccountLimiters portalGuard; // and of portal accounts
    Throttle documentLookups;    // per document number
    bool mailByLog = false;      // codes go to the log in place of mail
    // Last, so it finishes its work while everything above is still there.
    Outbox outbox;
    std::filesystem::path uploadsDir;
    std::string baseUrl; // set once before the first request; photo addresses are built on it
    std::function<void(const std::string &)> log; // thread-safe
};

enum class Access {
    Public,     // anyone; the handler decides
    Staff,      // a signed-in staff session; refused by the guard otherwise
    StaffMedia, // like Staff, but refused with a bare 401 rather than sent to the sign-in page
};

enum class Csrf {
    Checked, // a POST must carry an unspent token of the session in its `csrf` field
    Exempt,
};

struct Context {
    const Request &req;
    Response &res;
    Services &services;
    std::optional<Session> session; // the staff session named by the cookie, signed in or not
    std::optional<StaffUser> user;  // the signed-in staff user (always set on Staff routes)

    bool isAdmin() const { return user && user->rol == "admin"; }
};

// Whether a record's number may be 0, which names a record still to be made.
enum class IdZero { Refused, New };

// A record's number as a request writes it: a whole number in decimal digits, above 0 (or 0
// with IdZero::New); none for anything else.
inline std::optional<std::int64_t> parseId(std::string_view text, IdZero zero = IdZero::Refused)
{
    std::int64_t v = 0;
    const auto *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < (zero == IdZero::New ? 0 : 1))
        return std::nullopt;
    return v;
}

using Handler = std::function<void(Context &)>;

struct Route {
    std::string method;
    std::string path;
    bool below = false; // `path` is a folder: the route takes every path under it
    Access access = Access::Staff;
    Csrf csrf = Csrf::Exempt;
    Handler handler;
};

class Router {
public:
    void get(std::string path, Access access, Handler handler);
    void getBelow(std::string folder, Access access, Handler handler);
    void post(std::string path, Access access, Csrf csrf, Handler handler);
    // HEAD finds the GET route.
    const Route *find(const std::string &method, const std::string &path) const;

private:
    std::vector<Route> _routes;
};

// Every place that sets a staff password applies the same rule.
bool isLongEnoughPassword(const std::string &password);
inline constexpr const char *kShortPassword = "La contraseña debe tener al menos 8 caracteres.";
inline constexpr const char *kBadToken =
    "Token de seguridad inválido. Recarga e inténtalo de nuevo.";
inline constexpr const char *kBadCode = "El código no es válido o ya venció.";
inline constexpr const char *kNotSignedIn = "No autenticado";
inline constexpr const char *kCodeSent =
    "Si el correo está registrado, te enviamos un código de 6 dígitos.";
inline constexpr const char *kBadAction = "Acción no válida.";
inline constexpr const char *kBadEmail = "Escribe un correo válido.";

// The last step of a password recovery: the new password must be long enough and the code
// match. A short password leaves the code usable for the next try. Returns the error text, or
// nullptr once the code is spent and the password may be set.
const char *spendRecoveryCode(const std::function<bool(bool consume)> &checkCode,
                              const std::string &password);

// True when `req` carries in its `csrf` field an unspent token of `session`, kept in `store`;
// the token is spent.
bool spendCsrf(SessionStore &store, const std::optional<Session> &session, const Request &req);

// Admits one more code request for `key` under `requests`: false when it must wait, the refusal
// then answered; true with the count taken and the reply's delay set.
bool admitCodeRequest(Context &c, Throttle &requests, const std::string &key);

// A name we would have written ourselves: [A-Za-z0-9_.-], not starting with ".".
bool isSafeFileName(const std::string &name);

// Answers the JPEG named by what follows `prefix` in the request path, from `dir`; 404 when the
// name is not one of ours or there is no such file.
void serveJpeg(Context &c, const std::filesystem::path &dir, std::string_view prefix,
               const char *cacheControl);

// True for a whole JPEG and nothing after it.
bool isJpeg(std::string_view data);
// An upload written beside its place under a temporary name (`path` + kPendingSuffix), readable
// by the server's user alone, and moved into place by place() once the row that names it is
// stored. One never placed is removed with the object; the start-up sweep removes those a crash
// left.
class PendingFile {
public:
    explicit PendingFile(std::filesystem::path path);
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    bool write(const std::string &data);
    bool place();

private:
    std::filesystem::path _path;
    std::filesystem::path _temp;
    bool _placed = false;
};

void addAuthRoutes(Router &router);
void addFotosRoutes(Router &router);
void addFichaRoutes(Router &router);
void addRecoveryRoutes(Router &router);
void addProfileRoutes(Router &router);
void addPortalRoutes(Router &router);
void addPersonasRoutes(Router &router);
void addCastingsRoutes(Router &router);
void addDashboardRoutes(Router &router);
void addGruposRoutes(Router &router);
void addAcademiaRoutes(Router &router);
void addUsuariosRoutes(Router &router);

} // namespace brivana::server
