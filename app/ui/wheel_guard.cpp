#include "ui/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace brivana::ui {

namespace {

// The application gives wheel focus before any filter sees the turn, so these controls take
// the keyboard only from a click or Tab.
void withoutWheelFocus(QWidget *w)
{
    if (w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

bool hasKeyboard(const QWidget *w)
{
    const QWidget *focus = QApplication::focusWidget();
    return w->hasFocus() || (focus && w->isAncestorOf(focus));
}

// Hands the turn to the scroll areas around the control, nearest first, until one scrolls.
void toScrollAreas(QWidget *control, QWheelEvent *wheel)
{
    const QPointF global = wheel->globalPosition();
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QAbstractScrollArea *>(w);
        if (!area)
            continue;
        QWidget *viewport = area->viewport();
        QWheelEvent passed(viewport->mapFromGlobal(global), global, wheel->pixelDelta(),
                           wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                           wheel->phase(), wheel->inverted(), wheel->source(),
                           wheel->pointingDevice());
        passed.setTimestamp(wheel->timestamp());
        passed.setAccepted(false);
        QCoreApplication::sendEvent(viewport, &passed);
        if (passed.isAccepted())
            return;
    }
}

} // namespace

void WheelGuard::install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->findChild<WheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new WheelGuard(app));
    for (QWidget *w : QApplication::allWidgets())
        if (guards(w))
            withoutWheelFocus(w);
}

bool WheelGuard::guards(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) ||
           qobject_cast<const QAbstractSpinBox *>(object) ||
           (qobject_cast<const QAbstractSlider *>(object) &&
            !qobject_cast<const QScrollBar *>(object));
}

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Polish && guards(watched)) {
        withoutWheelFocus(static_cast<QWidget *>(watched));
    } else if (event->type() == QEvent::Wheel && guards(watched)) {
        auto *control = static_cast<QWidget *>(watched);
        if (!hasKeyboard(control)) {
            toScrollAreas(control, static_cast<QWheelEvent *>(event));
            // Taken: the control never sees it, and the application passes it on no further.
            event->accept();
            return true;
        }
    }
    return false;
}

} // namespace brivana::ui
