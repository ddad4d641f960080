#include "screens/personas/personas_screen.h"

#include "screens/personas/asignar_grupo_sheet.h"
#include "screens/personas/persona_card.h"
#include "screens/personas/persona_rutas.h"
#include "screens/personas/widgets/filtros_estilo.h"
#include "screens/personas/widgets/personas_filtros_bar.h"
#include "screens/personas/widgets/personas_filtros_sheet.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/pref_keys.h"
#include "services/session_requests.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_search_bar.h"
#include "widgets/menu_entry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kCardHeight = 100;
constexpr int kGap = AppMetrics::space10;
constexpr int kWideInset = AppMetrics::space32;
constexpr int kNarrowInset = AppMetrics::space16;
constexpr int kSquareButton = 44;

using persona::nombreCompleto;

// A list made ready away from the user-interface thread: each person's keys read, every
// order sorted and the rows of the filter in force found, so that adopting it costs no
// filter pass while that filter still holds, and a later sort change waits for no sort.
struct Preparada {
    std::shared_ptr<const PersonasIndice> indice;
    PersonasFiltro filtro;
    QList<qsizetype> filas;
};

std::shared_ptr<const Preparada> preparar(const RecordList::Ptr &list, const PersonasFiltro &filtro)
{
    auto indice = std::make_shared<PersonasIndice>(list);
    indice->prepararOrdenes();
    auto out = std::make_shared<Preparada>();
    out->filas = indice->aplicar(filtro);
    out->indice = std::move(indice);
    out->filtro = filtro;
    return out;
}

} // namespace

PersonasScreen::PersonasScreen(QWidget *parent)
    : ui::ListSection(Config{cacheName::kPersonas,
                             QStringLiteral("/desktop/api/listar_personas.php"), "personas",
                             &refreshTick()},
                      parent)
{
    setObjectName(QStringLiteral("personasScreen"));
    _build();
    _start();
    _loadGrupos();
}

PersonasScreen::~PersonasScreen() = default;

ui::RefreshTick &PersonasScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void PersonasScreen::requestRefresh()
{
    refreshTick().increment();
}

bool PersonasScreen::_canCreate()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canAssign()
{
    return Permisos::esAdmin();
}
bool PersonasScreen::_canDelete()
{
    return Permisos::esAdmin();
}

void PersonasScreen::_later(std::function<void()> f)
{
    QTimer::singleShot(0, this, std::move(f));
}

qint64 PersonasScreen::_idDeFila(int row) const
{
    const qsizetype pos = _model->positionAt(row);
    return _indice && pos >= 0 ? _indice->idAt(pos) : 0;
}

