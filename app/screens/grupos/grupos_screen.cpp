#include "screens/grupos/grupos_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

GruposScreen::GruposScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("gruposScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Grupos"), QStringLiteral("groups"));
}

ui::RefreshTick &GruposScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void GruposScreen::requestRefresh()
{
    refreshTick().increment();
}

} // namespace brivana
