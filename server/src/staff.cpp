/*
 * Reads and writes staff accounts in the usuarios table and hands their one-time codes to
 * AccessCodes. Reads share one column list and one row conversion; values reach the SQL as bound
 * parameters. Passwords come in as clear text and are hashed before they are stored. Lookups give
 * an empty optional when no row matches, while the setters change nothing and report nothing for
 * an unknown id.
 */
#include "staff.h"

#include "crypto.h"

namespace brivana::server {

namespace {

// fromRow reads these columns by name, so a column added there must be added here too. The
// trailing space separates the table from the WHERE or ORDER BY that callers append.
constexpr const char *kUserColumns =
    "SELECT id, nombre, email, telefono, rol, password_hash, foto_perfil, tema, activo "
    "FROM usuarios ";

StaffUser fromRow(const DbRow &row)
{
    StaffUser u;
    u.id = row.integer("id");
    u.nombre = row.text("nombre");
    u.email = row.text("email");
    u.telefono = row.text("telefono");
    u.rol = row.text("rol");
    // NULL becomes an empty optional, which authenticate and checkPassword treat as no password
    // set.
    u.passwordHash = row.optionalText("password_hash");
    u.fotoPerfil = row.text("foto_perfil");
    u.tema = row.text("tema");
    u.activo = row.integer("activo") != 0;
    return u;
}

} // namespace

// The dummy hash is made once, with the same iteration count as new passwords, so checking against
// it costs as much as checking one of those.
StaffRepository::StaffRepository(Database &db, int passwordIterations)
    : _db(db)
    , _codes(db, "codigos_acceso", "usuario_id")
    , _iterations(passwordIterations)
    , _dummyHash(hashPassword("brivana", passwordIterations))
{}

std::int64_t StaffRepository::count()
{
    // COUNT(*) without GROUP BY yields one row even for an empty table, so the result is used
    // unchecked.
    return _db.queryOne("SELECT COUNT(*) AS n FROM usuarios")->integer("n");
}

std::optional<StaffUser> StaffRepository::byId(std::int64_t id)
{
    if (auto row = _db.queryOne(std::string(kUserColumns) + "WHERE id = ?", {id}))
        return fromRow(*row);
    return std::nullopt;
}

std::optional<StaffUser> StaffRepository::byEmail(const std::string &email)
{
    if (auto row = _db.queryOne(std::string(kUserColumns) + "WHERE email = ?", {email}))
        return fromRow(*row);
    return std::nullopt;
}

std::int64_t StaffRepository::create(const StaffUser &user,
                                     const std::optional<std::string> &password)
{
    // The transaction keeps the insert and the reading of its id together. The id and passwordHash
    // in `user` are ignored: the database gives the id, and the hash comes from `password`, or is
    // NULL without one.
    return _db.transaction([&] {
        _db.exec("INSERT INTO usuarios (nombre, email, telefono, rol, password_hash, foto_perfil, "
                 "tema, activo) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {user.nombre, user.email, user.telefono, user.rol,
                  password ? DbValue(hashPassword(*password, _iterations)) : DbValue(nullptr),
                  user.fotoPerfil, user.tema, std::int64_t(user.activo ? 1 : 0)});
        return _db.lastInsertId();
    });
}

std::vector<StaffUser> StaffRepository::all()
{
    // The id settles the order of equal names. NOCASE folds ASCII letters only, so a name starting
    // with É sorts after Z.
    std::vector<StaffUser> out;
    _db.forEach(std::string(kUserColumns) + "ORDER BY nombre COLLATE NOCASE, id", {},
                [&](const DbRow &row) { out.push_back(fromRow(row)); });
    return out;
}

// Leaves the phone alone; setPerfil writes the phone but leaves the role alone.
void StaffRepository::setCuenta(std::int64_t id, const std::string &nombre,
                                const std::string &email, const std::string &rol)
{
    _db.exec("UPDATE usuarios SET nombre = ?, email = ?, rol = ? WHERE id = ?",
             {nombre, email, rol, id});
}

bool StaffRepository::remove(std::int64_t id)
{
    return _db.exec("DELETE FROM usuarios WHERE id = ?", {id}) > 0;
}

std::optional<StaffUser> StaffRepository::authenticate(const std::string &email,
                                                       const std::string &password)
{
    auto user = byEmail(email);
    if (!user || !user->activo || !user->passwordHash) {
        // The result is dropped on purpose: the call is here for the time it takes. Unknown,
        // inactive and passwordless accounts all give the same empty answer as a wrong password.
        verifyPassword(password, _dummyHash);
        return std::nullopt;
    }
    if (!verifyPassword(password, *user->passwordHash))
        return std::nullopt;
    return user;
}

// Checks the hash in the `user` passed in, not the database, so a copy read before setPassword
// still matches the old password. Unlike authenticate, it ignores activo.
bool StaffRepository::checkPassword(const StaffUser &user, const std::string &password)
{
    return user.passwordHash && verifyPassword(password, *user.passwordHash);
}

// Gives an invited account its first hash too, after which authenticate accepts it if it is
// active.
void StaffRepository::setPassword(std::int64_t id, const std::string &password)
{
    _db.exec("UPDATE usuarios SET password_hash = ? WHERE id = ?",
             {hashPassword(password, _iterations), id});
}

void StaffRepository::setTema(std::int64_t id, const std::string &tema)
{
    _db.exec("UPDATE usuarios SET tema = ? WHERE id = ?", {tema, id});
}

void StaffRepository::setPerfil(std::int64_t id, const std::string &nombre,
                                const std::string &email, const std::string &telefono)
{
    _db.exec("UPDATE usuarios SET nombre = ?, email = ?, telefono = ? WHERE id = ?",
             {nombre, email, telefono, id});
}

void StaffRepository::setFotoPerfil(std::int64_t id, const std::string &file)
{
    _db.exec("UPDATE usuarios SET foto_perfil = ? WHERE id = ?", {file, id});
}

std::string StaffRepository::issueCode(std::int64_t userId, CodePurpose purpose,
                                       std::chrono::seconds ttl)
{
    return _codes.issue(userId, purpose == CodePurpose::Invitation ? "invitacion" : "recuperacion",
                        ttl);
}

bool StaffRepository::checkCode(std::int64_t userId, const std::string &code, bool consume)
{
    return _codes.check(userId, code, consume);
}

} // namespace brivana::server
