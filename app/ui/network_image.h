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

    QCoro::Task<std::optional<QImage>> load(QUrl url, RawHeaders headers = {});
    // The image's bytes as served (status 200), through the cache, with no deadline; for
    // callers that decode them their own way. The same address and header rules as load().
    QCoro::Task<std::optional<QByteArray>> loadBytes(QUrl url, RawHeaders headers = {});
    // Decoded and in memory: shown without waiting.
    std::optional<QImage> cached(const QUrl &url) const;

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
    QCoro::Task<std::optional<QImage>> fetch(QUrl url, RawHeaders headers, bool withSession);

    QUrl _origin;
    std::unique_ptr<HttpClient> _http;        // no cookie: the shared disk cache
    std::unique_ptr<HttpClient> _sessionHttp; // with a cookie: a disk cache of its own
    QNetworkDiskCache *_sessionDisk = nullptr;
    mutable QCache<QString, QImage> _memory;
    QSet<QString> _sessionKeys;     // memory entries fetched with a cookie
    quint64 _sessionGeneration = 0; // counts clearSessionImages()
    QSet<QString> _failed;
    // Never removed, so a fetch in flight always has its attempt.
    QHash<QString, std::shared_ptr<SharedAttempt<std::optional<QImage>>>> _inFlight;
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
    const QImage &image() const { return _image; }

signals:
    void stateChanged(State state);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<void> startLoad(QUrl url, RawHeaders headers, quint64 ticket);
    void setState(State s);

    QUrl _url;
    QImage _image;
    State _state = State::Empty;
    Fit _fit = Fit::Cover;
    int _radius = 0;
    QString _fallback;
    qreal _opacity = 1.0;
    quint64 _ticket = 0;
};

} // namespace brivana::ui
