/*
 * Shows short messages at the bottom of a window, with one reusable bar per window that is created
 * on first use and found again by its object name. Showing a message refills that bar, places it,
 * fades it in and restarts its timer; the timer, the action button or a hide call dismisses it.
 * Placement works around a process-wide list of widgets to keep clear of. Event filters on the
 * window, on those widgets and on their ancestors cause the bar to be placed again when something
 * moves.
 */
#include "ui/snack_bar.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace brivana::ui {

namespace {

// SnackHost declares no Q_OBJECT, so findChild() can only match it as a QWidget; this name is what
// tells it apart and must stay unique among a window's direct children.
const char *kHostName = "bvSnackHost";

// Room around the bar for its shadow, and the shadow's drop.
constexpr int kShadow = AppMetrics::space8;
constexpr int kShadowDrop = AppMetrics::space2;
// The least distance from the window's bottom edge and from what the bar keeps clear of.
constexpr int kGap = AppMetrics::space16;
// Limits the visible box; the shadow margin comes on top of it.
constexpr int kMaxWidth = 560;

// The widgets bars keep clear of, in every window.
std::vector<QPointer<QWidget>> &clearWidgets()
{
    // Guarded pointers turn null when their widget is deleted, so nobody has to unregister;
    // dropDeleted() removes the null entries before the list is used.
    static std::vector<QPointer<QWidget>> list;
    return list;
}

void dropDeleted(std::vector<QPointer<QWidget>> &list)
{
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto &w) { return w.isNull(); }),
               list.end());
}

// The part of `w` its ancestors leave in view, in `window`'s coordinates.
QRect visibleRectIn(const QWidget *w, const QWidget *window)
{
    // Each ancestor clips the rectangle: a widget at y 700 to 800 inside a scroll area that ends
    // at 750 counts only as 700 to 750. One scrolled fully out of view gives an empty rectangle.
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget *a = w->parentWidget(); a && a != window; a = a->parentWidget())
        r &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
    return r & window->rect();
}

