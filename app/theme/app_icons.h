#pragma once

// The application's outline icons (assets/images/icons/*.svg), drawn in a theme colour.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace brivana {

class AppIcons {
public:
    static QString path(const QString &name);
    // The icon in `color`; checkable buttons show it in `checkedColor` when checked.
    static QIcon icon(const QString &name, const QColor &color, const QColor &checkedColor = {});
    // Any icon (its alpha taken as a mask) filled with `color` inside `rect`.
    static void paint(QPainter &painter, const QRectF &rect, const QIcon &icon,
                      const QColor &color);

    // A PNG of the resources, read by the built-in reader (no image plug-in is loaded to
    // probe it) and kept in the pixmap cache.
    static QPixmap bundledPng(const QString &path);
    // The brand's logo for a dark or a light ground.
    static QPixmap logo(bool onDark);
    // Reads that logo ahead, on any thread (start-up does it while the sessions are
    // restored): its pixmap is then made without decoding.
    static void prefetchLogo(bool onDark);
};

} // namespace brivana
