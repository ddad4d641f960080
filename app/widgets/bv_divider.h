#pragma once

// A horizontal rule, 1 high, in the theme's divider colour.

#include <QWidget>

namespace brivana {

class BvDivider : public QWidget {
    Q_OBJECT
public:
    explicit BvDivider(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace brivana
