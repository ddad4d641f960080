#pragma once

// One casting's card in the castings list, painted by a delegate: the title with the state
// badge, up to three lines of details with their icons, and the description.

#include "screens/castings/casting_record.h"

#include <QAbstractItemDelegate>
#include <QRect>

#include <functional>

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
    // What the card of a casting needs, measured once per list (on the worker that indexes it).
    static casting::Medidas medir(const CastingRecord &c);
    // The height a card needs for its content in a cell of `width`.
    static int alturaPara(const casting::Medidas &m, int width);
    // From now on keeps the grid's rows as tall as the tallest card of the rows shown at the
    // grid's width, so no card carries an empty band; `medidas` gives a list position's
    // measures (none while there is no index). Call once the grid has its model.
    void seguirContenido(std::function<const casting::Medidas *(qsizetype)> medidas);
    casting::Tarjeta contenido(const QModelIndex &index) const;
    CastingCardGeometria geometria(const casting::Tarjeta &t, const QRect &cell) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _ajustarAlto();

    ui::CardGridView *_view;
    std::function<const casting::Medidas *(qsizetype)> _medidas;
    int _anchoMedido = -1;
};

} // namespace brivana
