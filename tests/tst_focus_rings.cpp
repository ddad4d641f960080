// Focus rings only where the keyboard moved the focus: a card grid and a tappable card given the
// focus by a real Tab show it; the focus passed on by the toolkit when the focused widget hides
// (which it also calls Tab), a click and a focus set by the program show none.

#include "support/test_main.h"

#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "widgets/bv_card.h"

#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

using namespace brivana;

class TestFocusRings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AppTheme::apply(*qApp, ThemeMode::Dark); }

    void cardGrid()
    {
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        auto *before = new QLineEdit;
        auto *grid = new ui::CardGridView;
        QStringListModel model({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        grid->setModel(&model);
        l->addWidget(before);
        l->addWidget(grid, 1);
        window.resize(390, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The focused field hides (a section left, a sign-in screen replaced): the toolkit
        // hands the focus on to the grid.
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Return);
        before->hide();
        QTRY_VERIFY(grid->hasFocus());
        QVERIFY(!grid->showsFocus());

        // A focus set by the program, with the toolkit's Tab reason.
        before->show();
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        grid->setFocus(Qt::TabFocusReason);
        QVERIFY(grid->hasFocus());
        QVERIFY(!grid->showsFocus());

        // A click on a card; then a key that moves nothing.
        before->setFocus();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(1).center());
        QTRY_VERIFY(grid->hasFocus());
        QVERIFY(!grid->showsFocus());
        QTest::keyClick(grid, Qt::Key_Shift);
        QVERIFY(!grid->showsFocus());
        // An arrow moves the current card: the ring shows.
        QTest::keyClick(grid, Qt::Key_Down);
        QVERIFY(grid->showsFocus());

        // A real Tab from the field.
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(grid->hasFocus());
        QVERIFY(grid->showsFocus());
    }

    void tappableCard()
    {
        QWidget window;
        auto *l = new QVBoxLayout(&window);
        auto *before = new QLineEdit;
        auto *card = new BvCard(nullptr, std::nullopt, [] {});
        card->setMinimumHeight(80);
        l->addWidget(before);
        l->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Return);
        before->hide();
        QTRY_VERIFY(card->hasFocus());
        QVERIFY(!card->showsFocus());

        before->show();
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(card->hasFocus());
        QVERIFY(card->showsFocus());
    }
};

BRIVANA_TEST_MAIN(TestFocusRings)
#include "tst_focus_rings.moc"
