/*
 * Shows people as a grid of cards with search, filters, a menu on each card and a selection mode
 * for group changes. A list comes from the cache or the server, is indexed and filtered into a
 * PersonasPreparada, and _adoptIndex puts it in the model. After that a filter change computes new
 * row positions from the same index and leaves the list alone. The selection is a set of person
 * ids, not rows, so it survives filtering and reloading. Forms, dialogs and requests run as
 * coroutines that check the section still exists before they touch it. A read begun with readAhead
 * serves the first section whose _cacheLoader is called after it.
 */
#include "screens/personas/personas_screen.h"

#include "screens/personas/asignar_grupo_sheet.h"
#include "screens/personas/persona_card.h"
#include "screens/personas/persona_rutas.h"
#include "screens/personas/widgets/personas_filtros_bar.h"
#include "screens/personas/widgets/personas_filtros_sheet.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/pref_keys.h"
#include "services/session_requests.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/keyboard_focus.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_search_bar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kCardHeight = 100;
constexpr int kGap = AppMetrics::space10;
constexpr int kNarrowInset = AppMetrics::space16;
// How long the list stays as it is before the filters sheet is made ahead.
constexpr int kPrepararFiltrosMs = 300;

using persona::nombreCompleto;

// The cached list read before the first section asks for it, with the clears counted when
// the read began: a clear meanwhile makes it stale.
struct LeidoAntes {
    // Null when the cache gave no list. It can also be set while indice is null: the taker then
    // builds the index itself.
    RecordList::Ptr list;
    std::shared_ptr<const PersonasIndice> indice; // kept beside the entry and fitting it
    quint64 clears = 0;
};

// User-interface thread only; never destroyed, so a list not taken is not freed at exit.
std::optional<QFuture<LeidoAntes>> &lecturaAntes()
{
    // An empty optional means that no read was begun, or that it has been taken or dropped since.
    static auto *f = new std::optional<QFuture<LeidoAntes>>;
    return *f;
}

} // namespace

// A list made ready away from the user-interface thread: each person's keys read, the
// order of the filter in force sorted and its rows found, so that adopting it costs no filter
// pass while that filter still holds. The other orders are sorted on a worker once it is
// shown.
struct PersonasPreparada {
    // Keys of the list read once, for filtering, sorting and the sheet's counts.
    std::shared_ptr<const PersonasIndice> indice;
    // The filter that filas was computed for; _adoptIndex compares it with the one in force before
    // using filas.
    PersonasFiltro filtro;
    // Positions in the full list, in display order, of the people who pass filtro.
    QList<qsizetype> filas;

    // The costly way in, since the index is built from the records; the other overload starts from
    // an index that exists already.
    static std::shared_ptr<const PersonasPreparada> de(const RecordList::Ptr &list,
                                                       const PersonasFiltro &filtro)
    {
        return de(std::make_shared<const PersonasIndice>(list), filtro);
    }
    // Runs on the calling thread and shares the index rather than copying it, so several prepared
    // lists could rest on one index.
    static std::shared_ptr<const PersonasPreparada> de(std::shared_ptr<const PersonasIndice> indice,
                                                       const PersonasFiltro &filtro)
    {
        // Sorted first, so that aplicar finds the order of this filter ready.
        indice->prepararOrden(filtro.orden());
        auto out = std::make_shared<PersonasPreparada>();
        // Has to come before the move below, which leaves indice null.
        out->filas = indice->aplicar(filtro);
        out->indice = std::move(indice);
        out->filtro = filtro;
        return out;
    }
};

