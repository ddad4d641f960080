#pragma once

#include "database.h"

#include <string>

namespace brivana::server {

// Demo attendance and grades: for every active group, a sheet for each of its class dates up
// to `hoy` (yyyy-MM-dd) and grades of its students. Does nothing when attendance exists.
void sembrarAsistenciasYNotas(Database &db, const std::string &hoy);

} // namespace brivana::server
