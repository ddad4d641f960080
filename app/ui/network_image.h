#pragma once

// Network images: one loader with an on-disk cache and a memory cache, and a widget that
// shows a placeholder while loading, an error icon on failure and fades the image in.
// Only http and https addresses are loaded; request headers (the staff session) are sent
// only to the trusted origin, never to another host. One fetch per address at a time, and an
// address that failed is not fetched again until a refresh asks for it.

#include "services/http_client.h"
#include "services/shared_attempt.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkDiskCache;

namespace brivana::ui {

class ImageLoader : public QObject {
    Q_OBJECT
public:
    static ImageLoader &instance();
    explicit ImageLoader(const ServerConfig &config, const QString &cacheDir);
    ~ImageLoader() override;

    // Read and decoded off the user-interface thread. `cover`, in device pixels: decoded no
    // larger than needed to cover it, keeping the aspect ratio and never enlarged; empty: at
    // full size.
    QCoro::Task<std::optional<QImage>> load(QUrl url, RawHeaders headers = {}, QSize cover = {});
    // The image's bytes as served (status 200), through the cache, with no deadline; for
    // callers that decode them their own way. The same address and header rules as load().
    QCoro::Task<std::optional<QByteArray>> loadBytes(QUrl url, RawHeaders headers = {});
    // Decoded for that size and in memory: shown without waiting.
    std::optional<QImage> cached(const QUrl &url, QSize cover = {}) const;

    static bool isLoadable(const QUrl &url);
    // The headers that may go to this address: all of them for the trusted origin, none
    // elsewhere.
    RawHeaders headersFor(const QUrl &url, const RawHeaders &headers) const;

    // Addresses that failed are fetched again from now on (a pull-to-refresh, F5).
    void retryFailed();
    // Forgets, on disk and in memory, every image fetched with a session cookie (staff
    // sign-out); images fetched without one stay.
    void clearSessionImages();
    QString sessionCacheDirectory() const;

    static constexpr qint64 kMaxImageBytes = 20 * 1024 * 1024;

private:
    QCoro::Task<std::optional<QImage>> fetch(QUrl url, RawHeaders headers, bool withSession,
                                             QSize cover);
    // The bytes as served, from the disk cache (read on a worker) or the network.
    QCoro::Task<std::optional<QByteArray>>
    _fetchBytes(QUrl url, RawHeaders headers, bool withSession, std::chrono::milliseconds deadline);

    QUrl _origin;
    std::unique_ptr<HttpClient> _http;        // no cookie: the shared disk cache
    std::unique_ptr<HttpClient> _sessionHttp; // with a cookie: a disk cache of its own
    QNetworkDiskCache *_sessionDisk = nullptr;
    mutable QCache<QString, QImage> _memory;
    QSet<QString> _sessionKeys;     // memory entries fetched with a cookie
    quint64 _sessionGeneration = 0; // counts clearSessionImages()
    QSet<QString> _failed;
    // Never removed, so a fetch in flight always has its attempt: one decode per address and
    // size, one download per address whatever the sizes asked for.
    QHash<QString, std::shared_ptr<SharedAttempt<std::optional<QImage>>>> _inFlight;
    QHash<QString, std::shared_ptr<SharedAttempt<std::optional<QByteArray>>>> _bytesInFlight;
};

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Cover, Contain };
    enum class State { Empty, Loading, Loaded, Failed };

    explicit NetworkImage(QWidget *parent = nullptr);

    void setSource(const QUrl &url, const RawHeaders &headers = {});
    void setFit(Fit fit);
    void setRadius(int radius);
    // Painted while there is no image and on failure when set (e.g. initials).
    void setFallbackText(const QString &text);

    State state() const { return _state; }
    // As decoded: no larger than needed to cover the widget at its pixel ratio.
    const QImage &image() const { return _image; }

signals:
    void stateChanged(State state);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // Draws the image fitted to the widget at whole device pixels, scaled once per size.
    void drawFitted(QPainter &p);

private:
    QCoro::Task<void> startLoad(QUrl url, RawHeaders headers, quint64 ticket, QSize cover,
                                bool fade);
    void setState(State s);
    // The widget's size in device pixels: what the image has to cover.
    QSize _cover() const;
    void _begin();

    QUrl _url;
    RawHeaders _headers;
    QImage _image;
    QSize _decodedFor;       // the size `_image` was decoded to cover
    bool _sizeFirst = false; // waiting for a size before loading
    bool _regrow = false;    // a sharper decode for a larger size is due
    QImage _fitted;          // `_image` scaled to the widget
    QSize _fittedFor;
    Fit _fittedFit = Fit::Cover;
    State _state = State::Empty;
    Fit _fit = Fit::Cover;
    int _radius = 0;
    QString _fallback;
    qreal _opacity = 1.0;
    quint64 _ticket = 0;
};

} // namespace brivana::ui
