/*
 * Draws a tile with an inset child image that stays hidden until it reports Loaded; paintEvent
 * picks frame or initials by that child's visibility. With an empty URL no child is made, so the
 * initials stay for good.
 */
#include "widgets/thumb.h"

#include "theme/app_theme.h"
#include "ui/network_image.h"
#include "widgets/card_paint.h"

#include <QPainter>

namespace brivana {

Thumb::Thumb(const QUrl &url, const RawHeaders &headers, const QString &nombre, QWidget *parent)
    : QWidget(parent)
    , _iniciales(initialsOf(nombre))
{
    using namespace CardMetrics;
    setObjectName(QStringLiteral("thumb"));
    setFixedSize(thumbSize, thumbSize);
    if (url.isEmpty())
        return;
    _image = new ui::NetworkImage(this);
    _image->setObjectName(QStringLiteral("thumbImage"));
    _image->setGeometry(thumbImageInset, thumbImageInset, thumbSize - 2 * thumbImageInset,
                        thumbSize - 2 * thumbImageInset);
    _image->setRadius(thumbImageRadius);
    _image->setFit(ui::NetworkImage::Fit::Cover);
    _image->hide();
    connect(_image, &ui::NetworkImage::stateChanged, this, [this](ui::NetworkImage::State s) {
        _image->setVisible(s == ui::NetworkImage::State::Loaded);
        update();
    });
    // Comes after the connect, so that a state change made while the source is being set is not
    // missed.
    _image->setSource(url, headers);
}

void Thumb::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (_image && _image->isVisible())
        paintThumbFrame(p, rect());
    else
        paintThumbFallback(p, rect(), _iniciales, AppTheme::of(this), font());
}

} // namespace brivana
