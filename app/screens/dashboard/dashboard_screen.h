#pragma once

// The staff shell's home section.

#include "ui/refresh_tick.h"

#include <QWidget>

namespace brivana {

class DashboardScreen : public QWidget {
    Q_OBJECT

public:
    explicit DashboardScreen(QWidget *parent = nullptr);

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();
};

} // namespace brivana
