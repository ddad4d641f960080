#pragma once

#include <QWidget>

namespace brivana::host {

// The application's one window; the application library fills it.
class MainWindow : public QWidget {
public:
    MainWindow();
};

} // namespace brivana::host
