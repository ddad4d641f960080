/*
 * Keeps a header widget inside a grid's viewport, moves it against the scroll value, and reserves
 * its height as the grid's top margin. Resizes of the viewport and layout requests of the header
 * both lead to `relayout`, which measures and places it again.
 */
#include "screens/grupos/grid_cabecera.h"

#include "ui/card_grid_view.h"

#include <QEvent>
#include <QScrollBar>
#include <QWidget>

namespace brivana {

GridCabecera::GridCabecera(ui::CardGridView *grid, QWidget *header, int side, int gap, int bottom)
    : QObject(grid)
    , _grid(grid)
    , _header(header)
    , _side(side)
    , _gap(gap)
    , _bottom(bottom)
{
    header->setParent(grid->viewport());
    header->show();
    grid->viewport()->installEventFilter(this);
    header->installEventFilter(this);
    connect(grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (_header)
            _header->move(0, -v);
    });
    relayout();
}

void GridCabecera::relayout()
{
    if (!_header)
        return;
    const int w = _grid->viewport()->width();
    const int h =
        _header->hasHeightForWidth() ? _header->heightForWidth(w) : _header->sizeHint().height();
    // The scroll value is subtracted here too, so a relayout while scrolled by 100 leaves the
    // header at y -100 instead of jumping back to the top.
    _header->setGeometry(0, -_grid->verticalScrollBar()->value(), w, std::max(0, h));
    // The margins are set again just when the height changed; `_height` starts at -1, so the first
    // pass sets them.
    if (h != _height) {
        _height = h;
        _grid->setMargins(_side, std::max(0, h) + _gap, _bottom);
    }
}

bool GridCabecera::eventFilter(QObject *watched, QEvent *event)
{
    const bool viewportResized = watched == _grid->viewport() && event->type() == QEvent::Resize;
    const bool headerChanged = watched == _header && event->type() == QEvent::LayoutRequest;
    if (viewportResized || headerChanged)
        relayout();
    return QObject::eventFilter(watched, event);
}

} // namespace brivana
