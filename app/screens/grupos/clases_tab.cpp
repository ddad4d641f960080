/*
 * Shows a group's sessions as painted cards in a one-column grid, under a header that switches
 * between the upcoming ones and all of them. The sessions are loaded into the model once, and
 * _rebuild then only chooses which of their indexes are visible and rewrites the header to match.
 * Cards are drawn by a delegate rather than built from widgets, so the edit and delete icons are
 * plain rectangles. One geometry function serves both painting and hit testing, and the viewport's
 * event filter supplies the point where the click ended.
 */
#include "screens/grupos/clases_tab.h"

#include "screens/grupos/grid_cabecera.h"
#include "screens/grupos/grupos_reglas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "theme/clase_colors.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "widgets/bv_empty_state.h"
#include "widgets/card_paint.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

constexpr int kMargin = AppMetrics::space16;
constexpr int kPad = 14;
constexpr int kCardHeight = 74;
constexpr int kGap = AppMetrics::space10;
constexpr int kFabRoom = 96;
constexpr int kTitleLine = 22;
constexpr int kMetaLine = 18;
constexpr int kMetaIcon = 13;
constexpr int kActionIcon = 16;
constexpr int kBadgeHeight = 20;

// Holds the fixed day for the whole process; while it is empty, tabs use the real current day.
QString &hoyFijo()
{
    static QString hoy;
    return hoy;
}

// The comparison is exact, accent and case included; any other focus, an empty one too, gets the
// second colour.
QColor colorEnfoque(const QString &enfoque)
{
    return QColor::fromRgba(enfoque == QStringLiteral("Expresión") ? AppColors::enfoqueExpresion
                                                                   : AppColors::enfoqueOtro);
}

struct Geometria {
    QRect titulo;
    QRectF badge;
    QRect edit;
    QRect borrar;
    QRect meta;
};

QFont badgeFont()
{
    return AppText::inter(AppTextSize::badge, {}, 600).font();
}

// Lays the card out from the right edge inwards: delete, edit, badge, and the title in what
// remains. For an admin and a cell at 0,0 of 400 × 74, the inner area is x 14 to 386, so the
// delete icon is at x 370, y 17, 16 pixels square. Without admin rights the icon rectangles stay
// empty and the badge itself ends at 386.
Geometria geometriaDe(const QRect &cell, const QString &enfoque, bool admin)
{
    Geometria g;
    const QRect in = cell.adjusted(kPad, kPad, -kPad, -kPad);
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the edge; the
    // meta line does the same with bottom().
    int right = in.right() + 1;
    if (admin) {
        g.borrar = QRect(right - kActionIcon, in.top() + (kTitleLine - kActionIcon) / 2,
                         kActionIcon, kActionIcon);
        g.edit = g.borrar.translated(-kActionIcon - AppMetrics::space8, 0);
        right = g.edit.left() - AppMetrics::space12;
    }
    // The badge grows with its text, so the font measured here must be the one paint uses, which
    // is why both call badgeFont().
    const int w = enfoque.isEmpty() ? 2 * AppMetrics::space8
                                    : QFontMetrics(badgeFont()).horizontalAdvance(enfoque) +
                                          2 * AppMetrics::space8;
    g.badge = QRectF(right - w, in.top() + (kTitleLine - kBadgeHeight) / 2.0, w, kBadgeHeight);
    // On a very narrow card the badge can reach past the left edge; the title's width then stops
    // at 0 instead of going negative.
    g.titulo = QRect(in.left(), in.top(),
                     std::max(0, int(g.badge.left()) - AppMetrics::space8 - in.left()), kTitleLine);
    g.meta = QRect(in.left(), in.bottom() + 1 - kMetaLine, in.width(), kMetaLine);
    return g;
}

// The view is both the delegate's parent, and so its owner, and the source of palette and cell
// size.
class ClaseDelegate : public QAbstractItemDelegate {
public:
    ClaseDelegate(ui::CardGridView *view, bool admin)
        : QAbstractItemDelegate(view)
        , _view(view)
        , _admin(admin)
    {}

