/*
 * Reads and writes the people, portal accounts, photos and attendance sheets that the self-service
 * portal works with, through one shared database handle. Lookups append a WHERE clause to a fixed
 * column list and turn the row into a struct, giving none when nothing matches. A person is
 * usually found by document key first, then activated, which creates or renews the account row
 * that later sign-ins are checked against. Passwords are stored as hashes made with the iteration
 * count given at construction, and a spare hash made the same way stands in when there is no
 * active account to check.
 */
#include "portal.h"

#include "crypto.h"
#include "personas.h"

namespace brivana::server {

namespace {

// Callers append their own WHERE, hence the space at the end. The list has to keep every column
// that personaFromRow reads by name.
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
    // A NULL date stays distinct from text, matching createPersona, which stores NULL when no date
    // is given.
    p.fechaNacimiento = row.optionalText("fecha_nacimiento");
    p.ciudad = row.text("ciudad");
    return p;
}

PortalCuenta cuentaFromRow(const DbRow &row)
{
    PortalCuenta c;
    c.personaId = row.integer("persona_id");
    c.correo = row.text("correo");
    // A NULL hash becomes an empty optional, and active() is then false even if activado is 1.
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

// The space is added only between two non-empty parts, so a person with a single name gets no
// stray blank. With both empty the result is empty.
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
    // Works on bytes with plain ASCII ranges, independent of locale: "ce 12.345-k" becomes
    // "CE12345K". Each byte of an accented letter lies outside the ranges and is dropped. A number
    // made only of punctuation gives an empty key.
    for (unsigned char c : numero) {
        if (c >= 'a' && c <= 'z')
            out += static_cast<char>(c - 'a' + 'A');
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
    }
    return out;
}

// The dummy hash uses the same iteration count as real ones, so checking a password against it
// costs about as much as checking a real account.
PortalRepository::PortalRepository(Database &db, int passwordIterations)
    : _db(db)
    , _codes(db, "codigos_portal", "persona_id")
    , _iterations(passwordIterations)
    , _dummyHash(hashPassword("brivana-portal", passwordIterations))
{}

std::int64_t PortalRepository::countPersonas()
{
    // COUNT(*) yields one row even for an empty table, so the result is dereferenced without a
    // test.
    return _db.queryOne("SELECT COUNT(*) AS n FROM personas")->integer("n");
}

std::optional<Persona> PortalRepository::personaById(std::int64_t id)
{
    if (auto row = _db.queryOne(std::string(kPersonaColumns) + "WHERE id = ?", {id}))
        return personaFromRow(*row);
    return std::nullopt;
}

std::optional<Persona> PortalRepository::personaByDocumento(const std::string &numero)
{
    const std::string clave = documentoClave(numero);
    // An empty key would otherwise stand for every person whose number has no letter or digit. The
    // query excludes such rows as well.
    if (clave.empty())
        return std::nullopt;
    if (auto row = _db.queryOne(std::string(kPersonaColumns) +
                                    "WHERE documento_clave = ? AND documento_clave <> ''",
                                {clave}))
        return personaFromRow(*row);
    return std::nullopt;
}

std::int64_t PortalRepository::createPersona(const Persona &p)
{
    // The id is read right after the insert and in the same transaction, because another insert on
    // the connection would replace it.
    return _db.transaction([&] {
        // The key is derived here from the number as typed, and personaByDocumento matches on the
        // key alone. The id in the given Persona is ignored; the database assigns one.
        _db.exec("INSERT INTO personas (nombres, apellidos, tipo_identificacion, "
                 "numero_identificacion, documento_clave, correo, telefono, es_estudiante, "
                 "es_modelo, fecha_nacimiento, ciudad) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {p.nombres, p.apellidos, p.tipoIdentificacion, p.numeroIdentificacion,
                  documentoClave(p.numeroIdentificacion), p.correo, p.telefono,
                  std::int64_t(p.esEstudiante ? 1 : 0), std::int64_t(p.esModelo ? 1 : 0),
                  p.fechaNacimiento ? DbValue(*p.fechaNacimiento) : DbValue(nullptr), p.ciudad});
        return _db.lastInsertId();
    });
}

