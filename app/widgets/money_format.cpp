#include "widgets/money_format.h"

namespace brivana {

QString moneyFormat(qint64 pesos)
{
    // Through unsigned so the most negative amount has an absolute value too.
    const quint64 magnitude = pesos < 0 ? 0 - quint64(pesos) : quint64(pesos);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += digits.at(i);
    }
    return (pesos < 0 ? QStringLiteral("-$ ") : QStringLiteral("$ ")) + grouped;
}

} // namespace brivana
