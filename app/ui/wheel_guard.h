#pragma once

// A wheel turn over a select, spin box or slider that does not have the keyboard scrolls the
// page behind it and leaves the value alone; the control the user clicked or tabbed into still
// answers the wheel. One filter on the application watches every widget.

#include <QObject>

namespace brivana::ui {

class WheelGuard : public QObject {
    Q_OBJECT
public:
    // Once per application; later calls do nothing.
    static void install();
    // A select, spin box or slider (not a scroll bar).
    static bool guards(const QObject *object);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace brivana::ui
