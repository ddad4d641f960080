#pragma once

// People's polaroid and book photos: their rows, their limits and their reply form.

#include "database.h"

#include <boost/json/object.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivana::server {

// One photo of a person, as the persona_fotos table keeps it.
struct Foto {
    std::int64_t id = 0;
    std::int64_t personaId = 0;
    std::string tipo; // "polaroid" or "book"
    std::string archivo;
    bool esPrincipal = false;
    std::string creadoEn;
};

// How many photos of a kind a person may have: 4 polaroids, 12 book photos, 0 for any other
// kind.
int limiteFotos(std::string_view tipo);

// The reply form of a photo; its address is `fotoBase` followed by the file name.
boost::json::object fotoJson(const Foto &foto, const std::string &fotoBase);

// A person's polaroid and book photos. The main photo of each kind is mirrored into the
// person's foto_principal or foto_book_principal, which the list rows show.
class FotosRepository {
public:
    explicit FotosRepository(Database &db)
        : _db(db)
    {}

    // In the order they were added.
    std::vector<Foto> listar(std::int64_t personaId, const std::string &tipo);
    std::optional<Foto> byId(std::int64_t fotoId);

    enum class Alta { Hecha, SinPersona, Lleno };
    // Adds the photo at the end of its kind; the first of its kind becomes the main one.
    Alta agregar(std::int64_t personaId, const std::string &tipo, const std::string &archivo,
                 Foto &out);
    // Makes the photo the only main one of its kind. False when the person has no such photo.
    bool hacerPrincipal(std::int64_t personaId, std::int64_t fotoId);
    // Removes the photo; when it was the main one, the first photo left of its kind takes its
    // place. The file name to delete, or none when the person has no such photo.
    std::optional<std::string> eliminar(std::int64_t personaId, std::int64_t fotoId);
    // Every file name the person's photos use.
    std::vector<std::string> archivosDe(std::int64_t personaId);

private:
    void _syncPrincipal(std::int64_t personaId, const std::string &tipo);

    Database &_db;
};

// The ending of an upload's file until its row is stored (see PendingFile).
inline constexpr const char *kPendingSuffix = ".part";

// Brings the uploads in line with the database before the first request: removes from
// personas/ and perfiles/ every file that no row names, and the temporaries of uploads that
// never finished; a temporary whose row was stored (a crash between the two) takes its place.
// The number of files removed.
std::size_t sweepUploads(Database &db, const std::filesystem::path &uploadsDir);

} // namespace brivana::server
