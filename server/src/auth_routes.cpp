#include "crypto.h"
#include "pages.h"
#include "routes.h"
#include "text.h"

namespace brivana::server {

namespace {

// The session a sign-in form belongs to: the cookie's own when it is live, else a new one.
Session formSession(Context &c)
{
    if (c.session)
        return *c.session;
    Session s = c.services.staffSessions.create(0, c.req.remoteAddress);
    setCookie(c.res, c.services.staffSessions.cookie(), s.id);
    return s;
}

void showLogin(Context &c, const std::string &error)
{
    const std::string token = c.services.staffSessions.issueToken(formSession(c).id);
    replyHtml(c.res, 200, loginPage(token, error));
}

void getLogin(Context &c)
{
    showLogin(c, c.req.queryValue("error") == "1" ? "Correo o contraseña incorrectos" : "");
}

void postLogin(Context &c)
{
    if (!spendCsrf(c.services.staffSessions, c.session, c.req))
        return showLogin(c, "La sesión del formulario venció. Vuelve a intentarlo.");

    const std::string email = normalizeEmail(c.req.field("email"));
    const std::string password = c.req.field("password");
    if (email.empty() || password.empty())
        return showLogin(c, "Escribe tu correo y tu contraseña.");

    // While the account must wait, the password is not even tried, and the page says so.
    auto &failures = c.services.staffGuard.signInFailures;
    const Verdict verdict = failures.ask(email);
    if (!verdict.allowed)
        return showLogin(c, tooManyAttempts(verdict.wait));
    c.res.delay = verdict.wait;
    const auto user = c.services.staff->authenticate(email, password);
    if (!user) {
        failures.count(email);
        return redirect(c.res, "login.php?error=1");
    }
    failures.forget(email);

    // A fresh id on sign-in: an id planted before it is worth nothing after it.
    const Session s =
        c.services.staffSessions.regenerate(c.session->id, user->id, c.req.remoteAddress);
    setCookie(c.res, c.services.staffSessions.cookie(), s.id);
    redirect(c.res, "dashboard.php");
}

void getLogout(Context &c)
{
    if (c.session)
        c.services.staffSessions.destroy(c.session->id);
    clearCookie(c.res, c.services.staffSessions.cookie());
    redirect(c.res, "login.php");
}

void getRoot(Context &c)
{
    redirect(c.res, "login.php");
}

void getDashboard(Context &c)
{
    replyHtml(c.res, 200, dashboardPage(c.user->nombre, c.user->email, c.user->rol));
}

void getUsuarioActual(Context &c)
{
    const StaffUser &u = *c.user;
    replyJson(c.res, 200,
              {{"ok", true},
               {"id", u.id},
               {"nombre", u.nombre},
               {"email", u.email},
               {"rol", u.rol},
               {"foto_perfil", u.fotoPerfil},
               {"tema", u.tema},
               {"telefono", u.telefono}});
}

void getCsrfToken(Context &c)
{
    replyJson(c.res, 200,
              {{"ok", true}, {"csrf", c.services.staffSessions.issueToken(c.session->id)}});
}

} // namespace

void addAuthRoutes(Router &router)
{
    router.get("/", Access::Public, getRoot);
    router.get("/login.php", Access::Public, getLogin);
    // The sign-in form checks its token itself: a stale one gets the form again, not a 403.
    router.post("/login.php", Access::Public, Csrf::Exempt, postLogin);
    router.get("/logout.php", Access::Public, getLogout);
    router.get("/dashboard.php", Access::Staff, getDashboard);
    router.get("/desktop/api/usuario_actual.php", Access::Staff, getUsuarioActual);
    router.get("/desktop/api/csrf_token.php", Access::Staff, getCsrfToken);
}

} // namespace brivana::server
