/*
 * Keeps the photo rows of each person, the choice of one main photo per kind, and the upload
 * folders in step with those rows. The methods that add, choose or delete a photo run in one
 * transaction and finish by copying the main photo's file name into the person's row, so the flag
 * and the copy change together. They touch rows only; the caller places or deletes the file. The
 * sweep works the other way round, taking the names in the database as the truth and moving or
 * deleting files to match. It has to run before uploads start, because it would remove the
 * temporary of one still in progress.
 */
#include "fotos.h"

#include <set>

namespace brivana::server {

namespace {

// Ends in a blank so that a WHERE clause can be appended. Every column fromRow reads by name has
// to be listed here.
constexpr const char *kColumns =
    "SELECT id, persona_id, tipo, archivo, es_principal, creado_en FROM persona_fotos ";

Foto fromRow(const DbRow &row)
{
    Foto f;
    f.id = row.integer("id");
    f.personaId = row.integer("persona_id");
    f.tipo = row.text("tipo");
    f.archivo = row.text("archivo");
    f.esPrincipal = row.integer("es_principal") != 0;
    f.creadoEn = row.text("creado_en");
    return f;
}

} // namespace

// The 0 for an unknown kind doubles as the validity test: the routes refuse such a kind, and
// agregar finds it full even with no photos.
int limiteFotos(std::string_view tipo)
{
    if (tipo == "polaroid")
        return 4;
    if (tipo == "book")
        return 12;
    return 0;
}

boost::json::object fotoJson(const Foto &f, const std::string &fotoBase)
{
    return {{"id", f.id},
            {"persona_id", f.personaId},
            {"tipo", f.tipo},
            {"url", fotoBase + f.archivo},
            {"es_principal", f.esPrincipal},
            {"creado_en", f.creadoEn}};
}

std::vector<Foto> FotosRepository::listar(std::int64_t personaId, const std::string &tipo)
{
    std::vector<Foto> out;
    for (const auto &row :
         _db.query(std::string(kColumns) + "WHERE persona_id = ? AND tipo = ? ORDER BY id",
                   {personaId, tipo}))
        out.push_back(fromRow(row));
    return out;
}

std::optional<Foto> FotosRepository::byId(std::int64_t fotoId)
{
    if (const auto row = _db.queryOne(std::string(kColumns) + "WHERE id = ?", {fotoId}))
        return fromRow(*row);
    return std::nullopt;
}

FotosRepository::Alta FotosRepository::agregar(std::int64_t personaId, const std::string &tipo,
                                               const std::string &archivo, Foto &out)
{
    // The write lock is held from the count to the insert, so two uploads can't both take the last
    // place. With 3 polaroids stored, the second upload waits, counts 4 and gets Lleno. The early
    // returns commit a transaction that changed nothing.
    return _db.transaction([&] {
        if (!_db.queryOne("SELECT id FROM personas WHERE id = ?", {personaId}))
            return Alta::SinPersona;
        // COUNT yields one row even when nothing matches, so the result is used without a test.
        const auto n = _db.queryOne("SELECT COUNT(*) AS n FROM persona_fotos WHERE persona_id = "
                                    "? AND tipo = ?",
                                    {personaId, tipo})
                           ->integer("n");
        if (n >= limiteFotos(tipo))
            return Alta::Lleno;
        _db.exec("INSERT INTO persona_fotos (persona_id, tipo, archivo, es_principal) VALUES (?, "
                 "?, ?, ?)",
                 {personaId, tipo, archivo, std::int64_t(n == 0 ? 1 : 0)});
        // Read back because the database assigns the id and fills creado_en, which the insert
        // doesn't supply.
        out = *byId(_db.lastInsertId());
        _syncPrincipal(personaId, tipo);
        return Alta::Hecha;
    });
}

bool FotosRepository::hacerPrincipal(std::int64_t personaId, std::int64_t fotoId)
{
    return _db.transaction([&] {
        const auto foto = byId(fotoId);
        // A photo of another person is treated as one that doesn't exist, so the two ids have to
        // belong together.
        if (!foto || foto->personaId != personaId)
            return false;
        // One statement sets the new flag and clears the old one: for photos 3, 5 and 8 of a kind,
        // choosing 5 leaves 0, 1, 0.
        _db.exec("UPDATE persona_fotos SET es_principal = CASE WHEN id = ? THEN 1 ELSE 0 END "
                 "WHERE persona_id = ? AND tipo = ?",
                 {fotoId, personaId, foto->tipo});
        _syncPrincipal(personaId, foto->tipo);
        return true;
    });
}

std::optional<std::string> FotosRepository::eliminar(std::int64_t personaId, std::int64_t fotoId)
{
    return _db.transaction([&]() -> std::optional<std::string> {
        // Read before the delete, since the kind, the flag and the file name are still needed once
        // the row is gone.
        const auto foto = byId(fotoId);
        if (!foto || foto->personaId != personaId)
            return std::nullopt;
        _db.exec("DELETE FROM persona_fotos WHERE id = ?", {fotoId});
        // Ids grow in the order of adding, so the lowest one left is the oldest photo. When none
        // is left, MIN gives NULL, which matches no row, and the sync below stores an empty name.
        if (foto->esPrincipal)
            _db.exec("UPDATE persona_fotos SET es_principal = 1 WHERE id = (SELECT MIN(id) FROM "
                     "persona_fotos WHERE persona_id = ? AND tipo = ?)",
                     {personaId, foto->tipo});
        _syncPrincipal(personaId, foto->tipo);
        return foto->archivo;
    });
}

std::vector<std::string> FotosRepository::archivosDe(std::int64_t personaId)
{
    std::vector<std::string> out;
    for (const auto &row :
         _db.query("SELECT archivo FROM persona_fotos WHERE persona_id = ?", {personaId}))
        out.push_back(row.text("archivo"));
    return out;
}

// Copies the flagged photo's file name into the person's row, or an empty string when the kind has
// none. Call it after the flags are final and inside the same transaction.
void FotosRepository::_syncPrincipal(std::int64_t personaId, const std::string &tipo)
{
    const auto row = _db.queryOne("SELECT archivo FROM persona_fotos WHERE persona_id = ? AND "
                                  "tipo = ? AND es_principal = 1 ORDER BY id LIMIT 1",
                                  {personaId, tipo});
    const std::string archivo = row ? row->text("archivo") : std::string();
    // Any kind but polaroid lands in the book column. agregar lets no other kind through, and the
    // remaining callers pass the kind of a stored row.
    if (tipo == "polaroid")
        _db.exec("UPDATE personas SET foto_principal = ? WHERE id = ?", {archivo, personaId});
    else
        _db.exec("UPDATE personas SET foto_book_principal = ? WHERE id = ?", {archivo, personaId});
}

namespace {

namespace fs = std::filesystem;

std::size_t sweepFolder(const fs::path &dir, const std::set<std::string> &named)
{
    std::size_t removed = 0;
    std::error_code ec;
    std::vector<fs::path> files;
    // The paths are collected first because renaming or removing entries during the walk could
    // change what the iterator sees. symlink_status doesn't follow links, so links and subfolders
    // are left alone. A missing folder sets ec and yields no files.
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (fs::is_regular_file(it->symlink_status(ec)))
            files.push_back(it->path());
    const std::string_view suffix = kPendingSuffix;
    for (const auto &file : files) {
        const std::string name = file.filename().string();
        if (named.count(name))
            continue;
        // For "ab.jpg.part" the final name is "ab.jpg". If a row names it and no such file exists,
        // the upload stopped between storing the row and placing the file, and the rename
        // completes it. Otherwise the temporary is a leftover.
        if (name.ends_with(suffix)) {
            const std::string final = name.substr(0, name.size() - suffix.size());
            if (named.count(final) && !fs::exists(dir / final, ec)) {
                fs::rename(file, dir / final, ec);
                if (!ec)
                    continue;
            }
        }
        if (fs::remove(file, ec))
            ++removed;
    }
    return removed;
}

// The query has to call its column archivo. A UNION takes the name from its first SELECT, and
// other queries need an alias. Empty names may enter the set but match no file.
std::set<std::string> names(Database &db, std::string_view sql)
{
    std::set<std::string> out;
    db.forEach(sql, {}, [&](const DbRow &row) { out.insert(row.text("archivo")); });
    return out;
}

} // namespace

// The copies in personas count as references too, so a file named only there is kept. Each folder
// is compared with its own tables.
std::size_t sweepUploads(Database &db, const fs::path &uploadsDir)
{
    return sweepFolder(uploadsDir / "personas",
                       names(db, "SELECT archivo FROM persona_fotos UNION SELECT foto_principal "
                                 "FROM personas UNION SELECT foto_book_principal FROM personas")) +
           sweepFolder(uploadsDir / "perfiles",
                       names(db, "SELECT foto_perfil AS archivo FROM usuarios"));
}

} // namespace brivana::server
