#include "screens/personas/persona_rutas.h"

#include "screens/personas/persona_detalle_screen.h"
#include "screens/personas/persona_form_screen.h"
#include "screens/section_placeholder.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

QCoro::Task<bool> abrirPersonaForm(QWidget *context, std::optional<PersonaRecord> persona)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return false;
    auto *form = new PersonaFormScreen(std::move(persona));
    const QVariant r = co_await nav->push(form);
    co_return r.isValid() && r.toBool();
}

QCoro::Task<void> abrirPersonaDetalle(QWidget *context, PersonaRecord persona)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return;
    auto *detalle = new PersonaDetalleScreen(std::move(persona));
    co_await nav->push(detalle);
}

// Stands in for the academic record until its screen is built: the title and a note.
QCoro::Task<void> abrirFichaAcademica(QWidget *context, qint64 estudianteId, qint64 grupoFichaId,
                                      QString nombre)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("fichaAcademica"));
    page->setProperty("estudianteId", estudianteId);
    page->setProperty("grupoFichaId", grupoFichaId);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget;
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::of(context).foreground));
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (auto *n = ui::Navigator::of(page))
            n->popRoute(page);
    });
    row->addWidget(back);
    auto *title = new QLabel(nombre);
    title->setTextFormat(Qt::PlainText);
    AppText::setRole(title, TextRole::AppBarTitle);
    row->addWidget(title, 1);
    layout->addWidget(bar);
    auto *body = new QWidget;
    buildSectionPlaceholder(body, QStringLiteral("Ficha académica"), QStringLiteral("school"));
    layout->addWidget(body, 1);
    co_await nav->push(page);
}

} // namespace brivana
