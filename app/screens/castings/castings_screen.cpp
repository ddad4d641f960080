/*
 * Shows the castings as a one-column list of cards with tabs and a search box, and opens sheets to
 * view, create, edit or delete one. When a list arrives, _indexer() supplies the function that
 * builds its casting::Indice, _adoptIndex() gives the indexed list to the model, and _filter()
 * picks the rows for the current tab and query. A tab change goes through _filter() too. After a
 * successful save the list is loaded again, so the cards come from the server and not from the
 * form.
 */
#include "screens/castings/castings_screen.h"

#include "screens/castings/casting_card.h"
#include "screens/castings/casting_detalle_sheet.h"
#include "screens/castings/casting_form_sheet.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "widgets/bv_search_bar.h"

#include <QPointer>
#include <QTabBar>
#include <QVBoxLayout>

namespace brivana {

namespace {
constexpr int kGap = AppMetrics::space12;
} // namespace

CastingsScreen::CastingsScreen(QWidget *parent)
    : ListSectionOf(Config{.cacheName = {},
                           .path = QStringLiteral("/desktop/api/castings.php"),
                           .listKey = "castings",
                           .progressOnEveryLoad = true,
                           .count = QStringLiteral("%1 CASTINGS"),
                           .emptyIcon = QStringLiteral("camera"),
                           .empty = QStringLiteral("Sin castings")},
                    parent)
{
    setObjectName(QStringLiteral("castingsScreen"));
    // Built before the section starts, because _adoptIndex() and _filter() use the tab bar and the
    // model that are set up here.
    _build();
    _start();
}

CastingsScreen::~CastingsScreen() = default;

// Also decides whether a long press opens the options menu, so creating, editing and deleting
// share one condition.
bool CastingsScreen::_canCreate() const
{
    return Permisos::esAdmin();
}

void CastingsScreen::_build()
{
    header()->hide();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("castingsToolbar"));
    auto *bl = new QVBoxLayout(bar);
    bl->setContentsMargins(AppMetrics::space16, AppMetrics::space8, AppMetrics::space16, 0);
    bl->setSpacing(AppMetrics::space12);
    _tab = new QTabBar;
    _tab->setObjectName(QStringLiteral("castingsTabs"));
    _tab->setExpanding(false);
    _tab->setUsesScrollButtons(true);
    _tab->setDrawBase(false);
    for (const QString &t : casting::kTabEtiquetas)
        _tab->addTab(t);
    bl->addWidget(_tab, 0, Qt::AlignLeft);
    bl->addWidget(makeSearch(QStringLiteral("Buscar castings...")));
    setToolbar(bar);
    // Connected after the tabs are added: a QTabBar selects its first tab by itself and signals
    // it, which would reach _filter() before there is a model.
    connect(_tab, &QTabBar::currentChanged, this, [this] { _filter(); });
    setCountOverline();

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &c) { return casting::Tarjeta::de(c).titulo; };
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("castingsGrid"));
    g->setGap(kGap);
    // One column at any width.
    g->setColumnRule([](int) { return 1; });
    _delegate = new CastingCardDelegate(g);
    setCards(new ui::RecordListModel(readers, 1, this), _delegate, [this](int row) {
        // The record is copied now, because the list may have changed by the time the deferred
        // call runs.
        const CastingRecord c = model()->record(row);
        _later([this, c] { _showDetalle(c); });
    });
    // The delegate asks by list position, not by visible row. The range is checked here because
    // medidas() indexes its vector unchecked; null means there are no measures for that position.
    _delegate->seguirContenido([this](qsizetype pos) -> const casting::Medidas * {
        const Index &i = indice();
        const bool hay = i && i->lista() && pos >= 0 && pos < i->lista()->size();
        return hay ? &i->medidas(pos) : nullptr;
    });
    // A long press opens the options, for those who manage castings.
    connect(g, &ui::CardGridView::longPressed, this, [this](const QModelIndex &i) {
        // Only the row number is kept for the deferred call, since a QModelIndex is not meant to
        // be stored.
        if (_canCreate())
            _later(
                [this, row = i.row()] { _showOptionsSheet(row, QStringLiteral("castingMenu")); });
    });
    setCreateAction(
        QStringLiteral("Nuevo casting"), [this] { _showCastingForm(); }, CreateStyle::Floating);
    _refresh();
}

// The function captures nothing, so it can run away from the interface thread without touching the
// screen. The index is const and shared, as it is not changed once built.
std::function<CastingsScreen::Index(const RecordList::Ptr &)> CastingsScreen::_indexer() const
{
    return
        [](const RecordList::Ptr &list) { return std::make_shared<const casting::Indice>(list); };
}

void CastingsScreen::_adoptIndex(const RecordList::Ptr &)
{
    // Uses the list held by the index, so that the positions from filtrar() refer to the same
    // records the model shows.
    model()->setList(indice()->lista(), {});
    _filter();
}

void CastingsScreen::_filter()
{
    if (indice()) {
        const QString tab = casting::kTabValores.value(std::max(0, _tab->currentIndex()));
        // Lower-cased to match the text in the index, and not trimmed, so spaces in the query
        // count.
        model()->setRows(indice()->filtrar(tab, searchText().toLower()));
    }
    _refresh();
}

void CastingsScreen::_refresh()
{
    showRows(model()->rowCount());
}

// The record is taken by value because a coroutine keeps its parameters until it ends; a reference
// could outlive the caller's record.
QCoro::Task<void> CastingsScreen::_showDetalle(CastingRecord casting)
{
    auto *sheet = new CastingDetalleSheet(casting);
    co_await ui::showBottomSheet(this, sheet, false, 1.0);
}

// Both actions hold their own copy of the record, so they still act on the chosen casting if a
// reload moves the rows while the menu is open.
QList<ui::ListSection::MenuItem> CastingsScreen::_menuEntries(int row)
{
    const CastingRecord c = model()->record(row);
    return {{"editar", QStringLiteral("Editar"), QStringLiteral("edit"),
             [this, c] { _showCastingForm(c); }},
            {"eliminar", QStringLiteral("Eliminar"), QStringLiteral("delete"),
             [this, c] { _confirmDelete(c); }, AppTheme::of(this).error}};
}

QCoro::Task<void> CastingsScreen::_showCastingForm(std::optional<CastingRecord> casting)
{
    QPointer self(this);
    auto *form = new CastingFormSheet(casting);
    const QVariant r = co_await ui::showBottomSheet(this, form, false, 1.0);
    // An invalid result means the sheet was closed without a save, and then nothing is reported or
    // loaded. The screen itself may also be gone by now.
    if (!self || !r.isValid())
        co_return;
    const QString msg = r.toString();
    // An empty message is still a good save and gets a default text.
    ui::showSnackBar(this, msg.isEmpty() ? QStringLiteral("Guardado") : msg);
    co_await _load();
}

// Not a coroutine itself: it prepares the texts and returns the task of the shared deletion. A
// casting without a title is asked about as "este casting".
QCoro::Task<void> CastingsScreen::_confirmDelete(CastingRecord casting)
{
    QString nombre = json::text(casting, "titulo");
    if (nombre.isEmpty())
        nombre = QStringLiteral("este casting");
    return _confirmDeletion(
        {.title = QStringLiteral("Eliminar casting"),
         .question = QStringLiteral("¿Eliminar \"") + nombre + QStringLiteral("\"?"),
         .endpoint = QStringLiteral("/desktop/api/eliminar_casting.php"),
         .id = casting::idTexto(casting),
         .done = QStringLiteral("Casting eliminado")});
}

} // namespace brivana
