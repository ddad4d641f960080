#pragma once

// Timing a screen as its user feels it: from the input event until the frame is painted, with
// the median and the 90th percentile, beside the same-size repaint of a bare window in the
// same run; and the longest stall of the user-interface thread while something runs.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace brivana::bench {

struct Spread {
    QList<double> ms;
    double at(double fraction) const
    {
        if (ms.isEmpty())
            return 0;
        QList<double> s = ms;
        std::sort(s.begin(), s.end());
        return s[std::min<qsizetype>(s.size() - 1, qsizetype(fraction * s.size()))];
    }
    double median() const { return at(0.5); }
    double p90() const { return at(0.9); }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// Runs the event loop until `done` or `ms` have passed.
inline void runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Sees a widget's paint events: `painted` once one has been handed to it with `ready` true.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    std::function<bool()> ready;
    bool painted = false;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && (!ready || ready()))
            painted = true;
        return false;
    }
};

// Whether a paint reached `target` or a widget inside it since the last reset, as a filter
// installed on the widgets or the application to watch.
class SubtreePaint : public QObject {
public:
    QPointer<QWidget> target;
    bool hit = false;
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && target && o->isWidgetType()) {
            auto *w = static_cast<QWidget *>(o);
            if (w == target || target->isAncestorOf(w))
                hit = true;
        }
        return false;
    }
};

// The input, then the loop until a frame of `watched` has been painted with `ready` true: the
// milliseconds from the input to the painted frame.
inline double inputToFrame(QWidget *watched, const std::function<void()> &input,
                           const std::function<bool()> &ready = {}, int timeoutMs = 10000)
{
    PaintWatch watch(watched);
    watch.ready = ready;
    QElapsedTimer t;
    t.start();
    input();
    // The paint event is seen before the widget paints; the loop returns after it has.
    runUntil([&] { return watch.painted; }, timeoutMs);
    return t.nsecsElapsed() / 1e6;
}

// A bare window of that size repainted `times` times: the floor a frame costs on this machine.
inline Spread bareRepaint(QSize size, int times = 30)
{
    QWidget bare;
    bare.setWindowTitle(QStringLiteral("bare"));
    bare.resize(size);
    bare.show();
    runUntil([&] { return bare.isVisible(); }, 2000);
    runUntil([] { return false; }, 100);
    Spread s;
    for (int i = 0; i < times; ++i)
        s.ms << inputToFrame(&bare, [&] { bare.update(); });
    return s;
}

// The calling thread's own processor time, which the machine's load leaves out.
inline qint64 threadCpuNs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The longest lateness of a 1-ms timer while it lives: how long the user-interface thread was
// kept from its events at the worst.
class StallWatch {
public:
    StallWatch()
    {
        _clock.start();
        _tick.setTimerType(Qt::PreciseTimer);
        _tick.setInterval(1);
        QObject::connect(&_tick, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last)
                _worst = std::max(_worst, (now - _last) / 1e6 - 1);
            _last = now;
        });
        _tick.start();
    }
    double worst() const { return _worst; }

private:
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _last = 0;
    double _worst = 0;
};

// The longest event handed out on the user-interface thread while `watching`, and whom it
// went to: in wall time, and in the thread's own time (which the machine's load leaves out).
class WatchedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool watching = false;
    double longestMs = 0;
    double longestCpuMs = 0;
    QString longestWhat;
    bool notify(QObject *o, QEvent *e) override
    {
        if (!watching || _depth || QThread::currentThread() != thread())
            return QApplication::notify(o, e);
        ++_depth;
        const int type = int(e->type());
        const char *receiver = o->metaObject()->className();
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = threadCpuNs();
        const bool r = QApplication::notify(o, e);
        const double ms = t.nsecsElapsed() / 1e6;
        longestCpuMs = std::max(longestCpuMs, (threadCpuNs() - cpu0) / 1e6);
        --_depth;
        if (ms > longestMs) {
            longestMs = ms;
            longestWhat =
                QStringLiteral("event %1 to %2").arg(type).arg(QString::fromLatin1(receiver));
        }
        return r;
    }

private:
    int _depth = 0;
};

inline void printSpread(const char *what, const Spread &s, const Spread &bare)
{
    const double floor = std::max(0.01, bare.median());
    std::printf("  %-40s median %8.2f ms  p90 %8.2f ms  (bare %.2f / %.2f ms, ratio %.1f×)\n", what,
                s.median(), s.p90(), bare.median(), bare.p90(), s.median() / floor);
}

} // namespace brivana::bench
