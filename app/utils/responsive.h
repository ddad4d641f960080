#pragma once

// The one breakpoint between the narrow and wide layouts.

#include <QtGlobal>

class QWidget;

namespace brivana {

// Logical pixels; narrower windows use the narrow layout.
inline constexpr qreal kMobileBreakpoint = 900;

bool isMobileWidth(qreal width);

// Whether the top-level window holding `w` is narrower than the breakpoint. No widget
// counts as wide.
bool isMobile(const QWidget *w);

} // namespace brivana
