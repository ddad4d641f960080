#pragma once

// A wrap of badges of one colour, painted by one widget: a group's whole roll (thousands of
// names) costs one widget, and a paint draws only the badges in the exposed area. It looks and
// breaks lines as BvBadge widgets in a FlowLayout do. A long roll is measured a part per turn of
// the event loop, so a class of thousands opens without a stall.

#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>

namespace brivana {

class BvBadgeWrap : public QWidget {
    Q_OBJECT
public:
    BvBadgeWrap(QStringList texts, const QColor &background, const QColor &foreground, int spacing,
                QWidget *parent = nullptr);

    const QStringList &texts() const { return _texts; }
    QColor backgroundColor() const { return _background; }
    QColor foregroundColor() const { return _foreground; }
    // Where badge `i` is drawn at the widget's width.
    QRect badgeRect(int i) const;
    // How many badges the last paint drew.
    int lastPainted() const { return _painted; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Positions for `width`, kept until the width changes.
    void _layout(int width) const;
    void _medir();

    QStringList _texts;
    QColor _background;
    QColor _foreground;
    int _spacing;
    QList<QSize> _sizes; // of the first texts, as far as measured
    QSize _estimada;     // for those not measured yet
    mutable int _laidOutWidth = -1;
    mutable int _height = 0;
    mutable QList<QRect> _rects;
    int _painted = 0;
};

} // namespace brivana
