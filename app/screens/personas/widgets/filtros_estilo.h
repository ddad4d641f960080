#pragma once

// Small style-sheet helpers shared by the filters bar and the filters sheet.

#include <QColor>
#include <QString>

namespace brivana {

// A colour as a style-sheet value, alpha included.
inline QString cssColor(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alphaF(), 0, 'f', 3);
}

} // namespace brivana
