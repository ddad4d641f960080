#include "seed.h"

#include "text.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brivana::server {

namespace {

std::string textOf(const boost::json::object &o, const char *key,
                   const std::string &fallback = {}) {
    const auto *v = o.if_contains(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" debe ser texto");
    return std::string(v->as_string());
}

} // namespace

std::vector<SeedUser> readSeed(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("no se pudo leer " + path);
    std::ostringstream text;
    text << in.rdbuf();

    boost::system::error_code ec;
    const boost::json::value doc = boost::json::parse(text.str(), ec);
    if (ec || !doc.is_object())
        throw std::runtime_error(path + " no es un objeto JSON válido");
    const auto *usuarios = doc.as_object().if_contains("usuarios");
    if (!usuarios || !usuarios->is_array())
        throw std::runtime_error(path + ": falta la lista \"usuarios\"");

    std::vector<SeedUser> users;
    for (const auto &item : usuarios->as_array()) {
        if (!item.is_object())
            throw std::runtime_error(path + ": cada usuario debe ser un objeto");
        const auto &o = item.as_object();
        SeedUser u;
        u.nombre = textOf(o, "nombre");
        u.email = normalizeEmail(textOf(o, "email"));
        u.telefono = textOf(o, "telefono");
        u.rol = textOf(o, "rol");
        u.password = textOf(o, "password");
        u.tema = textOf(o, "tema", "dark");
        const auto *invitada = o.if_contains("invitada");
        const bool invited = invitada && invitada->is_bool() && invitada->as_bool();
        if (invited != u.password.empty())
            throw std::runtime_error(path + ": " + u.email +
                                     " necesita \"password\" o bien \"invitada\": true");
        if (u.nombre.empty() || !isValidEmail(u.email) ||
            (u.rol != "admin" && u.rol != "docente") || (u.tema != "dark" && u.tema != "light"))
            throw std::runtime_error(path + ": usuario incompleto o no válido (" + u.email + ")");
        users.push_back(std::move(u));
    }
    return users;
}

} // namespace brivana::server
