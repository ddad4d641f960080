/*
 * Fetches pictures over http and https, keeps them in memory and on disk, and paints them in a
 * widget scaled to its size. A request goes from the widget to the shared loader, which looks in
 * memory, then in the disk cache on a worker, then on the network, and decodes on another worker
 * before the result returns to the widget. Requests with a cookie use a client and a disk cache of
 * their own, so sign-out can drop their images alone. Two counters guard the waits: the loader's
 * session generation rejects session images from before a clearing, and the widget's ticket
 * rejects loads for an earlier source.
 */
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
#include <QThread>
#include <QThreadPool>
#include <QTimer>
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

// Decides which client, disk cache and key a request uses; header names are compared without case.
bool carriesCookie(const RawHeaders &headers)
{
    for (const auto &h : headers)
        if (h.first.compare("Cookie", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QNetworkDiskCache *attachDiskCache(HttpClient &http, const QString &dir)
{
    // The manager is the parent, so the cache lives as long as its client. The limit is 200 MiB
    // for each cache attached here.
    auto *disk = new QNetworkDiskCache(http.manager());
    disk->setCacheDirectory(dir);
    disk->setMaximumCacheSize(200 * 1024 * 1024);
    http.manager()->setCache(disk);
    return disk;
}

// On a worker. A camera's photo takes longer than a frame to decode, and kept at full size it
// fills the memory cache alone: it is decoded no larger than `cover` needs (a JPEG decoder
// then skips most of the work).
std::optional<QImage> decode(const QByteArray &bytes, QSize cover)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    // An empty cover, or a format that can't tell its size before decoding, leads to a full-size
    // decode.
    if (!cover.isEmpty() && stored.isValid()) {
        // The size is the file's own, before its orientation is applied.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            cover.transpose();
        // The smallest size that still fills the cover: 4000x3000 for a 300x300 cover gives
        // 400x300. It has to be set before read(), and an image that isn't larger than the target
        // in both directions is left as stored, never enlarged.
        const QSize target = stored.scaled(cover, Qt::KeepAspectRatioByExpanding);
        if (target.width() < stored.width() && target.height() < stored.height())
            reader.setScaledSize(target);
    }
    QImage img = reader.read();
    if (img.isNull())
        return std::nullopt;
    return img;
}

// An address, or an address and the size it was decoded for.
QString sizedKey(const QString &key, QSize cover)
{
    // Gives "key 300x200" for a 300x200 cover, so each size of one picture is an entry of its own.
    if (cover.isEmpty())
        return key;
    return key + QStringLiteral(" %1x%2").arg(cover.width()).arg(cover.height());
}

// The body of a cached 200 reply, read by a cache object of its own on the thread that calls
// it: the manager's cache reads a whole entry on the user-interface thread, and a camera's
// photo is megabytes. None when there is no such entry.
std::optional<QByteArray> readCached(const QString &dir, const QUrl &url, qint64 maxBytes)
{
    QNetworkDiskCache disk;
    disk.setCacheDirectory(dir);
    const QNetworkCacheMetaData meta = disk.metaData(url);
    // Only a stored 200 counts, so a cached redirect or error goes on to the network. The expiry
    // date isn't looked at: a stale entry is a hit too.
    if (!meta.isValid() || !meta.saveToDisk() ||
        meta.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return std::nullopt;
    // QNetworkDiskCache::data() hands the device to its caller, hence the unique_ptr.
    const std::unique_ptr<QIODevice> data(disk.data(url));
    if (!data || data->size() > maxBytes)
        return std::nullopt;
    return data->readAll();
}

// Threads of their own, so that work queued on the global pool never holds a fetch back.
QThreadPool &cacheReaders()
{
    // Held by a pointer that is never deleted, so no pool destructor runs at exit to wait for
    // reads still going on.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
}

// Half the cores, but at least 2 threads and at most 4: 2 cores give 2, 6 give 3 and 16 give 4.
QThreadPool &decoders()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 2, 4));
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
        // The previous state, kept between signals: only a step from signed in to signed out
        // clears the images, not other changes of the service.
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

// Two clients with separate disk caches let the session's be emptied without touching public
// pictures. The memory cache is shared and counts bytes, up to 64 MiB.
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

// load() refuses an address that failed once until this runs or the session images are cleared.
// Nothing is loaded again here; callers have to ask anew.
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
    // Fetches still running hold the old number and compare it after each wait, so they can't put
    // a session image back into memory after this.
    ++_sessionGeneration;
}

