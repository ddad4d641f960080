#pragma once

#include <QString>

namespace brivana {

// Whole pesos as "$ 1.234.567" ("-$ 2.500" when negative), no decimals.
QString moneyFormat(qint64 pesos);

} // namespace brivana
