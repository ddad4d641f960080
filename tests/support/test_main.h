#pragma once

// A Qt Test main that gives each test process its own HOME and XDG folders, so tests
// running side by side never share preferences, caches or keyring paths, and registers the
// platform plug-ins and the application-wide filters as the host and the application do.

#include "brivana_engine/registry.h"
#include "plugins/plugins.h"
#include "ui/wheel_guard.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace brivana::test {

inline void isolateEnvironment(QTemporaryDir &home)
{
    const QByteArray h = home.path().toLocal8Bit();
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace brivana::test

#define BRIVANA_TEST_MAIN(TestClass)                                                               \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        QTemporaryDir home;                                                                        \
        brivana::test::isolateEnvironment(home);                                                   \
        QApplication app(argc, argv);                                                              \
        QStandardPaths::setTestModeEnabled(true);                                                  \
        brivana::host::registerPlugins(brivana::engine::Registry::instance());                     \
        brivana::ui::WheelGuard::install();                                                        \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
