#pragma once

// The one thin layer that sends every HTTP request of the application: no cookie jar
// (cookies travel only in the headers the services set), no redirect unless the caller
// asks for one (and then only to the same origin), whole-request deadlines, capped reply
// bodies, and TLS verification that is never relaxed.

#include "services/form_encoding.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace brivana {

using RawHeader = std::pair<QByteArray, QByteArray>;
using RawHeaders = QList<RawHeader>;

struct HttpReply {
    int status = 0;
    // As received; Qt joins a repeated header with ", " (Set-Cookie with "\n").
    RawHeaders headers;
    QByteArray body;

    bool hasHeader(QByteArrayView name) const;
    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when missing
    QList<QByteArray> setCookies() const;         // one entry per Set-Cookie line
};

// Takes a reply's body as it arrives, in its stead (see `HttpRequest::sink`).
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void write(QByteArrayView bytes) = 0;
};

struct FilePart {
    QByteArray name;
    QByteArray fileName;
    QByteArray contentType;
    QByteArray data;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    RawHeaders headers;
    QByteArray body;
    // Multipart form data: these text fields first, then the file part.
    Fields multipartFields;
    std::optional<FilePart> filePart;
    bool followRedirects = false;                    // same origin only
    bool preferCache = false;                        // a cached copy, when there is one
    std::chrono::milliseconds deadline{0};           // whole request; 0: none
    std::chrono::milliseconds connectDeadline{0};    // until the request has gone out
    std::chrono::milliseconds replyStartDeadline{0}; // until the reply's headers arrive
    // A body past this size is aborted while it arrives (a connection failure); 0: no cap.
    qint64 maxBodyBytes = kMaxReplyBytes;
    // Sent, received and read on the client's network thread: for replies of many megabytes,
    // whose arrival would otherwise take the calling thread's time. The result comes back
    // to the calling thread.
    bool onNetworkThread = false;
    // The body of a 200 reply goes here as it arrives, on the thread that receives it, and
    // the reply's `body` stays empty; any other reply's body is kept as usual.
    std::shared_ptr<BodySink> sink;

    // Room for a registry of some 300,000 people (about 85 MB per 100,000).
    static constexpr qint64 kMaxReplyBytes = 256 * 1024 * 1024;
};

struct HttpResult {
    std::optional<HttpReply> reply;
    QString error; // what failed, when there is no reply

    explicit operator bool() const { return reply.has_value(); }
};

// Where the back-end server lives and which extra CA certificate to trust.
struct ServerConfig {
    QString baseUrl;
    QString caFile;
};

class HttpClient {
public:
    explicit HttpClient(const ServerConfig &config);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    QCoro::Task<HttpResult> send(HttpRequest request);

    // Built on first use: loading the TLS library and the system certificates is left out
    // of start-up.
    const QSslConfiguration &sslConfiguration() const;
    QNetworkAccessManager *manager() const { return _nam.get(); }

private:
    // Deleted from the event loop, never while one of its replies is still emitting.
    struct DeleteLater {
        void operator()(QObject *object) const;
    };
    // A thread of its own with a client of its own, started by the first request for it.
    class NetworkThread;

    QCoro::Task<HttpResult> _sendOnNetworkThread(HttpRequest request);

    QString _caFile;
    mutable std::optional<QSslConfiguration> _ssl;
    std::unique_ptr<QNetworkAccessManager, DeleteLater> _nam;
    std::unique_ptr<NetworkThread> _network;
};

// The default TLS configuration plus the CA certificates of the file (when given).
QSslConfiguration sslConfigurationWithCa(const QString &caFile);

} // namespace brivana
