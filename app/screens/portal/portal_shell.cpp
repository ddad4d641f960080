/*
 * Builds the five portal pages, each in its fixed place, then fills them from one load. The
 * constructor selects the first tab and starts _loadAll, which stores the replies in members;
 * _apply then pushes those members into the sections and picks the page each inner stack shows.
 * Reloads asked for by a section and retries after a failure go through _loadAll too, so the
 * sections change together. _loading stays true until a load first succeeds, and _fallo marks a
 * failure before that. An ended session or a sign-out leads to _backToLogin.
 */
#include "screens/portal/portal_shell.h"

#include "screens/portal/portal_galeria.h"
#include "screens/portal/portal_inicio.h"
#include "screens/portal/portal_mas.h"
#include "screens/portal/portal_perfil.h"
#include "services/portal_auth_service.h"
#include "startup/sesion_rutas.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"
#include "widgets/hold_confirm_button.h"
#include "widgets/nav_slot.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

constexpr int kAnchoMax = 960;

// titulo goes in the top bar and etiqueta under the bottom icon, so the two can differ: "Mi
// Perfil" above, "Perfil" below. iconoActivo replaces icono while the section is selected.
struct Destino {
    const char *titulo;
    const char *etiqueta;
    const char *icono;
    const char *iconoActivo;
};

// The position here is the section number everywhere: the constructor must add the pages to _body
// in this same order, and setTab(3), which the first section can call, opens "Mi Perfil" because
// of it.
constexpr Destino kDestinos[PortalShell::kSecciones] = {
    {"Inicio", "Inicio", "home", "home_filled"},
    {"Polaroids", "Polaroids", "photo_library", "photo_library_filled"},
    {"Castings", "Castings", "camera", "camera_filled"},
    {"Mi Perfil", "Perfil", "person", "person_filled"},
    {"Más", "Más", "more_horiz", "more_horiz"},
};

// A missing "roles", or one that is not an array, counts as no role. Entries that are not strings
// are skipped, and the match is exact, so "Modelo" does not match "modelo".
bool contieneRol(const json::Object &persona, const char *rol)
{
    const auto *roles = persona.if_contains("roles");
    if (!roles || !roles->is_array())
        return false;
    for (const auto &r : roles->get_array())
        if (r.is_string() && r.get_string() == rol)
            return true;
    return false;
}

QWidget *progreso()
{
    auto *page = new QWidget;
    auto *l = new QVBoxLayout(page);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progress"));
    // Equal minimum and maximum put the bar in Qt's busy state, as the load has no measurable
    // progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    l->addWidget(bar, 0, Qt::AlignCenter);
    return page;
}

} // namespace

