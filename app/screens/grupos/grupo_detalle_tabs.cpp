// The attendance and grades tabs, the attendance sheet and the screens a student row opens.
// Until they are built each shows a plain page named after it.

#include "screens/grupos/grupo_detalle_tabs.h"

#include "screens/grupos/grupo_detalle_screen.h"
#include "screens/section_placeholder.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace grupo_detalle {

namespace {

QWidget *placeholderTab(const QString &nombre, const QString &icon, const char *objectName)
{
    auto *page = new QWidget;
    page->setObjectName(QString::fromLatin1(objectName));
    buildSectionPlaceholder(page, nombre, icon);
    return page;
}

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
    Q_UNUSED(data);
    Q_UNUSED(onRegistrar);
    return placeholderTab(QStringLiteral("Asistencias"), QStringLiteral("checklist"),
                          "asistenciasTab");
}

QWidget *crearNotasTab(const QList<json::Object> &notas, qint64 grupoFichaId)
{
    Q_UNUSED(notas);
    Q_UNUSED(grupoFichaId);
    return placeholderTab(QStringLiteral("Notas"), QStringLiteral("school"), "notasTab");
}

void abrirFichaAcademica(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                         const QString &nombre)
{
    Q_UNUSED(estudianteId);
    Q_UNUSED(grupoFichaId);
    pushPendiente(from, nombre, QStringLiteral("school"));
}

void abrirPersonaDetalle(QWidget *from, const json::Object &persona)
{
    pushPendiente(from, json::text(persona, "nombres"), QStringLiteral("person"));
}

} // namespace grupo_detalle

QCoro::Task<void> GrupoDetalleScreen::_showRegistrarAsistencia(std::optional<QString> fechaFija)
{
    Q_UNUSED(fechaFija);
    co_return;
}

} // namespace brivana
