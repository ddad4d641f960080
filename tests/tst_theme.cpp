// The themes: palette colours as drawn, fonts, the type scale, and pinned subtrees.

#include "support/test_main.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "widgets/bv_card.h"
#include "widgets/bv_section_title.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPushButton>
#include <QVBoxLayout>

#include <thread>

using namespace brivana;

// Lets a TextStyle be a column of a test table, which appliedTextLooksAsItsSheet uses. The macro
// specialises a template of Qt's, so it has to stand outside any namespace and name the type in
// full.
Q_DECLARE_METATYPE(brivana::TextStyle)

namespace {

// HexArgb puts the alpha first, so 0xFFC9A06E prints as #ffc9a06e. Failure messages show the alpha
// this way although near() does not compare it.
QString hex(QRgb c)
{
    return QColor::fromRgba(c).name(QColor::HexArgb);
}

// Compares red, green and blue one by one and ignores alpha. With the default tolerance an
// expected 0x15 (21) accepts 19 to 23, which leaves room for rounding while painting but still
// tells 0x151515 from 0x080808.
bool near(const QColor &actual, QRgb expected, int tolerance = 2)
{
    const QColor e = QColor::fromRgba(expected);
    return std::abs(actual.red() - e.red()) <= tolerance &&
           std::abs(actual.green() - e.green()) <= tolerance &&
           std::abs(actual.blue() - e.blue()) <= tolerance;
}

// A macro and not a function, so that the return inside QVERIFY2 leaves the test itself and the
// failure carries the line of the check. `actual` is expanded twice, so pass an expression that
// can be evaluated again without side effects.
#define VERIFY_COLOR(actual, expected)                                                             \
    QVERIFY2(near(actual, expected),                                                               \
             qPrintable(QStringLiteral("got %1, want %2")                                          \
                            .arg(QColor(actual).name(QColor::HexArgb), hex(expected))))

// `over` at `opacity` laid on `under`, as the painter blends.
QRgb blend(QRgb under, QRgb over, qreal opacity)
{
    // Works in signed ints because `over` may be darker than `under`. Gold 0xC9A06E at 0.35 on
    // 0x080808 gives red 8 + 193 * 0.35 = 75.55, so 76, and likewise 61 for green and 44 for blue.
    // The result is opaque, since qRgb sets the alpha to 255.
    const auto ch = [&](int u, int o) { return qRound(u + (o - u) * opacity); };
    return qRgb(ch(qRed(under), qRed(over)), ch(qGreen(under), qGreen(over)),
                ch(qBlue(under), qBlue(over)));
}

// A top-level page laid out and shown, so the stylesheet and layouts have run.
struct Page {
    // Declared before `layout`, whose initialiser takes its address. Widgets added to the layout
    // become children of this window and are deleted with it, which is why the tests create them
    // with new and never delete them.
    QWidget window;
    QVBoxLayout *layout;

    Page()
        : layout(new QVBoxLayout(&window))
    {
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(20);
    }
    // Call it after the widgets have been added, because the height comes from the size hint of
    // the filled layout. A QVERIFY that fails in here returns from show() alone; the calling test
    // is marked as failed but runs on.
    void show(int width = 400)
    {
        window.resize(width, window.sizeHint().height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    QImage grab() { return window.grab().toImage(); }
    // Takes the point in the coordinates of `w` and renders the whole window anew on each call, so
    // it sees the current state. Tests that read many pixels of one state keep a single grab
    // instead. One image pixel per logical pixel is assumed, as at a device pixel ratio of 1.
    QColor at(QWidget *w, QPoint p) { return grab().pixelColor(w->mapTo(&window, p)); }
};

} // namespace

// Runs the slots in the order declared, each `_data` slot filling the table for the test of the
// same name. The state they share is the application's theme and font database: fonts are
// registered once at the start, and the theme is put back to dark after each row. A test that
// depends on a mode applies it itself before building its widgets.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void fontsRegister();
    void familiesResolve_data();
    void familiesResolve();

    void textRoles_data();
    void textRoles();
    void appTextFunctions();
    void appliedTextLooksAsItsSheet_data();
    void appliedTextLooksAsItsSheet();
    void styleSetOnce();
    void sheetFilled_data();
    void sheetFilled();
    void cssColourReadsBack_data();
    void cssColourReadsBack();
    void logoReadAhead();
    void emptyIconPixmap();