void PersonasScreen::_build()
{
    setSubtitle(QStringLiteral("Modelos, estudiantes y contactos"));
    header()->setObjectName(QStringLiteral("personasHeader"));

    _selectButton = new QPushButton;
    _selectButton->setObjectName(QStringLiteral("selectButton"));
    AppTheme::setButtonVariant(_selectButton, ButtonVariant::Text);
    connect(_selectButton, &QPushButton::clicked, this, [this] {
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
    _createButton = new QPushButton;
    _createButton->setObjectName(QStringLiteral("createButton"));
    AppTheme::setButtonVariant(_createButton, ButtonVariant::Elevated);
    connect(_createButton, &QPushButton::clicked, this, [this] { _openForm(); });
    headerActions()->addWidget(_createButton);

    _filtrosBar = new PersonasFiltrosBar(
        _filtro, _grupos, [this](const QString &t) { _onSearch(t); },
        // The bar rebuilds its chips from the new filter: not inside the chip's own click.
        [this](const PersonasFiltro &f) { _later([this, f] { _setFiltro(f); }); },
        [this] { _later([this] { _abrirFiltros(); }); }, kNarrowInset);
    _filtrosBar->setObjectName(QStringLiteral("filtrosBar"));
    _searchCtrl = _filtrosBar->searchBar();
    _searchCtrl->setObjectName(QStringLiteral("searchField"));
    setToolbar(_filtrosBar);

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &p) {
        const QString n = nombreCompleto(p);
        return n.isEmpty() ? QStringLiteral("—") : n;
    };
    readers.photo = [](const json::Object &p) { return direccionFotoPersona(p); };
    readers.headers = [] { return AuthService::instance().sessionHeaders(); };
    _model = new ui::RecordListModel(
        readers, CardMetrics::thumbSize - 2 * CardMetrics::thumbImageInset, this);
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("personasGrid"));
    g->setRowHeight(kCardHeight);
    g->setGap(kGap);
    _delegate = new PersonaCardDelegate(g, [this](const QModelIndex &i) {
        PersonaCardDelegate::Estado e;
        e.seleccionando = _seleccionando;
        e.seleccionada = _seleccion.contains(_idDeFila(i.row()));
        e.conMenu = _canCreate() || _canDelete() || _canAssign();
        return e;
    });
    g->setItemDelegate(_delegate);
    g->setModel(_model);
    g->setMenuHit(
        [this](const QModelIndex &i, const QRect &cell) { return _delegate->menuRect(i, cell); });
    connect(g, &ui::CardGridView::tapped, this, [this](const QModelIndex &i) { _onTap(i.row()); });
    connect(g, &ui::CardGridView::longPressed, this,
            [this](const QModelIndex &i) { _onLongPress(i.row()); });
    connect(g, &ui::CardGridView::menuRequested, this,
            [this](const QModelIndex &i, const QPoint &at) { _showMenu(i.row(), at); });

    _selectionBar = new QFrame;
    _selectionBar->setObjectName(QStringLiteral("selectionBar"));
    // One row when wide; when narrow the two action buttons take a row of their own.
    _selectionLayout = new QBoxLayout(QBoxLayout::LeftToRight, _selectionBar);
    _selectionLayout->setContentsMargins(AppMetrics::space16, kGap, AppMetrics::space16, kGap);
    _selectionLayout->setSpacing(AppMetrics::space8);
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
    connect(_retirarButton, &QPushButton::clicked, this, [this] { _retirar(_seleccionadas()); });
    acciones->addWidget(_retirarButton, 1);
    _asignarButton = new QPushButton(QStringLiteral("Asignar a grupo"));
    _asignarButton->setObjectName(QStringLiteral("asignarButton"));
    AppTheme::setButtonVariant(_asignarButton, ButtonVariant::Elevated);
    connect(_asignarButton, &QPushButton::clicked, this, [this] { _asignar(_seleccionadas()); });
    acciones->addWidget(_asignarButton, 1);
    setFooter(_selectionBar);

    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    _wide = !isMobile(this);
    _restyle();
    _refresh();
}

void PersonasScreen::_restyle()
{
    // Colours follow the theme in force: the section outlives theme switches.
    const Palette &pal = AppTheme::of(this);
    _selectButtonMode = -1;
    _selectButton->setIcon(AppIcons::icon(
        _seleccionando ? QStringLiteral("close") : QStringLiteral("checklist"), pal.foreground));
    _createButton->setIcon(AppIcons::icon(QStringLiteral("add"), pal.onPrimary));
    _retirarButton->setIcon(AppIcons::icon(QStringLiteral("person_remove"), pal.foreground));
    _asignarButton->setIcon(AppIcons::icon(QStringLiteral("group_add"), pal.onPrimary));
    _selectionBar->setStyleSheet(
        QStringLiteral("QFrame#selectionBar { background: %1; border: none;"
                       " border-top: 1px solid %2; }")
            .arg(cssColor(pal.surface), cssColor(pal.outline)));
}

void PersonasScreen::resizeEvent(QResizeEvent *event)
{
    ListSection::resizeEvent(event);
    const bool wide = !isMobile(this);
    if (wide != _wide) {
        _wide = wide;
        _refresh();
    }
}

