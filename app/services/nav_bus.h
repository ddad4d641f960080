#pragma once

// Lets any screen ask the staff shell to show one of its sections, by section index
// (0 "Inicio" ... 6 "Ajustes").

#include <QObject>

#include <optional>

namespace brivana {

class NavBus : public QObject {
    Q_OBJECT

public:
    static NavBus &instance();

    explicit NavBus(QObject *parent = nullptr);

    // The last section asked for; none until the first goTo.
    std::optional<int> request() const { return _request; }

    // Sets none, then the index, so asking again for the same section notifies again.
    // Listeners also see the none in between and must ignore it.
    void goTo(int index);

signals:
    // Emitted synchronously, only when the value changes.
    void changed();

private:
    void _set(std::optional<int> value);

    std::optional<int> _request;
};

} // namespace brivana
