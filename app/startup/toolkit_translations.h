#pragma once

// Qt's own texts (context menus, standard dialogs) in Spanish: the system's qtbase_es
// catalogue, else the copy built into the application.

#include <QString>

namespace brivana {

// Installs the catalogue on the application once; returns where it was loaded from, or an
// empty text when none could be loaded.
QString installToolkitTranslations();

} // namespace brivana
