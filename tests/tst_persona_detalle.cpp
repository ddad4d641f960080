// The person detail and its photos over real HTTP: the merged record, the header's name rules,
// uploads with their EXIF orientation applied and their limits, making a photo main and deleting
// one, and the preparation of very large photos.

#include "screens/personas/persona_detalle_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/server_probe.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "theme/styled_text.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "utils/foto_compress.h"
#include "widgets/styled_label.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace brivana;

namespace {

// The two kinds of photo. The screen keeps a separate list, loading flag and uploading flag for
// each, and its photo methods take the kind as an argument.
const QString kPolaroid = QStringLiteral("polaroid");
const QString kBook = QStringLiteral("book");

// A 120 x 80 JPEG, red in its left 40 columns, white elsewhere, tagged with an EXIF
// orientation: an APP1 segment holding only IFD0's Orientation, right after the SOI marker.
QByteArray orientedJpeg(int orientation)
{
    // The red band lies at one end only, so a picture turned the wrong way puts it in a different
    // place.
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 95);
    // The lengths are passed explicitly because the literals contain zero bytes, which would
    // otherwise end the text early.
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8); // big endian, IFD0 at 8
    tiff += QByteArray("\x00\x01", 2);                // one entry
    // One directory entry: tag 0x0112 (Orientation), type 3 (a 16-bit number), count 1. Its value
    // field is four bytes wide, so the two bytes of the value are followed by two of padding.
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, 0);
    tiff += QByteArray(4, 0); // no next IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    QByteArray app1("\xFF\xE1", 2);
    // A JPEG segment's length includes its own two bytes but not the marker. The payload is 6 + 26
    // = 32 bytes, so the length is 34, written as 0x00 0x22.
    const int length = int(payload.size()) + 2;
    app1 += char(length >> 8);
    app1 += char(length & 0xFF);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

// JPEG is lossy, so red is accepted within a range instead of as exactly 255, 0, 0.
bool isRed(QRgb c)
{
    return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

// Writes a strip as its ids in order, with "*" after the main photo, such as "7", "8*", "9". One
// comparison then covers order, membership and which photo is main.
QStringList ids(const QList<boost::json::object> &fotos)
{
    QStringList out;
    for (const auto &f : fotos)
        out << json::text(f, "id") + (json::isTrue(f, "es_principal") ? "*" : "");
    return out;
}

} // namespace

