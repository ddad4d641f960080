#pragma once

// One person's card in the people grid, painted by a delegate: what it shows (read from
// the record), where each piece goes in a cell, and the painting itself.

#include "screens/personas/persona_record.h"
#include "widgets/card_paint.h"

#include <QAbstractItemDelegate>
#include <QIcon>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>

namespace brivana {

namespace ui {
class CardGridView;
}

// What a card shows, read once from the person.
struct PersonaCardContenido {
    struct Badge {
        QString texto;
        QString tooltip;
        QString icono; // empty: none
        QColor fg;
        QColor bg;
    };
    struct Tag {
        QString texto;
        enum Kind { Rol, Grupo, Graduado } kind = Rol;
    };
    QString nombre; // "—" when empty
    QString iniciales;
    bool menor = false;
    QList<Tag> tags;
    QString contacto;
    QString contactoIcono;
    bool sinContacto = false;
    QList<Badge> badges;
    bool conGrupo = false;

    static PersonaCardContenido de(const PersonaRecord &p);
};

// The picture address: for a model the book photo first, for anyone else the polaroid;
// relative paths are resolved against the server.
QUrl direccionFotoPersona(const PersonaRecord &p);

// Where the pieces of a card go inside its cell.
struct PersonaCardGeometria {
    QRect check; // empty outside selection mode
    QRect thumb;
    QRect nombre;
    QRect menor; // empty without the pill
    QList<QRect> tags;
    QRect contactoIcono;
    QRect contacto;
    QList<QRect> badges;
    QRect menu; // empty without a menu

    static PersonaCardGeometria de(const PersonaCardContenido &c, const QRect &cell,
                                   bool seleccionando, bool conMenu, const QFont &base);
};

class PersonaCardDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    struct Estado {
        bool seleccionando = false;
        bool seleccionada = false;
        bool conMenu = false;
    };
    using EstadoDe = std::function<Estado(const QModelIndex &)>;

    PersonaCardDelegate(ui::CardGridView *view, EstadoDe estado);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // What the card of this row shows and where, as painted.
    PersonaCardContenido contenido(const QModelIndex &index) const;
    PersonaCardGeometria geometria(const QModelIndex &index) const;
    // The menu button of a row, in viewport coordinates (empty: none).
    QRect menuRect(const QModelIndex &index, const QRect &cell) const;

private:
    ui::CardGridView *_view;
    EstadoDe _estado;
};

} // namespace brivana
