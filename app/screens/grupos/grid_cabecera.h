#pragma once

// Puts a header widget above the first card of a grid, scrolling with the cards, so a tab is one
// scrolling list whatever the number of its rows.

#include <QObject>
#include <QPointer>

class QWidget;

namespace brivana {

namespace ui {
class CardGridView;
}

class GridCabecera : public QObject {
    Q_OBJECT
public:
    // The grid keeps `side` and `bottom` as its margins; the header takes the space above the
    // first row, `gap` above it.
    GridCabecera(ui::CardGridView *grid, QWidget *header, int side, int gap, int bottom);

    QWidget *header() const { return _header; }
    // The header's content changed its height.
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ui::CardGridView *_grid;
    QPointer<QWidget> _header;
    int _side;
    int _gap;
    int _bottom;
    int _height = -1;
};

} // namespace brivana
