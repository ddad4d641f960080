#pragma once

// The server's own HTML pages: the sign-in form, the staff home and messages.

#include <string>

namespace brivana::server {

// The HTML pages a browser (and the desktop client's sign-in exchange) sees.
// `error` is shown in the page's error box; empty shows none.
std::string loginPage(const std::string &csrf, const std::string &error);
std::string dashboardPage(const std::string &nombre, const std::string &email,
                          const std::string &rol);
std::string messagePage(int status, const std::string &title, const std::string &text);

} // namespace brivana::server