    void drawnColours_data();
    void drawnColours();
    void pinnedDarkInsideLightApp_data();
    void pinnedDarkInsideLightApp();
    void fieldFocusBorder_data();
    void fieldFocusBorder();
    void switchColours_data();
    void switchColours();
};

void TestTheme::initTestCase()
{
    // A failure here keeps the rest of the tests from running, which is wanted: with the fonts
    // absent, Qt would substitute others and the family and size checks would mean nothing.
    QVERIFY(AppTheme::registerFonts());
}

void TestTheme::cleanup()
{
    // The theme belongs to the application, not to a test. This runs after every data row, so a
    // row that turned the application light does not leak into the next.
    AppTheme::apply(*qApp, ThemeMode::Dark);
}

void TestTheme::fontsRegister()
{
    // Loading twice does not register the files again.
    QVERIFY(AppTheme::registerFonts());
    const QStringList families = QFontDatabase::families();
    // The family name is the failure message, since the loop would otherwise not tell which of the
    // four is absent.
    for (const QString &f :
         {AppFonts::display, AppFonts::text, AppFonts::editorial, AppFonts::print})
        QVERIFY2(families.contains(f), qPrintable(f));
}

void TestTheme::familiesResolve_data()
{
    // The weights are on Qt 6's scale, which is that of CSS, so 600 is QFont::DemiBold. Each
    // weight has a row of its own because a family can be present and still lack one of its faces.
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("weight");
    QTest::addColumn<bool>("italic");
    QTest::newRow("Bebas Neue") << QStringLiteral("Bebas Neue") << 400 << false;
    QTest::newRow("Inter 400") << QStringLiteral("Inter") << 400 << false;
    QTest::newRow("Inter 500") << QStringLiteral("Inter") << 500 << false;
    QTest::newRow("Inter 600") << QStringLiteral("Inter") << 600 << false;
    QTest::newRow("Inter 700") << QStringLiteral("Inter") << 700 << false;
    QTest::newRow("Cormorant Garamond italic")
        << QStringLiteral("Cormorant Garamond") << 400 << true;
    QTest::newRow("Roboto 400") << QStringLiteral("Roboto") << 400 << false;
    QTest::newRow("Roboto 700") << QStringLiteral("Roboto") << 700 << false;
    QTest::newRow("Roboto 900") << QStringLiteral("Roboto") << 900 << false;
}

void TestTheme::familiesResolve()
{
    QFETCH(QString, family);
    QFETCH(int, weight);
    QFETCH(bool, italic);
    QFont font(family);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    // QFontInfo describes the font that was matched, while QFont only repeats the request. A
    // family, weight or slant that had to be substituted therefore shows up here.
    const QFontInfo info(font);
    QCOMPARE(info.family(), family);
    QCOMPARE(info.weight(), weight);
    QCOMPARE(info.italic(), italic);
}

void TestTheme::textRoles_data()
{
    // The role travels as an int and is cast back in textRoles. `muted` says which palette entry
    // is expected rather than a colour, so that one row serves both palettes.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("size");
    QTest::addColumn<int>("weight");
    QTest::addColumn<qreal>("spacing");
    QTest::addColumn<qreal>("lineHeight");
    QTest::addColumn<bool>("muted");
    const QString bebas = QStringLiteral("Bebas Neue");
    const QString inter = QStringLiteral("Inter");
    // The typed parameters turn literals such as 40 into qreal before they are streamed. Qt Test
    // checks the type of each value against its column, so a plain int would not be accepted for a
    // qreal one.
    const auto row = [](const char *name, TextRole r, const QString &f, qreal size, int weight,
                        qreal spacing, qreal line, bool muted) {
        QTest::newRow(name) << int(r) << f << size << weight << spacing << line << muted;
    };
    row("displayLarge", TextRole::DisplayLarge, bebas, 40, 400, 2.0, 1.0, false);
    row("displayMedium", TextRole::DisplayMedium, bebas, 30, 400, 1.8, 1.0, false);
    row("displaySmall", TextRole::DisplaySmall, bebas, 24, 400, 1.6, 1.05, false);
    row("headlineLarge", TextRole::HeadlineLarge, inter, 26, 700, -0.5, 0, false);
    row("headlineMedium", TextRole::HeadlineMedium, inter, 22, 700, -0.4, 0, false);
    row("headlineSmall", TextRole::HeadlineSmall, inter, 18, 600, -0.2, 0, false);
    row("titleLarge", TextRole::TitleLarge, inter, 16, 600, -0.2, 0, false);
    row("titleMedium", TextRole::TitleMedium, inter, 14, 500, 0, 0, false);
    row("titleSmall", TextRole::TitleSmall, inter, 13, 400, 0, 0, true);
    row("bodyLarge", TextRole::BodyLarge, inter, 15, 400, 0, 1.45, false);
    row("bodyMedium", TextRole::BodyMedium, inter, 13, 400, 0, 1.4, true);
    row("bodySmall", TextRole::BodySmall, inter, 12, 400, 0, 0, true);
    row("labelLarge", TextRole::LabelLarge, inter, 14, 600, 0.2, 0, false);
    row("labelMedium", TextRole::LabelMedium, inter, 12, 600, 0.4, 0, true);
    row("labelSmall", TextRole::LabelSmall, inter, 10, 700, 1.8, 0, true);
}

void TestTheme::textRoles()
{
    QFETCH(int, role);
    QFETCH(QString, family);
    QFETCH(qreal, size);
    QFETCH(int, weight);
    QFETCH(qreal, spacing);
    QFETCH(qreal, lineHeight);
    QFETCH(bool, muted);

    // Both palettes are passed in directly, without applying a theme: the style has to depend on
    // the palette given and not on the application's current mode.
    for (const Palette &p : {AppTheme::dark(), AppTheme::light()}) {
        const TextStyle s = AppText::style(TextRole(role), p);
        QCOMPARE(s.family, family);
        QCOMPARE(s.size, size);
        QCOMPARE(s.weight, weight);
        QCOMPARE(s.letterSpacing, spacing);
        QCOMPARE(s.lineHeight, lineHeight);
        QCOMPARE(s.italic, false);
        QCOMPARE(s.color, muted ? p.muted : p.foreground);

        // The font drawn is that family at that many logical pixels.
        const QFont f = s.font();
        const QFontInfo info(f);
        QCOMPARE(info.family(), family);
        QCOMPARE(info.weight(), weight);
        // A logical pixel is 1/96 inch and a point 1/72, so a 10 px style must yield a 7.5 pt
        // font: 7.5 * 96 / 72 = 10.
        QCOMPARE(f.pointSizeF() * 96.0 / 72.0, size);
        // QFont keeps spacing in 1/64 px.
        QVERIFY(std::abs(f.letterSpacing() - spacing) <= 1.0 / 64);
    }
}

void TestTheme::appTextFunctions()
{
    // Called without arguments, so this pins the defaults. The colour is written out as a literal,
    // which makes a change of the default accent fail here.
    const TextStyle over = AppText::overline();
    QCOMPARE(over.family, QStringLiteral("Inter"));
    QCOMPARE(over.size, 10.0);
    QCOMPARE(over.weight, 700);
    QCOMPARE(over.letterSpacing, 2.2);
    QCOMPARE(over.color, QColor::fromRgba(0xFFC9A06E));

    const TextStyle display = AppText::display(Qt::white, 20);
    QCOMPARE(display.family, QStringLiteral("Bebas Neue"));
    QCOMPARE(display.letterSpacing, 1.6);
    QCOMPARE(display.lineHeight, 1.05);
    QCOMPARE(display.weight, 400);
    // An explicit spacing of 0 must win over the default of 1.6 checked above, and must reach the
    // QFont as well as the style.
    const TextStyle untracked = AppText::display(Qt::white, 20, 0);
    QCOMPARE(untracked.letterSpacing, 0.0);
    QCOMPARE(untracked.font().letterSpacing(), 0.0);

    // The slant is checked twice, in the style and in the font matched for it, because a style may
    // ask for italic without an italic face being found.
    const TextStyle editorial = AppText::editorial(Qt::black, 18);
    QCOMPARE(editorial.family, QStringLiteral("Cormorant Garamond"));
    QVERIFY(editorial.italic);
    QCOMPARE(editorial.lineHeight, 1.35);
    QCOMPARE(editorial.weight, 400);
    QVERIFY(QFontInfo(editorial.font()).italic());
}

void TestTheme::appliedTextLooksAsItsSheet_data()
{
    QTest::addColumn<TextStyle>("style");
    QTest::newRow("overline") << AppText::overline();
    QTest::newRow("display") << AppText::display(Qt::white, AppTextSize::banner);
    QTest::newRow("editorial") << AppText::editorial(QColor(0xFF969188), 17);
    QTest::newRow("inter semibold") << AppText::inter(13, QColor(0xFFE5484D), 600, 0.2);
}

void TestTheme::appliedTextLooksAsItsSheet()
{
    // A label given its font and colour looks as one given a sheet of its own.
    QFETCH(TextStyle, style);
    // Mixes capitals, lower case, an accented letter, a middle dot and digits, so that a
    // difference in font, size or spacing has many places to show.
    const QString text = QStringLiteral("Iniciar sesión · PANEL 2026");
    Page page;
    auto *bySheet = new QLabel(text);
    // The reference label. Its colour is written with its alpha, and its background is transparent
    // so that the window shows through behind both labels.
    bySheet->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; %2 }")
                               .arg(style.color.name(QColor::HexArgb), style.css()));
    auto *applied = new QLabel(text);
    AppText::apply(applied, style);
    page.layout->addWidget(bySheet);
    page.layout->addWidget(applied);
    page.show();
    // Checked ahead of the pixels: the layout gives both labels the same width, but a different
    // size hint would already mean different font metrics.
    QCOMPARE(applied->sizeHint(), bySheet->sizeHint());
    // As drawn in the window, over its background.
    const QImage shot = page.grab();
    // Cuts both labels out of one grab of the window. The comparison after it is exact, with no
    // tolerance, so colour, glyph shapes and positions must all agree.
    const auto drawn = [&](QWidget *w) {
        return shot.copy(QRect(w->mapTo(&page.window, QPoint()), w->size()));
    };
    QCOMPARE(drawn(applied), drawn(bySheet));
}

