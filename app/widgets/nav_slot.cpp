/*
 * Draws a translucent gold pill when the slot is checked, then lets QToolButton paint the icon and
 * label over it.
 */
#include "widgets/nav_slot.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace brivana {

NavSlot::NavSlot(const QString &label, QWidget *parent)
    : QToolButton(parent)
{
    setText(label);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(AppMetrics::navigationIconSize, AppMetrics::navigationIconSize));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    AppTheme::setSurfaceRole(this, SurfaceRole::NavigationItem);
}

void NavSlot::paintEvent(QPaintEvent *event)
{
    if (isChecked()) {
        // Estimates the icon's place by centring icon, a gap of 4 and one text line as a block;
        // the 56 by 28 pill is then centred on the icon.
        const int content = iconSize().height() + 4 + fontMetrics().height();
        const int iconTop = (height() - content) / 2;
        const QRectF pill(width() / 2.0 - 28, iconTop + iconSize().height() / 2.0 - 14, 56, 28);
        // Scoped to this block so the painter has ended before the base class opens its own.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(this).gold, 0.14));
        p.drawRoundedRect(pill, 14, 14);
    }
    QToolButton::paintEvent(event);
}

} // namespace brivana
