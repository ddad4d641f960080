/*
 * Wraps SQLite behind Database, giving each thread its own connection and each connection a cache
 * of prepared statements. open() sets the path, makes the first connection and brings the schema
 * up to date; other calls throw until a path is set. Reads go through forEach(), which binds,
 * steps and hands out rows that own their values; query() and queryOne() are built on it. exec()
 * runs writes one at a time under a mutex shared by the threads. SQLite failures surface as
 * DbError.
 */
#include "database.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace brivana::server {

namespace {

// Each entry moves the schema one version up (PRAGMA user_version counts them). Later tables
// (grupos, clases, asistencia, notas, castings) and the rest of the person record come as new
// entries; entries already shipped are never edited.
const char *const kMigrations[] = {
    R"sql(
CREATE TABLE usuarios (
    id            INTEGER PRIMARY KEY,
    nombre        TEXT    NOT NULL,
    email         TEXT    NOT NULL COLLATE NOCASE UNIQUE,
    telefono      TEXT    NOT NULL DEFAULT '',
    rol           TEXT    NOT NULL CHECK (rol IN ('admin', 'docente')),
    password_hash TEXT,   -- NULL: invited, not activated yet
    foto_perfil   TEXT    NOT NULL DEFAULT '',
    tema          TEXT    NOT NULL DEFAULT 'dark' CHECK (tema IN ('dark', 'light')),
    activo        INTEGER NOT NULL DEFAULT 1,
    creado_en     TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);

-- Recovery and invitation codes. Only a digest of the code is kept.
CREATE TABLE codigos_acceso (
    id                 INTEGER PRIMARY KEY,
    usuario_id         INTEGER NOT NULL REFERENCES usuarios(id) ON DELETE CASCADE,
    proposito          TEXT    NOT NULL CHECK (proposito IN ('recuperacion', 'invitacion')),
    codigo_sha256      TEXT    NOT NULL,
    expira_en          INTEGER NOT NULL, -- Unix seconds
    intentos_fallidos  INTEGER NOT NULL DEFAULT 0,
    creado_en          TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX codigos_acceso_usuario ON codigos_acceso(usuario_id);
)sql",
    R"sql(
-- The agency's people: models, students or both. The full record (measurements, guardian,
-- emergency contact, photos, groups) adds its columns and tables in later entries.
CREATE TABLE personas (
    id                    INTEGER PRIMARY KEY,
    nombres               TEXT    NOT NULL,
    apellidos             TEXT    NOT NULL DEFAULT '',
    tipo_identificacion   TEXT    NOT NULL DEFAULT '',
    numero_identificacion TEXT    NOT NULL DEFAULT '',
    -- The number's letters and digits alone, in capitals: what lookups compare.
    documento_clave       TEXT    NOT NULL DEFAULT '',
    correo                TEXT    NOT NULL DEFAULT '' COLLATE NOCASE,
    telefono              TEXT    NOT NULL DEFAULT '',
    es_estudiante         INTEGER NOT NULL DEFAULT 0 CHECK (es_estudiante IN (0, 1)),
    es_modelo             INTEGER NOT NULL DEFAULT 0 CHECK (es_modelo IN (0, 1)),
    fecha_nacimiento      TEXT,   -- yyyy-MM-dd; NULL: not known
    ciudad                TEXT    NOT NULL DEFAULT '',
    creado_en             TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE UNIQUE INDEX personas_documento ON personas(documento_clave) WHERE documento_clave <> '';

-- Self-service portal accounts, one per person at most; the e-mail is the user name.
CREATE TABLE portal_cuentas (
    persona_id    INTEGER PRIMARY KEY REFERENCES personas(id) ON DELETE CASCADE,
    correo        TEXT    COLLATE NOCASE UNIQUE,
    password_hash TEXT,   -- NULL until the account is activated
    activado      INTEGER NOT NULL DEFAULT 0 CHECK (activado IN (0, 1)),
    activado_en   TEXT,
    creado_en     TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);

-- Portal recovery codes, kept like the staff ones (codigos_acceso).
CREATE TABLE codigos_portal (
    id                 INTEGER PRIMARY KEY,
    persona_id         INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
    proposito          TEXT    NOT NULL CHECK (proposito IN ('recuperacion')),
    codigo_sha256      TEXT    NOT NULL,
    expira_en          INTEGER NOT NULL, -- Unix seconds
    intentos_fallidos  INTEGER NOT NULL DEFAULT 0,
    creado_en          TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX codigos_portal_persona ON codigos_portal(persona_id);
)sql",
    R"sql(
-- Academy groups. `dias` holds ISO weekday numbers (1 Monday .. 7 Sunday) separated by commas.
CREATE TABLE grupos (
    id           INTEGER PRIMARY KEY,
    nombre       TEXT    NOT NULL UNIQUE,
    calendario   TEXT    NOT NULL DEFAULT '',
    semestre     TEXT    NOT NULL DEFAULT '',
    dias         TEXT    NOT NULL DEFAULT '',
    fecha_inicio TEXT,   -- yyyy-MM-dd
    mensualidad  INTEGER NOT NULL DEFAULT 0,
    graduado     INTEGER NOT NULL DEFAULT 0 CHECK (graduado IN (0, 1)),
    creado_en    TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);

-- The rest of the list row. Texts are kept as written: `estatura` is metres text ("1.74").
ALTER TABLE personas ADD COLUMN pais_nacionalidad TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN idiomas TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN estatura TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN peso TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_camisa TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_pantalon TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_calzado TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_ropa_interior TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_pecho TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_cintura TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN talla_cadera TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN color_ojos TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN color_cabello TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN tono_piel TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN disponibilidad_tiempo TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN disponibilidad_viajar INTEGER NOT NULL DEFAULT 0;
ALTER TABLE personas ADD COLUMN restricciones_alimentarias TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN alergias TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN instagram TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN tiktok TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN book_url TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN division TEXT NOT NULL DEFAULT 'Mujer';
ALTER TABLE personas ADD COLUMN es_new_face INTEGER NOT NULL DEFAULT 0;
ALTER TABLE personas ADD COLUMN grupo_id INTEGER REFERENCES grupos(id) ON DELETE SET NULL;
-- File names under uploads/personas/; '' for none.
ALTER TABLE personas ADD COLUMN foto_principal TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN foto_book_principal TEXT NOT NULL DEFAULT '';
-- How the list writes this person's flags (true, 1 or "1"): synthetic load data varies it.
ALTER TABLE personas ADD COLUMN forma_bandera TEXT NOT NULL DEFAULT 'bool'
    CHECK (forma_bandera IN ('bool', 'numero', 'texto'));
ALTER TABLE personas ADD COLUMN sintetica INTEGER NOT NULL DEFAULT 0;
CREATE INDEX personas_grupo ON personas(grupo_id);
)sql",
    R"sql(
-- A group's students are the people whose grupo_id names it; a student's number (what
-- attendance and grades refer to) is the person's id. Grades and attendance name the group too,
-- so they outlive a withdrawal and come back with the student.

-- Class sessions of a calendar and semester; they name no group. Several rows with one date
-- and number are the topics of one session.
CREATE TABLE clases (
    id           INTEGER PRIMARY KEY,
    calendario   TEXT    NOT NULL CHECK (calendario IN ('A', 'B')),
    fecha        TEXT    NOT NULL DEFAULT '', -- yyyy-MM-dd; '' when not set
    numero_clase INTEGER NOT NULL CHECK (numero_clase >= 1),
    semestre     TEXT    NOT NULL,
    titulo       TEXT    NOT NULL,
    enfoque      TEXT    NOT NULL DEFAULT '', -- "Pasarela" or "Expresión" as the form writes it
    creado_en    TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX clases_calendario ON clases(calendario, fecha);

-- One attendance sheet per group and class date; its present students by student number.
CREATE TABLE asistencias (
    id            INTEGER PRIMARY KEY,
    grupo_id      INTEGER NOT NULL REFERENCES grupos(id) ON DELETE CASCADE,
    fecha         TEXT    NOT NULL, -- yyyy-MM-dd
    registrado_en TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
    UNIQUE (grupo_id, fecha)
);
CREATE TABLE asistencia_presentes (
    asistencia_id INTEGER NOT NULL REFERENCES asistencias(id) ON DELETE CASCADE,
    persona_id    INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
    PRIMARY KEY (asistencia_id, persona_id)
) WITHOUT ROWID;
CREATE INDEX asistencia_presentes_persona ON asistencia_presentes(persona_id);

-- Grades: one per student, group, semester, area and item, kept as typed (may be empty or hold
-- a decimal comma).
CREATE TABLE notas (
    persona_id     INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
    grupo_id       INTEGER NOT NULL REFERENCES grupos(id) ON DELETE CASCADE,
    semestre       INTEGER NOT NULL CHECK (semestre BETWEEN 1 AND 3),
    area           TEXT    NOT NULL CHECK (area IN ('cognitivo', 'procedimental', 'actitudinal')),
    item           INTEGER NOT NULL CHECK (item BETWEEN 1 AND 4),
    nota           TEXT    NOT NULL DEFAULT '',
    actualizado_en TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
    PRIMARY KEY (persona_id, grupo_id, semestre, area, item)
) WITHOUT ROWID;
CREATE INDEX notas_grupo ON notas(grupo_id);
)sql",
    R"sql(
-- The rest of the full record: the guardian and the emergency contact, kept flat as the form
-- writes them, and the minor flag of a person without a birth date (NULL: worked out from it).
ALTER TABLE personas ADD COLUMN acudiente_nombre TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN acudiente_telefono TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN acudiente_correo TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN emergencia_nombre TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN emergencia_parentesco TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN emergencia_telefono TEXT NOT NULL DEFAULT '';
ALTER TABLE personas ADD COLUMN es_menor_edad INTEGER CHECK (es_menor_edad IN (0, 1));

-- A person's photos: 'polaroid' (at most 4) and 'book' (at most 12). `archivo` is the file's
-- name under uploads/personas/. At most one photo of each kind is the main one; its file name
-- is copied into personas.foto_principal (polaroid) or personas.foto_book_principal (book).
CREATE TABLE persona_fotos (
    id           INTEGER PRIMARY KEY,
    persona_id   INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
    tipo         TEXT    NOT NULL CHECK (tipo IN ('polaroid', 'book')),
    archivo      TEXT    NOT NULL,
    es_principal INTEGER NOT NULL DEFAULT 0 CHECK (es_principal IN (0, 1)),
    creado_en    TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX persona_fotos_persona ON persona_fotos(persona_id, tipo, id);
INSERT INTO persona_fotos (persona_id, tipo, archivo, es_principal)
    SELECT id, 'polaroid', foto_principal, 1 FROM personas WHERE foto_principal <> '';
INSERT INTO persona_fotos (persona_id, tipo, archivo, es_principal)
    SELECT id, 'book', foto_book_principal, 1 FROM personas WHERE foto_book_principal <> '';
)sql",
    R"sql(
-- Castings. Texts are kept as the staff typed them: `cupos` too, since a save may send a
-- text that is no number; `estado` and `tipo` may hold values beyond the form's choices
-- ("Completado", "Abonado"), which the back office sets.
CREATE TABLE castings (
    id             INTEGER PRIMARY KEY,
    titulo         TEXT    NOT NULL,
    descripcion    TEXT    NOT NULL DEFAULT '',
    fecha_casting  TEXT    NOT NULL DEFAULT '',
    hora_desde     TEXT    NOT NULL DEFAULT '',
    hora_hasta     TEXT    NOT NULL DEFAULT '',
    ciudad         TEXT    NOT NULL DEFAULT '',
    lugar          TEXT    NOT NULL DEFAULT '',
    direccion      TEXT    NOT NULL DEFAULT '',
    cupos          TEXT    NOT NULL DEFAULT '0',
    estado         TEXT    NOT NULL DEFAULT 'borrador',
    tipo           TEXT    NOT NULL DEFAULT '',
    creado_en      TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now')),
    actualizado_en TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now'))
);
CREATE INDEX castings_fecha ON castings(fecha_casting);
)sql",
    R"sql(
