/*
 * Builds the scrolling photo gallery and the fixed castings announcement. A photo array enters
 * through setFotos, becomes the rows of FotosModel, and TileDelegate paints each row with its
 * number and main-photo label. The header and the empty state are not rows but children of the
 * grid's viewport, so _layout reserves the header's height as the grid's top margin and
 * _placeHeader shifts both by the scroll value. _layout has to run again when the header's text or
 * the viewport's size changes, which is why both setters, the resize event and the event filter
 * call it.
 */
#include "screens/portal/portal_galeria.h"

#include "screens/portal/portal_datos.h"
#include "screens/portal/portal_widgets.h"
#include "services/record_list.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/styled_text.h"
#include "ui/card_grid_view.h"
#include "ui/pull_to_refresh.h"
#include "ui/record_list_model.h"
#include "widgets/bv_empty_state.h"

#include <QAbstractItemDelegate>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace brivana::portal {

namespace {

// Shared by the header and the grid so that their side edges line up. The column rule and _layout
// both take it off the width twice.
constexpr int kMargen = 18;
constexpr int kArriba = AppMetrics::space12;
constexpr int kAbajo = 80;
constexpr int kHueco = 14;
constexpr int kTileMax = 260;
// Width over height of a tile: a cell 163 wide gets a row of 163 / 0.75 = 217.
constexpr qreal kProporcion = 0.75;
constexpr int kBorde = 2;
constexpr int kLadoFoto = 360; // thumbnails cover a tile of up to 260 by 347
constexpr int kCajaH = AppMetrics::space8;
constexpr int kCajaV = 3;

// FotosModel::data answers this number before asking the base model, so a base role with the same
// value would be hidden by it.
enum Rol { PrincipalRole = ui::RecordListModel::ThumbFailedRole + 1 };

// A tile: the photo cropped to fill inside an ink frame, its number bottom left and
// "PRINCIPAL" top right for the main photo.
class TileDelegate : public QAbstractItemDelegate {
public:
    // The view is also the parent, so the delegate is destroyed with it.
    TileDelegate(ui::CardGridView *view, ui::RecordListModel *model)
        : QAbstractItemDelegate(view)
        , _view(view)
        , _model(model)
    {}

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const Palette &pal = AppTheme::of(_view);
        const QRectF r = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        // A photo enlarged to cover the tile reaches past its edges; without the clip it would
        // paint over the neighbours. The fill below is what shows while a row has no pixmap.
        p->setClipRect(r);
        p->fillRect(r, pal.thumbFill);
        const QVariant thumb = index.data(ui::RecordListModel::ThumbRole);
        if (thumb.canConvert<QPixmap>()) {
            const QPixmap pm = thumb.value<QPixmap>();
            QSizeF s = pm.deviceIndependentSize();
            // Grows the photo until it covers both sides: 360 by 240 in a tile of 163 by 217
            // becomes 325.5 by 217, and centring leaves about 81 cut off left and right. The
            // source rectangle below is in the pixmap's real pixels, since the device-independent
            // size would pick just a corner of a high-density pixmap.
            s.scale(r.size(), Qt::KeepAspectRatioByExpanding);
            p->drawPixmap(QRectF(r.center().x() - s.width() / 2, r.center().y() - s.height() / 2,
                                 s.width(), s.height()),
                          pm, QRectF(QPointF(0, 0), pm.size()));
        }
        // Drawn after the photo so that the photo cannot cover it. A stroke is centred on its
        // path, so the inset of half its width keeps both pixels inside the clip; the miter join
        // keeps the corners square.
        QPen pen(pal.foreground, kBorde);
        pen.setJoinStyle(Qt::MiterJoin);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRect(r.adjusted(kBorde / 2.0, kBorde / 2.0, -kBorde / 2.0, -kBorde / 2.0));

        // Row 0 shows "01" and row 99 shows "100". The box is sized from the measured text, so a
        // third digit widens it.
        const StyledText numero(detail::dosCifras(index.row() + 1),
                                AppText::display(pal.onPrimary, AppTextSize::tileNumber, 1.5), 1);
        const QSizeF ns(numero.naturalWidth() + 2 * kCajaH, numero.lineBox() + 2 * kCajaV);
        const QRectF caja(r.left(), r.bottom() - ns.height() + 1, ns.width(), ns.height());
        p->fillRect(caja, pal.foreground);
        numero.paint(*p, caja.adjusted(kCajaH, kCajaV, -kCajaH, -kCajaV));

