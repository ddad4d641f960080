// The HTTP seam under replies that would hurt the client: a photo whose body never ends is
// refused past its cap with what the client took bounded, and a post whose connection is
// lost after the server read it is not sent again by the toolkit.

#include "support/auth_fixture.h"
#include "support/jpeg_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/http_client.h"
#include "ui/network_image.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

using namespace brivana;
using namespace brivana::test;

namespace {

// Photos whose bodies stream as fast as the client takes them, each counting what it handed
// over. A stream stops at `limit`, so that a client that takes everything still ends.
class EndlessPhotos {
public:
    static constexpr int kCount = 12;

    explicit EndlessPhotos(qint64 limit)
    {
        _stub.http().Get(R"(/foto/(\d+)\.png)", [this, limit](const httplib::Request &req,
                                                              httplib::Response &res) {
            const int n = std::stoi(req.matches[1]) % kCount;
            res.set_chunked_content_provider(
                "image/png", [this, n, limit](size_t offset, httplib::DataSink &sink) {
                    if (qint64(offset) >= limit) {
                        sink.done();
                        return true;
                    }
                    if (!sink.write(_chunk.data(), _chunk.size()))
                        return false;
                    _sent[n] += qint64(_chunk.size());
                    return true;
                });
        });
    }

    bool start() { return _stub.start(); }
    QUrl url(int n) const { return QUrl(_stub.baseUrl() + QStringLiteral("/foto/%1.png").arg(n)); }
    qint64 sent(int n) const { return _sent[n]; }

private:
    const std::string _chunk = std::string(64 * 1024, '\x7f');
    std::array<std::atomic<qint64>, kCount> _sent{};
    StubServer _stub;
};

// A relay in front of the server that answers each request on a connection of its own. A post
// to `dropPath` is read whole and handed to the server, and its connection is then closed
// without a reply: the server has applied it, the client never hears.
class DroppingRelay {
public:
    DroppingRelay(int upstreamPort, std::string dropPath)
        : _upstream(upstreamPort)
        , _dropPath(std::move(dropPath))
    {
        _listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(_listen, reinterpret_cast<sockaddr *>(&a), len) == 0 &&
            ::listen(_listen, 16) == 0 &&
            ::getsockname(_listen, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            _port = ntohs(a.sin_port);
        _acceptor = std::thread([this] {
            for (;;) {
                const int c = ::accept(_listen, nullptr, nullptr);
                if (c < 0)
                    return;
                std::lock_guard lock(_m);
                _workers.emplace_back([this, c] {
                    _serve(c);
                    ::close(c);
                });
            }
        });
    }
    ~DroppingRelay()
    {
        ::shutdown(_listen, SHUT_RDWR);
        ::close(_listen);
        _acceptor.join();
        std::lock_guard lock(_m);
        for (auto &w : _workers)
            w.join();
    }

    bool ok() const { return _port > 0; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    int dropped() const { return _dropped; }

private:
    void _serve(int c)
    {
        std::string data;
        char buf[64 * 1024];
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            data.append(buf, size_t(n));
        }
        std::istringstream head(data.substr(0, headEnd));
        std::string method, target, line;
        head >> method >> target;
        std::getline(head, line);
        httplib::Headers headers;
        std::string type;
        size_t length = 0;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            const std::string value = line.substr(line.find_first_not_of(' ', colon + 1));
            for (char &ch : name)
                ch = char(std::tolower(static_cast<unsigned char>(ch)));
            if (name == "content-length")
                length = std::stoul(value);
            else if (name == "content-type")
                type = value;
            else if (name != "host" && name != "connection" && name != "accept-encoding")
                headers.emplace(name, value);
        }
        while (data.size() < headEnd + 4 + length) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            data.append(buf, size_t(n));
        }
        const std::string body = data.substr(headEnd + 4, length);

        httplib::Client cli("127.0.0.1", _upstream);
        const auto up = method == "POST" ? cli.Post(target, headers, body, type.c_str())
                                         : cli.Get(target, headers);
        if (method == "POST" && target.substr(0, target.find('?')) == _dropPath) {
            ++_dropped;
            return;
        }
        std::string out;
        if (!up) {
            out = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        } else {
            out = "HTTP/1.1 " + std::to_string(up->status) + " Relayed\r\n";
            for (const auto &[k, v] : up->headers)
                if (k != "Content-Length" && k != "Transfer-Encoding" && k != "Content-Encoding" &&
                    k != "Connection" && k != "Keep-Alive")
                    out += k + ": " + v + "\r\n";
            out += "Content-Length: " + std::to_string(up->body.size()) +
                   "\r\nConnection: close\r\n\r\n" + up->body;
        }
        for (size_t at = 0; at < out.size();) {
            const ssize_t n = ::send(c, out.data() + at, out.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += size_t(n);
        }
    }