void TestTheme::styleSetOnce()
{
    // Applying the theme again or pinning a subtree keeps the application's style: setting it
    // anew would restyle every widget of the program.
    Page page;
    auto *label = new QLabel(QStringLiteral("Personas"));
    page.layout->addWidget(label);
    page.show();
    // Counts the StyleChange events that reach the label. Qt sends one to a widget when the style
    // it uses is replaced, so the count stays 0 as long as the application's style is left alone.
    int restyled = 0;
    struct Counter : QObject {
        int *count;
        // Returns false so that the label still receives the event; the filter only watches.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::StyleChange)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &restyled;
    // Installed after the page is shown, so that style events from the first polish are not
    // counted.
    label->installEventFilter(&counter);
    // A window of its own, unrelated to the label. Whatever pinning does to this subtree must not
    // be felt by a widget outside it.
    QWidget pinned;
    AppTheme::pin(&pinned, ThemeMode::Dark);
    QCOMPARE(restyled, 0);
    label->removeEventFilter(&counter);
}

void TestTheme::sheetFilled_data()
{
    QTest::addColumn<ThemeMode>("mode");
    QTest::newRow("light") << ThemeMode::Light;
    QTest::newRow("dark") << ThemeMode::Dark;
}

void TestTheme::sheetFilled()
{
    // Every placeholder of the sheet is filled with its value, and nothing else is touched.
    QFETCH(ThemeMode, mode);
    const Palette p = AppTheme::palette(mode);
    const QString sheet = AppTheme::styleSheet(p);
    // An '@' left in the sheet marks a placeholder that was not replaced. The message quotes 80
    // characters starting 40 before it: for one at index 500, characters 460 to 539.
    QVERIFY2(!sheet.contains(u'@'), qPrintable(sheet.mid(sheet.indexOf(u'@') - 40, 80)));
    QVERIFY(sheet.contains(QStringLiteral("border-radius: %1px").arg(AppMetrics::cardRadius)));
    QVERIFY(
        sheet.contains(QStringLiteral("background: %1;").arg(p.background.name(QColor::HexArgb))));
    QVERIFY(sheet.contains(p.gold.name(QColor::HexArgb)));
    // Uneven braces would mean that a replacement swallowed or added part of a rule. Qt drops a
    // sheet it cannot parse, so such damage would cost far more than the one rule.
    QCOMPARE(sheet.count(u'{'), sheet.count(u'}'));
}

void TestTheme::cssColourReadsBack_data()
{
    QTest::addColumn<QColor>("colour");
    const Palette dark = AppTheme::dark();
    const Palette light = AppTheme::light();
    QTest::newRow("gold") << dark.gold;
    QTest::newRow("outline") << light.outline;
    QTest::newRow("clear") << AppTheme::withOpacity(dark.gold, 0);
    // Translucent colours keep their alpha to the unit, rounded as the painter has them.
    for (const qreal opacity : {0.10, 0.12, 0.14, 0.16, 0.18, 0.45, 0.50, 0.70})
        QTest::addRow("gold at %.2f", opacity) << AppTheme::withOpacity(dark.gold, opacity);
    // 0.30 of 255 is 76.5 and 0.10 is 25.5, right between two alpha units. At such values cutting
    // instead of rounding, or writing too few decimals, would bring the colour back one unit off.
    QTest::newRow("disabled link") << AppTheme::withOpacity(light.foreground, 0.30);
    QTest::newRow("error box") << AppTheme::withOpacity(dark.error, 0.10);
}

void TestTheme::cssColourReadsBack()
{
    // What a screen writes into a style sheet is what the style sheet paints with.
    QFETCH(QColor, colour);
    QLabel label;
    label.setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(colour)));
    // The label is never shown, and a style sheet reaches the palette when the widget is polished,
    // so polishing is forced before the palette is read.
    label.ensurePolished();
    // Names are compared instead of the QColor values, because QColor equality also looks at the
    // colour model and at 16-bit channels. The name holds the four 8-bit channels, alpha included.
    QCOMPARE(label.palette().color(QPalette::WindowText).name(QColor::HexArgb),
             colour.name(QColor::HexArgb));
}

