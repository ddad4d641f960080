#pragma once

#include "services/pref_keys.h"
#include "services/preferences.h"

#include <QString>

namespace brivana {

// The agency's city, a setting of the deployment: the sign-in screen, the settings footer and
// the portal name the same one.
inline QString ciudadAgencia()
{
    return Preferences::instance().getString(pref::kCiudad).value_or(QStringLiteral("Medellín"));
}

} // namespace brivana
