/*
 * Turns a person's record into a painted card of the grid in three steps: the record is read into
 * plain content, the content and the cell give the rectangles, and the painting fills them.
 * Painting, hit testing and tooltips go through the same geometry, so what is clicked is what is
 * seen. The lists of pills and badges in the geometry run parallel to those in the content and are
 * paired by index. A card at rest is painted through a piece keyed by all it shows; a hovered or
 * fading one is drawn directly.
 */
#include "screens/personas/persona_card.h"

#include "screens/personas/personas_filtro.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <memory>

namespace brivana {

namespace {

using namespace CardMetrics;

// The colour is taken by value so that the theme's own colour is left as it is.
QColor alpha(QColor c, qreal a)
{
    return AppTheme::withOpacity(std::move(c), a);
}

// The same font measures the name in the geometry and draws it, so the width reserved matches the
// text.
QFont nameFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(nameFontSize);
    f.setBold(true);
    return f;
}

QFont contactFont(const QFont &base, bool italic)
{
    QFont f = base;
    f.setPixelSize(contactFontSize);
    f.setItalic(italic);
    return f;
}

// The fields run text, fill, border and icon. A role is a faint fill without a border, a group is
// a border without a fill, and the graduate pill is tinted gold with a school icon, which is why
// the geometry measures only that kind with room for an icon.
PillStyle tagStyle(const PersonaCardContenido::Tag &t, const Palette &pal)
{
    const QColor fg = alpha(pal.foreground, 0.75);
    switch (t.kind) {
    case PersonaCardContenido::Tag::Rol:
        return {fg, alpha(pal.foreground, 0.07), {}, {}};
    case PersonaCardContenido::Tag::Grupo:
        return {fg, Qt::transparent, pal.outline, {}};
    case PersonaCardContenido::Tag::Graduado:
        return {pal.graduadoText,
                alpha(pal.gold, AppOpacity::tintChosen),
                {},
                AppIcons::icon(QStringLiteral("school"), pal.gold)};
    }
    return {};
}

// The options button at the right end of a cell, vertically centred.
QRect botonMenu(const QRect &cell)
{
    // QRect::right() is the last pixel inside, hence the + 1 for the true edge. center() rounds
    // towards the top on an even height, and the other + 1 makes up for it: 40 high from 0 has its
    // centre at 19, so a button of 20 starts at 10 and leaves 10 above and below.
    const QRect in = cell.adjusted(inset, inset, -inset, -inset);
    return QRect(in.right() + 1 - menuButtonSize, in.center().y() - menuButtonSize / 2 + 1,
                 menuButtonSize, menuButtonSize);
}

// Null when the index is invalid or belongs to another kind of model; the callers test for it.
const ui::RecordListModel *modelOf(const QModelIndex &index)
{
    return qobject_cast<const ui::RecordListModel *>(index.model());
}

} // namespace

QUrl direccionFotoPersona(const PersonaRecord &p)
{
    const QString book = json::text(p, "foto_book_principal");
    const QString polaroid = json::text(p, "foto_principal");
    const bool modelo = PersonasFiltro::roles(p).contains(kRolModelo);
    // Either kind falls back on the other: a model with only a polaroid gets the polaroid, and the
    // address is empty only when both are.
    const QString addr =
        modelo ? (book.isEmpty() ? polaroid : book) : (polaroid.isEmpty() ? book : polaroid);
    if (addr.isEmpty())
        return {};
    // The slash added to the base keeps its last segment when the path is resolved: a base ending
    // in /app with fotos/1.jpg gives /app/fotos/1.jpg, where without it app would be replaced. A
    // path that starts with a slash replaces the base's whole path.
    QUrl url(addr);
    // Paths are relative to the server.
    if (url.isRelative())
        url = QUrl(AuthService::instance().baseUrl() + QLatin1Char('/')).resolved(url);
    return url;
}