-- The portal serves a photo file only when it is listed: found by its name.
CREATE INDEX persona_fotos_archivo ON persona_fotos(archivo);
)sql",
};

void execScript(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is copied into a string before being freed; throwing
        // first would leak it.
        const std::string message = error ? error : "sqlite3_exec";
        sqlite3_free(error);
        throw DbError(message);
    }
}

// The caller owns the returned statement and must finalize it, or hand it to the connection's
// cache. The length is passed along, so the view needs no terminating zero.
sqlite3_stmt *prepare(sqlite3 *db, std::string_view sql)
{
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused, which suits the
    // cache.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &stmt, &tail) != SQLITE_OK)
        throw DbError(sqlite3_errmsg(db));
    // SQLite compiles the first statement only and points tail at the rest. Blanks after the
    // semicolon are fine, but "DELETE FROM a; DELETE FROM b" throws here; otherwise its second
    // half would be dropped in silence. A comment after the semicolon is refused as well.
    if (tail && std::any_of(tail, sql.data() + sql.size(), [](char c) { return c > ' '; })) {
        sqlite3_finalize(stmt);
        throw DbError("one statement at a time");
    }
    return stmt;
}

} // namespace

// All the state that belongs to one thread's use of the database. The handle and the statements
// are owned here and released together.
struct Database::Connection {
    sqlite3 *db = nullptr;
    // Handed out by _depth(); it sits beside the handle because transactions belong to a
    // connection, so each thread counts its own.
    int depth = 0;
    struct Cached {
        sqlite3_stmt *stmt;
        // True while a Statement object is using this entry, which stops a nested use from
        // resetting it in the middle of its rows.
        bool busy = false;
    };
    // Keyed by the exact SQL text, so values belong in bound parameters: text with values pasted
    // in would add an entry for each value, and entries stay until the connection closes.
    // Statement keeps pointers to entries, which unordered_map leaves valid when it grows.
    std::unordered_map<std::string, Cached> statements;

