#pragma once

// Input as the user gives it: a wheel turn that the window system hands to the window, and a
// day clicked in a calendar's grid.

#include <QAbstractItemModel>
#include <QApplication>
#include <QCalendarWidget>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

namespace brivana::test {

// A notch of the wheel (down for a negative count) over `pos` of `widget`, delivered to its
// window as a spontaneous event: the application finds the widget under the pointer, gives
// wheel focus and passes an ignored turn to the parents, as with a real mouse.
inline bool turnWheel(QWidget *widget, QPoint pos, int notches = -1)
{
    QWidget *top = widget->window();
    QWindow *window = top->windowHandle();
    if (!window)
        return false;
    const QPointF local = widget->mapTo(top, QPointF(pos));
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // sendEvent would mark it as sent by the program, which the application never propagates.
    QCoreApplication::instance()->notify(window, &wheel);
    return true;
}

// Clicks `day` of the month the calendar shows. The grid also shows the ends of the months
// around it: days up to 14 come first in the shown month, later days last.
inline bool clickCalendarDay(QCalendarWidget *calendar, int day)
{
    auto *view = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
    if (!view)
        return false;
    QAbstractItemModel *model = view->model();
    QModelIndex found;
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c) {
            const QModelIndex i = model->index(r, c);
            bool isNumber = false;
            if (model->data(i).toString().toInt(&isNumber) == day && isNumber &&
                (!found.isValid() || day >= 15))
                found = i;
        }
    if (!found.isValid())
        return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found).center());
    return true;
}

} // namespace brivana::test
