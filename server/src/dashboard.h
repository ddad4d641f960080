#pragma once

// The staff dashboard's reads: the agency's figures and the class agenda of the coming week.

#include "database.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace brivana::server {

class DashboardQuery {
public:
    explicit DashboardQuery(Database &db)
        : _db(db)
    {}

    // {"ok":true, the figures, "agenda":[...]}. The agenda holds every class meeting of an active
    // group from `hoy` (yyyy-MM-dd) to seven days after it, on the group's weekdays from its
    // start date, with the number and topics of its calendar's class on that date when there is
    // one; it is empty when `hoy` does not read as a date.
    boost::json::object stats(const std::string &hoy);

private:
    std::int64_t _count(const char *sql);
    bool _hasClases();
    boost::json::array _agenda(std::chrono::sys_days inicio);
    // The topics of the calendar's first session on `fecha`, with its number in `item`.
    boost::json::array _temas(const std::string &calendario, const std::string &fecha,
                              boost::json::object &item);

    Database &_db;
};

} // namespace brivana::server
