#include "ui/keyboard_focus.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>

namespace brivana::ui {

namespace {

KeyboardFocus *filter = nullptr;
bool tabPressed = false; // the last key or button the user pressed was Tab or Backtab

} // namespace

void KeyboardFocus::install()
{
    if (filter || !qApp)
        return;
    filter = new KeyboardFocus(qApp);
    qApp->installEventFilter(filter);
}

bool KeyboardFocus::fromKeyboard(const QFocusEvent *event)
{
    install();
    return (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) &&
           tabPressed;
}

bool KeyboardFocus::movesFocus(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

bool KeyboardFocus::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        tabPressed = key == Qt::Key_Tab || key == Qt::Key_Backtab;
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        tabPressed = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brivana::ui
