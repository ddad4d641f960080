/*
 * Turns wheel travel past the top of a scroll area into a reload. An event filter on the viewport
 * adds upward travel to a pull distance, which places and fills the indicator; at the threshold,
 * or on F5, the reload coroutine starts. A short timer lets an unfinished pull fall back to zero.
 * While the refreshing flag is set, wheel, timer and F5 all leave the pull alone.
 */
#include "ui/pull_to_refresh.h"

#include "ui/colors.h"
#include "ui/network_image.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QWheelEvent>

namespace brivana::ui {

// The round indicator: an arc that grows with the pull and spins while reloading.
class Indicator : public QWidget {
public:
    explicit Indicator(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _spin.setInterval(16);
        connect(&_spin, &QTimer::timeout, this, [this] {
            // 8 degrees every 16 ms is 45 ticks, about 0.7 seconds, for a full turn.
            _angle = (_angle + 8) % 360;
            update();
        });
        hide();
    }
    void setProgress(qreal p)
    {
        _progress = std::clamp(p, 0.0, 1.0);
        update();
    }
    void setSpinning(bool on)
    {
        on ? _spin.start() : _spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(surfaceColor(this));
        p.drawEllipse(rect().adjusted(2, 2, -2, -2));
        QPen pen(accentColor(this), 3);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF arc = QRectF(rect()).adjusted(11, 11, -11, -11);
        const int span = _spin.isActive() ? 270 : int(300 * _progress);
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock: 90
        // starts at the top and the negative span runs clockwise. Half a pull spans 150 degrees.
        p.drawArc(arc, (90 - _angle) * 16, -span * 16);
    }

private:
    QTimer _spin;
    qreal _progress = 0;
    int _angle = 0;
};

PullToRefresh::PullToRefresh(QAbstractScrollArea *area, Reload reload)
    : QObject(area)
    , _area(area)
    , _reload(std::move(reload))
{
    // A child of the area, not of its viewport, so scrolling the contents does not carry it along.
    _indicator = new Indicator(area);
    _relax = new QTimer(this);
    _relax->setSingleShot(true);
    _relax->setInterval(350);
    connect(_relax, &QTimer::timeout, this, [this] {
        if (!_refreshing)
            setPull(0);
    });
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), area);
    f5->setContext(Qt::WindowShortcut);
    f5->setAutoRepeat(false);
    connect(f5, &QShortcut::activated, this, &PullToRefresh::trigger);
    connect(f5, &QShortcut::activatedAmbiguously, this, [this] {
        // Several lists in view: the one holding the focus reloads.
        if (_area && _area->isAncestorOf(QApplication::focusWidget()))
            trigger();
    });
}

PullToRefresh::~PullToRefresh() = default;

void PullToRefresh::setPull(int pull)
{
    _pull = std::max(0, pull);
    if (!_area)
        return;
    if (_pull == 0 && !_refreshing) {
        _indicator->hide();
        return;
    }
    // The indicator is 40 high, so -40 is just out of view: a pull of 60 gives -10, and from 112
    // on it rests at 16.
    const int y = _refreshing ? 16 : std::min(16, -40 + _pull / 2);
    _indicator->move((_area->width() - _indicator->width()) / 2, y);
    _indicator->setProgress(double(_pull) / kThreshold);
    _indicator->show();
    _indicator->raise();
}

void PullToRefresh::trigger()
{
    if (_refreshing || !_reload)
        return;
    run();
}

QCoro::Task<void> PullToRefresh::run()
{
    // This object may be deleted while the reload is awaited, so the pointer is tested before any
    // member is touched again.
    QPointer<PullToRefresh> self(this);
    _refreshing = true;
    // Pictures that failed before are fetched again with the reloaded list.
    ImageLoader::instance().retryFailed();
    _indicator->setSpinning(true);
    setPull(kThreshold);
    emit refreshStarted();
    co_await _reload();
    if (!self)
        co_return;
    _refreshing = false;
    _indicator->setSpinning(false);
    setPull(0);
    emit refreshFinished();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (_area && watched == _area->viewport() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = _area->verticalScrollBar();
        // One notch of a plain wheel is 120 angle units, counted as 60 pixels: the third notch in
        // a row (180) passes the threshold of 140.
        const int dy =
            wheel->pixelDelta().y() != 0 ? wheel->pixelDelta().y() : wheel->angleDelta().y() / 2;
        const bool atTop = !bar || bar->value() <= bar->minimum();
        if (atTop && dy > 0 && !_refreshing) {
            setPull(_pull + dy);
            _relax->start();
            if (_pull >= kThreshold)
                trigger();
            return true;
        }
        // Scrolling back down shrinks the pull; the event is not consumed, so the area still gets
        // it.
        if (dy < 0 && _pull > 0 && !_refreshing)
            setPull(_pull + dy);
    }
    // The same pull again, only to centre the indicator in the new width.
    if (_area && watched == _area && event->type() == QEvent::Resize && _indicator->isVisible())
        setPull(_pull);
    return QObject::eventFilter(watched, event);
}

} // namespace brivana::ui
