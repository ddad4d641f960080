#include "screens/portal/portal_shell.h"

#include "screens/auth/login_screen.h"
#include "screens/personas/persona_record.h"
#include "screens/section_placeholder.h"
#include "services/json.h"
#include "services/portal_auth_service.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/hold_confirm_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana {

using persona::nombreCompleto;

PortalShell::PortalShell(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("portalShell"));
    QVBoxLayout *column =
        buildSectionPlaceholder(this, QStringLiteral("Mi portal"), QStringLiteral("person"));

    _greeting = new QLabel(this);
    _greeting->setObjectName(QStringLiteral("portalGreeting"));
    _greeting->setTextFormat(Qt::PlainText);
    _greeting->setAlignment(Qt::AlignHCenter);
    AppText::setRole(_greeting, TextRole::TitleMedium);
    column->insertWidget(1, _greeting);
    if (const auto &persona = PortalAuthService::instance().sessionPersona())
        _greeting->setText(nombreCompleto(*persona));
    _greeting->setVisible(!_greeting->text().isEmpty());

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *logout = new QPushButton(QStringLiteral("Cerrar sesión"), this);
    logout->setObjectName(QStringLiteral("portalLogoutButton"));
    logout->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(logout, ButtonVariant::Outlined);
    connect(logout, &QPushButton::clicked, this, &PortalShell::_logout);
    row->addWidget(logout);
    row->addStretch(1);
    column->addSpacing(AppMetrics::space8);
    column->addLayout(row);

    _load();
}

QCoro::Task<void> PortalShell::_load()
{
    QPointer<PortalShell> self(this);
    const QString accion = QStringLiteral("me");
    const json::Object me = co_await PortalAuthService::instance().apiGet(accion);
    if (!self)
        co_return;
    if (!json::isTrue(me, "ok")) {
        if (json::text(me, "error") == QLatin1String("No autenticado"))
            _backToLogin();
        co_return;
    }
    const auto *persona = me.if_contains("persona");
    const QString nombre =
        persona && persona->is_object() ? nombreCompleto(persona->get_object()) : QString();
    _greeting->setText(nombre);
    _greeting->setVisible(!nombre.isEmpty());
}

void PortalShell::_logout()
{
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
    if (nav && nav->contains(this))
        nav->clearTo(new LoginScreen);
}

} // namespace brivana
