/*
 * Builds a window for a screen under test and shows it at the size asked for. Both constructors
 * run _build, which makes the navigator, before _show, which pushes the screen into it, so that
 * the screen is in place when the window first appears.
 */
#pragma once

// A window with a navigator holding one screen, as the shell has it.

#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace brivana::test {

template <class Screen = QWidget> struct ScreenWindow {
    // Owns the navigator and the layout as its children, so nav is valid only as long as this is.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ui::Navigator *nav = nullptr;
    Screen *screen = nullptr;

    ScreenWindow(int width, int height)
    {
        _build(width, height);
        screen = new Screen;
        _show();
    }
    // With no screen the navigator starts empty.
    ScreenWindow(int width, int height, Screen *first)
        : screen(first)
    {
        _build(width, height);
        _show();
    }

    // Null when the screen on top is not a T.
    template <class T> T *top() const { return qobject_cast<T *>(nav->top()); }
    template <class T> T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString snack() const { return ui::currentSnackText(window.get()); }

private:
    void _build(int width, int height)
    {
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        l->addWidget(nav);
        window->resize(width, height);
    }
    void _show()
    {
        if (screen)
            nav->pushDetached(screen);
        window->show();
    }
};

} // namespace brivana::test
