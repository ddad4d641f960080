#include "screens/portal/primer_ingreso_screen.h"

#include "screens/section_placeholder.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

PrimerIngresoScreen::PrimerIngresoScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("primerIngresoScreen"));
    AppTheme::pin(this, ThemeMode::Dark);
    const Palette &p = AppTheme::of(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    auto *back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Volver"));
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), p.foreground));
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    connect(back, &QToolButton::clicked, this, [this] {
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->popRoute(this);
    });
    barRow->addWidget(back);
    auto *title = new QLabel(QStringLiteral("Primer ingreso"), bar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setTextFormat(Qt::PlainText);
    AppText::setRole(title, TextRole::AppBarTitle);
    barRow->addWidget(title, 1);
    layout->addWidget(bar);

    auto *body = new QWidget(this);
    buildSectionPlaceholder(body, QStringLiteral("Activa tu cuenta"), QStringLiteral("person"));
    layout->addWidget(body, 1);
}

} // namespace brivana
