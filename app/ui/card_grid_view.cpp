/*
 * Shows the rows of a model as equal cards in a scrolling grid, and turns mouse and keys into
 * tapped, longPressed and menuRequested. Painting, hit testing, scrolling and accessibility share
 * one geometry: _layout sets the column count, cellRect turns a row into a viewport rectangle, and
 * indexAt does the reverse. A press stores the card and starts a timer, and whichever comes first,
 * the timeout or the release, decides between long press and tap. Hover changes are stored as
 * timed eases that _tick repaints until they end, while the item delegate draws the cards.
 */
#include "ui/card_grid_view.h"

#include "theme/app_theme.h"
#include "ui/keyboard_focus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace brivana::ui {

namespace {

// One card for assistive technology: its name is the model's accessible text.
class CardAccessible : public QAccessibleInterface {
public:
    // Holds a row number and not an index, so it stands for whichever card is at that position.
    // The guarded view pointer turns null when the view is destroyed, which isValid checks first.
    CardAccessible(CardGridView *view, int row)
        : _view(view)
        , _row(row)
    {}
    bool isValid() const override
    {
        return _view && _view->model() && _row < _view->model()->rowCount();
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(_view);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description))
            return {};
        return _view->model()->index(_row, 0).data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // cellRect is in viewport coordinates with scrolling already taken off, so the viewport,
        // not the view, has to map it to the screen.
        const QRect r = _view->cellRect(_row);
        return QRect(_view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = true;
        if (isValid()) {
            const QModelIndex cur = _view->currentIndex();
            s.focused = _view->hasFocus() && cur.isValid() && cur.row() == _row;
            // A card scrolled out of view stays a child of the list and is only flagged invisible.
            s.invisible = !_view->cellRect(_row).intersects(_view->viewport()->rect());
        }
        return s;
    }

private:
    QPointer<CardGridView> _view;
    int _row;
};

// The grid as a list whose items are its cards.
class GridAccessible : public QAccessibleWidget {
public:
    explicit GridAccessible(CardGridView *view)
        : QAccessibleWidget(view, QAccessible::List)
    {}
    // The card interfaces are registered with QAccessible, which keeps them until they are deleted
    // by id, so they have to be released here.
    ~GridAccessible() override { _forget(); }
    int childCount() const override
    {
        const auto *v = _view();
        return v->model() ? v->model()->rowCount() : 0;
    }
    // Creates a card's interface on first request and returns the same one until the rows version
    // changes. Asking about one card therefore doesn't build interfaces for the whole model.
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // The rows change with every filter: drop the old children first.
        if (_rowsSeen != _view()->rowsVersion()) {
            const_cast<GridAccessible *>(this)->_forget();
            _rowsSeen = _view()->rowsVersion();
        }
        auto it = _ids.constFind(index);
        if (it != _ids.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *c = new CardAccessible(const_cast<CardGridView *>(_view()), index);
        _ids.insert(index, QAccessible::registerAccessibleInterface(c));
        return c;
    }
    // Searches only the cards that child() has already created; any other interface gives -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (auto it = _ids.constBegin(); it != _ids.constEnd(); ++it)
            if (QAccessible::accessibleInterface(*it) == child)
                return it.key();
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const auto *v = _view();
        // Assistive technology asks in screen coordinates. A point in a gap or margin has no index
        // and so no child.
        const QModelIndex i = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
        return i.isValid() ? child(i.row()) : nullptr;
    }

private:
    const CardGridView *_view() const { return static_cast<const CardGridView *>(widget()); }
    CardGridView *_view() { return static_cast<CardGridView *>(widget()); }
    void _forget()
    {
        for (QAccessible::Id id : std::as_const(_ids))
            QAccessible::deleteAccessibleInterface(id);
        _ids.clear();
    }

    mutable QHash<int, QAccessible::Id> _ids;
    mutable quint64 _rowsSeen = 0;
};

// Returning null for other classes leaves them to the remaining factories.
QAccessibleInterface *gridAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(CardGridView::staticMetaObject.className()))
        if (auto *v = qobject_cast<CardGridView *>(object))
            return new GridAccessible(v);
    return nullptr;
}

// At one tick per 16 ms, a hover ease of 120 ms gets about seven repaints.
constexpr int kHoverMs = 120;
constexpr int kLongPressMs = 500;
constexpr int kFrameMs = 16;
} // namespace

