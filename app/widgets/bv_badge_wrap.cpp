#include "widgets/bv_badge_wrap.h"

#include "widgets/bv_badge.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace brivana {

namespace {

constexpr qsizetype kPorTurno = 600;

} // namespace

BvBadgeWrap::BvBadgeWrap(QStringList texts, const QColor &background, const QColor &foreground,
                         int spacing, QWidget *parent)
    : QWidget(parent)
    , _texts(std::move(texts))
    , _background(background)
    , _foreground(foreground)
    , _spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    _medir();
}

void BvBadgeWrap::_medir()
{
    // Shaping a name costs tens of microseconds: a whole roll is measured a part per turn of
    // the event loop, the first part at once; until then the rest take the mean width.
    const qsizetype hasta = std::min(_texts.size(), _sizes.size() + kPorTurno);
    _sizes += BvBadge::sizesFor(_texts.mid(_sizes.size(), hasta - _sizes.size()));
    qint64 total = 0;
    for (const QSize &s : _sizes)
        total += s.width();
    _estimada = _sizes.isEmpty() ? QSize() : QSize(int(total / _sizes.size()), _sizes[0].height());
    _laidOutWidth = -1;
    if (_sizes.size() < _texts.size()) {
        QTimer::singleShot(0, this, [this] {
            _medir();
            updateGeometry();
            update();
        });
    }
}

void BvBadgeWrap::_layout(int width) const
{
    if (width == _laidOutWidth)
        return;
    _laidOutWidth = width;
    _rects.resize(_texts.size());
    // FlowLayout's rule: a badge wider than the line is cut to it, and a line holds at least one.
    int x = 0;
    int y = 0;
    int line = 0;
    for (qsizetype i = 0; i < _texts.size(); ++i) {
        QSize s = i < _sizes.size() ? _sizes[i] : _estimada;
        s.setWidth(std::min(s.width(), std::max(1, width)));
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += line + _spacing;
            line = 0;
        }
        _rects[i] = QRect(QPoint(x, y), s);
        x += s.width() + _spacing;
        line = std::max(line, s.height());
    }
    _height = y + line;
}

QRect BvBadgeWrap::badgeRect(int i) const
{
    _layout(width());
    return _rects.value(i);
}

int BvBadgeWrap::heightForWidth(int width) const
{
    _layout(width);
    return _height;
}

QSize BvBadgeWrap::sizeHint() const
{
    int w = 0;
    for (qsizetype i = 0; i < _texts.size(); ++i)
        w += (i < _sizes.size() ? _sizes[i] : _estimada).width() + _spacing;
    w = std::max(0, w - _spacing);
    return {w, _sizes.isEmpty() ? 0 : _sizes.constFirst().height()};
}

QSize BvBadgeWrap::minimumSizeHint() const
{
    return {0, 0};
}

void BvBadgeWrap::paintEvent(QPaintEvent *event)
{
    _layout(width());
    QPainter painter(this);
    const QRect area = event->rect();
    // Lines go down the list in order: start at the first badge whose line reaches the area.
    auto first = std::lower_bound(_rects.cbegin(), _rects.cend(), area.top(),
                                  [](const QRect &r, int top) { return r.bottom() < top; });
    _painted = 0;
    for (auto it = first; it != _rects.cend() && it->top() <= area.bottom(); ++it) {
        if (!it->intersects(area))
            continue;
        BvBadge::paint(painter, QRectF(*it), _texts[it - _rects.cbegin()], _background,
                       _foreground);
        ++_painted;
    }
}

} // namespace brivana
