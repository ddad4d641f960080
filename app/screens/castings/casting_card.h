#pragma once

// One casting's card in the castings list, painted by a delegate: the title with the state
// badge, up to three lines of details with their icons, and the description.

#include "screens/castings/casting_record.h"

#include <QAbstractItemDelegate>
#include <QRect>

namespace brivana {

namespace ui {
class CardGridView;
}

// Where the pieces of a card go inside its cell.
struct CastingCardGeometria {
    QRect titulo;
    QRect badge;
    QList<QRect> metaIconos;
    QList<QRect> meta;
    QRect descripcion; // empty without a description
};

class CastingCardDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit CastingCardDelegate(ui::CardGridView *view);

    // Tall enough for two title lines, three detail lines and two description lines.
    static int alturaTarjeta();
    casting::Tarjeta contenido(const QModelIndex &index) const;
    CastingCardGeometria geometria(const casting::Tarjeta &t, const QRect &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ui::CardGridView *_view;
};

} // namespace brivana
