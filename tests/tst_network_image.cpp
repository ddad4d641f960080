// Network images as the screens show them: decoded for the widget's size, drawn through the
// real widget, read and decoded away from the user-interface thread, and a photo that arrives
// after its widget or its session has gone is dropped.

#include "support/hold_gate.h"
#include "support/stub_server.h"
#include "support/test_main.h"

#include "ui/network_image.h"

#include <QBuffer>
#include <QFile>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <memory>

using namespace brivana;
using namespace brivana::ui;

namespace {

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", quality);
    return bytes;
}

// Red on the left half, blue on the right, tagged with an EXIF orientation (an APP1 segment
// holding only IFD0's Orientation, right after the SOI marker).
QByteArray halvesJpeg(int width, int height, int orientation)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    const QByteArray jpeg = jpegOf(image, 90);
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // big endian, IFD0 at 8
    tiff += QByteArray("\x00\x01", 2);                // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(6, 0); // padding, no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((payload.size() + 2) >> 8);
    app1 += char((payload.size() + 2) & 0xFF);
    return jpeg.left(2) + app1 + payload + jpeg.mid(2);
}

// Noise on every pixel: a file of megabytes, as a camera's.
QByteArray noisyJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            line[x] = state | 0xff000000u;
        }
    }
    return jpegOf(image, 90);
}

bool isRed(QColor c)
{
    return c.red() > 180 && c.green() < 90 && c.blue() < 90;
}

bool isBlue(QColor c)
{
    return c.blue() > 180 && c.red() < 90 && c.green() < 90;
}

// What the calling thread has done so far: bytes read with read() and pread(), and minor page
// faults (memory it touched for the first time, such as a decoded picture).
struct ThreadCounts {
    qint64 bytesRead = -1;
    qint64 pageFaults = -1;
};

ThreadCounts countsOfThisThread()
{
    ThreadCounts c;
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                c.bytesRead = line.mid(6).trimmed().toLongLong();
    QFile stat(QStringLiteral("/proc/thread-self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
        const QByteArray all = stat.readAll();
        const QList<QByteArray> fields = all.mid(all.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 7)
            c.pageFaults = fields[7].toLongLong();
    }
    return c;
}

} // namespace

