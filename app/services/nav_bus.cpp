/*
 * Publishes the last requested section index: a first goTo(3) emits once, a repeated goTo(3)
 * twice, passing through none.
 */
#include "services/nav_bus.h"

namespace brivana {

NavBus &NavBus::instance()
{
    static NavBus *bus = new NavBus();
    return *bus;
}

NavBus::NavBus(QObject *parent)
    : QObject(parent)
{}

void NavBus::goTo(int index)
{
    _set(std::nullopt);
    _set(index);
}

void NavBus::_set(std::optional<int> value)
{
    if (value == _request)
        return;
    _request = value;
    emit changed();
}

} // namespace brivana