void TestTheme::logoReadAhead()
{
    const QString path = QStringLiteral(":/assets/images/brivana_logo_white.png");
    QImageReader reader(path, "png");
    // Read straight from the resource, past AppIcons. Both sides are converted to the same format
    // because images of different formats do not compare as equal.
    const QImage expected = reader.read().convertToFormat(QImage::Format_ARGB32);
    QVERIFY(!expected.isNull());
    const auto logo = [] {
        return AppIcons::logo(true).toImage().convertToFormat(QImage::Format_ARGB32);
    };

    // Without this a pixmap cached earlier could answer, and the test would not depend on the
    // read-ahead at all.
    QPixmapCache::clear();
    // Runs on a worker thread and is joined before the logo is asked for, so the read has ended by
    // then and the result does not hang on timing.
    std::thread([] { AppIcons::prefetchLogo(true); }).join();
    QCOMPARE(logo(), expected);
    // Read again after its pixmap was made: dropped, and a later pixmap is read anew.
    std::thread([] { AppIcons::prefetchLogo(true); }).join();
    // Forces the pixmap to be made once more after the surplus read, which must neither break the
    // logo nor change it.
    QPixmapCache::clear();
    QCOMPARE(logo(), expected);
}

void TestTheme::emptyIconPixmap()
{
    // From here to the end of this test any warning is a failure. Painting on an empty pixmap
    // makes QPainter warn, so a null result alone would not show that the zero size was handled
    // quietly.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QIcon icon = AppIcons::icon(QStringLiteral("close"), Qt::white);
    QVERIFY(icon.pixmap(QSize(0, 0)).isNull());
    // The same icon must still draw at a real size after the empty request.
    QVERIFY(!icon.pixmap(QSize(18, 18)).isNull());
}

