/*
 * Places items in rows from left to right and starts a new row when the next one would pass the
 * right edge. _doLayout() holds the whole algorithm: heightForWidth() runs it to measure and
 * setGeometry() runs it to move the items, so the reported height matches the placement. The
 * layout owns its items, while their widgets are deleted in clear() alone.
 */
#include "widgets/flow_layout.h"

#include <QWidget>

namespace brivana {

FlowLayout::FlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent)
    , _hSpacing(hSpacing)
    , _vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    _items.append(item);
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null past either end, which is how callers walking a QLayout know to stop.
    return _items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

void FlowLayout::clear()
{
    while (QLayoutItem *item = takeAt(0)) {
        // Later: the widget may be the button whose click is being handled.
        if (QWidget *w = item->widget()) {
            // Out of sight and out of the parent at once, because the deletion itself comes later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

int FlowLayout::heightForWidth(int width) const
{
    return _doLayout(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : _items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    return minimumSize();
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    _doLayout(rect, false);
}

int FlowLayout::_doLayout(const QRect &rect, bool testOnly) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem *item : _items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is narrowed to it, and never below 1 px.
        hint.setWidth(qMin(hint.width(), qMax(1, area.width())));
        // An item cut to the line's width (a wrapping tag) takes the height it needs there.
        if (item->hasHeightForWidth() && hint.width() < item->sizeHint().width())
            hint.setHeight(item->heightForWidth(hint.width()));
        // The first item of a row never wraps, which would leave an empty row. QRect::right() is
        // one less than the real edge, hence the + 1. In an area 100 wide with spacing 6, items of
        // 40 and 50 end at 96 and share a row; a third would start at 102 and wraps.
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            x = area.x();
            y += lineHeight + _vSpacing;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + _hSpacing;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace brivana
