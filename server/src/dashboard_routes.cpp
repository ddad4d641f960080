// The staff dashboard: the agency's figures and the class agenda of the coming week.

#include "dashboard.h"
#include "routes.h"

namespace brivana::server {

namespace {

void getDashboardStats(Context &c)
{
    replyJson(c.res, 200, DashboardQuery(c.services.db).stats(fechaHoy()));
}

} // namespace

void addDashboardRoutes(Router &router)
{
    router.get("/desktop/api/dashboard_stats.php", Access::Staff, getDashboardStats);
}

} // namespace brivana::server
