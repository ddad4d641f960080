/*
 * Paints a card with a caption, a figure and an optional note stacked from top to bottom. The
 * figure's font size comes from the tile's width, so the height depends on the width as well. The
 * size hints and painting go through the same style helpers, and heightForWidth() adds up the same
 * paddings, gaps and text heights that paintEvent() steps through: a change to one must be made in
 * the other.
 */
#include "widgets/bv_stat.h"

#include "theme/app_text.h"
#include "theme/styled_text.h"

#include <QPainter>

#include <cmath>

namespace brivana {

namespace {

constexpr int kPadX = 18;
constexpr int kPadY = 16;
constexpr int kValueGap = 10;
constexpr int kNoteGap = 5;
constexpr qreal kValueSize = 30;
constexpr qreal kValueTracking = 1.2;
constexpr int kMinWidth = 140;
constexpr int kNoteHintWidth = 220;

TextStyle labelStyle()
{
    return AppText::overline();
}

TextStyle noteStyle(const Palette &p)
{
    return AppText::inter(AppTextSize::caption, p.muted, 400, 0, 1.35);
}

} // namespace

BvStat::BvStat(const QString &label, const QString &value, std::optional<QString> note,
               QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _value(value)
    , _note(std::move(note))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag in the policy, layouts would not ask for heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal BvStat::valueScale(int width) const
{
    // At a width of 140 there is room for 104; a figure 208 wide at full size gives a scale of
    // 0.5.
    const qreal available = width - 2 * kPadX;
    const qreal natural =
        StyledText(_value, AppText::display(QColor(), kValueSize, kValueTracking), 1)
            .naturalWidth();
    // An empty figure has no width and stops here, before the division.
    if (natural <= 0 || natural <= available)
        return 1.0;
    // In a tile no wider than its padding the room is zero or less; at least 1 keeps the font size
    // above zero.
    return std::max<qreal>(available, 1) / natural;
}

TextStyle BvStat::_valueStyle(int width) const
{
    const qreal scale = valueScale(width);
    // Size and tracking shrink together, so the whole figure narrows by about the scale.
    return AppText::display(AppTheme::of(this).foreground, kValueSize * scale,
                            kValueTracking * scale);
}

int BvStat::heightForWidth(int width) const
{
    const qreal inner = width - 2 * kPadX;
    qreal h = kPadY;
    h += StyledText(_label.toUpper(), labelStyle(), 1).lineBox();
    h += kValueGap + StyledText(_value, _valueStyle(width), 1).lineBox();
    if (_note)
        h += kNoteGap + StyledText(*_note, noteStyle(AppTheme::of(this)), 2).heightForWidth(inner);
    h += kPadY;
    return int(std::ceil(h));
}

QSize BvStat::sizeHint() const
{
    qreal content = StyledText(_label.toUpper(), labelStyle(), 1).naturalWidth();
    // A width of 10000 leaves ample room, so an ordinary figure is measured at full size.
    content = std::max(content, StyledText(_value, _valueStyle(10000), 1).naturalWidth());
    if (_note) {
        content = std::max<qreal>(
            content,
            std::min<qreal>(kNoteHintWidth,
                            StyledText(*_note, noteStyle(AppTheme::of(this)), 2).naturalWidth()));
    }
    // Content 90 wide makes 126 with padding, which is raised to 140.
    const int w = std::max(kMinWidth, int(std::ceil(content)) + 2 * kPadX);
    return {w, heightForWidth(w)};
}

QSize BvStat::minimumSizeHint() const
{
    // Leaves 24 for the texts; the figure shrinks to fit that.
    const int w = 2 * kPadX + 24;
    return {w, heightForWidth(w)};
}

void BvStat::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.outline, 1));
    painter.setBrush(p.surface);
    // Half a pixel in, the 1 wide outline covers whole pixels and stays inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppMetrics::cardRadius,
                            AppMetrics::cardRadius);

    const qreal inner = width() - 2 * kPadX;
    qreal y = kPadY;
    const StyledText label(_label.toUpper(), labelStyle(), 1);
    label.paint(painter, QRectF(kPadX, y, inner, label.lineBox()));
    y += label.lineBox() + kValueGap;

    const StyledText value(_value, _valueStyle(width()), 1);
    value.paint(painter, QRectF(kPadX, y, inner, value.lineBox()));
    y += value.lineBox();

    if (_note) {
        const StyledText note(*_note, noteStyle(p), 2);
        y += kNoteGap;
        note.paint(painter, QRectF(kPadX, y, inner, note.heightForWidth(inner)));
    }
}

} // namespace brivana
