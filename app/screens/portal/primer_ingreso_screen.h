#pragma once

// The first-sign-in (account activation) wizard for students and models, always dark. Until
// its pages are built it shows its title, a short note and the way back to the sign-in.

#include <QWidget>

namespace brivana {

class PrimerIngresoScreen : public QWidget {
    Q_OBJECT

public:
    explicit PrimerIngresoScreen(QWidget *parent = nullptr);
};

} // namespace brivana
