/*
 * Shows one casting in full inside a sheet whose height is a fraction of the navigator's. The
 * constructor builds the scrolling content once from the record; after that only _fraccion
 * changes, by wheel or by dragging, and both go through setFraccion, which clamps it and has the
 * navigator lay the sheet out again. Press, move and release share _pressY and _pressFraccion, and
 * a drag far enough below the smallest height pops the route on release.
 */
#include "screens/castings/casting_detalle_sheet.h"

#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/bv_badge.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kMargin = AppMetrics::space24;
constexpr int kLabelWidth = 90;

QLabel *etiqueta(const QString &text, const TextStyle &style, const char *name = nullptr)
{
    auto *l = new QLabel(text);
    // Texts from the record pass through here; as plain text, something like "<b>" is shown
    // literally instead of being taken as formatting.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    AppText::apply(l, style);
    if (name)
        l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

CastingDetalleSheet::CastingDetalleSheet(const CastingRecord &casting, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("castingDetalle"));
    const Palette &pal = AppTheme::of(parent);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so long labels wrap instead of running out of
    // sight with the horizontal bar off.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    // Wheel events over the content reach the viewport, so the filter has to sit there to act
    // before the area scrolls.
    _scroll->viewport()->installEventFilter(this);
    _scroll->setParent(this);

    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *l = new QVBoxLayout(content);
    l->setContentsMargins(kMargin, AppMetrics::space8, kMargin, kMargin);
    l->setSpacing(AppMetrics::space12);
    l->addWidget(etiqueta(QStringLiteral("CASTING"), AppText::overline()));

    const casting::Tarjeta t = casting::Tarjeta::de(casting);
    auto *tituloRow = new QHBoxLayout;
    tituloRow->setSpacing(AppMetrics::space12);
    // The title takes the spare width, and the badge stays level with its first line when it
    // wraps.
    tituloRow->addWidget(
        etiqueta(t.titulo, AppText::display(pal.foreground, AppTextSize::title), "detalleTitulo"),
        1);
    auto *badge =
        new BvBadge(t.estado, AppTheme::withOpacity(t.color, AppOpacity::tintBadge), t.color);
    badge->setObjectName(QStringLiteral("detalleEstado"));
    tituloRow->addWidget(badge, 0, Qt::AlignTop);
    l->addLayout(tituloRow);

    auto *filas = new QGridLayout;
    filas->setHorizontalSpacing(AppMetrics::space8);
    filas->setVerticalSpacing(AppMetrics::space10);
    filas->setColumnMinimumWidth(0, kLabelWidth);
    filas->setColumnStretch(1, 1);
    int r = 0;
    for (const auto &[label, value] : casting::filasDetalle(casting)) {
        auto *lab = etiqueta(label, AppText::style(TextRole::TitleSmall, pal));
        // A fixed width makes long labels wrap in their column, so the values stay aligned.
        lab->setFixedWidth(kLabelWidth);
        filas->addWidget(lab, r, 0, Qt::AlignTop);
        auto *val = etiqueta(value, AppText::inter(AppTextSize::body, pal.foreground, 500));
        val->setObjectName(QStringLiteral("fila_") + label);
        filas->addWidget(val, r, 1);
        ++r;
    }
    l->addLayout(filas);
    if (!t.descripcion.isEmpty()) {
        l->addSpacing(AppMetrics::space8);
        l->addWidget(etiqueta(QStringLiteral("DESCRIPCIÓN"), AppText::overline()));
        l->addWidget(etiqueta(t.descripcion,
                              AppText::inter(AppTextSize::item, pal.foreground, 400, 0, 1.5),
                              "detalleDescripcion"));
    }
    // Takes up the height left over when the content is shorter than the sheet, keeping the rows
    // together at the top.
    l->addStretch(1);
    _scroll->setWidget(content);
}

int CastingDetalleSheet::_alturaVentana() const
{
    const ui::Navigator *nav = ui::Navigator::of(this);
    // 800 serves while the sheet has no navigator above it; a fraction of 0.5 then gives 400.
    return nav ? nav->height() : 800;
}

QSize CastingDetalleSheet::sizeHint() const
{
    return {640, heightForWidth(640)};
}

int CastingDetalleSheet::heightForWidth(int) const
{
    // The width plays no part: content that does not fit scrolls.
    return int(_alturaVentana() * _fraccion);
}

void CastingDetalleSheet::setFraccion(qreal f)
{
    // Callers may overshoot, as a wheel step or a long drag does; once at a limit, further
    // movement that way returns early without a new layout.
    f = std::clamp(f, kMinima, kMaxima);
    if (qFuzzyCompare(f, _fraccion))
        return;
    _fraccion = f;
    updateGeometry();
    if (auto *nav = ui::Navigator::of(this))
        nav->relayout(this);
}

bool CastingDetalleSheet::eventFilter(QObject *watched, QEvent *event)
{
    // Scrolling the content first grows the sheet to its largest, and scrolling back at the
    // top shrinks it again.
    if (watched == _scroll->viewport() && event->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(event);
        const int dy = w->angleDelta().y();
        // A usual wheel notch is 120, so it moves the fraction by 0.05, or 50 pixels in a window
        // 1000 high; a finer delta of 30 moves it by 0.0125.
        const qreal paso = qreal(std::abs(dy)) / 120 * 0.05;
        if (dy < 0 && _fraccion < kMaxima) {
            setFraccion(_fraccion + paso);
            // Consuming the event keeps the content still while the sheet changes size. At the
            // largest size it goes on to the scroll area as usual.
            return true;
        }
        if (dy > 0 && _scroll->verticalScrollBar()->value() == 0 && _fraccion > kMinima) {
            setFraccion(_fraccion - paso);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CastingDetalleSheet::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates, because the sheet changes size under the pointer during the drag and
    // local ones would shift with it.
    _pressY = event->globalPosition().y();
    _pressFraccion = _fraccion;
    event->accept();
}

void CastingDetalleSheet::mouseMoveEvent(QMouseEvent *event)
{
    // A negative value means no drag is under way; release leaves it so.
    if (_pressY < 0)
        return;
    const qreal dy = event->globalPosition().y() - _pressY;
    // Counted from the press, not from the last move, so clamping adds no drift. Dragging up 100
    // pixels in a window 1000 high adds 0.1.
    setFraccion(_pressFraccion - dy / std::max(1, _alturaVentana()));
}

void CastingDetalleSheet::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragged well below its smallest height: closed.
    if (_pressY >= 0) {
        const qreal dy = event->globalPosition().y() - _pressY;
        // Worked out again without the clamp, since _fraccion stops at kMinima and cannot tell how
        // far the pointer went. From 0.5, a drag of 300 down in 1000 gives 0.2.
        const qreal wanted = _pressFraccion - dy / std::max(1, _alturaVentana());
        if (wanted < kMinima - 0.1)
            if (auto *nav = ui::Navigator::of(this))
                nav->popRoute(this);
    }
    _pressY = -1;
}

} // namespace brivana

namespace brivana {

void CastingDetalleSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the scroll area, so it is fitted to the sheet here.
    _scroll->setGeometry(rect());
}

} // namespace brivana
