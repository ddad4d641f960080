/*
 * Shows one student's attendance and grades for a group, fetched in a single request. The
 * constructor builds the fixed frame of title bar, tabs and progress page and starts _load, which
 * ends in _build whether the request succeeded or not. _build replaces the whole content from
 * _data and _cargado, so the views keep no state of their own between loads. The retry button and
 * the grades view both call _load again, which leads through the same path.
 */
#include "screens/grupos/estudiante_detalle_screen.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_reglas.h"
#include "screens/grupos/notas_reglas.h"
#include "screens/grupos/notas_view.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "ui/navigator.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

using academia::EstiloLabel;

// The screen is created only once a navigator is found; without one the call does nothing.
void abrirEstudianteDetalle(QWidget *from, qint64 estudianteId, qint64 grupoFichaId,
                            const QString &nombre)
{
    if (auto *nav = ui::Navigator::of(from))
        nav->pushDetached(new EstudianteDetalleScreen(estudianteId, grupoFichaId, nombre));
}

EstudianteDetalleScreen::EstudianteDetalleScreen(qint64 estudianteId, qint64 grupoFichaId,
                                                 const QString &nombre, QWidget *parent)
    : QWidget(parent)
    , _estudianteId(estudianteId)
    , _grupoFichaId(grupoFichaId)
    , _nombre(nombre)
{
    setObjectName(QStringLiteral("estudianteDetalleScreen"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    auto *barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(0, 0, 0, 0);
    barCol->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(AppMetrics::space8, AppMetrics::space8, AppMetrics::space16, 0);
    row->setSpacing(AppMetrics::space12);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::of(this).foreground));
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    back->setFixedSize(40, 40);
    AppTheme::setButtonVariant(back, ButtonVariant::Icon);
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    row->addWidget(back);
    auto *title = new QLabel(_nombre);
    title->setObjectName(QStringLiteral("appBarTitle"));
    // Plain text keeps a name containing markup characters from being interpreted as rich text.
    title->setTextFormat(Qt::PlainText);
    AppText::setRole(title, TextRole::AppBarTitle);
    row->addWidget(title, 1);
    barCol->addLayout(row);
    _tab = new QTabBar;
    _tab->setObjectName(QStringLiteral("tabs"));
    _tab->addTab(QStringLiteral("Asistencias"));
    _tab->addTab(QStringLiteral("Notas"));
    _tab->setExpanding(false);
    _tab->setDrawBase(false);
    barCol->addWidget(_tab);
    col->addWidget(bar);

    _body = new QStackedWidget;
    // The progress page has to remain at index 0, where _load switches to it; the content is added
    // after it.
    _body->addWidget(academia::progreso());
    col->addWidget(_body, 1);

    // Tab and page indexes must correspond: 0 is attendance, 1 is grades. Until the first _build
    // there are no pages, so a tab chosen meanwhile is picked up there.
    connect(_tab, &QTabBar::currentChanged, this, [this](int i) {
        if (_paginas)
            _paginas->setCurrentIndex(i);
    });

    // _load uses _body at once, before its first wait, so it can start only when the frame is
    // complete.
    _load();
}

// Each call takes a number, and only the latest may change the screen. If a second load starts
// while the first is waiting, _carga is 2 when the reply to number 1 arrives, and that reply is
// dropped.
QCoro::Task<void> EstudianteDetalleScreen::_load()
{
    QPointer self(this);
    const int carga = ++_carga;
    _loading = true;
    _body->setCurrentIndex(0);
    const Fields params{{QStringLiteral("id"), QString::number(_estudianteId)},
                        {QStringLiteral("grupo_id"), QString::number(_grupoFichaId)}};
    const auto reply = co_await AuthService::instance().get(
        QStringLiteral("/desktop/api/ver_estudiante.php"), params);
    // self is tested first because reading _carga needs a living screen.
    if (!self || carga != _carga)
        co_return;
    // _data and _cargado change only on a status 200 with a parsable object whose "ok" is true.
    // Otherwise they stay as they were, so a failed reload after a good one shows the earlier data
    // again.
    if (reply && reply->status == 200) {
        if (auto doc = json::parseObject(reply->body); doc && json::isTrue(*doc, "ok")) {
            _data = std::move(*doc);
            _cargado = true;
        }
    }
    _loading = false;
    _build();
}

void EstudianteDetalleScreen::_build()
{
    // The old content is taken out of the stack now but deleted later from the event loop, so a
    // handler of one of its children that is still running does not lose its widget.
    if (_contenido) {
        _body->removeWidget(_contenido);
        _contenido->deleteLater();
    }
    _contenido = new QWidget;
    _contenido->setObjectName(QStringLiteral("contenido"));
    auto *col = new QVBoxLayout(_contenido);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_headerStat());
    col->addWidget(new BvDivider);
    _paginas = new QStackedWidget;
    _paginas->addWidget(_asistenciasView());
    // A missing key or a value that is no array counts as no grades.
    const auto *n = _data.if_contains("notas");
    const json::Array notas = n && n->is_array() ? n->get_array() : json::Array();
    // The grades view gets a guarded pointer, since its callback may be called after the screen is
    // gone.
    QPointer self(this);
    _paginas->addWidget(new NotasView(_estudianteId, notas::porSemestre(notas), _cargado, [self] {
        if (self)
            self->_load();
    }));
    // A new stack starts on its first page and the tab bar emits no change on a rebuild, so the
    // selected tab is applied by hand. After a reload from the grades the user stays there.
    _paginas->setCurrentIndex(_tab->currentIndex());
    col->addWidget(_paginas, 1);
    _body->addWidget(_contenido);
    _body->setCurrentWidget(_contenido);
}

