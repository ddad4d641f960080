#include "screens/modelos/modelos_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

ModelosScreen::ModelosScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("modelosScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Modelos"), QStringLiteral("face"));
}

ui::RefreshTick &ModelosScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void ModelosScreen::requestRefresh()
{
    refreshTick().increment();
}

} // namespace brivana
