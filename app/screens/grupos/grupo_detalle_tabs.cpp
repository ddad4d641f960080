// The attendance and grades tabs, the attendance sheet and the screens a student row opens.
// The person detail shows a plain page until it is built.

#include "screens/grupos/grupo_detalle_tabs.h"

#include "screens/grupos/asistencia_sheet.h"
#include "screens/grupos/asistencias_tab.h"
#include "screens/grupos/estudiante_detalle_screen.h"
#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/grupos/notas_tab.h"
#include "screens/section_placeholder.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace grupo_detalle {

namespace {

// A page with a back button over a placeholder.
void pushPendiente(QWidget *from, const QString &titulo, const QString &icon)
{
    ui::Navigator *nav = ui::Navigator::of(from);
    if (!nav)
        return;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("paginaPendiente"));
    auto *col = new QVBoxLayout(page);
    col->setContentsMargins(AppMetrics::space8, AppMetrics::space8, AppMetrics::space8, 0);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setAccessibleName(QStringLiteral("Volver"));
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::of(from).foreground));
    AppTheme::setButtonVariant(back, ButtonVariant::Icon);
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (ui::Navigator *n = ui::Navigator::of(page))
            n->popRoute(page);
    });
    col->addWidget(back, 0, Qt::AlignLeft);
    auto *body = new QWidget;
    buildSectionPlaceholder(body, titulo, icon);
    col->addWidget(body, 1);
    nav->pushDetached(page);
}

} // namespace

QWidget *crearAsistenciasTab(const json::Object &data,
                             std::function<void(const QString &fecha)> onRegistrar)
{
    return new AsistenciasTab(data, std::move(onRegistrar));
}

QWidget *crearNotasTab(const QList<json::Object> &notas, qint64 grupoFichaId)
{
    return new NotasTab(notas, grupoFichaId);
}

void abrirFichaAcademica(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                         const QString &nombre)
{
    abrirEstudianteDetalle(from, estudianteId, grupoFichaId, nombre);
}

void abrirPersonaDetalle(QWidget *from, const json::Object &persona)
{
    pushPendiente(from, json::text(persona, "nombres"), QStringLiteral("person"));
}

} // namespace grupo_detalle

QCoro::Task<void> GrupoDetalleScreen::_showRegistrarAsistencia(std::optional<QString> fechaFija)
{
    QPointer self(this);
    RegistroAsistencia registro{_data, _grupo,
                                [self](const QString &text) {
                                    if (self)
                                        self->_showSnack(text);
                                },
                                [self] {
                                    if (self)
                                        self->_load();
                                }};
    mostrarRegistrarAsistencia(this, std::move(registro), std::move(fechaFija));
    co_return;
}

} // namespace brivana
