#include "services/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>

#include <cstring>

namespace brivana {

namespace {

// What a turn of the event loop copies of a reply's body.
constexpr qint64 kBodySlice = 256 * 1024;
// What a reply holds that has not been taken yet; the rest waits in the socket.
constexpr qint64 kReadBuffer = 4 * kBodySlice;

// A request body that the toolkit can read only once. When the connection is lost after the
// body went out, the toolkit sends the request again on a new connection by itself, and a
// server that had already taken it would apply it twice; with this body it fails the request
// instead (ContentReSendError). A body not read yet may still be sent on another connection.
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , _bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return _bytes.size(); }
    bool reset() override { return pos() == 0 && QIODevice::reset(); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const qint64 n = std::min<qint64>(max, _bytes.size() - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, _bytes.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray _bytes;
};

// Stores nothing and sends nothing: the services set the Cookie header themselves.
class NoCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QString describe(QNetworkReply::NetworkError error, const QString &fallback)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("el servidor rechazó la conexión");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("el servidor cerró la conexión");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("no se encontró el servidor");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("se agotó el tiempo de espera");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("el certificado del servidor no es válido");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return QStringLiteral("no hay red disponible");
    case QNetworkReply::ContentReSendError:
        return QStringLiteral("la conexión se cortó antes de la respuesta del servidor");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("redirección no permitida");
    default:
        return fallback;
    }
}

// Multipart form data: the text fields, then the file part.
QByteArray multipartBody(const HttpRequest &request, const QByteArray &boundary)
{
    QByteArray out;
    auto part = [&](const QByteArray &disposition, const QByteArray &type, const QByteArray &data) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
        if (!type.isEmpty())
            out += "Content-Type: " + type + "\r\n";
        out += "\r\n" + data + "\r\n";
    };
    for (const auto &[name, value] : request.multipartFields)
        part("name=\"" + name.toUtf8() + '"', {}, value.toUtf8());
    if (const auto &f = request.filePart)
        part("name=\"" + f->name + "\"; filename=\"" + f->fileName + '"', f->contentType, f->data);
    out += "--" + boundary + "--\r\n";
    return out;
}

// A request with a body, which the toolkit reads as it sends it, and so only once.
QNetworkReply *sendWithBody(QNetworkAccessManager &nam, QNetworkRequest req,
                            const HttpRequest &request)
{
    QByteArray bytes = request.body;
    if (request.filePart || !request.multipartFields.isEmpty()) {
        const QByteArray boundary =
            "brivana-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16) +
            QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        req.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=" + boundary));
        bytes = multipartBody(request, boundary);
    }
    req.setHeader(QNetworkRequest::ContentLengthHeader, bytes.size());
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new OneShotBody(std::move(bytes), nullptr);
    QNetworkReply *reply = nam.sendCustomRequest(req, request.method, body);
    body->setParent(reply);
    return reply;
}

} // namespace

