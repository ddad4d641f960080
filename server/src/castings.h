#pragma once

// The agency's castings, as the castings screen lists, saves and deletes them.

#include "database.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivana::server {

// The text columns of a casting, named as the list and the save name them. Only these names
// ever reach SQL text.
inline constexpr const char *kCastingColumns[] = {
    "titulo", "descripcion", "fecha_casting", "hora_desde", "hora_hasta", "ciudad",
    "lugar",  "direccion",   "cupos",         "estado",     "tipo"};

// Column and value pairs, each column one of kCastingColumns.
using CastingValues = std::vector<std::pair<std::string, std::string>>;

class CastingsRepository {
public:
    explicit CastingsRepository(Database &db)
        : _db(db)
    {}

    // Every casting as listed: the latest date first, then the newest.
    boost::json::array listar();
    std::int64_t count();
    std::int64_t create(const CastingValues &values);
    // Writes only the columns given; false when there is no such casting.
    bool update(std::int64_t id, const CastingValues &values);
    bool remove(std::int64_t id);
    bool exists(std::int64_t id);

private:
    Database &_db;
};

// A casting row as the list sends it; `cupos` as a number when it is written in digits.
boost::json::object castingJson(const DbRow &row);

} // namespace brivana::server
