/*
 * Supplies the general list section with what is particular to staff accounts: where the list
 * comes from, how it is searched, and what its cards and menus do. A reply or cache entry becomes
 * a document, `_indexer` derives roles and search keys from it, and `_adoptIndex` gives the model
 * the list together with the rows that match the search field. Typing repeats only the matching,
 * through `_filter`. Cards and menu entries work on copies of their record and start the form, the
 * invitation or the deletion. A panel outside the layout covers the section while the user is not
 * an administrator.
 */
#include "screens/usuarios/usuarios_screen.h"

#include "screens/usuarios/usuario_card.h"
#include "screens/usuarios/usuario_form_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/pref_keys.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "widgets/bv_search_bar.h"
#include "widgets/elided_label.h"
#include "widgets/locked_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kCardHeight = 92;
constexpr int kGap = AppMetrics::space12;
constexpr int kNarrowInset = AppMetrics::space16;
constexpr int kColumnWidth = 340;
constexpr int kMaxColumns = 4;
} // namespace

UsuariosScreen::UsuariosScreen(QWidget *parent)
    : ListSectionOf(Config{.cacheName = cacheName::kUsuarios,
                           .path = QStringLiteral("/desktop/api/listar_usuarios.php"),
                           .listKey = "usuarios",
                           .count = QStringLiteral("%1 USUARIOS"),
                           .emptyIcon = QStringLiteral("group"),
                           .empty = QStringLiteral("Sin usuarios"),
                           .noResults = QStringLiteral("Sin resultados")},
                    parent)
{
    // Virtual calls made while the base constructor runs would not reach this class's overrides,
    // so the building and the start are called from here. `_build` goes first, as it creates the
    // lock and the delegate and connects the signals.
    setObjectName(QStringLiteral("usuariosScreen"));
    _build();
    _start();
}

UsuariosScreen::~UsuariosScreen() = default;

std::function<RecordList::Ptr(const std::optional<HttpReply> &)>
UsuariosScreen::_replyReader() const
{
    return &detail::usuariosDeRespuesta;
}

std::function<RecordList::Ptr(const QString &)> UsuariosScreen::_cacheReader() const
{
    return &detail::usuariosDeCache;
}

std::function<void(const QString &, RecordList::Ptr)> UsuariosScreen::_cacheWriter() const
{
    // The list already is the document that `usuariosDeCache` reads, roles included, so it is
    // handed over whole.
    return [](const QString &name, RecordList::Ptr list) {
        DataCache::saveDocument(name, std::move(list));
    };
}

bool UsuariosScreen::isLocked() const
{
    // Qt counts a child as visible only when its ancestors are shown too, so this stays false
    // until the section itself is on screen.
    return _lock->isVisible();
}

void UsuariosScreen::_build()
{
    header()->setObjectName(QStringLiteral("usuariosHeader"));
    // The header's own subtitle gives way to the two lines of this section.
    auto *titles = new QWidget;
    auto *tl = new QVBoxLayout(titles);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(AppMetrics::space4);
    _overline = new QLabel(QStringLiteral("EQUIPO INTERNO"));
    _overline->setObjectName(QStringLiteral("overline"));
    tl->addWidget(_overline);
    auto *subtitle = new ElidedLabel(QStringLiteral("Administradores y docentes del equipo"));
    subtitle->setObjectName(QStringLiteral("usuariosSubtitle"));
    AppText::setRole(subtitle, TextRole::BodyMedium);
    tl->addWidget(subtitle);
    setTitles(titles);
    // Without an argument `_openForm` creates an account. The returned task is dropped: a QCoro
    // task starts at once and runs on unawaited, so the coroutine itself has to check that the
    // section still exists.
    setCreateAction(QStringLiteral("Nuevo usuario"), [this] { _openForm(); });
    createButton()->setCursor(Qt::PointingHandCursor);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("searchRow"));
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(kNarrowInset, AppMetrics::space12, kNarrowInset, 0);
    bl->addWidget(makeSearch(QStringLiteral("Buscar por nombre, correo o rol...")));
    setToolbar(bar);

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &u) {
        const QString n = json::text(u, "nombre");
        return n.isEmpty() ? QStringLiteral("—") : n;
    };
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("usuariosGrid"));
    g->setRowHeight(kCardHeight);
    g->setGap(kGap);
    _delegate = new UsuarioCardDelegate(g);
    setCards(
        new ui::RecordListModel(readers, 0, this), _delegate,
        [this](int row) {
            // Copied before the delay: a refresh or a search may put another account in this row
            // by the time the callback runs.
            const json::Object u = model()->record(row);
            _later([this, u] { _openForm(u); });
        },
        [this](const QModelIndex &, const QRect &cell) { return _delegate->menuRect(cell); });

    // A plain child outside any layout, so its size is set by hand in `_syncLock` and
    // `resizeEvent`.
    _lock = new LockedState(QStringLiteral("SOLO ADMINISTRADORES"),
                            QStringLiteral("Tu rol actual no permite gestionar usuarios"), this);
    _lock->setObjectName(QStringLiteral("usuariosLock"));
    connect(&AuthService::instance(), &AuthService::changed, this, [this] { _syncLock(); });
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    // The first run of what the signals repeat later. The lock comes last, so that it is raised
    // over everything built before it.
    _restyle();
    _refresh();
    _syncLock();
}

void UsuariosScreen::_restyle()
{
    AppText::apply(_overline, AppText::overline(AppTheme::of(this).gold));
}