PersonasScreen::PersonasScreen(QWidget *parent)
    : ListSectionOf(Config{cacheName::kPersonas, QStringLiteral("/desktop/api/listar_personas.php"),
                           "personas", &refreshTick()},
                    parent)
{
    setObjectName(QStringLiteral("personasScreen"));
    _build();
    _prepararTimer = new QTimer(this);
    // Single shot, and each start() begins the wait anew. Letters typed at 0, 100 and 200 ms thus
    // lead to one preparation at about 500 ms, not three.
    _prepararTimer->setSingleShot(true);
    _prepararTimer->setInterval(kPrepararFiltrosMs);
    connect(_prepararTimer, &QTimer::timeout, this, [this] {
        // The sheet made before is passed in and the result takes its place. Before the first list
        // there is no index, so a null one is passed.
        _filtrosPreparados = prepararFiltros(
            this, _filtrosPreparados, indice() ? indice()->indice : nullptr, _grupos, _filtro);
    });
    // Comes after the widgets, the model and the timer are made, because adopting a list uses all
    // of them.
    _start();
    // The groups have a request of their own, so the list does not wait for them; _grupos stays
    // empty until the reply.
    _loadGrupos();
}

PersonasScreen::~PersonasScreen() = default;

ui::RefreshTick &PersonasScreen::refreshTick()
{
    // Made at first use and never destroyed, so the address given to the base class in the
    // constructor stays good until the process ends.
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void PersonasScreen::requestRefresh()
{
    refreshTick().increment();
}

// Does nothing while an earlier read is still held, finished or not. The future is stored before
// the worker is asked to run, so a section made right afterwards finds it and waits for it instead
// of reading the same entry twice.
void PersonasScreen::readAhead()
{
    if (lecturaAntes())
        return;
    auto promise = std::make_shared<QPromise<LeidoAntes>>();
    lecturaAntes() = promise->future();
    // Started before the work is queued, so the future counts as running from the moment a section
    // can take it.
    promise->start();
    runOnWorker([promise] {
        LeidoAntes out;
        // Counted before the read, not after. If the count is 4 here and a clear makes it 5 during
        // or after the read, the taker sees the difference and discards the result.
        out.clears = DataCache::clears();
        if (auto guardado = DataCache::loadWithCompanion(cacheName::kPersonas)) {
            out.indice = PersonasIndice::deInstantanea(guardado->list, guardado->data);
            // Moved only after deInstantanea has used the list to check the kept data against it.
            out.list = std::move(guardado->list);
        }
        // With no kept index, or one that does not fit, the list is loaded alone and the taker
        // reads its keys.
        if (!out.indice)
            out.list = DataCache::loadList(cacheName::kPersonas);
        promise->addResult(std::move(out));
        // Lets go a loader blocked in waitForFinished.
        promise->finish();
    });
}

// Empties the slot first, so readingAhead turns false at once and a later readAhead can begin
// again. A worker still reading is not disturbed: it holds the promise itself and finishes into a
// result nobody takes.
void PersonasScreen::dropAhead()
{
    if (auto f = std::exchange(lecturaAntes(), std::nullopt))
        releaseLater(std::make_shared<QFuture<LeidoAntes>>(*std::move(f)));
}

// Stays true after the read has finished, until a section takes it or dropAhead lets it go.
bool PersonasScreen::readingAhead()
{
    return lecturaAntes().has_value();
}

// Governs editing as well as creating: _menuEntries offers "Editar" by this answer.
bool PersonasScreen::_puedeCrear()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canCreate() const
{
    return _puedeCrear();
}
// Governs assigning to a group, removing from one and selecting cards by tap or long press.
bool PersonasScreen::_canAssign()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canDelete()
{
    return Permisos::esAdmin();
}

// The pointer is borrowed from the prepared list and may dangle once another list is adopted. Use
// it within one call; code that waits, such as _abrirFiltros, takes the shared pointer instead.
const PersonasIndice *PersonasScreen::_personas() const
{
    return indice() ? indice()->indice.get() : nullptr;
}

// A grid row counts only the people shown, while the index counts the whole list. If the filter
// leaves positions 4 and 9, row 1 becomes position 9 and its id is read there. Gives 0 when there
// is no index or the row has no position.
qint64 PersonasScreen::_idDeFila(int row) const
{
    const qsizetype pos = model()->positionAt(row);
    return _personas() && pos >= 0 ? _personas()->idAt(pos) : 0;
}

void PersonasScreen::_build()
{
    setSubtitle(QStringLiteral("Modelos, estudiantes y contactos"));
    header()->setObjectName(QStringLiteral("personasHeader"));

    _selectButton = new QPushButton;
    _selectButton->setObjectName(QStringLiteral("selectButton"));
    AppTheme::setButtonVariant(_selectButton, ButtonVariant::Text);
    ui::KeyboardFocus::addRing(_selectButton);
    connect(_selectButton, &QPushButton::clicked, this, [this] {
        // Put off until the click has returned, because both branches change the text and icon of
        // the button that is sending it.
        _later([this] {
            if (_seleccionando) {
                _salirSeleccion();
            } else {
                _seleccionando = true;
                _refreshSelection();
            }
        });
    });
    headerActions()->addWidget(_selectButton);
    setCreateAction(QStringLiteral("Nueva persona"), [this] { _openForm(); });

    _filtrosBar = new PersonasFiltrosBar(
        _filtro, _grupos, [this](const QString &t) { _onSearch(t); },
        // The bar rebuilds its chips from the new filter: not inside the chip's own click.
        [this](const PersonasFiltro &f) {
            // The filter is captured by value: the reference is good only during the callback, and
            // this runs after it.
            _later([this, f] {
                // The bar changes orders and chips only: text typed since stays.
                PersonasFiltroCambios texto;
                // If the bar built f while the text was "an" and the field has since reached
                // "ana", the result has the chips of f and the text "ana".
                texto.texto = _filtro.texto();
                _setFiltro(f.copyWith(texto));
            });
        },
        [this] { _later([this] { _abrirFiltros(); }); }, kNarrowInset);
    _filtrosBar->setObjectName(QStringLiteral("filtrosBar"));
    // The field belongs to the bar. The pointer is kept so that the empty state's button can clear
    // it.
    _searchCtrl = _filtrosBar->searchBar();
    setSearchBar(_searchCtrl);
    setToolbar(_filtrosBar);

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &p) {
        const QString n = nombreCompleto(p);
        return n.isEmpty() ? QStringLiteral("—") : n;
    };
    readers.photo = [](const json::Object &p) { return direccionFotoPersona(p); };
    // Asked for when the model needs them rather than copied here, so a session renewed later is
    // followed.
    readers.headers = [] { return AuthService::instance().sessionHeaders(); };
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("personasGrid"));
    g->setRowHeight(kCardHeight);
    g->setGap(kGap);
    // The delegate is given no copy of the selection; it asks here for each card. A change to
    // _seleccion therefore shows only once the card is painted again, which the selection methods
    // request.
    _delegate = new PersonaCardDelegate(g, [this](const QModelIndex &i) {
        PersonaCardDelegate::Estado e;
        e.seleccionando = _seleccionando;
        e.seleccionada = _seleccion.contains(_idDeFila(i.row()));
        // True when _menuEntries would have at least one entry to offer.
        e.conMenu = _puedeCrear() || _canDelete() || _canAssign();
        return e;
    });
    // The photo size is the thumbnail less its inset on both sides. The menu's place is asked of
    // the delegate, so a click is tested against the same rectangle the delegate works with.
    setCards(
        new ui::RecordListModel(readers, CardMetrics::thumbSize - 2 * CardMetrics::thumbImageInset,
                                this),
        _delegate, [this](int row) { _onTap(row); },
        [this](const QModelIndex &i, const QRect &cell) { return _delegate->menuRect(i, cell); });
    connect(g, &ui::CardGridView::longPressed, this,
            [this](const QModelIndex &i) { _onLongPress(i.row()); });

    _selectionBar = new QFrame;
    _selectionBar->setObjectName(QStringLiteral("selectionBar"));
    // One row when wide; when narrow the two action buttons take a row of their own.
    _selectionLayout = new QBoxLayout(QBoxLayout::LeftToRight, _selectionBar);
    _selectionLayout->setContentsMargins(AppMetrics::space16, kGap, AppMetrics::space16, kGap);
    _selectionLayout->setSpacing(AppMetrics::space8);
    // The count and the actions each get a row of their own inside the outer layout, so _refresh
    // can stack them by turning one direction, without moving any widget.
    auto *cuenta = new QHBoxLayout;
    cuenta->setSpacing(AppMetrics::space8);
    auto *acciones = new QHBoxLayout;
    acciones->setSpacing(AppMetrics::space8);
    _selectionLayout->addLayout(cuenta);
    _selectionLayout->addStretch(1);
    _selectionLayout->addLayout(acciones);
    _selectionCount = new QLabel;
    _selectionCount->setObjectName(QStringLiteral("selectionCount"));
    QFont bold = _selectionCount->font();
    bold.setBold(true);
    _selectionCount->setFont(bold);
    cuenta->addWidget(_selectionCount);
    _todosButton = new QPushButton;
    _todosButton->setObjectName(QStringLiteral("todosButton"));
    AppTheme::setButtonVariant(_todosButton, ButtonVariant::Text);
    connect(_todosButton, &QPushButton::clicked, this,
            [this] { _later([this] { _toggleTodos(); }); });
    cuenta->addWidget(_todosButton);
    cuenta->addStretch(1);
    _retirarButton = new QPushButton(QStringLiteral("Retirar"));
    _retirarButton->setObjectName(QStringLiteral("retirarButton"));
    AppTheme::setButtonVariant(_retirarButton, ButtonVariant::Outlined);
    // The chosen people are gathered at the click and passed by value, so the dialog keeps working
    // on them whatever is reloaded or reselected meanwhile.
    connect(_retirarButton, &QPushButton::clicked, this, [this] { _retirar(_seleccionadas()); });
    acciones->addWidget(_retirarButton, 1);
    _asignarButton = new QPushButton(QStringLiteral("Asignar a grupo"));
    _asignarButton->setObjectName(QStringLiteral("asignarButton"));
    AppTheme::setButtonVariant(_asignarButton, ButtonVariant::Elevated);
    connect(_asignarButton, &QPushButton::clicked, this, [this] { _asignar(_seleccionadas()); });
    acciones->addWidget(_asignarButton, 1);
    setFooter(_selectionBar);

    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    // Gives the icons and the footer their first colours; later calls come from the theme's change
    // signal.
    _restyle();
    _refresh();
}

