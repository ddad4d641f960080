/*
 * Builds complete HTML pages as strings: each page function composes its own fragment and passes
 * it to one shared layout, which wraps it in the head, the style sheet and the card. The layout
 * inserts that fragment as it is, so escaping a value is the work of the page function that places
 * it. Nothing is stored between calls; a page depends on its arguments alone.
 */
#include "pages.h"

#include "text.h"

namespace brivana::server {

namespace {

// `content` must be finished HTML, while `title` is plain text: one passed in already escaped
// would be escaped twice.
std::string layout(const std::string &title, const std::string &content)
{
    return R"(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)" + htmlEscape(title) +
           R"( · Brivana</title>
<style>
  * { box-sizing: border-box; }
  body { margin: 0; min-height: 100vh; display: flex; align-items: center; justify-content: center;
         background: #080808; color: #f5f0ea; font: 15px/1.5 Inter, system-ui, sans-serif; }
  .card { width: 100%; max-width: 400px; padding: 36px 32px; background: #151515;
          border: 1px solid #262626; border-radius: 16px; }
  h1 { margin: 0 0 4px; font: 400 34px/1.1 "Bebas Neue", Impact, sans-serif; letter-spacing: 2px;
       color: #c9a06e; }
  p.sub { margin: 0 0 24px; color: #969188; }
  label { display: block; margin: 14px 0 6px; font-size: 13px; color: #969188; }
  input[type=email], input[type=password] { width: 100%; padding: 12px 14px; color: #f5f0ea;
         background: #080808; border: 1px solid #262626; border-radius: 12px; font: inherit; }
  input:focus { outline: none; border-color: #c9a06e; }
  button, a.button { display: block; width: 100%; margin-top: 24px; padding: 13px; border: 0;
         border-radius: 12px; background: #f5f0ea; color: #080808; font: 600 15px Inter, sans-serif;
         text-align: center; text-decoration: none; cursor: pointer; }
  .error-box { margin: 0 0 16px; padding: 12px 14px; border: 1px solid #ef4444;
               border-radius: 12px; background: rgba(239, 68, 68, .12); color: #ef4444; }
</style>
</head>
<body>
<main class="card">
)" + content +
           R"(
</main>
</body>
</html>
)";
}

} // namespace

std::string loginPage(const std::string &csrf, const std::string &error)
{
    std::string content = R"(<h1>Brivana</h1>
<p class="sub">Ingresa con tu cuenta del equipo.</p>
)";
    // The box's text is left unescaped on purpose: it is always one of our fixed messages, and
    // the desktop client reads it without decoding character references.
    if (!error.empty())
        content += "<div class=\"error-box\">" + error + "</div>\n";
    // The token sits inside a double-quoted attribute, where an unescaped quote would end the
    // value early. The action is relative, so the form posts to login.php beside the page that
    // showed it.
    content += R"(<form method="post" action="login.php">
<input type="hidden" name="csrf" value=")" +
               htmlEscape(csrf) + R"(">
<label for="email">Correo</label>
<input type="email" id="email" name="email" autocomplete="username" required autofocus>
<label for="password">Contraseña</label>
<input type="password" id="password" name="password" autocomplete="current-password" required>
<button type="submit">Ingresar</button>
</form>)";
    return layout("Ingresar", content);
}

std::string dashboardPage(const std::string &nombre, const std::string &email,
                          const std::string &rol)
{
    return layout("Inicio", "<h1>Hola, " + htmlEscape(nombre) + "</h1>\n<p class=\"sub\">" +
                                htmlEscape(email) + " · " + htmlEscape(rol) +
                                "</p>\n<p>Tu sesión está abierta. El trabajo diario se hace en la "
                                "aplicación de escritorio de Brivana.</p>\n"
                                "<a class=\"button\" href=\"logout.php\">Cerrar sesión</a>");
}

// The link starts at the root, unlike the relative ones of the other pages, so it leads to the
// sign-in page from whatever path the message appears at. `title` goes to both the head and the
// card and is escaped separately for each.
std::string messagePage(int status, const std::string &title, const std::string &text)
{
    return layout(title, "<h1>" + std::to_string(status) + "</h1>\n<p class=\"sub\">" +
                             htmlEscape(title) + "</p>\n<p>" + htmlEscape(text) +
                             "</p>\n<a class=\"button\" href=\"/login.php\">Ir al inicio</a>");
}

} // namespace brivana::server
