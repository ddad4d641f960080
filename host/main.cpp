// The desktop host: starts the application loop, creates the one window, registers the
// native side of the platform plug-ins and then loads the application library from its
// place beside this program and runs it. It holds no application logic and does not link
// the application library.

#include "main_window.h"
#include "plugins/plugins.h"

#include "brivana_engine/registry.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <cstdio>

namespace {

using AppEntry = int (*)(QWidget *window);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brivana"));
    QApplication::setOrganizationName(QStringLiteral("Brivana"));
    QApplication::setQuitOnLastWindowClosed(true);

    brivana::host::MainWindow window;
    brivana::host::registerPlugins(brivana::engine::Registry::instance());

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("App")));
    const auto entry = reinterpret_cast<AppEntry>(library.resolve("brivana_app_run"));
    if (!entry) {
        std::fprintf(stderr, "No se pudo cargar la aplicación: %s\n",
                     qPrintable(library.errorString()));
        return 1;
    }
    const int started = entry(&window);
    if (started != 0)
        return started;
    return QApplication::exec();
}