void PersonasScreen::_restyle()
{
    // Colours follow the theme in force: the section outlives theme switches.
    const Palette &pal = AppTheme::of(this);
    // The modes are 0 and 1, so -1 matches neither and the next _refreshSelection sets the
    // button's text and icon again.
    _selectButtonMode = -1;
    _selectButton->setIcon(AppIcons::icon(
        _seleccionando ? QStringLiteral("close") : QStringLiteral("checklist"), pal.foreground));
    _retirarButton->setIcon(AppIcons::icon(QStringLiteral("person_remove"), pal.foreground));
    _asignarButton->setIcon(AppIcons::icon(QStringLiteral("group_add"), pal.onPrimary));
    // The first arg call fills %1 and %2 together; the second puts the line width in %3.
    _selectionBar->setStyleSheet(
        QStringLiteral("QFrame#selectionBar { background: %1; border: none;"
                       " border-top: %3px solid %2; }")
            .arg(AppTheme::css(pal.surface), AppTheme::css(pal.outline))
            .arg(AppMetrics::hairline));
}

// The refresh methods form a chain: this one sets what depends on the width and the list, then
// calls _refreshRows, which calls _refreshSelection. Call the lowest that covers the change. For
// the column rule, a wide grid of 1424 gives (1424 − 64) / 340 = 4 columns, and one of 2500 would
// give 7 but is held at 5.
void PersonasScreen::_refresh()
{
    const bool wide = _isWide();
    const int margin = _sideMargin();
    const qsizetype total = list() ? list()->size() : 0;
    // Judged by the whole list, not by the rows shown: a search that finds nobody must not hide
    // the bar it was typed into.
    const bool hayLista = !isLoading() && total > 0;

    setInset(margin);
    // 1 column when narrow; when wide, (width − 64) / 340, held between 1 and 5. Set again
    // so the grid lays itself out anew when the window crosses the breakpoint.
    grid()->setColumnRule(
        [this](int width) { return _isWide() ? std::clamp((width - 64) / 340, 1, 5) : 1; });
    _filtrosBar->setInset(margin);
    _filtrosBar->setVisible(hayLista);
    _selectionLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _refreshRows();
}

