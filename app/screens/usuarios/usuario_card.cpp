/*
 * Paints account cards for a grid view and answers their tooltips. Data runs one way: a record
 * becomes display strings, and those strings with a cell rectangle and the view's font become the
 * rectangles of the card's pieces. Painting and tooltip hit-testing go through the same two steps,
 * so a hover area matches what is drawn there. Nothing is cached between calls; the view supplies
 * the font, the cell rectangles and the hover progress.
 */
#include "screens/usuarios/usuario_card.h"

#include "screens/usuarios/usuarios_datos.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "widgets/card_paint.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace brivana {

namespace {

constexpr int kInset = 14;
constexpr int kAvatar = 46;
constexpr int kAvatarGap = 14;
constexpr int kLineGap = AppMetrics::space4;

QFont nameFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(CardMetrics::nameFontSize);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont emailFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(CardMetrics::contactFontSize);
    return f;
}

// Gives null for an invalid index or a model of another class, so callers check the result before
// asking for a record.
const ui::RecordListModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const ui::RecordListModel *>(index.model());
}

} // namespace

UsuarioCardContenido UsuarioCardContenido::de(const json::Object &u)
{
    UsuarioCardContenido c;
    const QString nombre = json::text(u, "nombre");
    c.iniciales = initialsOf(nombre);
    if (c.iniciales.isEmpty())
        c.iniciales = QStringLiteral("?");
    c.nombre = nombre.isEmpty() ? QStringLiteral("—") : nombre;
    c.email = json::text(u, "email");
    // The icon is chosen from the raw role code, while the pill's text comes from the label
    // function, so rewording a label cannot change the icon.
    c.rolIcono = UsuarioCardDelegate::iconForRole(json::text(u, "rol"));
    c.rolTexto = etiquetaRol(u).toUpper();
    return c;
}

UsuarioCardGeometria UsuarioCardGeometria::de(const UsuarioCardContenido &c, const QRect &cell,
                                              const QFont &base)
{
    using namespace CardMetrics;
    UsuarioCardGeometria g;
    // The right inset is half the left one. In a cell 300 wide starting at 0, the avatar covers 14
    // to 59, the text starts at 59 + 1 + 14 = 74, and the menu button's last pixel is 292.
    const QRect in = cell.adjusted(kInset, 0, -kInset / 2, 0);
    // QRect::center() rounds down for even heights, hence the + 1. In a cell 100 high from 0, the
    // centre is 49 and the avatar starts at 49 - 23 + 1 = 27, leaving 27 pixels above and below.
    g.avatar = QRect(in.left(), in.center().y() - kAvatar / 2 + 1, kAvatar, kAvatar);
    g.menu = QRect(in.right() + 1 - menuButtonSize, in.center().y() - menuButtonSize / 2 + 1,
                   menuButtonSize, menuButtonSize);
    const int x = g.avatar.right() + 1 + kAvatarGap;
    // A cell too narrow for avatar and menu gives a zero-width text column instead of a negative
    // one.
    const int w = std::max(0, g.menu.left() - x);
    const int nameH = QFontMetrics(nameFont(base)).height();
    const int emailH = QFontMetrics(emailFont(base)).height();
    // Name and e-mail sit half a gap apart, the pill a full gap below them. The three are centred
    // as one block, so a change to this sum must be repeated in the steps of y.
    const int total = nameH + kLineGap / 2 + emailH + kLineGap + pillHeight;
    int y = in.top() + (in.height() - total) / 2;
    g.nombre = QRect(x, y, w, nameH);
    y += nameH + kLineGap / 2;
    g.email = QRect(x, y, w, emailH);
    y += emailH + kLineGap;
    const int pill = pillWidth(pillFont(base), c.rolTexto, true);
    // A long role label cannot push the pill under the menu button: its width stops at that of the
    // text column.
    g.rol = QRect(x, y, std::min(pill, w), pillHeight);
    return g;
}

UsuarioCardDelegate::UsuarioCardDelegate(ui::CardGridView *view)
    : QAbstractItemDelegate(view)
    , _view(view)
{}

QString UsuarioCardDelegate::iconForRole(const QString &rol)
{
    if (rol == QLatin1String("admin"))
        return QStringLiteral("shield");
    if (rol == QLatin1String("docente"))
        return QStringLiteral("school");
    return QStringLiteral("person");
}

