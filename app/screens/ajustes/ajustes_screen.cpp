#include "screens/ajustes/ajustes_screen.h"

#include "screens/auth/login_screen.h"
#include "screens/section_placeholder.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana {

AjustesScreen::AjustesScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ajustesScreen"));
    QVBoxLayout *column =
        buildSectionPlaceholder(this, QStringLiteral("Ajustes"), QStringLiteral("settings"));

    auto *row = new QHBoxLayout;
    row->setSpacing(AppMetrics::space12);
    row->addStretch(1);
    _theme = new QPushButton(this);
    _theme->setObjectName(QStringLiteral("ajustesThemeButton"));
    _theme->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(_theme, ButtonVariant::Outlined);
    connect(_theme, &QPushButton::clicked, this, [] { AuthService::instance().toggleTheme(); });
    row->addWidget(_theme);

    auto *logout = new QPushButton(QStringLiteral("Cerrar sesión"), this);
    logout->setObjectName(QStringLiteral("ajustesLogoutButton"));
    logout->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(logout, ButtonVariant::Outlined);
    // The route holding this section (the shell's) gives way to the sign-in.
    connect(logout, &QPushButton::clicked, this, [this] { cerrarSesionEquipo(this); });
    row->addWidget(logout);
    row->addStretch(1);
    column->addSpacing(AppMetrics::space8);
    column->addLayout(row);

    _syncTheme();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, &AjustesScreen::_syncTheme);
}

void AjustesScreen::_syncTheme()
{
    // The theme in force follows the session's theme mode.
    const Palette &p = AppTheme::of(this);
    const bool dark = p.isDark();
    _theme->setText(dark ? QStringLiteral("Modo claro") : QStringLiteral("Modo oscuro"));
    _theme->setIcon(AppIcons::icon(
        dark ? QStringLiteral("light_mode") : QStringLiteral("dark_mode"), p.foreground));
}

} // namespace brivana
