#pragma once

// Input as the user gives it: a day clicked in a calendar's grid.

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QTableView>
#include <QTest>
#include <QWidget>

namespace brivana::test {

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
