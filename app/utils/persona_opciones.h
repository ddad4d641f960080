#pragma once

// Normalising and checking what staff and portal users type into a person's record:
// option matching, age, social-network links, e-mail addresses, weight and height.

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivana {

// The option, as written in the list, whose folded form (lower case, trimmed, without
// the accents of á é í ó ú ñ) equals the folded value or differs from it by a final "s".
// None when the value folds to empty or nothing matches.
std::optional<QString> matchOpcion(const QStringList &opciones, const QString &valor);

// Age in whole years on `hoy`. Someone born on 29 February turns a year older on
// 1 March in common years. An invalid date of birth gives 0.
int edadDe(const QDate &nacimiento, const QDate &hoy = QDate::currentDate());
bool esMenorDeEdad(const QDate &nacimiento, const QDate &hoy = QDate::currentDate());

// A full address as typed (with "https://" added when the scheme is missing), or a handle
// ("@usuario") turned into `prefijo` + the handle without "@" and spaces. Blank gives "".
QString normalizarRed(const QString &texto, const QString &prefijo);

// One "@", no blanks, and a dot after the "@" with text on both sides; outer blanks ignored.
bool esCorreoValido(const QString &texto);

// Weight in kilograms: a comma read as the decimal point, a whole number without decimals,
// anything else as typed.
QString formatPeso(const QString &texto);

// Height in metres with two decimals; a plain number of 50 or more is taken as centimetres.
// Text that is not a number comes back trimmed.
QString formatEstatura(const QString &texto);

} // namespace brivana
