// The application library's entry, called by the host once its window exists and the
// platform plug-ins are registered: the start-up sequence, then the root.

#include "brivana_engine/plugins.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "startup/toolkit_translations.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/wheel_guard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

// Ends the program once the window has painted its first frame: start-up is then timed as
// a whole process (`--quit-after-first-frame` or BRIVANA_QUIT_AFTER_FIRST_FRAME=1).
class QuitAfterFirstFrame : public QObject {
public:
    static bool wanted()
    {
        return QCoreApplication::arguments().contains(QStringLiteral("--quit-after-first-frame")) ||
               qEnvironmentVariableIntValue("BRIVANA_QUIT_AFTER_FIRST_FRAME") == 1;
    }

    // Watches the whole application: the window itself gets no paint event when its
    // content covers it.
    explicit QuitAfterFirstFrame(QWidget *window)
        : QObject(window)
        , _window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (_quitPosted) {
            // The loop ends with this batch of events: what was queued behind the frame (a
            // reply that came in meanwhile) is dropped rather than timed with it.
            if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
                QCoreApplication::instance()->removeEventFilter(this);
                QCoreApplication::removePostedEvents(nullptr);
            }
            return false;
        }
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == _window) {
            _quitPosted = true;
            // Posted: the frame is flushed before the loop comes back to this, and first
            // among the posted events.
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit),
                                        Qt::HighEventPriority);
        }
        return false;
    }

private:
    QWidget *_window;
    bool _quitPosted = false;
};

// `fonts`: their registration, on a worker meanwhile.
QCoro::Task<void> start(QPointer<QWidget> window, QFuture<void> fonts)
{
    QCoro::Task<void> restoring = brivana::runStartup();
    if (!window)
        co_return;
    window->setWindowTitle(QStringLiteral("Brivana App"));
    if (co_await brivana::BrivanaApp::fill(window, std::move(restoring), std::move(fonts)))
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
    ui::WheelGuard::install();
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
    if (QuitAfterFirstFrame::wanted())
        new QuitAfterFirstFrame(window);
    // Nothing is shown until the sessions are restored. Meanwhile the fonts are registered
    // and the logo of the first screens is read, each on a worker. The sign-in screen may
    // come before the fonts, and a quit with it: both end before the application object.
    QFuture<void> logo = QtConcurrent::run([] { AppIcons::prefetchLogo(true); });
    QFuture<void> fonts = QtConcurrent::run([] { AppTheme::registerScreenFonts(); });
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [logo, fonts]() mutable {
                         logo.waitForFinished();
                         fonts.waitForFinished();
                     });
    start(window, fonts);
    return 0;
}
