#pragma once

// A grid of equal cards over a list model: columns of equal width, rows of a fixed height,
// laid out by arithmetic, so a list of any length costs only the cards in view. The cards
// are painted by the delegate; the view adds hover (animated), long press, the card menu
// request, keyboard focus and activation.

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <functional>

namespace brivana::ui {

class CardGridView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit CardGridView(QWidget *parent = nullptr);

    // Columns for a width available to the grid.
    void setColumnRule(std::function<int(int width)> rule);
    void setRowHeight(int h);
    void setGap(int gap);
    // Side margins, and the space above the first row and below the last.
    void setMargins(int side, int top, int bottom);

    int columns() const { return _columns; }
    int rowHeight() const { return _rowHeight; }
    // The card's rectangle in the viewport (scrolled), valid for any row.
    QRect cellRect(int row) const;
    // Model rows whose cells meet the viewport now.
    QList<int> visibleRows() const;
    // Whether the current card is drawn with its focus ring: the view has the focus and the
    // keyboard brought it there or moved it since.
    bool showsFocus() const { return hasFocus() && _keyboardFocus; }
    // The pointer's animation over a row: 0 at rest, 1 hovered.
    qreal hoverProgress(int row) const;

    // Asks the delegate where a row's menu button is (empty: the row has none).
    using MenuHit = std::function<QRect(const QModelIndex &, const QRect &cell)>;
    void setMenuHit(MenuHit hit) { _menuHit = std::move(hit); }

    // Counts the model's resets: rows mean other records after one.
    quint64 rowsVersion() const { return _rowsVersion; }

    // QAbstractItemView
    void reset() override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

signals:
    void tapped(const QModelIndex &index);
    void longPressed(const QModelIndex &index);
    // The card's menu button was pressed (or the menu key used on the focused card);
    // `at` is where the menu opens, in global coordinates.
    void menuRequested(const QModelIndex &index, const QPoint &at);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void _layout();
    void _setHoverRow(int row);
    void _tick();
    int _contentHeight() const;
    int _cellWidth() const;

    std::function<int(int)> _rule;
    MenuHit _menuHit;
    int _rowHeight = 100;
    int _gap = 10;
    int _side = 16;
    int _top = 0;
    int _bottom = 24;
    int _columns = 1;

    // Hover: the row under the pointer, and rows easing in or out.
    struct Ease {
        qreal from = 0;
        qreal to = 0;
        qint64 start = 0;
    };
    int _hoverRow = -1;
    QHash<int, Ease> _eases;
    QElapsedTimer _clock;
    QTimer _frame;

    QTimer _press;
    QPersistentModelIndex _pressed;
    bool _longFired = false;
    bool _pressOnMenu = false;
    // The focus ring shows only while the keyboard moves the focus.
    bool _keyboardFocus = false;
    quint64 _rowsVersion = 0;
};

} // namespace brivana::ui