// The bar itself: a rounded box with plain text, placed at the bottom of its window.
class SnackHost : public QWidget {
public:
    explicit SnackHost(QWidget *window)
        : QWidget(window)
    {
        setObjectName(kHostName);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(
            kShadow + AppMetrics::space16, kShadow + AppMetrics::space12 + AppMetrics::space2,
            kShadow + AppMetrics::space16, kShadow + AppMetrics::space12 + AppMetrics::space2);
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("bvSnackText"));
        // Markup in a message is shown as typed, not interpreted.
        _label->setTextFormat(Qt::PlainText);
        _label->setWordWrap(true);
        layout->addWidget(_label, 1);
        _action = new QPushButton(this);
        _action->setObjectName(QStringLiteral("bvSnackAction"));
        _action->setFlat(true);
        _action->setCursor(Qt::PointingHandCursor);
        _action->hide();
        QObject::connect(_action, &QPushButton::clicked, this, [this] {
            // Copied and run after the dismissal: the action may show another bar, which replaces
            // _onAction while it would still be running, and a later dismiss() would hide that new
            // bar.
            const auto run = _onAction;
            dismiss();
            if (run)
                run();
        });
        layout->addWidget(_action, 0, Qt::AlignVCenter);
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { dismiss(); });
        _fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_fade);
        window->installEventFilter(this);
        // A bar in the theme's colours follows a theme switch.
        QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
            const Palette &theme = AppTheme::of(parentWidget());
            // A background chosen by the caller survives the theme switch, and such a bar has no
            // edge line.
            if (!_ownBackground)
                _background = theme.snackBar;
            _shadow = theme.snackBarShadow;
            _edge = _ownBackground ? QColor() : theme.snackBarEdge;
            update();
        });
        hide();
    }

    void present(const QString &text, const SnackOptions &o)
    {
        _label->setText(text);
        // The label is capped at a number of text lines, for example 36 pixels for two lines of
        // 18; zero or less lifts the cap left by an earlier message.
        _label->setMaximumHeight(o.maxLines > 0 ? _label->fontMetrics().lineSpacing() * o.maxLines
                                                : QWIDGETSIZE_MAX);
        const Palette &theme = AppTheme::of(parentWidget());
        _ownBackground = o.background.has_value();
        _background = o.background.value_or(theme.snackBar);
        _shadow = theme.snackBarShadow;
        // An invalid colour means no edge; paintEvent() tests for it.
        _edge = _ownBackground ? QColor() : theme.snackBarEdge;
        // Inter 13.5 in the snack-bar colour; the host carries no role the style sheet knows.
        _label->setStyleSheet(QStringLiteral("color: %1; background: transparent; %2")
                                  .arg(AppTheme::css(theme.onSnackBar),
                                       AppText::style(TextRole::SnackBar, theme).css()));
        _onAction = o.onAction;
        _action->setText(o.actionLabel);
        _action->setVisible(!o.actionLabel.isEmpty());
        _action->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none; "
                                              "font-weight: 600;")
                                   .arg(AppTheme::css(theme.onSnackBar)));
        // Placed before it is shown, so it does not appear first at its old position.
        place();
        show();
        raise();
        auto *anim = new QPropertyAnimation(_fade, "opacity", this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(150);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        // Starting a running timer restarts it, so a message that replaces another gets its full
        // time.
        _timer.start(o.durationMs);
    }

    void dismiss()
    {
        _timer.stop();
        _label->clear();
        hide();
    }

    QString text() const { return isVisible() ? _label->text() : QString(); }
    QColor background() const { return isVisible() ? _background : QColor(); }
    // The host is a direct child of the window, so adding its position gives window coordinates,
    // without the shadow margin.
    QRect box() const { return isVisible() ? _box().translated(pos()) : QRect(); }

    // Places the bar again once pending layouts ran: what it keeps clear of showed or moved.
    void placeLater()
    {
        // Many events can arrive in one layout pass; the flag folds them into a single placement.
        if (_placePending || !isVisible())
            return;
        _placePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared first, so later moves can queue again. Visibility is tested once more
                // because the bar may have been dismissed while the call waited.
                _placePending = false;
                if (isVisible())
                    place();
            },
            Qt::QueuedConnection);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = _box();
        const qreal radius = AppMetrics::snackBarRadius;
        // A soft shadow: rings growing outward, fading, so the bar lifts off any card.
        p.setPen(Qt::NoPen);
        // Drawn from the outside in, so the overlapping rings add up towards the box. With a
        // kShadow of 8, the outermost ring has t = 1/9 and about 0.5% of the shadow's alpha, the
        // innermost t = 8/9 and about 30%.
        for (int i = kShadow; i >= 1; --i) {
            QColor ring = _shadow;
            const qreal t = 1.0 - qreal(i) / (kShadow + 1);
            ring.setAlphaF(_shadow.alphaF() * t * t * 3.0 / kShadow);
            p.setBrush(ring);
            p.drawRoundedRect(box.adjusted(-i, -i + kShadowDrop, i, i + kShadowDrop), radius + i,
                              radius + i);
        }
        QPainterPath path;
        path.addRoundedRect(box, radius, radius);
        p.fillPath(path, _background);
        if (_edge.isValid()) {
            QPainterPath edge;
            // The half-pixel inset keeps the one-pixel stroke wholly inside the box.
            edge.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            p.strokePath(edge, QPen(_edge, 1));
        }
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The window resized, or an ancestor of something kept clear moved (a sheet sliding in).
        const auto type = event->type();
        // The window already has its new size, so the bar follows at once; a moving ancestor may
        // still be in the middle of a layout, so that waits for the event loop.
        if ((type == QEvent::Resize || type == QEvent::Move) && isVisible())
            watched == parentWidget() ? place() : placeLater();
        return QWidget::eventFilter(watched, event);
    }

