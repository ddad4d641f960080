#pragma once

// Lays its items out left to right and wraps them onto further lines, like words.

#include <QLayout>
#include <QList>

namespace brivana {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 6, int vSpacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    // Removes every item and deletes its widget once control returns to the event loop.
    void clear();

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int _doLayout(const QRect &rect, bool testOnly) const;

    QList<QLayoutItem *> _items;
    int _hSpacing;
    int _vSpacing;
};

} // namespace brivana
