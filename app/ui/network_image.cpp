#include "ui/network_image.h"

#include "brivana_engine/plugins.h"
#include "services/auth_service.h"
#include "services/server_config.h"
#include "ui/colors.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

namespace brivana::ui {

namespace {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool carriesCookie(const RawHeaders &headers)
{
    for (const auto &h : headers)
        if (h.first.compare("Cookie", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QNetworkDiskCache *attachDiskCache(HttpClient &http, const QString &dir)
{
    auto *disk = new QNetworkDiskCache(http.manager());
    disk->setCacheDirectory(dir);
    disk->setMaximumCacheSize(200 * 1024 * 1024);
    http.manager()->setCache(disk);
    return disk;
}

std::optional<QImage> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        return std::nullopt;
    return img;
}

// The body of a cached 200 reply, read by a cache object of its own on the thread that calls
// it: the manager's cache reads a whole entry on the user-interface thread, and a camera's
// photo is megabytes. None when there is no such entry.
std::optional<QByteArray> readCached(const QString &dir, const QUrl &url, qint64 maxBytes)
{
    QNetworkDiskCache disk;
    disk.setCacheDirectory(dir);
    const QNetworkCacheMetaData meta = disk.metaData(url);
    if (!meta.isValid() || !meta.saveToDisk() ||
        meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    const std::unique_ptr<QIODevice> data(disk.data(url));
    if (!data || data->size() > maxBytes)
        return std::nullopt;
    return data->readAll();
}

// Threads of their own, so that work queued on the global pool never holds a fetch back.
QThreadPool &cacheReaders()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

} // namespace

ImageLoader &ImageLoader::instance()
{
    static ImageLoader *loader = [] {
        auto *l = new ImageLoader(currentServerConfig(), [] {
            if (auto *db = engine::Registry::instance().get<engine::SqlDatabase>())
                return db->imageCacheDirectory();
            return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                   QStringLiteral("/images");
        }());
        // The staff session's photos go with it at sign-out.
        auto &auth = AuthService::instance();
        auto signedIn = std::make_shared<bool>(auth.hasSession());
        QObject::connect(&auth, &AuthService::changed, l, [l, &auth, signedIn] {
            const bool now = auth.hasSession();
            if (*signedIn && !now)
                l->clearSessionImages();
            *signedIn = now;
        });
        return l;
    }();
    return *loader;
}

ImageLoader::ImageLoader(const ServerConfig &config, const QString &cacheDir)
    : _origin(config.baseUrl)
    , _http(std::make_unique<HttpClient>(config))
    , _sessionHttp(std::make_unique<HttpClient>(config))
    , _memory(64 * 1024 * 1024)
{
    attachDiskCache(*_http, cacheDir);
    _sessionDisk = attachDiskCache(*_sessionHttp, cacheDir + QStringLiteral("/sesion"));
}

QString ImageLoader::sessionCacheDirectory() const
{
    return _sessionDisk->cacheDirectory();
}

void ImageLoader::retryFailed()
{
    _failed.clear();
}

void ImageLoader::clearSessionImages()
{
    _sessionDisk->clear();
    for (const QString &key : std::as_const(_sessionKeys))
        _memory.remove(key);
    _sessionKeys.clear();
    _failed.clear();
    ++_sessionGeneration;
}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::isLoadable(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (s == QLatin1String("https") || s == QLatin1String("http"));
}

RawHeaders ImageLoader::headersFor(const QUrl &url, const RawHeaders &headers) const
{
    return sameOrigin(url, _origin) ? headers : RawHeaders();
}

std::optional<QImage> ImageLoader::cached(const QUrl &url) const
{
    if (const QImage *img = _memory.object(url.toString()))
        return *img;
    return std::nullopt;
}

QCoro::Task<std::optional<QImage>> ImageLoader::load(QUrl url, RawHeaders headers)
{
    if (!isLoadable(url))
        co_return std::nullopt;
    if (auto img = cached(url))
        co_return img;
    const RawHeaders sent = headersFor(url, headers);
    const bool withSession = carriesCookie(sent);
    const QString key = url.toString() + (withSession ? QStringLiteral(" s") : QString());
    if (_failed.contains(key))
        co_return std::nullopt;
    auto &attempt = _inFlight[key];
    if (!attempt)
        attempt = std::make_shared<SharedAttempt<std::optional<QImage>>>();
    const auto keep = attempt;
    const auto start = [this, url, sent, withSession] { return fetch(url, sent, withSession); };
    co_return co_await keep->join(start);
}

QCoro::Task<std::optional<QByteArray>> ImageLoader::loadBytes(QUrl url, RawHeaders headers)
{
    if (!isLoadable(url))
        co_return std::nullopt;
    HttpRequest req;
    req.url = url;
    req.headers = headersFor(url, headers);
    req.preferCache = true;
    req.followRedirects = true;
    req.maxBodyBytes = kMaxImageBytes;
    const bool withSession = carriesCookie(req.headers);
    HttpClient &http = withSession ? *_sessionHttp : *_http;
    // As the manager would serve it (PreferCache), but read on a worker.
    const QString dir = static_cast<QNetworkDiskCache *>(http.manager()->cache())->cacheDirectory();
    const quint64 generation = _sessionGeneration;
    QFuture<std::optional<QByteArray>> read =
        QtConcurrent::run(&cacheReaders(), readCached, dir, url, kMaxImageBytes);
    std::optional<QByteArray> hit = co_await read;
    if (hit && !(withSession && generation != _sessionGeneration))
        co_return hit;
    const HttpResult res = co_await http.send(req);
    if (!res || res.reply->status != 200)
        co_return std::nullopt;
    co_return res.reply->body;
}

QCoro::Task<std::optional<QImage>> ImageLoader::fetch(QUrl url, RawHeaders headers,
                                                      bool withSession)
{
    HttpRequest req;
    req.url = url;
    req.headers = headers;
    req.preferCache = true;
    req.followRedirects = true;
    req.deadline = std::chrono::seconds(30);
    req.maxBodyBytes = kMaxImageBytes;
    HttpClient &http = withSession ? *_sessionHttp : *_http;
    const quint64 generation = _sessionGeneration;
    const HttpResult res = co_await http.send(req);
    if (withSession && generation != _sessionGeneration) {
        // Cleared while it was arriving: nothing of it stays.
        _sessionDisk->remove(url);
        co_return std::nullopt;
    }
    const QString key = url.toString() + (withSession ? QStringLiteral(" s") : QString());
    std::optional<QImage> img;
    if (res && res.reply->status == 200)
        img = decode(res.reply->body);
    if (!img) {
        _failed.insert(key);
        co_return std::nullopt;
    }
    _memory.insert(url.toString(), new QImage(*img), std::max<qsizetype>(1, img->sizeInBytes()));
    if (withSession)
        _sessionKeys.insert(url.toString());
    co_return img;
}

NetworkImage::NetworkImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void NetworkImage::setFit(Fit fit)
{
    _fit = fit;
    update();
}

void NetworkImage::setRadius(int radius)
{
    _radius = radius;
    update();
}

void NetworkImage::setFallbackText(const QString &text)
{
    _fallback = text;
    update();
}

void NetworkImage::setState(State s)
{
    if (_state == s)
        return;
    _state = s;
    update();
    emit stateChanged(s);
}

void NetworkImage::setSource(const QUrl &url, const RawHeaders &headers)
{
    if (url == _url && _state != State::Failed && _state != State::Empty)
        return;
    _url = url;
    _image = QImage();
    const quint64 ticket = ++_ticket;
    if (url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    if (!ImageLoader::isLoadable(url)) {
        setState(State::Failed);
        return;
    }
    if (auto img = ImageLoader::instance().cached(url)) {
        _image = *img;
        _opacity = 1.0;
        setState(State::Loaded);
        return;
    }
    setState(State::Loading);
    startLoad(url, headers, ticket);
}

QCoro::Task<void> NetworkImage::startLoad(QUrl url, RawHeaders headers, quint64 ticket)
{
    QPointer<NetworkImage> self(this);
    auto img = co_await ImageLoader::instance().load(url, headers);
    if (!self || ticket != _ticket)
        co_return;
    if (!img) {
        setState(State::Failed);
        co_return;
    }
    _image = *img;
    _opacity = 0.0;
    setState(State::Loaded);
    auto *fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(200);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        update();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    QPainterPath clip;
    clip.addRoundedRect(r, _radius, _radius);
    p.setClipPath(clip);

    QColor placeholder = onSurfaceColor(this);
    placeholder.setAlphaF(0.08);
    if (_state != State::Loaded || _opacity < 1.0)
        p.fillRect(r, placeholder);

    if (_state == State::Loaded && !_image.isNull()) {
        QSizeF size = _image.size();
        size.scale(r.size(),
                   _fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.setOpacity(_opacity);
        p.drawImage(target, _image);
        return;
    }
    QColor ink = onSurfaceColor(this);
    ink.setAlphaF(0.45);
    p.setPen(ink);
    if (!_fallback.isEmpty()) {
        QFont f = font();
        f.setPixelSize(std::max(10, int(std::min(r.width(), r.height()) * 0.32)));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, _fallback);
        return;
    }
    if (_state == State::Failed) {
        // A broken-image mark: a framed picture with a slash.
        const qreal s = std::min(r.width(), r.height()) * 0.3;
        const QRectF icon(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        p.setPen(QPen(ink, std::max(1.5, s / 12)));
        p.drawRoundedRect(icon, s / 8, s / 8);
        p.drawLine(icon.topLeft() + QPointF(s * 0.2, s * 0.8),
                   icon.topLeft() + QPointF(s * 0.8, s * 0.2));
    }
}

} // namespace brivana::ui