// Returns inactive accounts too, so callers test active() before relying on one.
std::optional<PortalCuenta> PortalRepository::cuentaOf(std::int64_t personaId)
{
    if (auto row = _db.queryOne(std::string(kCuentaColumns) + "WHERE persona_id = ?", {personaId}))
        return cuentaFromRow(*row);
    return std::nullopt;
}

std::optional<PortalCuenta> PortalRepository::cuentaByCorreo(const std::string &correo)
{
    if (auto row = _db.queryOne(std::string(kCuentaColumns) + "WHERE correo = ?", {correo}))
        return cuentaFromRow(*row);
    return std::nullopt;
}

bool PortalRepository::activate(std::int64_t personaId, const std::string &correo,
                                const std::string &password)
{
    // Hashing is slow by design and is done before the transaction opens, so the transaction is
    // not held open meanwhile.
    const std::string hash = hashPassword(password, _iterations);
    return _db.transaction([&] {
        // Checked in the same transaction as the write. An account of this same person is no
        // obstacle, which lets them activate again with the address they already had.
        const auto holder = cuentaByCorreo(correo);
        if (holder && holder->personaId != personaId)
            return false;
        // A person has at most one account row: a second activation overwrites its address, hash
        // and time instead of adding a row. SQLite's 'now' is UTC.
        _db.exec("INSERT INTO portal_cuentas (persona_id, correo, password_hash, activado, "
                 "activado_en) VALUES (?, ?, ?, 1, strftime('%Y-%m-%d %H:%M:%S', 'now')) "
                 "ON CONFLICT (persona_id) DO UPDATE SET correo = excluded.correo, "
                 "password_hash = excluded.password_hash, activado = 1, "
                 "activado_en = excluded.activado_en",
                 {personaId, correo, hash});
        _db.exec("UPDATE personas SET correo = ? WHERE id = ? AND correo = ''",
                 {correo, personaId});
        return true;
    });
}

std::optional<Persona> PortalRepository::authenticate(const std::string &correo,
                                                      const std::string &password)
{
    const auto cuenta = cuentaByCorreo(correo);
    if (!cuenta || !cuenta->active()) {
        // The result is dropped on purpose; the call is made for the time it takes.
        verifyPassword(password, _dummyHash);
        return std::nullopt;
    }
    // The hash can be dereferenced because active() above has established that it is present.
    if (!verifyPassword(password, *cuenta->passwordHash))
        return std::nullopt;
    return personaById(cuenta->personaId);
}

// Changes the hash alone. It neither creates nor activates an account, and without a row it does
// nothing. Ending the person's sessions is left to the caller.
void PortalRepository::setPassword(std::int64_t personaId, const std::string &password)
{
    _db.exec("UPDATE portal_cuentas SET password_hash = ? WHERE persona_id = ?",
             {hashPassword(password, _iterations), personaId});
}

bool PortalRepository::checkPassword(std::int64_t personaId, const std::string &password)
{
    const auto cuenta = cuentaOf(personaId);
    if (!cuenta || !cuenta->active()) {
        verifyPassword(password, _dummyHash);
        return false;
    }
    return verifyPassword(password, *cuenta->passwordHash);
}

void PortalRepository::deleteCuenta(std::int64_t personaId)
{
    _db.exec("DELETE FROM portal_cuentas WHERE persona_id = ?", {personaId});
}

