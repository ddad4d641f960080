#include "theme/app_icons.h"

#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace brivana {

namespace {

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
    return QIcon(new TintedSvgEngine(path(name), color, checkedColor));
}

QPixmap AppIcons::bundledPng(const QString &path)
{
    QPixmap pixmap;
    if (QPixmapCache::find(path, &pixmap))
        return pixmap;
    QImageReader reader(path, "png");
    // Probing by content would load every image plug-in first.
    reader.setAutoDetectImageFormat(false);
    pixmap = QPixmap::fromImage(reader.read());
    if (!pixmap.isNull())
        QPixmapCache::insert(path, pixmap);
    return pixmap;
}

void AppIcons::paint(QPainter &painter, const QRectF &rect, const QIcon &icon, const QColor &color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize px(std::lround(rect.width() * dpr), std::lround(rect.height() * dpr));
    if (icon.isNull() || px.isEmpty())
        return;
    // The pixmap for the device's pixel ratio (not the application's, applied twice).
    QImage shape = icon.pixmap(rect.size().toSize(), dpr).toImage();
    if (shape.size() != px)
        shape = shape.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage image = tintedImage(shape, color);
    image.setDevicePixelRatio(dpr);
    painter.drawImage(rect, image);
}

} // namespace brivana