    ~Connection()
    {
        // Statements are finalized before the handle is closed, because sqlite3_close_v2 would
        // otherwise keep the connection alive until the last of them is gone.
        for (auto &[sql, c] : statements)
            sqlite3_finalize(c.stmt);
        if (db)
            sqlite3_close_v2(db);
    }
};

namespace {

// One use of a prepared statement: taken from the connection's cache (or made for this use alone
// when the cached one is being stepped further up the stack), reset when done.
class Statement {
public:
    Statement(Database::Connection &c, std::string_view sql)
        : _db(c.db)
    {
        auto it = c.statements.find(std::string(sql));
        // prepare() runs before the entry is inserted, so SQL that fails to compile throws and
        // leaves the cache as it was.
        if (it == c.statements.end())
            it = c.statements
                     .emplace(std::string(sql), Database::Connection::Cached{prepare(c.db, sql)})
                     .first;
        if (!it->second.busy) {
            _cached = &it->second;
            _cached->busy = true;
            _stmt = _cached->stmt;
        } else {
            // Reached when a forEach() callback runs the same SQL as the loop around it. _cached
            // stays null, which tells the destructor to finalize this statement instead of giving
            // it back.
            _stmt = prepare(c.db, sql);
        }
    }
    // Runs on exceptions too, so an error in a row callback still frees the entry for the next
    // use.
    ~Statement()
    {
        if (_cached) {
            // Without the reset, a statement left before its last row would keep its read
            // transaction open. Its return value is ignored because it repeats the error that
            // step() has already thrown. Clearing the bindings drops the copied texts and keeps
            // old values out of the next use.
            sqlite3_reset(_stmt);
            sqlite3_clear_bindings(_stmt);
            _cached->busy = false;
        } else {
            sqlite3_finalize(_stmt);
        }
    }
    // A copy would release the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    void bind(const std::vector<DbValue> &params)
    {
        // SQLite treats parameters without a value as NULL and reports nothing, so a wrong count
        // is stopped here before the statement runs.
        if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(_stmt))
            throw DbError("wrong number of bound values");
        for (int i = 0; i < static_cast<int>(params.size()); ++i) {
            // Picks the SQLite call from the type held in the value. Parameters are numbered from
            // 1 while the vector starts at 0, hence i + 1.
            const int rc = std::visit(
                [&](const auto &v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::nullptr_t>)
                        return sqlite3_bind_null(_stmt, i + 1);
                    else if constexpr (std::is_same_v<T, std::int64_t>)
                        return sqlite3_bind_int64(_stmt, i + 1, v);
                    else if constexpr (std::is_same_v<T, double>)
                        return sqlite3_bind_double(_stmt, i + 1, v);
                    else
                        return sqlite3_bind_text(_stmt, i + 1, v.data(), static_cast<int>(v.size()),
                                                 SQLITE_TRANSIENT);
                },
                params[i]);
            if (rc != SQLITE_OK)
                throw DbError(sqlite3_errmsg(_db));
        }
    }

    // True means a row is ready to read and false that the statement has finished. Anything else
    // throws, including a lock that outlasted the busy timeout.
    bool step()
    {
        const int rc = sqlite3_step(_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw DbError(sqlite3_errmsg(_db));
    }

    // The names are built once per query and shared, so each row carries a pointer to them instead
    // of its own copies.
    std::shared_ptr<const std::vector<std::string>> columnNames() const
    {
        auto names = std::make_shared<std::vector<std::string>>();
        for (int i = 0; i < sqlite3_column_count(_stmt); ++i)
            names->emplace_back(sqlite3_column_name(_stmt, i));
        return names;
    }

    // Valid only after step() has returned true. Everything is copied out, because the next step
    // or reset invalidates the pointers SQLite hands back.
    std::vector<DbValue> row() const
    {
        std::vector<DbValue> values;
        for (int i = 0; i < sqlite3_column_count(_stmt); ++i) {
            switch (sqlite3_column_type(_stmt, i)) {
            case SQLITE_NULL:
                values.emplace_back(nullptr);
                break;
            case SQLITE_INTEGER:
                values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(_stmt, i)));
                break;
            case SQLITE_FLOAT:
                values.emplace_back(sqlite3_column_double(_stmt, i));
                break;
            // Text and blobs both end up as strings. The text pointer is fetched before the byte
            // count, since that call may convert the value and change its size. Using the count
            // keeps zero bytes inside the value, and a null pointer becomes an empty string.
            default: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, i));
                values.emplace_back(std::string(
                    text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(_stmt, i))));
            }
            }
        }
        return values;
    }

