#pragma once

// The people registry's section of the staff shell.

#include "ui/refresh_tick.h"

#include <QWidget>

namespace brivana {

class PersonasScreen : public QWidget {
    Q_OBJECT

public:
    explicit PersonasScreen(QWidget *parent = nullptr);

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();
};

} // namespace brivana
