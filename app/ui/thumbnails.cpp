/*
 * Answers requests for tile-sized pixmaps without waiting: get() returns a cached picture or
 * starts a coroutine, which crops and stores the result and emits arrived() so the caller can ask
 * again. An address leaves the pending set for either the cache or the failed set, and while it is
 * in one of these sets no second load starts.
 */
#include "ui/thumbnails.h"

#include "ui/network_image.h"

#include <QPainter>
#include <QPointer>

namespace brivana::ui {

namespace {
// Enough for several screens of cards.
constexpr int kKept = 600;
} // namespace

Thumbnails::Thumbnails(int side, QObject *parent)
    : Thumbnails(QSize(side, side), parent)
{}

Thumbnails::Thumbnails(QSize size, QObject *parent)
    : QObject(parent)
    , _size(size)
    , _ready(kKept)
{
    _clock.start();
}

std::optional<Thumbnails::Thumb> Thumbnails::get(const QUrl &url, const RawHeaders &headers,
                                                 qreal dpr)
{
    if (const Thumb *t = _ready.object(url))
        return *t;
    if (!_pending.contains(url) && !_failed.contains(url) && ImageLoader::isLoadable(url)) {
        _pending.insert(url);
        _fetch(url, headers, dpr);
    }
    return std::nullopt;
}

void Thumbnails::retryFailed()
{
    _failed.clear();
}

QCoro::Task<void> Thumbnails::_fetch(QUrl url, RawHeaders headers, qreal dpr)
{
    // The load may outlast this object, so no member may be touched after the co_await until this
    // guard has been checked.
    QPointer self(this);
    // Covering the tile, cropped at the centre, at the screen's pixel density.
    const int w = int(std::ceil(_size.width() * dpr));
    const int h = int(std::ceil(_size.height() * dpr));
    const std::optional<QImage> image =
        co_await ImageLoader::instance().load(url, headers, QSize(w, h));
    if (!self)
        co_return;
    _pending.remove(url);
    if (!image || image->isNull()) {
        _failed.insert(url);
        emit arrived(url);
        co_return;
    }
    const QImage scaled =
        image->scaled(w, h, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // The scaled image covers the tile and may overhang on one axis: 400x200 for a 100x100 tile
    // becomes 200x100, and the copy starts at x = 50.
    QPixmap pm =
        QPixmap::fromImage(scaled.copy((scaled.width() - w) / 2, (scaled.height() - h) / 2, w, h));
    pm.setDevicePixelRatio(dpr);
    // The cache owns the Thumb and may evict it once kKept entries are exceeded; get() then
    // fetches that address again.
    _ready.insert(url, new Thumb{pm, now()});
    emit arrived(url);
}

} // namespace brivana::ui