    int _upstream;
    std::string _dropPath;
    int _listen = -1;
    int _port = 0;
    std::atomic<int> _dropped{0};
    std::thread _acceptor;
    std::mutex _m;
    std::vector<std::thread> _workers;
};

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

private slots:
    void init() { clearLocalState(); }

    // Past the cap, whatever has only been received counts: what the client took of each
    // stream stays within the cap and what the toolkit and the sockets hold.
    void endlessPhotosAreRefusedAtTheirCap_data()
    {
        QTest::addColumn<int>("photos");
        QTest::addColumn<bool>("asBytes");
        QTest::newRow("a photo") << 1 << false;
        QTest::newRow("the polaroid's photo, as bytes") << 1 << true;
        QTest::newRow("a strip of twelve at once") << EndlessPhotos::kCount << false;
    }
    void endlessPhotosAreRefusedAtTheirCap()
    {
        QFETCH(int, photos);
        QFETCH(bool, asBytes);
        const qint64 cap = ui::ImageLoader::kMaxImageBytes;
        // Besides the cap and what the reply holds, the loopback sockets' buffers, which the
        // kernel may grow to tens of megabytes.
        const qint64 bound = cap + 40 * 1024 * 1024;
        EndlessPhotos server(8 * cap);
        QVERIFY(server.start());
        QTemporaryDir cache;
        ui::ImageLoader loader(ServerConfig{QStringLiteral("http://127.0.0.1:1"), {}},
                               cache.path());

        int done = 0, loaded = 0;
        auto fetch = [&](QUrl url) -> QCoro::Task<void> {
            if (asBytes) {
                const auto bytes = co_await loader.loadBytes(url);
                loaded += bytes.has_value();
            } else {
                const auto image = co_await loader.load(url);
                loaded += image.has_value();
            }
            ++done;
        };
        // The thread is kept busy as a screen painting meanwhile keeps it.
        QTimer busy;
        QObject::connect(&busy, &QTimer::timeout, &busy, [] {
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() < 2000000) {
            }
        });
        busy.start(0);
        std::vector<QCoro::Task<void>> loads;
        for (int n = 0; n < photos; ++n)
            loads.push_back(fetch(server.url(n)));
        QTRY_COMPARE_WITH_TIMEOUT(done, photos, 60000);
        busy.stop();
        QCOMPARE(loaded, 0);
        for (int n = 0; n < photos; ++n) {
            QVERIFY2(server.sent(n) > cap, qPrintable(QString::number(server.sent(n))));
            QVERIFY2(server.sent(n) < bound, qPrintable(QString::number(server.sent(n))));
        }
    }

    // The relay reads the post, the server applies it, the connection closes unanswered: the
    // server sees it once, and the client reports a failure rather than sending it again.
    void lostPostIsNotSentAgain_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("form post") << false;
        QTest::newRow("photo upload") << true;
    }
    void lostPostIsNotSentAgain()
    {
        QFETCH(bool, upload);
        TestServer server;
        QVERIFY(server.ok());
        const QString path = upload ? QStringLiteral("/desktop/api/subir_foto_polaroid.php")
                                    : QStringLiteral("/desktop/api/guardar_grupo.php");
        DroppingRelay relay(server.port(), path.toStdString());
        QVERIFY(relay.ok());
        auto auth = makeAuth(relay.baseUrl());
        const auto signedIn = QCoro::waitFor(auth->login(kAdminEmail, kAdminPassword));
        QVERIFY2(signedIn.success, qPrintable(signedIn.message));
        server.clearRequests();

        QString error;
        if (upload) {
            const Fields fields{{"persona_id", "1"}, {"tipo", "book"}};
            const HttpResult r = QCoro::waitFor(auth->postMultipart(
                path, fields, FilePart{"foto", "foto.jpg", "image/jpeg", wholeJpeg()},
                std::chrono::seconds(20)));
            QVERIFY(!r);
            error = r.error;
        } else {
            const Fields fields{
                {"id", "0"}, {"nombre", "Una sola vez"}, {"calendario", "A"}, {"semestre", "I"}};
            const json::Object r = QCoro::waitFor(auth->post(path, fields));
            QVERIFY(!json::isTrue(r, "ok"));
            error = json::text(r, "error");
        }
        QCOMPARE(relay.dropped(), 1);
        QCOMPARE(int(server.requestsTo(path).size()), 1);
        QVERIFY2(error.contains(QStringLiteral("la conexión se cortó antes de la respuesta")),
                 qPrintable(error));
    }

    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
