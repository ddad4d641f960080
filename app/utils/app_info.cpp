/*
 * Splits the application's version string into version and build, keeps both in one function-local
 * static, and formats them as a label. Until cargar() has stored something, readers see the
 * defaults.
 */
#include "utils/app_info.h"

#include <QCoreApplication>

namespace brivana {

namespace {

struct Textos {
    QString version = QStringLiteral("1.0.0");
    QString build;
};

Textos &textos()
{
    static Textos t;
    return t;
}

} // namespace

QString AppInfo::version()
{
    return textos().version;
}

QString AppInfo::build()
{
    return textos().build;
}

void AppInfo::cargar()
{
    const QString completa = QCoreApplication::applicationVersion().trimmed();
    // Splitting at the last dash lets the version contain dashes itself: "1.2.0-beta-45" gives
    // "1.2.0-beta" and "45".
    const qsizetype guion = completa.lastIndexOf(u'-');
    const QString version = (guion < 0 ? completa : completa.left(guion)).trimmed();
    const QString build = guion < 0 ? QString() : completa.mid(guion + 1).trimmed();
    if (version.isEmpty())
        return;
    textos() = {version, build};
}

QString AppInfo::etiqueta()
{
    return etiqueta(textos().version, textos().build);
}

QString AppInfo::etiqueta(const QString &version, const QString &build)
{
    if (build.isEmpty())
        return version;
    return version + QStringLiteral(" (") + build + u')';
}

} // namespace brivana