void TestTheme::drawnColours_data()
{
    // The colours are literals rather than palette entries, so that a changed palette fails as
    // well as wrong painting. The button colour inverts with the mode, white in dark and near
    // black in light, while the snack bar is dark in both.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("surface");
    QTest::addColumn<QRgb>("outline");
    QTest::addColumn<QRgb>("elevated");
    QTest::addColumn<QRgb>("snackBar");
    QTest::newRow("dark") << int(ThemeMode::Dark) << QRgb(0xFF080808) << QRgb(0xFF151515)
                          << QRgb(0xFF262626) << QRgb(0xFFFFFFFF) << QRgb(0xFF151515);
    QTest::newRow("light") << int(ThemeMode::Light) << QRgb(0xFFF5F0EA) << QRgb(0xFFFFFFFF)
                           << QRgb(0xFFE7DFD2) << QRgb(0xFF080808) << QRgb(0xFF080808);
}

void TestTheme::drawnColours()
{
    QFETCH(int, mode);
    QFETCH(QRgb, background);
    QFETCH(QRgb, surface);
    QFETCH(QRgb, outline);
    QFETCH(QRgb, elevated);
    QFETCH(QRgb, snackBar);
    AppTheme::apply(*qApp, ThemeMode(mode));

    Page page;
    auto *title = new BvSectionTitle(QStringLiteral("Personas"));
    auto *card = new BvCard(nullptr, QMargins(20, 20, 20, 20));
    card->setFixedHeight(60);
    auto *button = new QPushButton(QStringLiteral("Ingresar"));
    auto *snack = new QFrame;
    AppTheme::setSurfaceRole(snack, SurfaceRole::SnackBar);
    snack->setFixedHeight(40);
    // Placed in the frame without a layout, so it stays at the top left. The sample taken 4 pixels
    // from the right edge therefore meets the bare snack bar.
    auto *snackText = new QLabel(QStringLiteral("Guardado"), snack);
    for (QWidget *w : QList<QWidget *>{title, card, button, snack})
        page.layout->addWidget(w);
    page.show();

    const QImage shot = page.grab();
    const auto at = [&](QWidget *w, int x, int y) {
        return shot.pixelColor(w->mapTo(&page.window, QPoint(x, y)));
    };
    // Pixel (2, 2) lies in the page's 20 pixel margin, where nothing but the window's background
    // is drawn.
    VERIFY_COLOR(shot.pixelColor(2, 2), background);
    VERIFY_COLOR(at(card, card->width() / 2, card->height() / 2), surface);
    // Row 0 is the card's border. The sample is taken halfway across, away from the rounded
    // corners.
    VERIFY_COLOR(at(card, card->width() / 2, 0), outline);
    // The section title's bar is the gold accent.
    VERIFY_COLOR(at(title, 5, title->height() / 2), 0xFFC9A06E);
    // 4 pixels in at half height is past the button's edge and short of its centred text.
    VERIFY_COLOR(at(button, 4, button->height() / 2), elevated);
    VERIFY_COLOR(at(snack, snack->width() - 4, snack->height() / 2), snackBar);
    // Read from the palette because glyph pixels are anti-aliased and seldom have the pure text
    // colour.
    QCOMPARE(snackText->palette().color(QPalette::WindowText), QColor(Qt::white));
}

