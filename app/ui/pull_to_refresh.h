#pragma once

// Pull-to-refresh on a scroll area: scrolling further up at the top (wheel or touchpad)
// past a threshold runs the reload, with a spinning indicator at the top while it runs.
// F5 is the desktop form of the same gesture. One reload at a time.

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>

class QAbstractScrollArea;
class QTimer;

namespace brivana::ui {

class PullToRefresh : public QObject {
    Q_OBJECT
public:
    using Reload = std::function<QCoro::Task<void>()>;
    PullToRefresh(QAbstractScrollArea *area, Reload reload);
    ~PullToRefresh() override;

    // Runs the reload unless one is running.
    void trigger();
    bool isRefreshing() const { return _refreshing; }
    // How far (pixels of wheel travel) the area must be pulled.
    static constexpr int kThreshold = 140;

signals:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<void> run();
    void setPull(int pull);

    QPointer<QAbstractScrollArea> _area;
    Reload _reload;
    class Indicator *_indicator = nullptr;
    QTimer *_relax = nullptr;
    int _pull = 0;
    bool _refreshing = false;
};

} // namespace brivana::ui
