// The shared widgets: behaviour and the theme colours they draw in.

#include "support/test_main.h"

#include "theme/app_theme.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/bv_stat.h"
#include "widgets/bv_text_field.h"
#include "widgets/money_format.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

using namespace brivana;

namespace {

// Drives the shared widgets with synthetic mouse, keyboard and hover events and checks the
// signals, geometry and painted pixels that result. Functions ending in _data fill a table of
// rows, and the function of the same name without the suffix runs once per row, reading it through
// QFETCH. The theme belongs to the application and so is shared by the tests: initTestCase loads
// the fonts and applies dark, the colour tests switch it per row, and cleanup puts dark back.
// Small helpers send hover events and read one pixel from a rendering of the widget.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    // The tolerance is inclusive and applies to each channel by itself; alpha is not compared.
    // With the default of 2, a red of 181 matches 183 but not 184.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

void enter(QWidget *w)
{
    // The three points are the local, scene and global positions. sendEvent delivers at once, so
    // the widget's handler has run when this returns, and the real pointer stays where it was.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &e);
}

void leave(QWidget *w)
{
    // A plain QEvent is enough here because Leave carries no position.
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

QColor pixel(QWidget *w, QPoint p)
{
    // grab() renders the widget into a pixmap, shown or not. The point is in image pixels, which
    // equal widget coordinates only at a device pixel ratio of 1.
    return w->grab().toImage().pixelColor(p);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs the tests in declaration order.
// It treats initTestCase, cleanup and the _data suffix specially, so renaming one of those
// silently changes its role.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void searchBarReportsEdits();
    void searchBarClearButton();
    void searchBarSubmit();
    void searchBarClearButtonLaysOutOnlyTheBar();

    void emptyStateAction_data();
    void emptyStateAction();

    void cardWithoutTapIgnoresHover();
    void cardWithTapHoversAndTaps();
    void cardPadding_data();
    void cardPadding();

    void statShrinksWideFigure();
    void statNoteAddsHeight();

    void badgeColours_data();
    void badgeColours();
    void dividerColour_data();
    void dividerColour();

    void moneyFormatting_data();
    void moneyFormatting();

    void twoLineField();
};

void TestWidgets::initTestCase()
{
    // A failure here makes Qt Test skip the whole suite, which fits because text sizes and colours
    // below depend on the fonts and theme.
    QVERIFY(AppTheme::registerFonts());
    AppTheme::apply(*qApp, ThemeMode::Dark);
}

void TestWidgets::cleanup()
{
    // Runs after every test and every data row, also after a failed one, so a light row cannot
    // leak into the next test.
    AppTheme::apply(*qApp, ThemeMode::Dark);
}

void TestWidgets::searchBarReportsEdits()
{
    BvSearchBar bar(QStringLiteral("Buscar"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QCOMPARE(bar.lineEdit()->placeholderText(), QStringLiteral("Buscar"));
    // Checked after the bar is exposed on purpose: a child of an unshown window is never visible,
    // so an earlier check would pass whatever the bar did.
    QVERIFY(!bar.clearButton()->isVisible());

    QSignalSpy changed(&bar, &BvSearchBar::changed);
    QTest::keyClicks(bar.lineEdit(), QStringLiteral("ana"));
    // One signal per keystroke, each carrying the whole text and not the added letter: "a", "an",
    // "ana".
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(changed.at(2).at(0).toString(), QStringLiteral("ana"));
    QVERIFY(bar.clearButton()->isVisible());

    QTest::keyClick(bar.lineEdit(), Qt::Key_Backspace);
    QCOMPARE(changed.size(), 4);
    QCOMPARE(changed.last().at(0).toString(), QStringLiteral("an"));

    // A change made by the owner is not an edit.
    bar.setText(QStringLiteral("Valentina"));
    // The count stays at the four edits above, so setText must change the field without emitting
    // changed.
    QCOMPARE(changed.size(), 4);
}

void TestWidgets::searchBarClearButton()
{
    BvSearchBar bar(QStringLiteral("Buscar"));
    // Set before the bar is shown, so the visible button below proves that text from the owner
    // brings it up too, not just typing.
    bar.setText(QStringLiteral("Valentina"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(bar.clearButton()->isVisible());

    QSignalSpy changed(&bar, &BvSearchBar::changed);
    QTest::mouseClick(bar.clearButton(), Qt::LeftButton);
    QCOMPARE(bar.text(), QString());
    // Clearing through the button counts as an edit by the user: exactly one signal with empty
    // text, unlike setText. QString() compares equal to any empty string, null or not.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QString());
    QVERIFY(!bar.clearButton()->isVisible());
}

void TestWidgets::searchBarSubmit()
{
    BvSearchBar bar(QStringLiteral("Buscar"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The spy exists before the typing, so the count of 1 also shows that the three letters submit
    // nothing and that Return submits once.
    QSignalSpy submitted(&bar, &BvSearchBar::submitted);
    QTest::keyClicks(bar.lineEdit(), QStringLiteral("luz"));
    QTest::keyClick(bar.lineEdit(), Qt::Key_Return);
    QCOMPARE(submitted.size(), 1);
    QCOMPARE(submitted.at(0).at(0).toString(), QStringLiteral("luz"));
}

// The clear button coming and going moves the field inside the bar and asks no layout above
// the bar to run; the field and the button follow the bar's width.
void TestWidgets::searchBarClearButtonLaysOutOnlyTheBar()
{
    // Counts the LayoutRequest events that reach the watched widget. Returning false lets them
    // through, so watching does not alter the layout being tested.
    struct Pedidos : QObject {
        int veces = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            veces += e->type() == QEvent::LayoutRequest;
            return false;
        }
    } pedidos;
    QWidget host;
    auto *col = new QVBoxLayout(&host);
    // Made on the heap because the layout hands it to host as a child, and host deletes it at the
    // end of the test.
    auto *bar = new BvSearchBar(QStringLiteral("Buscar"));
    col->addWidget(bar);
    host.resize(400, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Delivers the layout requests left over from showing the window. Without this they would
    // reach the filter installed next and spoil the count of zero.
    QCoreApplication::processEvents();
    host.installEventFilter(&pedidos);
    const int anchoVacio = bar->lineEdit()->width();

    QTest::keyClick(bar->lineEdit(), Qt::Key_A);
    // The field gives up width to the button. The check retries because the new geometry may
    // arrive only after further events.
    QTRY_VERIFY(bar->lineEdit()->width() < anchoVacio);
    // Layout requests are posted, not sent, so pending ones must be delivered before a count of
    // zero means anything.
    QCoreApplication::processEvents();
    QCOMPARE(pedidos.veces, 0);
    // The button's rectangle is mapped into the bar's coordinates, whatever its direct parent is,
    // so it can be compared with the bar and the mapped field.
    const QRect boton(bar->clearButton()->mapTo(bar, QPoint()), bar->clearButton()->size());
    QVERIFY(bar->rect().contains(boton));
    // The right edge of the field may touch the left edge of the button but not run under it.
    QVERIFY(bar->lineEdit()->mapTo(bar, QPoint(bar->lineEdit()->width(), 0)).x() <= boton.x());

    QTest::keyClick(bar->lineEdit(), Qt::Key_Backspace);
    QTRY_COMPARE(bar->lineEdit()->width(), anchoVacio);
    QCoreApplication::processEvents();
    QCOMPARE(pedidos.veces, 0);

    host.removeEventFilter(&pedidos);
    QTest::keyClick(bar->lineEdit(), Qt::Key_A);
    // The gap between the button and the bar's right side, measured at the 400-wide host.
    // QRect::right() is one less than left plus width, but the same formula is used after the
    // resize, so the extra pixel cancels out.
    const int derecha = bar->width() - boton.right();
    host.resize(700, 120);
    QTRY_COMPARE(
        bar->width() -
            QRect(bar->clearButton()->mapTo(bar, QPoint()), bar->clearButton()->size()).right(),
        derecha);
}

void TestWidgets::emptyStateAction_data()
{
    QTest::addColumn<bool>("withLabel");
    QTest::addColumn<bool>("withAction");
    // The four rows cover every combination of the two flags. Only the first, with both, may
    // produce a button.
    QTest::newRow("label and action") << true << true;
    QTest::newRow("label only") << true << false;
    QTest::newRow("action only") << false << true;
    QTest::newRow("neither") << false << false;
}

void TestWidgets::emptyStateAction()
{
    QFETCH(bool, withLabel);
    QFETCH(bool, withAction);
    int runs = 0;
    // Left empty when the row has no action; the widget has to recognise an empty std::function as
    // "no action".
    std::function<void()> action;
    if (withAction)
        action = [&runs] { ++runs; };
    BvEmptyState state(QIcon(), QStringLiteral("Todavía no hay personas."),
                       withLabel ? std::optional(QStringLiteral("Agregar persona")) : std::nullopt,
                       action);
    state.resize(360, 400);
    state.show();
    QVERIFY(QTest::qWaitForWindowExposed(&state));

    const bool shown = withLabel && withAction;
    QCOMPARE(state.actionButton() != nullptr, shown);
    // Searching the children as well shows that no button was created at all, rather than one
    // being made and hidden.
    QCOMPARE(state.findChildren<QPushButton *>().size(), shown ? 1 : 0);
    if (!shown)
        return;
    QPushButton *button = state.actionButton();
    QCOMPARE(button->text(), QStringLiteral("Agregar persona"));
    QVERIFY(button->isVisible());
    QVERIFY(state.rect().contains(button->geometry()));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void TestWidgets::cardWithoutTapIgnoresHover()
{
    BvCard card(new QLabel(QStringLiteral("Ficha")), QMargins(16, 16, 16, 16));
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    // The middle of the top edge, where the border is painted. The same pixel is read again at the
    // end and must match exactly, with no tolerance.
    const QColor border = pixel(&card, QPoint(card.width() / 2, 0));
    enter(&card);
    QTest::qWait(200); // a while in which no hover may start
    QVERIFY(!card.isHovered());
    QCOMPARE(card.hoverProgress(), 0.0);
    QVERIFY(!card.graphicsEffect());
    QCOMPARE(card.cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(pixel(&card, QPoint(card.width() / 2, 0)), border);
}

void TestWidgets::cardWithTapHoversAndTaps()
{
    int taps = 0;
    BvCard card(new QLabel(QStringLiteral("Ficha")), QMargins(16, 16, 16, 16), [&taps] { ++taps; });
    // A fixed width of 300 puts x = 150 in the middle of the top edge and makes x = 500, used at
    // the end, a point outside the card.
    card.resize(300, 80);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QCOMPARE(card.cursor().shape(), Qt::PointingHandCursor);
    const Palette &p = AppTheme::of(&card);
    QVERIFY(near(pixel(&card, QPoint(150, 0)), p.outline));

    enter(&card);
    // The hover flag flips within the event itself, while the progress is animated, so the flag is
    // checked directly and the progress with a retry.
    QVERIFY(card.isHovered());
    QTRY_COMPARE(card.hoverProgress(), 1.0);
    QVERIFY(card.graphicsEffect());
    // Translucent gold over the page: warm, where the idle outline is grey.
    const QColor hovered = pixel(&card, QPoint(150, 0));
    // A grey has equal channels, so red minus blue is about 0. A difference over 30 therefore
    // proves a warm tint without fixing the exact blend.
    QVERIFY2(hovered.red() - hovered.blue() > 30, qPrintable(hovered.name()));

    leave(&card);
    QVERIFY(!card.isHovered());
    QTRY_COMPARE(card.hoverProgress(), 0.0);
    // Read straight after the progress gets to 0, so the effect must be gone by the time the
    // animation reports its end.
    QVERIFY(!card.graphicsEffect());

    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(50, 40));
    QCOMPARE(taps, 1);
    // Released outside: no tap.
    QTest::mousePress(&card, Qt::LeftButton, {}, QPoint(50, 40));
    // The release goes to the card itself, as it would while the card holds the mouse grab, but at
    // a point beyond its 300 width.
    QTest::mouseRelease(&card, Qt::LeftButton, {}, QPoint(500, 40));
    QCOMPARE(taps, 1);
}

void TestWidgets::cardPadding_data()
{
    QTest::addColumn<bool>("padded");
    QTest::addColumn<QPoint>("childAt");
    // The expected corner is the 1-wide border plus the padding: 1 + 0 = 1 here and 1 + 16 = 17 in
    // the next row.
    QTest::newRow("no padding: against the 1-wide border") << false << QPoint(1, 1);
    QTest::newRow("padding 16") << true << QPoint(17, 17);
}

void TestWidgets::cardPadding()
{
    QFETCH(bool, padded);
    QFETCH(QPoint, childAt);
    auto *child = new QLabel(QStringLiteral("Contenido"));
    BvCard card(child, padded ? std::optional(QMargins(16, 16, 16, 16)) : std::nullopt);
    card.show();
    QVERIFY(QTest::qWaitForWindowExposed(&card));
    QCOMPARE(child->geometry().topLeft(), childAt);
    // The right side must keep the same gap as the left. QRect::right() is left + width - 1, hence
    // the final 1: in a card 100 wide, a child from 17 with width 66 has right() = 82, and 100 -
    // 82 - 1 = 17.
    QCOMPARE(card.width() - child->geometry().right() - 1, childAt.x());
}

void TestWidgets::statShrinksWideFigure()
{
    // Eleven digits make a figure too wide for 160 at full size, which the first check relies on.
    BvStat narrow(QStringLiteral("Ingresos"), brivana::moneyFormat(98765432100));
    QVERIFY(narrow.valueScale(160) < 1.0);
    QVERIFY(narrow.valueScale(160) > 0.0);
    // The scale stops at 1.0 however much room there is; figures shrink to fit but are not
    // enlarged.
    QCOMPARE(narrow.valueScale(2000), 1.0);
    // Shrinking makes the figure's line shorter, never taller.
    QVERIFY(narrow.heightForWidth(160) < narrow.heightForWidth(2000));

    BvStat small(QStringLiteral("Personas"), QStringLiteral("12"));
    QCOMPARE(small.valueScale(160), 1.0);
}

void TestWidgets::statNoteAddsHeight()
{
    // The three share label and figure and differ only in the note, so any difference in height
    // comes from the note.
    const BvStat bare(QStringLiteral("Personas"), QStringLiteral("1.248"));
    const BvStat noted(QStringLiteral("Personas"), QStringLiteral("1.248"),
                       QStringLiteral("32 nuevas este mes"));
    const BvStat longNote(QStringLiteral("Personas"), QStringLiteral("1.248"),
                          QStringLiteral("Una nota muy larga que necesita bastante más espacio "
                                         "que dos líneas en un mosaico angosto como este, así "
                                         "que se corta con puntos suspensivos al final."));
    QVERIFY(noted.heightForWidth(200) > bare.heightForWidth(200));
    // At most two lines of note.
    const int oneLine = noted.heightForWidth(200) - bare.heightForWidth(200);
    const int lines = longNote.heightForWidth(200) - bare.heightForWidth(200);
    QVERIFY(lines > oneLine);
    QVERIFY(lines <= 2 * oneLine);
}

void TestWidgets::badgeColours_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("fill");
    QTest::addColumn<QRgb>("text");
    // QRgb is 0xAARRGGBB, so the leading FF means fully opaque. The mode is stored as an int and
    // cast back to ThemeMode in the test.
    QTest::newRow("dark") << int(ThemeMode::Dark) << QRgb(0xFF242424) << QRgb(0xFFB5B0A8);
    QTest::newRow("light") << int(ThemeMode::Light) << QRgb(0xFFEFE9DF) << QRgb(0xFF6B655C);
}

void TestWidgets::badgeColours()
{
    QFETCH(int, mode);
    QFETCH(QRgb, fill);
    QFETCH(QRgb, text);
    // Applied before the badges are built, so they are created under the row's theme. cleanup
    // restores dark.
    AppTheme::apply(*qApp, ThemeMode(mode));

    BvBadge neutral(QStringLiteral("Modelo"));
    QCOMPARE(neutral.backgroundColor(), QColor::fromRgba(fill));
    QCOMPARE(neutral.foregroundColor(), QColor::fromRgba(text));
    // The badge is never shown and has no layout to size it, so it gets its own size hint before
    // being grabbed.
    neutral.resize(neutral.sizeHint());
    QVERIFY(near(pixel(&neutral, QPoint(5, neutral.height() / 2)), QColor::fromRgba(fill)));

    // With only a foreground, the fill stays neutral.
    const QColor gold = QColor::fromRgba(AppColors::gold);
    BvBadge tinted(QStringLiteral("Alumna"), std::nullopt, gold);
    QCOMPARE(tinted.backgroundColor(), QColor::fromRgba(fill));
    QCOMPARE(tinted.foregroundColor(), gold);

    BvBadge own(QStringLiteral("Activa"), QColor::fromRgba(AppColors::success), Qt::white);
    own.resize(own.sizeHint());
    QVERIFY(near(pixel(&own, QPoint(5, own.height() / 2)), QColor::fromRgba(AppColors::success)));
    // The height depends on neither the text nor the colours, so different badges line up in a
    // row.
    QCOMPARE(own.sizeHint().height(), neutral.sizeHint().height());
}

void TestWidgets::dividerColour_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("divider");
    QTest::newRow("dark") << int(ThemeMode::Dark) << QRgb(0xFF1E1E1E);
    QTest::newRow("light") << int(ThemeMode::Light) << QRgb(0xFFEFE9DF);
}

void TestWidgets::dividerColour()
{
    QFETCH(int, mode);
    QFETCH(QRgb, divider);
    AppTheme::apply(*qApp, ThemeMode(mode));
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *rule = new BvDivider;
    layout->addWidget(rule);
    page.resize(200, 40);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The page is 40 high, yet the line must stay at 1 and not stretch. That leaves y = 0 as the
    // only row to sample below.
    QCOMPARE(rule->height(), 1);
    QCOMPARE(pixel(rule, QPoint(100, 0)), QColor::fromRgba(divider));
}

void TestWidgets::moneyFormatting_data()
{
    QTest::addColumn<qint64>("pesos");
    QTest::addColumn<QString>("text");
    // The casts matter: Qt Test checks the type of each value against its column, and a bare int
    // would not match qint64.
    QTest::newRow("zero") << qint64(0) << QStringLiteral("$ 0");
    QTest::newRow("950") << qint64(950) << QStringLiteral("$ 950");
    QTest::newRow("999") << qint64(999) << QStringLiteral("$ 999");
    // With 999 above, this marks the edge where the first thousands dot appears.
    QTest::newRow("1000") << qint64(1000) << QStringLiteral("$ 1.000");
    QTest::newRow("1500") << qint64(1500) << QStringLiteral("$ 1.500");
    QTest::newRow("1234567") << qint64(1234567) << QStringLiteral("$ 1.234.567");
    // The minus sign goes before the currency sign, and in the next row it must not count as a
    // digit and bring in a dot.
    QTest::newRow("-2500") << qint64(-2500) << QStringLiteral("-$ 2.500");
    QTest::newRow("-999") << qint64(-999) << QStringLiteral("-$ 999");
    // The lowest qint64 has no positive counterpart in the same type, so negating it to format the
    // digits would overflow. This row holds the formatter to handling it.
    QTest::newRow("lowest") << std::numeric_limits<qint64>::min()
                            << QStringLiteral("-$ 9.223.372.036.854.775.808");
}

void TestWidgets::moneyFormatting()
{
    QFETCH(qint64, pesos);
    QFETCH(QString, text);
    QCOMPARE(brivana::moneyFormat(pesos), text);
}

// Up to two lines: the same box as a one-line field at rest, Enter starts a second line and the
// box grows to show it, a third line scrolls in the same two-line box, and the text set through
// the line editor shows.
void TestWidgets::twoLineField()
{
    QWidget window;
    auto *l = new QVBoxLayout(&window);
    auto *otro = new QLineEdit; // holds the focus while the two are compared
    l->addWidget(otro);
    auto *una = new BvTextField(QStringLiteral("¿Cuál alergia?"));
    auto *dos = new BvTextField(QStringLiteral("¿Cuál alergia?"));
    dos->setMaxLines(2);
    l->addWidget(una);
    l->addWidget(dos);
    // Takes up the spare height of the window, so the fields keep their preferred heights and any
    // growth is their own.
    l->addStretch(1);
    window.resize(320, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(dos->size(), una->size());
    // Focus arrives through events, so it is awaited. Were it in either field, that one could
    // paint differently and the image comparison would fail.
    QTRY_VERIFY(otro->hasFocus());
    QCOMPARE(dos->grab().toImage(), una->grab().toImage());

    QTest::mouseClick(dos, Qt::LeftButton, {}, dos->boxRect().center());
    QWidget *editor = QApplication::focusWidget();
    // Makes sure the click moved the focus into the two-line field and not just left it in the
    // other edit, before the keys are sent there.
    QVERIFY(editor && dos->isAncestorOf(editor));
    QTest::keyClicks(editor, QStringLiteral("Lactosa"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("gluten"));
    QCOMPARE(dos->lineEdit()->text(), QStringLiteral("Lactosa\ngluten"));
    const int box = una->boxRect().height();
    // The expected growth is one line of the field's own font, so the test does not depend on a
    // fixed pixel height.
    const int line = QFontMetrics(una->lineEdit()->font()).lineSpacing();
    QTRY_COMPARE(dos->boxRect().height(), box + line);
    QTRY_COMPARE(dos->height(), una->height() + line);
    auto *multi = dos->multiLineEdit();
    QVERIFY(multi);
    QCOMPARE(multi->verticalScrollBar()->value(), 0);
    // A maximum of 0 means there is nothing to scroll: both lines fit in the grown box.
    QCOMPARE(multi->verticalScrollBar()->maximum(), 0);
    QVERIFY(multi->geometry().bottom() < dos->boxRect().bottom());

    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("mani"));
    QCOMPARE(dos->lineEdit()->text(), QStringLiteral("Lactosa\ngluten\nmani"));
    // Three lines of text, still the height of two: the limit from setMaxLines holds the box.
    QCOMPARE(dos->boxRect().height(), box + line);

    dos->lineEdit()->setText(QStringLiteral("Ninguna"));
    QCOMPARE(multi->toPlainText(), QStringLiteral("Ninguna"));
    // Replacing the text with a single line has to shrink the box again, not only grow it.
    QTRY_COMPARE(dos->boxRect().height(), box);
}

// The moc output is included after this because the Q_OBJECT class is defined in a .cpp file and
// the generated code has to see its definition.
BRIVANA_TEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