        // The flag is read row by row, so if several photos carry it, each gets the label.
        if (index.data(PrincipalRole).toBool()) {
            const StyledText principal(QStringLiteral("PRINCIPAL"),
                                       AppText::overline(pal.inkOnGold, AppTextSize::overlineTiny),
                                       1);
            const QSizeF ps(principal.naturalWidth() + 2 * kCajaH,
                            principal.lineBox() + 2 * kCajaV);
            const QRectF pc(r.right() - ps.width() + 1, r.top(), ps.width(), ps.height());
            p->fillRect(pc, pal.gold);
            principal.paint(*p, pc.adjusted(kCajaH, kCajaV, -kCajaH, -kCajaV));
        }
        p->restore();
    }

    // A nominal size, 260 by 346 (346.67 cut down). The row height in use is the one _layout sets
    // on the grid.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {kTileMax, int(kTileMax / kProporcion)};
    }

private:
    ui::CardGridView *_view;
    ui::RecordListModel *_model;
};

// The record model with the main-photo flag read per row.
class FotosModel : public ui::RecordListModel {
public:
    using ui::RecordListModel::RecordListModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // An invalid index has row -1, so validity is tested before record() is reached.
        if (role == PrincipalRole)
            return index.isValid() && detail::esPrincipal(record(index.row()));
        return ui::RecordListModel::data(index, role);
    }
};

} // namespace

// The gap is added to the tile's width before dividing: 340 / 274 = 1.24 gives 2 columns. A zero
// or negative width would give 0, and _layout divides by this result, hence the minimum of 1.
int GaleriaBrutalista::columnasPara(int anchoInterior)
{
    return std::max(1, int(std::ceil(anchoInterior / double(kTileMax + kHueco))));
}

