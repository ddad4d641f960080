// The polaroid sheet: its name rules, the file name, the page (size exact, fonts embedded) and
// saving without overwriting.

#include "screens/personas/polaroid_pdf.h"
#include "screens/personas/polaroid_preview_screen.h"
#include "services/json.h"
#include "support/hold_gate.h"
#include "support/jpeg_fixture.h"
#include "support/screen_window.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>

using namespace brivana;

namespace {

// The tests add further keys to the record it gives. A temporary from toUtf8() passed in here
// lives until the end of the caller's full expression.
PersonaRecord unaPersona(const char *nombres, const char *apellidos)
{
    PersonaRecord p;
    p["nombres"] = nombres;
    p["apellidos"] = apellidos;
    return p;
}

// Runs a program to its end and gives its standard output as text. A program that cannot start, or
// is still going after 30 seconds, gives an empty string, so the caller's check of the text fails
// instead of the test hanging. The exit code and the error output are not looked at.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// One word as palabras() finds it, or a whole line as lineas() joins it. The box is measured from
// the page's top left corner, y growing downwards, so a smaller top means higher on the page.
struct Palabra {
    QString text;
    QRectF box;
};

// The words of a PDF's page with their boxes in points, as poppler places them.
QList<Palabra> palabras(const QString &path)
{
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)"));
    QList<Palabra> out;
    const QString xml =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        out.append(
            {m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                   QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// The text lines of a page: the words sharing a top edge, joined, with the box around them.
QMap<int, Palabra> lineas(const QList<Palabra> &words)
{
    // A QMap iterates by key, so the lines come out from top to bottom; printedEqualsPdf() counts
    // on that to walk two pages in step.
    QMap<int, Palabra> out;
    for (const Palabra &w : words) {
        // Tops of 100.2 and 100.4 both round to 100 and land in one line. A new key starts with an
        // empty text and a null box.
        Palabra &l = out[int(std::lround(w.box.top()))];
        // Joined without a space and in poppler's order: "ANA" and "RUIZ" become "ANARUIZ". A
        // caller looking for a name has to take its spaces out first.
        l.text += w.text;
        l.box = l.box.isNull() ? w.box : l.box.united(w.box);
    }
    return out;
}

// Every thread of the global pool held until release(), so nothing queued there runs; at most
// ten seconds, so that code which waits on the pool from the user-interface thread (Qt's own
// image scaling does) fails the test instead of hanging it.
class PoolGate {
public:
    // Queues as many tasks as the pool has threads and returns once each of them runs, so later
    // work finds no free thread. Work already running in the pool is waited for, because its
    // thread is needed too.
    PoolGate()
        : _threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < _threads; ++i)
            QThreadPool::globalInstance()->start([this] {
                // Counted before the wait, or the constructor would wait for tasks that themselves
                // wait to be let go.
                _started.release();
                (void)_open.tryAcquire(1, 10000);
                _left.release();
            });
        _started.acquire(_threads);
    }
    // Waits for every held thread to have left, so none touches the gate once it is gone.
    ~PoolGate()
    {
        // Opens the gate for a test that ended early. After an earlier release() it adds nothing:
        // with 4 threads the first call hands out 4 permits, sets _held to 4 and _threads to 0,
        // and this one hands out 0. The line below then waits for those 4 tasks.
        release();
        _left.acquire(_held);
    }
    void release()
    {
        _open.release(_threads);
        _held += _threads;
        _threads = 0;
    }

private:
    int _threads;
    int _held = 0;
    // One permit per task that has begun; _open lets a task end, and _left counts those done with
    // the gate.
    QSemaphore _started;
    QSemaphore _open;
    QSemaphore _left;
};

// A JPEG of noise, heavy as a camera's photo of its size.
QByteArray noisyJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed start gives the same picture in each run. It must not be zero: shifting and xoring
    // zero gives zero again, and the picture would be one flat colour.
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
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return data;
}

