/*
 * Paints a rule in one theme colour, chosen by role and looked up at each paint. The orientation
 * fixes one side at 1 and lets the other expand; setCentred() later frees the height.
 */
#include "widgets/bv_divider.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace brivana {

BvDivider::BvDivider(QWidget *parent)
    : BvDivider(DividerRole::Divider, 1.0, Qt::Horizontal, parent)
{}

BvDivider::BvDivider(DividerRole role, qreal opacity, Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent)
    , _role(role)
    , _opacity(opacity)
{
    if (orientation == Qt::Horizontal) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(1);
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setFixedWidth(1);
    }
}

void BvDivider::setCentred()
{
    _centred = true;
    // Lifts the fixed height of 1 set by the constructor, which would otherwise keep the widget
    // from filling its row.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QColor BvDivider::color(const Palette &p) const
{
    QColor c = _role == DividerRole::Gold      ? p.gold
               : _role == DividerRole::Outline ? p.outline
                                               : p.divider;
    return _opacity < 1.0 ? AppTheme::withOpacity(c, _opacity) : c;
}

void BvDivider::paintEvent(QPaintEvent *)
{
    // In a row 24 high the centred line is drawn at y = 12.
    const QRect line = _centred ? QRect(0, height() / 2, width(), 1) : rect();
    QPainter(this).fillRect(line, color(AppTheme::of(this)));
}

} // namespace brivana