void PersonasScreen::_refreshRows()
{
    const qsizetype total = list() ? list()->size() : 0;
    const qsizetype visibles = model()->rowCount();
    // With 7 of 120 people left by a search the line reads "7 de 120 personas"; with no filter it
    // reads "120 personas".
    const bool filtrado = _filtro.activos() > 0 || !_filtro.texto().isEmpty();
    setCount(filtrado ? QStringLiteral("%1 de %2 personas").arg(visibles).arg(total)
                      : QStringLiteral("%1 personas").arg(visibles));
    // While a load is running an empty grid is not yet an answer, so no empty state is set.
    if (!isLoading() && visibles == 0) {
        const bool limpiar = _filtro.hayFiltros() || !_filtro.texto().isEmpty();
        setEmpty(AppIcons::icon(QStringLiteral("group"), AppTheme::of(this).gold),
                 filtrado ? QStringLiteral("Sin resultados con estos filtros")
                          : QStringLiteral("Sin personas"),
                 limpiar ? QStringLiteral("Limpiar filtros") : QStringLiteral("Recargar"),
                 [this, limpiar] {
                     // With nothing to clear, the button fetches the list again.
                     if (!limpiar) {
                         _load();
                         return;
                     }
                     // Emptying the field would otherwise report a search and run a filter pass on
                     // the old chips, just before _setFiltro runs the one that counts.
                     _searchCtrl->blockSignals(true);
                     _searchCtrl->setText(QString());
                     _searchCtrl->blockSignals(false);
                     _setFiltro(PersonasFiltro::porDefecto());
                 });
    }
    showBody(visibles > 0);
    _refreshSelection();
}