CardGridView::CardGridView(QWidget *parent)
    : QAbstractItemView(parent)
{
    KeyboardFocus::install();
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(true);
    // Without tracking, moves would arrive only while a button is held, and the hover could not
    // follow the pointer.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // verticalOffset uses the scroll bar's value as pixels, so the bar must not count items.
    setVerticalScrollMode(ScrollPerPixel);
    viewport()->setAttribute(Qt::WA_Hover);
    // The cards sit on the page, not on an input field's fill.
    viewport()->setBackgroundRole(QPalette::Window);
    _clock.start();
    _frame.setInterval(kFrameMs);
    connect(&_frame, &QTimer::timeout, this, &CardGridView::_tick);
    _press.setSingleShot(true);
    _press.setInterval(kLongPressMs);
    connect(&_press, &QTimer::timeout, this, [this] {
        // A press on the menu spot is never a long press. The timer still runs out, so releasing
        // after 500 ms opens no menu either.
        if (!_pressed.isValid() || _pressOnMenu)
            return;
        _longFired = true;
        emit longPressed(_pressed);
    });
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, viewport(),
            [this] { viewport()->update(); });
    // The static initializer runs once per process, so further grids don't install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(gridAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessible);
}

void CardGridView::reset()
{
    // Raised before the base class resets, so that an accessibility query during the reset already
    // drops the old card interfaces.
    ++_rowsVersion;
    QAbstractItemView::reset();
    // Laid out now rather than on the next turn of the loop, so that the new rows are painted
    // in the frame that the change is painted in.
    executeDelayedItemsLayout();
}

void CardGridView::setColumnRule(std::function<int(int)> rule)
{
    _rule = std::move(rule);
    _layout();
}

void CardGridView::setRowHeight(int h)
{
    _rowHeight = h;
    _layout();
}

void CardGridView::setGap(int gap)
{
    _gap = gap;
    _layout();
}

void CardGridView::setMargins(int side, int top, int bottom)
{
    _side = side;
    _top = top;
    _bottom = bottom;
    _layout();
}

void CardGridView::_layout()
{
    // The rule gets the viewport width and returns a column count. Without a rule there is one
    // column, and a result below 1 is raised to 1, because _columns is a divisor throughout the
    // geometry.
    const int cols = _rule ? std::max(1, _rule(viewport()->width())) : 1;
    _columns = cols;
    updateGeometries();
    viewport()->update();
}

int CardGridView::_cellWidth() const
{
    const int inner = viewport()->width() - 2 * _side;
    // With a width of 1000, sides of 20, a gap of 12 and 4 columns, this is (960 - 36) / 4 = 231.
    // Pixels left over from the division stay at the right edge.
    return std::max(1, (inner - (_columns - 1) * _gap) / _columns);
}

int CardGridView::_contentHeight() const
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0)
        return 0;
    // Rounds up so that a partly filled last row counts: 10 cards in 4 columns give 13 / 4 = 3
    // rows, with 2 gaps between them.
    const int rows = (count + _columns - 1) / _columns;
    return _top + rows * _rowHeight + (rows - 1) * _gap + _bottom;
}

QRect CardGridView::cellRect(int row) const
{
    // Card 6 in 4 columns lies in row 1, column 2. The result moves with the scroll position, so
    // it must not be kept across a scroll.
    const int r = row / _columns;
    const int c = row % _columns;
    const int w = _cellWidth();
    return {_side + c * (w + _gap), _top + r * (_rowHeight + _gap) - verticalOffset(), w,
            _rowHeight};
}

QList<int> CardGridView::visibleRows() const
{
    QList<int> out;
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0)
        return out;
    // Only the grid rows that can touch the viewport are walked. With a pitch of 212, a top margin
    // of 16, an offset of 500 and a height of 600, these are 484 / 212 = 2 to 1084 / 212 = 5. The
    // pitch must be above zero, here and in indexAt.
    const int pitch = _rowHeight + _gap;
    const int top = verticalOffset() - _top;
    const int firstRow = std::max(0, top / pitch);
    const int lastRow = std::max(0, (top + viewport()->height()) / pitch);
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = 0; c < _columns; ++c) {
            const int i = r * _columns + c;
            if (i >= count)
                return out;
            // The range can include a row of which only the gap is in view; this test drops it.
            if (cellRect(i).intersects(viewport()->rect()))
                out.append(i);
        }
    return out;
}

qreal CardGridView::hoverProgress(int row) const
{
    const auto it = _eases.constFind(row);
    // Without a running ease the card is at rest: fully lit if hovered, otherwise not at all.
    if (it == _eases.constEnd())
        return row == _hoverRow ? 1.0 : 0.0;
    const qreal t = std::clamp(qreal(_clock.elapsed() - it->start) / kHoverMs, 0.0, 1.0);
    return it->from + (it->to - it->from) * t;
}