ImageLoader::~ImageLoader() = default;

bool ImageLoader::isLoadable(const QUrl &url)
{
    const QString s = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (s == QLatin1String("https") || s == QLatin1String("http"));
}

// Another origin gets no headers at all, so the session cookie isn't sent there and the request
// counts as a public one.
RawHeaders ImageLoader::headersFor(const QUrl &url, const RawHeaders &headers) const
{
    return sameOrigin(url, _origin) ? headers : RawHeaders();
}

std::optional<QImage> ImageLoader::cached(const QUrl &url, QSize cover) const
{
    // The cache may evict its entry at any later insert, so a QImage sharing the pixels is
    // returned rather than the pointer.
    if (const QImage *img = _memory.object(sizedKey(url.toString(), cover)))
        return *img;
    return std::nullopt;
}

// The arguments are taken by value because the coroutine outlives the call that started it.
QCoro::Task<std::optional<QImage>> ImageLoader::load(QUrl url, RawHeaders headers, QSize cover)
{
    if (!isLoadable(url))
        co_return std::nullopt;
    if (auto img = cached(url, cover))
        co_return img;
    const RawHeaders sent = headersFor(url, headers);
    const bool withSession = carriesCookie(sent);
    const QString key = url.toString() + (withSession ? QStringLiteral(" s") : QString());
    // The failure key has no size: an address that failed for one size is refused for every size.
    if (_failed.contains(key))
        co_return std::nullopt;
    // Shared per size, while fetch() shares the download per address: 100x100 and 300x300 of one
    // photo asked for together are two decodes of one download.
    auto &attempt = _inFlight[sizedKey(key, cover)];
    if (!attempt)
        attempt = std::make_shared<SharedAttempt<std::optional<QImage>>>();
    // A copy of the pointer, since the reference into the map may not stay valid while this
    // coroutine is suspended.
    const auto keep = attempt;
    const auto start = [this, url, sent, withSession, cover] {
        return fetch(url, sent, withSession, cover);
    };
    co_return co_await keep->join(start);
}

// Returns the body undecoded. It passes by the memory cache, the failure list and the shared
// attempts, so each call does its own read or request.
QCoro::Task<std::optional<QByteArray>> ImageLoader::loadBytes(QUrl url, RawHeaders headers)
{
    if (!isLoadable(url))
        co_return std::nullopt;
    const RawHeaders sent = headersFor(url, headers);
    co_return co_await _fetchBytes(url, sent, carriesCookie(sent), std::chrono::milliseconds(0));
}

QCoro::Task<std::optional<QByteArray>> ImageLoader::_fetchBytes(QUrl url, RawHeaders headers,
                                                                bool withSession,
                                                                std::chrono::milliseconds deadline)
{
    // The loader may be destroyed during any co_await, so this is tested before a member, or a
    // client it owns, is used again.
    QPointer self(this);
    HttpRequest req;
    req.url = url;
    req.headers = headers;
    req.preferCache = true;
    req.followRedirects = true;
    req.deadline = deadline;
    req.maxBodyBytes = kMaxImageBytes;
    HttpClient &http = withSession ? *_sessionHttp : *_http;
    // As the manager would serve it (PreferCache), but read on a worker.
    const QString dir = static_cast<QNetworkDiskCache *>(http.manager()->cache())->cacheDirectory();
    const quint64 generation = _sessionGeneration;
    QFuture<std::optional<QByteArray>> read =
        QtConcurrent::run(&cacheReaders(), readCached, dir, url, kMaxImageBytes);
    std::optional<QByteArray> hit = co_await read;
    if (!self)
        co_return std::nullopt;
    // A public hit is good at any time; a session hit counts only if the session images weren't
    // cleared while it was being read.
    if (hit && !(withSession && generation != _sessionGeneration))
        co_return hit;
    const HttpResult res = co_await http.send(req);
    if (!self || !res || res.reply->status != 200)
        co_return std::nullopt;
    co_return res.reply->body;
}

