// The yardstick of start-up: a bare Qt Widgets window of the program's size that quits
// once it has painted its first frame.

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace {

class QuitOnPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
        }
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(1280, 860);
    window.installEventFilter(new QuitOnPaint(&window));
    window.show();
    return QApplication::exec();
}