void CardGridView::_setHoverRow(int row)
{
    if (row == _hoverRow)
        return;
    const qint64 now = _clock.elapsed();
    // Each ease starts from the progress shown now, so a card left halfway through and entered
    // again continues from there without a jump. Both calls need the old _hoverRow, which is why
    // it is assigned only afterwards.
    if (_hoverRow >= 0)
        _eases.insert(_hoverRow, {hoverProgress(_hoverRow), 0.0, now});
    if (row >= 0)
        _eases.insert(row, {hoverProgress(row), 1.0, now});
    _hoverRow = row;
    if (!_frame.isActive())
        _frame.start();
    _tick();
}

void CardGridView::_tick()
{
    const qint64 now = _clock.elapsed();
    for (auto it = _eases.begin(); it != _eases.end();) {
        // Repainted before the ease is erased, so the last frame shows the resting state. The
        // margin takes in what a card draws outside its cell.
        viewport()->update(cellRect(it.key()).adjusted(-4, -4, 4, 6));
        if (now - it->start >= kHoverMs)
            it = _eases.erase(it);
        else
            ++it;
    }
    if (_eases.isEmpty())
        _frame.stop();
}

QRect CardGridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    return cellRect(index.row());
}

void CardGridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const QRect r = cellRect(index.row());
    QScrollBar *bar = verticalScrollBar();
    const int vh = viewport()->height();
    // The card's top is relative to the viewport, so adding it to the bar's value gives the new
    // offset: 300 with a top of -40 and a gap of 12 becomes 248. A card already in full view is
    // not moved by EnsureVisible.
    if (hint == PositionAtTop || (hint == EnsureVisible && r.top() < 0))
        bar->setValue(bar->value() + r.top() - _gap);
    else if (hint == PositionAtBottom || (hint == EnsureVisible && r.bottom() > vh))
        bar->setValue(bar->value() + r.bottom() - vh + _gap);
    else if (hint == PositionAtCenter)
        bar->setValue(bar->value() + r.center().y() - vh / 2);
}

QModelIndex CardGridView::indexAt(const QPoint &point) const
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    const int y = point.y() + verticalOffset() - _top;
    const int x = point.x() - _side;
    // Negative values must go before the division, which rounds toward zero and would count a
    // point in the margin as the first row or column.
    if (count == 0 || y < 0 || x < 0)
        return {};
    const int pitchY = _rowHeight + _gap;
    const int pitchX = _cellWidth() + _gap;
    // The remainder is the position within one pitch. With cards 231 wide and a gap of 12, x = 240
    // lies past the card, so it is in the gap and hits nothing.
    if (y % pitchY >= _rowHeight || x % pitchX >= _cellWidth())
        return {};
    const int c = x / pitchX;
    if (c >= _columns)
        return {};
    const int row = (y / pitchY) * _columns + c;
    return row < count ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex CardGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    if (count == 0)
        return {};
    const QModelIndex cur = currentIndex();
    // With no current card the row is -1, so MoveNext starts at card 0 and MovePrevious ends up
    // out of range.
    const int row = cur.isValid() ? cur.row() : -1;
    const int perPage = std::max(1, viewport()->height() / (_rowHeight + _gap)) * _columns;
    int next = row;
    switch (action) {
    case MoveNext:
        next = row + 1;
        break;
    case MovePrevious:
        next = row - 1;
        break;
    case MoveRight:
        next = row < 0 ? 0 : std::min(row + 1, count - 1);
        break;
    case MoveLeft:
        next = row < 0 ? 0 : std::max(row - 1, 0);
        break;
    case MoveDown:
        // Stays put when no card lies directly below: with 10 cards in 4 columns, moving down from
        // 7 would need card 11.
        next = row < 0 ? 0 : (row + _columns < count ? row + _columns : row);
        break;
    case MoveUp:
        next = row < 0 ? 0 : (row - _columns >= 0 ? row - _columns : row);
        break;
    case MovePageDown:
        next = std::min(std::max(row, 0) + perPage, count - 1);
        break;
    case MovePageUp:
        next = std::max(row - perPage, 0);
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = count - 1;
        break;
    }
    // Tab past either end leaves the grid.
    if (next < 0 || next >= count)
        return {};
    return model()->index(next, 0, rootIndex());
}

int CardGridView::horizontalOffset() const
{
    return 0;
}

int CardGridView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool CardGridView::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void CardGridView::setSelection(const QRect &, QItemSelectionModel::SelectionFlags) {}