private:
    QRect _box() const { return rect().adjusted(kShadow, kShadow, -kShadow, -kShadow); }

    // Works out the visible box first and adds the shadow margin around it at the end. It relies
    // on the parent being the window itself.
    void place()
    {
        QWidget *w = parentWidget();
        // With a kGap of 16, a 400-wide window gives a box of 368 at left 16, and a 1000-wide one
        // gives 560 at left 220.
        const int boxWidth = std::max(0, std::min(kMaxWidth, w->width() - 2 * kGap));
        const int left = (w->width() - boxWidth) / 2;
        const int hostWidth = boxWidth + 2 * kShadow;
        const int hfw = layout()->heightForWidth(hostWidth);
        // The wrapped label makes the height depend on the width; a layout without such a
        // dependency returns -1, and the size hint is used instead.
        const int hostHeight = hfw > 0 ? hfw : sizeHint().height();
        // The bar's bottom: above the window's edge and above everything kept clear that is
        // shown under its span.
        int bottom = w->height() - kGap;
        auto &list = clearWidgets();
        dropDeleted(list);
        for (const QPointer<QWidget> &c : list) {
            // The list covers every window, so widgets of other windows are skipped here.
            if (c->window() != w || !c->isVisible())
                continue;
            // Follow it as its ancestors move.
            for (QWidget *a = c->parentWidget(); a && a != w; a = a->parentWidget())
                a->installEventFilter(this);
            const QRect r = visibleRectIn(c, w);
            // Only widgets that share some of the box's horizontal span lift it; one beside it
            // does not.
            if (r.isEmpty() || r.right() < left || r.left() >= left + boxWidth)
                continue;
            // The highest obstacle wins. In an 800-high window with a kGap of 16 the bottom starts
            // at 784, and a widget whose top is at 700 lifts it to 684.
            bottom = std::min(bottom, r.top() - kGap);
        }
        const int boxHeight = hostHeight - 2 * kShadow;
        // In a window too short for both, staying below the top edge takes precedence over keeping
        // clear.
        const int top = std::max(kGap, bottom - boxHeight);
        setGeometry(left - kShadow, top - kShadow, hostWidth, hostHeight);
    }

    QLabel *_label;
    QPushButton *_action;
    std::function<void()> _onAction;
    QColor _background;
    QColor _shadow;
    QColor _edge;
    bool _ownBackground = false;
    bool _placePending = false;
    QTimer _timer;
    QGraphicsOpacityEffect *_fade;
};

SnackHost *hostFor(const QWidget *context, bool create)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    // Direct children only: a dialog inside this window has a bar of its own, which must not be
    // taken for this one.
    if (auto *host = window->findChild<SnackHost *>(kHostName, Qt::FindDirectChildrenOnly))
        return host;
    return create ? new SnackHost(window) : nullptr;
}

void schedulePlace(QWidget *window)
{
    if (SnackHost *host = hostFor(window, false))
        host->placeLater();
}

// Tells the host of a kept-clear widget's window that the widget showed, hid or moved.
class ClearWatcher : public QObject {
public:
    static ClearWatcher &instance()
    {
        // Not destroyed at exit, so it stays valid as a filter for widgets deleted late.
        static auto *w = new ClearWatcher;
        return *w;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
            if (auto *w = qobject_cast<QWidget *>(watched))
                schedulePlace(w->window());
            break;
        default:
            break;
        }
        // Only observes: the widget still receives the event.
        return false;
    }
};

} // namespace

void keepClearOfSnackBars(QWidget *widget)
{
    if (!widget)
        return;
    auto &list = clearWidgets();
    dropDeleted(list);
    // Registering the same widget twice has no further effect.
    if (std::find(list.begin(), list.end(), widget) != list.end())
        return;
    list.emplace_back(widget);
    widget->installEventFilter(&ClearWatcher::instance());
    // A bar already on screen moves out of the way of the new widget.
    schedulePlace(widget->window());
}

void showSnackBar(const QWidget *context, const QString &text, const SnackOptions &options)
{
    // A null context has no window, so nothing is shown.
    if (SnackHost *host = hostFor(context, true))
        host->present(text, options);
}

void hideSnackBar(const QWidget *context)
{
    // Looks the bar up without creating one, as the queries below do; with no bar they return
    // empty values.
    if (SnackHost *host = hostFor(context, false))
        host->dismiss();
}

QString currentSnackText(const QWidget *context)
{
    const SnackHost *host = hostFor(context, false);
    return host ? host->text() : QString();
}

QColor currentSnackColor(const QWidget *context)
{
    const SnackHost *host = hostFor(context, false);
    return host ? host->background() : QColor();
}

QRect currentSnackGeometry(const QWidget *context)
{
    const SnackHost *host = hostFor(context, false);
    return host ? host->box() : QRect();
}

} // namespace brivana::ui