bool HttpReply::hasHeader(QByteArrayView name) const
{
    for (const auto &h : headers)
        if (name.compare(h.first, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QByteArray HttpReply::header(QByteArrayView name) const
{
    for (const auto &h : headers)
        if (name.compare(h.first, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QList<QByteArray> HttpReply::setCookies() const
{
    QList<QByteArray> out;
    for (const auto &h : headers) {
        if (QByteArrayView("set-cookie").compare(h.first, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray &line : h.second.split('\n'))
            if (!line.isEmpty())
                out << line;
    }
    return out;
}

QSslConfiguration sslConfigurationWithCa(const QString &caFile)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    if (!caFile.isEmpty()) {
        const auto certs = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (!certs.isEmpty())
            conf.addCaCertificates(certs);
        else
            qWarning("No se pudo leer el certificado de CA %s", qPrintable(caFile));
    }
    return conf;
}

void HttpClient::DeleteLater::operator()(QObject *object) const
{
    object->deleteLater();
}

class HttpClient::NetworkThread {
public:
    explicit NetworkThread(const QString &caFile)
    {
        _thread.setObjectName(QStringLiteral("red"));
        _context = new QObject;
        _context->moveToThread(&_thread);
        _thread.start();
        // Made in its thread, so that its network manager and replies live there.
        QMetaObject::invokeMethod(
            _context,
            [this, caFile] {
                _client = new HttpClient(ServerConfig{{}, caFile});
            },
            Qt::BlockingQueuedConnection);
    }
    ~NetworkThread()
    {
        // Requests still running there are dropped with their client.
        QMetaObject::invokeMethod(_context, [this] {
            delete _client;
            delete _context;
            QThread::currentThread()->quit();
        });
        _thread.wait();
    }

    QFuture<HttpResult> send(HttpRequest request)
    {
        auto promise = std::make_shared<QPromise<HttpResult>>();
        QFuture<HttpResult> future = promise->future();
        promise->start();
        request.onNetworkThread = false;
        QMetaObject::invokeMethod(
            _context, [client = _client, request = std::move(request), promise]() mutable {
                [](HttpClient *c, HttpRequest r,
                   std::shared_ptr<QPromise<HttpResult>> p) -> QCoro::Task<void> {
                    HttpResult result = co_await c->send(std::move(r));
                    p->addResult(std::move(result));
                    p->finish();
                }(client, std::move(request), std::move(promise));
            });
        return future;
    }

private:
    QThread _thread;
    QObject *_context = nullptr; // lives in _thread
    HttpClient *_client = nullptr;
};

HttpClient::HttpClient(const ServerConfig &config)
    : _caFile(config.caFile)
    , _nam(new QNetworkAccessManager)
{
    _nam->setCookieJar(new NoCookieJar(_nam.get()));
    _nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() = default;

const QSslConfiguration &HttpClient::sslConfiguration() const
{
    if (!_ssl)
        _ssl = sslConfigurationWithCa(_caFile);
    return *_ssl;
}

QCoro::Task<HttpResult> HttpClient::_sendOnNetworkThread(HttpRequest request)
{
    if (!_network)
        _network = std::make_unique<NetworkThread>(_caFile);
    QFuture<HttpResult> future = _network->send(std::move(request));
    co_return co_await future;
}

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request)
{
    if (request.onNetworkThread) {
        HttpResult away = co_await _sendOnNetworkThread(std::move(request));
        co_return away;
    }
    QNetworkRequest req(request.url);
    // Loading the TLS back end and the trusted certificates costs tens of milliseconds; a
    // plain request needs neither, and its redirects keep its scheme.
    if (request.url.scheme() == QLatin1String("https"))
        req.setSslConfiguration(sslConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (request.preferCache)
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);

    QNetworkReply *raw =
        request.method == "GET" ? _nam->get(req) : sendWithBody(*_nam, std::move(req), request);
    // A body arriving faster than it is taken waits in the socket, not in the reply.
    raw->setReadBufferSize(kReadBuffer);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        raw, [](QNetworkReply *r) { r->deleteLater(); });

    // Shared with the timers, which may outlive this frame until the reply is deleted.
    auto timedOut = std::make_shared<bool>(false);
    auto arm = [&](std::chrono::milliseconds ms, auto stopSignal) {
        if (ms.count() <= 0)
            return;
        auto *timer = new QTimer(raw);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, [raw, timedOut] {
            *timedOut = true;
            raw->abort();
        });
        if constexpr (!std::is_same_v<decltype(stopSignal), std::nullptr_t>)
            QObject::connect(raw, stopSignal, timer, &QTimer::stop);
        timer->start(ms);
    };
    arm(request.deadline, nullptr);
    arm(request.connectDeadline, &QNetworkReply::requestSent);
    arm(request.replyStartDeadline, &QNetworkReply::metaDataChanged);

    // The body is taken as it arrives, a slice per turn of the event loop: copying a body of
    // many megabytes at once (into fresh pages) would stall the thread for tens of ms.
    auto body = std::make_shared<QByteArray>();
    auto tooLarge = std::make_shared<bool>(false);
    auto more = std::make_shared<bool>(false); // a turn to take the next slice is queued
    const qint64 cap = request.maxBodyBytes;
    // A 200 reply's body goes to the sink, a slice at a time through one buffer.
    struct Sinking {
        std::shared_ptr<BodySink> sink;
        bool on = false;
        qint64 taken = 0;
        QByteArray slice;
    };
    auto sinking = std::make_shared<Sinking>();
    sinking->sink = request.sink;
    if (request.sink) {
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, sinking] {
            sinking->on = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        });
    }
    std::function<void()> take = [raw, body, cap, tooLarge, sinking] {
        const qint64 n = std::min<qint64>(raw->bytesAvailable(), kBodySlice);
        if (n <= 0 || *tooLarge)
            return;
        qint64 size = 0;
        if (sinking->on) {
            sinking->slice.resize(n);
            const qint64 got = std::max<qint64>(raw->read(sinking->slice.data(), n), 0);
            sinking->sink->write(QByteArrayView(sinking->slice.constData(), got));
            size = sinking->taken += got;
        } else {
            const qsizetype old = body->size();
            body->resize(old + n);
            const qint64 got = raw->read(body->data() + old, n);
            body->resize(old + std::max<qint64>(got, 0));
            size = body->size();
        }
        // The decoded size, which a compressed body can make larger than what was received.
        if (cap > 0 && size > cap) {
            *tooLarge = true;
            raw->abort();
        }
    };
    // One slice per turn until what has arrived is taken.
    auto takeSoon = std::make_shared<std::function<void()>>();
    *takeSoon = [raw, take, more, weak = std::weak_ptr(takeSoon)] {
        if (*more)
            return;
        *more = true;
        QTimer::singleShot(0, raw, [raw, take, more, weak] {
            *more = false;
            take();
            if (raw->bytesAvailable() > 0)
                if (auto again = weak.lock())
                    (*again)();
        });
    };
    QObject::connect(raw, &QIODevice::readyRead, raw, [takeSoon] { (*takeSoon)(); });
    // A body of known length is taken into one block of that size: no growth, no spare room.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, body, cap, sinking] {
        bool known = false;
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!sinking->on && known && length > body->capacity() && (cap <= 0 || length <= cap))
            body->reserve(length);
    });
    if (request.maxBodyBytes > 0) {
        auto check = [raw, cap, tooLarge](qint64 size) {
            if (size > cap && !*tooLarge) {
                *tooLarge = true;
                raw->abort();
            }
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, check] {
            bool known = false;
            const qint64 length =
                raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            if (known)
                check(length);
        });
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                         [check](qint64 received, qint64) { check(received); });
    }

    if (!raw->isFinished())
        co_await raw;

    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    for (QTimer *timer : raw->findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        timer->stop();
    if (*tooLarge)
        co_return HttpResult{std::nullopt,
                             QStringLiteral("la respuesta del servidor es demasiado grande")};
    if (*timedOut)
        co_return HttpResult{std::nullopt, QStringLiteral("se agotó el tiempo de espera")};
    if (!statusAttr.isValid())
        co_return HttpResult{std::nullopt, describe(raw->error(), raw->errorString())};
    // A status arrived but the body was cut off.
    if (raw->error() == QNetworkReply::RemoteHostClosedError ||
        raw->error() == QNetworkReply::OperationCanceledError)
        co_return HttpResult{std::nullopt, describe(raw->error(), raw->errorString())};

    HttpReply out;
    out.status = statusAttr.toInt();
    out.headers = raw->rawHeaderPairs();
    while (raw->bytesAvailable() > 0 && !*tooLarge) {
        take();
        if (raw->bytesAvailable() > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    if (*tooLarge)
        co_return HttpResult{std::nullopt,
                             QStringLiteral("la respuesta del servidor es demasiado grande")};
    // Spare room is given back only when it is worth a copy.
    if (body->capacity() - body->size() > body->size() / 8)
        body->squeeze();
    out.body = std::move(*body);
    co_return HttpResult{std::move(out), QString()};
}

} // namespace brivana
