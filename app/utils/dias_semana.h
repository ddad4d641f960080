#pragma once

// The days on which an academy group meets (a group's `dias_semana` text): read leniently,
// written in week order, and tested against a date.

#include <QString>
#include <QStringList>

#include <optional>

namespace brivana {

// Week order; ISO numbering, "Lunes" 1 to "Domingo" 7.
inline const QStringList kDiasSemana = {
    QStringLiteral("Lunes"),   QStringLiteral("Martes"),  QStringLiteral("Miércoles"),
    QStringLiteral("Jueves"),  QStringLiteral("Viernes"), QStringLiteral("Sábado"),
    QStringLiteral("Domingo"),
};

// The weekday names found in any case and with or without accents, or as three-letter
// abbreviations standing as whole words ("lun", "mié", ...). Ordered by first insertion:
// full names in week order, then days found only by abbreviation. None gives an empty list.
QStringList parseDiasSemana(const std::optional<QString> &texto);

// The known names of the set in week order, joined by ", "; anything else is left out.
QString formatDiasSemana(const QStringList &dias);

// Whether an ISO date ("yyyy-MM-dd", optionally followed by a time) falls on one of the
// days. An empty set, or a text that is not such a date, accepts every date.
bool fechaCoincideConDias(const QString &fecha, const QStringList &dias);

} // namespace brivana
