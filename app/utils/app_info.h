#pragma once

// The application's version and build number, read once at start-up for the settings
// screens.

#include <QString>

namespace brivana {

class AppInfo {
public:
    // "1.0.0" and no build until cargar() succeeds.
    static QString version();
    static QString build();

    // Reads QCoreApplication::applicationVersion(). Start-up sets it as "<version>-<build>":
    // the text after the last "-" is the build number, the rest the version; without a
    // "-" there is no build number. An empty version (nothing set, or a bare "-<build>")
    // leaves the stored texts as they were.
    static void cargar();

    // "1.2.0 (45)", or "1.2.0" without a build number.
    static QString etiqueta();
    static QString etiqueta(const QString &version, const QString &build);
};

} // namespace brivana