void PersonasScreen::_refresh()
{
    _wide = !isMobile(this);
    const int margin = _wide ? kWideInset : kNarrowInset;
    const qsizetype total = list() ? list()->size() : 0;
    const bool hayLista = !isLoading() && total > 0;

    setInset(margin);
    // 1 column when narrow; when wide, (width − 64) / 340, held between 1 and 5. Set again
    // so the grid lays itself out anew when the window crosses the breakpoint.
    grid()->setColumnRule(
        [this](int width) { return _wide ? std::clamp((width - 64) / 340, 1, 5) : 1; });
    _createButton->setVisible(_canCreate());
    if (_wide) {
        _createButton->setText(QStringLiteral("Nueva persona"));
        _createButton->setMinimumSize(0, 0);
        _createButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _createButton->setText(QString());
        _createButton->setFixedSize(kSquareButton, kSquareButton);
    }
    _filtrosBar->setInset(margin);
    _filtrosBar->setVisible(hayLista);
    _selectionLayout->setDirection(_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _refreshRows();
}

void PersonasScreen::_refreshRows()
{
    const qsizetype total = list() ? list()->size() : 0;
    const qsizetype visibles = _model->rowCount();
    const bool filtrado = _filtro.activos() > 0 || !_filtro.texto().isEmpty();
    setCount(filtrado ? QStringLiteral("%1 de %2 personas").arg(visibles).arg(total)
                      : QStringLiteral("%1 personas").arg(visibles));
    if (!isLoading() && visibles == 0) {
        const bool limpiar = _filtro.hayFiltros() || !_filtro.texto().isEmpty();
        setEmpty(AppIcons::icon(QStringLiteral("group"), AppTheme::of(this).gold),
                 filtrado ? QStringLiteral("Sin resultados con estos filtros")
                          : QStringLiteral("Sin personas"),
                 limpiar ? QStringLiteral("Limpiar filtros") : QStringLiteral("Recargar"),
                 [this, limpiar] {
                     if (!limpiar) {
                         _load();
                         return;
                     }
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
                              : QStringLiteral("Todos (%1)").arg(_model->rowCount()));
    _retirarButton->setEnabled(!_seleccion.isEmpty());
    _asignarButton->setEnabled(!_seleccion.isEmpty());
}

std::function<ui::ListSection::Derived(const RecordList::Ptr &)> PersonasScreen::_deriver() const
{
    const PersonasFiltro filtro = _filtro;
    return [filtro](const RecordList::Ptr &list) -> Derived { return preparar(list, filtro); };
}

void PersonasScreen::_adopt(RecordList::Ptr list, Derived derived)
{
    std::shared_ptr<const PersonasIndice> old = std::move(_indice);
    auto prep = std::static_pointer_cast<const Preparada>(derived);
    if (!prep)
        prep = preparar(list, _filtro);
    _indice = prep->indice;
    // The filter may have changed while the list was being made ready.
    _model->setList(_indice->lista(),
                    prep->filtro == _filtro ? prep->filas : _indice->aplicar(_filtro));
    _refresh();
    // Freeing a long list and its keys takes a while: not on this thread.
    ui::ListSection::releaseLater(std::move(old));
}

QCoro::Task<void> PersonasScreen::_loadGrupos()
{
    QPointer self(this);
    const auto reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php"));
    const auto grupos = okList(reply, "grupos");
    if (!self || !grupos)
        co_return;
    _grupos = json::objectsOf(*grupos);
    _filtrosBar->setGrupos(_grupos);
}

void PersonasScreen::_applyFilters()
{
    if (_indice)
        _model->setRows(_indice->aplicar(_filtro));
    _refreshRows();
}

void PersonasScreen::_onSearch(const QString &texto)
{
    PersonasFiltroCambios c;
    c.texto = texto;
    _filtro = _filtro.copyWith(c);
    // The bar builds its order and chip changes from this filter: it carries the text too.
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
}

void PersonasScreen::_setFiltro(const PersonasFiltro &filtro)
{
    _filtro = filtro;
    _filtrosBar->setFiltro(_filtro);
    _applyFilters();
}

QCoro::Task<void> PersonasScreen::_abrirFiltros()
{
    QPointer self(this);
    auto indice = _indice ? _indice : std::make_shared<const PersonasIndice>();
    const auto elegido = co_await mostrarFiltros(this, _filtro, indice, _grupos);
    if (self && elegido)
        _setFiltro(*elegido);
}

void PersonasScreen::_onTap(int row)
{
    const qint64 id = _idDeFila(row);
    if (_seleccionando) {
        if (_canAssign())
            _later([this, id, row] { _toggleSeleccion(id, row); });
        return;
    }
    PersonaRecord p = _model->record(row);
    _later([this, p] { _openDetalle(p); });
}

void PersonasScreen::_onLongPress(int row)
{
    if (!_canAssign())
        return;
    const qint64 id = _idDeFila(row);
    _later([this, id, row] { _toggleSeleccion(id, row); });
}

void PersonasScreen::openMenu(int row)
{
    const QRect cell = grid()->cellRect(row);
    const QRect b = _delegate->menuRect(_model->index(row), cell);
    if (!b.isEmpty())
        _showMenu(row, grid()->viewport()->mapToGlobal(b.bottomLeft()));
}

void PersonasScreen::_showMenu(int row, const QPoint &at)
{
    const PersonaRecord p = _model->record(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool conGrupo = PersonasFiltro::grupoId(p).has_value();
    const auto add = [&](const char *value, const QString &label, const QString &icon,
                         std::function<void()> f, QColor color = {}) {
        QAction *act = MenuEntry::add(menu, value, label, icon, color);
        connect(act, &QAction::triggered, this, [this, f = std::move(f)] { _later(f); });
    };
    if (_canAssign())
        add("asignar",
            conGrupo ? QStringLiteral("Cambiar de grupo") : QStringLiteral("Asignar a grupo"),
            QStringLiteral("group_add"), [this, p] { _asignar({p}); });
    if (_canAssign() && conGrupo)
        add("retirar", QStringLiteral("Retirar del grupo"), QStringLiteral("person_remove"),
            [this, p] { _retirar({p}); });
    if (_canCreate())
        add("edit", QStringLiteral("Editar"), QStringLiteral("edit"), [this, p] { _openForm(p); });
    if (_canDelete())
        add(
            "delete", QStringLiteral("Eliminar"), QStringLiteral("delete"),
            [this, p] { _confirmDelete(p); }, AppTheme::of(this).error);
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(at);
}

// The list reloads after any return from the form or the detail.
QCoro::Task<void> PersonasScreen::_openForm(std::optional<PersonaRecord> persona)
{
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

QCoro::Task<void> PersonasScreen::_confirmDelete(PersonaRecord persona)
{
    QPointer self(this);
    const bool si = co_await ui::confirmDelete(this, QStringLiteral("Eliminar persona"),
                                               QStringLiteral("¿Eliminar a ") +
                                                   nombreCompleto(persona) + QLatin1Char('?'));
    if (!self || !si)
        co_return;
    QString id = json::text(persona, "id");
    if (id.isEmpty())
        id = QStringLiteral("0");
    const Fields fields{{QStringLiteral("id"), id}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/eliminar_persona.php"), fields);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        ui::showSnackBar(this, QStringLiteral("Persona eliminada"));
        co_await _load();
        co_return;
    }
    ui::showSnackBar(this, json::errorText(r, QStringLiteral("Error")));
}

QCoro::Task<void> PersonasScreen::_asignar(QList<PersonaRecord> personas)
{
    QPointer self(this);
    const bool ok = co_await mostrarAsignarGrupo(this, personas);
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

void PersonasScreen::_toggleSeleccion(qint64 id, int row)
{
    if (_seleccion.contains(id))
        _seleccion.remove(id);
    else
        _seleccion.insert(id);
    const bool entering = !_seleccionando;
    _seleccionando = true;
    _refreshSelection();
    // Entering selection mode adds a check box to every card; otherwise one card changes.
    if (entering)
        grid()->viewport()->update();
    else
        _model->recordsChanged({row});
}

void PersonasScreen::_salirSeleccion()
{
    _seleccionando = false;
    _seleccion.clear();
    _refreshSelection();
    grid()->viewport()->update();
}

bool PersonasScreen::_todosVisiblesSeleccionados() const
{
    if (!_indice || _model->rows().isEmpty())
        return false;
    return std::all_of(_model->rows().begin(), _model->rows().end(),
                       [this](qsizetype pos) { return _seleccion.contains(_indice->idAt(pos)); });
}

void PersonasScreen::_toggleTodos()
{
    if (!_indice)
        return;
    const bool todos = _todosVisiblesSeleccionados();
    for (qsizetype pos : _model->rows()) {
        if (todos)
            _seleccion.remove(_indice->idAt(pos));
        else
            _seleccion.insert(_indice->idAt(pos));
    }
    _refreshSelection();
    grid()->viewport()->update();
}

QList<PersonaRecord> PersonasScreen::_seleccionadas() const
{
    QList<PersonaRecord> out;
    if (!_indice)
        return out;
    const RecordList &todas = _indice->personas();
    for (qsizetype i = 0; i < todas.size(); ++i)
        if (_seleccion.contains(_indice->idAt(i)))
            out.append(todas.at(i));
    return out;
}

} // namespace brivana
