/*
 * Compares the width of a widget's window, not of the widget itself, with the breakpoint; exactly
 * 900 is already wide.
 */
#include "utils/responsive.h"

#include <QWidget>

namespace brivana {

bool isMobileWidth(qreal width)
{
    return width < kMobileBreakpoint;
}

bool isMobile(const QWidget *w)
{
    if (!w)
        return false;
    return isMobileWidth(w->window()->width());
}

} // namespace brivana
