#pragma once

// A process-wide counter that a section listens to: every increment asks it to load again.
// It starts at 0 and is never reset, so each increment notifies.

#include <QObject>

namespace brivana::ui {

class RefreshTick : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    int value() const { return _value; }
    void increment();

signals:
    void changed(int value);

private:
    int _value = 0;
};

} // namespace brivana::ui
