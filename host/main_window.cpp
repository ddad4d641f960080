/*
 * Gives the host's window its title, smallest size and centred starting place.
 */
#include "main_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace brivana::host {

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Brivana"));
    setMinimumSize(360, 560);
    // A comfortable start: most of the screen, at most 1280 by 860.
    const QRect avail = QGuiApplication::primaryScreen()
                            ? QGuiApplication::primaryScreen()->availableGeometry()
                            : QRect(0, 0, 1280, 860);
    // A 1920 by 1080 area gives 1728 by 972, so the caps apply; 1000 by 800 gives 900 by 720.
    const QSize size(std::min(1280, avail.width() * 9 / 10),
                     std::min(860, avail.height() * 9 / 10));
    resize(size);
    move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace brivana::host
