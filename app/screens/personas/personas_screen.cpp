#include "screens/personas/personas_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

PersonasScreen::PersonasScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("personasScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Personas"), QStringLiteral("group"));
}

ui::RefreshTick &PersonasScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void PersonasScreen::requestRefresh()
{
    refreshTick().increment();
}

} // namespace brivana
