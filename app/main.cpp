// The application library's entry, called by the host once its window exists and the
// platform plug-ins are registered: the start-up sequence, then the root.

#include "brivana_engine/plugins.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "startup/toolkit_translations.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QCoro::Task<void> start(QPointer<QWidget> window)
{
    co_await brivana::runStartup();
    if (!window)
        co_return;
    window->setWindowTitle(QStringLiteral("Brivana App"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new brivana::BrivanaApp(window));
    window->show();
}

// On standard error, and in a message box where a window can be seen.
void reportStartFailure(QWidget *window, const QString &why)
{
    const QString text = QStringLiteral("No se puede iniciar Brivana: ") + why;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(window, QStringLiteral("Brivana"), text);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int brivana_app_run(QWidget *window)
{
    using namespace brivana;
    installToolkitTranslations();
    // A refused address stops here: nothing may run against an empty or unsafe one.
    const auto server = resolveServerConfig(QCoreApplication::arguments(),
                                            QProcessEnvironment::systemEnvironment());
    if (!server.error.isEmpty()) {
        reportStartFailure(window, server.error);
        return 2;
    }
    setCurrentServerConfig(server.config);

    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Colombia));
    if (auto *info = engine::Registry::instance().get<engine::VersionInfo>()) {
        const QString build = info->buildNumber();
        QCoreApplication::setApplicationVersion(info->version() +
                                                (build.isEmpty() ? QString() : u'-' + build));
    }
    AppTheme::registerFonts();
    // Nothing is shown until the sessions are restored.
    start(window);
    return 0;
}
