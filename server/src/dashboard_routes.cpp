// The staff dashboard: the agency's figures and the class agenda of the coming week.

#include "dashboard.h"
#include "routes.h"

#include <ctime>

namespace brivana::server {

namespace {

// Today on the machine's clock, yyyy-MM-dd: the agenda's "today" is the local date.
std::string fechaLocal()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
    return out;
}

void getDashboardStats(Context &c)
{
    replyJson(c.res, 200, DashboardQuery(c.services.db).stats(fechaLocal()));
}

} // namespace

void addDashboardRoutes(Router &router)
{
    router.get("/desktop/api/dashboard_stats.php", Access::Staff, getDashboardStats);
}

} // namespace brivana::server
