/*
 * Puts a self-painted row into a QMenu by wrapping it in a QWidgetAction. The static add builds
 * the action and its widget together and returns the action for the caller to connect to. Mouse
 * release and the keyboard both end in _activar, which closes the menu and then triggers that
 * action.
 */
#include "widgets/menu_entry.h"

#include "theme/app_icons.h"
#include "theme/app_theme.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidgetAction>

namespace brivana {

namespace {
constexpr int kHeight = 48;
constexpr int kMinWidth = 200;
constexpr int kIconSize = 20;
constexpr int kFontSize = 14;
} // namespace

MenuEntry::MenuEntry(QAction *action, QMenu *menu, const QIcon &icon, QColor color)
    : QWidget(menu)
    , _action(action)
    , _menu(menu)
    , _icon(icon)
    , _color(std::move(color))
{
    setObjectName(QStringLiteral("menuEntry_") + action->objectName());
    setFixedHeight(kHeight);
    setMinimumWidth(kMinWidth);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

QAction *MenuEntry::add(QMenu *menu, const char *value, const QString &label,
                        const QString &iconName, QColor color)
{
    // The fallback colour is resolved here, once; the icon and the label then share it for the
    // life of the entry.
    const QColor c = color.isValid() ? color : AppTheme::of(menu).foreground;
    auto *act = new QWidgetAction(menu);
    act->setText(label);
    act->setObjectName(QString::fromLatin1(value));
    // The action takes ownership of the widget, and the menu owns the action, so neither needs
    // deleting by the caller.
    act->setDefaultWidget(new MenuEntry(act, menu, AppIcons::icon(iconName, c), c));
    menu->addAction(act);
    return act;
}

void MenuEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Palette &pal = AppTheme::of(this);
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(pal.foreground, 0.06));
        p.drawRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    }
    // The icon spans x 16 to 36, centred in height at (48 - 20) / 2 = 14. The label starts at 48
    // and its width() - 64 leaves 16 free on the right.
    AppIcons::paint(p, QRectF(16, (height() - kIconSize) / 2.0, kIconSize, kIconSize), _icon,
                    _color);
    QFont f = font();
    f.setPixelSize(kFontSize);
    p.setFont(f);
    p.setPen(_color);
    p.drawText(QRect(48, 0, width() - 64, height()), Qt::AlignVCenter | Qt::AlignLeft,
               _action->text());
}

void MenuEntry::mouseReleaseEvent(QMouseEvent *e)
{
    // Releasing outside the row does nothing, so a press can be abandoned by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        _activar();
}

void MenuEntry::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
        _activar();
    else
        QWidget::keyPressEvent(e);
}

void MenuEntry::enterEvent(QEnterEvent *)
{
    update();
}
void MenuEntry::leaveEvent(QEvent *)
{
    update();
}
void MenuEntry::focusInEvent(QFocusEvent *)
{
    update();
}
void MenuEntry::focusOutEvent(QFocusEvent *)
{
    update();
}

void MenuEntry::_activar()
{
    // Closing comes first so that a handler which opens a dialog does not run with the menu still
    // up.
    _menu->close();
    _action->trigger();
}

} // namespace brivana
