/*
 * Each widget-taking function looks its colour up again on every call, while the error and barrier
 * colours are fixed constants, the same under any theme.
 */
#include "ui/colors.h"

#include "theme/app_theme.h"

#include <QWidget>

namespace brivana::ui {

QColor surfaceColor(const QWidget *w)
{
    return AppTheme::of(w).surface;
}

QColor onSurfaceColor(const QWidget *w)
{
    return AppTheme::of(w).foreground;
}

QColor errorRed()
{
    return QColor::fromRgba(AppColors::error);
}

QColor accentColor(const QWidget *w)
{
    return AppTheme::of(w).gold;
}

QColor barrierColor()
{
    return QColor::fromRgba(AppColors::barrier);
}

} // namespace brivana::ui
