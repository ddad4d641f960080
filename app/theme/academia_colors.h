#pragma once

// Colours of the academy's screens (groups, attendance, grades) that the palette lacks.

#include <QColor>

namespace brivana::AcademiaColors {

// The strip above an attendance list and the band of the academic record, dark theme.
inline constexpr QRgb bandaOscura = 0xFF101010;
// The pill of the next class.
inline constexpr QRgb proxima = 0xFF3B82F6;
inline constexpr QRgb onPill = 0xFFFFFFFF;

} // namespace brivana::AcademiaColors
