/*
 * Measures and paints one-line pill labels, both for the badge widget and, through static
 * functions, for a widget that draws many badges itself. Measuring and painting use the same font
 * settings and padding, so the two must change together or text stops fitting its pill. Colours
 * left unset are looked up in the theme at each use, not stored.
 */
#include "widgets/bv_badge.h"

#include "theme/app_text.h"
#include "theme/styled_text.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace brivana {

namespace {

constexpr qreal kPadX = 9;
constexpr qreal kPadY = 3.5;

StyledText badgeText(const QString &text, const QColor &color)
{
    return StyledText(text, AppText::inter(AppTextSize::badge, color, 600, 0.3), 1);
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
    // Resolved on each call, so an unset colour follows a theme change at the next paint.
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
    // The size does not depend on the colours, so a repaint is enough and no new layout is asked
    // for.
    update();
}

QSize BvBadge::sizeHint() const
{
    return sizeFor(_text);
}

QSize BvBadge::sizeFor(const QString &text)
{
    return sizesFor({text}).constFirst();
}

QList<QSize> BvBadge::sizesFor(const QStringList &texts)
{
    // StyledText's one-line measure, with one font for all.
    const TextStyle style = AppText::inter(AppTextSize::badge, QColor(), 600, 0.3);
    const QFontMetricsF fm(style.font());
    const int height = int(std::ceil(StyledText(QString(), style, 1).lineBox() + 2 * kPadY));
    QList<QSize> out;
    out.reserve(texts.size());
    for (QString text : texts) {
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        qreal widest = 0;
        for (const QString &line : text.split(QChar::LineSeparator))
            widest = std::max(widest, fm.horizontalAdvance(line));
        // Both steps round up so that no fraction of the text is cut: an advance of 40.2 becomes
        // 41, and 41 + 18 gives a width of 59.
        out.append({int(std::ceil(std::ceil(widest) + 2 * kPadX)), height});
    }
    return out;
}

void BvBadge::paint(QPainter &painter, const QRectF &pill, const QString &text,
                    const QColor &background, const QColor &foreground)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    // A radius of half the height makes the two ends full half circles.
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    const StyledText t = badgeText(text, foreground);
    t.paint(painter, QRectF(pill.left() + kPadX, pill.top() + (pill.height() - t.lineBox()) / 2,
                            pill.width() - 2 * kPadX, t.lineBox()));
    painter.restore();
}

QSize BvBadge::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // A long badge may shrink to its side padding plus one height, a short one not at all: with a
    // height of 22, a width of 90 may go down to 40, while 30 stays 30.
    return {std::min(hint.width(), int(2 * kPadX + hint.height())), hint.height()};
}

void BvBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), _text, backgroundColor(), foregroundColor());
}

} // namespace brivana
