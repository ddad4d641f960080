#include "ui/navigator.h"

#include "theme/app_theme.h"
#include "ui/colors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <QCoro/QCoroSignal>

Q_DECLARE_METATYPE(std::shared_ptr<std::function<bool()>>)

namespace brivana::ui {

namespace {

const char *kWillPop = "brivana_willPop";
// One frame at 60 Hz.
constexpr int kFrameMs = 16;

using WillPop = std::function<bool()>;

// The dimmed area behind an overlay route.
class Barrier : public QWidget {
public:
    Barrier(QWidget *parent, std::function<void()> onTap)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }
    void setOpacity(qreal o)
    {
        _opacity = o;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor c = barrierColor();
        c.setAlphaF(c.alphaF() * _opacity);
        p.fillRect(rect(), c);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        e->accept();
        if (_onTap)
            _onTap();
    }

private:
    std::function<void()> _onTap;
    qreal _opacity = 1.0;
};

// The surface an overlay route's page sits on: rounded, in the theme's surface colour.
// A bottom sheet can be dragged down from any part that does not take the mouse itself.
class SurfaceFrame : public QWidget {
public:
    SurfaceFrame(QWidget *parent, RouteKind kind, int radius)
        : QWidget(parent)
        , _kind(kind)
        , _radius(radius)
    {
        setAttribute(Qt::WA_StyledBackground, false);
        // A side panel fills its whole rectangle: what lies under it is not painted, and a
        // slide moves what is painted of it rather than painting it again.
        if (kind == RouteKind::SidePanel)
            setAttribute(Qt::WA_OpaquePaintEvent);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, kind == RouteKind::BottomSheet ? 12 : 0, 0, 0);
        layout->setSpacing(0);
    }
    bool isKind(RouteKind kind) const { return kind == _kind; }
    std::function<void(int)> onDrag;    // distance dragged down
    std::function<void(int)> onRelease; // distance when released

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        switch (_kind) {
        case RouteKind::BottomSheet:
            path.addRoundedRect(r.adjusted(0, 0, 0, _radius), _radius, _radius);
            break;
        case RouteKind::Dialog:
            path.addRoundedRect(r, AppMetrics::dialogRadius, AppMetrics::dialogRadius);
            break;
        default:
            path.addRect(r);
        }
        p.fillPath(path, surfaceColor(this));
        if (_kind == RouteKind::BottomSheet) {
            // The grip: 36 by 4 in the outline colour.
            p.setBrush(AppTheme::of(this).outline);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(width() / 2.0 - 18, 5, 36, 4), 2, 2);
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        _pressY = e->globalPosition().y();
        _dragging = _kind == RouteKind::BottomSheet;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (_dragging && onDrag)
            onDrag(std::max(0, int(e->globalPosition().y() - _pressY)));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (_dragging && onRelease)
            onRelease(std::max(0, int(e->globalPosition().y() - _pressY)));
        _dragging = false;
    }

private:
    RouteKind _kind;
    int _radius;
    qreal _pressY = 0;
    bool _dragging = false;
};

} // namespace

struct Navigator::Route {
    QPointer<QWidget> page;
    RouteOptions options;
    QPointer<Barrier> barrier;
    QPointer<SurfaceFrame> frame;
    std::shared_ptr<RouteResult> result = std::make_shared<RouteResult>();
    QPointer<QWidget> lastFocus;
    int dragOffset = 0;
    // The slide in, while it runs.
    QPointer<QPropertyAnimation> slide;
    bool ahead = false; // prepared, not pushed yet
    bool isOverlay() const { return options.kind != RouteKind::Page; }
    // The widget that is moved and deleted: the frame for overlays, else the page.
    QWidget *body() const { return frame ? static_cast<QWidget *>(frame) : page.data(); }
};

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
    // Escape is seen before the focused control; it is taken only when a route closes,
    // otherwise it reaches the control as usual.
    qApp->installEventFilter(this);
}

Navigator::~Navigator()
{
    // Waiters of routes still open get no result.
    for (auto &r : _routes)
        r->result->complete({});
    // Pages made ahead go now, while what they were made for may still ask for them.
    for (auto &r : std::exchange(_prepared, {})) {
        delete r->barrier;
        delete r->frame;
    }
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *nav = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return nav;
    return nullptr;
}

void Navigator::setWillPop(QWidget *page, std::function<bool()> willPop)
{
    page->setProperty(kWillPop, QVariant::fromValue(std::make_shared<WillPop>(std::move(willPop))));
}

