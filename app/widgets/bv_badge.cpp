#include "widgets/bv_badge.h"

#include "theme/app_text.h"
#include "theme/styled_text.h"

#include <QPainter>

#include <cmath>

namespace brivana {

namespace {

constexpr qreal kPadX = 9;
constexpr qreal kPadY = 3.5;

StyledText badgeText(const QString &text, const QColor &color)
{
    return StyledText(text, AppText::inter(10.5, color, 600, 0.3), 1);
}

} // namespace

BvBadge::BvBadge(const QString &text, std::optional<QColor> background,
                 std::optional<QColor> foreground, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _background(std::move(background))
    , _foreground(std::move(foreground))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor BvBadge::backgroundColor() const
{
    return _background.value_or(AppTheme::of(this).neutralFill);
}

QColor BvBadge::foregroundColor() const
{
    return _foreground.value_or(AppTheme::of(this).neutralText);
}

void BvBadge::setColors(std::optional<QColor> background, std::optional<QColor> foreground)
{
    _background = std::move(background);
    _foreground = std::move(foreground);
    update();
}

QSize BvBadge::sizeHint() const
{
    const StyledText t = badgeText(_text, QColor());
    return {int(std::ceil(t.naturalWidth() + 2 * kPadX)), int(std::ceil(t.lineBox() + 2 * kPadY))};
}

QSize BvBadge::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    return {std::min(hint.width(), int(2 * kPadX + hint.height())), hint.height()};
}

void BvBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const StyledText t = badgeText(_text, foregroundColor());
    t.paint(painter, QRectF(kPadX, (height() - t.lineBox()) / 2, width() - 2 * kPadX, t.lineBox()));
}

} // namespace brivana