UsuarioCardContenido UsuarioCardDelegate::contenido(const QModelIndex &index) const
{
    const auto *m = modelOf(index);
    // Without a usable model the content stays wholly empty; the "?" and "—" fallbacks apply just
    // to real records.
    return m ? UsuarioCardContenido::de(m->record(index.row())) : UsuarioCardContenido{};
}

UsuarioCardGeometria UsuarioCardDelegate::geometria(const QModelIndex &index) const
{
    // Takes the cell from the view by row, for use outside painting, where no style option
    // provides a rectangle.
    return UsuarioCardGeometria::de(contenido(index), _view->cellRect(index.row()), _view->font());
}

QRect UsuarioCardDelegate::menuRect(const QRect &cell) const
{
    // The menu button's place depends on the cell alone, so empty content is enough and no record
    // is read.
    return UsuarioCardGeometria::de({}, cell, _view->font()).menu;
}

void UsuarioCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto *m = modelOf(index);
    if (!m)
        return;
    const Palette &pal = AppTheme::of(_view);
    const UsuarioCardContenido c = UsuarioCardContenido::de(m->record(index.row()));
    const QFont base = _view->font();
    const UsuarioCardGeometria g = UsuarioCardGeometria::de(c, option.rect, base);

    // The frame: the outline turns gold while the pointer is over the card.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const qreal hover = _view->hoverProgress(index.row());
    p->setPen(QPen(
        mixColors(pal.outline, AppTheme::withOpacity(pal.gold, AppOpacity::edgeChosen), hover), 1));
    p->setBrush(pal.surface);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it crisp under
    // antialiasing and inside the cell.
    p->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), AppMetrics::cardRadius,
                       AppMetrics::cardRadius);

    // The initials in a gold-tinted circle.
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::withOpacity(pal.gold, AppOpacity::tintChosen));
    p->drawEllipse(g.avatar);
    QFont fi = base;
    fi.setPixelSize(qRound(AppTextSize::initialsSmall));
    fi.setBold(true);
    p->setFont(fi);
    p->setPen(pal.gold);
    p->drawText(g.avatar, Qt::AlignCenter, c.iniciales);

    const QFont nf = nameFont(base);
    p->setFont(nf);
    p->setPen(pal.foreground);
    p->drawText(g.nombre, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(nf).elidedText(c.nombre, Qt::ElideRight, g.nombre.width()));
    const QFont ef = emailFont(base);
    p->setFont(ef);
    p->setPen(pal.muted);
    p->drawText(g.email, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(ef).elidedText(c.email, Qt::ElideRight, g.email.width()));
    // Restored before the pill, focus ring and menu icon, so those helpers start from the painter
    // state the view handed over.
    p->restore();

    paintPill(*p, g.rol, c.rolTexto,
              {pal.foreground,
               AppTheme::withOpacity(pal.foreground, AppOpacity::press),
               {},
               AppIcons::icon(c.rolIcono, pal.gold)},
              pillFont(base));

    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(*p, option.rect, pal);
    const int icon = CardMetrics::menuIconSize;
    const QRectF mi(g.menu.center().x() - icon / 2.0 + 0.5, g.menu.center().y() - icon / 2.0 + 0.5,
                    icon, icon);
    AppIcons::paint(*p, mi, AppIcons::icon(QStringLiteral("more_vert"), pal.muted), pal.muted);
}

QSize UsuarioCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The index is ignored: all cells share the first cell's width and the common row height.
    return {_view->cellRect(0).width(), _view->rowHeight()};
}

bool UsuarioCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractItemDelegate::helpEvent(event, view, option, index);
    // Rebuilt from option.rect exactly as in paint(), so the tested areas follow the visible card.
    // The e-mail tip carries the full address, which the card may have shortened.
    const UsuarioCardContenido c = contenido(index);
    const UsuarioCardGeometria g = UsuarioCardGeometria::de(c, option.rect, _view->font());
    QString tip;
    if (g.menu.contains(event->pos()))
        tip = QStringLiteral("Opciones");
    else if (g.email.contains(event->pos()))
        tip = c.email;
    // Elsewhere on the card, or over an empty e-mail, an earlier tip is hidden. Returning true
    // marks the event as handled.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport());
    return true;
}

} // namespace brivana
