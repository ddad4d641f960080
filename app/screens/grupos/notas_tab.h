#pragma once

// The group detail's grades tab: each student's overall mean and, per semester, the mean of
// each area and of the semester; a card opens the student's academic record.

#include "services/json.h"

#include <QList>
#include <QWidget>

namespace brivana {

class NotasTab : public QWidget {
    Q_OBJECT
public:
    // `notas`: the reply's grade entries; `grupoFichaId`: the group's number.
    NotasTab(const QList<json::Object> &notas, qint64 grupoFichaId, QWidget *parent = nullptr);

private:
    qint64 _grupoFichaId;
};

} // namespace brivana
