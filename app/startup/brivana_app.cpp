#include "startup/brivana_app.h"

#include "screens/auth/login_screen.h"
#include "screens/main_screen.h"
#include "screens/personas/personas_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/portal_auth_service.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "services/secret_store.h"
#include "startup/sesion_rutas.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "utils/app_info.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>
#include <QMoveEvent>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>

namespace brivana {

namespace {

// Whether the preferences hold a session to restore: a staff cookie or a portal person.
bool sessionStored()
{
    const auto &prefs = Preferences::instance();
    return prefs.getString(pref::kSessionCookie) || prefs.getString(pref::kPortalPersona);
}

// Does for a hidden widget what showing it does before it is mapped: polished, laid out and
// given its pending move and resize, parents before children (a resize may build children).
void layOutHidden(QWidget *w)
{
    w->ensurePolished();
    if (QLayout *layout = w->layout())
        layout->activate();
    if (w->testAttribute(Qt::WA_PendingMoveEvent)) {
        w->setAttribute(Qt::WA_PendingMoveEvent, false);
        QMoveEvent e(w->pos(), QPoint());
        QCoreApplication::sendEvent(w, &e);
    }
    if (w->testAttribute(Qt::WA_PendingResizeEvent)) {
        w->setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent e(w->size(), QSize());
        QCoreApplication::sendEvent(w, &e);
    }
    QList<QPointer<QWidget>> children;
    for (QObject *o : w->children())
        if (auto *child = qobject_cast<QWidget *>(o); child && !child->isWindow())
            children.append(child);
    for (const QPointer<QWidget> &child : children)
        if (child && !child->isHidden())
            layOutHidden(child);
}

} // namespace

QCoro::Task<BrivanaApp *> BrivanaApp::fill(QPointer<QWidget> window, QCoro::Task<void> restoring,
                                           QFuture<void> fonts)
{
    if (!window)
        co_return nullptr;
    // The root, its theme and the sign-in screen's backdrop need no fonts: made, and laid out
    // when no session is stored, while they are registered.
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<BrivanaApp> root = new BrivanaApp(window, false);
    layout->addWidget(root);
    if (!sessionStored()) {
        root->_pushHome(true);
        layOutHidden(window);
    }
    co_await std::move(restoring);
    // The people cache read ahead is for the staff shell alone.
    if (chooseHome() != Home::Staff)
        PersonasScreen::dropAhead();
    // Any other home is made with its fonts.
    if (root && chooseHome() != Home::Login)
        co_await fonts;
    if (!root)
        co_return nullptr;  // the window is gone
    root->_onAuthChanged(); // the restored session's home, and its theme
    root->_pushHome(true);
    root->_awaitFonts(std::move(fonts));
    co_return root;
}

QCoro::Task<void> runStartup()
{
    return runStartup(AuthService::instance(), PortalAuthService::instance());
}

QCoro::Task<void> runStartup(AuthService &staff, PortalAuthService &portal)
{
    // Every saved credential the restore may need is asked of the secure store at once, so
    // the store answers them back to back; what is left unasked is forgotten at the end.
    auto &secrets = SecretStore::instance();
    secrets.readAhead({secretKey::kAuthEmail, secretKey::kAuthPassword, secretKey::kPortalEmail,
                       secretKey::kPortalPassword});
    AppInfo::cargar();
    DataCache::migrateFromPreferences();
    // A stored staff session that opens on the people section: their cache is read while the
    // session is checked and the shell is made.
    if (Preferences::instance().getString(pref::kSessionCookie) &&
        Preferences::instance().getInt(pref::kStartTab) == MainScreen::kPersonasSection)
        PersonasScreen::readAhead();
    co_await staff.loadSession();
    // With a staff session the portal session is not restored in this run.
    if (!staff.hasSession())
        co_await portal.loadSession();
    secrets.forgetReadAhead();
}

BrivanaApp::Home BrivanaApp::chooseHome()
{
    return chooseHome(AuthService::instance(), PortalAuthService::instance());
}

BrivanaApp::Home BrivanaApp::chooseHome(const AuthService &staff, const PortalAuthService &portal)
{
    if (staff.hasSession())
        return Home::Staff;
    if (portal.sessionPersona() && (portal.sessionCookie() || portal.savedCorreo()))
        return Home::Portal;
    return Home::Login;
}

BrivanaApp::BrivanaApp(QWidget *parent)
    : BrivanaApp(parent, true)
{}

BrivanaApp::BrivanaApp(QWidget *parent, bool withHome)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _nav = new ui::Navigator(this);
    layout->addWidget(_nav);

    applyTheme(false);
    if (withHome)
        _pushHome(false);

    // One listener for both services.
    connect(&AuthService::instance(), &AuthService::changed, this, &BrivanaApp::_onAuthChanged);
    connect(&PortalAuthService::instance(), &PortalAuthService::changed, this,
            &BrivanaApp::_onAuthChanged);
}

void BrivanaApp::_pushHome(bool atStart)
{
    if (_nav->depth() > 0)
        return;
    _home = chooseHome();
    _nav->pushDetached(crearInicio(_home, atStart));
}

BrivanaApp::~BrivanaApp() = default;

void BrivanaApp::_awaitFonts(QFuture<void> fonts)
{
    _fonts = std::move(fonts);
    if (_fonts.isFinished()) {
        _onFontsRegistered();
        return;
    }
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        _onAuthChanged(); // a change held back meanwhile
        _onFontsRegistered();
    });
    watcher->setFuture(_fonts);
}

void BrivanaApp::_onFontsRegistered()
{
    if (auto *login = qobject_cast<LoginScreen *>(_nav->routeAt(0)))
        login->showForm();
}

void BrivanaApp::_onAuthChanged()
{
    // No screen is made before the fonts are registered.
    if (!_fonts.isFinished())
        return;
    if (AuthService::instance().themeMode() != AppTheme::mode())
        applyTheme(true);
    const Home next = chooseHome();
    if (next == _home)
        return; // the same home keeps its instance and its state
    _home = next;
    // A screen may already have navigated there itself (the sign-in screen replaces itself
    // with the shell): then there is nothing to do.
    for (int i = 0; i < _nav->depth(); ++i)
        if (esInicio(_nav->routeAt(i), next))
            return;
    // Routes above the home stay.
    if (QWidget *bottom = _nav->routeAt(0))
        _nav->replaceRoute(bottom, crearInicio(next, false));
    else
        _nav->pushDetached(crearInicio(next, false));
}

void BrivanaApp::applyTheme(bool animate)
{
    // The old look fades out over the new one in 200 ms.
    QLabel *snapshot = nullptr;
    if (animate && isVisible()) {
        snapshot = new QLabel(this);
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        snapshot->show();
        snapshot->raise();
    }
    AppTheme::apply(*qApp, AuthService::instance().themeMode());
    if (snapshot) {
        auto *effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setDuration(200);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

} // namespace brivana
