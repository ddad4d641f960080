#pragma once

// The castings section of the staff shell.

#include <QWidget>

namespace brivana {

class CastingsScreen : public QWidget {
    Q_OBJECT

public:
    explicit CastingsScreen(QWidget *parent = nullptr);
};

} // namespace brivana
