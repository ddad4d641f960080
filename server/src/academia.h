#pragma once

// The academy's attendance and grades: the sheets of a group's class dates, a student's record
// in a group, the grades of a semester, and the demo data of both.

#include "database.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivana::server {

// The areas a semester's grades are given in, in the order they are listed.
inline constexpr const char *kAreasNota[] = {"cognitivo", "procedimental", "actitudinal"};

// A grade of one area and item, as the grades form sends it.
struct NotaItem {
    std::string area; // one of kAreasNota
    int item = 0;
    std::string nota;
};

// A student's attendance and grades in one group, as the student's record lists them.
struct RegistroEstudiante {
    boost::json::array asistencias; // the dates present
    std::int64_t totalClases = 0;   // the group's sheets
    boost::json::array notas;
};

class AcademiaRepository {
public:
    explicit AcademiaRepository(Database &db)
        : _db(db)
    {}

    bool grupoExiste(std::int64_t grupoId);
    // A student of the group now, or one who has attendance or grades in it from before.
    bool esDelGrupo(std::int64_t personaId, std::int64_t grupoId);
    // The group's one sheet for `fecha` holds exactly `presentes`. False, with nothing written,
    // when one of them is not of the group.
    bool guardarAsistencia(std::int64_t grupoId, const std::string &fecha,
                           const std::vector<std::int64_t> &presentes);
    RegistroEstudiante registro(std::int64_t personaId, std::int64_t grupoId);

    // The group a person is in now, empty when none; none when there is no such person.
    struct Estudiante {
        std::optional<std::int64_t> grupoId;
    };
    std::optional<Estudiante> estudiante(std::int64_t personaId);
    // Each grade replaces the one stored for its semester, area and item.
    void guardarNotas(std::int64_t personaId, std::int64_t grupoId, std::int64_t semestre,
                      const std::vector<NotaItem> &notas);
    // {"cognitivo":{"1":"4.5",...},"procedimental":{},"actitudinal":{...}}: every area, with the
    // items stored.
    boost::json::object notasDelSemestre(std::int64_t personaId, std::int64_t grupoId,
                                         std::int64_t semestre);

private:
    Database &_db;
};

// Demo attendance and grades: for every active group, a sheet for each of its class dates up
// to `hoy` (yyyy-MM-dd) and grades of its students. Does nothing when attendance exists.
void sembrarAsistenciasYNotas(Database &db, const std::string &hoy);

} // namespace brivana::server