void UsuariosScreen::_syncLock()
{
    // Asked again at every change `AuthService` reports, so a change of role locks or opens the
    // section while it is in use. Locking only covers the grid; the list under it is not touched.
    const bool locked = !Permisos::esAdmin();
    _lock->setGeometry(rect());
    _lock->setVisible(locked);
    if (locked)
        _lock->raise();
}

void UsuariosScreen::resizeEvent(QResizeEvent *event)
{
    ListSectionOf::resizeEvent(event);
    _lock->setGeometry(rect());
}

void UsuariosScreen::_refresh()
{
    // One margin serves the header, the search row and the grid, so that they stay aligned when it
    // changes.
    const int margin = _sideMargin();
    setInset(margin);
    if (QWidget *bar = searchBar()->parentWidget())
        bar->layout()->setContentsMargins(margin, AppMetrics::space12, margin, 0);
    // Columns are counted from the width left between the margins. When wide, with a margin of 16,
    // a width of 1100 gives (1100 - 32) / 340 = 3 columns; 2000 would give 5 and is held to 4, and
    // 300 would give 0 and is raised to 1.
    grid()->setColumnRule([this, margin](int width) {
        return _isWide() ? std::clamp((width - 2 * margin) / kColumnWidth, 1, kMaxColumns) : 1;
    });
    showRows(model()->rowCount());
}

std::function<UsuariosScreen::Index(const RecordList::Ptr &)> UsuariosScreen::_indexer() const
{
    return [](const RecordList::Ptr &list) { return UsuariosDatos::de(*list); };
}

void UsuariosScreen::_adoptIndex(const RecordList::Ptr &list)
{
    // Kept for the form, which offers these roles; until the first list arrives it would be given
    // an empty map.
    _roles = indice()->roles;
    // The text in the search field applies to the new list too.
    model()->setList(list, indice()->filtrar(searchText()));
    showRows(model()->rowCount());
}

void UsuariosScreen::_filter()
{
    // Before the first list there are no keys to search. The text is not lost, as `_adoptIndex`
    // applies it when the list comes.
    if (indice())
        model()->setRows(indice()->filtrar(searchText()));
    showRows(model()->rowCount());
}

QList<ui::ListSection::MenuItem> UsuariosScreen::_menuEntries(int row)
{
    // Each entry captures its own copy of the record, so its action stays with this account even
    // if the rows change while the menu is open.
    const json::Object u = model()->record(row);
    return {
        {"edit", QStringLiteral("Editar"), QStringLiteral("edit"), [this, u] { _openForm(u); }},
        {"invite", QStringLiteral("Reenviar invitación"), QStringLiteral("mail"),
         [this, u] { _reenviarInvitacion(u); }},
        {"delete", QStringLiteral("Eliminar"), QStringLiteral("delete"),
         [this, u] { _confirmDelete(u); }, AppTheme::of(this).error},
    };
}
QCoro::Task<void> UsuariosScreen::_openForm(std::optional<json::Object> usuario)
{
    // The section may be destroyed while the form is open, so it is checked again before the
    // reload.
    QPointer self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    // Created only once a navigator is known, so that no form is left without an owner.
    auto *form = new UsuarioFormScreen(std::move(usuario), _roles);
    const QVariant r = co_await nav->push(form);
    // Only a save closes the form with true. Leaving it otherwise gives a value that reads as
    // false, and the list is not fetched again.
    if (self && r.toBool())
        co_await _load();
}

QCoro::Task<void> UsuariosScreen::_reenviarInvitacion(json::Object usuario)
{
    QPointer self(this);
    const Fields fields{{QStringLiteral("usuario_id"), json::text(usuario, "id")}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/invitar_usuario.php"), fields);
    if (!self)
        co_return;
    ui::SnackOptions o;
    if (json::isTrue(r, "ok")) {
        const QString msg = r.contains("msg") ? json::text(r, "msg") : QString();
        o.background = AppTheme::of(this).success;
        // A `msg` in the reply is shown even when empty; the fixed text stands in only when the
        // member is missing.
        ui::showSnackBar(this, r.contains("msg") ? msg : QStringLiteral("Invitación enviada"), o);
        co_return;
    }
    o.background = AppTheme::of(this).error;
    ui::showSnackBar(
        this, r.contains("error") ? json::text(r, "error") : QStringLiteral("No se pudo enviar"),
        o);
}

QCoro::Task<void> UsuariosScreen::_confirmDelete(json::Object usuario)
{
    // The general wording is for a record without the member; a name that is present but empty is
    // shown empty.
    const QString nombre =
        usuario.contains("nombre") ? json::text(usuario, "nombre") : QStringLiteral("este usuario");
    // Not a coroutine itself: it fills in the texts and hands back the base's task. Name and id
    // are copied out here, so the record need not outlive the call.
    return _confirmDeletion(
        {.title = QStringLiteral("Eliminar usuario"),
         .question = QStringLiteral("¿Eliminar a \"") + nombre +
                     QStringLiteral("\"? Esta acción no se puede deshacer."),
         .endpoint = QStringLiteral("/desktop/usuarios/api/eliminar_usuario.php"),
         .id = json::text(usuario, "id"),
         .done = QStringLiteral("Usuario eliminado"),
         // The reply's error even when empty; "Error" only when it has none.
         .failure = [](const json::Object &r) {
             return r.contains("error") ? json::text(r, "error") : QStringLiteral("Error");
         }});
}

} // namespace brivana
