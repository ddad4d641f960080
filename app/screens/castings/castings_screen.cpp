#include "screens/castings/castings_screen.h"

#include "screens/section_placeholder.h"

namespace brivana {

CastingsScreen::CastingsScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("castingsScreen"));
    buildSectionPlaceholder(this, QStringLiteral("Castings"), QStringLiteral("camera"));
}

} // namespace brivana
