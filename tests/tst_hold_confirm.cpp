// The hold-to-confirm button (desktop mode: one click runs the fill) and the sign-out sheet.

#include "support/test_main.h"

#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/hold_confirm_button.h"

#include <QCoro/QCoroSignal>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

using namespace brivana;

namespace {

// Holds the sign-out work until the test opens it.
class Gate : public QObject {
    Q_OBJECT
public:
    bool isOpen = false;
    void release()
    {
        isOpen = true;
        emit opened();
    }
signals:
    void opened();
};

HoldConfirmButton *makeButton(int *confirmations, QWidget *parent = nullptr)
{
    return new HoldConfirmButton(
        QStringLiteral("Mantén presionado para salir"), QStringLiteral("Mantén presionado…"),
        AppIcons::icon(QStringLiteral("logout"), Qt::black), [confirmations] { ++*confirmations; },
        std::chrono::milliseconds(1400), QColor::fromRgba(AppColors::error), parent);
}

// A window with a navigator holding one page, as the application has.
struct Window {
    QWidget window;
    ui::Navigator *nav;
    QWidget *page;

    Window()
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new ui::Navigator(&window);
        layout->addWidget(nav);
        page = new QWidget;
        nav->pushDetached(page);
        window.resize(420, 800);
        window.show();
    }

    QWidget *sheet() const
    {
        QWidget *top = nav->top();
        return top && top->objectName() == QLatin1String("logoutSheet") ? top : nullptr;
    }
    HoldConfirmButton *holdButton() const
    {
        return sheet() ? sheet()->findChild<HoldConfirmButton *>() : nullptr;
    }
};

// What the sheet did with the sign-out work and the way back.
struct SignOutLog {
    int logouts = 0;
    bool logoutFinished = false;
    int done = 0;
    bool logoutFinishedBeforeDone = false;
    bool closed = false; // the sheet's own future completed
};

// Opens the sign-out sheet on the window's page with `work` as the sign-out, recording
// into `log`.
QCoro::Task<void> openSheet(Window *w, std::function<QCoro::Task<void>()> work, SignOutLog *log)
{
    // Built outside the co_await: g++ 12 mishandles lambda temporaries inside one.
    std::function<QCoro::Task<void>()> signOut = [log, work]() -> QCoro::Task<void> {
        ++log->logouts;
        co_await work();
        log->logoutFinished = true;
    };
    std::function<void()> done = [log] {
        ++log->done;
        log->logoutFinishedBeforeDone = log->logoutFinished;
    };
    co_await showLogoutDialog(w->page, std::move(signOut), std::move(done));
    log->closed = true;
}

QCoro::Task<void> noWork()
{
    co_return;
}

} // namespace

class TestHoldConfirm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::apply(*qApp, ThemeMode::Dark); }

    void desktopLabel_data();
    void desktopLabel();
    void oneClickConfirmsOnce();
    void pressWithoutReleaseDoesNothing();
    void sheetCancel();
    void sheetConfirm_data();
    void sheetConfirm();
    void sheetFailedSignOutStaysBusy();
};

void TestHoldConfirm::desktopLabel_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QString>("expected");
    QTest::newRow("sign-out") << "Mantén presionado para salir"
                              << "Salir";
    QTest::newRow("withdrawal") << "Mantén para retirar"
                                << "Retirar";
    QTest::newRow("capitals") << "MANTÉN PRESIONADO PARA SALIR"
                              << "SALIR";
    QTest::newRow("instruction only") << "Mantén para "
                                      << "Mantén para ";
    QTest::newRow("no instruction") << "guardar cambios"
                                    << "Guardar cambios";
    QTest::newRow("instruction not at the start") << "Ahora mantén para salir"
                                                  << "Ahora mantén para salir";
    QTest::newRow("rest trimmed") << "Mantén para   borrar todo  "
                                  << "Borrar todo";
}

void TestHoldConfirm::desktopLabel()
{
    QFETCH(QString, hold);
    QFETCH(QString, expected);
    QCOMPARE(HoldConfirmButton::labelClic(hold), expected);
}

void TestHoldConfirm::oneClickConfirmsOnce()
{
    int confirmations = 0;
    std::unique_ptr<HoldConfirmButton> button(makeButton(&confirmations));
    button->resize(360, 52);
    button->show();
    QCOMPARE(button->currentLabel(), QStringLiteral("Salir"));
    QVERIFY(!button->isHolding());

    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(confirmations, 0); // only a full bar confirms
    QTRY_VERIFY(button->progress() > 0.05 && button->progress() < 1.0);
    QVERIFY(button->isHolding());
    QCOMPARE(button->currentLabel(), QStringLiteral("Salir"));

    // A second click during the run neither restarts it nor confirms twice.
    const qreal before = button->progress();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY(button->progress() >= before);

    QTRY_VERIFY(button->isConfirmed());
    QCOMPARE(confirmations, 1);
    QCOMPARE(button->progress(), 1.0);
    QCOMPARE(button->currentLabel(), QStringLiteral("Un momento…"));

    QTest::mouseClick(button.get(), Qt::LeftButton);
    QTest::qWait(50); // a while in which a click after confirming must do nothing
    QCOMPARE(confirmations, 1);
    QCOMPARE(button->progress(), 1.0);
}