QWidget *Navigator::top() const
{
    return _routes.empty() ? nullptr : _routes.back()->page.data();
}

QWidget *Navigator::routeAt(int index) const
{
    if (index < 0 || index >= depth())
        return nullptr;
    return _routes[static_cast<std::size_t>(index)]->page.data();
}

bool Navigator::canGoBack() const
{
    return _routes.size() > 1;
}

Navigator::Route *Navigator::routeOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w && w != this; w = w->parentWidget())
        for (const auto &r : _routes)
            if (r->page == w || r->frame == w)
                return r.get();
    return nullptr;
}

QCoro::Task<QVariant> Navigator::push(QWidget *page, RouteOptions options)
{
    auto route = takePrepared(page);
    route->options = options;
    auto result = route->result;
    addRoute(std::move(route));
    if (!result->done)
        co_await qCoro(result.get(), &RouteResult::completed);
    co_return result->value;
}

void Navigator::pushDetached(QWidget *page, RouteOptions options)
{
    auto route = takePrepared(page);
    route->options = options;
    addRoute(std::move(route));
}

std::unique_ptr<Navigator::Route> Navigator::takePrepared(const QWidget *page)
{
    const auto it = std::find_if(_prepared.begin(), _prepared.end(),
                                 [page](const auto &r) { return r->page == page; });
    if (it == _prepared.end()) {
        auto route = std::make_unique<Route>();
        route->page = const_cast<QWidget *>(page);
        return route;
    }
    std::unique_ptr<Route> route = std::move(*it);
    _prepared.erase(it);
    route->ahead = false;
    return route;
}

void Navigator::prepare(QWidget *page, RouteOptions options)
{
    discardPrepared(page);
    auto route = std::make_unique<Route>();
    route->page = page;
    route->options = options;
    if (!route->isOverlay()) {
        delete page;
        return;
    }
    route->ahead = true;
    makeSurface(route);
    _prepared.push_back(std::move(route));
    settlePrepared(page);
}

void Navigator::settlePrepared(const QWidget *page)
{
    const auto it = std::find_if(_prepared.begin(), _prepared.end(),
                                 [page](const auto &r) { return r->page == page; });
    if (it == _prepared.end())
        return;
    Route &r = **it;
    layoutRoute(r);
    // Out of sight: shown once beyond the right edge, where nothing of it is painted.
    r.frame->move(width(), r.frame->y());
    r.frame->show();
    r.frame->hide();
}

bool Navigator::isPrepared(const QWidget *page) const
{
    return std::any_of(_prepared.begin(), _prepared.end(),
                       [page](const auto &r) { return page && r->page == page; });
}

void Navigator::discardPrepared(const QWidget *page)
{
    const auto it = std::find_if(_prepared.begin(), _prepared.end(),
                                 [page](const auto &r) { return r->page == page; });
    if (it == _prepared.end())
        return;
    std::unique_ptr<Route> r = std::move(*it);
    _prepared.erase(it);
    // Deleted later: the call may come from inside the page.
    if (r->barrier)
        r->barrier->deleteLater();
    if (r->frame)
        r->frame->deleteLater();
}

void Navigator::makeSurface(std::unique_ptr<Route> &route)
{
    Route &r = *route;
    r.barrier = new Barrier(this, [this, raw = route.get()] {
        // `raw` may be gone already (a second tap before the barrier's deferred delete):
        // look at it only while it is the top route.
        if (!_routes.empty() && _routes.back().get() == raw && raw->options.barrierDismissible)
            maybePop();
    });
    // Shown, but of no size until its route is pushed: taking its size then marks what it
    // covers for the next frame at once, where showing it would mark it a frame later.
    r.barrier->setGeometry(QRect());
    r.barrier->show();
    r.frame = new SurfaceFrame(this, r.options.kind, r.options.cornerRadius);
    r.frame->hide();
    r.page->setParent(r.frame);
    r.frame->layout()->addWidget(r.page);
    if (r.options.kind == RouteKind::BottomSheet) {
        auto *raw = route.get();
        r.frame->onDrag = [this, raw](int dy) {
            raw->dragOffset = dy;
            layoutRoute(*raw);
        };
        r.frame->onRelease = [this, raw](int dy) {
            if (dy > raw->frame->height() / 3) {
                maybePop();
            } else {
                raw->dragOffset = 0;
                layoutRoute(*raw);
            }
        };
    }
    r.frame->installEventFilter(this);
    r.page->show();
}

