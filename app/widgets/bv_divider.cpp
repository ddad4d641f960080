#include "widgets/bv_divider.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace brivana {

BvDivider::BvDivider(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(1);
}

void BvDivider::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppTheme::of(this).divider);
}

} // namespace brivana
