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
#include "utils/responsive.h"
#include "widgets/bv_search_bar.h"
#include "widgets/elided_label.h"
#include "widgets/menu_entry.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kCardHeight = 92;
constexpr int kGap = AppMetrics::space12;
constexpr int kWideInset = AppMetrics::space32;
constexpr int kNarrowInset = AppMetrics::space16;
constexpr int kColumnWidth = 340;
constexpr int kMaxColumns = 4;
constexpr int kSquareButton = 44;
constexpr int kLockDisc = 84;
constexpr int kLockIcon = 38;

QString cssColor(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// The whole section for anyone but an administrator.
class Candado : public QWidget {
public:
    explicit Candado(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("usuariosLock"));
        auto *col = new QVBoxLayout(this);
        col->setSpacing(AppMetrics::space12);
        col->addStretch(1);
        _disc = new QLabel;
        _disc->setFixedSize(kLockDisc, kLockDisc);
        _disc->setAlignment(Qt::AlignCenter);
        col->addWidget(_disc, 0, Qt::AlignHCenter);
        _titulo = new QLabel(QStringLiteral("SOLO ADMINISTRADORES"));
        _titulo->setObjectName(QStringLiteral("lockTitle"));
        _titulo->setAlignment(Qt::AlignCenter);
        col->addWidget(_titulo);
        auto *texto = new QLabel(QStringLiteral("Tu rol actual no permite gestionar usuarios"));
        texto->setObjectName(QStringLiteral("lockText"));
        texto->setAlignment(Qt::AlignCenter);
        texto->setWordWrap(true);
        AppText::setRole(texto, TextRole::BodySmall);
        col->addWidget(texto);
        col->addStretch(1);
        restyle();
    }

    void restyle()
    {
        const Palette &p = AppTheme::of(this);
        _disc->setPixmap(
            AppIcons::icon(QStringLiteral("lock"), p.gold).pixmap(kLockIcon, kLockIcon));
        _disc->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                 .arg(cssColor(AppTheme::withOpacity(p.gold, 0.14)))
                                 .arg(kLockDisc / 2));
        AppText::apply(_titulo, AppText::display(p.foreground, AppTextSize::title));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppTheme::of(this).background);
    }

private:
    QLabel *_disc;
    QLabel *_titulo;
};

} // namespace

UsuariosScreen::UsuariosScreen(QWidget *parent)
    : ui::ListSection(Config{.cacheName = cacheName::kUsuarios,
                             .path = QStringLiteral("/desktop/api/listar_usuarios.php"),
                             .listKey = "usuarios",
                             .readReply = &detail::usuariosDeRespuesta,
                             .readCache = &detail::usuariosDeCache,
                             .writeCache =
                                 [](const QString &name, RecordList::Ptr list) {
                                     DataCache::saveDocument(name, std::move(list));
                                 }},
                      parent)
{
    setObjectName(QStringLiteral("usuariosScreen"));
    _build();
    _start();
}

UsuariosScreen::~UsuariosScreen() = default;

void UsuariosScreen::_later(std::function<void()> f)
{
    QTimer::singleShot(0, this, std::move(f));
}

bool UsuariosScreen::isLocked() const
{
    return _lock->isVisible();
}

void UsuariosScreen::_build()
{
    header()->setObjectName(QStringLiteral("usuariosHeader"));
    // The header's own subtitle gives way to the two lines of this section.
    if (auto *sub = header()->findChild<QLabel *>(QStringLiteral("subtitle")))
        sub->hide();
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
    headerActions()->insertWidget(0, titles, 1);

    _createButton = new QPushButton;
    _createButton->setObjectName(QStringLiteral("createButton"));
    _createButton->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(_createButton, ButtonVariant::Elevated);
    connect(_createButton, &QPushButton::clicked, this,
            [this] { _later([this] { _openForm(); }); });
    headerActions()->addWidget(_createButton);

    _search = new BvSearchBar(QStringLiteral("Buscar por nombre, correo o rol..."));
    _search->setObjectName(QStringLiteral("searchField"));
    connect(_search, &BvSearchBar::changed, this, [this](const QString &t) { _onSearch(t); });
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("searchRow"));
    auto *bl = new QHBoxLayout(bar);
    bl->setContentsMargins(kNarrowInset, AppMetrics::space12, kNarrowInset, 0);
    bl->addWidget(_search);
    setToolbar(bar);

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &u) {
        const QString n = json::text(u, "nombre");
        return n.isEmpty() ? QStringLiteral("—") : n;
    };
    _model = new ui::RecordListModel(readers, 0, this);
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("usuariosGrid"));
    g->setRowHeight(kCardHeight);
    g->setGap(kGap);
    _delegate = new UsuarioCardDelegate(g);
    g->setItemDelegate(_delegate);
    g->setModel(_model);
    g->setMenuHit(
        [this](const QModelIndex &, const QRect &cell) { return _delegate->menuRect(cell); });
    connect(g, &ui::CardGridView::tapped, this, [this](const QModelIndex &i) {
        const json::Object u = _model->record(i.row());
        _later([this, u] { _openForm(u); });
    });
    connect(g, &ui::CardGridView::menuRequested, this,
            [this](const QModelIndex &i, const QPoint &at) { _showMenu(i.row(), at); });

    _lock = new Candado(this);
    connect(&AuthService::instance(), &AuthService::changed, this, [this] { _syncLock(); });
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    _restyle();
    _refresh();
    _syncLock();
}