PersonaCardContenido PersonaCardContenido::de(const PersonaRecord &p)
{
    PersonaCardContenido c;
    const QString nombre = persona::nombreCompleto(p);
    c.nombre = nombre.isEmpty() ? QStringLiteral("—") : nombre;
    // Taken from the real name, not from the dash that stands in for an empty one.
    c.iniciales = initialsOf(nombre);
    c.menor = json::isTrue(p, "es_menor_edad");
    const QStringList roles = PersonasFiltro::roles(p);
    for (const QString &r : roles)
        c.tags.append({r.toUpper(), Tag::Rol});
    const QString grupo = json::text(p, "grupo_nombre");
    if (!grupo.isEmpty()) {
        // The graduate pill is added only after a group pill, so it never appears without the
        // group's name beside it.
        c.tags.append({grupo.toUpper(), Tag::Grupo});
        if (json::isTrueOr1(p, "grupo_graduado"))
            c.tags.append({QStringLiteral("GRADUADO"), Tag::Graduado});
    }
    // Decided by the group's id, apart from the name that decides the pill.
    c.conGrupo = PersonasFiltro::grupoId(p).has_value();

    const QString correo = json::text(p, "correo");
    const QString telefono = json::text(p, "telefono");
    // One line of contact: the mail address wins, the phone comes next, and with neither a fixed
    // text is shown and flagged so that it is drawn faint and in italics.
    if (!correo.isEmpty()) {
        c.contacto = correo;
        c.contactoIcono = QStringLiteral("mail");
    } else if (!telefono.isEmpty()) {
        c.contacto = telefono;
        c.contactoIcono = QStringLiteral("phone");
    } else {
        c.contacto = QStringLiteral("Sin contacto");
        c.contactoIcono = QStringLiteral("person");
        c.sinContacto = true;
    }

    // The order of these calls is the order on the card from left to right. The fill is made
    // translucent by `a`, while the text and the icon keep the full colour.
    const auto badge = [&](const QString &t, QRgb fg, QRgb fill, qreal a, const QString &icon,
                           const QString &tip) {
        const QColor f = QColor::fromRgba(fg);
        c.badges.append({t, tip, icon, f, alpha(QColor::fromRgba(fill), a)});
    };
    if (!json::text(p, "foto_principal").isEmpty())
        badge(QStringLiteral("P"), AppColors::polaroidBadge, AppColors::polaroidBadge,
              AppOpacity::tintChecked, QStringLiteral("badge"), QStringLiteral("Tiene polaroid"));
    if (!json::text(p, "foto_book_principal").isEmpty())
        badge(QStringLiteral("B"), AppColors::bookBadge, AppColors::bookBadge,
              AppOpacity::tintChecked, QStringLiteral("photo_library"),
              QStringLiteral("Tiene book"));
    if (roles.contains(kRolModelo)) {
        if (json::isTrueOr1(p, "es_new_face"))
            badge(QStringLiteral("NF"), AppColors::newFaceText, AppColors::newFaceFill, 0.20,
                  QStringLiteral("auto_awesome"), QStringLiteral("New Face"));
        // An empty or blank division counts as Mujer and gives M. The comparison is exact, so
        // Hombre gives H and any other text gives A, with the text itself in the tooltip.
        QString division = json::text(p, "division").trimmed();
        if (division.isEmpty())
            division = QStringLiteral("Mujer");
        const QString letra = division == QLatin1String("Mujer")    ? QStringLiteral("M")
                              : division == QLatin1String("Hombre") ? QStringLiteral("H")
                                                                    : QStringLiteral("A");
        badge(letra, AppColors::divisionText, AppColors::divisionFill, 0.18, {},
              QStringLiteral("División: ") + division);
    }
    return c;
}

