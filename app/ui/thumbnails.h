#pragma once

// Thumbnails for the list grids: each address fetched once through the image loader, kept
// scaled to the tile, with the moment it arrived (for the fade-in). A failed address is
// not asked for again until retryFailed() (a pull-to-refresh or F5).

#include "services/http_client.h"

#include <QCache>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace brivana::ui {

class Thumbnails : public QObject {
    Q_OBJECT
public:
    struct Thumb {
        QPixmap pixmap;
        qint64 arrivedAt = 0; // ms on clock()
    };

    // `side`: the tile's side in device-independent pixels.
    explicit Thumbnails(int side, QObject *parent = nullptr);
    // A tile of this size (a portrait card).
    explicit Thumbnails(QSize size, QObject *parent = nullptr);

    // The picture when it has arrived; otherwise starts fetching it (once) and gives none.
    std::optional<Thumb> get(const QUrl &url, const RawHeaders &headers, qreal dpr);
    bool failed(const QUrl &url) const { return _failed.contains(url); }
    void retryFailed();
    // Milliseconds since this object was made: the time base of `arrivedAt`.
    qint64 now() const { return _clock.elapsed(); }

signals:
    void arrived(const QUrl &url);

private:
    QCoro::Task<void> _fetch(QUrl url, RawHeaders headers, qreal dpr);

    QSize _size;
    QCache<QUrl, Thumb> _ready;
    QSet<QUrl> _pending;
    QSet<QUrl> _failed;
    QElapsedTimer _clock;
};

} // namespace brivana::ui
