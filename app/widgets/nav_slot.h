#pragma once

// A slot of a bottom navigation bar: icon over label, checkable, whose selection is a pill
// behind its icon rather than the whole slot.

#include <QToolButton>

namespace brivana {

class NavSlot : public QToolButton {
public:
    explicit NavSlot(const QString &label, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace brivana
