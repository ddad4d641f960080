/*
 * Lists the groups as cards under two tabs, active and graduated, and opens, edits or deletes
 * them. A reading of the list goes through `_indexer`, which sorts row positions into the two tabs
 * and adds up the students; `_adoptIndex` then gives the list and the current tab's positions to
 * the model. Switching tabs only swaps positions, with no new request. The delegate paints each
 * card straight from its record and also supplies the menu button's area. Opening a group or
 * saving one ends in a reload of the list.
 */
#include "screens/grupos/grupos_screen.h"

#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/grupo_form_sheet.h"
#include "screens/grupos/grupos_reglas.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/card_paint.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QToolTip>

namespace brivana {

namespace {

constexpr int kTileWide = 156;
constexpr int kTileNarrow = 118;
constexpr int kGap = 14;
constexpr int kGridTop = AppMetrics::space12;
constexpr int kGridBottom = 80;

constexpr int kPad = AppMetrics::space16;
constexpr int kBadge = 40;
constexpr int kBadgeIcon = 20;
constexpr int kMenuButton = 36;
constexpr int kNameHeight = 24;
constexpr int kBottomRow = 26;
constexpr int kChipHeight = 22;

// What a tile shows, read once from the group.
struct Tile {
    QString nombre;
    QString dias;
    bool graduado = false;
    QString total;
    QString chip;

    // Tells a missing key from an empty value: without the key the name shows a dash and the total
    // shows 0, while an empty value is shown empty. The total is kept as text because it is only
    // drawn; the header's sum reads the number separately.
    static Tile de(const json::Object &g)
    {
        Tile t;
        t.nombre = json::text(g, "nombre");
        if (!g.contains("nombre"))
            t.nombre = QStringLiteral("—");
        t.dias = json::text(g, "dias_semana");
        t.graduado = grupos::esGraduado(g);
        t.total = g.contains("total_estudiantes") ? json::text(g, "total_estudiantes")
                                                  : QStringLiteral("0");
        t.chip = grupos::chipCalendario(g);
        return t;
    }
};

// Paints one card by hand and answers for its menu button. `menuRect` is the single source of the
// button's area for the painting, the tooltip and the grid's menu, so what is drawn and what
// reacts cannot drift apart.
class GrupoTileDelegate : public QAbstractItemDelegate {
public:
    GrupoTileDelegate(ui::CardGridView *view, std::function<bool()> conMenu)
        : QAbstractItemDelegate(view)
        , _view(view)
        , _conMenu(std::move(conMenu))
    {}