void PersonasScreen::_refreshSelection()
{
    const bool admin = Permisos::esAdmin();
    const bool hayLista = !isLoading() && list() && !list()->isEmpty();
    _selectButton->setVisible(admin && hayLista);
    // This method runs after every search change too, so the button is touched only when the mode
    // differs from the look it has.
    if (_selectButtonMode != int(_seleccionando)) {
        _selectButtonMode = int(_seleccionando);
        _selectButton->setText(_seleccionando ? QStringLiteral("Cancelar")
                                              : QStringLiteral("Seleccionar"));
        _selectButton->setIcon(
            AppIcons::icon(_seleccionando ? QStringLiteral("close") : QStringLiteral("checklist"),
                           AppTheme::of(this).foreground));
    }
    _selectionBar->setVisible(_seleccionando);
    if (!_seleccionando)
        return;
    _selectionCount->setText(QStringLiteral("%1 seleccionadas").arg(_seleccion.size()));
    _todosButton->setText(_todosVisiblesSeleccionados()
                              ? QStringLiteral("Quitar todos")
                              : QStringLiteral("Todos (%1)").arg(model()->rowCount()));
    _retirarButton->setEnabled(!_seleccion.isEmpty());
    _asignarButton->setEnabled(!_seleccion.isEmpty());
}

std::function<PersonasScreen::Index(const RecordList::Ptr &)> PersonasScreen::_indexer() const
{
    // Copied, so the returned function can run on a worker while the user changes _filtro. If that
    // happens, _adoptIndex notices and filters again.
    const PersonasFiltro filtro = _filtro;
    return [filtro](const RecordList::Ptr &list) { return PersonasPreparada::de(list, filtro); };
}

