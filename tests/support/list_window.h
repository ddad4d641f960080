#pragma once

// A window with a navigator holding a list section, as the shell has it; what the section
// shows is read through its own accessors.

#include "support/screen_window.h"
#include "ui/card_grid_view.h"
#include "ui/list_section.h"
#include "widgets/bv_empty_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

namespace brivana::test {

template <class Section> struct ListWindow : ScreenWindow<Section> {
    ListWindow(int width, int height)
        : ScreenWindow<Section>(width, height)
    {
        // The opening's turn of the event loop ends before the test acts, as a user's next
        // action comes later: the section answers only the reload ask of its opening's turn.
        QCoreApplication::processEvents();
    }

    QString count() const { return this->screen->countLine()->text(); }
    bool loading() const { return this->screen->showsProgress(); }
    // The empty state's message while it is shown; empty otherwise.
    QString emptyMessage() const
    {
        BvEmptyState *e = this->screen->emptyState();
        return e && this->screen->showsEmpty() ? e->message() : QString();
    }
    // Its action's label; empty when it has none or is not shown.
    QString emptyAction() const
    {
        BvEmptyState *e = this->screen->emptyState();
        return e && this->screen->showsEmpty() && e->actionButton() ? e->actionButton()->text()
                                                                    : QString();
    }
    QWidget *viewport() const { return this->screen->grid()->viewport(); }
};

} // namespace brivana::test