void Navigator::addRoute(std::unique_ptr<Route> route)
{
    if (!_routes.empty())
        _routes.back()->lastFocus = QApplication::focusWidget();
    Route &r = *route;
    // A page prepared as another kind of route leaves the surface it was given.
    if (r.frame && !(r.isOverlay() && r.frame->isKind(r.options.kind))) {
        r.page->setParent(nullptr);
        r.barrier->deleteLater();
        r.frame->removeEventFilter(this);
        r.frame->deleteLater();
        r.barrier = nullptr;
        r.frame = nullptr;
    }
    if (r.isOverlay()) {
        if (!r.frame)
            makeSurface(route);
        r.barrier->setAccessibleName(r.options.barrierLabel);
        r.barrier->setGeometry(rect());
        r.barrier->show();
        r.frame->show();
    } else {
        r.page->setParent(this);
        r.page->show();
    }
    _routes.push_back(std::move(route));
    layoutRoute(r);
    updateVisibility();
    if (r.barrier)
        r.barrier->raise();
    r.body()->raise();
    // Snack bars stay above every route.
    if (auto *snacks =
            findChild<QWidget *>(QStringLiteral("bvSnackHost"), Qt::FindDirectChildrenOnly))
        snacks->raise();

    // Slide overlays in.
    if (r.options.kind == RouteKind::SidePanel || r.options.kind == RouteKind::BottomSheet) {
        auto *anim = new QPropertyAnimation(r.frame, "pos", r.frame);
        const QPoint end = r.frame->pos();
        const QPoint start = r.options.kind == RouteKind::SidePanel ? QPoint(width(), end.y())
                                                                    : QPoint(end.x(), height());
        anim->setStartValue(start);
        anim->setEndValue(end);
        anim->setDuration(r.options.kind == RouteKind::SidePanel ? 180 : 220);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        r.frame->move(start);
        r.slide = anim;
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        // The slide's clock starts with the push: its first frame, painted at once, is where
        // the slide is a frame later, rather than one frame late and out of sight.
        anim->setCurrentTime(kFrameMs);
    }
    // Focus the first control of the new route.
    QWidget *focusTarget = r.page;
    if (focusTarget) {
        QWidget *next = focusTarget->focusPolicy() != Qt::NoFocus ? focusTarget
                                                                  : focusTarget->nextInFocusChain();
        if (next && (next == focusTarget || focusTarget->isAncestorOf(next)))
            next->setFocus(Qt::OtherFocusReason);
        else
            focusTarget->setFocus(Qt::OtherFocusReason);
    }
    emit routesChanged();
}

void Navigator::relayout(const QWidget *widgetInRoute)
{
    if (Route *r = routeOf(widgetInRoute))
        layoutRoute(*r);
}

void Navigator::layoutRoute(Route &r)
{
    const QRect area = rect();
    if (r.barrier && !r.ahead)
        r.barrier->setGeometry(area);
    if (!r.isOverlay()) {
        if (r.page)
            r.page->setGeometry(area);
        return;
    }
    if (!r.frame)
        return;
    // Sliding in, it takes its new size where the slide has it, and the slide ends where
    // it belongs now.
    const auto place = [&r](const QRect &target) {
        if (r.slide && r.slide->state() == QAbstractAnimation::Running) {
            r.slide->setEndValue(target.topLeft());
            r.frame->resize(target.size());
        } else {
            r.frame->setGeometry(target);
        }
    };
    const QSize hint = r.frame->sizeHint();
    switch (r.options.kind) {
    case RouteKind::Dialog: {
        const int inset = 2 * r.options.dialogInset;
        const int w = std::min(std::max(hint.width(), 320), std::max(0, area.width() - inset));
        const int h =
            std::min(r.frame->heightForWidth(w) > 0 ? r.frame->heightForWidth(w) : hint.height(),
                     std::max(0, area.height() - inset));
        r.frame->setGeometry(
            QRect(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h));
        break;
    }
    case RouteKind::BottomSheet: {
        const int maxH = int(area.height() * r.options.maxHeightFactor);
        const int w = std::min(area.width(), 640);
        int h = maxH;
        if (!r.options.expand) {
            const int hfw = r.frame->heightForWidth(w);
            h = std::min(maxH, hfw > 0 ? hfw : hint.height());
        }
        place(QRect(area.x() + (area.width() - w) / 2, area.bottom() + 1 - h + r.dragOffset, w, h));
        break;
    }
    case RouteKind::SidePanel: {
        const int w = std::min(r.options.panelWidth, area.width());
        place(QRect(area.right() + 1 - w, area.top(), w, area.height()));
        break;
    }
    case RouteKind::Page:
        break;
    }
}