private:
    // Borrowed from the connection for its error messages; never closed here.
    sqlite3 *_db;
    sqlite3_stmt *_stmt = nullptr;
    // Null when the statement was made for this use alone.
    Database::Connection::Cached *_cached = nullptr;
};

// Returns an open handle that the caller must close; on failure it closes the handle itself and
// throws. NOMUTEX turns off SQLite's own locking of the connection, so no two threads may use one
// handle at the same time. The pool keyed by thread id in _connection() keeps to that.
sqlite3 *openConnection(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle, which holds the message and has to be
        // closed. The message is copied first, as closing frees it.
        const std::string error = db ? sqlite3_errmsg(db) : "sqlite3_open_v2";
        sqlite3_close_v2(db);
        throw DbError(error);
    }
    sqlite3_busy_timeout(db, 5000);
    try {
        // Foreign keys are a per-connection setting that SQLite leaves off by default, so every
        // new connection must turn them on, or the ON DELETE clauses of the schema would do
        // nothing. WAL lets other connections read while one writes.
        execScript(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;");
    } catch (...) {
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

} // namespace

// Names are compared exactly, case included, and the first match wins when two columns share a
// name. Expressions need an alias to be found, as in COUNT(*) AS n. The reference lasts as long as
// the row.
const DbValue &DbRow::at(std::string_view column) const
{
    for (std::size_t i = 0; i < _names->size(); ++i)
        if ((*_names)[i] == column)
            return _values[i];
    throw DbError("no column " + std::string(column));
}

bool DbRow::isNull(std::string_view column) const
{
    return std::holds_alternative<std::nullptr_t>(at(column));
}

// NULL and empty text look the same here; use optionalText() or isNull() where the difference
// matters.
std::string DbRow::text(std::string_view column) const
{
    return optionalText(column).value_or(std::string());
}

// Only NULL gives nullopt. Numbers are written out: 3 becomes "3", while the real 1.5 becomes
// "1.500000" because std::to_string prints six decimals.
std::optional<std::string> DbRow::optionalText(std::string_view column) const
{
    const auto &v = at(column);
    if (const auto *s = std::get_if<std::string>(&v))
        return *s;
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto *d = std::get_if<double>(&v))
        return std::to_string(*d);
    return std::nullopt;
}

