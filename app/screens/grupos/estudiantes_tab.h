#pragma once

// The group detail's "Estudiantes" tab: the group's information card, then one row per enrolled
// student in a grid. A row opens the person's detail (or the academic record when the student
// names no person); its school button opens the academic record.

#include "services/json.h"

#include <QWidget>

namespace brivana {

namespace ui {
class CardGridView;
class RecordListModel;
} // namespace ui

class EstudiantesTab : public QWidget {
    Q_OBJECT
public:
    // `data`: the detail's reply (empty before a good one); `grupo`: the map the detail was
    // opened with.
    EstudiantesTab(const json::Object &data, const json::Object &grupo, QWidget *parent = nullptr);

    ui::CardGridView *grid() const { return _grid; }
    ui::RecordListModel *model() const { return _model; }
    // The school button of a row, in the grid's viewport.
    QRect fichaRect(int row) const;

    // The group shown: the reply's, else the one the detail was opened with.
    static json::Object grupoDe(const json::Object &data, const json::Object &grupo);

    // Opens what a tap on the row opens.
    void abrirFila(int row);
    void abrirFicha(int row);

signals:
    // `persona`: a map of `id` (integer) and `nombres`.
    void personaPedida(const json::Object &persona);
    void fichaPedida(qint64 estudianteId, qint64 grupoFichaId, const QString &nombre);

private:
    QString _nombre(int row) const;

    qint64 _grupoFichaId = 0;
    ui::CardGridView *_grid = nullptr;
    ui::RecordListModel *_model = nullptr;
};

} // namespace brivana