void Navigator::updateVisibility()
{
    // Everything from the topmost page upward shows; pages further down are hidden.
    bool covered = false;
    for (auto it = _routes.rbegin(); it != _routes.rend(); ++it) {
        Route &r = **it;
        const bool visible = !covered;
        if (r.barrier)
            r.barrier->setVisible(visible);
        if (QWidget *b = r.body())
            b->setVisible(visible);
        if (!r.isOverlay())
            covered = true;
    }
}

bool Navigator::pop(const QVariant &result)
{
    if (!canGoBack())
        return false;
    removeTop(result);
    return true;
}

bool Navigator::maybePop()
{
    if (!canGoBack())
        return false;
    if (QWidget *page = top()) {
        const QVariant v = page->property(kWillPop);
        if (v.isValid()) {
            const auto fn = v.value<std::shared_ptr<WillPop>>();
            if (fn && *fn && !(*fn)())
                return false;
        }
    }
    removeTop({});
    return true;
}

bool Navigator::popRoute(const QWidget *widgetInRoute, const QVariant &result)
{
    Route *target = routeOf(widgetInRoute);
    if (!target || _routes.size() < 2 || _routes.front().get() == target)
        return false;
    while (!_routes.empty()) {
        const bool last = _routes.back().get() == target;
        removeTop(last ? result : QVariant());
        if (last)
            break;
    }
    return true;
}

void Navigator::removeTop(const QVariant &result)
{
    std::unique_ptr<Route> r = std::move(_routes.back());
    _routes.pop_back();
    updateVisibility();
    if (!_routes.empty()) {
        Route &below = *_routes.back();
        if (below.lastFocus)
            below.lastFocus->setFocus(Qt::OtherFocusReason);
    }
    // The waiter completes last, on a stack without this route: it may push the next one.
    auto waiter = r->result;
    QWidget *body = r->body();
    Barrier *barrier = r->barrier;
    if (barrier) {
        barrier->hide();
        barrier->deleteLater();
    }
    if (body) {
        body->hide();
        body->deleteLater();
    }
    emit routesChanged();
    waiter->complete(result);
}

void Navigator::replace(QWidget *page)
{
    if (!_routes.empty())
        removeTop({});
    pushDetached(page);
}

bool Navigator::replaceRoute(const QWidget *old, QWidget *page)
{
    Route *target = routeOf(old);
    if (!target) {
        delete page;
        return false;
    }
    if (_routes.back().get() == target) {
        replace(page);
        return true;
    }
    // Swap the page of a route below the top one in place.
    auto it = std::find_if(_routes.begin(), _routes.end(),
                           [target](const auto &r) { return r.get() == target; });
    std::unique_ptr<Route> fresh = std::make_unique<Route>();
    fresh->page = page;
    fresh->options = target->options;
    page->setParent(this);
    if (QWidget *body = target->body()) {
        body->hide();
        body->deleteLater();
    }
    if (target->barrier)
        target->barrier->deleteLater();
    auto waiter = target->result;
    *it = std::move(fresh);
    layoutRoute(**it);
    // Keep the stacking order: the new page goes just under the route above it.
    if (auto next = std::next(it); next != _routes.end() && (*next)->barrier)
        page->stackUnder((*next)->barrier);
    else if (next != _routes.end())
        page->stackUnder((*next)->body());
    updateVisibility();
    emit routesChanged();
    waiter->complete({});
    return true;
}

void Navigator::clearTo(QWidget *page)
{
    while (!_routes.empty())
        removeTop({});
    pushDetached(page);
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (auto &r : _routes)
        layoutRoute(*r);
    for (auto &r : _prepared) {
        layoutRoute(*r);
        r->frame->move(width(), r->frame->y());
    }
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        auto *target = qobject_cast<QWidget *>(watched);
        if (key->key() == Qt::Key_Escape && !key->isAutoRepeat() && target &&
            target->window() == window() && isVisible() && canGoBack()) {
            maybePop();
            return true;
        }
        return false;
    }
    // An overlay whose content changed size is laid out again.
    if (event->type() == QEvent::LayoutRequest)
        for (auto &r : _routes)
            if (r->frame == watched)
                QMetaObject::invokeMethod(
                    this,
                    [this, frame = r->frame] {
                        for (auto &route : _routes)
                            if (route->frame == frame)
                                layoutRoute(*route);
                    },
                    Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

} // namespace brivana::ui
