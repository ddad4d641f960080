// The HTTP seam under replies that would hurt the client: a photo whose body never ends is
// refused past its cap with what the client took bounded.

#include "support/auth_fixture.h"
#include "support/stub_server.h"
#include "support/test_main.h"

#include "services/http_client.h"
#include "ui/network_image.h"

#include <QTemporaryDir>

#include <array>
#include <atomic>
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
        const qint64 bound = cap + 16 * 1024 * 1024;
        EndlessPhotos server(4 * cap);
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
        std::vector<QCoro::Task<void>> loads;
        for (int n = 0; n < photos; ++n)
            loads.push_back(fetch(server.url(n)));
        QTRY_COMPARE_WITH_TIMEOUT(done, photos, 60000);
        QCOMPARE(loaded, 0);
        for (int n = 0; n < photos; ++n) {
            QVERIFY2(server.sent(n) > cap, qPrintable(QString::number(server.sent(n))));
            QVERIFY2(server.sent(n) < bound, qPrintable(QString::number(server.sent(n))));
        }
    }

    void cleanupTestCase() { clearLocalState(); }
};

BRIVANA_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
