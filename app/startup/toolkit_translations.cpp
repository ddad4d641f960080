/*
 * Tries the system's translation folder first and the built-in resource second, remembering the
 * path that worked.
 */
#include "startup/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace brivana {

QString installToolkitTranslations()
{
    // Stays empty after a failure, so the next call tries again.
    static QString loadedFrom;
    if (!loadedFrom.isEmpty())
        return loadedFrom;
    // Installing does not pass ownership; the application, as parent, keeps the translator alive.
    auto *translator = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_es");
    for (const QString &dir :
         {QLibraryInfo::path(QLibraryInfo::TranslationsPath), QStringLiteral(":/translations")}) {
        if (translator->load(name, dir)) {
            QCoreApplication::installTranslator(translator);
            loadedFrom = translator->filePath();
            return loadedFrom;
        }
    }
    delete translator;
    qWarning("No se encontraron las traducciones de Qt (%s)", qPrintable(name));
    return {};
}

} // namespace brivana
