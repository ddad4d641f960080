#include "portal.h"

#include "crypto.h"

namespace brivana::server {

namespace {

constexpr const char *kPersonaColumns =
    "SELECT id, nombres, apellidos, tipo_identificacion, numero_identificacion, correo, telefono, "
    "es_estudiante, es_modelo, fecha_nacimiento, ciudad FROM personas ";

constexpr const char *kCuentaColumns =
    "SELECT persona_id, correo, password_hash, activado, activado_en FROM portal_cuentas ";

Persona personaFromRow(const DbRow &row)
{
    Persona p;
    p.id = row.integer("id");
    p.nombres = row.text("nombres");
    p.apellidos = row.text("apellidos");
    p.tipoIdentificacion = row.text("tipo_identificacion");
    p.numeroIdentificacion = row.text("numero_identificacion");
    p.correo = row.text("correo");
    p.telefono = row.text("telefono");
    p.esEstudiante = row.integer("es_estudiante") != 0;
    p.esModelo = row.integer("es_modelo") != 0;
    p.fechaNacimiento = row.optionalText("fecha_nacimiento");
    p.ciudad = row.text("ciudad");
    return p;
}

PortalCuenta cuentaFromRow(const DbRow &row)
{
    PortalCuenta c;
    c.personaId = row.integer("persona_id");
    c.correo = row.text("correo");
    c.passwordHash = row.optionalText("password_hash");
    c.activado = row.integer("activado") != 0;
    c.activadoEn = row.text("activado_en");
    return c;
}

} // namespace

std::vector<std::string> Persona::roles() const
{
    std::vector<std::string> out;
    if (esEstudiante)
        out.emplace_back("estudiante");
    if (esModelo)
        out.emplace_back("modelo");
    return out;
}

std::string Persona::nombreCompleto() const
{
    if (apellidos.empty())
        return nombres;
    if (nombres.empty())
        return apellidos;
    return nombres + " " + apellidos;
}

std::string documentoClave(std::string_view numero)
{
    std::string out;
    for (unsigned char c : numero) {
        if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
    }
    return out;
}

PortalRepository::PortalRepository(Database &db, int passwordIterations)
    : db_(db)
    , codes_(db, "codigos_portal", "persona_id")
    , iterations_(passwordIterations)
    , dummyHash_(hashPassword("brivana-portal", passwordIterations))
{}

std::int64_t PortalRepository::countPersonas()
{
    return db_.queryOne("SELECT COUNT(*) AS n FROM personas")->integer("n");
}

std::optional<Persona> PortalRepository::personaById(std::int64_t id)
{
    if (auto row = db_.queryOne(std::string(kPersonaColumns) + "WHERE id = ?", {id}))
        return personaFromRow(*row);
    return std::nullopt;
}

std::optional<Persona> PortalRepository::personaByDocumento(const std::string &numero)
{
    const std::string clave = documentoClave(numero);
    if (clave.empty())
        return std::nullopt;
    if (auto row = db_.queryOne(std::string(kPersonaColumns) +
                                    "WHERE documento_clave = ? AND documento_clave <> ''",
                                {clave}))
        return personaFromRow(*row);
    return std::nullopt;
}

std::int64_t PortalRepository::createPersona(const Persona &p)
{
    return db_.transaction([&] {
        db_.exec("INSERT INTO personas (nombres, apellidos, tipo_identificacion, "
                 "numero_identificacion, documento_clave, correo, telefono, es_estudiante, "
                 "es_modelo, fecha_nacimiento, ciudad) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {p.nombres, p.apellidos, p.tipoIdentificacion, p.numeroIdentificacion,
                  documentoClave(p.numeroIdentificacion), p.correo, p.telefono,
                  std::int64_t(p.esEstudiante ? 1 : 0), std::int64_t(p.esModelo ? 1 : 0),
                  p.fechaNacimiento ? DbValue(*p.fechaNacimiento) : DbValue(nullptr), p.ciudad});
        return db_.lastInsertId();
    });
}

std::optional<PortalCuenta> PortalRepository::cuentaOf(std::int64_t personaId)
{
    if (auto row = db_.queryOne(std::string(kCuentaColumns) + "WHERE persona_id = ?", {personaId}))
        return cuentaFromRow(*row);
    return std::nullopt;
}

std::optional<PortalCuenta> PortalRepository::cuentaByCorreo(const std::string &correo)
{
    if (auto row = db_.queryOne(std::string(kCuentaColumns) + "WHERE correo = ?", {correo}))
        return cuentaFromRow(*row);
    return std::nullopt;
}

bool PortalRepository::activate(std::int64_t personaId, const std::string &correo,
                                const std::string &password)
{
    const std::string hash = hashPassword(password, iterations_);
    return db_.transaction([&] {
        const auto holder = cuentaByCorreo(correo);
        if (holder && holder->personaId != personaId)
            return false;
        db_.exec("INSERT INTO portal_cuentas (persona_id, correo, password_hash, activado, "
                 "activado_en) VALUES (?, ?, ?, 1, strftime('%Y-%m-%d %H:%M:%S', 'now')) "
                 "ON CONFLICT (persona_id) DO UPDATE SET correo = excluded.correo, "
                 "password_hash = excluded.password_hash, activado = 1, "
                 "activado_en = excluded.activado_en",
                 {personaId, correo, hash});
        db_.exec("UPDATE personas SET correo = ? WHERE id = ?", {correo, personaId});
        return true;
    });
}

std::optional<Persona> PortalRepository::authenticate(const std::string &correo,
                                                      const std::string &password)
{
    const auto cuenta = cuentaByCorreo(correo);
    if (!cuenta || !cuenta->active()) {
        verifyPassword(password, dummyHash_);
        return std::nullopt;
    }
    if (!verifyPassword(password, *cuenta->passwordHash))
        return std::nullopt;
    return personaById(cuenta->personaId);
}

void PortalRepository::setPassword(std::int64_t personaId, const std::string &password)
{
    db_.exec("UPDATE portal_cuentas SET password_hash = ? WHERE persona_id = ?",
             {hashPassword(password, iterations_), personaId});
}

} // namespace brivana::server