    Geometria geometria(const QModelIndex &index, const QRect &cell) const
    {
        const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
        return geometriaDe(cell, m ? json::text(m->record(index.row()), "enfoque") : QString(),
                           _admin);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
        if (!m)
            return;
        // The palette is looked up on each paint, so a repaint is enough to pick up another theme.
        const Palette &pal = AppTheme::of(_view);
        const json::Object &c = m->record(index.row());
        const QString enfoque = json::text(c, "enfoque");
        const Geometria g = geometriaDe(option.rect, enfoque, _admin);
        // Not tappable: no hover.
        paintCardFrame(*p, option.rect, 0, false, pal);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QFont tf = AppText::inter(AppTextSize::item, {}, 600).font();
        p->setFont(tf);
        p->setPen(pal.foreground);
        // The dash stands for a missing key only; a title that is present but empty is drawn
        // empty.
        const QString titulo = c.contains("titulo") ? json::text(c, "titulo") : QStringLiteral("—");
        p->drawText(g.titulo, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(tf).elidedText(titulo, Qt::ElideRight, g.titulo.width()));

        const QColor color = colorEnfoque(enfoque);
        p->setPen(Qt::NoPen);
        p->setBrush(AppTheme::withOpacity(color, AppOpacity::tintDisc));
        p->drawRoundedRect(g.badge, kBadgeHeight / 2.0, kBadgeHeight / 2.0);
        p->setFont(badgeFont());
        p->setPen(color);
        p->drawText(g.badge, Qt::AlignCenter, enfoque);

        if (_admin) {
            AppIcons::paint(*p, g.edit, AppIcons::icon(QStringLiteral("edit"), pal.muted),
                            pal.muted);
            AppIcons::paint(*p, g.borrar, AppIcons::icon(QStringLiteral("delete"), pal.error),
                            pal.error);
        }

        const QFont mf = AppText::inter(AppTextSize::meta).font();
        p->setFont(mf);
        p->setPen(pal.muted);
        const QFontMetrics fm(mf);
        int x = g.meta.left();
        // The added half pixel puts the 13-pixel icon on a whole coordinate: with a centre at y
        // 50, 50 - 6.5 + 0.5 gives 44.
        AppIcons::paint(
            *p, QRectF(x, g.meta.center().y() - kMetaIcon / 2.0 + 0.5, kMetaIcon, kMetaIcon),
            AppIcons::icon(QStringLiteral("event"), pal.muted), pal.muted);
        x += kMetaIcon + AppMetrics::space4;
        const QStringList partes = {json::text(c, "fecha"),
                                    QStringLiteral("Clase #") + json::text(c, "numero_clase"),
                                    QStringLiteral("Sem. ") + json::text(c, "semestre")};
        // Date, number and semester follow each other while there is room. x advances by the full
        // text width, so after a shortened part it lies past the right edge and the loop ends.
        for (const QString &parte : partes) {
            const int w = fm.horizontalAdvance(parte);
            const int room = g.meta.right() + 1 - x;
            if (room <= 0)
                break;
            p->drawText(QRect(x, g.meta.top(), std::min(w + 1, room), g.meta.height()),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        fm.elidedText(parte, Qt::ElideRight, room));
            x += w + AppMetrics::space12;
        }
        p->restore();
    }

    // Every card has the same size, so the first cell's width and the fixed row height answer for
    // all rows.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {_view->cellRect(0).width(), _view->rowHeight()};
    }

private:
    ui::CardGridView *_view;
    bool _admin;
};

} // namespace

// Takes effect for tabs built afterwards, since the constructor copies the day into _hoy.
void ClasesTab::setHoyParaPruebas(const QString &hoy)
{
    hoyFijo() = hoy;
}

ClasesTab::ClasesTab(const json::Object &data, bool esAdmin, Accion onEdit, Accion onDelete,
                     QWidget *parent)
    : QWidget(parent)
    , _esAdmin(esAdmin)
    , _onEdit(std::move(onEdit))
    , _onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("clasesTab"));
    _sesiones = grupos::sesiones(data);
    _semestre = json::text(grupos::mapaDe(data, "grupo"), "semestre");
    _hoy = hoyFijo().isEmpty() ? grupos::hoyTexto() : hoyFijo();
    const Palette &pal = AppTheme::of(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without sessions only the empty state exists and _grid, _model and the header stay null. The
    // other methods therefore test for null before using them.
    if (_sesiones.isEmpty()) {
        _sinClases = new BvEmptyState(AppIcons::icon(QStringLiteral("event"), pal.gold),
                                      QStringLiteral("Sin clases registradas"));
        _sinClases->setObjectName(QStringLiteral("emptyState"));
        layout->addWidget(_sinClases);
        return;
    }

    _header = new QWidget;
    _header->setObjectName(QStringLiteral("clasesHeader"));
    auto *hc = new QVBoxLayout(_header);
    hc->setContentsMargins(kMargin, AppMetrics::space8, kMargin, 0);
    hc->setSpacing(AppMetrics::space8);
    auto *row = new QHBoxLayout;
    _headerText = new QLabel;
    _headerText->setObjectName(QStringLiteral("clasesCabecera"));
    _headerText->setTextFormat(Qt::PlainText);
    _headerText->setWordWrap(true);
    // The label's colour is fixed in its style sheet, so this runs once now and again at each
    // theme change. The connection ends with the label, its context object.
    const auto estiloCabecera = [this] {
        const TextStyle hs = AppText::inter(AppTextSize::note, AppTheme::of(this).muted);
        _headerText->setFont(hs.font());
        _headerText->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::css(hs.color)));
    };
    estiloCabecera();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, _headerText, estiloCabecera);
    row->addWidget(_headerText, 1);
    _toggle = new QPushButton;
    _toggle->setObjectName(QStringLiteral("verTodoButton"));
    AppTheme::setButtonVariant(_toggle, ButtonVariant::Text);
    connect(_toggle, &QPushButton::clicked, this, [this] { setVerTodo(!_verTodo); });
    row->addWidget(_toggle);
    hc->addLayout(row);
    _sinProximas = new BvEmptyState(
        AppIcons::icon(QStringLiteral("event"), pal.gold),
        QStringLiteral("No hay más clases programadas este semestre.\nUsa \"Ver todo\" para el "
                       "calendario completo."));
    _sinProximas->setObjectName(QStringLiteral("sinProximas"));
    hc->addWidget(_sinProximas);

    _grid = new ui::CardGridView;
    _grid->setObjectName(QStringLiteral("clasesGrid"));
    _grid->setRowHeight(kCardHeight);
    _grid->setGap(kGap);
    _grid->setColumnRule([](int) { return 1; });
    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &c) { return json::text(c, "titulo"); };
    _model = new ui::RecordListModel(readers, 0, this);
    // The list keeps the order of _sesiones, because _rebuild selects rows by their index in it.
    _model->setList(RecordList::fromRecords(_sesiones), {});
    _grid->setItemDelegate(new ClaseDelegate(_grid, _esAdmin));
    _grid->setModel(_model);
    // Mouse events of a scroll area go to its viewport, so the filter has to sit there and not on
    // the grid.
    _grid->viewport()->installEventFilter(this);
    connect(_grid, &ui::CardGridView::tapped, this, [this](const QModelIndex &i) {
        if (!_esAdmin)
            return;
        const json::Object clase = _model->record(i.row());
        // Each icon reacts 4 pixels beyond its edge, which makes the 16-pixel square 24 wide. With
        // a cell at 0,0 of 400 × 74 the delete area starts at 366,13. Edit is tested first, and a
        // tap elsewhere on the card does nothing.
        if (editRect(i.row()).adjusted(-4, -4, 4, 4).contains(_lastRelease) && _onEdit)
            _onEdit(clase);
        else if (deleteRect(i.row()).adjusted(-4, -4, 4, 4).contains(_lastRelease) && _onDelete)
            _onDelete(clase);
    });
    layout->addWidget(_grid);
    new GridCabecera(_grid, _header, kMargin, AppMetrics::space8, kFabRoom);
    // Comes last because it fills the header widgets and the model created above.
    _rebuild();
}

