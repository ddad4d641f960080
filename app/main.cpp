// The application library's entry, called by the host once its window exists and the
// platform plug-ins are registered: the start-up sequence, then the root.

#include "brivana_engine/plugins.h"
#include "startup/brivana_app.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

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

} // namespace

extern "C" __attribute__((visibility("default"))) int brivana_app_run(QWidget *window)
{
    using namespace brivana;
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
