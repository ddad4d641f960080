/*
 * Loads one group's detail and shows it in four tabs, with a floating button whose action depends
 * on the tab. `_load` fetches the reply, has a worker parse it and sum up the grades, stores the
 * result and rebuilds the page shown. Tab pages are disposable: `_buildTab` drops the old one and
 * `_crearTab` makes a new one from `_data`, `_resumenes` and `_hayNotas`, so those members are the
 * state that outlives a tab change. Saving or deleting a class ends in another `_load` rather than
 * in an edit of the stored data. The coroutines check after each wait that the screen still exists
 * before they touch it.
 */
#include "screens/grupos/grupo_detalle_screen.h"

#include "screens/grupos/clase_form_sheet.h"
#include "screens/grupos/clases_tab.h"
#include "screens/grupos/estudiantes_tab.h"
#include "screens/grupos/grupo_detalle_tabs.h"
#include "screens/grupos/grupos_reglas.h"
#include "screens/grupos/notas_reglas.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kFabSize = 56;
constexpr int kFabMargin = AppMetrics::space16;
constexpr int kProgressWidth = 160;

// The values are indexes into `_body`, so they must follow the order in which the constructor adds
// the progress page and the tab host.
enum Page { kProgress, kTabs };

// What the worker hands back. Without `data` the reply was refused and the other two fields carry
// nothing to use.
struct Detalle {
    std::optional<json::Object> data;
    std::shared_ptr<const QList<notas::Resumen>> resumenes;
    bool hayNotas = false;
};

// The reply read and its grades summed up per student; none unless it is a record with `ok`.
Detalle leerDetalle(const QByteArray &body)
{
    Detalle d;
    auto doc = json::parseObject(body);
    if (!doc || !json::isTrue(*doc, "ok"))
        return d;
    // Gives the reference below something to bind to when the reply has no `notas` array; it is
    // static and so outlives the call.
    static const json::Array kNinguna;
    const auto *n = doc->if_contains("notas");
    const json::Array &notas = n && n->is_array() ? n->get_array() : kNinguna;
    d.hayNotas =
        std::any_of(notas.begin(), notas.end(), [](const auto &v) { return v.is_object(); });
    // The summaries must be made before `doc` is moved out on the next step, because `notas`
    // refers to an array inside it.
    d.resumenes = std::make_shared<const QList<notas::Resumen>>(notas::resumenes(notas));
    d.data = std::move(*doc);
    return d;
}

} // namespace

// `_resumenes` starts as an empty list, not as null, so the grades tab receives a valid pointer
// even if no load ever succeeds.
GrupoDetalleScreen::GrupoDetalleScreen(json::Object grupo, QWidget *parent)
    : QWidget(parent)
    , _grupo(std::move(grupo))
    , _resumenes(std::make_shared<const QList<notas::Resumen>>())
{
    setObjectName(QStringLiteral("grupoDetalleScreen"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("detalleAppBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(AppMetrics::space8, AppMetrics::space8, AppMetrics::space16,
                                  AppMetrics::space8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(QStringLiteral("Volver"));
    AppTheme::setButtonVariant(back, ButtonVariant::Icon);
    connect(back, &QToolButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->popRoute(this);
    });
    barLayout->addWidget(back);
    _title = new QLabel(_grupo.contains("nombre") ? json::text(_grupo, "nombre")
                                                  : QStringLiteral("Grupo"));
    _title->setObjectName(QStringLiteral("detalleTitulo"));
    _title->setTextFormat(Qt::PlainText);
    AppText::setRole(_title, TextRole::AppBarTitle);
    barLayout->addWidget(_title, 1);
    root->addWidget(bar);

    _tabs = new QTabBar;
    _tabs->setObjectName(QStringLiteral("detalleTabs"));
    _tabs->setExpanding(false);
    _tabs->setUsesScrollButtons(true);
    _tabs->setDrawBase(false);
    for (const char *t : {"Estudiantes (0)", "Clases", "Asistencias", "Notas"})
        _tabs->addTab(QString::fromUtf8(t));
    auto *tabRow = new QWidget;
    auto *tl = new QHBoxLayout(tabRow);
    tl->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space8, 0);
    // The whole row: the selected tab's heavier face widens it after the bar took its size.
    tl->addWidget(_tabs, 1);
    root->addWidget(tabRow);

    _body = new QStackedWidget;
    _body->setObjectName(QStringLiteral("detalleBody"));
    auto *progressPage = new QWidget;
    auto *pl = new QVBoxLayout(progressPage);
    auto *progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("progress"));
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(kProgressWidth);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    _body->addWidget(progressPage);
    _pageHost = new QWidget;
    auto *hl = new QVBoxLayout(_pageHost);
    hl->setContentsMargins(0, 0, 0, 0);
    _body->addWidget(_pageHost);
    root->addWidget(_body, 1);

    // The button is a direct child of the screen and belongs to no layout, so it floats over the
    // body and has to be positioned by `_placeFab`.
    _fab = new QPushButton(this);
    _fab->setObjectName(QStringLiteral("fabButton"));
    AppTheme::setButtonVariant(_fab, ButtonVariant::Fab);
    _fab->setFixedSize(kFabSize, kFabSize);
    _fab->setCursor(Qt::PointingHandCursor);
    ui::keepClearOfSnackBars(_fab);
    // The tab is noted at the click and the action runs on the next turn of the event loop, once
    // the click has been dealt with. With the screen as context, the timer's call is dropped if
    // the screen is destroyed first. The right to manage classes is checked again at that moment.
    connect(_fab, &QPushButton::clicked, this, [this] {
        const int tab = _tabs->currentIndex();
        QTimer::singleShot(0, this, [this, tab] {
            if (tab == Clases && _canManageClases())
                _showClaseForm();
            else if (tab == Asistencias)
                _showRegistrarAsistencia();
        });
    });

    const auto restyle = [this, back] {
        const Palette &pal = AppTheme::of(this);
        back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), pal.foreground));
        _refreshFab();
    };
    restyle();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, restyle);
    // During a load no page is built, since the progress page is showing. `_load` finishes by
    // building whichever tab is current by then, so a change made meanwhile is not lost.
    connect(_tabs, &QTabBar::currentChanged, this, [this] {
        // Tab pages are not kept: the tab shown is built afresh.
        if (!_loading)
            _buildTab();
        _refreshFab();
    });
    _buildTab();
    _load();
}

