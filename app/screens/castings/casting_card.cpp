/*
 * Paints the casting cards and works out one common row height for the whole grid. Text widths are
 * measured ahead into casting::Medidas; from them and the cell width alturaPara gets a card's
 * height by arithmetic, and _ajustarAlto hands the tallest to the view. At paint time geometria
 * places the same pieces as rectangles and paint draws into them. The two paths repeat the same
 * paddings, gaps and line limits, so a change to one needs the same change in the other. The
 * height follows the content only once seguirContenido has been called with the model in place.
 */
#include "screens/castings/casting_card.h"

#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/styled_text.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "widgets/card_paint.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace brivana {

namespace {

constexpr int kPadding = AppMetrics::space16;
constexpr int kMetaIcon = 14;
constexpr int kMetaLine = 20;
constexpr int kBadgeHeight = 22;

TextStyle tituloStyle(const Palette &pal)
{
    return AppText::display(pal.foreground, AppTextSize::cardTitle);
}
TextStyle metaStyle(const Palette &pal)
{
    return AppText::style(TextRole::BodySmall, pal);
}
TextStyle descStyle(const Palette &pal)
{
    return AppText::inter(AppTextSize::note, pal.muted);
}
TextStyle badgeStyle(const QColor &c)
{
    return AppText::inter(AppTextSize::badge, c, 600);
}

int badgeWidth(const QString &text)
{
    // Only the width is wanted, so an invalid colour will do. Rounding up keeps the text from
    // being a fraction of a pixel too wide for its badge.
    return int(std::ceil(StyledText(text, badgeStyle({}), 1).naturalWidth())) +
           2 * AppMetrics::space10;
}

} // namespace

CastingCardDelegate::CastingCardDelegate(ui::CardGridView *view)
    : QAbstractItemDelegate(view)
    , _view(view)
{}

int CastingCardDelegate::alturaTarjeta()
{
    const Palette pal = AppTheme::dark();
    // One letter is enough here: the box of a single line, doubled for the two lines allowed.
    const qreal titulo = 2 * StyledText(QStringLiteral("A"), tituloStyle(pal), 2).lineBox();
    const qreal desc = 2 * StyledText(QStringLiteral("A"), descStyle(pal), 2).lineBox();
    return int(std::ceil(2 * kPadding + titulo + AppMetrics::space8 + 3 * kMetaLine +
                         AppMetrics::space6 + desc));
}

namespace {

// Lines a text takes, at most two, without laying it out: one when it fits the width.
int lineas(bool vacio, bool saltos, float natural, int width)
{
    // A line break forces two lines however short the text is. A natural width of 250 takes one
    // line in 300 and two in 200; 900 in 200 also counts as two, since the painted text stops
    // there.
    if (vacio)
        return 0;
    return !saltos && natural <= float(width) ? 1 : 2;
}

} // namespace

casting::Medidas CastingCardDelegate::medir(const CastingRecord &c)
{
    // Measures the same Tarjeta that contenido builds for painting, so the height belongs to the
    // text that is drawn.
    const casting::Tarjeta t = casting::Tarjeta::de(c);
    static const Palette pal = AppTheme::dark(); // the sizes are the same in both themes
    casting::Medidas m;
    m.tituloVacio = t.titulo.isEmpty();
    m.tituloSaltos = t.titulo.contains(QLatin1Char('\n'));
    // The natural width is taken without wrapping, so it does not depend on the cell and the
    // measures stay valid when the grid is resized.
    m.titulo = float(StyledText(t.titulo, tituloStyle(pal), 2).naturalWidth());
    m.insignia = float(badgeWidth(t.estado));
    m.descripcionVacia = t.descripcion.isEmpty();
    m.descripcionSaltos = t.descripcion.contains(QLatin1Char('\n'));
    m.descripcion = float(StyledText(t.descripcion, descStyle(pal), 2).naturalWidth());
    m.metas = int(t.meta.size());
    return m;
}

