#pragma once

// The staff accounts section of the staff shell, for administrators.

#include <QWidget>

namespace brivana {

class UsuariosScreen : public QWidget {
    Q_OBJECT

public:
    explicit UsuariosScreen(QWidget *parent = nullptr);
};

} // namespace brivana
