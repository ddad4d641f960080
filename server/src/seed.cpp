/*
 * Turns a JSON seed file into a SeedData, and fills the database with demo classes around a given
 * date. readSeed parses the whole document first, then passes groups, people and castings to their
 * readers, which take texts and flags through textOf and flagOf. A problem is thrown as
 * std::runtime_error, so a caller gets the complete data or none of it. generarClases does not use
 * the file: it asks the database for the weekdays of calendars A and B, so the groups have to be
 * stored before it runs.
 */
#include "seed.h"

#include "grupos.h"
#include "text.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

namespace brivana::server {

namespace {

// A missing key and a null both give the fallback, but a present empty string comes back as it is:
// "division": "" does not turn into "Mujer" in readPersona and is refused there.
std::string textOf(const boost::json::object &o, const char *key, const std::string &fallback = {})
{
    const auto *v = o.if_contains(key);
    if (!v || v->is_null())
        return fallback;
    if (!v->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" debe ser texto");
    return std::string(v->as_string());
}

std::string fechaTexto(std::chrono::sys_days d)
{
    const std::chrono::year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

// Checks the shape, not the calendar: ten characters, dashes at positions 4 and 7, digits
// elsewhere. Empty text fails, so callers test for it first where a date is optional.
bool isDate(const std::string &s)
{
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Missing and null mean false. Text such as "true" throws instead of being read as false, so a
// mistyped flag stops the load.
bool flagOf(const boost::json::object &o, const char *key)
{
    const auto *v = o.if_contains(key);
    if (v && !v->is_bool() && !v->is_null())
        throw std::runtime_error(std::string("\"") + key + "\" debe ser true o false");
    return v && v->is_bool() && v->as_bool();
}

bool isOneOf(const std::string &s, std::initializer_list<const char *> options)
{
    for (const char *o : options)
        if (s == o)
            return true;
    return false;
}

// Metres with two decimals ("1.74"), the form the list hands out, or empty.
bool isEstatura(const std::string &s)
{
    // The first digit limits the range to 1.00 to 2.99; "1,74" and "1.7" fail. The casts matter
    // because std::isdigit is undefined for negative char values, which bytes of accented letters
    // can have.
    return s.empty() || (s.size() == 4 && s[0] >= '1' && s[0] <= '2' && s[1] == '.' &&
                         std::isdigit(static_cast<unsigned char>(s[2])) &&
                         std::isdigit(static_cast<unsigned char>(s[3])));
}

Grupo readGrupo(const std::string &path, const boost::json::object &o)
{
    Grupo g;
    g.nombre = textOf(o, "nombre");
    g.calendario = textOf(o, "calendario");
    g.semestre = textOf(o, "semestre");
    g.fechaInicio = textOf(o, "fecha_inicio");
    g.graduado = flagOf(o, "graduado");
    const auto *mensualidad = o.if_contains("mensualidad");
    if (mensualidad && mensualidad->is_int64())
        g.mensualidad = mensualidad->as_int64();
    const auto *dias = o.if_contains("dias_semana");
    if (!dias || !dias->is_array())
        throw std::runtime_error(path + ": el grupo " + g.nombre + " necesita \"dias_semana\"");
    for (const auto &d : dias->as_array()) {
        // The day is its place in kDiasSemana plus one, so the third name gives 3, and 0 marks no
        // match. An entry that is not text skips the search and stays at 0. generarClases compares
        // weekdays by ISO number, Monday being 1, so the order of that table matters.
        int n = 0;
        for (int i = 0; i < 7 && d.is_string(); ++i)
            if (d.as_string() == kDiasSemana[i])
                n = i + 1;
        if (n == 0)
            throw std::runtime_error(path + ": " + g.nombre + ": día de la semana no válido");
        g.dias.push_back(n);
    }
    if (g.nombre.empty() || (!g.fechaInicio.empty() && !isDate(g.fechaInicio)))
        throw std::runtime_error(path + ": grupo incompleto o no válido (" + g.nombre + ")");
    return g;
}

// Reads the fields first and checks the rules between them at the end. Name and identification
// number are required; e-mail and birth date may be empty but must be well formed when given. An
// empty role list is accepted and leaves both flags false.
SeedPersona readPersona(const std::string &path, const boost::json::object &o)
{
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
    // Records just the columns present in the file, so a missing one stays distinct from one given
    // as null, which is kept as empty text.
    for (const char *c : kFichaTextColumns)
        if (o.contains(c))
            p.ficha.textos.emplace_back(c, textOf(o, c));
    p.ficha.disponibilidadViajar = flagOf(o, "disponibilidad_viajar");
    p.ficha.esNewFace = flagOf(o, "es_new_face");
    p.ficha.creadoEn = textOf(o, "creado_en");
    p.grupo = textOf(o, "grupo");
    p.foto = textOf(o, "foto");
    p.fotoBook = textOf(o, "foto_book");
    // One loop serves both lists, pairing a JSON key with the vector it fills. A missing key
    // leaves the vector empty and an entry that is not text is skipped, but null in place of the
    // list is an error.
    for (const auto &[key, into] :
         {std::pair{"fotos_polaroid", &p.fotosPolaroid}, std::pair{"fotos_book", &p.fotosBook}}) {
        const auto *list = o.if_contains(key);
        if (!list)
            continue;
        if (!list->is_array())
            throw std::runtime_error(path + ": " + p.nombres + ": \"" + key + "\" es una lista");
        for (const auto &f : list->as_array())
            if (f.is_string())
                into->emplace_back(f.as_string());
    }
    // The default lets a missing division pass this check; it is not added to ficha.textos.
    const std::string division = textOf(o, "division", "Mujer");
    if (!isOneOf(division, {"Mujer", "Hombre", "Adolescente"}) ||
        !isEstatura(textOf(o, "estatura")) ||
        !isOneOf(textOf(o, "disponibilidad_tiempo"), {"", "baja", "media", "alta"}))
        throw std::runtime_error(path + ": ficha no válida (" + p.nombres + ")");
    // The last condition ties a portal password to an e-mail, because seedPersonas needs both to
    // activate the account.
    if (p.nombres.empty() || p.numeroIdentificacion.empty() ||
        (!p.correo.empty() && !isValidEmail(p.correo)) ||
        (!p.fechaNacimiento.empty() && !isDate(p.fechaNacimiento)) ||
        (!p.portalPassword.empty() && p.correo.empty()))
        throw std::runtime_error(path + ": persona incompleta o no válida (" + p.nombres + ")");
    return p;
}

// Collects the columns present, in the order of kCastingColumns. An integer such as 1500 becomes
// the text "1500"; other values go through textOf, so null gives empty text and 1.5 throws.
CastingValues readCasting(const std::string &path, const boost::json::object &o)
{
    CastingValues values;
    for (const char *c : kCastingColumns) {
        const auto *v = o.if_contains(c);
        if (v && v->is_int64())
            values.emplace_back(c, std::to_string(v->as_int64()));
        else if (v)
            values.emplace_back(c, textOf(o, c));
    }
    if (textOf(o, "titulo").empty())
        throw std::runtime_error(path + ": cada casting necesita \"titulo\"");
    return values;
}

} // namespace

SeedData readSeed(const std::string &path)
{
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
        // Exactly one of the two must hold. An invitation with a password compares true with false
        // and throws; neither of them compares false with true and throws as well.
        if (invited != u.password.empty())
            throw std::runtime_error(path + ": " + u.email +
                                     " necesita \"password\" o bien \"invitada\": true");
        if (u.nombre.empty() || !isValidEmail(u.email) ||
            (u.rol != "admin" && u.rol != "docente") || (u.tema != "dark" && u.tema != "light"))
            throw std::runtime_error(path + ": usuario incompleto o no válido (" + u.email + ")");
        users.push_back(std::move(u));
    }

    // Groups and people are optional: a seed file may hold staff accounts only.
    if (const auto *grupos = doc.as_object().if_contains("grupos")) {
        if (!grupos->is_array())
            throw std::runtime_error(path + ": \"grupos\" debe ser una lista");
        for (const auto &item : grupos->as_array()) {
            if (!item.is_object())
                throw std::runtime_error(path + ": cada grupo debe ser un objeto");
            data.grupos.push_back(readGrupo(path, item.as_object()));
        }
    }
    if (const auto *personas = doc.as_object().if_contains("personas")) {
        if (!personas->is_array())
            throw std::runtime_error(path + ": \"personas\" debe ser una lista");
        for (const auto &item : personas->as_array()) {
            if (!item.is_object())
                throw std::runtime_error(path + ": cada persona debe ser un objeto");
            data.personas.push_back(readPersona(path, item.as_object()));
        }
    }
    if (const auto *castings = doc.as_object().if_contains("castings")) {
        if (!castings->is_array())
            throw std::runtime_error(path + ": \"castings\" debe ser una lista");
        for (const auto &item : castings->as_array()) {
            if (!item.is_object())
                throw std::runtime_error(path + ": cada casting debe ser un objeto");
            data.castings.push_back(readCasting(path, item.as_object()));
        }
    }
    return data;
}

// One transaction covers both calendars and both semesters. A calendar without weekdays gets no
// classes.
void generarClases(Database &db, std::chrono::sys_days hoy)
{
    using namespace std::chrono;
    struct Tema {
        const char *enfoque;
        const char *titulo;
    };
    static constexpr Tema kTemas[] = {
        {"Pasarela", "Postura y caminata"},     {"Expresión", "Expresión facial"},
        {"Pasarela", "Giros y remates"},        {"Expresión", "Lenguaje corporal"},
        {"Pasarela", "Pasarela con tacón"},     {"Expresión", "Actuación frente a cámara"},
        {"Pasarela", "Coreografía de desfile"}, {"Expresión", "Improvisación"},
    };
    // Semester "I" lies behind, "II" runs through today.
    struct Tramo {
        const char *semestre;
        int desde;
        int hasta;
    };
    // Days relative to `hoy`, both ends included: -200 to -75 is 126 days, so two class days a
    // week make 36 sessions. Days -74 to -61 stay free between the semesters.
    static constexpr Tramo kTramos[] = {{"I", -200, -75}, {"II", -60, 90}};

    GruposRepository grupos(db);
    db.transaction([&] {
        for (const char *calendario : {"A", "B"}) {
            const std::vector<int> dias = grupos.diasDelCalendario(calendario);
            // Different starting topics keep the calendars out of step: A begins with "Postura y
            // caminata", B with "Lenguaje corporal". The counter runs on from semester "I" into
            // "II", whereas `numero` starts again at 1.
            std::size_t tema = calendario[0] == 'A' ? 0 : 3;
            for (const auto &tramo : kTramos) {
                std::int64_t numero = 0;
                for (int offset = tramo.desde; offset <= tramo.hasta; ++offset) {
                    const sys_days dia = hoy + days(offset);
                    // ISO numbers run from 1 for Monday to 7 for Sunday, matching the days
                    // readGrupo produces; with c_encoding Sunday would be 0 and find no match.
                    const int iso = static_cast<int>(weekday(dia).iso_encoding());
                    if (std::find(dias.begin(), dias.end(), iso) == dias.end())
                        continue;
                    ++numero;
                    // Every fourth session has a second topic.
                    const int temas = numero % 4 == 0 ? 2 : 1;
                    for (int t = 0; t < temas; ++t) {
                        // The remainder wraps after the eighth topic. In calendar A's first
                        // semester, sessions 1 to 3 take topics 0 to 2, session 4 takes 3 and 4,
                        // and session 5 goes on with 5.
                        const Tema &m = kTemas[tema++ % std::size(kTemas)];
                        grupos.createClase({calendario, fechaTexto(dia), numero, tramo.semestre,
                                            m.titulo, m.enfoque});
                    }
                }
            }
        }
    });
}

} // namespace brivana::server