int CastingCardDelegate::alturaPara(const casting::Medidas &m, int width)
{
    const Palette pal = AppTheme::dark();
    const int inner = width - 2 * kPadding;
    // The title shares its row with the badge: an inner width of 300 with a badge of 80 leaves 220
    // less the gap. It must match tw in geometria, or titles would wrap differently from what was
    // measured.
    const int tw = std::max(0, inner - int(m.insignia) - AppMetrics::space12);
    const qreal titulo = StyledText(QStringLiteral("A"), tituloStyle(pal), 2).lineBox();
    const qreal desc = StyledText(QStringLiteral("A"), descStyle(pal), 2).lineBox();
    const qreal alto = lineas(m.tituloVacio, m.tituloSaltos, m.titulo, tw) * titulo;
    // Title and badge stand side by side, so the taller one counts; an empty title still takes the
    // 22 pixels of the badge.
    qreal y = std::max<qreal>(std::ceil(alto), kBadgeHeight) + AppMetrics::space8;
    y += m.metas * kMetaLine;
    // The gap above the description exists only together with it, as in geometria.
    if (!m.descripcionVacia)
        y += AppMetrics::space6 +
             std::ceil(lineas(false, m.descripcionSaltos, m.descripcion, inner) * desc);
    return int(std::ceil(2 * kPadding + y));
}

void CastingCardDelegate::seguirContenido(
    std::function<const casting::Medidas *(qsizetype)> medidas)
{
    _medidas = std::move(medidas);
    // The signals are tied to the model the view has now. Each of them can change which shown card
    // is the tallest.
    if (QAbstractItemModel *m = _view->model()) {
        connect(m, &QAbstractItemModel::modelReset, this, &CastingCardDelegate::_ajustarAlto);
        connect(m, &QAbstractItemModel::rowsInserted, this, &CastingCardDelegate::_ajustarAlto);
        connect(m, &QAbstractItemModel::rowsRemoved, this, &CastingCardDelegate::_ajustarAlto);
    }
    _view->viewport()->installEventFilter(this);
    _anchoMedido = -1;
    _ajustarAlto();
}

bool CastingCardDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // After the view has laid its cells out for the new width.
    if (watched == _view->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Runs after the queued delay, so several resizes may already have passed; only a
                // changed cell width can alter the wrapping, and a purely vertical resize ends
                // here.
                if (_view->cellRect(0).width() != _anchoMedido)
                    _ajustarAlto();
            },
            Qt::QueuedConnection);
    return QAbstractItemDelegate::eventFilter(watched, event);
}

void CastingCardDelegate::_ajustarAlto()
{
    const int width = _view->cellRect(0).width();
    _anchoMedido = width;
    const auto *m = qobject_cast<const ui::RecordListModel *>(_view->model());
    // Serves both as the point where the search can stop and as the height used when nothing could
    // be measured.
    const int tope = alturaTarjeta();
    int alto = 0;
    // From the measures taken with the index: no record is decoded here.
    if (m && width > 0 && _medidas)
        for (qsizetype pos : m->rows()) {
            // Measures are looked up by list position, not by the row on screen, which is what
            // record() takes in contenido.
            const casting::Medidas *medidas = _medidas(pos);
            // Without an index there are no measures, and alto stays at 0 unless earlier rows gave
            // one; 0 becomes the full height below.
            if (!medidas)
                break;
            alto = std::max(alto, alturaPara(*medidas, width));
            if (alto >= tope)
                break;
        }
    if (alto <= 0)
        alto = tope;
    // Setting the height only when it differs spares the view needless work on each model change.
    if (alto != _view->rowHeight())
        _view->setRowHeight(alto);
}

casting::Tarjeta CastingCardDelegate::contenido(const QModelIndex &index) const
{
    const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
    // With another kind of model the card is simply empty.
    return m ? casting::Tarjeta::de(m->record(index.row())) : casting::Tarjeta{};
}

