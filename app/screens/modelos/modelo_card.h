#pragma once

// One model's card in the models grid, painted by a delegate: the photo covering the card
// (or a tinted ground with the initials), the name over a shade along the bottom, the
// "MENOR" pill, and a frame that lights up and rises under the pointer.

#include "screens/modelos/modelos_filtro.h"

#include <QAbstractItemDelegate>
#include <QSize>

namespace brivana {

namespace ui {
class CardGridView;
}

class ModeloCardDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    // The size the photos are kept at: the largest card the grid lays out at common widths.
    static constexpr QSize kFoto{260, 361};

    explicit ModeloCardDelegate(ui::CardGridView *view);

    modelos::Tarjeta contenido(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ui::CardGridView *_view;
};

} // namespace brivana