void TestTheme::pinnedDarkInsideLightApp_data()
{
    QTest::addColumn<int>("pinnedWhile");
    QTest::newRow("pinned in a light app") << int(ThemeMode::Light);
    // The application is dark too when the subtree is pinned, then turns light: the subtree
    // is drawn as before, dark.
    QTest::newRow("pinned in a dark app that turns light") << int(ThemeMode::Dark);
}

void TestTheme::pinnedDarkInsideLightApp()
{
    QFETCH(int, pinnedWhile);
    AppTheme::apply(*qApp, ThemeMode(pinnedWhile));
    Page page;
    // Stays outside the pinned subtree and must follow the application, which shows that the pin
    // does not spread.
    auto *outsideCard = new BvCard;
    outsideCard->setFixedHeight(40);
    auto *pinned = new QWidget;
    auto *inner = new QVBoxLayout(pinned);
    inner->setContentsMargins(20, 20, 20, 20);
    auto *card = new BvCard;
    card->setFixedHeight(40);
    auto *button = new QPushButton(QStringLiteral("Ingresar"));
    inner->addWidget(card);
    inner->addWidget(button);
    AppTheme::pin(pinned, ThemeMode::Dark);
    page.layout->addWidget(outsideCard);
    page.layout->addWidget(pinned);
    page.show();
    // Both rows end with a light application, so the checks below are the same for each. In the
    // first row the mode is already light and this applies it again.
    AppTheme::apply(*qApp, ThemeMode::Light);

    QVERIFY(!AppTheme::of(outsideCard).isDark());
    // The card itself was not pinned; it takes its theme from the ancestor that was.
    QVERIFY(AppTheme::of(card).isDark());

    const QImage shot = page.grab();
    const auto at = [&](QWidget *w, int x, int y) {
        return shot.pixelColor(w->mapTo(&page.window, QPoint(x, y)));
    };
    VERIFY_COLOR(shot.pixelColor(2, 2), 0xFFF5F0EA);
    VERIFY_COLOR(at(outsideCard, 20, 20), 0xFFFFFFFF);
    // Falls in the subtree's own 20 pixel margin, so it shows that the pinned widget paints a dark
    // background and does not let the light window through.
    VERIFY_COLOR(at(pinned, 5, 5), 0xFF080808);
    VERIFY_COLOR(at(card, 20, 20), 0xFF151515);
    VERIFY_COLOR(at(button, 4, button->height() / 2), 0xFFFFFFFF);

    // Switching the app's theme leaves the pinned subtree dark.
    AppTheme::apply(*qApp, ThemeMode::Dark);
    // Goes to dark and back so that the application really changes twice. The pixel is then read
    // with page.at, since `shot` was taken before the switches.
    AppTheme::apply(*qApp, ThemeMode::Light);
    QVERIFY(AppTheme::of(card).isDark());
    VERIFY_COLOR(page.at(pinned, QPoint(5, 5)), 0xFF080808);
}