void TestHoldConfirm::pressWithoutReleaseDoesNothing()
{
    int confirmations = 0;
    std::unique_ptr<HoldConfirmButton> button(makeButton(&confirmations));
    button->resize(360, 52);
    button->show();
    QTest::mousePress(button.get(), Qt::LeftButton);
    QTest::qWait(50); // a while in which a press alone must not fill the bar
    QCOMPARE(button->progress(), 0.0);
    // Released away from the button: no click.
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(-20, -20));
    QTest::qWait(50); // a while in which a release away must not fill it
    QCOMPARE(button->progress(), 0.0);
    QCOMPARE(confirmations, 0);
}

void TestHoldConfirm::sheetCancel()
{
    Window w;
    SignOutLog log;
    openSheet(&w, noWork, &log);
    QVERIFY(w.sheet());
    QCOMPARE(w.nav->depth(), 2);
    auto *cancel = w.sheet()->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancelar"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTRY_VERIFY(log.closed);
    QCOMPARE(w.nav->depth(), 1);
    QCOMPARE(log.logouts, 0);
    QCOMPARE(log.done, 0);
}

void TestHoldConfirm::sheetConfirm_data()
{
    QTest::addColumn<bool>("userClosesWhileBusy");
    QTest::newRow("sheet closes itself") << false;
    QTest::newRow("tap outside during the sign-out") << true;
}

void TestHoldConfirm::sheetConfirm()
{
    QFETCH(bool, userClosesWhileBusy);
    Window w;
    Gate gate;
    SignOutLog log;
    openSheet(
        &w,
        [&gate]() -> QCoro::Task<void> {
            if (!gate.isOpen)
                co_await qCoro(&gate, &Gate::opened);
        },
        &log);
    HoldConfirmButton *hold = w.holdButton();
    QVERIFY(hold);
    QCOMPARE(hold->currentLabel(), QStringLiteral("Salir"));
    QWidget *sheet = w.sheet();
    QTest::mouseClick(hold, Qt::LeftButton);

    // Busy: the spinner in place of both buttons, the sign-out started once.
    QTRY_COMPARE(log.logouts, 1);
    QVERIFY(!hold->isVisible());
    QVERIFY(!sheet->findChild<QPushButton *>(QStringLiteral("cancelButton"))->isVisible());
    QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("logoutSpinner"))->isVisible());
    QCOMPARE(log.done, 0);
    QVERIFY(!log.closed);

    if (userClosesWhileBusy) {
        QWidget *barrier = w.window.childAt(10, 10);
        QVERIFY(barrier);
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(log.closed);
        QCOMPARE(w.nav->depth(), 1);
        QCOMPARE(log.done, 0); // still waiting for the sign-out
    }

    gate.release();
    QTRY_COMPARE(log.done, 1);
    QVERIFY(log.logoutFinishedBeforeDone);
    QTRY_VERIFY(log.closed);
    // Closed once: the page below is still there.
    QCOMPARE(w.nav->depth(), 1);
    QCOMPARE(w.nav->top(), w.page);
    QCOMPARE(log.logouts, 1);
}

void TestHoldConfirm::sheetFailedSignOutStaysBusy()
{
    Window w;
    SignOutLog log;
    openSheet(
        &w,
        []() -> QCoro::Task<void> {
            throw std::runtime_error("sign-out failed");
            co_return;
        },
        &log);
    QTest::mouseClick(w.holdButton(), Qt::LeftButton);
    QTRY_COMPARE(log.logouts, 1);
    QTest::qWait(50); // a while in which the failed sequence must not go on
    // The sequence stops: the sheet stays open with its spinner, no way back is taken.
    QVERIFY(w.sheet());
    QVERIFY(w.sheet()->findChild<QWidget *>(QStringLiteral("logoutSpinner"))->isVisible());
    QCOMPARE(log.done, 0);
    QVERIFY(!log.closed);
    // The user can still close it.
    QVERIFY(w.nav->maybePop());
    QTRY_VERIFY(log.closed);
    QCOMPARE(log.done, 0);
}

BRIVANA_TEST_MAIN(TestHoldConfirm)
#include "tst_hold_confirm.moc"