class TestNetworkImage : public QObject {
    Q_OBJECT

private slots:
    // A 3000 x 2000 photo shown at the widget's size: decoded no larger than needed to cover
    // it, drawn in place, and decoded again, sharper, when the widget grows.
    void decodedForTheWidget_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<NetworkImage::Fit>("fit");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red");
        QTest::addColumn<QPoint>("blue");
        QTest::addColumn<QPoint>("empty"); // outside the picture, or none
        QTest::newRow("cover") << 1 << NetworkImage::Fit::Cover << QSize(120, 90) << QPoint(10, 45)
                               << QPoint(110, 45) << QPoint(-1, -1);
        QTest::newRow("contain") << 1 << NetworkImage::Fit::Contain << QSize(120, 120)
                                 << QPoint(10, 60) << QPoint(110, 60) << QPoint(60, 5);
        // A quarter turn: the left half comes out on top.
        QTest::newRow("turned") << 6 << NetworkImage::Fit::Cover << QSize(90, 120) << QPoint(45, 10)
                                << QPoint(45, 110) << QPoint(-1, -1);
    }
    void decodedForTheWidget()
    {
        QFETCH(int, orientation);
        QFETCH(NetworkImage::Fit, fit);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QFETCH(QPoint, blue);
        QFETCH(QPoint, empty);
        const QByteArray photo = halvesJpeg(3000, 2000, orientation);
        test::StubServer server;
        server.http().Get(".*", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(photo.toStdString(), "image/jpeg");
        });
        QVERIFY(server.start());

        NetworkImage image;
        image.setFit(fit);
        image.resize(size);
        image.setSource(
            QUrl(server.baseUrl() + QStringLiteral("/foto.jpg?%1").arg(QTest::currentDataTag())));
        image.show();
        QVERIFY(QTest::qWaitForWindowExposed(&image));
        QTRY_COMPARE(image.state(), NetworkImage::State::Loaded);
        const qreal dpr = image.devicePixelRatioF();
        const QSize shown = image.image().size();
        const QSize cover = (QSizeF(size) * dpr).toSize();
        const QString said = QStringLiteral("%1 x %2 for %3 x %4")
                                 .arg(shown.width())
                                 .arg(shown.height())
                                 .arg(cover.width())
                                 .arg(cover.height());
        QVERIFY2(shown.width() >= cover.width() && shown.height() >= cover.height(),
                 qPrintable(said));
        QVERIFY2(shown.width() <= cover.width() * 2 && shown.height() <= cover.height() * 2,
                 qPrintable(said));

        // Once faded in.
        QTRY_VERIFY(isRed(image.grab().toImage().pixelColor(red * dpr)));
        const QImage drawn = image.grab().toImage();
        QVERIFY(isBlue(drawn.pixelColor(blue * dpr)));
        if (empty.x() >= 0) {
            const QColor c = drawn.pixelColor(empty * dpr);
            QVERIFY2(!isRed(c) && !isBlue(c), qPrintable(c.name()));
        }

        image.resize(size * 2);
        QTRY_VERIFY(image.image().width() >= 2 * cover.width() &&
                    image.image().height() >= 2 * cover.height());
        QTRY_VERIFY(isRed(image.grab().toImage().pixelColor(red * 2 * dpr)));
        QVERIFY(isBlue(image.grab().toImage().pixelColor(blue * 2 * dpr)));
    }

    // A photo already on disk, shown at a size not in memory: the user-interface thread
    // neither reads its file nor decodes it.
    void cachedPhotoReadAndDecodedOffTheUiThread()
    {
        const QByteArray photo = noisyJpeg(2000, 1500);
        const qint64 decodedBytes = qint64(2000) * 1500 * 4;
        test::StubServer server;
        std::atomic<int> served = 0;
        server.http().Get("/grande.jpg", [&](const httplib::Request &, httplib::Response &res) {
            res.set_header("Cache-Control", "private, max-age=86400");
            res.set_content(photo.toStdString(), "image/jpeg");
            ++served;
        });
        QVERIFY(server.start());
        const QUrl url(server.baseUrl() + QStringLiteral("/grande.jpg"));
        QVERIFY(countsOfThisThread().bytesRead >= 0 && countsOfThisThread().pageFaults >= 0);

        {
            NetworkImage first;
            first.resize(120, 90);
            first.setSource(url);
            QTRY_COMPARE_WITH_TIMEOUT(first.state(), NetworkImage::State::Loaded, 20000);
        }
        QCOMPARE(served.load(), 1);

        NetworkImage second;
        second.resize(100, 75);
        const ThreadCounts before = countsOfThisThread();
        second.setSource(url);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), NetworkImage::State::Loaded, 20000);
        const ThreadCounts after = countsOfThisThread();
        QCOMPARE(served.load(), 1);
        const qint64 read = after.bytesRead - before.bytesRead;
        const qint64 faults = after.pageFaults - before.pageFaults;
        QVERIFY2(
            read < photo.size() / 4,
            qPrintable(
                QStringLiteral("%1 bytes read for a %2-byte photo").arg(read).arg(photo.size())));
        QVERIFY2(faults < decodedBytes / 4096 / 4,
                 qPrintable(QStringLiteral("%1 pages touched for a %2-byte picture")
                                .arg(faults)
                                .arg(decodedBytes)));
    }

    // The widget is gone when its photo arrives: the photo is still kept for the next one to
    // show, and nothing touches the widget.
    void photoArrivingAfterItsWidget()
    {
        const QByteArray photo = halvesJpeg(1200, 800, 1);
        test::HoldGate gate;
        test::StubServer server;
        server.http().Get(".*", [&](const httplib::Request &, httplib::Response &res) {
            gate.pass();
            res.set_content(photo.toStdString(), "image/jpeg");
        });
        QVERIFY(server.start());
        const QUrl url(server.baseUrl() + QStringLiteral("/tarde.jpg"));
        gate.holdNext();
        auto *image = new NetworkImage;
        image->resize(60, 40);
        const QSize cover = (QSizeF(60, 40) * image->devicePixelRatioF()).toSize();
        image->setSource(url);
        QTRY_COMPARE(gate.held(), 1);
        delete image;
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(ImageLoader::instance().cached(url, cover), 10000);

        NetworkImage again;
        again.resize(60, 40);
        again.setSource(url);
        QCOMPARE(again.state(), NetworkImage::State::Loaded);
    }

    // Signed out while a photo of the session arrives: it is neither handed over nor kept,
    // in memory or on disk.
    void sessionPhotoArrivingAfterSignOut()
    {
        const QByteArray photo = halvesJpeg(1200, 800, 1);
        test::HoldGate gate;
        test::StubServer server;
        server.http().Get(".*", [&](const httplib::Request &, httplib::Response &res) {
            gate.pass();
            res.set_header("Cache-Control", "private, max-age=86400");
            res.set_content(photo.toStdString(), "image/jpeg");
        });
        QVERIFY(server.start());
        QTemporaryDir cache;
        ImageLoader loader(ServerConfig{server.baseUrl(), {}}, cache.path());
        const QUrl url(server.baseUrl() + QStringLiteral("/uploads/personas/1.jpg"));
        const QSize cover(60, 40);
        gate.holdNext();
        std::optional<std::optional<QImage>> result;
        const RawHeaders session{{"Cookie", "PHPSESSID=abc"}};
        auto load = [&]() -> QCoro::Task<void> {
            result = co_await loader.load(url, session, cover);
        };
        auto running = load();
        QTRY_COMPARE(gate.held(), 1);
        loader.clearSessionImages();
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(!*result);
        QVERIFY(!loader.cached(url, cover));
        QNetworkDiskCache probe;
        probe.setCacheDirectory(loader.sessionCacheDirectory());
        QVERIFY(!probe.metaData(url).isValid());
    }
};

BRIVANA_TEST_MAIN(TestNetworkImage)
#include "tst_network_image.moc"
