#pragma once

// The academy's groups and the classes of their calendars, as the groups' screens save, delete
// and read them.

#include "personas.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivana::server {

// A class of a calendar as its form saves it.
struct Clase {
    std::string calendario;
    std::string fecha; // yyyy-MM-dd, or empty
    std::int64_t numero = 0;
    std::string semestre;
    std::string titulo;
    std::string enfoque;
};

// A group with its students, its calendar's classes, its attendance and its grades, each as the
// detail reply lists them.
struct GrupoDetalle {
    boost::json::object grupo;
    boost::json::array estudiantes;
    boost::json::array clases;
    boost::json::array asistencias;
    boost::json::array notas;
};

class GruposRepository {
public:
    explicit GruposRepository(Database &db)
        : _db(db)
    {}

    std::optional<std::int64_t> idByNombre(const std::string &nombre);
    // A group not graduated; its number.
    std::int64_t create(const Grupo &grupo);
    // Writes the form's fields, and the graduation flag when one is given; false when there is
    // no such group.
    bool update(std::int64_t id, const Grupo &grupo, std::optional<bool> graduado);
    // A group as the demo data gives it: its graduation flag and its days as listed.
    std::int64_t createAsSeeded(const Grupo &grupo);
    // Its number, name and graduation flag.
    std::optional<Grupo> byId(std::int64_t id);
    // Every group as listed, with its number of students.
    boost::json::array listar();
    // Its people stay, without a group; its attendance and grades go with it. False when there
    // is no such group.
    bool remove(std::int64_t id);
    // Photos as absolute addresses below `fotoBase`; none when there is no such group.
    std::optional<GrupoDetalle> detalle(std::int64_t id, const std::string &fotoBase);

    std::int64_t createClase(const Clase &clase);
    // False when there is no such class.
    bool updateClase(std::int64_t id, const Clase &clase);
    bool removeClase(std::int64_t id);
    // The weekdays the calendar's groups meet on, each once, in the order the groups give them.
    std::vector<int> diasDelCalendario(const std::string &calendario);

private:
    Database &_db;
};

} // namespace brivana::server
