#pragma once

// A rule, 1 thick unless sized otherwise: horizontal by default, in one of the theme's colours
// (the divider colour by default), at an opacity.

#include <QWidget>

namespace brivana {

struct Palette;

enum class DividerRole { Divider, Outline, Gold };

class BvDivider : public QWidget {
    Q_OBJECT
public:
    explicit BvDivider(QWidget *parent = nullptr);
    explicit BvDivider(DividerRole role, qreal opacity = 1.0,
                       Qt::Orientation orientation = Qt::Horizontal, QWidget *parent = nullptr);

    // A horizontal rule that takes the height of its row and draws its line at the middle.
    void setCentred();

    QSize sizeHint() const override { return {1, 1}; }
    QColor color(const Palette &palette) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DividerRole _role = DividerRole::Divider;
    qreal _opacity = 1.0;
    bool _centred = false;
};

} // namespace brivana