// The returned function tries the quickest source first: the read begun by readAhead, then the
// entry with its kept index, then the list alone, whose index must be built. An empty pair means
// there is no cached list.
std::function<std::pair<RecordList::Ptr, ui::ListSection::Derived>(const QString &)>
PersonasScreen::_cacheLoader() const
{
    const PersonasFiltro filtro = _filtro;
    // The read begun at start, for the first section alone.
    // The read begun at start, for the first section alone; the worker takes it out, so no
    // copy of the loader keeps its list.
    auto antes = std::make_shared<std::optional<QFuture<LeidoAntes>>>(
        std::exchange(lecturaAntes(), std::nullopt));
    return [filtro, antes](const QString &name) -> std::pair<RecordList::Ptr, Derived> {
        // The exchange empties the slot shared by all copies of this function, so a second call
        // goes to the cache.
        if (auto f = std::exchange(*antes, std::nullopt); f && name == cacheName::kPersonas) {
            f->waitForFinished();
            // A promise destroyed without a result ends the wait too, and takeResult needs a
            // result to take; hence the count is checked first.
            LeidoAntes leido = f->resultCount() > 0 ? f->takeResult() : LeidoAntes();
            // A differing count means the cache was cleared since the read began. What was read is
            // then ignored and the code below asks the cache afresh.
            if (leido.clears == DataCache::clears()) {
                if (leido.indice)
                    return {leido.list, PersonasPreparada::de(std::move(leido.indice), filtro)};
                if (leido.list)
                    return {leido.list, PersonasPreparada::de(leido.list, filtro)};
                // The early read found no list, so the cache is not asked a second time.
                return {};
            }
        }
        // The index kept beside the entry, when it was made from the list the entry holds:
        // the list is then shown without reading its records first.
        if (auto guardado = DataCache::loadWithCompanion(name))
            if (auto indice = PersonasIndice::deInstantanea(guardado->list, guardado->data))
                return {guardado->list, PersonasPreparada::de(std::move(indice), filtro)};
        RecordList::Ptr list = DataCache::loadList(name);
        if (!list)
            return {};
        return {list, PersonasPreparada::de(list, filtro)};
    };
}

void PersonasScreen::_adoptIndex(const RecordList::Ptr &)
{
    // The parameter is left unused on purpose of consistency: the model gets the list held by the
    // index, so row positions, ids and records all refer to the same list.
    const PersonasPreparada &prep = *indice();
    // The filter may have changed while the list was being made ready.
    model()->setList(prep.indice->lista(),
                     prep.filtro == _filtro ? prep.filas : prep.indice->aplicar(_filtro));
    _refresh();
    // The other orders, so that no sort change waits for one; a sort asked for before its
    // order is built waits for that one alone.
    // Then the index beside the list's cache entry, for the next start.
    const bool escribir = prep.indice->escribirInstantanea();
    // Holds the index by shared pointer and not the section, so it may finish after the section is
    // gone or has adopted a newer list. The clears are counted now, when the index is adopted, and
    // not when the worker gets to saving.
    runOnWorker([indice = prep.indice, escribir, clears = DataCache::clears()] {
        indice->prepararOrdenes();
        if (escribir)
            DataCache::saveCompanion(cacheName::kPersonas, indice->lista(), indice->instantanea(),
                                     clears);
    });
    _prepararTimer->start();
}

QCoro::Task<void> PersonasScreen::_loadGrupos()
{
    // The section can be destroyed during the wait; self is then null and no member may be
    // touched. The other coroutines that resume in this class keep the same guard.
    QPointer self(this);
    const auto reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php"));
    const auto grupos = okList(reply, "grupos");
    // A failed request leaves the groups as they were and shows no message.
    if (!self || !grupos)
        co_return;
    _grupos = json::objectsOf(*grupos);
    _filtrosBar->setGrupos(_grupos);
    _prepararTimer->start();
}

