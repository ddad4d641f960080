// The toolkit layer every screen uses: routes that pop a result, Escape, overlays, snack
// bars above routes, the responsive host, pull-to-refresh, network images and the wheel over
// controls.

#include "support/real_input.h"
#include "support/stub_server.h"
#include "support/test_main.h"
#include "support/widget_lookup.h"

#include "startup/toolkit_translations.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/pull_to_refresh.h"
#include "ui/responsive_host.h"
#include "ui/snack_bar.h"
#include "ui/wheel_guard.h"

#include <QBuffer>
#include <QComboBox>
#include <QDateEdit>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <QCoro/QCoroTimer>

using namespace brivana;
using namespace brivana::ui;

namespace {

// Drives the navigator, its overlays, snack bars, the responsive host, the image loader and wheel
// handling with real widgets, simulated input and in-process HTTP servers. Before each row init()
// builds a fresh window whose navigator already holds one route, so depth starts at 1 and a push
// makes it 2; cleanup() destroys that window. Tests of a route's result keep the task a push
// returns, close the route by key, click or pop, and only then wait on the task. The image tests
// start their own stub servers and judge the loader by what the server handlers saw.
QWidget *page(const QString &name)
{
    // The string serves as text and as object name, because the tests identify a route through
    // findChild() or top()->objectName().
    auto *w = new QLabel(name);
    w->setObjectName(name);
    return w;
}

// A screen that awaits a route and then touches itself, guarded as screens are.
class Awaiter : public QWidget {
public:
    // Counts how often the coroutine got past its guard; the count stays as it was when the screen
    // dies during the wait.
    int resumed = 0;
    QVariant result;
    // Writes to members only after a suspension during which the screen may be destroyed, so those
    // writes depend on the guard taken before it.
    QCoro::Task<void> openAndWait(Navigator *nav, QWidget *route)
    {
        // Has to be taken before the co_await: a QPointer turns null when its object is destroyed,
        // while a plain this would dangle once the coroutine resumes.
        QPointer<Awaiter> self(this);
        RouteOptions dialog;
        dialog.kind = RouteKind::Dialog;
        const QVariant r = co_await nav->push(route, dialog);
        // No member may be touched until this check has passed. The guard itself lives in the
        // coroutine frame, so it can be read even when the widget is gone.
        if (!self)
            co_return;
        result = r;
        ++resumed;
    }
};

// Encodes an 8 by 8 picture of one colour in memory. PNG is lossless, so a test can decode the
// bytes and compare pixel (0, 0) with the exact colour it passed in.
QByteArray pngBytes(QColor c)
{
    QImage img(8, 8, QImage::Format_RGB32);
    // A QImage of a given size starts with uninitialised pixels, so the fill must come before the
    // save.
    img.fill(c);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// A control of each kind the wheel guard holds, with its value as text.
QWidget *control(const QString &kind)
{
    // Matches on the kind name from the test row; a name that fits none of the branches ends as
    // the dial. The widget comes back without a parent, so the caller has to place it in one.
    if (kind == QLatin1String("select") || kind == QLatin1String("editable select")) {
        auto *c = new QComboBox;
        // The first entry is current at the start, which leaves a downward turn an entry to move
        // to.
        c->addItems({"Colombia", "Venezuela", "Perú"});
        c->setEditable(kind == QLatin1String("editable select"));
        return c;
    }
    if (kind == QLatin1String("spin box")) {
        auto *c = new QSpinBox;
        c->setRange(0, 10);
        // Starting mid-range lets a step either way show in the value; at 0 or 10 a turn outward
        // would be absorbed by the limit.
        c->setValue(5);
        return c;
    }
    if (kind == QLatin1String("decimal spin box")) {
        auto *c = new QDoubleSpinBox;
        c->setRange(0, 10);
        c->setValue(5);
        return c;
    }
    if (kind == QLatin1String("date")) {
        // A day in the middle of a month and a year leaves room to step, whichever section of the
        // date is current.
        auto *c = new QDateEdit(QDate(2000, 6, 15));
        return c;
    }
    if (kind == QLatin1String("slider")) {
        auto *c = new QSlider(Qt::Horizontal);
        c->setRange(0, 100);
        c->setValue(50);
        return c;
    }
    auto *c = new QDial;
    c->setRange(0, 100);
    c->setValue(50);
    return c;
}

// Reads through the shared base classes: the two spin boxes and the date edit are
// QAbstractSpinBox, the slider and the dial QAbstractSlider. A widget of another type gives a null
// string, which would make two readings look equal.
QString valueOf(QWidget *w)
{
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (auto *c = qobject_cast<QAbstractSpinBox *>(w))
        return c->text();
    if (auto *c = qobject_cast<QAbstractSlider *>(w))
        return QString::number(c->value());
    return {};
}

} // namespace

// QtTest calls init() and cleanup() around every data row as well, so no window or route carries
// over from one row to the next.
class TestUiLayer : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;
    // A child of _window, so resetting _window deletes it too. The pointer is good only between
    // init() and cleanup().
    Navigator *_nav = nullptr;

private slots:
    void init()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1000, 700);
        _nav = new Navigator(_window.get());
        // The window has no layout to size the navigator, so it is given the window's 1000 by 700
        // by hand. sidePanelGeometry() counts on exactly these numbers.
        _nav->resize(1000, 700);
        _nav->pushDetached(page("home"));
        _window->show();
        // isVisible() on a page needs every ancestor shown, so the visibility checks in the tests
        // hold only with the window up.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _window->activateWindow();
    }
    void cleanup() { _window.reset(); }

    void pushedRouteHandsBackItsResult()
    {
        // The push is started without waiting. The route is on the stack as soon as the call
        // returns, while the task ends only when pop() supplies a value.
        auto task = _nav->push(page("detalle"));
        QCOMPARE(_nav->depth(), 2);
        QCOMPARE(_nav->top()->objectName(), QString("detalle"));
        // A full page hides the route below but leaves it in the widget tree, so findChild() still
        // reaches it.
        QVERIFY(!_nav->findChild<QWidget *>("home")->isVisible());
        QVERIFY(_nav->pop(true));
        QCOMPARE(QCoro::waitFor(task), QVariant(true));
        QCOMPARE(_nav->depth(), 1);
        QVERIFY(_nav->findChild<QWidget *>("home")->isVisible());
        QVERIFY(!_nav->pop()); // nothing to go back to
    }

    // Dismissal ends the task with an invalid QVariant, which a caller can tell apart from a value
    // handed to pop().
    void escapeClosesTheTopmostRoute()
    {
        RouteOptions sheet;
        sheet.kind = RouteKind::BottomSheet;
        auto task = _nav->push(page("hoja"), sheet);
        // The route below an overlay stays in view.
        QVERIFY(_nav->findChild<QWidget *>("home")->isVisible());
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), QVariant());
        QCOMPARE(_nav->depth(), 1);
        QTest::keyClick(_window.get(), Qt::Key_Escape); // the last route stays
        QCOMPARE(_nav->depth(), 1);
    }

    // The two kinds arrive from different sides, the panel from the right and the sheet from the
    // bottom, which is why the tests compare a different edge for each.
    void slidingOverlayShowsAtOnce_data()
    {
        QTest::addColumn<RouteKind>("kind");
        QTest::newRow("side panel") << RouteKind::SidePanel;
        QTest::newRow("bottom sheet") << RouteKind::BottomSheet;
    }
    // A sliding overlay's first frame, painted straight after the push, already shows part
    // of it, and the slide ends where the overlay belongs.
    void slidingOverlayShowsAtOnce()
    {
        QFETCH(RouteKind, kind);
        RouteOptions o;
        o.kind = kind;
        auto *p = page("deslizante");
        p->setMinimumHeight(200);
        auto task = _nav->push(p, o);
        // No animation step has run yet.
        QWidget *surface = p->parentWidget();
        // The navigator wraps the page in a surface, and it is the surface that slides; the page's
        // own geometry is relative to it and would not show the movement.
        QVERIFY(surface);
        // Cuts the surface to the navigator's area. A surface still wholly outside, say with x at
        // 1000 in a navigator 1000 wide, would leave an empty rectangle.
        const QRect shown = surface->geometry() & _nav->rect();
        QVERIFY2(!shown.isEmpty(),
                 qPrintable(QStringLiteral("%1,%2").arg(surface->x()).arg(surface->y())));
        // QRect::right() is x + width - 1, so the edge to reach is 999 for a width of 1000, and
        // bottom() likewise 699 for a height of 700.
        if (kind == RouteKind::SidePanel)
            QTRY_COMPARE(surface->geometry().right(), _nav->rect().right());
        else
            QTRY_COMPARE(surface->geometry().bottom(), _nav->rect().bottom());
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), QVariant());
    }

    // An overlay whose content changes size while it slides in goes on sliding from where it
    // is to where it now belongs: it never jumps ahead to its place and back.
    void slidingOverlayKeepsSlidingWhenItsContentChanges_data()
    {
        // Borrows the other test's rows, so a kind added there is run here too.
        slidingOverlayShowsAtOnce_data();
    }
    void slidingOverlayKeepsSlidingWhenItsContentChanges()
    {
        QFETCH(RouteKind, kind);
        RouteOptions o;
        o.kind = kind;
        auto *p = page("deslizante");
        p->setMinimumHeight(200);
        auto task = _nav->push(p, o);
        QWidget *surface = p->parentWidget();
        QVERIFY(surface);
        // The distance left to the edge the overlay slides to, at every move.
        const auto left = [&] {
            // Negative while part of the surface lies past the edge, 0 in place. With the
            // navigator's bottom at 699, a surface whose bottom is at 739 gives 699 - 739 = -40.
            return kind == RouteKind::SidePanel
                       ? _nav->rect().right() - surface->geometry().right()
                       : _nav->rect().bottom() - surface->geometry().bottom();
        };
        // The first sample is taken before any animation step. It must be below 0, or there would
        // be no slide left to observe.
        QList<int> seen{left()};
        QVERIFY(seen.first() < 0);
        // Qt delivers these events after the geometry has changed, so the callback reads the new
        // position. Returning false lets the surface handle the event as usual, and Qt drops the
        // filter when this local object is destroyed.
        struct Moves : QObject {
            std::function<void()> onMove;
            bool eventFilter(QObject *, QEvent *e) override
            {
                if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
                    onMove();
                return false;
            }
        } moves;
        moves.onMove = [&] { seen << left(); };
        surface->installEventFilter(&moves);
        // Grows the content from 200 to 260 in mid-slide. For the sheet this alters its height and
        // so the place it has to slide to.
        p->setMinimumHeight(260);
        QTRY_COMPARE(left(), 0);
        // Once in its place, it stays there.
        QStringList trail;
        for (int v : seen)
            trail << QString::number(v);
        // From the first 0 on, every sample must be 0: the trail -80 -40 0 0 passes, while -80 0
        // -40 0 fails and is printed whole.
        const qsizetype placed = seen.indexOf(0);
        QVERIFY2(std::all_of(seen.begin() + placed, seen.end(), [](int v) { return v == 0; }),
                 qPrintable(trail.join(QLatin1Char(' '))));
        // The sheet's surface ends 12 taller than its content, here 272. A side panel fills the
        // navigator's height instead, so it has no such check.
        if (kind == RouteKind::BottomSheet)
            QCOMPARE(surface->height(), 260 + 12);
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(task), QVariant());
    }

    // Escape asks the page's callback first. A false answer leaves both the stack and the pending
    // task as they were.
    void routeMayRefuse()
    {
        QWidget *p = page("formulario");
        bool allow = false;
        // The lambda refers to the local, so flipping allow changes the answer without registering
        // again; the local must therefore outlive the route.
        Navigator::setWillPop(p, [&] { return allow; });
        auto task = _nav->push(p);
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(_nav->depth(), 2);
        allow = true;
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(QCoro::waitFor(task), QVariant());
    }

    // Replacing the top route keeps the depth at 2 and still ends the replaced route's task, with
    // an invalid QVariant, so its waiter is not left suspended.
    void replaceAndClear()
    {
        auto waiting = _nav->push(page("a"));
        _nav->replace(page("b"));
        QCOMPARE(QCoro::waitFor(waiting), QVariant());
        QCOMPARE(_nav->depth(), 2);
        // The stack is now home, b and c. clearTo() drops all three and leaves the login page as
        // the only route.
        _nav->pushDetached(page("c"));
        _nav->clearTo(page("login"));
        QCOMPARE(_nav->depth(), 1);
        QCOMPARE(_nav->top()->objectName(), QString("login"));
    }

    void confirmDeleteDialog()
    {
        // The dialog is already the top route when the call returns, so its buttons can be looked
        // up before the task is awaited.
        auto task = confirmDelete(_nav->top(), "Eliminar persona", "¿Eliminar a Ana?");
        QWidget *dialog = _nav->top();
        QVERIFY(dialog);
        QPushButton *eliminar = test::boton(dialog, "Eliminar");
        QPushButton *cancelar = test::boton(dialog, "Cancelar");
        QVERIFY(eliminar && cancelar);
        QTest::mouseClick(eliminar, Qt::LeftButton);
        QCOMPARE(QCoro::waitFor(task), true);

        // Escape gives plain false rather than an empty value, so a caller can decide on the bool
        // alone.
        auto again = confirmDelete(_nav->top(), "Eliminar persona", "x");
        QTest::keyClick(_window.get(), Qt::Key_Escape);
        QCOMPARE(QCoro::waitFor(again), false);
    }

    // A second tap on a barrier already closing (before its deferred delete) closes
    // nothing more: the sheet below stays.
    void barrierTappedTwiceClosesOneRoute()
    {
        auto below = showBottomSheet(_nav->top(), page("abajo"));
        auto above = showBottomSheet(_nav->top(), page("arriba"));
        QCOMPARE(_nav->depth(), 3);
        QWidget *barrier = nullptr;
        // Both sheets have a barrier and it carries no name, so it is picked by its traits: a
        // visible direct child that covers the navigator exactly, has no accessible name and holds
        // none of the three pages.
        for (QWidget *w : _nav->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w->geometry() == _nav->rect() && w->accessibleName().isEmpty() &&
                !w->findChild<QWidget *>("arriba") && !w->findChild<QWidget *>("abajo") &&
                !w->findChild<QWidget *>("home"))
                barrier = w; // the last one found is the top route's
        QVERIFY(barrier);
        // The first tap may delete the barrier, so it is watched and the second tap is sent only
        // if it still exists.
        QPointer<QWidget> tapped(barrier);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(10, 10));
        if (tapped)
            QTest::mouseClick(tapped, Qt::LeftButton, {}, QPoint(10, 10));
        // Both taps together may take the depth from 3 to 2, not to 1.
        QCOMPARE(_nav->depth(), 2);
        QVERIFY(QCoro::waitFor(above).isNull());
        QCOMPARE(_nav->top()->objectName(), QString("abajo"));
    }

    void sidePanelGeometry()
    {
        auto task = showSidePanel(_nav->top(), page("panel"));
        QWidget *panel = _nav->top();
        // A panel 380 wide in a navigator 1000 wide starts at x = 620 and takes the full 700 in
        // height. The comparison is retried until the slide has ended.
        QTRY_COMPARE(panel->parentWidget()->geometry(), QRect(1000 - 380, 0, 380, 700));
        QVERIFY(_nav->pop(QString("listo")));
        QCOMPARE(QCoro::waitFor(task), QVariant(QString("listo")));
    }

    void destroyedWhileAwaiting()
    {
        auto *screen = new Awaiter;
        _nav->pushDetached(screen);
        // The coroutine runs up to its co_await within this call, so the dialog is open and the
        // screen suspended before popRoute() removes them.
        auto task = screen->openAndWait(_nav, page("dialogo"));
        _nav->popRoute(screen); // closes the dialog above it too, then the screen
        // Deferred deletes wait for the event loop, so they are flushed here by hand; the screen
        // is then gone before the test waits on its coroutine.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The test holds the task, not the screen, so it can still be awaited after the screen is
        // destroyed.
        QCoro::waitFor(task);
        QCOMPARE(_nav->depth(), 1);
    }

    void snackBarOutlivesItsRoute()
    {
        auto task = _nav->push(page("formulario"));
        SnackOptions green;
        green.background = QColor(0xFF22C55Eu);
        // The bar is shown from the route that is about to close, so afterwards it has to be
        // looked up through the navigator.
        showSnackBar(_nav->top(), "Guardado", green);
        _nav->pop(true);
        QCoro::waitFor(task);
        QCOMPARE(currentSnackText(_nav), QString("Guardado"));
        // A route pushed later stays beneath it.
        _nav->pushDetached(page("otra"));
        auto *host = _window->findChild<QWidget *>("bvSnackHost");
        QVERIFY(host && host->isVisible());
        const QRect box = currentSnackGeometry(_nav);
        // grab() paints the children in stacking order, so green here proves that the bar lies
        // above the page just pushed. The point 3 pixels under the box's top edge keeps clear of
        // the text.
        QTRY_COMPARE(_window->grab().toImage().pixelColor(box.center().x(), box.top() + 3),
                     QColor(0xFF22C55Eu));
        SnackOptions brief;
        brief.durationMs = 50;
        // A new bar takes the place of the current one at once instead of queueing. After its 50
        // ms the text reads back empty.
        showSnackBar(_nav, "Segundo", brief);
        QCOMPARE(currentSnackText(_nav), QString("Segundo"));
        QTRY_COMPARE(currentSnackText(_nav), QString());
    }

    void responsiveHostRebuildsOnlyAcrossTheBreakpoint()
    {
        QStringList built;
        // Records the side it is asked for at each build. The label gets the parent the host
        // passes in, which then owns it.
        ResponsiveHost host([&](bool narrow, QWidget *parent) {
            built << (narrow ? "narrow" : "wide");
            return new QLabel(narrow ? "n" : "w", parent);
        });
        QSignalSpy sides(&host, &ResponsiveHost::sideChanged);
        host.resize(1200, 600);
        host.show();
        QTRY_VERIFY(!host.isNarrow());
        // Built once, at its real size: never narrow first at the default width.
        QCOMPARE(built, QStringList{"wide"});
        const int afterWide = host.builds();
        // The limit itself still counts as wide: 950, 901 and 900 cause no build, 899 causes one,
        // and 500 stays on the same side and adds none.
        host.resize(950, 600);
        host.resize(901, 600);
        host.resize(900, 600);
        QCOMPARE(host.builds(), afterWide);
        host.resize(899, 600);
        QVERIFY(host.isNarrow());
        host.resize(500, 600);
        QCOMPARE(host.builds(), afterWide + 1);
        QCOMPARE(sides.count(), 1);
        QCOMPARE(built, (QStringList{"wide", "narrow"}));
    }

    void pullToRefreshAndF5RunOneReload()
    {
        auto *list = new QListWidget;
        for (int i = 0; i < 50; ++i)
            list->addItem(QString::number(i));
        _nav->pushDetached(list);
        int reloads = 0;
        bool release = false;
        // The reload stays open by polling the flag every 5 ms, so more input can be sent while it
        // runs. The callback uses locals by reference, so the test has to see every reload finish
        // before it returns.
        PullToRefresh ptr(list, [&]() -> QCoro::Task<void> {
            ++reloads;
            while (!release)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        });
        QSignalSpy finished(&ptr, &PullToRefresh::refreshFinished);
        // Scrolling up at the top pulls; past the threshold it reloads, once.
        for (int i = 0; i < 6; ++i) {
            // Six upward notches of 120 add up to 720, which is past the threshold, yet only one
            // reload may start. sendEvent() delivers at once, so the counter can be compared right
            // after the loop.
            QWheelEvent wheel(QPointF(10, 10), list->viewport()->mapToGlobal(QPointF(10, 10)),
                              QPoint(0, 60), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list->viewport(), &wheel);
        }
        QCOMPARE(reloads, 1);
        QVERIFY(ptr.isRefreshing());
        QTest::keyClick(_window.get(), Qt::Key_F5); // running: not again
        QCOMPARE(reloads, 1);
        release = true;
        QVERIFY(finished.wait());
        // F5 works again once the first reload has finished. The flag is still set, so this second
        // reload ends without polling.
        QTest::keyClick(_window.get(), Qt::Key_F5);
        QCOMPARE(reloads, 2);
        QTRY_COMPARE(finished.count(), 2);
    }

    void networkImagesCachedAndHeadersOnlyToOrigin()
    {
        test::StubServer origin, other;
        // Handlers run on the server's threads, hence the atomic counter. The strings are read
        // only after the load that fills them has completed.
        std::atomic<int> originHits{0};
        std::string cookieAtOrigin, cookieElsewhere;
        origin.http().Get("/foto.png", [&](const httplib::Request &req, httplib::Response &res) {
            ++originHits;
            cookieAtOrigin = req.get_header_value("Cookie");
            const QByteArray png = pngBytes(Qt::red);
            res.set_content(png.toStdString(), "image/png");
        });
        other.http().Get("/foto.png", [&](const httplib::Request &req, httplib::Response &res) {
            cookieElsewhere = req.get_header_value("Cookie");
            res.set_content(pngBytes(Qt::blue).toStdString(), "image/png");
        });
        origin.http().Get("/roto.png", [](const httplib::Request &, httplib::Response &res) {
            // The type says PNG but the bytes do not, so the transfer succeeds and the load has to
            // fail at decoding.
            res.set_content("no es una imagen", "image/png");
        });
        QVERIFY(origin.start());
        QVERIFY(other.start());
        QTemporaryDir cache;
        ImageLoader loader(ServerConfig{origin.baseUrl(), {}}, cache.path());
        const RawHeaders session{{"Cookie", "PHPSESSID=abc"}};

        const QUrl url(origin.baseUrl() + "/foto.png");
        auto img = QCoro::waitFor(loader.load(url, session));
        QVERIFY(img);
        QCOMPARE(img->pixelColor(0, 0), QColor(Qt::red));
        QCOMPARE(cookieAtOrigin, std::string("PHPSESSID=abc"));
        // The stub sends no caching header, so the second answer has to come from what the loader
        // itself kept.
        QVERIFY(QCoro::waitFor(loader.load(url, session)));
        QCOMPARE(originHits.load(), 1); // not fetched again

        // The port is part of an origin, so a second local server counts as another one. The
        // picture is still fetched; only the cookie is left off.
        QVERIFY(QCoro::waitFor(loader.load(QUrl(other.baseUrl() + "/foto.png"), session)));
        QCOMPARE(cookieElsewhere, std::string()); // never sent to another origin

        QVERIFY(!QCoro::waitFor(loader.load(QUrl(origin.baseUrl() + "/roto.png"))));
        QVERIFY(!QCoro::waitFor(loader.load(QUrl("file:///etc/passwd"))));
        QVERIFY(!QCoro::waitFor(loader.load(QUrl("ftp://127.0.0.1/x.png"))));
    }

    void imageFetchedOncePerAddress()
    {
        test::StubServer origin;
        std::atomic<int> hits{0}, brokenHits{0};
        std::atomic<bool> release{false};
        origin.http().Get("/lenta.png", [&](const httplib::Request &, httplib::Response &res) {
            // Counted before the hold, so the test can tell that the request has arrived. The hold
            // lasts at most 1000 steps of 10 ms, about 10 seconds.
            ++hits;
            // Held until both callers are waiting (bounded).
            for (int i = 0; i < 1000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(pngBytes(Qt::green).toStdString(), "image/png");
        });
        origin.http().Get("/roto.png", [&](const httplib::Request &, httplib::Response &res) {
            ++brokenHits;
            res.status = 404;
        });
        QVERIFY(origin.start());
        QTemporaryDir cache;
        ImageLoader loader(ServerConfig{origin.baseUrl(), {}}, cache.path());

        // A picture still downloading is joined, not requested again.
        const QUrl slow(origin.baseUrl() + "/lenta.png");
        int done = 0;
        std::optional<QImage> a, b;
        // Both lambdas are named locals for a reason: a coroutine lambda keeps its captures in the
        // closure object, not in the frame, so a temporary would be gone when the co_await
        // resumes.
        auto first = [&]() -> QCoro::Task<void> {
            a = co_await loader.load(slow);
            ++done;
        };
        auto second = [&]() -> QCoro::Task<void> {
            b = co_await loader.load(slow);
            ++done;
        };
        auto t1 = first();
        QTRY_COMPARE(hits.load(), 1);
        // Runs up to its own co_await before the server is let go, so it meets the first download
        // still pending.
        auto t2 = second();
        release = true;
        QTRY_COMPARE(done, 2);
        QVERIFY(a && b);
        QCOMPARE(b->pixelColor(0, 0), QColor(Qt::green));
        QCOMPARE(hits.load(), 1);

        // A failure is remembered until a refresh asks again.
        const QUrl broken(origin.baseUrl() + "/roto.png");
        QVERIFY(!QCoro::waitFor(loader.load(broken)));
        // Answered from the remembered failure, so the server still counts one request. After
        // retryFailed() the same address reaches the server again and the count becomes 2.
        QVERIFY(!QCoro::waitFor(loader.load(broken)));
        QCOMPARE(brokenHits.load(), 1);
        loader.retryFailed();
        QVERIFY(!QCoro::waitFor(loader.load(broken)));
        QCOMPARE(brokenHits.load(), 2);
    }

    void imageSizeCapped_data()
    {
        QTest::addColumn<qint64>("padding");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("loads");
        QTest::newRow("small") << qint64(1024) << false << true;
        // Announced means the reply states its length, streamed that the size shows only as bytes
        // arrive. Both bodies exceed the cap by more than 1024, since the picture comes on top of
        // the padding.
        QTest::newRow("past the cap, announced")
            << ImageLoader::kMaxImageBytes + 1024 << false << false;
        QTest::newRow("past the cap, streamed")
            << ImageLoader::kMaxImageBytes + 1024 << true << false;
    }

    void imageSizeCapped()
    {
        QFETCH(qint64, padding);
        QFETCH(bool, chunked);
        QFETCH(bool, loads);
        // A valid picture followed by bytes a decoder ignores: only the cap can refuse it.
        const std::string body = pngBytes(Qt::red).toStdString() + std::string(padding, '\0');
        test::StubServer origin;
        origin.http().Get("/foto.png", [&](const httplib::Request &, httplib::Response &res) {
            if (!chunked) {
                res.set_content(body, "image/png");
                return;
            }
            res.set_chunked_content_provider(
                "image/png", [&body](size_t offset, httplib::DataSink &sink) {
                    // Sends at most 65536 bytes a call; the last call sends the remainder,
                    // body.size() - offset.
                    const size_t n = std::min<size_t>(1 << 16, body.size() - offset);
                    // A failed write means the client has gone, as it may once the cap is passed,
                    // and returning false ends the reply.
                    if (!sink.write(body.data() + offset, n))
                        return false;
                    // Without done() the chunked reply would have no end and the client would go
                    // on waiting.
                    if (offset + n == body.size())
                        sink.done();
                    return true;
                });
        });
        QVERIFY(origin.start());
        QTemporaryDir cache;
        ImageLoader loader(ServerConfig{origin.baseUrl(), {}}, cache.path());
        const auto img = QCoro::waitFor(loader.load(QUrl(origin.baseUrl() + "/foto.png")));
        QCOMPARE(img.has_value(), loads);
    }

    void sessionImagesCleared()
    {
        test::StubServer origin;
        origin.http().Get(".*", [](const httplib::Request &, httplib::Response &res) {
            // Lets the disk cache keep the reply as fresh for an hour; the checks below look for
            // it there.
            res.set_header("Cache-Control", "max-age=3600");
            res.set_content(pngBytes(Qt::red).toStdString(), "image/png");
        });
        QVERIFY(origin.start());
        QTemporaryDir cache;
        ImageLoader loader(ServerConfig{origin.baseUrl(), {}}, cache.path());
        const QUrl persona(origin.baseUrl() + "/uploads/personas/1.png");
        const QUrl avatar(origin.baseUrl() + "/uploads/perfiles/a.png");
        // This picture is asked for with the session cookie, the avatar without headers. The first
        // lands in the session's own directory, the second in the shared one.
        QVERIFY(QCoro::waitFor(loader.load(persona, {{"Cookie", "PHPSESSID=abc"}})));
        QVERIFY(QCoro::waitFor(loader.load(avatar)));

        // Opens a separate cache object on the same directory, so the answer comes from the files
        // and not from the loader's memory. An address with no entry gives invalid metadata.
        auto onDisk = [](const QString &dir, const QUrl &url) {
            QNetworkDiskCache probe;
            probe.setCacheDirectory(dir);
            return probe.metaData(url).isValid();
        };
        QTRY_VERIFY(onDisk(loader.sessionCacheDirectory(), persona));
        QTRY_VERIFY(onDisk(cache.path(), avatar));

        // Has to empty disk and memory for the session's pictures and leave the avatar in both.
        loader.clearSessionImages();
        QVERIFY(!onDisk(loader.sessionCacheDirectory(), persona));
        QVERIFY(!loader.cached(persona));
        QVERIFY(onDisk(cache.path(), avatar));
        QVERIFY(loader.cached(avatar));
    }

    // A wheel turn over a control the keyboard is not in scrolls the page around it and leaves
    // the value and the focus alone; the control the keyboard is in answers it. "window" is the
    // route of a real wheel (the window system, the application's focus and propagation),
    // "direct" an event sent straight to the control.
    void wheelOverControls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<QString>("route");
        const QStringList kinds = {"select", "editable select", "spin box", "decimal spin box",
                                   "date",   "slider",          "dial"};
        // Seven kinds with and without focus make fourteen rows; the two direct ones below bring
        // them to sixteen.
        for (const QString &kind : kinds) {
            QTest::newRow(qPrintable(kind)) << kind << false << "window";
            QTest::newRow(qPrintable(kind + ", focused")) << kind << true << "window";
        }
        QTest::newRow("select, direct") << "select" << false << "direct";
        QTest::newRow("spin box, direct") << "spin box" << false << "direct";
    }
    void wheelOverControls()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        QFETCH(QString, route);
        QScrollArea area;
        area.resize(300, 300);
        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        auto *before = new QLineEdit;
        col->addWidget(before);
        col->addSpacing(100);
        QWidget *c = control(kind);
        c->setMinimumSize(120, 60);
        col->addWidget(c);
        // Makes the content far taller than the 300 high area, so the scroll bar has a range to
        // move in.
        col->addSpacing(1200);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.show();
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        // Qt gives some of these controls a policy that takes the focus on a wheel turn. It must
        // already be replaced here, before the wheel is used.
        QVERIFY(c->focusPolicy() != Qt::WheelFocus);
        (focused ? c : before)->setFocus(Qt::TabFocusReason);
        QScrollBar *bar = area.verticalScrollBar();
        // Both starting values are read after the focus is set, so nothing the focus change does
        // is taken for the wheel's work.
        const int top = bar->value();
        const QString value = valueOf(c);

        const QPoint at = c->rect().center();
        if (route == QLatin1String("window")) {
            QVERIFY(test::turnWheel(c, at));
        } else {
            // An angle of -120 is one notch towards the user, which scrolls down. The pixel delta
            // stays empty, as with an ordinary notched wheel.
            QWheelEvent wheel(at, c->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(c, &wheel);
        }

        if (focused) {
            QVERIFY(valueOf(c) != value);
            QCOMPARE(bar->value(), top);
        } else {
            QCOMPARE(valueOf(c), value);
            QVERIFY(bar->value() > top);
            QVERIFY(before->hasFocus());
        }
    }

    // Scroll bars are not held: the wheel over the page's own bar scrolls it.
    void wheelOverScrollBar()
    {
        QScrollArea area;
        area.resize(300, 300);
        auto *content = new QWidget;
        // Content 1500 high in an area 300 high gives the bar a range; without one its value could
        // not leave 0.
        content->setMinimumHeight(1500);
        area.setWidget(content);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QVERIFY(!WheelGuard::guards(area.verticalScrollBar()));
        QVERIFY(test::turnWheel(area.verticalScrollBar(), QPoint(5, 100)));
        QVERIFY(area.verticalScrollBar()->value() > 0);
    }

    void toolkitTextsInSpanish()
    {
        // Must come before the menu is created, since the menu takes its texts at that moment.
        QVERIFY(!installToolkitTranslations().isEmpty());
        QLineEdit field;
        // createStandardContextMenu() hands the menu to the caller, who has to delete it.
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QVERIFY(!menu->actions().isEmpty());
        const QString first = menu->actions().first()->text();
        // Checks for the word within the text, because the action's text may also carry a mnemonic
        // mark and a shortcut.
        QVERIFY2(first.contains("Deshacer"), qPrintable(first));
    }
};

BRIVANA_TEST_MAIN(TestUiLayer)
#include "tst_ui_layer.moc"
