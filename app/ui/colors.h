#pragma once

// Colours the toolkit layer paints with, taken from the theme of the widget drawn.

#include <QColor>

class QWidget;

namespace brivana::ui {

QColor surfaceColor(const QWidget *w);
QColor onSurfaceColor(const QWidget *w);
QColor barrierColor();
QColor errorRed();
QColor accentColor(const QWidget *w);

} // namespace brivana::ui