// The number attended is the length of the attendance list; the total comes as its own value. With
// 18 entries and a total of 24 the text is "18/24"; with no usable total it is just "18" and the
// percentage is 0.
QWidget *EstudianteDetalleScreen::_headerStat()
{
    const auto *a = _data.if_contains("asistencias");
    const qint64 asistidas = a && a->is_array() ? static_cast<qint64>(a->get_array().size()) : 0;
    const qint64 total = notas::leerEntero(json::text(_data, "total_clases")).value_or(0);
    // Totals below 1 never reach the percentage calculation, where they would be the divisor.
    const int pct = total < 1 ? 0 : asistencia::porcentaje(asistidas, total);
    const QColor color = _cargado ? asistencia::colorPorcentaje(pct)
                                  : AppTheme::of(this).muted; // nothing known, nothing red
    QString valor =
        total >= 1 ? QStringLiteral("%1/%2").arg(asistidas).arg(total) : QString::number(asistidas);
    // Before a successful load the count would read 0, which looks like a real result, so a dash
    // replaces it and the percentage is hidden.
    if (!_cargado)
        valor = QStringLiteral("—");

    auto *band =
        new academia::Banda([](const Palette &p) { return academia::banda(p, p.surface); });
    band->setObjectName(QStringLiteral("headerStat"));
    auto *c = new QVBoxLayout(band);
    c->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                          AppMetrics::space16);
    c->setSpacing(0);
    c->addWidget(new EstiloLabel(QStringLiteral("ASISTENCIAS"),
                                 [](const Palette &) {
                                     return AppText::overline(QColor::fromRgba(AppColors::gold),
                                                              AppTextSize::overlineSmall);
                                 }),
                 0, Qt::AlignHCenter);
    c->addSpacing(7);
    auto *v = new EstiloLabel(valor, [color](const Palette &) {
        return AppText::display(color, AppTextSize::stat, 1.2);
    });
    v->setObjectName(QStringLiteral("asistenciaValor"));
    c->addWidget(v, 0, Qt::AlignHCenter);
    c->addSpacing(2);
    // Only "%1" is replaced; the final percent sign stays, so 75 gives "75%".
    auto *p = new EstiloLabel(QStringLiteral("%1%").arg(pct), [color](const Palette &) {
        return AppText::inter(AppTextSize::caption, color);
    });
    p->setObjectName(QStringLiteral("asistenciaPorcentaje"));
    p->setVisible(_cargado);
    c->addWidget(p, 0, Qt::AlignHCenter);
    return band;
}

// Returns one of three pages: the load failure with a retry button, the empty state, or the
// scrolling list.
QWidget *EstudianteDetalleScreen::_asistenciasView()
{
    const auto *a = _data.if_contains("asistencias");
    const json::Array asistencias = a && a->is_array() ? a->get_array() : json::Array();
    // This must come before the empty check: after a failed first load the list is empty too, and
    // the screen would claim there is no attendance.
    if (!_cargado) {
        QPointer self(this);
        auto *fallo = new BvEmptyState(
            AppIcons::icon(QStringLiteral("error"), QColor::fromRgba(AppColors::gold)),
            QStringLiteral("No se pudo cargar el registro.\nRevisa tu conexión e inténtalo de "
                           "nuevo."),
            QStringLiteral("Reintentar"), [self] {
                if (self)
                    self->_load();
            });
        fallo->setObjectName(QStringLiteral("registroFallo"));
        return fallo;
    }
    if (asistencias.empty()) {
        auto *empty = new BvEmptyState(
            AppIcons::icon(QStringLiteral("event"), QColor::fromRgba(AppColors::gold)),
            QStringLiteral("Sin asistencias registradas"));
        empty->setObjectName(QStringLiteral("sinAsistencias"));
        return empty;
    }
    auto *lista = new QWidget;
    lista->setObjectName(QStringLiteral("asistenciasAlumno"));
    lista->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(lista);
    col->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                            AppMetrics::space24);
    col->setSpacing(AppMetrics::space8);
    // Drawn once before the loop; the labels share the pixmap's data instead of rendering the icon
    // for each row.
    const QPixmap check =
        AppIcons::icon(QStringLiteral("check_circle"), QColor::fromRgba(AppColors::success))
            .pixmap(20, 20);
    for (const auto &entry : asistencias) {
        auto *inner = new QWidget;
        auto *row = new QHBoxLayout(inner);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(AppMetrics::space12);
        auto *icon = new QLabel;
        icon->setPixmap(check);
        icon->setFixedSize(20, 20);
        row->addWidget(icon);
        // Each entry of the list is itself the date, not an object with fields, and is shown as it
        // came.
        auto *fecha = new EstiloLabel(json::text(entry), [](const Palette &p) {
            return AppText::style(TextRole::TitleMedium, p);
        });
        fecha->setObjectName(QStringLiteral("fechaPresente"));
        row->addWidget(fecha, 1);
        row->addWidget(new EstiloLabel(QStringLiteral("Presente"), [](const Palette &p) {
            return AppText::style(TextRole::BodySmall, p);
        }));
        col->addWidget(new BvCard(inner, QMargins(14, 12, 14, 12)));
    }
    // The stretch takes up spare height, so a short list stays at the top with its cards at their
    // natural height.
    col->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list follows the viewport's width, which is why the horizontal scroll bar can be
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of the list; its layout has to be in place before this call
    // for the list to show.
    scroll->setWidget(lista);
    return scroll;
}

} // namespace brivana