PortalShell::PortalShell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("portalShell"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("titleLabel"));
    _title->setTextFormat(Qt::PlainText);
    _title->setAlignment(Qt::AlignCenter);
    AppText::setRole(_title, TextRole::AppBarTitle);
    barRow->addWidget(_title);
    column->addWidget(bar);

    // At most 960 wide, centred.
    auto *centro = new QHBoxLayout;
    centro->setContentsMargins(0, 0, 0, 0);
    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("portalBody"));
    _body->setMaximumWidth(kAnchoMax);
    centro->addWidget(_body);
    column->addLayout(centro, 1);

    // Handed to three sections, which thus refresh the whole portal and not just their own data.
    const auto recargar = [this]() { return _loadAll(); };

    auto *inicioPage = new QWidget;
    _inicioStack = new QStackedLayout(inicioPage);
    // The inner stacks are switched by number, so the order of adding matters: here 0 is the wait,
    // 1 the section and 2 the failure notice. In the gallery stack 0 is the gallery and 1 its
    // notice.
    _inicioStack->addWidget(progreso());
    _inicio = new portal::InicioSection(recargar, [this] { setTab(3); });
    _inicioStack->addWidget(_inicio);
    // What sections 0 and 1 show while no load has succeeded and the last one failed.
    const auto fallo = [this](const char *nombre) {
        auto *e = new BvEmptyState(
            AppIcons::icon(QStringLiteral("error"), AppTheme::of(this).gold),
            QStringLiteral("No se pudo cargar tu información.\nRevisa tu conexión e inténtalo de "
                           "nuevo."),
            QStringLiteral("Reintentar"), [this] { _reintentar(); });
        e->setObjectName(QString::fromLatin1(nombre));
        return e;
    };
    _inicioStack->addWidget(fallo("inicioFallo"));
    _body->addWidget(inicioPage);

    auto *galeriaPage = new QWidget;
    _galeriaStack = new QStackedLayout(galeriaPage);
    _galeria = new portal::GaleriaBrutalista(QStringLiteral("POLAROIDS"), std::nullopt,
                                             std::nullopt, recargar);
    // Puts the gallery in its loading state from the start, with no photos; _apply passes the real
    // list later.
    _galeria->setFotos({}, true);
    _galeriaStack->addWidget(_galeria);
    _galeriaStack->addWidget(fallo("galeriaFallo"));
    _body->addWidget(galeriaPage);

    _body->addWidget(portal::castingsSection());

    auto *perfilPage = new QWidget;
    perfilPage->setObjectName(QStringLiteral("perfilSection"));
    _perfilStack = new QStackedLayout(perfilPage);
    _perfilStack->addWidget(progreso());
    // Created without a record, so it offers no save until _apply hands it one.
    _perfil = new PortalPerfilScreen(std::nullopt, recargar);
    _perfilStack->addWidget(_perfil);
    _body->addWidget(perfilPage);

    _body->addWidget(new portal::MasSection([this] { _logout(); }));

    auto *nav = new QWidget;
    nav->setObjectName(QStringLiteral("bottomBar"));
    AppTheme::setSurfaceRole(nav, SurfaceRole::NavigationBar);
    nav->setFixedHeight(AppMetrics::navigationBarHeight);
    auto *navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(AppMetrics::space8, 6, AppMetrics::space8, 6);
    navRow->setSpacing(AppMetrics::space4);
    for (int i = 0; i < kSecciones; ++i) {
        auto *b = new NavSlot(QString::fromUtf8(kDestinos[i].etiqueta), nav);
        b->setObjectName(QStringLiteral("destino%1").arg(i));
        connect(b, &QToolButton::clicked, this, [this, i] { setTab(i); });
        navRow->addWidget(b);
        _destinos << b;
    }
    column->addWidget(nav);
    ui::keepClearOfSnackBars(nav);
    // The icons are drawn in palette colours, so selecting the current tab again tints them for
    // the new theme.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { setTab(_tab); });

    // Both calls come last because they use the title, the stacks and the bottom slots built
    // above. The load is not awaited: the constructor returns while it runs.
    setTab(0);
    _loadAll();
}

void PortalShell::setTab(int tab)
{
    // Keeps the index valid for kDestinos and _body: setTab(-1) opens section 0 and setTab(7)
    // opens section 4.
    _tab = std::clamp(tab, 0, kSecciones - 1);
    _body->setCurrentIndex(_tab);
    _title->setText(QString::fromUtf8(kDestinos[_tab].titulo));
    const Palette &p = AppTheme::of(this);
    for (int i = 0; i < _destinos.size(); ++i) {
        const bool on = i == _tab;
        _destinos[i]->setChecked(on);
        _destinos[i]->setIcon(
            AppIcons::icon(QString::fromLatin1(on ? kDestinos[i].iconoActivo : kDestinos[i].icono),
                           on ? p.gold : p.muted));
    }
}

// One source is enough. Before the first load _persona and _academico are empty, so the answer
// then rests on the stored session.
bool PortalShell::esEstudiante() const
{
    return contieneRol(_persona, "estudiante") || PortalAuthService::instance().esEstudiante() ||
           json::isTrue(_academico, "es_estudiante");
}

// A book with at least one photo also makes the person a model, even when neither the record nor
// the session says so.
bool PortalShell::esModelo() const
{
    return contieneRol(_persona, "modelo") || PortalAuthService::instance().esModelo() ||
           !_book.empty();
}

