/*
 * Keeps a start and an end value on an evenly spaced grid and lets the user move either one.
 * Pointer positions become values through _valueAt, keys add steps, and both go to _move, which
 * snaps, stops at the other handle, repaints and emits valuesChanged. Painting goes the other way,
 * from values to pixels through _xOf, over the same _track rectangle, so drawn handles and pointer
 * positions agree.
 */
#include "widgets/range_slider.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace brivana {

namespace {
constexpr qreal kHandle = 10; // handle radius
constexpr qreal kLabelHeight = 22;
constexpr qreal kTrackHeight = 4;
constexpr qreal kSide = 24; // room at each end for a handle's label
} // namespace

// An empty or reversed range becomes one unit wide and divisions is at least 1, so _step is not
// zero and _snap and _xOf can divide safely.
RangeSlider::RangeSlider(double minimum, double maximum, int divisions, QWidget *parent)
    : QWidget(parent)
    , _min(minimum)
    , _max(maximum > minimum ? maximum : minimum + 1)
    , _divisions(qMax(1, divisions))
    , _start(_min)
    , _end(_max)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RangeSlider::setCurrentHandle(Handle h)
{
    _current = h;
    update();
}

double RangeSlider::_step() const
{
    return (_max - _min) / _divisions;
}

// Rounds to the nearest step counted from _min. With 0 to 100 in 4 divisions the step is 25, so 60
// gives 2.4 steps and lands on 50, while 63 gives 2.52 and lands on 75. NaN and infinities become
// _min.
double RangeSlider::_snap(double v) const
{
    if (!std::isfinite(v))
        v = _min;
    v = qBound(_min, v, _max);
    return _min + std::round((v - _min) / _step()) * _step();
}

void RangeSlider::setValues(double start, double end)
{
    start = _snap(start);
    end = _snap(end);
    // A reversed pair is swapped rather than rejected, which keeps _start <= _end for _move and
    // the painting.
    if (start > end)
        std::swap(start, end);
    _start = start;
    _end = end;
    update();
}

void RangeSlider::_move(Handle h, double v)
{
    v = _snap(v);
    // The other handle is the limit: with 25 and 50 set, dragging the start to 75 leaves it at 50.
    // The two may meet but not cross.
    if (h == Handle::Start)
        v = qMin(v, _end);
    else
        v = qMax(v, _start);
    double &slot = h == Handle::Start ? _start : _end;
    // Pointer movement within one step ends here, without a repaint or a signal.
    if (v == slot)
        return;
    slot = v;
    update();
    emit valuesChanged(_start, _end);
}

QSize RangeSlider::sizeHint() const
{
    return {240, int(kLabelHeight + 6 + 2 * kHandle + 6)};
}

QSize RangeSlider::minimumSizeHint() const
{
    return {int(4 * kSide), sizeHint().height()};
}

QRectF RangeSlider::_track() const
{
    // The centre line lies at 22 + 6 + 10 = 38. The focus halo of radius 16 then reaches down to
    // 54, exactly the height sizeHint asks for.
    const qreal cy = kLabelHeight + 6 + kHandle;
    // The width is kept at 1 or more because _valueAt divides by it.
    return QRectF(kSide, cy - kTrackHeight / 2, qMax<qreal>(1, width() - 2 * kSide), kTrackHeight);
}

double RangeSlider::_xOf(double v) const
{
    const QRectF t = _track();
    return t.left() + (v - _min) / (_max - _min) * t.width();
}

// Not clamped: a point beyond the track gives a value outside the range, which _snap bounds later.
double RangeSlider::_valueAt(double x) const
{
    const QRectF t = _track();
    return _min + (x - t.left()) / t.width() * (_max - _min);
}

