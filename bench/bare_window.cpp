// The yardstick of start-up: a bare Qt Widgets window of the program's size that quits
// once it has painted its first frame. On standard error it says when that frame was painted
// and when the quit was asked for, on the monotonic clock, as the program does.
//
// With `--stay WxH` it is the yardstick of input instead: a window of that size that stays
// open and paints itself whole in the other of two colours at each key or button press.

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000 + t.tv_nsec;
}

class QuitOnPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            std::fprintf(stderr, "painted %lld\n", monotonicNs());
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
            std::fprintf(stderr, "quit %lld\n", monotonicNs());
        }
        return false;
    }
};

class Toggling : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), _dark ? QColor(30, 30, 30) : QColor(225, 225, 225));
    }
    void keyPressEvent(QKeyEvent *) override { _toggle(); }
    void mousePressEvent(QMouseEvent *) override { _toggle(); }

private:
    void _toggle()
    {
        _dark = !_dark;
        update();
    }
    bool _dark = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--stay")); at >= 0 && at + 1 < argc) {
        const QStringList wh = args[at + 1].split(QLatin1Char('x'));
        Toggling window;
        window.setWindowTitle(QStringLiteral("bare"));
        window.resize(wh.value(0).toInt(), wh.value(1).toInt());
        window.move(0, 0);
        window.show();
        return QApplication::exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1280, 860);
    window.installEventFilter(new QuitOnPaint(&window));
    window.show();
    return QApplication::exec();
}
