#pragma once

// Colour tokens of the class cards, the same in both themes.

#include <QRgb>

namespace brivana::AppColors {

// A class's focus badge: "Expresión" indigo, any other focus sky blue.
inline constexpr QRgb enfoqueExpresion = 0xFF6366F1;
inline constexpr QRgb enfoqueOtro = 0xFF0EA5E9;

} // namespace brivana::AppColors
