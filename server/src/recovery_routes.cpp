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
    // Counted per address asked for, whether it exists or not, so that the refusal tells nothing.
    if (!admitCodeRequest(c, c.services.staffGuard.codeRequests, email))
        return;
    Services &services = c.services;
    services.outbox.post([&services, email] {
        const auto user = services.staff->byEmail(email);
        if (!user || !user->activo)
            return;
        const bool invited = !user->passwordHash;
        const auto code = services.staff->issueCode(
            user->id, invited ? CodePurpose::Invitation : CodePurpose::Recovery,
            invited ? std::chrono::seconds(kInvitationTtl) : std::chrono::seconds(kRecoveryTtl));
        // This development server has no mail: the log line stands in for the message.
        if (services.mailByLog)
            services.log(std::string(invited ? "invitacion" : "recuperacion") +
                         " para=" + user->email + " codigo=" + code);
    });
    replyJson(c.res, 200, {{"ok", true}, {"msg", kCodeSent}});
}

// Whether the guessing limits let this request try a code; answers when they do not.
bool mayTryCode(Context &c, const std::string &email)
{
    const Verdict verdict = c.services.staffGuard.wrongCodes.ask(email);
    if (!verdict.allowed) {
        replyError(c.res, 200, tooManyAttempts(verdict.wait));
        return false;
    }
    c.res.delay = verdict.wait;
    return true;
}

// A code check that counts a wrong code against the guessing limits.
bool codeMatches(Context &c, const std::string &email, const std::optional<StaffUser> &user,
                 const std::string &code, bool consume)
{
    if (user && c.services.staff->checkCode(user->id, code, consume))
        return true;
    c.services.staffGuard.wrongCodes.count(email);
    return false;
}

void verificar(Context &c, const std::string &email, const std::string &code)
{
    if (!mayTryCode(c, email))
        return;
    if (!codeMatches(c, email, account(c, email), code, false))
        return replyError(c.res, 200, kBadCode);
    replyJson(c.res, 200, {{"ok", true}});
}

void cambiar(Context &c, const std::string &email, const std::string &code)
{
    if (!mayTryCode(c, email))
        return;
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