GrupoDetalleScreen::~GrupoDetalleScreen() = default;

bool GrupoDetalleScreen::_canManageClases()
{
    return Permisos::esAdmin();
}

void GrupoDetalleScreen::_showSnack(const QString &text)
{
    ui::showSnackBar(this, text);
}

QCoro::Task<void> GrupoDetalleScreen::_load()
{
    QPointer self(this);
    // Each load takes a new number and gives up when it is no longer the newest. If load 1 is
    // still waiting when load 2 starts, `_loadSeq` is 2; the reply to 1 finds 1 != 2 and returns
    // without touching the data or `_loading`, which now belong to load 2.
    const quint64 ticket = ++_loadSeq;
    _loading = true;
    _buildTab();
    const Fields params{{QStringLiteral("id"), json::text(_grupo, "id")}};
    const std::optional<HttpReply> reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/ver_grupo.php"), params);
    if (!self || ticket != _loadSeq)
        co_return;
    if (reply && reply->status == 200) {
        // Read on a worker: a large group's reply and its grades cost the window nothing.
        auto leer = [body = reply->body] { return leerDetalle(body); };
        // The worker gets its own copy of the body and touches no member of the screen. The second
        // wait is another chance for the screen to close or for a newer load to begin, so both
        // checks are repeated after it.
        QFuture<Detalle> leyendo = QtConcurrent::run(std::move(leer));
        Detalle leido = co_await leyendo;
        if (!self || ticket != _loadSeq)
            co_return;
        // The three members are replaced together and just for a good reply. After a failed reload
        // the earlier data stays and is shown again; after a failed first load `_data` is empty
        // and the tabs are built from that.
        if (leido.data) {
            _data = std::move(*leido.data);
            _resumenes = std::move(leido.resumenes);
            _hayNotas = leido.hayNotas;
        }
    }
    // Reached after a failure as well, so the progress page does not stay up when the request goes
    // wrong.
    _loading = false;
    const auto *estudiantes = _data.if_contains("estudiantes");
    // Counted as the tab counts them: the entries that are records.
    qsizetype n = 0;
    // An array of two objects and a null counts as 2.
    if (estudiantes && estudiantes->is_array())
        for (const auto &e : estudiantes->get_array())
            n += e.is_object();
    _tabs->setTabText(Estudiantes, QStringLiteral("Estudiantes (%1)").arg(n));
    _buildTab();
}

void GrupoDetalleScreen::_buildTab()
{
    // Deletion waits for the event loop, since a call may still be running inside the old page.
    // Hiding it at once keeps it from showing next to its successor in the meantime, and clearing
    // `_page` stops a second call from disposing of it twice.
    if (_page) {
        _page->hide();
        _page->deleteLater();
        _page = nullptr;
    }
    if (_loading) {
        _body->setCurrentIndex(kProgress);
        return;
    }
    _page = _crearTab(_tabs->currentIndex());
    _pageHost->layout()->addWidget(_page);
    _page->show();
    _body->setCurrentIndex(kTabs);
    _fab->raise();
}