    QRect menuRect(const QRect &cell) const
    {
        // With no action allowed the area is empty. The painting then skips the icon and gives its
        // room to the name, and no position falls inside it for the tooltip.
        if (!_conMenu())
            return {};
        // The button reaches 5 pixels past the content's right edge and starts 4 above its top. It
        // is larger than the icon, which is painted at its centre, and so uses part of the card's
        // padding.
        return QRect(cell.right() - kPad + 6 - kMenuButton, cell.top() + kPad - 4, kMenuButton,
                     kMenuButton);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The records are reachable only through this model type; with any other model the card is
        // left unpainted.
        const auto *m = qobject_cast<const ui::RecordListModel *>(index.model());
        if (!m)
            return;
        const Palette &pal = AppTheme::of(_view);
        const Tile t = Tile::de(m->record(index.row()));
        const QRect cell = option.rect;
        paintCardFrame(*p, cell, _view->hoverProgress(index.row()), false, pal);
        if (option.state & QStyle::State_HasFocus)
            paintFocusRing(*p, cell, pal);

        // The frame and focus ring are drawn before the painter's state is saved. From here on
        // pen, brush, font and antialiasing change, and the restore at the end keeps them from
        // leaking into the next card.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect in = cell.adjusted(kPad, kPad, -kPad, -kPad);
        const QRectF badge(in.left(), in.top(), kBadge, kBadge);
        p->setPen(Qt::NoPen);
        p->setBrush(pal.goldWash);
        p->drawEllipse(badge);
        AppIcons::paint(*p,
                        QRectF(badge.center().x() - kBadgeIcon / 2.0,
                               badge.center().y() - kBadgeIcon / 2.0, kBadgeIcon, kBadgeIcon),
                        AppIcons::icon(QStringLiteral("groups"), pal.gold), pal.gold);

        // `right` is the limit still free for text. The menu button moves it left first, then the
        // graduated pill, and the name gets what remains, so this order must hold.
        int right = in.right();
        const QRect menu = menuRect(cell);
        if (!menu.isEmpty()) {
            right = menu.left() - AppMetrics::space4;
            const QRectF icon(menu.center().x() - CardMetrics::menuIconSize / 2.0 + 0.5,
                              menu.center().y() - CardMetrics::menuIconSize / 2.0 + 0.5,
                              CardMetrics::menuIconSize, CardMetrics::menuIconSize);
            AppIcons::paint(*p, icon, AppIcons::icon(QStringLiteral("more_vert"), pal.muted),
                            pal.muted);
        }
        const QFont pf = pillFont(_view->font());
        if (t.graduado) {
            // The width is measured first because the pill is placed from its right edge, next to
            // the menu button or, without one, at the content's edge.
            const int w = pillWidth(pf, QStringLiteral("GRADUADO"), false);
            const QRectF pill(right - w, in.top() + (kBadge - CardMetrics::pillHeight) / 2.0, w,
                              CardMetrics::pillHeight);
            paintPill(*p, pill, QStringLiteral("GRADUADO"),
                      {pal.graduadoText,
                       AppTheme::withOpacity(pal.gold, AppOpacity::tintChosen),
                       AppTheme::withOpacity(pal.gold, AppOpacity::edgeChosen),
                       {}},
                      pf);
            right = int(pill.left()) - AppMetrics::space8;
        }

        const int textLeft = in.left() + kBadge + AppMetrics::space12;
        // On a very narrow card the pill and the menu can leave less than nothing; zero keeps the
        // rectangle and the elision from getting a negative width.
        const int textWidth = std::max(0, right - textLeft);
        const QFont nf = AppText::display(pal.foreground, AppTextSize::name).font();
        const QFont df = AppText::inter(AppTextSize::meta).font();
        const int daysSize = qRound(AppTextSize::meta);
        // Centres the text on the badge. The name alone sits (40 - 24) / 2 = 8 pixels below the
        // badge's top. With a days line the two are centred as one block: at a size of 12, for
        // instance, (40 - 24 - 12 - 4) / 2 = 0, level with the top.
        const int nameTop = t.dias.isEmpty() ? in.top() + (kBadge - kNameHeight) / 2
                                             : in.top() + (kBadge - kNameHeight - daysSize - 4) / 2;
        p->setFont(nf);
        p->setPen(pal.foreground);
        p->drawText(QRect(textLeft, nameTop, textWidth, kNameHeight),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nf).elidedText(t.nombre, Qt::ElideRight, textWidth));
        if (!t.dias.isEmpty()) {
            p->setFont(df);
            p->setPen(pal.muted);
            p->drawText(QRect(textLeft, nameTop + kNameHeight, textWidth, daysSize + 6),
                        Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(df).elidedText(t.dias, Qt::ElideRight, textWidth));
        }

        // The bottom row under a thin divider.
        const int rowTop = in.bottom() + 1 - kBottomRow;
        p->setPen(QPen(pal.divider, 1));
        // The half pixel puts the line on the middle of a pixel row; with antialiasing on, a whole
        // coordinate would spread it over two rows.
        p->drawLine(QPointF(in.left(), rowTop - AppMetrics::space8 + 0.5),
                    QPointF(in.right(), rowTop - AppMetrics::space8 + 0.5));
        const QFont tf = AppText::style(TextRole::DisplaySmall, pal).font();
        p->setFont(tf);
        p->setPen(pal.foreground);
        // The total is never shortened. It is measured because the label beside it starts where it
        // ends; the label is the part that gives way.
        const int totalWidth = QFontMetrics(tf).horizontalAdvance(t.total);
        p->drawText(QRect(in.left(), rowTop, totalWidth + 2, kBottomRow),
                    Qt::AlignLeft | Qt::AlignVCenter, t.total);
        const TextStyle ov = AppText::overline(pal.muted, AppTextSize::overlineSmall);
        p->setFont(ov.font());
        p->setPen(pal.muted);
        const int labelLeft = in.left() + totalWidth + AppMetrics::space8;
        // Without a chip the label may run to the content's edge. With one, this moves to the
        // chip's left side.
        int chipLeft = in.right() + 1;
        if (!t.chip.isEmpty()) {
            const QFont cf = AppText::inter(AppTextSize::caption).font();
            const int w = QFontMetrics(cf).horizontalAdvance(t.chip) + 2 * AppMetrics::space8;
            const QRectF chip(in.right() + 1 - w, rowTop + (kBottomRow - kChipHeight) / 2.0, w,
                              kChipHeight);
            chipLeft = int(chip.left());
            p->setPen(QPen(pal.outline, 1));
            p->setBrush(Qt::NoBrush);
            // Drawn half a pixel inside its area so that the outline stays sharp and is not cut at
            // the edge.
            p->drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), kChipHeight / 2.0,
                               kChipHeight / 2.0);
            p->setFont(cf);
            p->setPen(pal.muted);
            p->drawText(chip, Qt::AlignCenter, t.chip);
            // The chip changed the font, and the label below is drawn with the painter's current
            // one.
            p->setFont(ov.font());
        }
        // The label gets the gap between the total and the chip, and is shortened or vanishes when
        // that gap is too small.
        const int labelWidth = std::max(0, chipLeft - AppMetrics::space8 - labelLeft);
        p->drawText(QRect(labelLeft, rowTop, labelWidth, kBottomRow),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(ov.font()).elidedText(QStringLiteral("ESTUDIANTES"),
                                                       Qt::ElideRight, labelWidth));
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {_view->cellRect(0).width(), _view->rowHeight()};
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Other help events keep the base class's handling.
        if (event->type() != QEvent::ToolTip)
            return QAbstractItemDelegate::helpEvent(event, view, option, index);
        // The tooltip belongs to the menu button alone. Elsewhere on the card it is hidden, so
        // that it does not linger after the pointer leaves the button.
        if (menuRect(option.rect).contains(event->pos()))
            QToolTip::showText(event->globalPos(), QStringLiteral("Opciones"), view->viewport());
        else
            QToolTip::hideText();
        return true;
    }

