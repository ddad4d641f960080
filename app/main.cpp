// The application library's entry, called by the host once its window exists and the
// platform plug-ins are registered: the start-up sequence, then the root.

#include "brivana_engine/plugins.h"
#include "services/data_cache.h"
#include "services/server_config.h"
#include "startup/brivana_app.h"
#include "startup/toolkit_translations.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/list_section.h"
#include "ui/wheel_guard.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Monotonic nanoseconds, the clock a benchmark reads too.
qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Ends the program once the window has painted its first frame, or its first frame with the
// rows of a list: start-up is then timed as a whole process (`--quit-after-first-frame`,
// `--quit-after-list-painted`, or BRIVANA_QUIT_AFTER_FIRST_FRAME=1). On standard error it
// says when that frame was painted and when the quit was asked for, on the monotonic clock
// ("painted NS", "quit NS").
class QuitAfterFirstFrame : public QObject {
public:
    enum class Frame { None, First, ListRows };

    static Frame wanted()
    {
        const QStringList args = QCoreApplication::arguments();
        if (args.contains(QStringLiteral("--quit-after-list-painted")))
            return Frame::ListRows;
        if (args.contains(QStringLiteral("--quit-after-first-frame")) ||
            qEnvironmentVariableIntValue("BRIVANA_QUIT_AFTER_FIRST_FRAME") == 1)
            return Frame::First;
        return Frame::None;
    }

    // Watches the whole application: the window itself gets no paint event when its
    // content covers it.
    QuitAfterFirstFrame(QWidget *window, Frame frame)
        : QObject(window)
        , _window(window)
        , _frame(frame)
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
            static_cast<QWidget *>(watched)->window() == _window &&
            _counts(static_cast<QWidget *>(watched))) {
            _quitPosted = true;
            std::fprintf(stderr, "painted %lld\n", monotonicNs());
            // Posted: the frame is flushed before the loop comes back to this, and first
            // among the posted events.
            QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit),
                                        Qt::HighEventPriority);
            std::fprintf(stderr, "quit %lld\n", monotonicNs());
        }
        return false;
    }

private:
    // The viewport of a list section's grid that has rows.
    bool _counts(QWidget *painted) const
    {
        if (_frame == Frame::First)
            return true;
        auto *view = qobject_cast<QAbstractItemView *>(painted->parentWidget());
        if (!view || view->viewport() != painted || !view->model() ||
            view->model()->rowCount() == 0)
            return false;
        for (QWidget *w = view->parentWidget(); w; w = w->parentWidget())
            if (auto *section = qobject_cast<brivana::ui::ListSection *>(w))
                return section->grid() == view;
        return false;
    }

    QWidget *_window;
    Frame _frame;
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

// At the application object's end, before its teardown. A worker still at work (a list read
// or indexed, the fonts' registration, the logo's read, another job of the shared pool) must
// not meet the teardown of what it may use, and is not waited for: the process then ends
// here. The cache writes are done first either way.
void endWithoutTheWorkers()
{
    brivana::DataCache::finishWrites();
    if (!brivana::ui::ListSection::workInProgress() &&
        QThreadPool::globalInstance()->waitForDone(0))
        return;
    std::fflush(nullptr);
    std::_Exit(0);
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
    if (const auto frame = QuitAfterFirstFrame::wanted(); frame != QuitAfterFirstFrame::Frame::None)
        new QuitAfterFirstFrame(window, frame);
    // Nothing is shown until the sessions are restored. Meanwhile the fonts are registered
    // and the logo of the first screens is read, each on a worker. The sign-in screen may
    // come before the fonts, and a quit with it: neither is waited for then.
    QThreadPool::globalInstance()->start([] { AppIcons::prefetchLogo(true); });
    QFuture<void> fonts = QtConcurrent::run([] { AppTheme::registerScreenFonts(); });
    qAddPostRoutine(endWithoutTheWorkers);
    start(window, fonts);
    return 0;
}
