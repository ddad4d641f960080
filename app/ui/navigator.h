#pragma once

// The route stack of the one window. Pages fill the navigator; dialogs, bottom sheets and
// side panels are routes too, drawn over the route below them behind a barrier, so Escape
// and "back" treat them alike. push() completes with the result the route was popped with
// (an invalid QVariant when it was closed by Escape, back or a barrier tap).

#include "theme/app_theme.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QPropertyAnimation;

namespace brivana::ui {

enum class RouteKind { Page, Dialog, BottomSheet, SidePanel };

struct RouteOptions {
    RouteKind kind = RouteKind::Page;
    bool barrierDismissible = true;             // overlays: a tap on the barrier closes the route
    QString barrierLabel;                       // accessible name of the barrier
    double maxHeightFactor = 0.92;              // bottom sheets: share of the navigator's height
    bool expand = false;                        // bottom sheets: take the full allowed height
    int cornerRadius = AppMetrics::sheetRadius; // bottom sheets: top corners
    int panelWidth = 380;                       // side panels
    int dialogInset = 24;                       // dialogs: the least room kept to each edge
};

class Navigator : public QWidget {
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The navigator that hosts this widget (walking up its parents), or null.
    static Navigator *of(const QWidget *widget);

    // Shows the widget as the new topmost route (taking ownership) and completes with
    // the result it is popped with.
    QCoro::Task<QVariant> push(QWidget *page, RouteOptions options = {});
    // Pushes without waiting for the result.
    void pushDetached(QWidget *page, RouteOptions options = {});
    // Puts an overlay's page on its surface ahead of its push, and has it styled and laid out
    // there out of sight (shown once outside the navigator and hidden again): a later push of
    // that page with the same kind only shows it, where a page moved onto its surface at the
    // push is restyled widget by widget. The navigator owns the page from now on.
    void prepare(QWidget *page, RouteOptions options);
    bool isPrepared(const QWidget *page) const;
    // A prepared page that has grown since: laid out, shown out of sight and hidden again.
    void settlePrepared(const QWidget *page);
    // Deletes a prepared page that was not pushed, with its surface.
    void discardPrepared(const QWidget *page);
    // Replaces the topmost route; its waiter gets no result.
    void replace(QWidget *page);
    // Removes every route and shows this one alone.
    void clearTo(QWidget *page);
    // Puts the page in place of the route holding `old`, keeping the routes above it.
    // False (and the page deleted) when `old` is no longer a route of this navigator, so
    // a screen that was already replaced does not replace anything else.
    bool replaceRoute(const QWidget *old, QWidget *page);
    // Lays the route holding this widget out again (an overlay whose size changed).
    void relayout(const QWidget *widgetInRoute);
    // Whether the widget is (inside) one of the routes.
    bool contains(const QWidget *widget) const { return routeOf(widget) != nullptr; }

    // Closes the topmost route with a result. False when there is nothing to go back to.
    bool pop(const QVariant &result = {});
    // Closes the route holding this widget (and any route above it).
    bool popRoute(const QWidget *widgetInRoute, const QVariant &result = {});
    // The topmost route may be closed (there is a route below it).
    bool canGoBack() const;
    // Escape and the back button: asks the topmost route (setWillPop) first.
    bool maybePop();

    int depth() const { return static_cast<int>(_routes.size()); }
    QWidget *top() const;
    QWidget *routeAt(int index) const;

    // A route may refuse to be closed by Escape or back (return false).
    static void setWillPop(QWidget *page, std::function<bool()> willPop);

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Route;
    Route *routeOf(const QWidget *widget) const;
    void addRoute(std::unique_ptr<Route> route);
    // An overlay's barrier and surface, both hidden, with the page placed on the surface.
    void makeSurface(std::unique_ptr<Route> &route);
    std::unique_ptr<Route> takePrepared(const QWidget *page);
    void removeTop(const QVariant &result);
    void layoutRoute(Route &route);
    void updateVisibility();

    std::vector<std::unique_ptr<Route>> _routes;
    // Overlays made ahead of their push.
    std::vector<std::unique_ptr<Route>> _prepared;
};

// Completes the awaiter of a route, once. Shared by the navigator and its routes.
class RouteResult : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool done = false;
    QVariant value;
    void complete(const QVariant &v)
    {
        if (done)
            return;
        done = true;
        value = v;
        emit completed();
    }
signals:
    void completed();
};

} // namespace brivana::ui