// Replaces only the rows; the list in the model stays. Before the first list there is nothing to
// filter and just the count and the empty state are refreshed.
void PersonasScreen::_applyFilters()
{
    if (_personas())
        model()->setRows(_personas()->aplicar(_filtro));
    _refreshRows();
}

// Changes the text and keeps the orders and chips, whereas _setFiltro replaces the whole filter.
void PersonasScreen::_onSearch(const QString &texto)
{
    PersonasFiltroCambios c;
    c.texto = texto;
    _filtro = _filtro.copyWith(c);
    // The bar builds its order and chip changes from this filter: it carries the text too.
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
    // The sheet made ahead follows the filter in force.
    _prepararTimer->start();
}

// Chip changes, the sheet's result and the empty state's button all end here, which keeps the bar,
// the rows and the sheet made ahead on one filter.
void PersonasScreen::_setFiltro(const PersonasFiltro &filtro)
{
    _filtro = filtro;
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
    _prepararTimer->start();
}

QCoro::Task<void> PersonasScreen::_abrirFiltros()
{
    QPointer self(this);
    // The shared pointer keeps this index alive while the sheet is open, even if a reload adopts
    // another. Before the first list an empty index takes its place.
    auto indice =
        this->indice() ? this->indice()->indice : std::make_shared<const PersonasIndice>();
    const auto elegido =
        co_await mostrarFiltros(this, _filtro, indice, _grupos, _filtrosPreparados);
    if (!self)
        co_return;
    // No value means that nothing was chosen, and the filter in force stays.
    if (elegido)
        _setFiltro(*elegido);
    _prepararTimer->start();
}

void PersonasScreen::_onTap(int row)
{
    // The id, and below it the record, are read before the work is put off: by then a new list or
    // filter could have another person on this row.
    const qint64 id = _idDeFila(row);
    if (_seleccionando) {
        if (_canAssign())
            _later([this, id, row] { _toggleSeleccion(id, row); });
        return;
    }
    PersonaRecord p = model()->record(row);
    _later([this, p] { _openDetalle(p); });
}

// Outside selection mode this also enters it, with the pressed card as the first one chosen.
void PersonasScreen::_onLongPress(int row)
{
    if (!_canAssign())
        return;
    const qint64 id = _idDeFila(row);
    _later([this, id, row] { _toggleSeleccion(id, row); });
}

QList<ui::ListSection::MenuItem> PersonasScreen::_menuEntries(int row)
{
    // Each action captures its own copy of the record, so a reload while the menu is open cannot
    // change whom it acts on.
    const PersonaRecord p = model()->record(row);
    const bool conGrupo = PersonasFiltro::grupoId(p).has_value();
    QList<MenuItem> items;
    if (_canAssign())
        items.append(
            {"asignar",
             conGrupo ? QStringLiteral("Cambiar de grupo") : QStringLiteral("Asignar a grupo"),
             QStringLiteral("group_add"), [this, p] { _asignar({p}); }});
    if (_canAssign() && conGrupo)
        items.append({"retirar", QStringLiteral("Retirar del grupo"),
                      QStringLiteral("person_remove"), [this, p] { _retirar({p}); }});
    if (_puedeCrear())
        items.append({"edit", QStringLiteral("Editar"), QStringLiteral("edit"),
                      [this, p] { _openForm(p); }});
    if (_canDelete())
        items.append({"delete", QStringLiteral("Eliminar"), QStringLiteral("delete"),
                      [this, p] { _confirmDelete(p); }, AppTheme::of(this).error});
    return items;
}

// The list reloads after any return from the form or the detail.
QCoro::Task<void> PersonasScreen::_openForm(std::optional<PersonaRecord> persona)
{
    // Called without a person by "Nueva persona" and with one by "Editar".
    QPointer self(this);
    co_await abrirPersonaForm(this, std::move(persona));
    if (self)
        co_await _load();
}

QCoro::Task<void> PersonasScreen::_openDetalle(PersonaRecord persona)
{
    QPointer self(this);
    co_await abrirPersonaDetalle(this, std::move(persona));
    if (self)
        co_await _load();
}