// Each test opens a person in a fresh window, acts through the screen's own methods, and checks
// the screen's lists, its messages or the file the server stored. The server and its database last
// for the whole run, so uploads, deletes and edits carry over from one test to the next.
// mainAndDelete() needs four polaroids at its start and leaves three; uploadLimitsAndFailures()
// opens the same person later and tops the strip up itself.
class TestPersonaDetalle : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    std::unique_ptr<QWidget> _window;
    // A child of _window, so it is destroyed with it in cleanup() and made anew in init().
    ui::Navigator *_nav = nullptr;
    QTemporaryDir _files;

    // Waits for the record and both photo strips, since each loads on its own. On a timeout it
    // only warns and still returns the screen, leaving the caller's checks to fail.
    PersonaDetalleScreen *open(const PersonaRecord &p)
    {
        auto *d = new PersonaDetalleScreen(p);
        _nav->pushDetached(d);
        const bool done = QTest::qWaitFor(
            [d] { return !d->loading() && !d->loadingFotos(kPolaroid) && !d->loadingFotos(kBook); },
            10000);
        if (!done)
            qWarning("the detail did not finish loading");
        return d;
    }

    // Writes the bytes to the temporary directory and returns the path. The file is closed, and so
    // flushed, when the function returns. A name used twice replaces the earlier file.
    QString fixture(const QByteArray &bytes, const QString &name)
    {
        const QString path = _files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    // The stored file of an uploaded photo, decoded.
    QImage stored(const boost::json::object &foto)
    {
        // Only the part after the last slash is used, so a URL ending in "/7.jpg" gives "7.jpg".
        // The file is then read from the server's upload directory and not over HTTP.
        const QString url = json::text(foto, "url");
        const QString name = url.section(QLatin1Char('/'), -1);
        return QImage(_server->uploadsDir() + QStringLiteral("/personas/") + name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(_files.isValid());
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        // The address has to be set before the login, which uses it. All the tests then share that
        // session.
        setCurrentServerConfig(ServerConfig{_server->baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }

    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(_window.get());
        _nav = new ui::Navigator(_window.get());
        l->addWidget(_nav);
        // A blank page goes in first, so each detail opens on top of another page.
        _nav->pushDetached(new QWidget);
        _window->resize(1200, 900);
        _window->show();
    }
    void cleanup()
    {
        // The window and its screen go before the service is settled, so no widget is left to
        // start new requests meanwhile.
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    // With four words or more, the first two make the first line; with two or three, only the
    // first does. The rest go on the second line, and a single word gives one line.
    void nameLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("four") << "Ana María de Ruiz" << QStringList{"Ana María", "de Ruiz"};
        QTest::newRow("five") << "A B C D E" << QStringList{"A B", "C D E"};
        QTest::newRow("three") << "Ana María Ruiz" << QStringList{"Ana", "María Ruiz"};
        // The double space must not yield an empty word, which would make this name count as
        // three.
        QTest::newRow("two") << "Ana  Ruiz" << QStringList{"Ana", "Ruiz"};
        QTest::newRow("one") << "Ana" << QStringList{"Ana"};
    }
    void nameLines()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QCOMPARE(detail::lineasNombre(name), lines);
    }

    void nameSizes()
    {
        // The cases sit on both sides of each step. Wide: 44 at 14 letters, 40 from 15 to 18, 36
        // at 19. Narrow: 28 at 12, 26 from 13 to 16, 24 at 17.
        const QList<std::tuple<int, bool, int>> cases = {
            {14, true, 44},  {15, true, 40},  {18, true, 40},  {19, true, 36},
            {12, false, 28}, {13, false, 26}, {16, false, 26}, {17, false, 24}};
        for (const auto &[len, wide, size] : cases)
            QCOMPARE(detail::tamanoNombre(len, wide), size);
        // Only the first two words give initials, in capitals, and the double space is skipped. An
        // empty name gives an empty text.
        QCOMPARE(detail::iniciales(QStringLiteral("ana  maría ruiz")), QStringLiteral("AM"));
        QCOMPARE(detail::iniciales(QString()), QString());
    }

    // The full record merged over the row: the reply wins, keys only in the row stay.
    void mergedRecord()
    {
        PersonaRecord p = test::personaDeDocumento(QStringLiteral("1023456789"));
        // Two values are planted in the row: a weight that differs from the server's 46 and so
        // must be replaced, and a key the server doesn't send, which must survive the merge.
        p["peso"] = "99";
        p["solo_fila"] = "x";
        PersonaDetalleScreen *d = open(p);
        QCOMPARE(json::text(d->shown(), "peso"), QStringLiteral("46"));
        QCOMPARE(json::text(d->shown(), "solo_fila"), QStringLiteral("x"));
        QVERIFY(d->shown().at("acudiente").is_object());
        QCOMPARE(d->fotos(kPolaroid).size(), 1);
        // With no field missing, the button that generates the polaroid is enabled.
        QVERIFY(d->camposFaltantes().isEmpty());
        QVERIFY(d->findChild<QPushButton *>("generarPolaroid")->isEnabled());
    }

    // A model's main book photo heads the page; the polaroid strip is changed in place.
    void mainAndDelete()
    {
        PersonaRecord sara = test::personaDeDocumento(QStringLiteral("1045678901"));
        PersonaDetalleScreen *d = open(sara);
        QCOMPARE(d->fotos(kPolaroid).size(), 4);
        QCOMPARE(d->fotos(kBook).size(), 3);
        // The head photo is the first of the book, even though the polaroid strip has a main photo
        // of its own.
        QCOMPARE(d->principalFotoUrl(), json::text(d->fotos(kBook)[0], "url"));
        const QStringList before = ids(d->fotos(kPolaroid));
        const QStringList bookBefore = ids(d->fotos(kBook));
        // The expected lists below rely on the first polaroid being the main one at the start.
        QVERIFY(before[0].endsWith('*'));

        const QString third = json::text(d->fotos(kPolaroid)[2], "id");
        QCoro::waitFor(d->setFotoPrincipal(third, kPolaroid));
        // Only the mark moves: a*, b, c, d becomes a, b, c*, d. The order stays, and the book
        // keeps its own main photo.
        QCOMPARE(ids(d->fotos(kPolaroid)),
                 QStringList({before[0].chopped(1), before[1], third + "*", before[3]}));
        QCOMPARE(ids(d->fotos(kBook)), bookBefore);

        QCoro::waitFor(d->eliminarFoto(third, kPolaroid));
        // Deleting the main photo passes the mark to the first one left, so a, b, c*, d becomes
        // a*, b, d.
        QCOMPARE(ids(d->fotos(kPolaroid)),
                 QStringList({before[0].chopped(1) + "*", before[1], before[3]}));
        // A delete the server refuses leaves the list as it was.
        QCoro::waitFor(d->eliminarFoto(QStringLiteral("999999"), kPolaroid));
        QCOMPARE(d->fotos(kPolaroid).size(), 3);
        QCOMPARE(ids(d->fotos(kBook)), bookBefore);
    }

    // At phone width: two figures a row, the name lines and a long group tag shown whole, the
    // photo in its gold frame, and the academic card's buttons of one height.
    void phoneWidth()
    {
        // The longer surnames are written straight to the database before the screen opens, so the
        // record it loads already has them.
        QVERIFY(test::execSql(_server->dbPath(),
                              "UPDATE personas SET apellidos = 'Vargas Londoño Rodríguez' "
                              "WHERE numero_identificacion = '1100405708'"));
        // Without margins the detail gets the full 390 pixels of the window.
        _window->layout()->setContentsMargins(0, 0, 0, 0);
        _window->resize(390, 844);
        PersonaDetalleScreen *d = open(test::personaDeDocumento(QStringLiteral("1100405708")));
        QTRY_COMPARE(d->width(), 390);
        auto *strip = d->findChild<QWidget *>(QStringLiteral("specSheet"));
        QVERIFY(strip);
        QTRY_VERIFY(strip->isVisible() && strip->width() > 0);
        QVERIFY(strip->mapTo(d, QPoint(strip->width(), 0)).x() <= d->width());
        const auto items = strip->findChildren<QWidget *>(QStringLiteral("specItem"));
        QVERIFY(items.size() >= 4);
        // Gives a widget's rectangle in the strip's coordinates however deep it is nested, so that
        // items can be compared with each other and with the strip's size.
        const auto box = [strip](QWidget *w) {
            return QRect(w->mapTo(strip, QPoint()), w->size());
        };
        for (int i = 0; i < items.size(); ++i) {
            // i - i % 2 is the left item of the same pair: 4 and 5 both give 4. Equal tops mean
            // that the pair shares a row.
            QCOMPARE(box(items[i]).top(), box(items[i - i % 2]).top());
            QVERIFY(box(items[i]).right() < strip->width());
            QVERIFY(strip->height() > box(items[i]).bottom());
        }
        // The third item starts lower than the first, so there are two to a row and not three or
        // more.
        QVERIFY(box(items[2]).top() > box(items[0]).top());

        const auto lines = {QStringLiteral("heroLinea1"), QStringLiteral("heroLinea2")};
        for (const QString &name : lines) {
            auto *l = d->findChild<StyledLabel *>(name);
            QVERIFY(l);
            // Lays the text out again in the label's own style and width. If that needs more
            // height than the label has, part of the name is cut off.
            const qreal whole =
                StyledText(l->text(), l->currentStyle(), 0).heightForWidth(l->width());
            QVERIFY2(
                whole <= l->height(),
                qPrintable(
                    QString("%1 needs %2, has %3").arg(l->text()).arg(whole).arg(l->height())));
        }
        QCOMPARE(d->findChild<StyledLabel *>(QStringLiteral("heroLinea2"))->text(),
                 QStringLiteral("LONDOÑO RODRÍGUEZ"));

        auto *tags = d->findChild<QWidget *>(QStringLiteral("heroTags"));
        QWidget *grupo = nullptr;
        // Tags share one object name, so the wanted one is picked by its accessible name.
        for (auto *t : tags->findChildren<QWidget *>(QStringLiteral("heroTag")))
            if (t->accessibleName() == QStringLiteral("ACTUACIÓN PARA COMERCIALES"))
                grupo = t;
        QVERIFY(grupo);
        QVERIFY(grupo->geometry().right() < tags->width());
        QVERIFY(tags->height() >= grupo->geometry().bottom());
        // Either whole on one line or wrapped onto a taller pill.
        const bool entero = grupo->width() >= grupo->sizeHint().width();
        // Wrapping counts only if the tag is tall enough for its text at this width and also
        // taller than its preferred single size.
        const bool envuelto = grupo->height() >= grupo->heightForWidth(grupo->width()) &&
                              grupo->height() > grupo->sizeHint().height();
        QVERIFY2(entero || envuelto, qPrintable(QString("%1 x %2 for %3 x %4")
                                                    .arg(grupo->width())
                                                    .arg(grupo->height())
                                                    .arg(grupo->sizeHint().width())
                                                    .arg(grupo->sizeHint().height())));

        auto *foto = d->findChild<ui::NetworkImage *>(QStringLiteral("heroFoto"));
        QVERIFY(foto);
        // The picture must be loaded before the grabs below, which compare its pixels with and
        // without the frame.
        QTRY_COMPARE(foto->state(), ui::NetworkImage::State::Loaded);
        auto *marco = foto->findChild<QWidget *>(QStringLiteral("heroFotoMarco"));
        QVERIFY(marco);
        // The frame's edge is the gold at half opacity over the picture.
        const QImage con = foto->grab().toImage();
        // The second grab differs from the first only by the frame, which leaves the bare picture
        // to calculate from. The frame is shown again afterwards.
        marco->hide();
        const QImage sin = foto->grab().toImage();
        marco->show();
        const QColor gold = AppTheme::of(d).gold;
        for (const QPoint at : {QPoint(0, 80), QPoint(80, 0), QPoint(159, 80)}) {
            const QColor a = con.pixelColor(at), b = sin.pixelColor(at);
            // Half opacity is the average of gold and picture in each channel: 200 over 100 should
            // give 150. The differences of the three channels are added, and a sum below 24 leaves
            // room for rounding.
            const int off = std::abs(a.red() - (gold.red() + b.red()) / 2) +
                            std::abs(a.green() - (gold.green() + b.green()) / 2) +
                            std::abs(a.blue() - (gold.blue() + b.blue()) / 2);
            QVERIFY2(off < 24, qPrintable(QString("%1 over %2").arg(a.name(), b.name())));
        }
        // The middle must be identical in both grabs: the frame paints its edge and leaves the
        // picture uncovered.
        QCOMPARE(con.pixelColor(80, 80), sin.pixelColor(80, 80));

        auto *ficha = d->findChild<QPushButton *>(QStringLiteral("verFicha"));
        auto *cambiar = d->findChild<QPushButton *>(QStringLiteral("asignarGrupo"));
        QVERIFY(ficha && cambiar);
        QCOMPARE(cambiar->text(), QStringLiteral("Cambiar de grupo"));
        QCOMPARE(cambiar->height(), ficha->height());
        // Equal cache keys mean that both icons share the same data, so the button carries this
        // very icon in the foreground colour.
        QCOMPARE(
            cambiar->icon().cacheKey(),
            AppIcons::icon(QStringLiteral("swap_horiz"), AppTheme::of(d).foreground).cacheKey());
    }

    // The source is 120 x 80 with red at its left end. Orientation 3 moves the red to the right
    // and keeps the size. 6 and 8 swap the sides, with the red on top for 6 and at the bottom for
    // 8.
    void uploadOrientation_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("red");
        QTest::addColumn<QPoint>("white");
        QTest::newRow("3: upside down") << 3 << QSize(120, 80) << QPoint(110, 40) << QPoint(10, 40);
        QTest::newRow("6: turned right")
            << 6 << QSize(80, 120) << QPoint(40, 10) << QPoint(40, 110);
        QTest::newRow("8: turned left") << 8 << QSize(80, 120) << QPoint(40, 110) << QPoint(40, 10);
    }
    void uploadOrientation()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, size);
        QFETCH(QPoint, red);
        QFETCH(QPoint, white);
        PersonaDetalleScreen *d =
            open(test::personaDeDocumento(QStringLiteral("1056789012"))); // Daniela
        const QString path =
            fixture(orientedJpeg(orientation), QStringLiteral("o%1.jpg").arg(orientation));
        // Stands in for the file dialog, so the upload runs without a user.
        d->setImagePicker([path](QWidget *) { return path; });
        // Each row leaves its photo on the server for the same person, so the count is compared
        // with the one found at the start. With four polaroids at most, the three rows fit only if
        // this person begins with no more than one.
        const int before = int(d->fotos(kPolaroid).size());
        QCoro::waitFor(d->subirFoto(kPolaroid));
        QCOMPARE(int(d->fotos(kPolaroid).size()), before + 1);
        QVERIFY(!d->uploading(kPolaroid));
        // The new photo is last in the strip. QImage doesn't apply an orientation tag when loading
        // a file, so the checks below show that the stored pixels themselves were turned.
        const QImage up = stored(d->fotos(kPolaroid).last());
        QCOMPARE(up.size(), size);
        QVERIFY(isRed(up.pixel(red)));
        QVERIFY(!isRed(up.pixel(white)));
    }

    void uploadLimitsAndFailures()
    {
        PersonaDetalleScreen *d =
            open(test::personaDeDocumento(QStringLiteral("1045678901"))); // Sara
        const QString good = fixture(orientedJpeg(1), QStringLiteral("ok.jpg"));
        d->setImagePicker([good](QWidget *) { return good; });
        // Fills the strip to its limit whatever earlier tests left. Each pass has to add a photo
        // for the loop to end.
        while (d->fotos(kPolaroid).size() < 4)
            QCoro::waitFor(d->subirFoto(kPolaroid));
        // Counts how often the picker is opened.
        int picks = 0;
        const QString notImage = fixture("no soy una foto", QStringLiteral("x.txt"));
        d->setImagePicker([&](QWidget *) {
            ++picks;
            return notImage;
        });
        QCoro::waitFor(d->subirFoto(kPolaroid));
        // Still 0: the limit is checked before the user is asked for a file.
        QCOMPARE(picks, 0);
        QCOMPARE(ui::currentSnackText(d),
                 QStringLiteral("Máximo 4 fotos en polaroid. Elimina una primero."));

        // Bytes that do not decode go as they are; the server's refusal is shown.
        QCoro::waitFor(d->subirFoto(kBook));
        QCOMPARE(picks, 1);
        QCOMPARE(ui::currentSnackText(d), QStringLiteral("La foto debe ser una imagen JPEG."));
        // A refused upload leaves the strip as it was and clears the uploading flag, so another
        // can be started.
        QCOMPARE(d->fotos(kBook).size(), 3);
        QVERIFY(!d->uploading(kBook));

        // A file that cannot be read.
        d->setImagePicker([&](QWidget *) { return _files.filePath(QStringLiteral("nada.jpg")); });
        QCoro::waitFor(d->subirFoto(kBook));
        // Only the opening is compared, since the reason for the failure follows it.
        QVERIFY(ui::currentSnackText(d).startsWith(QStringLiteral("Error al subir: ")));
        // The user cancels.
        d->setImagePicker([](QWidget *) { return QString(); });
        // An empty path means that nothing was chosen, and the strip keeps its three photos.
        QCoro::waitFor(d->subirFoto(kBook));
        QCOMPARE(d->fotos(kBook).size(), 3);
    }

    // Only the width is limited, to 1600, and the height follows in proportion: 800 x 1600 / 1601
    // is just over 799.5 and rounds to 800, and 5774 x 1600 / 8660 is about 1066.8, giving 1067. A
    // photo 900 wide stays whole even at 3000 tall.
    void compression_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("result");
        QTest::newRow("1600 wide stays") << QSize(1600, 900) << QSize(1600, 900);
        QTest::newRow("1601 wide shrinks") << QSize(1601, 800) << QSize(1600, 800);
        QTest::newRow("tall stays") << QSize(900, 3000) << QSize(900, 3000);
        QTest::newRow("50 megapixels") << QSize(8660, 5774) << QSize(1600, 1067);
    }
    void compression()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, result);
        // At four bytes a pixel, the largest row takes about 200 million bytes in memory.
        QImage image(source, QImage::Format_RGB32);
        image.fill(QColor(30, 120, 200));
        QByteArray jpeg;
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "JPEG", 40);
        const QByteArray out = compressImage(jpeg);
        QImage back;
        // Naming the format makes this fail if the result is anything but a JPEG.
        QVERIFY(back.loadFromData(out, "JPEG"));
        QCOMPARE(back.size(), result);
        // Bytes that don't decode come back unchanged. The upload test relies on this to have the
        // server itself refuse a text file.
        QCOMPARE(compressImage("not an image"), QByteArray("not an image"));
    }
};

BRIVANA_TEST_MAIN(TestPersonaDetalle)
#include "tst_persona_detalle.moc"
