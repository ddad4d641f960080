#pragma once

// One staff account's card in the users grid, painted by a delegate: the initials, the name,
// the e-mail, the role pill and the options button.

#include "services/json.h"

#include <QAbstractItemDelegate>
#include <QRect>
#include <QString>

namespace brivana {

namespace ui {
class CardGridView;
}

// What a card shows, read from the account.
struct UsuarioCardContenido {
    QString iniciales; // "?" when the name has none
    QString nombre;    // "—" when empty
    QString email;
    QString rolIcono;
    QString rolTexto; // upper case

    static UsuarioCardContenido de(const json::Object &usuario);
};

// Where the pieces of a card go inside its cell.
struct UsuarioCardGeometria {
    QRect avatar;
    QRect nombre;
    QRect email;
    QRect rol;
    QRect menu;

    static UsuarioCardGeometria de(const UsuarioCardContenido &c, const QRect &cell,
                                   const QFont &base);
};

class UsuarioCardDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit UsuarioCardDelegate(ui::CardGridView *view);

    // The card's role icon: a shield for "admin", a mortarboard for "docente", else a person.
    static QString iconForRole(const QString &rol);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    UsuarioCardContenido contenido(const QModelIndex &index) const;
    UsuarioCardGeometria geometria(const QModelIndex &index) const;
    QRect menuRect(const QRect &cell) const;

private:
    ui::CardGridView *_view;
};

} // namespace brivana