private:
    ui::CardGridView *_view;
    std::function<bool()> _conMenu;
};

} // namespace

GruposScreen::GruposScreen(QWidget *parent)
    : ListSectionOf(Config{.cacheName = QString(),
                           .path = QStringLiteral("/desktop/api/listar_grupos.php"),
                           .listKey = "grupos",
                           .tick = &refreshTick(),
                           .noCountLine = true,
                           .emptyIcon = QStringLiteral("groups"),
                           .empty = QStringLiteral("Sin grupos"),
                           .reload = QString()},
                    parent)
{
    setObjectName(QStringLiteral("gruposScreen"));
    // Building comes before starting: a reading that arrives uses the tabs, the grid and the
    // model, which do not exist until then.
    _build();
    _start();
}

GruposScreen::~GruposScreen() = default;

ui::RefreshTick &GruposScreen::refreshTick()
{
    // Created on first use and deliberately not destroyed, so it stays valid for a screen that
    // goes away late in the program's shutdown.
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void GruposScreen::requestRefresh()
{
    // Works without a screen at hand: the tick is shared, and each groups screen receives it in
    // its configuration.
    refreshTick().increment();
}

bool GruposScreen::_puedeCrear()
{
    return Permisos::esAdmin();
}

bool GruposScreen::_canCreate() const
{
    return _puedeCrear();
}

bool GruposScreen::_canDelete()
{
    // Asks the signed-in user's own role, apart from the permission used for creating and editing.
    // With no user data the answer is no.
    const auto user = AuthService::instance().userData();
    return user && json::text(*user, "rol") == QLatin1String("admin");
}

QAbstractItemDelegate *GruposScreen::tileDelegate() const
{
    return _delegate;
}

void GruposScreen::_build()
{
    header()->setObjectName(QStringLiteral("gruposHeader"));
    setCreateAction(QStringLiteral("Nuevo grupo"), [this] { _showGrupoForm(); });

    _tabs = new QTabBar;
    _tabs->setObjectName(QStringLiteral("gruposTabs"));
    _tabs->setExpanding(false);
    _tabs->setDrawBase(false);
    // The tabs start without text because their labels carry counts; `_refresh` writes them.
    _tabs->addTab(QString());
    _tabs->addTab(QString());
    // Connected after both tabs are added: the first addTab already selects a tab, and the handler
    // needs the model that is set further down.
    connect(_tabs, &QTabBar::currentChanged, this, [this] {
        // There is no index until the first reading, so a tab change before it has no positions to
        // swap. The choice is not lost, since `_adoptIndex` looks at the current tab.
        if (indice())
            model()->setRows(_tabs->currentIndex() == 0 ? indice()->activos : indice()->graduados);
        _refreshRows();
    });
    _tabsRow = new QWidget;
    auto *tabsLayout = new QHBoxLayout(_tabsRow);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->addWidget(_tabs);
    tabsLayout->addStretch(1);
    setToolbar(_tabsRow);

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &g) { return json::text(g, "nombre"); };
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("gruposGrid"));
    g->setGap(kGap);
    // The permissions are asked again each time the area is needed, so a change of user shows at
    // the next paint without rebuilding the grid. One allowed action is enough for the button to
    // appear.
    auto *delegate = new GrupoTileDelegate(g, [] { return _puedeCrear() || _canDelete(); });
    _delegate = delegate;
    setCards(
        new ui::RecordListModel(readers, 0, this), delegate,
        [this](int row) {
            // The record is taken now and handed to the delayed call by value, since after a
            // reload the same row could be another group.
            json::Object grupo = model()->record(row);
            _later([this, grupo] { _abrirDetalle(grupo); });
        },
        [delegate](const QModelIndex &, const QRect &cell) { return delegate->menuRect(cell); });
    _refresh();
}

