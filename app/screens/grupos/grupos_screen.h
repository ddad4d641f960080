#pragma once

// The groups section of the staff shell.

#include "ui/refresh_tick.h"

#include <QWidget>

namespace brivana {

class GruposScreen : public QWidget {
    Q_OBJECT

public:
    explicit GruposScreen(QWidget *parent = nullptr);

    // Process-wide; every increment asks the mounted section to load again.
    static ui::RefreshTick &refreshTick();
    static void requestRefresh();
};

} // namespace brivana