QCoro::Task<void> PortalShell::_loadAll()
{
    // The shell can be destroyed while the replies are pending; after the awaits, members may be
    // touched only once this pointer has been tested.
    QPointer<PortalShell> self(this);
    auto &service = PortalAuthService::instance();
    const QString me = QStringLiteral("me");
    const QString academico = QStringLiteral("academico");
    const QString fotos = QStringLiteral("fotos");
    const Fields polaroid{{QStringLiteral("tipo"), QStringLiteral("polaroid")}};
    const Fields book{{QStringLiteral("tipo"), QStringLiteral("book")}};
    // All four at once.
    QCoro::Task<json::Object> tMe = service.apiGet(me);
    QCoro::Task<json::Object> tAcademico = service.apiGet(academico);
    QCoro::Task<json::Object> tPolaroid = service.apiGet(fotos, polaroid);
    QCoro::Task<json::Object> tBook = service.apiGet(fotos, book);
    const json::Object rMe = co_await tMe;
    const json::Object rAcademico = co_await tAcademico;
    const json::Object rPolaroid = co_await tPolaroid;
    const json::Object rBook = co_await tBook;
    if (!self)
        co_return;
    // Only `me` decides whether the load failed; the other three replies may fail without stopping
    // it.
    if (!json::isTrue(rMe, "ok")) {
        // The session is recognised as ended by this exact error text; any other error counts as a
        // failed read.
        if (json::text(rMe, "error") == QLatin1String("No autenticado")) {
            _backToLogin();
            co_return;
        }
        // A failed read keeps what is shown; with nothing shown yet, the sections say so.
        if (_loading) {
            // _loading is left true, so a later failure still counts as one before any success.
            _fallo = true;
            _apply();
        }
        emit loadFailed();
        co_return;
    }
    // A failed photo read keeps the previous list, while a successful reply without a "fotos"
    // array empties it.
    const auto lista = [](const json::Object &r, const json::Array &antes) {
        if (!json::isTrue(r, "ok"))
            return antes;
        const auto *f = r.if_contains("fotos");
        return f && f->is_array() ? f->get_array() : json::Array();
    };
    const auto *p = rMe.if_contains("persona");
    // Unlike the academic reply and the lists, the person is always replaced here, by an empty
    // object if the reply holds none.
    _persona = p && p->is_object() ? p->get_object() : json::Object();
    if (json::isTrue(rAcademico, "ok"))
        _academico = rAcademico;
    _polaroids = lista(rPolaroid, _polaroids);
    _book = lista(rBook, _book);
    _loading = false;
    _fallo = false;
    // Must follow the assignments and both flags: _apply reads them all, also through the role
    // tests.
    _apply();
    emit loaded();
}

void PortalShell::_apply()
{
    _galeriaStack->setCurrentIndex(_fallo ? 1 : 0);
    if (_fallo) {
        _inicioStack->setCurrentIndex(2);
        // The editor has its own notice and retry, so its stack shows the editor itself and not a
        // separate failure page.
        _perfil->setCargaFallida();
        _perfilStack->setCurrentIndex(1);
        return;
    }
    _inicio->setDatos(_persona, _academico, _book, _polaroids, esEstudiante(), esModelo());
    _inicioStack->setCurrentIndex(_loading ? 0 : 1);
    _galeria->setFotos(_polaroids, _loading);
    // Each finished load hands the editor the record anew (unsaved edits are dropped).
    if (!_loading)
        _perfil->setPersona(_persona);
    _perfilStack->setCurrentIndex(_loading ? 0 : 1);
}

QCoro::Task<void> PortalShell::_reintentar()
{
    // Goes back to the waiting views before loading. Nothing follows the await, so no check that
    // the shell still exists is needed.
    _fallo = false;
    _inicioStack->setCurrentIndex(0);
    _galeriaStack->setCurrentIndex(0);
    co_await _loadAll();
}

void PortalShell::_logout()
{
    // The second callback may run after the shell is gone, so it holds a guarded pointer instead
    // of `this`.
    QPointer<PortalShell> self(this);
    showLogoutDialog(
        this, [] { return PortalAuthService::instance().logout(); },
        [self] {
            if (self)
                self->_backToLogin();
        });
}

void PortalShell::_backToLogin()
{
    // The root may already have shown the sign-in after the session ended.
    ui::Navigator *nav = ui::Navigator::of(this);
    // Without this test a shell already taken off the navigator would open the sign-in a second
    // time.
    if (nav && nav->contains(this))
        soloLogin(nav);
}

} // namespace brivana
