#include "theme/app_icons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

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

class TintedSvgEngine : public QIconEngine {
public:
    TintedSvgEngine(const QString &file, const QColor &color, const QColor &checked)
        : _file(file)
        , _color(color)
        , _checked(checked.isValid() ? checked : color)
    {}

    QIconEngine *clone() const override { return new TintedSvgEngine(_file, _color, _checked); }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize px(std::lround(rect.width() * dpr), std::lround(rect.height() * dpr));
        if (px.isEmpty())
            return;
        QImage mask(px, QImage::Format_ARGB32_Premultiplied);
        mask.fill(Qt::transparent);
        {
            QSvgRenderer svg(_file);
            QPainter p(&mask);
            svg.render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
        }
        QColor c = state == QIcon::On ? _checked : _color;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38);
        QImage image = tintedImage(mask, c);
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
    QString _file;
    QColor _color;
    QColor _checked;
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

void AppIcons::paint(QPainter &painter, const QRectF &rect, const QIcon &icon, const QColor &color)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize px(std::lround(rect.width() * dpr), std::lround(rect.height() * dpr));
    if (icon.isNull() || px.isEmpty())
        return;
    QImage image = tintedImage(icon.pixmap(px).toImage().scaled(px), color);
    image.setDevicePixelRatio(dpr);
    painter.drawImage(rect, image);
}

} // namespace brivana