QWidget *GrupoDetalleScreen::_crearTab(int tab)
{
    switch (tab) {
    case Estudiantes: {
        auto *t = new EstudiantesTab(_data, _grupo);
        connect(t, &EstudiantesTab::personaPedida, this, [this](const json::Object &persona) {
            grupo_detalle::abrirPersonaDetalle(this, persona);
        });
        connect(t, &EstudiantesTab::fichaPedida, this,
                [this](qint64 estudianteId, qint64 grupoFichaId, const QString &nombre) {
                    grupo_detalle::abrirFichaAcademica(this, estudianteId, grupoFichaId, nombre);
                });
        return t;
    }
    case Clases: {
        // The callbacks hold a guarded pointer, so one that fires after the screen is gone does
        // nothing. `later` also puts the action off to the next event loop turn. The class record
        // is captured by value because the reload that may follow replaces both the page and
        // `_data`.
        QPointer self(this);
        // Both actions reach every user; the tab offers them to admins only.
        auto later = [self](std::function<void(GrupoDetalleScreen *)> f) {
            QTimer::singleShot(0, self, [self, f] {
                if (self)
                    f(self);
            });
        };
        return new ClasesTab(
            _data, _canManageClases(),
            [later](const json::Object &c) {
                later([c](GrupoDetalleScreen *s) { s->_showClaseForm(c); });
            },
            [later](const json::Object &c) {
                later([c](GrupoDetalleScreen *s) { s->_confirmDeleteClase(c); });
            });
    }
    case Asistencias: {
        QPointer self(this);
        return grupo_detalle::crearAsistenciasTab(_data, [self](const QString &fecha) {
            if (self)
                self->_showRegistrarAsistencia(fecha);
        });
    }
    // Reached for the grades tab, the one index without a case of its own. It is given the
    // summaries already made by the worker, so switching to it does not add up the grades again.
    default:
        return grupo_detalle::crearNotasTab(_resumenes, _hayNotas, json::idOf(_grupo).value_or(0));
    }
}

// Runs on tab changes and on theme changes, since the icon is tinted with the palette in force.
// The Clases button needs the admin right, the Asistencias one does not, and the other tabs hide
// it.
void GrupoDetalleScreen::_refreshFab()
{
    const int tab = _tabs->currentIndex();
    const Palette &pal = AppTheme::of(this);
    if (tab == Clases && _canManageClases()) {
        _fab->setIcon(AppIcons::icon(QStringLiteral("add"), pal.inkOnGold));
        _fab->setToolTip(QString());
        _fab->setAccessibleName(QStringLiteral("Nueva clase"));
        _fab->show();
    } else if (tab == Asistencias) {
        _fab->setIcon(AppIcons::icon(QStringLiteral("person_check"), pal.inkOnGold));
        _fab->setToolTip(QStringLiteral("Registrar asistencia"));
        _fab->setAccessibleName(QStringLiteral("Registrar asistencia"));
        _fab->show();
    } else {
        _fab->hide();
    }
    _placeFab();
}

void GrupoDetalleScreen::_placeFab()
{
    // Bottom right corner, one margin in from both edges: with a margin of 16, a 400 x 600 screen
    // puts the 56-pixel button at (328, 528). It is raised because a page added later could
    // otherwise lie over it.
    _fab->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    _fab->raise();
}

void GrupoDetalleScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _placeFab();
}

QCoro::Task<void> GrupoDetalleScreen::_showClaseForm(std::optional<json::Object> clase)
{
    QPointer self(this);
    // The reply's group is preferred; the map the screen was opened with serves until a reply has
    // brought one.
    const json::Object grupo = _data.contains("grupo") ? grupos::mapaDe(_data, "grupo") : _grupo;
    const std::optional<QString> guardado =
        co_await mostrarClaseForm(this, std::move(clase), grupo);
    // No text back from the form means nothing was saved, so there is neither a message nor a
    // reload.
    if (!self || !guardado)
        co_return;
    _showSnack(*guardado);
    co_await _load();
}

// `clase` is taken by value so that the coroutine owns it: the record is still needed after the
// dialog closes, when the page that supplied it may be gone.
QCoro::Task<void> GrupoDetalleScreen::_confirmDeleteClase(json::Object clase)
{
    QPointer self(this);
    const QString texto =
        QStringLiteral("¿Eliminar \"") + json::text(clase, "titulo") + QStringLiteral("\"?");
    const bool si = co_await ui::confirmDelete(this, QStringLiteral("Eliminar clase"), texto);
    if (!self || !si)
        co_return;
    // A record without an id is sent as "0", so the field is never empty.
    QString id = json::text(clase, "id");
    if (id.isEmpty())
        id = QStringLiteral("0");
    const Fields fields{{QStringLiteral("id"), id}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/eliminar_clase.php"), fields);
    // Closing the screen during the request does not call it back; it just leaves nobody to tell,
    // so the message and the reload are skipped.
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        _showSnack(QStringLiteral("Clase eliminada"));
        co_await _load();
        co_return;
    }
    // A refusal shows the reply's own error text, with "Error" as the fallback, and leaves the
    // list as it was.
    _showSnack(json::errorText(r, QStringLiteral("Error")));
}

} // namespace brivana