// Lays out and labels everything that depends on the width or on the index. It also runs before
// the first reading, when every count is 0.
void GruposScreen::_refresh()
{
    const bool wide = _isWide();
    const int margin = _sideMargin();
    setInset(margin);
    _tabsRow->layout()->setContentsMargins(margin - AppMetrics::space12, 0, margin, 0);
    grid()->setMargins(margin, kGridTop, kGridBottom);
    grid()->setRowHeight(wide ? kTileWide : kTileNarrow);
    // The rule asks for the wide state whenever it runs and does not keep the one from this call,
    // so it stays right after a resize.
    grid()->setColumnRule([this](int width) { return grupos::columnasGrupos(width, _isWide()); });

    const qsizetype activos = indice() ? indice()->activos.size() : 0;
    const qsizetype graduados = indice() ? indice()->graduados.size() : 0;
    // The student figure covers active groups only, as the index adds it up; graduated groups
    // appear just in their tab's count.
    setSubtitle(grupos::resumenActivos(activos, indice() ? indice()->estudiantes : 0));
    _tabs->setTabText(0, QStringLiteral("Activos (%1)").arg(activos));
    _tabs->setTabText(1, QStringLiteral("Graduados (%1)").arg(graduados));
    _refreshRows();
}

void GruposScreen::_refreshRows()
{
    // The section has no count line: the header and the tabs carry the figures.
    showRows(model()->rowCount());
    // Needed even when the number of rows is unchanged, because the rows can now stand for other
    // groups.
    grid()->viewport()->update();
}

std::function<GruposScreen::Index(const RecordList::Ptr &)> GruposScreen::_indexer() const
{
    // Works from the list alone and captures nothing of the screen. With an active group of 10
    // students, a graduated one of 5 and an active one of 12, the active positions are 0 and 2,
    // the graduated one is 1 and the sum is 22.
    return [](const RecordList::Ptr &list) {
        auto indice = std::make_shared<GruposIndice>();
        list->forEach([&](qsizetype i, const json::Object &g) {
            if (grupos::esGraduado(g)) {
                indice->graduados.append(i);
            } else {
                indice->activos.append(i);
                indice->estudiantes += grupos::totalEstudiantes(g);
            }
        });
        return Index(std::move(indice));
    };
}

void GruposScreen::_adoptIndex(const RecordList::Ptr &list)
{
    // The list and the positions go in together, because positions from one reading mean nothing
    // in another. The index must already be the one made from this list.
    model()->setList(list, _tabs->currentIndex() == 0 ? indice()->activos : indice()->graduados);
    _refresh();
}

QList<ui::ListSection::MenuItem> GruposScreen::_menuEntries(int row)
{
    // The actions keep their own copy of the group, so they act on the one the menu was opened for
    // even if the list reloads meanwhile.
    const json::Object grupo = model()->record(row);
    QList<MenuItem> items;
    // Each entry has its own permission, so the menu can hold either one, both or neither.
    if (_puedeCrear())
        items.append({"edit", QStringLiteral("Editar"), QStringLiteral("edit"),
                      [this, grupo] { _showGrupoForm(grupo); }});
    if (_canDelete())
        items.append({"delete", QStringLiteral("Eliminar"), QStringLiteral("delete"),
                      [this, grupo] { _confirmDelete(grupo); }, AppTheme::of(this).error});
    return items;
}
QCoro::Task<void> GruposScreen::_abrirDetalle(json::Object grupo)
{
    QPointer self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    auto *detalle = new GrupoDetalleScreen(std::move(grupo));
    // The wait ends when the detail's route closes, and this screen may be gone by then.
    co_await nav->push(detalle);
    // The list is read again without asking what happened in the detail.
    if (self)
        co_await _load();
}

QCoro::Task<void> GruposScreen::_showGrupoForm(std::optional<json::Object> grupo)
{
    QPointer self(this);
    const std::optional<QString> guardado = co_await mostrarGrupoForm(this, std::move(grupo));
    // Without a saved message there is nothing to show and no reason to reload.
    if (!self || !guardado)
        co_return;
    // The message is shown here because the sheet that saved has closed by now.
    ui::showSnackBar(this, *guardado);
    co_await _load();
}

QCoro::Task<void> GruposScreen::_confirmDelete(json::Object grupo)
{
    // The id is sent as text, with 0 standing in for a missing one.
    QString id = json::text(grupo, "id");
    if (id.isEmpty())
        id = QStringLiteral("0");
    // Not a coroutine itself: the task of the shared deletion flow is returned as it is, and
    // `grupo` is used only to build the request and question before that.
    return _confirmDeletion({.title = QStringLiteral("Eliminar grupo"),
                             .question = grupos::textoEliminarGrupo(grupo),
                             .endpoint = QStringLiteral("/desktop/api/eliminar_grupo.php"),
                             .id = id,
                             .done = QStringLiteral("Grupo eliminado")});
}

} // namespace brivana
