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

// The toolkit's request: no cookies either way, redirects only when asked for, TLS only for
// https.
QNetworkRequest networkRequest(const HttpRequest &request, const HttpClient &client)
{
    QNetworkRequest req(request.url);
    // Loading the TLS back end and the trusted certificates costs tens of milliseconds; a
    // plain request needs neither, and its redirects keep its scheme.
    if (request.url.scheme() == QLatin1String("https"))
        req.setSslConfiguration(client.sslConfiguration());
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     request.followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                             : QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (request.preferCache)
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    return req;
}

// Reads one reply for `send`: its deadlines, its size cap, and its body as it arrives, into
// memory or into the request's sink. A child of the reply, so it lives exactly as long.
class ReplyReader : public QObject {
public:
    ReplyReader(QNetworkReply *reply, const HttpRequest &request)
        : QObject(reply)
        , _reply(reply)
        , _cap(request.maxBodyBytes)
        , _sink(request.sink)
    {
        // A body arriving faster than it is taken waits in the socket, not in the reply.
        reply->setReadBufferSize(kReadBuffer);
        _armDeadline(request.deadline);
        if (QTimer *timer = _armDeadline(request.connectDeadline))
            connect(reply, &QNetworkReply::requestSent, timer, &QTimer::stop);
        _replyStartDeadline = _armDeadline(request.replyStartDeadline);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyReader::_onMetaData);
        connect(reply, &QIODevice::readyRead, this, &ReplyReader::_onReadyRead);
        if (_cap > 0)
            connect(reply, &QNetworkReply::downloadProgress, this, &ReplyReader::_onProgress);
    }

    // Waits for the reply and takes the rest of its body; what failed, when it did.
    QCoro::Task<std::optional<QString>> read()
    {
        if (!_reply->isFinished())
            co_await _reply;
        for (QTimer *timer : _deadlines)
            timer->stop();
        if (std::optional<QString> failure = _failure())
            co_return failure;
        while (_reply->bytesAvailable() > 0 && !_tooLarge) {
            _takeSlice();
            if (_reply->bytesAvailable() > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        co_return _failure();
    }

    QByteArray takeBody()
    {
        // Spare room is given back only when it is worth a copy.
        if (_body.capacity() - _body.size() > _body.size() / 8)
            _body.squeeze();
        return std::move(_body);
    }

private:
    QTimer *_armDeadline(std::chrono::milliseconds ms)
    {
        if (ms.count() <= 0)
            return nullptr;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &ReplyReader::_onDeadline);
        timer->start(ms);
        _deadlines << timer;
        return timer;
    }

    void _onDeadline()
    {
        _timedOut = true;
        _reply->abort();
    }

    void _onMetaData()
    {
        if (_replyStartDeadline)
            _replyStartDeadline->stop();
        // A 200 reply's body goes to the sink, a slice at a time through one buffer.
        if (_sink)
            _sinking = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        bool known = false;
        const qint64 length =
            _reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known)
            return;
        // A body of known length is taken into one block of that size: no growth, no spare room.
        if (!_sinking && length > _body.capacity() && (_cap <= 0 || length <= _cap))
            _body.reserve(length);
        _checkSize(length);
    }

    void _onProgress(qint64 received, qint64) { _checkSize(received); }

    // The body is taken as it arrives, a slice per turn of the event loop: copying a body of
    // many megabytes at once (into fresh pages) would stall the thread for tens of ms.
    void _onReadyRead()
    {
        if (_sliceQueued)
            return;
        _sliceQueued = true;
        QTimer::singleShot(0, this, &ReplyReader::_takeQueuedSlice);
    }

    // One slice per turn until what has arrived is taken.
    void _takeQueuedSlice()
    {
        _sliceQueued = false;
        _takeSlice();
        if (_reply->bytesAvailable() > 0)
            _onReadyRead();
    }

    void _takeSlice()
    {
        const qint64 n = std::min<qint64>(_reply->bytesAvailable(), kBodySlice);
        if (n <= 0 || _tooLarge)
            return;
        qint64 size = 0;
        if (_sinking) {
            _slice.resize(n);
            const qint64 got = std::max<qint64>(_reply->read(_slice.data(), n), 0);
            _sink->write(QByteArrayView(_slice.constData(), got));
            size = _sunk += got;
        } else {
            const qsizetype old = _body.size();
            _body.resize(old + n);
            const qint64 got = _reply->read(_body.data() + old, n);
            _body.resize(old + std::max<qint64>(got, 0));
            size = _body.size();
        }
        // The decoded size, which a compressed body can make larger than what was received.
        _checkSize(size);
    }

    void _checkSize(qint64 size)
    {
        if (_cap > 0 && size > _cap && !_tooLarge) {
            _tooLarge = true;
            _reply->abort();
        }
    }

    std::optional<QString> _failure() const
    {
        if (_tooLarge)
            return QStringLiteral("la respuesta del servidor es demasiado grande");
        if (_timedOut)
            return QStringLiteral("se agotó el tiempo de espera");
        if (!_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return describe(_reply->error(), _reply->errorString());
        // A status arrived but the body was cut off.
        if (_reply->error() == QNetworkReply::RemoteHostClosedError ||
            _reply->error() == QNetworkReply::OperationCanceledError)
            return describe(_reply->error(), _reply->errorString());
        return std::nullopt;
    }

    QNetworkReply *_reply;
    const qint64 _cap;
    const std::shared_ptr<BodySink> _sink;
    QList<QTimer *> _deadlines;
    QTimer *_replyStartDeadline = nullptr;
    bool _timedOut = false;
    bool _tooLarge = false;
    bool _sliceQueued = false;
    bool _sinking = false; // this reply's body goes to the sink
    qint64 _sunk = 0;
    QByteArray _slice; // the sink's buffer
    QByteArray _body;
};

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
    QNetworkRequest req = networkRequest(request, *this);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        request.method == "GET" ? _nam->get(req) : sendWithBody(*_nam, std::move(req), request));
    auto *reader = new ReplyReader(reply.get(), request);
    const std::optional<QString> failure = co_await reader->read();
    if (failure)
        co_return HttpResult{std::nullopt, *failure};

    HttpReply out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.headers = reply->rawHeaderPairs();
    out.body = reader->takeBody();
    co_return HttpResult{std::move(out), QString()};
}

} // namespace brivana