// Converts without failing: a real loses its fraction (2.9 gives 2), text is read up to its first
// non-digit ("12abc" gives 12, "abc" gives 0), and NULL gives 0. Check isNull() first where a
// stored 0 has its own meaning.
std::int64_t DbRow::integer(std::string_view column) const
{
    const auto &v = at(column);
    if (const auto *i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto *d = std::get_if<double>(&v))
        return static_cast<std::int64_t>(*d);
    if (const auto *s = std::get_if<std::string>(&v))
        return std::strtoll(s->c_str(), nullptr, 10);
    return 0;
}

// Defined here and not in the class because the pool owns Connection objects, and destroying them
// needs the full type that only this file has.
Database::Database() = default;
Database::~Database() = default;

// Finds the calling thread's connection, opening it on first use. The pool holds pointers, so the
// returned reference stays valid after the lock is released and while other threads add entries,
// until open() clears the pool.
Database::Connection &Database::_connection()
{
    std::lock_guard lock(_poolMutex);
    auto &c = _pool[std::this_thread::get_id()];
    if (!c) {
        if (_path.empty())
            throw DbError("la base de datos no está abierta");
        // The entry is filled only after the open has succeeded. If openConnection() throws, it
        // stays null and the thread's next call tries again.
        auto fresh = std::make_unique<Connection>();
        fresh->db = openConnection(_path);
        c = std::move(fresh);
    }
    return *c;
}