// The position is relative to the viewport, the same coordinates as the cell rectangles it is
// compared with. The event is only observed and goes on to the viewport.
bool ClasesTab::eventFilter(QObject *watched, QEvent *event)
{
    // Where the click ended, for the card's two icons.
    if (_grid && watched == _grid->viewport() && event->type() == QEvent::MouseButtonRelease)
        _lastRelease = static_cast<QMouseEvent *>(event)->position().toPoint();
    return QWidget::eventFilter(watched, event);
}

// Recomputed from the row's current cell and focus text at each call, so it follows scrolling and
// resizing. deleteRect works the same way.
QRect ClasesTab::editRect(int row) const
{
    if (!_grid || !_esAdmin)
        return {};
    return geometriaDe(_grid->cellRect(row), json::text(_model->record(row), "enfoque"), true).edit;
}

QRect ClasesTab::deleteRect(int row) const
{
    if (!_grid || !_esAdmin)
        return {};
    return geometriaDe(_grid->cellRect(row), json::text(_model->record(row), "enfoque"), true)
        .borrar;
}

QString ClasesTab::cabecera() const
{
    return _headerText ? _headerText->text() : QString();
}

// The choice is stored even when there is no grid; _rebuild then returns without touching
// anything.
void ClasesTab::setVerTodo(bool on)
{
    _verTodo = on;
    _rebuild();
}

// Rows are indexes into _sesiones, not copies of the sessions. With 12 sessions of which 3 are
// upcoming, the default view shows 3 cards and "desde hoy (3)", the full view 12 cards and "(12)".
void ClasesTab::_rebuild()
{
    if (!_grid)
        return;
    const QList<qsizetype> proximas = grupos::proximas(_sesiones, _semestre, _hoy);
    QList<qsizetype> filas = proximas;
    if (_verTodo) {
        filas.clear();
        for (qsizetype i = 0; i < _sesiones.size(); ++i)
            filas.append(i);
    }
    _model->setRows(filas);
    const Palette &pal = AppTheme::of(this);
    if (_verTodo) {
        _headerText->setText(
            QStringLiteral("Todas las clases del calendario (%1)").arg(_sesiones.size()));
        _toggle->setText(QStringLiteral("Solo próximas"));
        _toggle->setIcon(AppIcons::icon(QStringLiteral("filter"), pal.gold));
    } else {
        _headerText->setText(QStringLiteral("Semestre ") +
                             (_semestre.isEmpty() ? QStringLiteral("—") : _semestre) +
                             QStringLiteral(" · desde hoy (%1)").arg(proximas.size()));
        _toggle->setText(QStringLiteral("Ver todo"));
        _toggle->setIcon(AppIcons::icon(QStringLiteral("history"), pal.gold));
    }
    // The hint belongs to the default view only; in the full view there are cards to show, since a
    // tab with no sessions never gets this far.
    _sinProximas->setVisible(!_verTodo && proximas.isEmpty());
    _grid->viewport()->update();
}

} // namespace brivana
