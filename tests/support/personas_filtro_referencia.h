#pragma once

// The people filter written literally: every key read afresh for every person and every
// comparison. It is the reference that PersonasIndice is checked against in the tests and
// timed against in the benchmark; the application uses only the index.

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace brivana::referencia {

// Dimension keys in `ignorar` are left out of the test.
bool coincide(const PersonasFiltro &f, const PersonaRecord &p, const QSet<QString> &ignorar = {});
// Negative, zero or positive; a strict weak order in both directions.
int comparador(const PersonasFiltro &f, const PersonaRecord &a, const PersonaRecord &b);
// The matching persons in sort order; the input is left as it is.
QList<PersonaRecord> aplicar(const PersonasFiltro &f, const QList<PersonaRecord> &personas);
// Persons that pass every criterion but `dimension` and satisfy `pred`.
int contar(const PersonasFiltro &f, const QList<PersonaRecord> &personas, const QString &dimension,
           const std::function<bool(const PersonaRecord &)> &pred);
// Distinct non-empty capitalised values of `clave`, ordered by their norm.
QStringList opciones(const QList<PersonaRecord> &personas, const QString &clave);
// The sheet's counts, one contar pass per option.
PersonasConteos contarOpciones(const PersonasFiltro &f, const QList<PersonaRecord> &personas);

} // namespace brivana::referencia
