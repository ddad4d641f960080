#pragma once

// The group detail's grades tab: each student's overall mean and, per semester, the mean of
// each area and of the semester; a card opens the student's academic record. Cards are made a
// page at a time as the list is scrolled.

#include "screens/grupos/notas_reglas.h"
#include "services/json.h"

#include <QList>
#include <QWidget>

#include <memory>

namespace brivana::academia {
class ListaPorPaginas;
}

namespace brivana {

class NotasTab : public QWidget {
    Q_OBJECT
public:
    // `notas`: the reply's grade entries; `grupoFichaId`: the group's number.
    NotasTab(const QList<json::Object> &notas, qint64 grupoFichaId, QWidget *parent = nullptr);
    // From the students' summaries worked out before; `hayNotas`: the reply had grade entries.
    NotasTab(std::shared_ptr<const QList<notas::Resumen>> resumenes, bool hayNotas,
             qint64 grupoFichaId, QWidget *parent = nullptr);

    // How many cards are made so far; the rest follow as the list is scrolled.
    qsizetype cardsMade() const;

private:
    qint64 _grupoFichaId;
    std::shared_ptr<const QList<notas::Resumen>> _resumenes;
    academia::ListaPorPaginas *_paginas = nullptr;
};

} // namespace brivana
