/*
 * Paints a selectable chip as one row of icon, count and label, and eases its border, fill and
 * icon colours between the plain and the gold look. The setters store the state and ask for a
 * repaint or start the animation; paintEvent() then reads everything from the members. sizeHint()
 * adds up the same widths and gaps that paintEvent() steps through, so the two have to change
 * together.
 */
#include "widgets/filter_chip.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/keyboard_focus.h"
#include "widgets/card_paint.h"

#include <QPainter>

#include <cmath>

namespace brivana {

namespace {
constexpr int kIcon = 16;
constexpr int kMs = 120;
} // namespace

FilterChip::FilterChip(const QString &label, const QString &icon, QWidget *parent)
    : QAbstractButton(parent)
    , _icono(icon)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    ui::KeyboardFocus::install();
    _anim.setDuration(kMs);
    _anim.setStartValue(0.0);
    _anim.setEndValue(1.0);
    // The value is not stored: paintEvent() reads it from the animation, so a repaint is enough.
    connect(&_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void FilterChip::setCount(const QString &count)
{
    if (count == _count)
        return;
    _count = count;
    setProperty("count", count);
    updateGeometry();
    update();
}

void FilterChip::setSelected(bool s)
{
    if (s == _selected)
        return;
    _selected = s;
    // Reversing a run under way makes it turn back from where it is, without a jump; start() then
    // has no effect on it. A stopped animation starts from the end that belongs to its direction.
    _anim.setDirection(s ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (isVisible())
        _anim.start();
    setProperty("selected", s);
}

QSize FilterChip::sizeHint() const
{
    const qreal w = StyledText(_count, _estilo(true), 1).naturalWidth() +
                    StyledText(text(), _estilo(false), 1).naturalWidth();
    return {int(std::ceil(w)) + kIcon + 2 * AppMetrics::space12 + 2 * AppMetrics::space6, kHeight};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    const Palette &pal = AppTheme::of(this);
    // Outside a run the colours follow _selected directly, so a chip selected while hidden appears
    // in its final look.
    const qreal t = _anim.state() == QAbstractAnimation::Running ? _anim.currentValue().toReal()
                                                                 : (_selected ? 1.0 : 0.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so that the 1-px outline, centred on its path, covers whole pixels and
    // stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(mixColors(pal.outline, AppTheme::withOpacity(pal.gold, 0.55), t), 1));
    p.setBrush(mixColors(pal.surface, AppTheme::withOpacity(pal.gold, 0.15), t));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const QColor iconColor = mixColors(pal.muted, pal.gold, t);
    qreal x = AppMetrics::space12;
    AppIcons::paint(p, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon),
                    AppIcons::icon(_icono, iconColor), iconColor);
    x += kIcon + AppMetrics::space6;
    const StyledText c(_count, _estilo(true), 1);
    // The count's height places both texts, which gives them the same top edge.
    const qreal ch = c.heightForWidth(1000);
    c.paint(p, QRectF(x, (height() - ch) / 2, c.naturalWidth() + 1, ch));
    x += c.naturalWidth() + AppMetrics::space6;
    const StyledText l(text(), _estilo(false), 1);
    l.paint(p, QRectF(x, (height() - ch) / 2, l.naturalWidth() + 1, ch));
    if (hasFocus() && _ring)
        paintFocusRing(p, rect(), pal);
}

void FilterChip::focusInEvent(QFocusEvent *event)
{
    _ring = ui::KeyboardFocus::fromKeyboard(event);
    QAbstractButton::focusInEvent(event);
}

TextStyle FilterChip::_estilo(bool cuenta) const
{
    const Palette &pal = AppTheme::of(this);
    return AppText::inter(AppTextSize::body, pal.foreground,
                          cuenta ? 700 : (_selected ? 600 : 400));
}

} // namespace brivana
