#include "theme/app_icons.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <unordered_map>

namespace brivana {

namespace {

QString logoPath(bool onDark)
{
    return onDark ? QStringLiteral(":/assets/images/brivana_logo_white.png")
                  : QStringLiteral(":/assets/images/brivana_logo.png");
}

QImage readPng(const QString &path)
{
    QImageReader reader(path, "png");
    // Probing by content would load every image plug-in first.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

// Images read ahead on another thread, until their pixmap is made; one read after its
// pixmap was made is dropped.
struct Prefetched {
    QMutex lock;
    QHash<QString, QImage> images;
    QSet<QString> made;
};

Prefetched &prefetched()
{
    static Prefetched p;
    return p;
}

QImage tintedImage(const QImage &mask, const QColor &color)
{
    QImage image = mask.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    return image;
}

// The icon's shape rendered once per size and tinted per colour; the parsed file is shared
// by the engine's clones.
class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(const QString &file, const QColor &color, const QColor &checked)
        : _file(file)
        , _color(color)
        , _checked(checked.isValid() ? checked : color)
    {}

    QIconEngine *clone() const override
    {
        auto *copy = new TintedSvgEngine(_file, _color, _checked);
        copy->_svg = _svg;
        return copy;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize px(std::lround(rect.width() * dpr), std::lround(rect.height() * dpr));
        if (px.isEmpty())
            return;
        QColor c = state == QIcon::On ? _checked : _color;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38);
        if (_tinted.size() != px || _tintedColor != c) {
            _tinted = tintedImage(_mask(px), c);
            _tintedColor = c;
        }
        QImage image = _tinted;
        image.setDevicePixelRatio(dpr);
        painter->drawImage(QRectF(rect), image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        // A button squeezed to nothing asks for an empty one: nothing to paint on.
        if (size.isEmpty())
            return {};
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QString key() const override { return QStringLiteral("brivana-tinted-svg"); }

private:
    QImage _mask(const QSize &px)
    {
        if (!_svg)
            _svg = std::make_shared<QSvgRenderer>(_file);
        QImage mask(px, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        QPainter p(&mask);
        _svg->render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
        return mask;
    }

    QString _file;
    QColor _color;
    QColor _checked;
    std::shared_ptr<QSvgRenderer> _svg;
    QImage _tinted; // the last size and colour painted
    QColor _tintedColor;
};

} // namespace

QString AppIcons::path(const QString &name)
{
    return QStringLiteral(":/assets/images/icons/%1.svg").arg(name);
}

QIcon AppIcons::icon(const QString &name, const QColor &color, const QColor &checkedColor)
{
    // Painted cards ask for the same few icons on every frame: each is parsed and drawn once.
    // The names and theme colours are few, so the table stays small.
    static QHash<QString, QIcon> made;
    const QString key = name + u'|' + QString::number(color.rgba(), 16) + u'|' +
                        QString::number(checkedColor.isValid() ? checkedColor.rgba() : 0, 16);
    auto it = made.constFind(key);
    if (it != made.constEnd())
        return *it;
    if (made.size() > 1024)
        made.clear();
    QIcon icon(new TintedSvgEngine(path(name), color, checkedColor));
    made.insert(key, icon);
    return icon;
}

QPixmap AppIcons::bundledPng(const QString &path)
{
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    QImage image;
    {
        Prefetched &ahead = prefetched();
        const QMutexLocker locked(&ahead.lock);
        image = ahead.images.take(path);
        ahead.made.insert(path);
    }
    pixmap = QPixmap::fromImage(image.isNull() ? readPng(path) : std::move(image));
    if (!pixmap.isNull())
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

QPixmap AppIcons::logo(bool onDark)
{
    return bundledPng(logoPath(onDark));
}

void AppIcons::prefetchLogo(bool onDark)
{
    const QString path = logoPath(onDark);
    QImage image = readPng(path);
    Prefetched &ahead = prefetched();
    const QMutexLocker locked(&ahead.lock);
    if (!ahead.made.contains(path))
        ahead.images.insert(path, std::move(image));
}

void AppIcons::paint(QPainter &painter, const QRectF &rect, const QIcon &icon, const QColor &color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize px(std::lround(rect.width() * dpr), std::lround(rect.height() * dpr));
    if (icon.isNull() || px.isEmpty())
        return;
    // The tinted image of the last few icons, sizes and colours painted.
    struct Key {
        qint64 icon;
        int w, h;
        QRgb color;
        qreal dpr;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const noexcept
        {
            return qHashMulti(0, k.icon, k.w, k.h, k.color, k.dpr);
        }
    };
    static std::unordered_map<Key, QImage, KeyHash> tinted;
    const Key key{icon.cacheKey(), px.width(), px.height(), color.rgba(), dpr};
    auto it = tinted.find(key);
    if (it == tinted.end()) {
        if (tinted.size() > 512)
            tinted.clear();
        // The pixmap for the device's pixel ratio (not the application's, applied twice).
        QImage shape = icon.pixmap(rect.size().toSize(), dpr).toImage();
        if (shape.size() != px)
            shape = shape.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QImage image = tintedImage(shape, color);
        image.setDevicePixelRatio(dpr);
        it = tinted.emplace(key, std::move(image)).first;
    }
    painter.drawImage(rect, it->second);
}

} // namespace brivana
