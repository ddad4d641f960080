/*
 * Decides when a focus ring is drawn, from two event filters. The one on the application keeps
 * tabPressed up to date with each key, button or touch press, and fromKeyboard joins that flag
 * with the reason of a focus event. The other is a Ring, a child laid over its button, which
 * watches the button's focus and size to show, hide and fit itself. Both addRing and fromKeyboard
 * install the application filter first, so callers need no set-up order.
 */
#include "ui/keyboard_focus.h"

#include "theme/app_theme.h"
#include "widgets/card_paint.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

namespace brivana::ui {

namespace {

KeyboardFocus *filter = nullptr;
bool tabPressed = false; // the last key or button the user pressed was Tab or Backtab

const QString kRingName = QStringLiteral("bvFocusRing");

// The ring over its button, shown while the keyboard focus is there.
class Ring : public QWidget {
public:
    explicit Ring(QWidget *button)
        : QWidget(button)
    {
        setObjectName(kRingName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::FocusIn: {
            const auto *focus = static_cast<QFocusEvent *>(event);
            const Qt::FocusReason reason = focus->reason();
            // Other reasons leave the flag alone. After a Tab it is true; a menu opening hides the
            // ring without clearing it, and the focus coming back with the popup reason shows the
            // ring again.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                reason == Qt::MouseFocusReason)
                _keyboard = KeyboardFocus::fromKeyboard(focus);
            setGeometry(button->rect());
            raise();
            setVisible(_keyboard);
            break;
        }
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(button->rect());
            break;
        default:
            break;
        }
        // The button still has to handle these events itself.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintFocusRing(p, rect(), AppTheme::of(this));
    }

private:
    bool _keyboard = false;
};

} // namespace

void KeyboardFocus::addRing(QWidget *button)
{
    // The object name marks a button that already has its ring, so a second call adds nothing.
    if (!button || button->findChild<QWidget *>(kRingName, Qt::FindDirectChildrenOnly))
        return;
    install();
    new Ring(button);
}

void KeyboardFocus::install()
{
    // Without an application the pointer stays null, and a later call can still install.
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
        // Runs before the focused widget gets the key, so the flag is set when Tab moves the
        // focus. Shift+Tab clears it on Shift and sets it on Backtab; Enter after a Tab clears it.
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
