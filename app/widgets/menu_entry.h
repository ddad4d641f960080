#pragma once

// Entries of a card's options menu: an icon before the label, 48 high, in the entry's own
// colour. Pointer and keyboard (Enter, Space) trigger the action and close the menu.

#include <QColor>
#include <QIcon>
#include <QWidget>

class QAction;
class QMenu;

namespace brivana {

class MenuEntry : public QWidget {
public:
    MenuEntry(QAction *action, QMenu *menu, const QIcon &icon, QColor color);

    // Adds an entry named `value` to `menu`; `color` invalid: the theme's foreground.
    static QAction *add(QMenu *menu, const char *value, const QString &label,
                        const QString &iconName, QColor color = {});

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void _activar();

    QAction *_action;
    QMenu *_menu;
    QIcon _icon;
    QColor _color;
};

} // namespace brivana
