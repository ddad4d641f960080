/*
 * Raises the counter, then tells listeners its new value.
 */
#include "ui/refresh_tick.h"

namespace brivana::ui {

void RefreshTick::increment()
{
    ++_value;
    emit changed(_value);
}

} // namespace brivana::ui
