#include "routes.h"
#include "text.h"

namespace brivana::server {

namespace {

using namespace std::chrono_literals;

constexpr auto kRecoveryTtl = 30min;
constexpr auto kInvitationTtl = 72h;

// Only active accounts may recover or be activated; a missing one is answered like any other so
// that replies do not tell which addresses exist.
std::optional<StaffUser> account(Context &c, const std::string &email)
{
    auto user = c.services.staff->byEmail(email);
    if (!user || !user->activo)
        return std::nullopt;
    return user;
}

// The code is issued after the reply, so that its time does not tell whether the account exists.
void solicitar(Context &c, const std::string &email)
{
    if (!isValidEmail(email))
        return replyError(c.res, 200, kBadEmail);
    auto &guard = c.services.staffGuard;
    if (guard.mayRequestCode(email, c.req.remoteAddress)) {
        guard.countCodeRequest(email, c.req.remoteAddress);
        Services &services = c.services;
        services.outbox.post([&services, email] {
            const auto user = services.staff->byEmail(email);
            if (!user || !user->activo)
                return;
            const bool invited = !user->passwordHash;
            const auto code = services.staff->issueCode(
                user->id, invited ? CodePurpose::Invitation : CodePurpose::Recovery,
                invited ? std::chrono::seconds(kInvitationTtl)
                        : std::chrono::seconds(kRecoveryTtl));
            // This development server has no mail: the log line stands in for the message.
            if (services.mailByLog)
                services.log(std::string(invited ? "invitacion" : "recuperacion") +
                             " para=" + user->email + " codigo=" + code);
        });
    }
    replyJson(c.res, 200, {{"ok", true}, {"msg", kCodeSent}});
}

// A code check that counts against the guessing limits: while they hold, every code is wrong.
bool codeMatches(Context &c, const std::string &email, const std::optional<StaffUser> &user,
                 const std::string &code, bool consume)
{
    auto &guard = c.services.staffGuard;
    if (!guard.mayTryCode(email, c.req.remoteAddress))
        return false;
    if (user && c.services.staff->checkCode(user->id, code, consume))
        return true;
    guard.countWrongCode(email, c.req.remoteAddress);
    return false;
}

void verificar(Context &c, const std::string &email, const std::string &code)
{
    if (!codeMatches(c, email, account(c, email), code, false))
        return replyError(c.res, 200, kBadCode);
    replyJson(c.res, 200, {{"ok", true}});
}

void cambiar(Context &c, const std::string &email, const std::string &code)
{
    const auto user = account(c, email);
    if (!user) {
        codeMatches(c, email, user, code, false);
        return replyError(c.res, 200, kBadCode);
    }
    auto &staff = *c.services.staff;
    const std::string password = c.req.field("password");
    if (const char *error = spendRecoveryCode(
            [&](bool consume) { return codeMatches(c, email, user, code, consume); }, password))
        return replyError(c.res, 200, error);

    staff.setPassword(user->id, password);
    c.services.staffSessions.destroyUser(user->id);
    replyJson(c.res, 200,
              {{"ok", true},
               {"msg", user->passwordHash ? "Contraseña actualizada. Ya puedes ingresar."
                                          : "Tu acceso quedó activado. Ya puedes ingresar."}});
}

void postRecuperar(Context &c)
{
    const std::string accion = c.req.field("accion");
    const std::string email = normalizeEmail(c.req.field("email"));
    const std::string code = trim(c.req.field("codigo"));
    if (accion == "solicitar")
        return solicitar(c, email);
    if (accion == "verificar")
        return verificar(c, email, code);
    if (accion == "cambiar")
        return cambiar(c, email, code);
    replyError(c.res, 400, kBadAction);
}

} // namespace

const char *spendRecoveryCode(const std::function<bool(bool consume)> &checkCode,
                              const std::string &password)
{
    if (!isLongEnoughPassword(password))
        return checkCode(false) ? kShortPassword : kBadCode; // the code stays usable
    return checkCode(true) ? nullptr : kBadCode;
}

void addRecoveryRoutes(Router &router)
{
    // Reached without a session, so there is no session token to check.
    router.post("/desktop/api/recuperar_password.php", Access::Public, Csrf::Exempt, postRecuperar);
}

} // namespace brivana::server