void TestTheme::fieldFocusBorder_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("outline");
    QTest::newRow("dark") << int(ThemeMode::Dark) << QRgb(0xFF262626);
    QTest::newRow("light") << int(ThemeMode::Light) << QRgb(0xFFE7DFD2);
}

void TestTheme::fieldFocusBorder()
{
    QFETCH(int, mode);
    QFETCH(QRgb, outline);
    AppTheme::apply(*qApp, ThemeMode(mode));
    Page page;
    auto *focused = new QLineEdit;
    auto *idle = new QLineEdit;
    page.layout->addWidget(focused);
    page.layout->addWidget(idle);
    page.show();
    page.window.activateWindow();
    // A widget gets keyboard focus only in an active window, and activation is granted by the
    // window system some time after the request, hence the wait here and the retry below.
    QVERIFY(QTest::qWaitForWindowActive(&page.window));
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());

    // Half height keeps the samples on the straight part of the left border, clear of the rounded
    // corners. Column 0 is the outermost one.
    const int mid = focused->height() / 2;
    VERIFY_COLOR(page.at(focused, QPoint(0, mid)), 0xFFC9A06E);
    // 1.4 wide: the second column is partly gold too, unlike the 1-wide idle border.
    QVERIFY(
        !near(page.at(focused, QPoint(1, mid)), AppTheme::palette(ThemeMode(mode)).fill.rgba()));
    VERIFY_COLOR(page.at(idle, QPoint(0, mid)), outline);
    // The idle field is the control: its column 1 is already the fill, so gold found in column 1
    // of the focused field comes from the wider border.
    VERIFY_COLOR(page.at(idle, QPoint(1, mid)), AppTheme::palette(ThemeMode(mode)).fill.rgba());
}

void TestTheme::switchColours_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("outline");
    QTest::addColumn<QRgb>("muted");
    QTest::newRow("dark") << int(ThemeMode::Dark) << QRgb(0xFF080808) << QRgb(0xFF262626)
                          << QRgb(0xFF969188);
    QTest::newRow("light") << int(ThemeMode::Light) << QRgb(0xFFF5F0EA) << QRgb(0xFFE7DFD2)
                           << QRgb(0xFF6B655C);
}

void TestTheme::switchColours()
{
    QFETCH(int, mode);
    QFETCH(QRgb, background);
    QFETCH(QRgb, outline);
    QFETCH(QRgb, muted);
    AppTheme::apply(*qApp, ThemeMode(mode));
    const QRgb gold = 0xFFC9A06E;

    Page page;
    auto *on = new QCheckBox(QStringLiteral("Tema oscuro"));
    auto *off = new QCheckBox(QStringLiteral("Recordarme"));
    for (QCheckBox *c : {on, off}) {
        // Set before repolishing, because Qt does not evaluate property selectors of a style sheet
        // again when a dynamic property changes.
        c->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
        AppTheme::repolish(c);
        page.layout->addWidget(c);
    }
    on->setChecked(true);
    page.show();

    // The track is 40 x 24 at the left; the thumb sits right when on, left when off.
    const int mid = on->height() / 2;
    // The samples are chosen by where the thumb lies: x 28 on and x 12 off hit it, while x 6 on
    // and x 32 off hit the bare track.
    VERIFY_COLOR(page.at(on, QPoint(28, mid)), gold);
    VERIFY_COLOR(page.at(on, QPoint(6, mid)), blend(background, gold, 0.35));
    VERIFY_COLOR(page.at(off, QPoint(12, off->height() / 2)), muted);
    // The track is translucent, so the expected colour depends on the background. In dark,
    // 0x262626 at 0.6 on 0x080808 gives 8 + 30 * 0.6 = 26 per channel, or 0x1A1A1A.
    VERIFY_COLOR(page.at(off, QPoint(32, off->height() / 2)), blend(background, outline, 0.6));
}

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included after it,
// in this same source.
BRIVANA_TEST_MAIN(TestTheme)
#include "tst_theme.moc"