GaleriaBrutalista::GaleriaBrutalista(const QString &titulo, std::optional<QString> subtitulo,
                                     std::optional<QString> nombre, Refresh onRefresh,
                                     QWidget *parent)
    : QWidget(parent)
    , _onRefresh(std::move(onRefresh))
{
    setObjectName(QStringLiteral("galeriaBrutalista"));
    _stack = new QStackedLayout(this);

    // The order of the pages matters: setFotos selects them by index, 0 for progress and 1 for the
    // grid. The range 0 to 0 turns the bar into a busy indicator without a percentage.
    auto *progressPage = new QWidget;
    auto *pl = new QVBoxLayout(progressPage);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    _stack->addWidget(progressPage);

    _grid = new ui::CardGridView;
    _grid->setObjectName(QStringLiteral("galeriaGrid"));
    _grid->setFrameShape(QFrame::NoFrame);
    _grid->setGap(kHueco);
    // The page's own background shows through, as behind the other sections.
    _grid->viewport()->setAutoFillBackground(false);
    _grid->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    // The viewport can change width while the gallery keeps its own, for instance when a scroll
    // bar appears. resizeEvent does not run then, so the filter catches it.
    _grid->viewport()->installEventFilter(this);
    // Has to reach the same count as _layout, which derives the row height from it; with a
    // different count the tiles would lose their proportion.
    _grid->setColumnRule([](int w) { return columnasPara(w - 2 * kMargen); });
    _model = new FotosModel(
        ui::RecordListModel::Readers{[](const json::Object &f) { return urlDe(f); },
                                     [](const json::Object &f) { return QUrl(urlDe(f)); },
                                     {}},
        kLadoFoto, this);
    _grid->setModel(_model);
    _grid->setItemDelegate(new TileDelegate(_grid, _model));
    connect(_grid, &ui::CardGridView::tapped, this, [this](const QModelIndex &index) {
        verFotoPortal(this, urlDe(_model->record(index.row())));
    });
    // Failed thumbnails are retried on each pull, even without a callback. The callback is tested
    // first because calling an empty std::function throws.
    new ui::PullToRefresh(_grid, [this]() -> QCoro::Task<void> {
        _model->thumbnails().retryFailed();
        if (_onRefresh)
            co_await _onRefresh();
    });
    _stack->addWidget(_grid);

    // The header scrolls with the grid: a child of its viewport, moved with the scroll bar.
    _header = new QWidget(_grid->viewport());
    _header->setObjectName(QStringLiteral("galeriaHeader"));
    auto *hv = new QVBoxLayout(_header);
    hv->setContentsMargins(kMargen, AppMetrics::space20, kMargen, AppMetrics::space6);
    hv->setSpacing(0);
    _nombre = new Texto(QString(), [](const Palette &) { return AppText::overline(); });
    _nombre->setObjectName(QStringLiteral("galeriaNombre"));
    hv->addWidget(_nombre);
    auto *row = new QHBoxLayout;
    row->setSpacing(AppMetrics::space8);
    auto *title = new Texto(
        titulo,
        [](const Palette &p) {
            return AppText::display(p.foreground, AppTextSize::galleryTitle, 2.5);
        },
        Qt::AlignLeft, 1);
    title->setObjectName(QStringLiteral("galeriaTitulo"));
    row->addWidget(title, 1, Qt::AlignBottom);
    _cuenta = new Texto(
        QStringLiteral("00"),
        [](const Palette &p) { return AppText::display(p.gold, AppTextSize::banner); },
        Qt::AlignRight, 1);
    _cuenta->setObjectName(QStringLiteral("galeriaCuenta"));
    row->addWidget(_cuenta, 0, Qt::AlignBottom);
    hv->addLayout(row);
    hv->addSpacing(AppMetrics::space6);
    auto *rule = new QWidget;
    rule->setObjectName(QStringLiteral("galeriaRegla"));
    rule->setFixedHeight(3);
    // Keeps the rule in the theme's ink: the style sheet holds a fixed colour, so it is written
    // again on each theme change. As a child of the rule it dies with it, which also ends the
    // connection.
    class Regla : public QObject {
    public:
        Regla(QWidget *w)
            : QObject(w)
            , _w(w)
        {
            _apply();
            connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _apply(); });
        }

    private:
        void _apply()
        {
            _w->setStyleSheet(
                QStringLiteral("background: %1;").arg(AppTheme::css(AppTheme::of(_w).foreground)));
        }
        QWidget *_w;
    };
    new Regla(rule);
    hv->addWidget(rule);
    if (subtitulo) {
        hv->addSpacing(AppMetrics::space8);
        auto *sub = new Texto(*subtitulo, [](const Palette &p) {
            return AppText::editorial(p.muted, AppTextSize::editorialSmall);
        });
        sub->setObjectName(QStringLiteral("galeriaSubtitulo"));
        hv->addWidget(sub);
    }

    _empty = new BvEmptyState(AppIcons::icon(QStringLiteral("image"), Qt::black),
                              QStringLiteral("Aún no hay fotos aquí.\nEl equipo Brivana las "
                                             "subirá pronto."),
                              std::nullopt, {}, _grid->viewport());
    _empty->setObjectName(QStringLiteral("galeriaVacia"));

    connect(_grid->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { _placeHeader(); });
    // These come last because both end in _layout, which reads the grid, the header and the empty
    // state. Until photos arrive, the gallery shows "00" and the empty message.
    setNombre(nombre);
    setFotos({}, false);
}

// A missing name and one of blanks both hide the line. That changes the header's height, so the
// grid's top margin is worked out again.
void GaleriaBrutalista::setNombre(const std::optional<QString> &nombre)
{
    const QString n = nombre.value_or(QString()).trimmed();
    _nombre->setText(n.toUpper());
    _nombre->setVisible(!n.isEmpty());
    _layout();
}