void RangeSlider::paintEvent(QPaintEvent *)
{
    const Palette &pal = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t = _track();
    const QColor active = isEnabled() ? pal.gold : pal.muted;

    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::withOpacity(pal.gold, 0.25));
    p.drawRoundedRect(t, kTrackHeight / 2, kTrackHeight / 2);
    const qreal xs = _xOf(_start);
    const qreal xe = _xOf(_end);
    p.setBrush(active);
    p.drawRoundedRect(QRectF(xs, t.top(), xe - xs, t.height()), kTrackHeight / 2, kTrackHeight / 2);

    const QFont labelFont = AppText::inter(AppTextSize::meta, {}, 600).font();
    const QFontMetricsF fm(labelFont);
    p.setFont(labelFont);
    for (Handle h : {Handle::Start, Handle::End}) {
        const qreal x = h == Handle::Start ? xs : xe;
        const QPointF c(x, t.center().y());
        if (hasFocus() && h == _current) {
            p.setBrush(AppTheme::withOpacity(pal.gold, 0.22));
            p.drawEllipse(c, kHandle + 6, kHandle + 6);
        }
        p.setBrush(active);
        p.drawEllipse(c, kHandle, kHandle);

        const QString text = QString::number(qRound(h == Handle::Start ? _start : _end));
        const qreal w = qMax(fm.horizontalAdvance(text) + 14, kLabelHeight + 8);
        QRectF box(x - w / 2, 0, w, kLabelHeight);
        // The two labels never cover each other: they part around the middle.
        const qreal gap = 2;
        // With handles at 100 and 110 and labels 30 wide, the distance 10 is under 32, so the
        // boxes move to 74–104 and 106–136 around the middle, 105.
        if (xe - xs < w + gap) {
            const qreal mid = (xs + xe) / 2;
            box.moveLeft(h == Handle::Start ? mid - w - gap / 2 : mid + gap / 2);
        }
        box.moveLeft(qBound<qreal>(0, box.left(), width() - w));
        p.setBrush(active);
        p.drawRoundedRect(box, kLabelHeight / 2, kLabelHeight / 2);
        p.setPen(pal.inkOnGold);
        p.drawText(box, Qt::AlignCenter, text);
        // Removes the text pen again, or the next handle's shapes would get an outline.
        p.setPen(Qt::NoPen);
    }
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // When both handles share a point, choosing the wrong one would leave it blocked by the other
    // in _move. Otherwise the nearer one wins, and a tie goes to the start.
    const qreal x = event->position().x();
    const qreal xs = _xOf(_start);
    const qreal xe = _xOf(_end);
    // Handles on top of each other: the side of the press decides.
    if (qFuzzyCompare(xs, xe))
        _current = x < xs ? Handle::Start : Handle::End;
    else
        _current = std::abs(x - xs) <= std::abs(x - xe) ? Handle::Start : Handle::End;
    _dragging = true;
    _move(_current, _valueAt(x));
    // Needed even when _move changes nothing, since the highlighted handle may have changed.
    update();
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (_dragging)
        _move(_current, _valueAt(event->position().x()));
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (_dragging && event->button() == Qt::LeftButton) {
        _move(_current, _valueAt(event->position().x()));
        _dragging = false;
    }
}

void RangeSlider::keyPressEvent(QKeyEvent *event)
{
    // Steps past a bound or the other handle need no check here, because _move limits them. Home
    // on the end handle therefore stops at the start value.
    const double v = _current == Handle::Start ? _start : _end;
    const double step = _step();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        _move(_current, v - step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        _move(_current, v + step);
        break;
    case Qt::Key_PageDown:
        _move(_current, v - 10 * step);
        break;
    case Qt::Key_PageUp:
        _move(_current, v + 10 * step);
        break;
    case Qt::Key_Home:
        _move(_current, _min);
        break;
    case Qt::Key_End:
        _move(_current, _max);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// Returning true tells Qt the key was used, so focus stays in the widget while the current handle
// changes.
bool RangeSlider::focusNextPrevChild(bool next)
{
    if (next && _current == Handle::Start) {
        setCurrentHandle(Handle::End);
        return true;
    }
    if (!next && _current == Handle::End) {
        setCurrentHandle(Handle::Start);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void RangeSlider::focusInEvent(QFocusEvent *event)
{
    // Entering by Tab begins at the start handle and by Shift+Tab at the end handle, so both
    // directions visit both. Other focus reasons keep the last handle.
    if (event->reason() == Qt::TabFocusReason)
        _current = Handle::Start;
    else if (event->reason() == Qt::BacktabFocusReason)
        _current = Handle::End;
    QWidget::focusInEvent(event);
    update();
}

} // namespace brivana
