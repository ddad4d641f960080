#pragma once

// The group detail's "Clases" tab: the group's sessions (its calendar's classes on its weekdays
// from its start date on), by default only those of its semester from today on, one card each.

#include "services/json.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace brivana {

class BvEmptyState;

namespace ui {
class CardGridView;
class RecordListModel;
} // namespace ui

class ClasesTab : public QWidget {
    Q_OBJECT
public:
    using Accion = std::function<void(const json::Object &clase)>;

    ClasesTab(const json::Object &data, bool esAdmin, Accion onEdit, Accion onDelete,
              QWidget *parent = nullptr);

    bool verTodo() const { return _verTodo; }
    void setVerTodo(bool on);
    ui::CardGridView *grid() const { return _grid; }
    ui::RecordListModel *model() const { return _model; }
    QString cabecera() const;
    // The edit and delete icons of a row, in the grid's viewport (empty for non-admins).
    QRect editRect(int row) const;
    QRect deleteRect(int row) const;

    // "Today", for the tests.
    static void setHoyParaPruebas(const QString &hoy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _rebuild();

    bool _esAdmin;
    Accion _onEdit;
    Accion _onDelete;
    bool _verTodo = false;
    QList<json::Object> _sesiones;
    QString _semestre;
    QString _hoy;
    QPoint _lastRelease;

    ui::CardGridView *_grid = nullptr;
    ui::RecordListModel *_model = nullptr;
    QWidget *_header = nullptr;
    QLabel *_headerText = nullptr;
    QPushButton *_toggle = nullptr;
    BvEmptyState *_sinProximas = nullptr;
    BvEmptyState *_sinClases = nullptr;
};

} // namespace brivana