QCoro::Task<std::optional<QImage>> ImageLoader::fetch(QUrl url, RawHeaders headers,
                                                      bool withSession, QSize cover)
{
    QPointer self(this);
    const QString key = url.toString() + (withSession ? QStringLiteral(" s") : QString());
    // Taken before the first wait, so that a clearing at any point after it shows as a difference.
    const quint64 generation = _sessionGeneration;
    auto &download = _bytesInFlight[key];
    if (!download)
        download = std::make_shared<SharedAttempt<std::optional<QByteArray>>>();
    const auto keep = download;
    const auto start = [this, url, headers, withSession] {
        return _fetchBytes(url, headers, withSession, std::chrono::seconds(30));
    };
    std::optional<QByteArray> bytes = co_await keep->join(start);
    if (!self)
        co_return std::nullopt;
    if (withSession && generation != _sessionGeneration) {
        // Cleared while it was arriving: nothing of it stays.
        _sessionDisk->remove(url);
        co_return std::nullopt;
    }
    std::optional<QImage> img;
    if (bytes) {
        // The bytes are moved to the worker, as nothing here reads them afterwards.
        QFuture<std::optional<QImage>> decoded =
            QtConcurrent::run(&decoders(), decode, *std::move(bytes), cover);
        img = co_await decoded;
        // Checked again because sign-out can also come during the decode.
        if (!self || (withSession && generation != _sessionGeneration))
            co_return std::nullopt;
    }
    // Reached both when the download failed and when its bytes were no picture.
    if (!img) {
        _failed.insert(key);
        co_return std::nullopt;
    }
    const QString entry = sizedKey(url.toString(), cover);
    // QCache takes ownership and deletes the object at once if its cost is above the limit:
    // 5000x4000 at 4 bytes a pixel is 80,000,000 bytes, over 67,108,864. The caller's image is a
    // separate object and isn't affected.
    _memory.insert(entry, new QImage(*img), std::max<qsizetype>(1, img->sizeInBytes()));
    // Memory keys carry no session mark, so this set is how clearSessionImages() knows which
    // entries to remove.
    if (withSession)
        _sessionKeys.insert(entry);
    co_return img;
}

NetworkImage::NetworkImage(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void NetworkImage::setFit(Fit fit)
{
    // Repainting is enough: drawFitted() sees that the fit differs from the one it scaled for and
    // scales again.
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
    // Listeners hear only of real changes. They run inside the emit, so callers set the image and
    // opacity before calling this.
    if (_state == s)
        return;
    _state = s;
    update();
    emit stateChanged(s);
}

void NetworkImage::setSource(const QUrl &url, const RawHeaders &headers)
{
    // The same address is ignored while it is loading or shown, even with other headers; after a
    // failure it is tried again.
    if (url == _url && _state != State::Failed && _state != State::Empty)
        return;
    _url = url;
    _headers = headers;
    _image = QImage();
    _fitted = QImage();
    _sizeFirst = false;
    _regrow = false;
    // Makes any load still under way for the former source drop its result.
    ++_ticket;
    if (url.isEmpty()) {
        setState(State::Empty);
        return;
    }
    if (!ImageLoader::isLoadable(url)) {
        setState(State::Failed);
        return;
    }
    // A widget that has not been given its size yet (about to be laid out) loads once it has
    // one, rather than decoding for a size it will not have.
    if (!testAttribute(Qt::WA_Resized) && !isVisible()) {
        _sizeFirst = true;
        setState(State::Loading);
        return;
    }
    _begin();
}

QSize NetworkImage::_cover() const
{
    // In device pixels, rounded up: 101x50 at a ratio of 1.5 gives 152x75. The floor of 1 keeps
    // the cover from being empty, which would mean a full-size decode.
    const QSizeF s = QSizeF(size()) * devicePixelRatioF();
    return {std::max(1, int(std::ceil(s.width()))), std::max(1, int(std::ceil(s.height())))};
}

void NetworkImage::_begin()
{
    // Cleared first, so that of the resize and show events that may follow, only one starts the
    // load.
    _sizeFirst = false;
    const QSize cover = _cover();
    if (auto img = ImageLoader::instance().cached(_url, cover)) {
        _image = *img;
        _decodedFor = cover;
        _fitted = QImage();
        // An image already in memory appears at once, without the fade.
        _opacity = 1.0;
        setState(State::Loaded);
        return;
    }
    setState(State::Loading);
    startLoad(_url, _headers, _ticket, cover, true);
}

void NetworkImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (_sizeFirst) {
        _begin();
        return;
    }
    // Grown past what was decoded: a sharper one once the size has settled, the current one
    // stretched meanwhile.
    const QSize cover = _cover();
    // Growing in one direction is enough: decoded for 200x200 and now 180x260 loads again.
    // Shrinking only rescales what is there.
    if (_state != State::Loaded || _regrow ||
        (cover.width() <= _decodedFor.width() && cover.height() <= _decodedFor.height()))
        return;
    _regrow = true;
    // Later resizes within the 100 ms don't start another timer; the size is read when it fires,
    // so the last one counts. A new source meanwhile changes the ticket and cancels the reload.
    QTimer::singleShot(100, this, [this, ticket = _ticket] {
        _regrow = false;
        if (ticket == _ticket && _state == State::Loaded)
            startLoad(_url, _headers, _ticket, _cover(), false);
    });
}

void NetworkImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Covers a widget that is shown without a resize having started the load.
    if (_sizeFirst)
        _begin();
}

QCoro::Task<void> NetworkImage::startLoad(QUrl url, RawHeaders headers, quint64 ticket, QSize cover,
                                          bool fade)
{
    QPointer<NetworkImage> self(this);
    auto img = co_await ImageLoader::instance().load(url, headers, cover);
    // The widget may be gone or have another source by now; either way the result isn't for it.
    if (!self || ticket != _ticket)
        co_return;
    if (!fade) {
        // A sharper copy of what is shown; a failure keeps what is shown.
        if (img) {
            _image = *img;
            _decodedFor = cover;
            _fitted = QImage();
            update();
        }
        co_return;
    }
    if (!img) {
        setState(State::Failed);
        co_return;
    }
    _image = *img;
    _decodedFor = cover;
    _fitted = QImage();
    // Set before the state changes, so the first paint shows the placeholder rather than a flash
    // of the full image.
    _opacity = 0.0;
    setState(State::Loaded);
    auto *fadeIn = new QVariantAnimation(this);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->setDuration(200);
    connect(fadeIn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        update();
    });
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void NetworkImage::drawFitted(QPainter &p)
{
    if (_image.isNull())
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize box = _cover();
    // The scaled copy is kept until the size, the fit or the image changes, so the repaints of a
    // fade don't scale again.
    if (_fitted.isNull() || _fittedFor != box || _fittedFit != _fit) {
        // For an 800x400 image in a 200x200 box, Cover gives 400x200, cropped from x = 100, and
        // the other fit gives 200x100, drawn at y = 50.
        const QSize scaled = _image.size().scaled(
            box, _fit == Fit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        QImage img = scaled == _image.size()
                         ? _image
                         : _image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Covering: cropped at the centre to the widget, so nothing outside it is drawn.
        if (_fit == Fit::Cover && img.size() != box)
            img = img.copy((img.width() - box.width()) / 2, (img.height() - box.height()) / 2,
                           box.width(), box.height());
        // Makes the painter draw one image pixel per device pixel; at a ratio of 2, 400 pixels
        // take up 200 units of the widget.
        img.setDevicePixelRatio(dpr);
        _fitted = std::move(img);
        _fittedFor = box;
        _fittedFit = _fit;
    }
    // At whole device pixels: drawn as it is, not resampled.
    const QPoint at((box.width() - _fitted.width()) / 2, (box.height() - _fitted.height()) / 2);
    // The offset is worked out in whole device pixels, then divided to get the painter's units.
    p.drawImage(QPointF(at) / dpr, _fitted);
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
    // Stays under the image during the fade, so the picture blends in over it.
    if (_state != State::Loaded || _opacity < 1.0)
        p.fillRect(r, placeholder);

    if (_state == State::Loaded && !_image.isNull()) {
        p.setOpacity(_opacity);
        drawFitted(p);
        return;
    }
    QColor ink = onSurfaceColor(this);
    ink.setAlphaF(0.45);
    p.setPen(ink);
    if (!_fallback.isEmpty()) {
        QFont f = font();
        // About a third of the shorter side, at least 10 pixels: 100x80 gives 25, 20x20 gives 10.
        f.setPixelSize(std::max(10, int(std::min(r.width(), r.height()) * 0.32)));
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, _fallback);
        return;
    }
    // Drawn only without a fallback text, which takes precedence; while loading, the placeholder
    // stands alone.
    if (_state == State::Failed) {
        // A broken-image mark: a framed picture with a slash.
        const qreal s = std::min(r.width(), r.height()) * 0.3;
        const QRectF icon(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
        // The line grows with the mark but stays visible on small ones: a shorter side of 100
        // gives 2.5, one of 40 gives the minimum of 1.5.
        p.setPen(QPen(ink, std::max(1.5, s / 12)));
        p.drawRoundedRect(icon, s / 8, s / 8);
        p.drawLine(icon.topLeft() + QPointF(s * 0.2, s * 0.8),
                   icon.topLeft() + QPointF(s * 0.8, s * 0.2));
    }
}

} // namespace brivana::ui
