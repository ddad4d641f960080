/*
 * Draws a grid cell from its record on every call, holding no state but the view pointer. paint()
 * turns the model's record into a Tarjeta, takes the hover progress from the view and derives the
 * photo's opacity from its arrival time. Those two values decide whether the shared body lambda
 * draws straight onto the painter or goes through paintPiece. The shadow goes under the body, the
 * pill and the focus ring over it, and a running fade keeps itself going by scheduling the next
 * repaint.
 */
#include "screens/modelos/modelo_card.h"

#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/styled_text.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "widgets/card_paint.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace brivana {

namespace {

constexpr int kRadius = AppMetrics::cardRadius;
constexpr int kInitialsCircle = 78;
constexpr int kFaceIcon = 44;
constexpr int kRise = 2;
constexpr int kFadeMs = 150;
constexpr int kPad = AppMetrics::space12;

QColor mezcla(const QColor &a, const QColor &b, qreal t)
{
    return mixColors(a, b, t);
}

} // namespace

ModeloCardDelegate::ModeloCardDelegate(ui::CardGridView *view)
    : QAbstractItemDelegate(view)
    , _view(view)
{}

// Reads the record the same way paint() does, so the result matches what is on the card. A model
// of another type gives a default Tarjeta with empty texts.
modelos::Tarjeta ModeloCardDelegate::contenido(const QModelIndex &index) const
{
    const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
    return m ? modelos::Tarjeta::de(m->record(index.row())) : modelos::Tarjeta{};
}

void ModeloCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
    if (!m)
        return;
    const Palette &pal = AppTheme::of(_view);
    const modelos::Tarjeta t = modelos::Tarjeta::de(m->record(index.row()));
    const qreal hover = _view->hoverProgress(index.row());
    // The inset of 1 leaves room around the frame, and hover moves the whole card up by at most
    // kRise. At rest this equals the cell inset by 1, the same rectangle the cached branch hands
    // to body.
    const QRectF card = QRectF(option.rect).adjusted(1, 1, -1, -1).translated(0, -kRise * hover);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    if (hover > 0) {
        p->setPen(Qt::NoPen);
        // Five stacked rounded shapes imitate a blur, the widest first. At full hover their
        // opacities run 0.2, 0.25, 0.33, 0.5 and 1, so the shadow thickens towards the card.
        for (int i = 4; i >= 0; --i) {
            p->setBrush(AppTheme::withOpacity(pal.cardShadow, hover / (i + 1)));
            p->drawRoundedRect(card.translated(0, 3).adjusted(-i, -i + 1, i, i), kRadius + i,
                               kRadius + i);
        }
    }
    const QVariant pix = index.data(ui::RecordListModel::ThumbRole);
    const QPixmap pm = pix.isValid() ? pix.value<QPixmap>() : QPixmap();
    qreal opacity = 0;
    if (pix.isValid()) {
        // Opacity is the photo's age over kFadeMs: 75 ms after arrival gives 0.5, and from 150 ms
        // on it stays at 1. The cast is needed because the index only hands out a const model.
        const qint64 since = const_cast<ui::RecordListModel *>(m)->thumbnails().now() -
                             index.data(ui::RecordListModel::ThumbArrivedRole).toLongLong();
        opacity = std::clamp(qreal(since) / kFadeMs, 0.0, 1.0);
    }
    const QColor blanco = QColor::fromRgba(AppColors::onPhoto);
    const StyledText nombre(t.nombre, AppText::inter(AppTextSize::item, blanco, 700), 2);
    const qreal nw = card.width() - 2 * kPad;
    // Measured outside body because the cache key needs the height as well as the shade and the
    // text position.
    const qreal nh = nombre.heightForWidth(nw);

    // Everything but the pill: the same from frame to frame while the card is at rest, so it
    // is painted once and copied (see paintPiece).
    const auto body = [&](QPainter &q, const QRectF &c) {
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        // Filled as rounded shapes; a clip (costly to paint) only while a photo is drawn.
        QPainterPath clip;
        clip.addRoundedRect(c, kRadius, kRadius);

        // The ground and initials; the photo fades in over them once it has arrived.
        QLinearGradient ground(c.topLeft(), c.bottomRight());
        ground.setColorAt(0, pal.thumbFill);
        ground.setColorAt(1, QColor::fromRgba(pal.isDark() ? AppColors::modeloFondoFinDark
                                                           : AppColors::modeloFondoFinLight));
        q.setPen(Qt::NoPen);
        q.setBrush(ground);
        q.drawPath(clip);
        // Skipped once the photo is fully opaque, since it would cover this. The centre sits 8% of
        // the height above the middle, leaving the bottom to the name.
        if (opacity < 1) {
            const QPointF mid = c.center() - QPointF(0, c.height() * 0.08);
            if (!t.iniciales.isEmpty()) {
                const QRectF circle(mid.x() - kInitialsCircle / 2.0,
                                    mid.y() - kInitialsCircle / 2.0, kInitialsCircle,
                                    kInitialsCircle);
                q.setPen(QPen(AppTheme::withOpacity(pal.gold, 0.6), 1));
                q.setBrush(Qt::NoBrush);
                q.drawEllipse(circle);
                const StyledText ini(t.iniciales,
                                     AppText::display(pal.gold, AppTextSize::initialsLarge), 1,
                                     Qt::AlignHCenter);
                const qreal h = ini.heightForWidth(circle.width());
                ini.paint(q, QRectF(circle.left(), mid.y() - h / 2 + 2, circle.width(), h));
            } else {
                const QRectF icon(mid.x() - kFaceIcon / 2.0, mid.y() - kFaceIcon / 2.0, kFaceIcon,
                                  kFaceIcon);
                const QColor faint = AppTheme::withOpacity(pal.muted, AppOpacity::edgeChip);
                AppIcons::paint(q, icon, AppIcons::icon(QStringLiteral("face"), faint), faint);
            }
        }
        if (opacity > 0) {
            // Covering the card, cropped at the centre.
            const QSizeF src = QSizeF(pm.size()) / pm.devicePixelRatio();
            // The larger ratio makes the photo fill both sides. For a 200x300 card and a 400x400
            // photo the ratios are 0.5 and 0.75; 0.75 wins, so about 267x400 of the photo is
            // shown, starting 67 in from the left.
            const qreal scale = std::max(c.width() / src.width(), c.height() / src.height());
            const QSizeF shown(c.width() / scale, c.height() / scale);
            // The source rectangle counts the pixmap's own pixels, so the logical sizes are
            // multiplied back by the device pixel ratio.
            const QRectF from(((src.width() - shown.width()) / 2) * pm.devicePixelRatio(),
                              ((src.height() - shown.height()) / 2) * pm.devicePixelRatio(),
                              shown.width() * pm.devicePixelRatio(),
                              shown.height() * pm.devicePixelRatio());
            q.save();
            q.setClipPath(clip);
            q.setOpacity(opacity);
            q.drawPixmap(c, pm, from);
            q.restore();
        }

        // A shade along the bottom that fades upwards, under the name.
        const qreal shade = nh + 3 * kPad + c.height() * 0.15;
        QLinearGradient sombra(QPointF(0, c.bottom() - shade), QPointF(0, c.bottom()));
        const QColor sombraFin = QColor::fromRgba(AppColors::modeloNombreSombra);
        sombra.setColorAt(0, AppTheme::withOpacity(sombraFin, AppOpacity::clear));
        sombra.setColorAt(1, sombraFin);
        QPainterPath abajo;
        abajo.addRect(QRectF(c.left(), c.bottom() - shade, c.width(), shade));
        q.setPen(Qt::NoPen);
        q.setBrush(sombra);
        // Intersecting the paths keeps the shade inside the rounded bottom corners without setting
        // a clip.
        q.drawPath(clip.intersected(abajo));
        nombre.paint(q, QRectF(c.left() + kPad, c.bottom() - kPad - nh, nw, nh));

        // This tests the record's photo address, not the loaded pixmap, so the frame already has
        // its gold tint while the photo is still on its way.
        const QColor reposo =
            t.foto.isEmpty() ? pal.outline : AppTheme::withOpacity(pal.gold, AppOpacity::edgeSoft);
        q.setPen(QPen(
            mezcla(reposo, AppTheme::withOpacity(pal.gold, AppOpacity::edgeStrong), hover), 1));
        q.setBrush(Qt::NoBrush);
        q.drawRoundedRect(c.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    };
    // Under the pointer or while the photo fades in, every frame differs: drawn straight.
    if (hover > 0 || (opacity > 0 && opacity < 1)) {
        p->save();
        body(*p, card);
        p->restore();
    } else {
        // The key has to hold whatever body reads that can differ between cards or themes; a value
        // left out would let an outdated picture be reused. Hover is absent because it is 0 here,
        // and opacity is exactly 0 or 1, so the pixmap's cache key or 0 stands for it. The name's
        // height goes in as whole 64ths of a pixel.
        PieceKey key("modelo");
        key.add(t.nombre)
            .add(t.iniciales)
            .add(qint64(t.foto.isEmpty()))
            .add(opacity > 0 ? pm.cacheKey() : 0)
            .add(qint64(std::lround(nh * 64)))
            .add(pal.thumbFill)
            .add(qint64(pal.isDark()))
            .add(pal.gold)
            .add(pal.muted)
            .add(pal.outline);
        paintPiece(*p, option.rect, key,
                   [&](QPainter &q, const QRectF &cell) { body(q, cell.adjusted(1, 1, -1, -1)); });
    }

    if (t.menor) {
        const QFont pf = pillFont(_view->font());
        const int w = pillWidth(pf, QStringLiteral("MENOR"), false);
        // Placed from card, so the pill rises with it, whereas the focus ring below uses the cell
        // and stays put.
        paintPill(*p,
                  QRectF(card.left() + kPad - 2, card.top() + kPad - 2, w, CardMetrics::pillHeight),
                  QStringLiteral("MENOR"), {blanco, pal.warning, {}, {}}, pf);
    }
    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(*p, option.rect, pal);
    p->restore();

    // Each frame of the fade asks for the next about 16 ms later, and the frame that reaches full
    // opacity asks for none. The margins take in the hover shadow, which reaches 3 pixels past the
    // cell's sides and up to 6 below it. With the viewport as context, the call is dropped if the
    // viewport is destroyed first.
    if (opacity > 0 && opacity < 1) {
        QPointer<QWidget> vp = _view->viewport();
        const QRect r = option.rect.adjusted(-4, -4, 4, 6);
        QTimer::singleShot(16, vp, [vp, r] { vp->update(r); });
    }
}

// Every card has the same size, so both arguments are ignored and the first cell's width serves
// for all.
QSize ModeloCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {_view->cellRect(0).width(), _view->rowHeight()};
}

} // namespace brivana