PersonaCardGeometria PersonaCardGeometria::de(const PersonaCardContenido &c, const QRect &cell,
                                              bool seleccionando, bool conMenu, const QFont &base)
{
    PersonaCardGeometria g;
    const QRect in = cell.adjusted(inset, inset, -inset, -inset);
    // x moves right past each piece, and `right` moves left past the menu button; what lies
    // between them is the text column.
    int x = in.left();
    if (seleccionando) {
        g.check = QRect(x, in.center().y() - checkSize / 2 + 1, checkSize, checkSize);
        x += checkSize + 4;
    }
    g.thumb = QRect(x, in.center().y() - thumbSize / 2 + 1, thumbSize, thumbSize);
    x += thumbSize + 12;
    int right = in.right() + 1;
    if (conMenu) {
        g.menu = botonMenu(cell);
        right = g.menu.left();
    }
    const int colW = std::max(0, right - x);

    const QFont nf = nameFont(base);
    const QFont pf = pillFont(base);
    const QFontMetrics nfm(nf);
    const int nameH = nfm.height();
    const int contactH = std::max(contactIconSize, pillHeight);
    const bool conTags = !c.tags.isEmpty();
    // The lines are summed first so that the block can be centred as a whole: a card without pills
    // leaves out their row and its gap of 4, and its name and contact move closer to the middle.
    const int total = nameH + 4 + (conTags ? pillHeight + 4 : 0) + contactH;
    int y = in.top() + (in.height() - total) / 2;

    // The name, cut to leave room for the pill after it.
    const int menorW = c.menor ? pillWidth(pf, QStringLiteral("MENOR"), false) : 0;
    // The pill follows the name's real end, not the end of its room. In a column of 200 with a
    // pill of 50 the room is 144: a name 90 wide puts the pill at 97, and one too long for the
    // room puts it at 150, ending exactly at 200.
    const int nameRoom = std::max(0, colW - (c.menor ? menorW + 6 : 0));
    const int nameW = std::min(nameRoom, textWidth(nf, c.nombre) + 1);
    g.nombre = QRect(x, y, nameRoom, nameH);
    if (c.menor)
        g.menor =
            QRect(x + nameW + 6, y + (nameH - pillHeight) / 2, std::min(menorW, colW), pillHeight);
    y += nameH + 4;

    if (conTags) {
        QList<int> wants;
        int grupo = -1;
        for (qsizetype i = 0; i < c.tags.size(); ++i) {
            const auto &t = c.tags[i];
            if (t.kind == PersonaCardContenido::Tag::Grupo)
                grupo = int(i);
            wants.append(pillWidth(pf, t.texto, t.kind == PersonaCardContenido::Tag::Graduado));
        }
        // The group's name gives way first, so the gold pill after it keeps its place.
        const QList<int> widths = fitTags(wants, colW, grupo);
        int tx = x;
        for (int w : widths) {
            // A pill left without width still gets an empty rectangle, so that g.tags[i] keeps
            // matching c.tags[i]; the painting skips it.
            g.tags.append(w > 0 ? QRect(tx, y, w, pillHeight) : QRect());
            if (w > 0)
                tx += w + tagSpacing;
        }
        y += pillHeight + 4;
    }

    // The contact line: icon, text, then the badges at its right end.
    g.contactoIcono =
        QRect(x, y + (contactH - contactIconSize) / 2, contactIconSize, contactIconSize);
    int bx = x + colW;
    QList<QRect> badges;
    // Placed from the right edge inwards, last badge first, and prepended so that the indexes
    // match c.badges. With the edge at 300 and widths of 20 and 30 the second takes 270 to 300,
    // the first 244 to 264, and the contact text ends at 238.
    for (auto it = c.badges.crbegin(); it != c.badges.crend(); ++it) {
        const int w = pillWidth(pf, it->texto, !it->icono.isEmpty());
        bx -= w;
        badges.prepend(QRect(bx, y + (contactH - pillHeight) / 2, w, pillHeight));
        bx -= 6;
    }
    g.badges = badges;
    const int tx = g.contactoIcono.right() + 1 + 6;
    g.contacto = QRect(tx, y, std::max(0, bx - tx), contactH);
    return g;
}

PersonaCardDelegate::PersonaCardDelegate(ui::CardGridView *view, EstadoDe estado)
    : QAbstractItemDelegate(view)
    , _view(view)
    , _estado(std::move(estado))
{}

