#pragma once

// The root of the window: the one navigator, the themes, and the home screen chosen from
// the two sessions, chosen again whenever either of them changes.

#include "startup/sesion_rutas.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QWidget>

namespace brivana {

class AuthService;
class PortalAuthService;

namespace ui {
class Navigator;
}

// Runs once, before anything is shown: version, staff session, then (without one) the
// portal session.
QCoro::Task<void> runStartup();
QCoro::Task<void> runStartup(AuthService &staff, PortalAuthService &portal);

class BrivanaApp : public QWidget {
    Q_OBJECT
public:
    using Home = brivana::Home;

    explicit BrivanaApp(QWidget *parent = nullptr);
    ~BrivanaApp() override;

    // Fills the window with the root once `restoring` (the sessions' restore) has ended;
    // null when the window is gone by then. The root and its theme are made at once, while
    // the secure store is read and the fonts are registered (`fonts`). With no session in
    // the preferences the sign-in screen is all but certain: its backdrop is built and laid
    // out meanwhile too, and a session found after all takes its place before anything is
    // shown. No other screen is made, and the sign-in form is not built, before the fonts
    // are registered; the root and the sign-in backdrop may be shown before that.
    static QCoro::Task<BrivanaApp *> fill(QPointer<QWidget> window, QCoro::Task<void> restoring,
                                          QFuture<void> fonts = {});

    ui::Navigator *navigator() const { return _nav; }
    Home home() const { return _home; }
    // The home rule over the sessions as they are now.
    static Home chooseHome();
    static Home chooseHome(const AuthService &staff, const PortalAuthService &portal);

private:
    // The root, its navigator and the theme, without a home yet.
    BrivanaApp(QWidget *parent, bool withHome);
    // The home of the sessions as they are, unless one is shown already.
    // At start the sign-in screen waits for the fonts before its form.
    void _pushHome(bool atStart);
    // Holds back changes of home until `fonts` are registered, then lets the sign-in form
    // come.
    void _awaitFonts(QFuture<void> fonts);
    void _onFontsRegistered();
    void _onAuthChanged();
    void applyTheme(bool animate);

    ui::Navigator *_nav = nullptr;
    QFuture<void> _fonts; // their registration; finished but while the start-up waits for it
    Home _home = Home::Login;
};

} // namespace brivana
