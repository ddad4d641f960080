/*
 * Draws a heading as a short gold bar, centred vertically, with the upper-cased title after it;
 * measuring and painting share one text helper, so the hinted width matches what is drawn.
 */
#include "widgets/bv_section_title.h"

#include "theme/app_text.h"
#include "theme/styled_text.h"

#include <QPainter>

#include <cmath>

namespace brivana {

namespace {

constexpr int kBarWidth = 18;
constexpr int kBarHeight = 2;
constexpr int kGap = 10;

StyledText titleText(const QString &title, const QColor &color)
{
    return StyledText(title.toUpper(), AppText::display(color, AppTextSize::sectionTitle, 1.8), 1);
}

} // namespace

BvSectionTitle::BvSectionTitle(const QString &title, QWidget *parent)
    : QWidget(parent)
    , _title(title)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize BvSectionTitle::sizeHint() const
{
    // Only measured here, so no colour is given.
    const StyledText t = titleText(_title, QColor());
    return {kBarWidth + kGap + int(std::ceil(t.naturalWidth())), int(std::ceil(t.lineBox()))};
}

QSize BvSectionTitle::minimumSizeHint() const
{
    // The title's width is left out, so a layout may squeeze the heading down to bar and gap, 28
    // wide.
    return {kBarWidth + kGap, sizeHint().height()};
}

void BvSectionTitle::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const StyledText t = titleText(_title, p.foreground);
    const qreal top = (height() - t.lineBox()) / 2;
    painter.fillRect(QRectF(0, (height() - kBarHeight) / 2.0, kBarWidth, kBarHeight), p.gold);
    // The title gets what is left of the width after bar and gap.
    t.paint(painter, QRectF(kBarWidth + kGap, top, width() - kBarWidth - kGap, t.lineBox()));
}

} // namespace brivana