// Not a coroutine itself: it hands back the task of _confirmDeletion, after building the texts
// from the record.
QCoro::Task<void> PersonasScreen::_confirmDelete(PersonaRecord persona)
{
    QString id = json::text(persona, "id");
    if (id.isEmpty())
        id = QStringLiteral("0");
    return _confirmDeletion(
        {.title = QStringLiteral("Eliminar persona"),
         .question = QStringLiteral("¿Eliminar a ") + nombreCompleto(persona) + QLatin1Char('?'),
         .endpoint = QStringLiteral("/desktop/api/eliminar_persona.php"),
         .id = id,
         .done = QStringLiteral("Persona eliminada")});
}

QCoro::Task<void> PersonasScreen::_asignar(QList<PersonaRecord> personas)
{
    QPointer self(this);
    const bool ok = co_await mostrarAsignarGrupo(this, personas);
    // A dialog that does not succeed leaves the selection untouched, so the user can try again
    // with the same people.
    if (!self || !ok)
        co_return;
    _salirSeleccion();
    co_await _load();
}

QCoro::Task<void> PersonasScreen::_retirar(QList<PersonaRecord> personas)
{
    QPointer self(this);
    const bool ok = co_await mostrarRetirarGrupo(this, personas);
    if (!self || !ok)
        co_return;
    _salirSeleccion();
    co_await _load();
}

// The id decides what changes; the row only says which card to repaint. Removing the last id does
// not leave selection mode: it goes on with 0 chosen.
void PersonasScreen::_toggleSeleccion(qint64 id, int row)
{
    if (_seleccion.contains(id))
        _seleccion.remove(id);
    else
        _seleccion.insert(id);
    // Must be read before the flag is set, or the first card chosen would never repaint the
    // others.
    const bool entering = !_seleccionando;
    _seleccionando = true;
    _refreshSelection();
    // Entering selection mode adds a check box to every card; otherwise one card changes.
    if (entering)
        grid()->viewport()->update();
    else
        model()->recordsChanged({row});
}

// Clears the ids along with the mode, so the next selection starts empty. All cards lose their
// check box, hence the full repaint.
void PersonasScreen::_salirSeleccion()
{
    _seleccionando = false;
    _seleccion.clear();
    _refreshSelection();
    grid()->viewport()->update();
}

bool PersonasScreen::_todosVisiblesSeleccionados() const
{
    const PersonasIndice *indice = _personas();
    // all_of is true for an empty range, so a grid without rows has to be answered first.
    if (!indice || model()->rows().isEmpty())
        return false;
    return std::all_of(model()->rows().begin(), model()->rows().end(),
                       [&](qsizetype pos) { return _seleccion.contains(indice->idAt(pos)); });
}

void PersonasScreen::_toggleTodos()
{
    const PersonasIndice *indice = _personas();
    if (!indice)
        return;
    // Decided once before the loop, which changes the answer as it goes. With ids 3, 5 and 8 shown
    // and 3 and 20 chosen, the first press gives 3, 5, 8 and 20; the next one leaves 20, which the
    // filter hides.
    const bool todos = _todosVisiblesSeleccionados();
    for (qsizetype pos : model()->rows()) {
        if (todos)
            _seleccion.remove(indice->idAt(pos));
        else
            _seleccion.insert(indice->idAt(pos));
    }
    _refreshSelection();
    grid()->viewport()->update();
}

QList<PersonaRecord> PersonasScreen::_seleccionadas() const
{
    QList<PersonaRecord> out;
    const PersonasIndice *indice = _personas();
    if (!indice)
        return out;
    // Walks the whole list, not the rows shown, so people chosen and then filtered out are
    // included. The result follows the list's own order, not the order of choosing.
    const RecordList &todas = indice->personas();
    for (qsizetype i = 0; i < todas.size(); ++i)
        if (_seleccion.contains(indice->idAt(i)))
            out.append(todas.at(i));
    return out;
}

} // namespace brivana