QRegion CardGridView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    for (const QModelIndex &i : selection.indexes())
        region += visualRect(i);
    return region;
}

void CardGridView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    const int vh = viewport()->height();
    // Content that fits gives a range of 0 to 0, so there is nothing to scroll.
    bar->setRange(0, std::max(0, _contentHeight() - vh));
    bar->setPageStep(vh);
    bar->setSingleStep((_rowHeight + _gap) / 3);
    QAbstractItemView::updateGeometries();
}

void CardGridView::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const QModelIndex current = currentIndex();
    const bool focused = showsFocus();
    for (int row : visibleRows()) {
        const QRect cell = cellRect(row);
        // Uses the same margins as the update in _tick; smaller ones would skip a card whose outer
        // edge alone needs repainting.
        if (!cell.adjusted(-4, -4, 4, 6).intersects(dirty))
            continue;
        const QModelIndex idx = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem opt;
        initViewItemOption(&opt);
        opt.rect = cell;
        opt.index = idx;
        opt.state |= QStyle::State_Enabled;
        if (row == _hoverRow)
            opt.state |= QStyle::State_MouseOver;
        if (focused && idx == current)
            opt.state |= QStyle::State_HasFocus;
        itemDelegateForIndex(idx)->paint(&painter, opt, idx);
    }
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
    // The column count and card width depend on the viewport width, so each resize lays the grid
    // out again.
    _layout();
}

void CardGridView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !idx.isValid()) {
        QAbstractItemView::mousePressEvent(event);
        return;
    }
    // Cleared by hand because a view that already has the focus gets no focusInEvent from
    // setFocus.
    _keyboardFocus = false;
    setFocus(Qt::MouseFocusReason);
    // Moves the current card without selecting it, so arrow keys continue from the card last
    // clicked.
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
    _pressed = idx;
    _longFired = false;
    _pressOnMenu =
        _menuHit && _menuHit(idx, cellRect(idx.row())).contains(event->position().toPoint());
    _press.start();
}

void CardGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex idx = indexAt(event->position().toPoint());
    _setHoverRow(idx.isValid() ? idx.row() : -1);
    viewport()->setCursor(idx.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CardGridView::mouseReleaseEvent(QMouseEvent *event)
{
    // Read before the timer is stopped; afterwards it would be false for every release and no tap
    // would get through.
    const bool pending = _press.isActive();
    _press.stop();
    const QPersistentModelIndex pressed = _pressed;
    // Cleared before any signal goes out, so a slot that runs an event loop, such as a menu, finds
    // no press pending.
    _pressed = QPersistentModelIndex();
    if (event->button() != Qt::LeftButton || !pressed.isValid() || _longFired || !pending)
        return;
    const QPoint pos = event->position().toPoint();
    // Releasing over another card, a gap or a margin cancels the tap.
    if (indexAt(pos) != pressed)
        return;
    if (_pressOnMenu) {
        const QRect b = _menuHit(pressed, cellRect(pressed.row()));
        emit menuRequested(pressed, viewport()->mapToGlobal(b.bottomLeft()));
        return;
    }
    emit tapped(pressed);
}

// Qt sends this event in place of the second press, so without it the second release would find no
// pressed card.
void CardGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is another tap, not an edit.
    mousePressEvent(event);
}

void CardGridView::leaveEvent(QEvent *event)
{
    QAbstractItemView::leaveEvent(event);
    _setHoverRow(-1);
}

void CardGridView::focusInEvent(QFocusEvent *event)
{
    _keyboardFocus = KeyboardFocus::fromKeyboard(event);
    QAbstractItemView::focusInEvent(event);
}

void CardGridView::keyPressEvent(QKeyEvent *event)
{
    if (KeyboardFocus::movesFocus(event))
        _keyboardFocus = true;
    // Repaints even when the current card stays the same, since the key may have just made the
    // focus mark visible.
    viewport()->update();
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            // Returns before the base class can handle the same key as an activation or an edit.
            emit tapped(cur);
            return;
        }
        if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier)) {
            const QRect cell = cellRect(cur.row());
            const QRect b = _menuHit ? _menuHit(cur, cell) : QRect();
            // A card without a menu area emits nothing, but the key still counts as handled.
            if (!b.isEmpty())
                emit menuRequested(cur, viewport()->mapToGlobal(b.bottomLeft()));
            return;
        }
    }
    QAbstractItemView::keyPressEvent(event);
}

bool CardGridView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::HoverLeave)
        _setHoverRow(-1);
    return QAbstractItemView::viewportEvent(event);
}

} // namespace brivana::ui
