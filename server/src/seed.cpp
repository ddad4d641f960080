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

bool isDate(const std::string &s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

SeedPersona readPersona(const std::string &path, const boost::json::object &o) {
    SeedPersona p;
    p.nombres = textOf(o, "nombres");
    p.apellidos = textOf(o, "apellidos");
    p.tipoIdentificacion = textOf(o, "tipo_identificacion");
    p.numeroIdentificacion = textOf(o, "numero_identificacion");
    p.correo = normalizeEmail(textOf(o, "correo"));
    p.telefono = textOf(o, "telefono");
    p.fechaNacimiento = textOf(o, "fecha_nacimiento");
    p.ciudad = textOf(o, "ciudad");
    p.portalPassword = textOf(o, "portal_password");
    const auto *roles = o.if_contains("roles");
    if (!roles || !roles->is_array())
        throw std::runtime_error(path + ": " + p.nombres + " necesita la lista \"roles\"");
    for (const auto &r : roles->as_array()) {
        const std::string rol = r.is_string() ? std::string(r.as_string()) : std::string();
        if (rol == "estudiante")
            p.esEstudiante = true;
        else if (rol == "modelo")
            p.esModelo = true;
        else
            throw std::runtime_error(path + ": " + p.nombres +
                                     ": los roles son \"estudiante\" y \"modelo\"");
    }
    if (p.nombres.empty() || p.numeroIdentificacion.empty() ||
        (!p.correo.empty() && !isValidEmail(p.correo)) ||
        (!p.fechaNacimiento.empty() && !isDate(p.fechaNacimiento)) ||
        (!p.portalPassword.empty() && p.correo.empty()))
        throw std::runtime_error(path + ": persona incompleta o no válida (" + p.nombres + ")");
    return p;
}

} // namespace

SeedData readSeed(const std::string &path) {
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

    SeedData data;
    auto &users = data.usuarios;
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

    // People are optional: a seed file may hold staff accounts only.
    if (const auto *personas = doc.as_object().if_contains("personas")) {
        if (!personas->is_array())
            throw std::runtime_error(path + ": \"personas\" debe ser una lista");
        for (const auto &item : personas->as_array()) {
            if (!item.is_object())
                throw std::runtime_error(path + ": cada persona debe ser un objeto");
            data.personas.push_back(readPersona(path, item.as_object()));
        }
    }
    return data;
}

} // namespace brivana::server