std::vector<std::pair<std::string, std::string>>
PortalRepository::fichaTextos(std::int64_t personaId)
{
    // Placeholders bind values, not column names, so the names are spliced in from the constant
    // list. The closing id takes up the last comma: columns a and b give "SELECT a, b, id FROM
    // personas".
    std::string sql = "SELECT ";
    for (const char *c : kFichaTextColumns)
        sql += std::string(c) + ", ";
    sql += "id FROM personas WHERE id = ?";
    std::vector<std::pair<std::string, std::string>> out;
    if (const auto row = _db.queryOne(sql, {personaId}))
        for (const char *c : kFichaTextColumns)
            out.emplace_back(c, row->text(c));
    return out;
}

std::optional<Grupo> PortalRepository::grupoOf(std::int64_t personaId)
{
    // The inner join gives no row when the person is unknown, has no group, or points to a group
    // that is gone; all three come back as none. Only id, name and days are filled in, and the
    // other fields of Grupo keep their defaults.
    const auto row = _db.queryOne("SELECT g.id, g.nombre, g.dias FROM personas p JOIN grupos g "
                                  "ON g.id = p.grupo_id WHERE p.id = ?",
                                  {personaId});
    if (!row)
        return std::nullopt;
    Grupo g;
    g.id = row->integer("id");
    g.nombre = row->text("nombre");
    const std::string dias = row->text("dias");
    // Takes each digit from 1 to 7 by itself and skips everything else, so "1,3,5" gives 1, 3, 5
    // in stored order. Repeated digits are kept.
    for (std::size_t i = 0; i < dias.size(); ++i)
        if (dias[i] >= '1' && dias[i] <= '7')
            g.dias.push_back(dias[i] - '0');
    return g;
}

void PortalRepository::addFoto(std::int64_t personaId, const std::string &tipo,
                               const std::string &archivo, bool principal)
{
    _db.exec("INSERT INTO persona_fotos (persona_id, tipo, archivo, es_principal) VALUES (?, ?, "
             "?, ?)",
             {personaId, tipo, archivo, std::int64_t(principal ? 1 : 0)});
}

std::vector<PortalFoto> PortalRepository::fotos(std::int64_t personaId, const std::string &tipo)
{
    std::vector<PortalFoto> out;
    _db.forEach("SELECT id, archivo, es_principal FROM persona_fotos WHERE persona_id = ? AND "
                "tipo = ? ORDER BY id",
                {personaId, tipo}, [&](const DbRow &row) {
                    out.push_back(
                        {row.integer("id"), row.text("archivo"), row.integer("es_principal") != 0});
                });
    return out;
}

bool PortalRepository::isFoto(const std::string &archivo)
{
    // Looks for the file name among all people and kinds. getFotoPortal relies on this to decide
    // which uploads it serves without a session.
    return _db.queryOne("SELECT 1 AS si FROM persona_fotos WHERE archivo = ? LIMIT 1", {archivo})
        .has_value();
}

std::vector<PortalAsistencia> PortalRepository::asistencias(std::int64_t personaId)
{
    // The sheets of the student's group, and any other sheet the student is on.
    std::vector<PortalAsistencia> out;
    // ?1 is bound once and used three times. For a person without a group the first condition
    // compares with NULL and matches nothing, leaving the sheets they are marked on. A sheet
    // meeting both conditions still appears once. Presente is false only for sheets of the own
    // group that lack the person: on sheets 7 and 8 of the group, marked on 7 alone, they get true
    // for 7 and false for 8.
    _db.forEach(
        "SELECT a.fecha, EXISTS (SELECT 1 FROM asistencia_presentes p WHERE p.asistencia_id = "
        "a.id AND p.persona_id = ?1) AS presente FROM asistencias a "
        "WHERE a.grupo_id = (SELECT grupo_id FROM personas WHERE id = ?1) "
        "OR a.id IN (SELECT asistencia_id FROM asistencia_presentes WHERE persona_id = ?1) "
        "ORDER BY a.fecha DESC, a.id DESC",
        {personaId}, [&](const DbRow &row) {
            out.push_back({row.text("fecha"), row.integer("presente") != 0});
        });
    return out;
}

} // namespace brivana::server
