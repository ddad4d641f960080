#pragma once

#include "database.h"

#include <boost/json/object.hpp>

#include <string>

namespace brivana::server {

// The dashboard's figures and its agenda: every class meeting of an active group from `hoy`
// (yyyy-MM-dd) to seven days after it, on the group's weekdays from its start date, with the
// number and topics of its calendar's class on that date when there is one.
boost::json::object dashboardStats(Database &db, const std::string &hoy);

} // namespace brivana::server
