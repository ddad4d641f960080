#pragma once

// Focus rings show only where the keyboard moved the focus. The toolkit also says "Tab" when it
// passes the focus on from a widget that hides (a section left with the mouse, a sign-in screen
// replaced after Enter), so the reason alone is not enough: a filter on the application notes
// whether the last key or button the user pressed was Tab.

#include <QObject>

class QFocusEvent;
class QKeyEvent;
class QWidget;

namespace brivana::ui {

class KeyboardFocus : public QObject {
    Q_OBJECT
public:
    // Once per application; later calls do nothing. Widgets that draw a ring call it.
    static void install();
    // True when this focus arrived by a Tab or Backtab the user pressed.
    static bool fromKeyboard(const QFocusEvent *event);
    // True for the keys that move the focus or the current item (arrows, Tab, page keys).
    static bool movesFocus(const QKeyEvent *event);
    // Draws the focus ring of cards and chips over a button the toolkit paints, while the
    // keyboard put the focus there. The focus given back after a sheet or menu it opened keeps
    // what the last Tab or click showed.
    static void addRing(QWidget *button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace brivana::ui
