#pragma once

// The portal's photo gallery (the polaroids, and the book of a model who is not a student):
// a header with the title and the count, then the photos in a grid of numbered tiles, or an
// empty state; and the castings section's fixed announcement.

#include "services/json.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QStackedLayout;

namespace brivana {
class BvEmptyState;
namespace ui {
class CardGridView;
class RecordListModel;
} // namespace ui
} // namespace brivana

namespace brivana::portal {

class Texto;

class GaleriaBrutalista : public QWidget {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<void>()>;

    GaleriaBrutalista(const QString &titulo, std::optional<QString> subtitulo,
                      std::optional<QString> nombre, Refresh onRefresh, QWidget *parent = nullptr);

    // The photos, in order; `loading` shows only the progress indicator.
    void setFotos(const json::Array &fotos, bool loading);
    void setNombre(const std::optional<QString> &nombre);

    int columnas() const;
    qsizetype cantidad() const { return _cantidad; }
    ui::CardGridView *grid() const { return _grid; }

    // Columns for a width inside the margins: tiles of at most 260, rounded up, at least 1.
    static int columnasPara(int anchoInterior);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _layout();
    void _placeHeader();

    Refresh _onRefresh;
    QStackedLayout *_stack;
    ui::CardGridView *_grid;
    ui::RecordListModel *_model;
    QWidget *_header;
    Texto *_nombre;
    Texto *_cuenta;
    BvEmptyState *_empty;
    qsizetype _cantidad = 0;
};

// The castings section: a camera in a gold circle and the announcement.
QWidget *castingsSection();

} // namespace brivana::portal
