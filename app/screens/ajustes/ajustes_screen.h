#pragma once

// The settings section of the staff shell ("Más" in the narrow layout). Until its full
// screen is built it offers the theme switch and the sign-out, which the narrow layout has
// nowhere else.

#include <QWidget>

class QPushButton;

namespace brivana {

class AjustesScreen : public QWidget {
    Q_OBJECT

public:
    explicit AjustesScreen(QWidget *parent = nullptr);

protected:
private:
    void _syncTheme();

    QPushButton *_theme;
};

} // namespace brivana