void UsuariosScreen::_restyle()
{
    const Palette &pal = AppTheme::of(this);
    AppText::apply(_overline, AppText::overline(pal.gold));
    _createButton->setIcon(AppIcons::icon(QStringLiteral("add"), pal.onPrimary));
    static_cast<Candado *>(_lock)->restyle();
}

void UsuariosScreen::_syncLock()
{
    const bool locked = !Permisos::esAdmin();
    _lock->setGeometry(rect());
    _lock->setVisible(locked);
    if (locked)
        _lock->raise();
}

void UsuariosScreen::resizeEvent(QResizeEvent *event)
{
    ListSection::resizeEvent(event);
    _lock->setGeometry(rect());
    const bool wide = !isMobile(this);
    if (wide != _wide)
        _refresh();
}

void UsuariosScreen::_refresh()
{
    _wide = !isMobile(this);
    const int margin = _wide ? kWideInset : kNarrowInset;
    setInset(margin);
    if (QWidget *bar = _search->parentWidget())
        bar->layout()->setContentsMargins(margin, AppMetrics::space12, margin, 0);
    grid()->setColumnRule([this, margin](int width) {
        return _wide ? std::clamp((width - 2 * margin) / kColumnWidth, 1, kMaxColumns) : 1;
    });
    if (_wide) {
        _createButton->setText(QStringLiteral("Nuevo usuario"));
        _createButton->setMinimumSize(0, 0);
        _createButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _createButton->setText(QString());
        _createButton->setFixedSize(kSquareButton, kSquareButton);
    }
    _refreshRows();
}

void UsuariosScreen::_refreshRows()
{
    const qsizetype shown = _model->rowCount();
    setCount(QStringLiteral("%1 USUARIOS").arg(shown));
    if (!isLoading() && shown == 0) {
        const bool buscando = !_search->text().isEmpty();
        setEmpty(AppIcons::icon(QStringLiteral("group"), AppTheme::of(this).gold),
                 buscando ? QStringLiteral("Sin resultados") : QStringLiteral("Sin usuarios"),
                 buscando ? QStringLiteral("Limpiar") : QStringLiteral("Recargar"),
                 [this, buscando] {
                     if (!buscando) {
                         _load();
                         return;
                     }
                     _search->setText(QString());
                     _onSearch(QString());
                 });
    }
    showBody(shown > 0);
}

std::function<ui::ListSection::Derived(const RecordList::Ptr &)> UsuariosScreen::_deriver() const
{
    return [](const RecordList::Ptr &list) -> Derived { return UsuariosDatos::de(*list); };
}

void UsuariosScreen::_adopt(RecordList::Ptr list, Derived derived)
{
    _datos = std::static_pointer_cast<const UsuariosDatos>(derived);
    if (!_datos)
        _datos = UsuariosDatos::de(*list);
    _roles = _datos->roles;
    // The text in the search field applies to the new list too.
    _model->setList(std::move(list), _datos->filtrar(_search->text()));
    _refreshRows();
}

void UsuariosScreen::_onSearch(const QString &texto)
{
    if (_datos)
        _model->setRows(_datos->filtrar(texto));
    _refreshRows();
}

void UsuariosScreen::openMenu(int row)
{
    const QRect b = _delegate->menuRect(grid()->cellRect(row));
    _showMenu(row, grid()->viewport()->mapToGlobal(b.bottomLeft()));
}

void UsuariosScreen::_showMenu(int row, const QPoint &at)
{
    const json::Object u = _model->record(row);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cardMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char *value, const QString &label, const QString &icon,
                         std::function<void()> f, QColor color = {}) {
        QAction *act = MenuEntry::add(menu, value, label, icon, color);
        connect(act, &QAction::triggered, this, [this, f = std::move(f)] { _later(f); });
    };
    add("edit", QStringLiteral("Editar"), QStringLiteral("edit"), [this, u] { _openForm(u); });
    add("invite", QStringLiteral("Reenviar invitación"), QStringLiteral("mail"),
        [this, u] { _reenviarInvitacion(u); });
    add(
        "delete", QStringLiteral("Eliminar"), QStringLiteral("delete"),
        [this, u] { _confirmDelete(u); }, AppTheme::of(this).error);
    menu->popup(at);
}

QCoro::Task<void> UsuariosScreen::_openForm(std::optional<json::Object> usuario)
{
    QPointer self(this);
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    auto *form = new UsuarioFormScreen(std::move(usuario), _roles);
    const QVariant r = co_await nav->push(form);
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
    QPointer self(this);
    const QString nombre =
        usuario.contains("nombre") ? json::text(usuario, "nombre") : QStringLiteral("este usuario");
    const QString pregunta = QStringLiteral("¿Eliminar a \"") + nombre +
                             QStringLiteral("\"? Esta acción no se puede deshacer.");
    const bool si = co_await ui::confirmDelete(this, QStringLiteral("Eliminar usuario"), pregunta);
    if (!self || !si)
        co_return;
    const Fields fields{{QStringLiteral("id"), json::text(usuario, "id")}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/usuarios/api/eliminar_usuario.php"), fields);
    if (!self)
        co_return;
    const bool ok = json::isTrue(r, "ok");
    ui::showSnackBar(this,
                     ok ? QStringLiteral("Usuario eliminado")
                        : (r.contains("error") ? json::text(r, "error") : QStringLiteral("Error")));
    if (ok)
        co_await _load();
}

} // namespace brivana