// The counter of the calling thread's connection; asking for it opens that connection if there is
// none yet.
int &Database::_depth()
{
    return _connection().depth;
}

// Call it before other threads use the database: clearing the pool closes every connection,
// including any still in use. When it returns, the schema is at the latest version.
void Database::open(const std::string &path)
{
    {
        // The inner block releases the pool mutex before _connection() below takes it again;
        // holding on to it would block this thread on itself.
        std::lock_guard lock(_poolMutex);
        _pool.clear();
        _path = path;
    }
    // The file holds password hashes: create it readable by its owner only (SQLite's journal
    // files take the same mode).
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes the call fail when the file already exists, which is the normal case on later
    // starts: the file keeps its content and mode. Other failures are passed over here too, since
    // SQLite reports them when it opens the path.
    if (fd >= 0)
        ::close(fd);
    // This first connection is the one the migrations run on. The raw handle and transaction()
    // reach the same connection because both are used from this thread.
    sqlite3 *db = _connection().db;

    // A new file reports 0, so all the entries run.
    const auto version = queryOne("PRAGMA user_version")->integer("user_version");
    constexpr auto latest = static_cast<std::int64_t>(std::size(kMigrations));
    // Running against a schema with entries this build does not know could misread or damage the
    // data, so the server refuses to open it.
    if (version > latest)
        throw DbError("la base de datos es de una versión más nueva del servidor");
    // Entry v takes the schema from version v to v + 1. With seven entries and a file at version
    // 5, entries 5 and 6 run and the file ends at 7.
    for (auto v = version; v < latest; ++v) {
        // The entry and its new version number share one transaction so that they take effect
        // together. If the tables were committed without the number, the next start would run the
        // entry again and fail on CREATE TABLE.
        transaction([&] {
            execScript(db, kMigrations[v]);
            // PRAGMA takes no bound values; v is our own counter, not input.
            execScript(db, ("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        });
    }
}

// Holds the whole result in memory; forEach() suits large ones better. The rows own their values,
// so they stay usable after the statement is reset and other queries have run.
std::vector<DbRow> Database::query(std::string_view sql, const std::vector<DbValue> &params)
{
    std::vector<DbRow> rows;
    forEach(sql, params, [&](const DbRow &row) { rows.push_back(row); });
    return rows;
}

// Calls `row` once per result row while the statement is still open. The callback may run other
// queries on this thread, even with the same SQL, because Statement then prepares a second copy.
// The row passed in is a temporary, so copy it to keep it. An exception from the callback ends the
// loop and reaches the caller.
void Database::forEach(std::string_view sql, const std::vector<DbValue> &params,
                       const std::function<void(const DbRow &)> &row)
{
    Statement stmt(_connection(), sql);
    stmt.bind(params);
    const auto names = stmt.columnNames();
    while (stmt.step())
        row(DbRow(names, stmt.row()));
}

// Gives the first row, or nullopt when there is none. The whole result is read before the rest is
// dropped, so a query that can match many rows should carry its own LIMIT.
std::optional<DbRow> Database::queryOne(std::string_view sql, const std::vector<DbValue> &params)
{
    auto rows = query(sql, params);
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

// Returns the number of rows changed, which lets a caller tell an UPDATE or DELETE that matched
// nothing from one that did.
int Database::exec(std::string_view sql, const std::vector<DbValue> &params)
{
    // SQLite allows one writer at a time, so threads queue here instead of running into each
    // other's locks. This mutex is taken before _connection() takes the pool mutex; code that
    // needs both should keep that order.
    std::lock_guard lock(_writeMutex);
    Connection &c = _connection();
    Statement stmt(c, sql);
    stmt.bind(params);
    // Steps to the end so that the statement completes; rows it returns, as with a RETURNING
    // clause, are discarded.
    while (stmt.step()) {
    }
    // The count covers the latest INSERT, UPDATE or DELETE on this connection. Rows removed by a
    // foreign key cascade are not included, and after a statement of another kind, such as CREATE
    // TABLE, the earlier count is still there.
    return sqlite3_changes(c.db);
}

// SQLite keeps this value per connection, so call it from the thread that did the insert and
// before that thread inserts again. Inserts by other threads do not disturb it, and it is 0 when
// the connection has inserted nothing.
std::int64_t Database::lastInsertId()
{
    return sqlite3_last_insert_rowid(_connection().db);
}

} // namespace brivana::server
