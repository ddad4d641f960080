#include "screens/dashboard/dashboard_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

DashboardScreen::DashboardScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Inicio"), QStringLiteral("home"));
}

ui::RefreshTick &DashboardScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void DashboardScreen::requestRefresh()
{
    refreshTick().increment();
}

} // namespace brivana