// An index of another model gives empty content rather than a failure.
PersonaCardContenido PersonaCardDelegate::contenido(const QModelIndex &index) const
{
    const auto *m = modelOf(index);
    if (!m)
        return {};
    return PersonaCardContenido::de(m->record(index.row()));
}

PersonaCardGeometria PersonaCardDelegate::geometria(const QModelIndex &index) const
{
    const Estado e = _estado ? _estado(index) : Estado{};
    return PersonaCardGeometria::de(contenido(index), _view->cellRect(index.row()), e.seleccionando,
                                    e.conMenu, _view->font());
}

// Asks only for the state and skips the record and the fonts, yet uses the same rectangle as the
// full geometry.
QRect PersonaCardDelegate::menuRect(const QModelIndex &index, const QRect &cell) const
{
    const Estado e = _estado ? _estado(index) : Estado{};
    return e.conMenu ? botonMenu(cell) : QRect();
}

namespace {

// What a card is drawn from, held by value: a card kept for later is drawn from it after the
// paint that asked for it has returned.
struct Tarjeta {
    PersonaCardContenido c;
    PersonaCardDelegate::Estado e;
    bool conFoto = false;
    QPixmap foto;
    Palette pal;
    QFont base;

    // Everything the card at rest shows besides its cell's size: its texts, its state, its
    // photo and the theme's colours it is drawn in.
    PieceKey clave() const
    {
        // Whatever the painting of a card at rest reads has to be in this key; a value left out
        // would let an old picture be shown after it changed. The tooltips are not drawn, and
        // hover and opacity are fixed at rest, so they stay out.
        PieceKey k("persona");
        k.add(c.nombre).add(c.iniciales).add(c.contacto).add(c.contactoIcono);
        // One bit for each flag: a minor, chosen in selection mode and with a photo, is 1 + 4 + 8
        // + 32 = 45.
        k.add(qint64(c.menor) | qint64(c.sinContacto) << 1 | qint64(e.seleccionando) << 2 |
              qint64(e.seleccionada) << 3 | qint64(e.conMenu) << 4 | qint64(conFoto) << 5);
        // The counts go in before the entries, which marks where the pills end and the badges
        // begin.
        k.add(qint64(c.tags.size()));
        for (const auto &t : c.tags)
            k.add(t.texto).add(qint64(t.kind));
        k.add(qint64(c.badges.size()));
        for (const auto &b : c.badges)
            k.add(b.texto).add(b.icono).add(b.fg).add(b.bg);
        k.add(foto.cacheKey()).add(base);
        for (const QColor &col : {pal.surface, pal.outline, pal.gold, pal.foreground, pal.muted,
                                  pal.graduadoText, pal.thumbFill, pal.inkOnGold})
            k.add(col);
        return k;
    }

    // The card in `cell`; the geometry of its pieces when asked for.
    void pintar(QPainter &q, const QRect &cell, qreal hover, qreal opacity,
                PersonaCardGeometria *out = nullptr) const
    {
        const PersonaCardGeometria g =
            PersonaCardGeometria::de(c, cell, e.seleccionando, e.conMenu, base);
        const QFont pf = pillFont(base);
        paintCardFrame(q, cell, hover, e.seleccionada, pal);
        if (!g.check.isEmpty())
            paintCheck(q, g.check, e.seleccionada, pal);
        if (conFoto)
            paintThumbPhoto(q, g.thumb, foto, opacity);
        else
            paintThumbFallback(q, g.thumb, c.iniciales, pal, base);

        paintTextLine(q, g.nombre, c.nombre, nameFont(base), pal.foreground);
        if (!g.menor.isEmpty())
            paintPill(q, g.menor, QStringLiteral("MENOR"), {pal.surface, pal.foreground, {}, {}},
                      pf);
        for (qsizetype i = 0; i < g.tags.size(); ++i)
            if (!g.tags[i].isEmpty())
                paintPill(q, g.tags[i], c.tags[i].texto, tagStyle(c.tags[i], pal), pf);

        AppIcons::paint(q, g.contactoIcono, AppIcons::icon(c.contactoIcono, pal.muted), pal.muted);
        paintTextLine(q, g.contacto, c.contacto, contactFont(base, c.sinContacto),
                      c.sinContacto ? alpha(pal.foreground, 0.4) : pal.foreground);
        for (qsizetype i = 0; i < c.badges.size(); ++i) {
            const auto &b = c.badges[i];
            paintPill(q, g.badges[i], b.texto,
                      {b.fg, b.bg, {}, b.icono.isEmpty() ? QIcon() : AppIcons::icon(b.icono, b.fg)},
                      pf);
        }
        if (!g.menu.isEmpty()) {
            const QRectF icon(g.menu.center().x() - menuIconSize / 2.0 + 0.5,
                              g.menu.center().y() - menuIconSize / 2.0 + 0.5, menuIconSize,
                              menuIconSize);
            AppIcons::paint(q, icon, AppIcons::icon(QStringLiteral("more_vert"), pal.muted),
                            pal.muted);
        }
        if (out)
            *out = g;
    }
};

} // namespace

void PersonaCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto *m = modelOf(index);
    if (!m)
        return;
    // Shared, because the painter function given to paintCardPiece keeps it beyond this call.
    auto t = std::make_shared<Tarjeta>();
    t->pal = AppTheme::of(_view);
    t->e = _estado ? _estado(index) : Estado{};
    t->c = PersonaCardContenido::de(m->record(index.row()));
    t->base = _view->font();
    const qreal hover = _view->hoverProgress(index.row());

    // The thumbnail: the picture fading in once it has arrived, else the tile.
    const QVariant thumb = index.data(ui::RecordListModel::ThumbRole);
    qreal opacity = 1;
    if (thumb.isValid()) {
        t->conFoto = true;
        t->foto = thumb.value<QPixmap>();
        // The time since the photo arrived over the length of the fade: half way through gives
        // 0.5, and later times are held at 1.
        const qint64 since = const_cast<ui::RecordListModel *>(m)->thumbnails().now() -
                             index.data(ui::RecordListModel::ThumbArrivedRole).toLongLong();
        opacity = std::clamp(qreal(since) / fadeInMs, 0.0, 1.0);
    }

    // A card at rest is copied whole from the cards painted before; while the pointer's
    // shadow or the photo's fade runs, every frame differs: drawn straight.
    if (hover > 0 || opacity < 1) {
        PersonaCardGeometria g;
        t->pintar(*p, option.rect, hover, opacity, &g);
        if (opacity < 1) {
            QPointer<QWidget> vp = _view->viewport();
            const QRect r = g.thumb;
            // Each frame of the fade asks for the next about 16 ms later, and only for the
            // thumbnail's area; at full opacity the chain ends. The viewport is the timer's
            // context, so its destruction cancels the call.
            QTimer::singleShot(16, vp, [vp, r] { vp->update(r); });
        }
    } else {
        // Hover 0 and opacity 1 are what the key takes for granted.
        paintCardPiece(*p, option.rect, t->clave(),
                       [t](QPainter &q, const QRectF &r) { t->pintar(q, r.toRect(), 0, 1); });
    }
    // Outside the card, over its edge: after it.
    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(*p, option.rect, t->pal);
}

QSize PersonaCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {_view->cellRect(0).width(), _view->rowHeight()};
}

// Lays the card out again from option.rect and looks for the badge under the pointer; the menu
// button is tested last. Away from both, the tip on screen is hidden. Events other than tooltips
// go to the base class.
bool PersonaCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractItemDelegate::helpEvent(event, view, option, index);
    const PersonaCardContenido c = contenido(index);
    const Estado e = _estado ? _estado(index) : Estado{};
    const PersonaCardGeometria g =
        PersonaCardGeometria::de(c, option.rect, e.seleccionando, e.conMenu, _view->font());
    QString tip;
    for (qsizetype i = 0; i < g.badges.size(); ++i)
        if (g.badges[i].contains(event->pos()))
            tip = c.badges[i].tooltip;
    if (g.menu.contains(event->pos()))
        tip = QStringLiteral("Opciones");
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view->viewport());
    return true;
}

} // namespace brivana