CastingCardGeometria CastingCardDelegate::geometria(const casting::Tarjeta &t,
                                                    const QRect &cell) const
{
    const Palette &pal = AppTheme::of(_view);
    CastingCardGeometria g;
    const QRect in = cell.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const int bw = badgeWidth(t.estado);
    // QRect::right() is the last pixel inside, hence the + 1. With the inner area at x 16 and 300
    // wide, right() is 315, and a badge of 80 starts at 236 and ends flush at 315.
    g.badge = QRect(in.right() + 1 - bw, in.top(), bw, kBadgeHeight);
    const int tw = std::max(0, g.badge.left() - AppMetrics::space12 - in.left());
    const StyledText titulo(t.titulo, tituloStyle(pal), 2);
    g.titulo = QRect(in.left(), in.top(), tw, int(std::ceil(titulo.heightForWidth(tw))));
    int y = std::max(g.titulo.bottom() + 1, g.badge.bottom() + 1) + AppMetrics::space8;
    for (qsizetype i = 0; i < t.meta.size(); ++i) {
        // Centres the icon in its line: (20 - 14) / 2 puts it 3 pixels down.
        g.metaIconos.append(
            QRect(in.left(), y + (kMetaLine - kMetaIcon) / 2, kMetaIcon, kMetaIcon));
        const int x = in.left() + kMetaIcon + AppMetrics::space6;
        g.meta.append(QRect(x, y, in.right() + 1 - x, kMetaLine));
        y += kMetaLine;
    }
    if (!t.descripcion.isEmpty()) {
        y += AppMetrics::space6;
        const StyledText desc(t.descripcion, descStyle(pal), 2);
        // Without a description this rectangle stays null, which is how paint knows to skip it.
        g.descripcion =
            QRect(in.left(), y, in.width(), int(std::ceil(desc.heightForWidth(in.width()))));
    }
    return g;
}

void CastingCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const Palette &pal = AppTheme::of(_view);
    const casting::Tarjeta t = contenido(index);
    const CastingCardGeometria g = geometria(t, option.rect);

    paintCardFrame(*p, option.rect, _view->hoverProgress(index.row()), false, pal);
    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(*p, option.rect, pal);

    StyledText(t.titulo, tituloStyle(pal), 2).paint(*p, g.titulo);

    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(AppTheme::withOpacity(t.color, AppOpacity::tintBadge));
    // A radius of half the height gives the badge fully round ends.
    p->drawRoundedRect(g.badge, g.badge.height() / 2.0, g.badge.height() / 2.0);
    p->restore();
    const StyledText badge(t.estado, badgeStyle(t.color), 1, Qt::AlignHCenter);
    // The text is centred by hand: a text 16 high in the 22 of the badge starts 3 pixels down.
    const qreal bh = badge.heightForWidth(g.badge.width());
    badge.paint(*p, QRectF(g.badge).adjusted(0, (g.badge.height() - bh) / 2, 0, 0));

    const TextStyle ms = metaStyle(pal);
    const QFont mf = ms.font();
    for (qsizetype i = 0; i < t.meta.size(); ++i) {
        AppIcons::paint(*p, g.metaIconos[i], AppIcons::icon(t.meta[i].icono, pal.muted), pal.muted);
        p->save();
        p->setFont(mf);
        p->setPen(ms.color);
        // A detail never wraps, since its height is fixed at kMetaLine; what does not fit ends in
        // an ellipsis.
        p->drawText(
            g.meta[i], Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(mf).elidedText(t.meta[i].texto, Qt::ElideRight, g.meta[i].width()));
        p->restore();
    }
    if (!g.descripcion.isEmpty())
        StyledText(t.descripcion, descStyle(pal), 2).paint(*p, g.descripcion);
}

QSize CastingCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The index is ignored because all cells share the grid's width and row height.
    return {_view->cellRect(0).width(), _view->rowHeight()};
}

} // namespace brivana