// The bytes the calling thread has read with read() and pread() so far.
qint64 bytesReadByThisThread()
{
    // A Linux file about the calling thread, so the figure belongs to the thread that asks. Where
    // it cannot be opened the answer is -1, which the caller has to rule out before subtracting.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase() before the rest,
// and a slot with a partner ending in _data once per row. The class has no fields, so a test
// builds its own folder, server and screen.
class TestPolaroid : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AppTheme::registerFonts()); }

    // The name is the given names and the first surname in capitals. Particles such as "de la" or
    // "San" do not make a surname by themselves when another word follows, so "de la Cruz Pérez"
    // gives DE LA CRUZ and drops Pérez.
    void displayName_data()
    {
        QTest::addColumn<QString>("nombres");
        QTest::addColumn<QString>("apellidos");
        QTest::addColumn<QString>("name");
        QTest::newRow("none") << ""
                              << ""
                              << "MODELO";
        QTest::newRow("particles") << "María José"
                                   << "de la Cruz Pérez"
                                   << "MARÍA JOSÉ DE LA CRUZ";
        QTest::newRow("san") << "Ana"
                             << "San Martín Gómez"
                             << "ANA SAN MARTÍN";
        QTest::newRow("plain") << "Ana"
                               << "Pérez Gómez"
                               << "ANA PÉREZ";
        QTest::newRow("only particles") << "Ana"
                                        << "de la"
                                        << "ANA DE LA";
        // In full, MAXIMILIANA JOSEFINA SANTAMARÍA is 11 + 1 + 8 + 1 + 10 = 31 characters, so the
        // second given name is dropped, leaving 22. MARÍA JOSÉ DE LA CRUZ above has 21 and keeps
        // both given names.
        QTest::newRow("27 shortened") << "Maximiliana Josefina"
                                      << "Santamaría"
                                      << "MAXIMILIANA SANTAMARÍA";
        QTest::newRow("one long given name stays") << "Maximilianajosefinaaurora"
                                                   << "Santamaría"
                                                   << "MAXIMILIANAJOSEFINAAURORA SANTAMARÍA";
        QTest::newRow("surname only") << ""
                                      << "  Ruiz  Díaz"
                                      << "RUIZ";
    }
    void displayName()
    {
        QFETCH(QString, nombres);
        QFETCH(QString, apellidos);
        QFETCH(QString, name);
        QCOMPARE(polaroid::displayName(unaPersona(nombres.toUtf8(), apellidos.toUtf8())), name);
    }

    void sizesAndFileName()
    {
        // The size depends on the number of characters. The pairs 12 and 13, and 26 and 27, sit on
        // the two sides of a step: one more character takes the size from 80 to 74, and from 52 to
        // 46.
        QCOMPARE(polaroid::nameSize(12), 80.0);
        QCOMPARE(polaroid::nameSize(13), 74.0);
        QCOMPARE(polaroid::nameSize(18), 68.0);
        QCOMPARE(polaroid::nameSize(21), 60.0);
        QCOMPARE(polaroid::nameSize(26), 52.0);
        QCOMPARE(polaroid::nameSize(27), 46.0);
        QCOMPARE(polaroid::fileName(QStringLiteral("ANA RUIZ")),
                 QStringLiteral("ANA_RUIZ_polaroid.pdf"));
        // Space and slash each become "_" and the dots stay: without a slash, ".." is part of one
        // file name and does not lead to another folder.
        QCOMPARE(polaroid::fileName(QStringLiteral("A/B ../C")),
                 QStringLiteral("A_B_.._C_polaroid.pdf"));
        PersonaRecord p;
        p["talla_cintura"] = "  ";
        p["color_ojos"] = "verde";
        p["estatura"] = 1.74;
        // Blank text and a missing key both print as "-", so a label on the sheet has something
        // after it. A number is turned into text, 1.74 into "1.74".
        QCOMPARE(polaroid::dash(p, "talla_cintura"), QStringLiteral("-"));
        QCOMPARE(polaroid::dash(p, "talla_pecho"), QStringLiteral("-"));
        QCOMPARE(polaroid::dash(p, "estatura"), QStringLiteral("1.74"));
    }

    // The page as poppler reads it: exact size, the fonts embedded, the texts there.
    void pdfPage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
            QSKIP("poppler-utils is not installed");
        PersonaRecord p = unaPersona("María José", "de la Cruz Pérez");
        p["talla_pecho"] = "84";
        p["color_ojos"] = "verde";
        polaroid::Recursos r;
        r.fuentes = true;
        QImage photo(300, 400, QImage::Format_RGB32);
        photo.fill(QColor(200, 50, 50));
        QByteArray jpeg;
        QBuffer b(&jpeg);
        b.open(QIODevice::WriteOnly);
        photo.save(&b, "JPEG");
        r.fotos[0] = polaroid::prepararFoto(jpeg);
        QVERIFY(r.fotos[0].has_value());
        QVERIFY(!polaroid::prepararFoto("nada").has_value());
        QImage logo(QStringLiteral(":/assets/images/brivana_logo.png"));
        QVERIFY(!logo.isNull());
        r.logo = logo;
        const QByteArray pdf = polaroid::buildPdf(p, r);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf);
        // Closed before poppler opens it, so that the buffered bytes are written; otherwise the
        // tools could read a cut file.
        f.close();
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+800 x 1520 pts"))),
                 qPrintable(info));
        // The line break after the 1 matters: without it "Pages: 12" would match as well.
        QVERIFY(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
        const QString fonts = run(QStringLiteral("pdffonts"), {path});
        QVERIFY2(fonts.contains(QStringLiteral("BebasNeue")), qPrintable(fonts));
        QVERIFY2(fonts.contains(QStringLiteral("Roboto")), qPrintable(fonts));
        // pdffonts prints two heading lines, which mid(2) skips; the text ends with a line break,
        // so the last piece is empty and is passed over.
        for (const QString &line : fonts.split(QLatin1Char('\n')).mid(2))
            if (!line.trimmed().isEmpty())
                QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line));
        const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("PECHO: 84 CM")));
        QVERIFY(text.contains(QStringLiteral("CINTURA: - CM")));
        QVERIFY(text.contains(QStringLiteral("OJOS: VERDE")));
        const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
        QVERIFY(images.contains(QStringLiteral("jpeg")));
    }

    // The printer's page (1200 dpi) sets every line where the file does, the name within the
    // page's usable width, its letters spaced as on the file.
    void printedEqualsPdf_data()
    {
        QTest::addColumn<QString>("nombres");
        QTest::addColumn<QString>("apellidos");
        // MARÍA ISABEL RESTREPO has 5 + 1 + 6 + 1 + 8 = 21 characters, for which nameSize() gives
        // 60. The other row's 36 characters are the case of a name scaled down to the page's
        // width.
        QTest::newRow("size 60") << "María Isabel"
                                 << "Restrepo Vélez";
        QTest::newRow("scaled to fit") << "Maximilianajosefinaaurora"
                                       << "Santamaría Wolkenstein";
    }
    void printedEqualsPdf()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils is not installed");
        QFETCH(QString, nombres);
        QFETCH(QString, apellidos);
        PersonaRecord p = unaPersona(nombres.toUtf8(), apellidos.toUtf8());
        p["talla_pecho"] = "84";
        polaroid::Recursos r;
        r.fuentes = true;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file.pdf"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(polaroid::buildPdf(p, r));
        f.close();
        const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
        {
            // In a block of its own, so the printer is gone, and the file no longer in its hands,
            // by the time palabras() reads it.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            polaroid::printPage(&printer, p, r);
        }
        const auto a = lineas(palabras(file));
        const auto b = lineas(palabras(printed));
        // Rules out an empty reading: with no poppler output both maps would be empty, and the
        // comparison below would pass without looking at a line.
        QVERIFY(a.size() >= 5);
        QCOMPARE(b.size(), a.size());
        for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j) {
            QCOMPARE(j->text, i->text);
            QVERIFY2(std::abs(j->box.left() - i->box.left()) < 1 &&
                         std::abs(j->box.right() - i->box.right()) < 1,
                     qPrintable(i->text + QStringLiteral(": %1-%2 printed %3-%4")
                                              .arg(i->box.left())
                                              .arg(i->box.right())
                                              .arg(j->box.left())
                                              .arg(j->box.right())));
        }
        // The name: whole, inside the usable width, its letters 4 points apart.
        const QString name = polaroid::displayName(p);
        // lineas() joins words without spaces, so the name has to lose its own to be found. A name
        // cut short or broken over two lines matches no entry.
        QString unspaced = name;
        unspaced.remove(QLatin1Char(' '));
        const auto line = std::find_if(a.cbegin(), a.cend(),
                                       [&](const Palabra &l) { return l.text == unspaced; });
        QVERIFY2(line != a.cend(), qPrintable(name));
        // The page is 800 points wide; 52 on the left and 800 - 748 = 52 on the right leave 696
        // for the name. The next check compares its middle with the page's, 400: a box from 60 to
        // 738 has its centre at 399 and passes.
        QVERIFY2(line->box.left() >= 52 && line->box.right() <= 748,
                 qPrintable(QStringLiteral("%1-%2").arg(line->box.left()).arg(line->box.right())));
        QVERIFY(std::abs((line->box.left() + line->box.right()) / 2 - 400) < 4);
    }

    // The photos are decoded and prepared on the worker pool, not on the user-interface thread:
    // with the pool held, the photos arrive and the sheet keeps showing that it loads; once
    // the pool runs, the sheet shows them.
    void photosPreparedOnWorkers()
    {
        test::StubServer server;
        std::atomic<int> served = 0;
        const QByteArray jpeg = test::wholeJpeg();
        server.http().Get("/foto.jpg", [&](const httplib::Request &, httplib::Response &res) {
            res.set_content(jpeg.toStdString(), "image/jpeg");
            ++served;
        });
        QVERIFY(server.start());
        QList<boost::json::object> fotos;
        for (int i = 0; i < 2; ++i) {
            boost::json::object foto;
            foto["url"] = json::toJson(server.baseUrl() + QStringLiteral("/foto.jpg?n=%1").arg(i));
            fotos.append(foto);
        }

        // Declared before the screen, so the screen is destroyed first, while the gate still
        // exists.
        PoolGate gate;
        PolaroidPreviewScreen screen(unaPersona("Ana", "Ruiz"), fotos);
        QSignalSpy loaded(&screen, &PolaroidPreviewScreen::loaded);
        screen.resize(1280, 900);
        screen.show();
        // At most 5 seconds here and 1.5 in the wait below stay under the 10 seconds after which
        // the held threads leave on their own; a slower check would prove nothing.
        QTRY_COMPARE(served.load(), 2);
        QVERIFY(!loaded.wait(1500));
        QVERIFY(screen.loading());
        QVERIFY(screen.findChild<QLabel *>(QStringLiteral("cargandoTexto"))->isVisible());

        gate.release();
        QVERIFY(loaded.wait(10000));
        QVERIFY(!screen.loading());
        QVERIFY(screen.recursos().fotos[0] && screen.recursos().fotos[1]);
        QCOMPARE(screen.recursos().fotos[0]->size(), QSize(8, 8));
        QVERIFY(!screen.recursos().fotos[2]);
        QVERIFY(screen.recursos().logo);
    }

    // Opened again, the sheet takes its photos from the image cache, and the user-interface
    // thread does not read them from the disk: that is megabytes per photo.
    void cachedPhotosReadOffTheUiThread()
    {
        test::StubServer server;
        std::atomic<int> served = 0;
        const QByteArray jpeg = noisyJpeg(1200, 900);
        server.http().Get("/grande.jpg", [&](const httplib::Request &, httplib::Response &res) {
            // Lets the reply be kept for 86400 seconds, a day, so that the second screen need not
            // ask the server again.
            res.set_header("Cache-Control", "private, max-age=86400");
            res.set_content(jpeg.toStdString(), "image/jpeg");
            ++served;
        });
        QVERIFY(server.start());
        QList<boost::json::object> fotos;
        for (int i = 0; i < 2; ++i) {
            boost::json::object foto;
            foto["url"] =
                json::toJson(server.baseUrl() + QStringLiteral("/grande.jpg?n=%1").arg(i));
            fotos.append(foto);
        }
        // Where the counter cannot be read, both readings would be -1, their difference 0, and the
        // test would pass without measuring.
        QVERIFY(bytesReadByThisThread() >= 0);

        {
            PolaroidPreviewScreen first(unaPersona("Ana", "Ruiz"), fotos);
            QSignalSpy loaded(&first, &PolaroidPreviewScreen::loaded);
            first.show();
            QVERIFY(loaded.wait(20000));
        }
        QCOMPARE(served.load(), 2);

        // Taken before the screen is built, so that reads in its constructor count as well. The
        // event loop runs on this same thread, which is what makes its counter the user-interface
        // thread's.
        const qint64 before = bytesReadByThisThread();
        PolaroidPreviewScreen second(unaPersona("Ana", "Ruiz"), fotos);
        QSignalSpy loaded(&second, &PolaroidPreviewScreen::loaded);
        second.show();
        QVERIFY(loaded.wait(20000));
        const qint64 read = bytesReadByThisThread() - before;
        QCOMPARE(served.load(), 2);
        QVERIFY(second.recursos().fotos[0] && second.recursos().fotos[1]);
        const QString said =
            QStringLiteral("%1 bytes read for two %2-byte photos").arg(read).arg(jpeg.size());
        // A quarter of one photo is the limit: for a photo of 1,000,000 bytes that is 250,000,
        // while reading both here would give 2,000,000.
        QVERIFY2(read < jpeg.size() / 4, qPrintable(said));
    }

    // Pushed over a page as the person detail pushes it, the sheet styles and lays out only its
    // loading view: the page, its tools and their scroll area come once the photos are in.
    void pushBuildsOnlyTheLoadingView()
    {
        test::HoldGate gate;
        test::StubServer server;
        const QByteArray jpeg = test::wholeJpeg();
        server.http().Get("/foto.jpg", [&](const httplib::Request &, httplib::Response &res) {
            gate.pass();
            res.set_content(jpeg.toStdString(), "image/jpeg");
        });
        QVERIFY(server.start());
        boost::json::object foto;
        foto["url"] = json::toJson(server.baseUrl() + QStringLiteral("/foto.jpg"));

        QWidget window;
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto *nav = new ui::Navigator(&window);
        column->addWidget(nav);
        nav->pushDetached(new QWidget);
        window.resize(1280, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        gate.holdNext();
        auto *screen = new PolaroidPreviewScreen(unaPersona("Ana", "Ruiz"), {foto});
        QSignalSpy loaded(screen, &PolaroidPreviewScreen::loaded);
        nav->pushDetached(screen);
        QTRY_COMPARE(gate.held(), 1);
        QVERIFY(screen->isVisible());
        // These two look for the widgets themselves, not whether they show: a page built but
        // hidden would fail as well.
        QVERIFY(!screen->findChild<QScrollArea *>());
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("paginaPolaroid")));

        gate.release();
        QVERIFY(loaded.wait(20000));
        auto *page = screen->findChild<QLabel *>(QStringLiteral("paginaPolaroid"));
        QVERIFY(page);
        QTRY_COMPARE(page->pixmap().deviceIndependentSize().width(), 500.0);
        QVERIFY(page->isVisible());
    }

    // Narrowed from 1280 to 390 while open, the page shrinks with the window and the print,
    // share and download actions stay inside it.
    void previewFollowsWindow()
    {
        PolaroidPreviewScreen screen(unaPersona("Ana", "Ruiz"), {});
        screen.resize(1280, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QTRY_VERIFY(!screen.loading());
        auto *page = screen.findChild<QLabel *>(QStringLiteral("paginaPolaroid"));
        QTRY_COMPARE(page->pixmap().deviceIndependentSize().width(), 500.0);
        screen.resize(390, 844);
        const auto inside = [&](QWidget *w) {
            // The rectangle is moved into the screen's coordinates, since a widget's own position
            // is relative to its parent. isVisible() alone would be true for a button pushed past
            // the edge.
            const QRect r(w->mapTo(&screen, QPoint(0, 0)), w->size());
            return w->isVisible() && screen.rect().contains(r);
        };
        for (const char *name : {"imprimir", "compartir", "descargarAccion"}) {
            auto *b = screen.findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY(b);
            QTRY_VERIFY2(inside(b), name);
        }
        QTRY_VERIFY(page->pixmap().deviceIndependentSize().width() <= 390 - 32);
        QVERIFY(inside(page));
        QVERIFY(inside(screen.findChild<QPushButton *>(QStringLiteral("descargarPdf"))));
    }

    // At the narrowest windows the page shrinks to the column and nothing of the screen reaches
    // past the window's edges.
    void narrowWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("200") << 200;
        QTest::newRow("232") << 232;
        QTest::newRow("260") << 260;
    }
    void narrowWindow()
    {
        QFETCH(int, width);
        auto *screen = new PolaroidPreviewScreen(unaPersona("Ana", "Ruiz"), {});
        test::ScreenWindow<PolaroidPreviewScreen> v(390, 844, screen);
        QVERIFY(QTest::qWaitForWindowExposed(v.window.get()));
        QTRY_VERIFY(!screen->loading());
        v.window->resize(width, 844);
        // A child whose minimum width is greater than the window would keep the screen wider, and
        // this would time out.
        QTRY_COMPARE(screen->width(), width);
        auto *page = screen->findChild<QLabel *>(QStringLiteral("paginaPolaroid"));
        const auto ancho = [page] { return page->pixmap().deviceIndependentSize().width(); };
        // For the three rows the limit is 168, 200 and 228. The check for more than 0 keeps a
        // label without a picture from passing.
        QTRY_VERIFY(ancho() > 0 && ancho() <= width - 32);
        QWidget *window = v.window.get();
        for (QWidget *w : screen->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(window) || w->inherits("QScrollBar"))
                continue;
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            // QRect::right() is left + width - 1, so in a window of 200 the last column allowed is
            // 199.
            QVERIFY2(r.left() >= 0 && r.right() < width,
                     qPrintable(w->objectName() +
                                QStringLiteral(" %1..%2").arg(r.left()).arg(r.right())));
        }
        // The label and its picture can differ in width, so the picture's own rectangle is worked
        // out, centred in the label, and checked too: one wider than its label would reach further
        // than the label's edges tell.
        QRect dibujada(QPoint(), page->pixmap().deviceIndependentSize().toSize());
        dibujada.moveCenter(page->rect().center());
        dibujada.translate(page->mapTo(window, QPoint(0, 0)));
        QVERIFY2(dibujada.left() >= 0 && dibujada.right() < width,
                 qPrintable(QStringLiteral("%1..%2").arg(dibujada.left()).arg(dibujada.right())));
    }

    // The preview from the screen's print action offers neither orientation nor page setup, and
    // its print dialog no page size or printer properties.
    void printOffersNoPageChoices()
    {
        PolaroidPreviewScreen screen(unaPersona("Ana", "Ruiz"), {});
        screen.resize(1280, 900);
        screen.show();
        QTRY_VERIFY(!screen.loading());
        QStringList shown;
        // pageSize and properties start with the values that fail the test, so it cannot pass if
        // the print dialog does not come up.
        bool printDialog = false, pageSize = true, properties = true;
        // Set before the click, because the preview is modal and mouseClick() returns after it
        // closes: the timer fires in the preview's own event loop. For the same reason the locals
        // captured by reference are still alive then.
        QTimer::singleShot(0, &screen, [&] {
            auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
            if (!preview)
                return;
            QAction *print = nullptr;
            for (QAction *a : preview->findChild<QToolBar *>()->actions()) {
                if (a->isVisible() && !a->isSeparator())
                    shown << a->text();
                if (a->text() == QLatin1String("Print"))
                    print = a;
            }
            // The same for the print dialog, which blocks inside trigger(). The timer also rejects
            // a dialog of another kind, so that trigger() comes back.
            QTimer::singleShot(0, preview, [&] {
                auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (auto *choose = qobject_cast<QPrintDialog *>(d)) {
                    printDialog = true;
                    pageSize = choose->testOption(QAbstractPrintDialog::PrintShowPageSize);
                    properties =
                        choose->findChild<QPushButton *>(QStringLiteral("properties"))->isVisible();
                }
                if (d)
                    d->reject();
            });
            if (print)
                print->trigger();
            preview->reject();
        });
        QTest::mouseClick(screen.findChild<QToolButton *>(QStringLiteral("imprimir")),
                          Qt::LeftButton);
        QVERIFY2(shown.contains(QStringLiteral("Print")), qPrintable(shown.join(", ")));
        QVERIFY2(shown.contains(QStringLiteral("Next page")), qPrintable(shown.join(", ")));
        for (const char *gone : {"Portrait", "Landscape", "Page setup"})
            QVERIFY2(!shown.contains(QString::fromLatin1(gone)), qPrintable(shown.join(", ")));
        QVERIFY(printDialog);
        QVERIFY(!pageSize);
        QVERIFY(!properties);
    }

    void saveNumbering()
    {
        QTemporaryDir dir;
        const QString name = polaroid::fileName(QStringLiteral("ANA RUIZ"));
        // The name with 2 is already taken, so four saves must give no number, 1, 3 and 4, and
        // leave this file's content alone.
        QFile keep(dir.filePath(QStringLiteral("ANA_RUIZ_polaroid_2.pdf")));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.write("mine");
        keep.close();
        QStringList saved;
        for (int i = 0; i < 4; ++i) {
            const auto g = polaroid::guardarNuevo(dir.path(), name, "%PDF-1.4");
            QVERIFY2(!g.path.isEmpty(), qPrintable(g.error));
            saved << QFileInfo(g.path).fileName();
        }
        QCOMPARE(saved, QStringList({"ANA_RUIZ_polaroid.pdf", "ANA_RUIZ_polaroid_1.pdf",
                                     "ANA_RUIZ_polaroid_3.pdf", "ANA_RUIZ_polaroid_4.pdf"}));
        QVERIFY(keep.open(QIODevice::ReadOnly));
        QCOMPARE(keep.readAll(), QByteArray("mine"));
        // A folder that cannot be written leaves nothing behind and says why.
        const auto g = polaroid::guardarNuevo(dir.filePath(QStringLiteral("no/such")), name, "x");
        QVERIFY(g.path.isEmpty());
        QVERIFY(!g.error.isEmpty());
    }
};

BRIVANA_TEST_MAIN(TestPolaroid)
#include "tst_polaroid.moc"
