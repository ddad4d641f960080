#pragma once

// The models list's logic: the people list reduced to the models, the keys the chips and the
// search read (taken once per list, on a worker), the grid's columns and a card's content.

#include "services/json.h"
#include "services/record_list.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace brivana::modelos {

// Filter keys, in the order of their chips.
inline const QStringList kFiltros = {QStringLiteral("todos"), QStringLiteral("con_foto"),
                                     QStringLiteral("sin_foto"), QStringLiteral("menores")};
inline const QStringList kEtiquetas = {QStringLiteral("Todos"), QStringLiteral("Con foto"),
                                       QStringLiteral("Sin foto"), QStringLiteral("Menores")};

// The rows whose `roles` list holds "modelo" exactly, in order; none when a row is not an
// object or its `roles` is neither a list, null nor missing.
RecordList::Ptr soloModelos(const RecordList::Ptr &personas);

// Columns for the width offered to the grid.
int columnas(int width);
// A card's height for its width: a width-to-height ratio of 0.72.
int altoTarjeta(int width);

struct Conteos {
    qsizetype todos = 0;
    qsizetype conFoto = 0;
    qsizetype sinFoto = 0;
    qsizetype menores = 0;
    qsizetype de(const QString &filtro) const;
};

class Indice {
public:
    Indice() = default;
    explicit Indice(const RecordList::Ptr &list);
    // Positions of the rows that pass the search (trimmed, lower case, inside "nombres
    // apellidos") and the filter key.
    QList<qsizetype> filtrar(const QString &busqueda, const QString &filtro) const;
    const Conteos &conteos() const { return _conteos; }
    const RecordList::Ptr &lista() const { return _lista; }

private:
    RecordList::Ptr _lista;
    std::vector<QString> _nombres;
    std::vector<quint8> _marcas; // bit 0: with photo, bit 1: minor
    Conteos _conteos;
};

// The key a chip sets: tapping the active one returns to "todos" ("Todos" always sets it).
QString siguienteFiltro(const QString &activo, const QString &tocado);

// What a card shows.
struct Tarjeta {
    QString nombre; // "—" when empty
    QString iniciales;
    QString foto; // the book photo, else the polaroid; empty: none
    bool menor = false;

    static Tarjeta de(const json::Object &p);
};

// The photo's address, relative paths resolved against the server.
QUrl direccionFoto(const json::Object &p);

} // namespace brivana::modelos