// Replaces the whole list. The rows are simply 0 to n - 1, so the tile numbers follow the order
// received. Count, model and empty state are updated even while loading, but stay behind the
// progress page until a call with `loading` false.
void GaleriaBrutalista::setFotos(const json::Array &fotos, bool loading)
{
    const QList<json::Object> records = json::objectsOf(fotos);
    _cantidad = records.size();
    _cuenta->setText(detail::dosCifras(_cantidad));
    QList<qsizetype> rows;
    for (qsizetype i = 0; i < records.size(); ++i)
        rows << i;
    _model->setList(RecordList::fromRecords(records), rows);
    _empty->setVisible(records.isEmpty());
    _stack->setCurrentIndex(loading ? 0 : 1);
    _layout();
}

int GaleriaBrutalista::columnas() const
{
    return _grid->columns();
}

void GaleriaBrutalista::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layout();
}

bool GaleriaBrutalista::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _grid->viewport() && event->type() == QEvent::Resize)
        _layout();
    return QWidget::eventFilter(watched, event);
}

// The header is sized first, since its height becomes the grid's top margin and the empty state's
// top. For a viewport 376 wide: inner 340, 2 columns, cell (340 - 14) / 2 = 163, row height 217.
// The minimums of 1 keep the sizes positive when the viewport is narrower than its margins.
void GaleriaBrutalista::_layout()
{
    const int w = _grid->viewport()->width();
    // A layout without height-for-width reports -1, and the size hint then serves instead.
    const int headerH = _header->layout()->heightForWidth(w) > 0
                            ? _header->layout()->heightForWidth(w)
                            : _header->sizeHint().height();
    _header->resize(w, headerH);
    const int inner = std::max(1, w - 2 * kMargen);
    const int cols = columnasPara(inner);
    const int cell = std::max(1, (inner - (cols - 1) * kHueco) / cols);
    _grid->setMargins(kMargen, headerH + kArriba, kAbajo);
    _grid->setRowHeight(int(std::round(cell / kProporcion)));
    const int emptyTop = headerH;
    _empty->setGeometry(0, emptyTop, w, std::max(0, _grid->viewport()->height() - emptyTop));
    _placeHeader();
}

// Positions are computed from the scroll value, not added to the last ones, so repeated calls do
// not drift. With a header 120 high scrolled by 50, the header stands at -50 and the empty state
// at 70.
void GaleriaBrutalista::_placeHeader()
{
    const int offset = _grid->verticalScrollBar()->value();
    _header->move(0, -offset);
    _empty->move(0, _header->height() - offset);
}

// The page is returned without a parent, so the caller has to take ownership. Equal stretches at
// the top and bottom keep the block centred vertically.
QWidget *castingsSection()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("castingsSection"));
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addStretch(1);
    class Circulo : public QWidget {
    public:
        Circulo() { setFixedSize(84, 84); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const Palette &pal = AppTheme::of(this);
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(AppTheme::withOpacity(pal.gold, AppOpacity::tintDisc));
            p.setPen(QPen(AppTheme::withOpacity(pal.gold, AppOpacity::edge), 1));
            p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            // Centred in the disc: (84 - 34) / 2 = 25.
            AppIcons::icon(QStringLiteral("camera"), pal.gold).paint(&p, QRect(25, 25, 34, 34));
        }
    };
    v->addWidget(new Circulo, 0, Qt::AlignHCenter);
    v->addSpacing(AppMetrics::space20);
    v->addWidget(new Texto(
                     QStringLiteral("PRÓXIMAMENTE"),
                     [](const Palette &) { return AppText::overline(); }, Qt::AlignHCenter),
                 0, Qt::AlignHCenter);
    v->addSpacing(AppMetrics::space8);
    v->addWidget(
        new Texto(
            QStringLiteral("CASTINGS"),
            [](const Palette &p) { return AppText::display(p.foreground, AppTextSize::banner); },
            Qt::AlignHCenter),
        0, Qt::AlignHCenter);
    v->addSpacing(AppMetrics::space10);
    auto *texto = new Texto(
        QStringLiteral("Aquí podrás ver y aplicar a los castings de Brivana."),
        [](const Palette &p) { return AppText::editorial(p.muted, AppTextSize::editorial); },
        Qt::AlignHCenter);
    auto *margen = new QHBoxLayout;
    margen->setContentsMargins(40, 0, 40, 0);
    margen->addWidget(texto);
    v->addLayout(margen);
    v->addStretch(1);
    return page;
}

} // namespace brivana::portal
