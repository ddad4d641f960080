#pragma once

// Network images: one loader with an on-disk cache and a memory cache, and a widget that
// shows a placeholder while loading, an error icon on failure and fades the image in.
// Only http and https addresses are loaded; request headers (the staff session) are sent
// only to the trusted origin, never to another host.

#include "services/http_client.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace brivana::ui {

class ImageLoader : public QObject {
    Q_OBJECT
public:
    static ImageLoader &instance();
    explicit ImageLoader(const ServerConfig &config, const QString &cacheDir);
    ~ImageLoader() override;

    QCoro::Task<std::optional<QImage>> load(QUrl url, RawHeaders headers = {});
    // Decoded and in memory: shown without waiting.
    std::optional<QImage> cached(const QUrl &url) const;

    static bool isLoadable(const QUrl &url);
    // The headers that may go to this address: all of them for the trusted origin, none
    // elsewhere.
    RawHeaders headersFor(const QUrl &url, const RawHeaders &headers) const;

private:
    QCoro::Task<std::optional<QImage>> fetch(QUrl url, RawHeaders headers);

    QUrl _origin;
    std::unique_ptr<HttpClient> _http;
    mutable QCache<QString, QImage> _memory;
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
