#pragma once

// A window with a navigator holding a list section, as the shell has it; what the section
// shows is read through its own accessors.

#include "ui/card_grid_view.h"
#include "ui/list_section.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace brivana::test {

template <class Section> struct ListWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ui::Navigator *nav = nullptr;
    Section *screen = nullptr;

    ListWindow(int width, int height)
    {
        auto *l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(window.get());
        l->addWidget(nav);
        window->resize(width, height);
        screen = new Section;
        nav->pushDetached(screen);
        window->show();
        // The opening's turn of the event loop ends before the test acts, as a user's next
        // action comes later: the section answers only the reload ask of its opening's turn.
        QCoreApplication::processEvents();
    }

    QString count() const { return screen->countLine()->text(); }
    bool loading() const { return screen->showsProgress(); }
    // The empty state's message while it is shown; empty otherwise.
    QString emptyMessage() const
    {
        BvEmptyState *e = screen->emptyState();
        return e && screen->showsEmpty() ? e->message() : QString();
    }
    // Its action's label; empty when it has none or is not shown.
    QString emptyAction() const
    {
        BvEmptyState *e = screen->emptyState();
        return e && screen->showsEmpty() && e->actionButton() ? e->actionButton()->text()
                                                              : QString();
    }
    QWidget *viewport() const { return screen->grid()->viewport(); }
    template <class T> T *top() const { return qobject_cast<T *>(nav->top()); }
    template <class T> T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QString snack() const { return ui::currentSnackText(window.get()); }
};

} // namespace brivana::test
