/*
 * Turns a light or a dark set of colours into a style sheet and a QPalette, and puts them on the
 * whole application or on one widget's subtree. Both are built from the same Palette, which
 * painting code can also look up for a given widget. Switching the application's mode stores it
 * first, then installs style, palette, font and sheet, and signals the change last, so listeners
 * find everything in place. Pinned subtrees listen to that signal and put on or drop a sheet of
 * their own. Dynamic properties decide which rules of the sheet a widget matches, so changing one
 * on a polished widget needs a repolish. Bundled fonts are registered separately, once per
 * process.
 */
#include "theme/app_theme.h"
#include "theme/app_opacity.h"

#include "theme/app_style.h"
#include "theme/app_text.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPointer>
#include <QResource>
#include <QStyle>
#include <QWidget>

namespace brivana {

namespace {

// The application's mode: Dark until apply() stores another. Pinning a widget does not change it;
// of() falls back to it when no ancestor is pinned, and pin() compares with it to decide whether a
// subtree needs its own sheet.
ThemeMode g_mode = ThemeMode::Dark;

QColor rgb(QRgb v)
{
    // The literals are 0xAARRGGBB. QColor's constructor from a QRgb drops the alpha byte, so the
    // conversion goes through fromRgba.
    return QColor::fromRgba(v);
}

// The colours both themes must supply. All eight have the same type, so the compiler does not
// notice two swapped arguments: keep the calls in light() and dark() in this order. Fields not set
// here keep Palette's own defaults, among them the gold that both themes read afterwards to derive
// their wash.
Palette base(ThemeMode mode, QRgb background, QRgb outline, QRgb surface, QRgb divider,
             QRgb onPrimary, QRgb muted, QRgb fill, QRgb foreground)
{
    Palette p;
    p.mode = mode;
    p.background = rgb(background);
    p.outline = rgb(outline);
    p.surface = rgb(surface);
    p.divider = rgb(divider);
    p.onPrimary = rgb(onPrimary);
    p.muted = rgb(muted);
    p.fill = rgb(fill);
    p.foreground = rgb(foreground);
    return p;
}

// `overlay` laid over `color` at `opacity`, as a state layer (hover, press).
QColor mix(const QColor &color, const QColor &overlay, qreal opacity)
{
    // Linear blend per channel: opacity 0 gives the colour, 1 the overlay. In the dark theme the
    // elevated button's hover lays 8 over 255 at 0.08: 255 - 247 * 0.08 = 235.24, so 235; pressed
    // at 0.12 gives 225.
    const auto ch = [&](int a, int b) { return qRound(a + (b - a) * opacity); };
    // The result keeps the base colour's alpha; the overlay's own alpha plays no part.
    return QColor(ch(color.red(), overlay.red()), ch(color.green(), overlay.green()),
                  ch(color.blue(), overlay.blue()), color.alpha());
}

// The controls' own type, beside the named roles.
TextStyle controlText(qreal size, int weight, qreal spacing)
{
    // The colour is left invalid because only css() of the result is used, and that declares none:
    // each rule in the sheet names its own colour for each state.
    return AppText::inter(size, {}, weight, spacing);
}

// @name@ placeholders are filled from the palette, the text styles and the metrics.
const char *const kSheet = R"QSS(
QToolTip {
    background: @surface@; color: @foreground@; border: 1px solid @outline@;
    border-radius: @tooltipRadius@px; padding: @space6@px @space8@px;
}

/* Buttons: plain QPushButton is the elevated button. */
QPushButton, QPushButton[bvVariant="elevated"] {
    background: @foreground@; color: @onPrimary@; border: none;
    border-radius: @buttonRadius@px; padding: @buttonPaddingV@px @space24@px; @fontElevated@
}
QPushButton:hover { background: @elevatedHover@; }
QPushButton:pressed { background: @elevatedPressed@; }
QPushButton:disabled { background: @fgDisabledFill@; color: @fgDisabled@; }

QPushButton[bvVariant="filled"] {
    background: @foreground@; color: @onPrimary@; border: none;
    border-radius: @stadiumRadius@px; padding: @space10@px @space24@px; min-height: @space20@px; @fontLabelLarge@
}
QPushButton[bvVariant="filled"]:hover { background: @elevatedHover@; }
QPushButton[bvVariant="filled"]:pressed { background: @elevatedPressed@; }
QPushButton[bvVariant="filled"]:disabled { background: @fgDisabledFill@; color: @fgDisabled@; }

QPushButton[bvVariant="outlined"] {
    background: transparent; color: @foreground@; border: 1px solid @outline@;
    border-radius: @buttonRadius@px; padding: @outlinedPaddingV@px @outlinedPaddingH@px; @fontOutlined@
}
QPushButton[bvVariant="outlined"]:hover { background: @fgHover@; }
QPushButton[bvVariant="outlined"]:pressed { background: @fgPressed@; }
QPushButton[bvVariant="outlined"]:disabled { color: @fgDisabled@; border-color: @fgDisabledFill@; }

QPushButton[bvVariant="text"] {
    background: transparent; color: @foreground@; border: none;
    border-radius: @stadiumRadius@px; padding: @space10@px @space12@px; min-height: @space20@px; @fontTextButton@
}
QPushButton[bvVariant="text"]:hover { background: @fgHover@; }
QPushButton[bvVariant="text"]:pressed { background: @fgPressed@; }
QPushButton[bvVariant="text"]:disabled { color: @fgDisabled@; background: transparent; }

QPushButton[bvVariant="fab"] {
    background: @gold@; color: @inkOnGold@; border: none;
    border-radius: @fabRadius@px; padding: @space16@px; min-width: @space24@px; min-height: @space24@px; @fontLabelLarge@
}
QPushButton[bvVariant="fab"]:hover { background: @goldHover@; }
QPushButton[bvVariant="fab"]:pressed { background: @goldPressed@; }

QPushButton[bvVariant="chip"] {
    background: @fill@; color: @foreground@; border: 1px solid @outline@;
    border-radius: @chipRadius@px; padding: @chipPaddingV@px @chipPaddingH@px; @fontChip@
}
QPushButton[bvVariant="chip"]:hover { background: @fillHover@; }
QPushButton[bvVariant="chip"]:checked { background: @goldSelect@; border-color: @gold@; }
QPushButton[bvVariant="chip"]:disabled { color: @fgDisabled@; }
/* A chosen day of the group form: bold, a light gold fill and a softer gold border. */
QPushButton[bvVariant="chip"][bvChosen="true"] {
    background: @goldChosen@; border-color: @goldChosenBorder@; color: @chipChosenText@; font-weight: 700;
}

QToolButton, QPushButton[bvVariant="icon"] {
    background: transparent; color: @foreground@; border: none;
    border-radius: @stadiumRadius@px; padding: @space8@px;
}
QToolButton:hover, QPushButton[bvVariant="icon"]:hover { background: @fgHover@; }
QToolButton:pressed, QPushButton[bvVariant="icon"]:pressed { background: @fgPressed@; }
QToolButton:checked { background: @goldSelect@; }

/* Text fields: AppStyle draws the frame of a QLineEdit (its focus border is 1.4 px). */
QLineEdit {
    color: @foreground@; padding: @lineEditPaddingV@px @space12@px; @fontField@
    selection-background-color: @goldTrack@; selection-color: @foreground@;
}
QLineEdit:disabled { color: @fgDisabled@; }
QLineEdit[bvVariant="bare"] { padding: 0; background: transparent; border: none; }
QTextEdit, QPlainTextEdit {
    background: @fill@; color: @foreground@; border: 1px solid @outline@;
    border-radius: @fieldRadius@px; padding: @space8@px; @fontField@
    selection-background-color: @goldTrack@; selection-color: @foreground@;
}
QTextEdit:focus, QPlainTextEdit:focus { border-color: @gold@; }
QPlainTextEdit[bvVariant="bare"] { padding: 0; background: transparent; border: none; }
/* AppStyle lays out and draws these too: no box properties here, or it would not be asked. */
QComboBox, QAbstractSpinBox {
    color: @foreground@; @fontField@
    selection-background-color: @goldTrack@; selection-color: @foreground@;
}
QAbstractSpinBox { min-height: @spinBoxMinHeight@px; }
QComboBox:disabled, QAbstractSpinBox:disabled { color: @fgDisabled@; }
QComboBox QAbstractItemView {
    background: @surface@; color: @foreground@; border: 1px solid @outline@;
    selection-background-color: @goldSelect@; selection-color: @foreground@; outline: 0;
    padding: @space4@px;
}

QCheckBox, QRadioButton { color: @foreground@; spacing: @checkLabelSpacing@px; }
QCheckBox:disabled, QRadioButton:disabled { color: @fgDisabled@; }

QProgressBar {
    background: @outline@; border: none; border-radius: @trackRadius@px;
    min-height: @trackHeight@px; max-height: @trackHeight@px; color: transparent; text-align: center;
}
QProgressBar::chunk { background: @gold@; border-radius: @trackRadius@px; }

QSlider::groove:horizontal { background: @outline@; height: @trackHeight@px; border-radius: @trackRadius@px; }
QSlider::sub-page:horizontal { background: @gold@; border-radius: @trackRadius@px; }
QSlider::handle:horizontal {
    background: @gold@; width: @sliderHandle@px; height: @sliderHandle@px; margin: @sliderHandleMargin@px 0; border-radius: @sliderHandleRadius@px;
}

QTabWidget::pane { border: none; }
QTabBar { qproperty-drawBase: 0; }
QTabBar::tab {
    background: transparent; color: @muted@; border: none;
    border-bottom: @tabIndicator@px solid transparent; margin: 0 @space12@px; padding: @space10@px 0; @fontTab@
}
QTabBar::tab:selected { color: @foreground@; border-bottom-color: @gold@; @fontTabSelected@ }
QTabBar::tab:hover:!selected { color: @foreground@; }

QScrollBar:vertical { background: transparent; width: @scrollBarWidth@px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: @scrollBarWidth@px; margin: 0; }
QScrollBar::handle:vertical { background: @scrollHandle@; min-height: @space32@px; margin: @space2@px; border-radius: @scrollHandleRadius@px; }
QScrollBar::handle:horizontal { background: @scrollHandle@; min-width: @space32@px; margin: @space2@px; border-radius: @scrollHandleRadius@px; }
QScrollBar::handle:hover { background: @muted@; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }

QMenu {
    background: @surface@; color: @foreground@; border: 1px solid @outline@;
    border-radius: @menuRadius@px; padding: @space6@px;
}
QMenu::item { padding: @space8@px @space16@px; border-radius: @menuItemRadius@px; }
QMenu::item:selected { background: @fgHover@; }
QMenu::separator { height: 1px; background: @divider@; margin: @space6@px @space8@px; }

QListView, QTreeView, QTableView {
    background: transparent; color: @foreground@; border: none; outline: 0;
    selection-background-color: @goldSelect@; selection-color: @foreground@;
}
QHeaderView::section {
    background: transparent; color: @muted@; border: none;
    border-bottom: 1px solid @divider@; padding: @space8@px; @fontLabelMedium@
}

/* Calendars: the month bar and the days on the surface they open on, the chosen day gold.
   AppStyle sets their weekend and header texts and their month arrows. */
QCalendarWidget { @fontField@ }
QCalendarWidget QWidget#qt_calendar_navigationbar { background: @surface@; border: none; }
QCalendarWidget QToolButton {
    background: transparent; color: @foreground@; border: none;
    border-radius: @buttonRadius@px; padding: @space6@px @space8@px; @fontTextButton@
}
QCalendarWidget QToolButton:hover { background: @fgHover@; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0; }
QCalendarWidget QAbstractItemView {
    background: @surface@; color: @foreground@; alternate-background-color: @surface@;
    selection-background-color: @gold@; selection-color: @inkOnGold@; outline: 0;
}
QCalendarWidget QAbstractItemView:disabled { color: @fgDisabled@; }

/* Dividers: horizontal and vertical QFrame lines. */
QFrame[frameShape="4"] { background: @divider@; border: none; min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { background: @divider@; border: none; min-width: 1px; max-width: 1px; }

QDialog { background: @surface@; }

/* Containers by role (AppTheme::setSurfaceRole). */
*[bvRole="card"] { background: @surface@; border: 1px solid @outline@; border-radius: @cardRadius@px; }
*[bvRole="dialog"] { background: @surface@; border: none; border-radius: @dialogRadius@px; }
*[bvRole="bottomSheet"] {
    background: @surface@; border: none;
    border-top-left-radius: @sheetRadius@px; border-top-right-radius: @sheetRadius@px;
    border-bottom-left-radius: 0; border-bottom-right-radius: 0;
}
*[bvRole="snackBar"] { background: @snackBar@; border: none; border-radius: @snackBarRadius@px; }
*[bvRole="snackBar"] QLabel { color: @onSnackBar@; background: transparent; @fontSnackBar@ }
*[bvRole="snackBar"] QPushButton {
    background: transparent; color: @gold@; border: none; padding: @space6@px @space10@px; @fontTextButton@
}
*[bvRole="appBar"] { background: @background@; border: none; }
*[bvRole="navigationBar"] { background: @fill@; border: none; min-height: @navigationBarHeight@px; max-height: @navigationBarHeight@px; }
*[bvRole="navigationRail"] { background: @fill@; border: none; border-right: 1px solid @divider@; }
*[bvRole="drawer"] { background: @surface@; border: none; border-right: 1px solid @outline@; }

*[bvRole="navigationItem"] {
    background: transparent; color: @muted@; border: none;
    border-radius: @navigationItemRadius@px; padding: @space4@px @space12@px; @fontNav@
}
*[bvRole="navigationItem"]:hover { background: @fgHover@; }
*[bvRole="navigationItem"]:checked { background: transparent; color: @foreground@; @fontNavSelected@ }
*[bvRole="drawer"] *[bvRole="navigationItem"] {
    border-radius: @drawerItemRadius@px; padding: @space12@px @space16@px; text-align: left; @fontDrawer@
}
*[bvRole="drawer"] *[bvRole="navigationItem"]:checked { @fontDrawerSelected@ }
)QSS";

// Works in three steps: collect every placeholder's value by name, copy the template while
// replacing the placeholders, then append one rule for each named text role. A new placeholder in
// kSheet needs an entry in one of the two tables below.
QString fillSheet(const Palette &p)
{
    const QColor fg = p.foreground;
    // Colours and font declarations by placeholder name. Controls with a fill of their own take
    // hover and press colours blended by mix(), which stay as opaque as the fill; controls with a
    // transparent background take the foreground at low opacity, so whatever lies behind them
    // shows through. The font entries expand to whole declarations and stand directly before
    // further ones in the template, so css() has to end with a semicolon.
    QHash<QString, QString> v{
        {QStringLiteral("background"), AppTheme::css(p.background)},
        {QStringLiteral("surface"), AppTheme::css(p.surface)},
        {QStringLiteral("outline"), AppTheme::css(p.outline)},
        {QStringLiteral("divider"), AppTheme::css(p.divider)},
        {QStringLiteral("fill"), AppTheme::css(p.fill)},
        {QStringLiteral("foreground"), AppTheme::css(fg)},
        {QStringLiteral("muted"), AppTheme::css(p.muted)},
        {QStringLiteral("onPrimary"), AppTheme::css(p.onPrimary)},
        {QStringLiteral("gold"), AppTheme::css(p.gold)},
        {QStringLiteral("inkOnGold"), AppTheme::css(p.inkOnGold)},
        {QStringLiteral("snackBar"), AppTheme::css(p.snackBar)},
        {QStringLiteral("onSnackBar"), AppTheme::css(p.onSnackBar)},
        {QStringLiteral("goldSelect"),
         AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintIcon))},
        {QStringLiteral("goldChosen"),
         AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintChosen))},
        {QStringLiteral("goldChosenBorder"),
         AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::edgeChosen))},
        // On the dark surface a white label reads the same chosen or not: the chosen one is gold.
        {QStringLiteral("chipChosenText"), AppTheme::css(p.isDark() ? p.gold : p.foreground)},
        {QStringLiteral("goldTrack"),
         AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::edgeSoft))},
        {QStringLiteral("goldHover"), AppTheme::css(mix(p.gold, p.inkOnGold, 0.08))},
        {QStringLiteral("goldPressed"), AppTheme::css(mix(p.gold, p.inkOnGold, 0.12))},
        {QStringLiteral("fgHover"), AppTheme::css(AppTheme::withOpacity(fg, 0.08))},
        {QStringLiteral("fgPressed"), AppTheme::css(AppTheme::withOpacity(fg, 0.12))},
        {QStringLiteral("fgDisabled"),
         AppTheme::css(AppTheme::withOpacity(fg, AppOpacity::textDisabled))},
        {QStringLiteral("fgDisabledFill"), AppTheme::css(AppTheme::withOpacity(fg, 0.12))},
        {QStringLiteral("fillHover"), AppTheme::css(mix(p.fill, fg, 0.06))},
        {QStringLiteral("elevatedHover"), AppTheme::css(mix(fg, p.onPrimary, 0.08))},
        {QStringLiteral("elevatedPressed"), AppTheme::css(mix(fg, p.onPrimary, 0.12))},
        {QStringLiteral("scrollHandle"), AppTheme::css(AppTheme::withOpacity(p.muted, 0.45))},
        {QStringLiteral("fontElevated"), controlText(14.5, 600, 0.3).css()},
        {QStringLiteral("fontOutlined"), controlText(14, 600, 0.2).css()},
        {QStringLiteral("fontTextButton"), controlText(14, 600, 0).css()},
        {QStringLiteral("fontLabelLarge"), AppText::style(TextRole::LabelLarge, p).css()},
        {QStringLiteral("fontLabelMedium"), AppText::style(TextRole::LabelMedium, p).css()},
        {QStringLiteral("fontChip"), controlText(12, 500, 0).css()},
        {QStringLiteral("fontField"), AppText::style(TextRole::BodyLarge, p).css()},
        {QStringLiteral("fontTab"), controlText(13, 400, 0.2).css()},
        {QStringLiteral("fontTabSelected"), controlText(13, 700, 0.2).css()},
        {QStringLiteral("fontNav"), controlText(10.5, 400, 0.3).css()},
        {QStringLiteral("fontNavSelected"), controlText(10.5, 700, 0.3).css()},
        {QStringLiteral("fontDrawer"), controlText(14, 500, 0).css()},
        {QStringLiteral("fontDrawerSelected"), controlText(14, 700, 0).css()},
        {QStringLiteral("fontSnackBar"), AppText::style(TextRole::SnackBar, p).css()},
    };

    using namespace AppMetrics;
    // Plain integers: the template writes the px after the placeholder itself, so an entry must
    // not carry a unit.
    const std::pair<const char *, int> metrics[] = {
        {"space2", space2},
        {"space4", space4},
        {"space6", space6},
        {"space8", space8},
        {"space10", space10},
        {"space12", space12},
        {"space16", space16},
        {"space20", space20},
        {"space24", space24},
        {"space32", space32},
        {"cardRadius", cardRadius},
        {"fieldRadius", fieldRadius},
        {"buttonRadius", buttonRadius},
        {"chipRadius", chipRadius},
        {"dialogRadius", dialogRadius},
        {"sheetRadius", sheetRadius},
        {"snackBarRadius", snackBarRadius},
        {"fabRadius", fabRadius},
        {"stadiumRadius", stadiumRadius},
        {"tooltipRadius", tooltipRadius},
        {"menuRadius", menuRadius},
        {"menuItemRadius", menuItemRadius},
        {"navigationItemRadius", navigationItemRadius},
        {"drawerItemRadius", drawerItemRadius},
        {"trackRadius", trackRadius},
        {"scrollHandleRadius", scrollHandleRadius},
        {"buttonPaddingV", buttonPaddingV},
        // The outlined button's border is inside its padding.
        {"outlinedPaddingV", space12 - 1},
        {"outlinedPaddingH", space20 - 1},
        {"chipPaddingV", chipPaddingV},
        {"chipPaddingH", chipPaddingH},
        {"lineEditPaddingV", fieldPadding + 1},
        {"spinBoxMinHeight", spinBoxMinHeight},
        {"checkLabelSpacing", checkLabelSpacing},
        {"trackHeight", trackHeight},
        {"sliderHandle", sliderHandle},
        {"sliderHandleMargin", -(sliderHandle - trackHeight) / 2},
        {"sliderHandleRadius", sliderHandle / 2},
        {"tabIndicator", tabIndicator},
        {"scrollBarWidth", scrollBarWidth},
        {"navigationBarHeight", navigationBarHeight},
    };
    // These share one table with the colours and fonts, and insert() replaces an entry of the same
    // name, so a metric must not reuse a name from above.
    for (const auto &[name, value] : metrics)
        v.insert(QLatin1String(name), QString::number(value));

    // "@name@" placeholders, a name being a letter then letters or digits. Scanned by hand:
    // compiling a regular expression costs start-up some milliseconds.
    const QString out = QString::fromUtf8(kSheet);
    // A view into `out`, without a copy: `out` has to stay alive and unchanged until the last
    // piece has been appended.
    const QStringView text(out);
    // ASCII only, which is enough for the placeholder names and cheaper than QChar's Unicode
    // tests.
    const auto isLetter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    QString filled;
    // Room for the values that are longer than their placeholders and for the role rules at the
    // end, to save reallocations; the string still grows if this is not enough.
    filled.reserve(out.size() + 4096);
    // Start of the template text not yet copied. It moves only when a placeholder is replaced, so
    // anything skipped is copied unchanged with the next piece.
    qsizetype last = 0;
    // In "padding: @space6@px", `at` stops on the first @ and `end` runs to the second. The text
    // up to `at` is copied, the value of space6 follows, and copying resumes at "px".
    for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
        qsizetype end = at + 1;
        // An @ at the very end or before a non-letter starts no name and stays in the text as it
        // is.
        if (end >= text.size() || !isLetter(text[end]))
            continue;
        while (end < text.size() &&
               (isLetter(text[end]) || (text[end] >= u'0' && text[end] <= u'9')))
            ++end;
        // The name ran into something other than a closing @, as a plain "@media {" would. The
        // text stays, and the search goes on from just after this @.
        if (end >= text.size() || text[end] != u'@')
            continue;
        // Everything between the previous placeholder and this one, including any @ that was
        // passed over.
        filled += text.mid(last, at - last);
        // The name without its two @ signs: it starts at + 1 and is end - at - 1 characters long.
        const auto found = v.constFind(text.mid(at + 1, end - at - 1).toString());
        // A misspelt name stops a debug build here. Where asserts are compiled out, the
        // placeholder vanishes from the sheet and leaves nothing in its place.
        Q_ASSERT_X(found != v.constEnd(), "AppTheme::styleSheet", "unknown placeholder");
        if (found != v.constEnd())
            filled += *found;
        last = end + 1;
        // The closing @ is used up. Without this step the search would find it again and take it
        // for the opening of another name.
        at = end;
    }
    // The rest after the last placeholder; with no placeholder at all this is the whole template.
    filled += text.mid(last);

    // The named text roles, for labels marked with AppText::setRole.
    for (int r = 0; r <= int(AppText::lastRole); ++r) {
        // The cast relies on TextRole counting up from 0 without gaps and on lastRole naming its
        // final entry; a role added after it would get no rule.
        const TextStyle s = AppText::style(TextRole(r), p);
        // The three-argument arg() fills all markers in one pass, so a percent sign inside the
        // font text is not taken for a marker. The colour is added here because css() leaves it
        // out. In a snack bar a label keeps the bar's text colour all the same: that rule also
        // names QLabel and so is more specific.
        filled += QStringLiteral("*[bvText=\"%1\"] { %2 color: %3; }\n")
                      .arg(AppText::roleName(TextRole(r)), s.css(), AppTheme::css(s.color));
    }
    return filled;
}

// The values that the bvVariant selectors in kSheet compare with; a change here needs the same
// change there. A variant's base rule and a plain state rule such as QPushButton:hover are equally
// specific, so the later one wins: the variant blocks have to stay below the plain QPushButton
// rules.
QString variantName(ButtonVariant v)
{
    switch (v) {
    case ButtonVariant::Elevated:
        return QStringLiteral("elevated");
    case ButtonVariant::Filled:
        return QStringLiteral("filled");
    case ButtonVariant::Outlined:
        return QStringLiteral("outlined");
    case ButtonVariant::Text:
        return QStringLiteral("text");
    case ButtonVariant::Fab:
        return QStringLiteral("fab");
    case ButtonVariant::Chip:
        return QStringLiteral("chip");
    case ButtonVariant::Icon:
        return QStringLiteral("icon");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can report a variant without a case.
    return {};
}

// The values of the bvRole selectors in kSheet, to be kept in step with them. A navigation item
// inside a drawer gets its other shape from a descendant rule there, not from a name of its own.
QString roleName(SurfaceRole r)
{
    switch (r) {
    case SurfaceRole::Card:
        return QStringLiteral("card");
    case SurfaceRole::Dialog:
        return QStringLiteral("dialog");
    case SurfaceRole::BottomSheet:
        return QStringLiteral("bottomSheet");
    case SurfaceRole::SnackBar:
        return QStringLiteral("snackBar");
    case SurfaceRole::AppBar:
        return QStringLiteral("appBar");
    case SurfaceRole::NavigationBar:
        return QStringLiteral("navigationBar");
    case SurfaceRole::NavigationRail:
        return QStringLiteral("navigationRail");
    case SurfaceRole::Drawer:
        return QStringLiteral("drawer");
    case SurfaceRole::NavigationItem:
        return QStringLiteral("navigationItem");
    }
    return {};
}

// Comes before any style sheet is set, in apply() as in pin(). QApplication takes ownership of the
// style, so nothing here deletes it; the QPointer turns null when the style is destroyed, and the
// next call installs a new one.
void ensureStyle()
{
    // Once: behind a style sheet the application's style is the sheet's, never AppStyle, and
    // setting the style again restyles every widget.
    static QPointer<AppStyle> installed;
    if (!installed) {
        installed = new AppStyle;
        QApplication::setStyle(installed);
    }
}

} // namespace

// Here the snack bar is the dark element on a light page: it takes the foreground's near-black.
// Its edge colour is left at Palette's default, while dark() sets one.
Palette AppTheme::light()
{
    Palette p = base(ThemeMode::Light, 0xFFF5F0EA, 0xFFE7DFD2, 0xFFFFFFFF, 0xFFEFE9DF, 0xFFFFFFFF,
                     0xFF6B655C, 0xFFFFFFFF, 0xFF080808);
    p.snackBar = rgb(0xFF080808);
    p.snackBarShadow = withOpacity(Qt::black, 0.30);
    p.neutralFill = rgb(0xFFEFE9DF);
    p.neutralText = rgb(0xFF6B655C);
    // A faint shadow is enough on a light page; dark() uses 0.5, since black at 0.07 would hardly
    // show on a near-black background.
    p.shadow = withOpacity(Qt::black, 0.07);
    p.goldWash = withOpacity(p.gold, AppOpacity::tintIcon);
    p.thumbFill = rgb(AppColors::thumbLight);
    p.graduadoText = rgb(AppColors::graduadoTextLight);
    return p;
}

// Foreground and onPrimary trade places against the light theme, 0xFFFFFFFF and 0xFF080808, so the
// elevated and filled buttons turn white with dark text without a rule of their own. Fields are
// darker than the cards here (0x10 against 0x15), whereas in light() both are white.
Palette AppTheme::dark()
{
    Palette p = base(ThemeMode::Dark, 0xFF080808, 0xFF262626, 0xFF151515, 0xFF1E1E1E, 0xFF080808,
                     0xFF969188, 0xFF101010, 0xFFFFFFFF);
    // The bar has the cards' own fill here: its edge and shadow lift it off them.
    p.snackBar = rgb(0xFF151515);
    p.snackBarEdge = rgb(0xFF3A3A3A);
    p.snackBarShadow = withOpacity(Qt::black, 0.70);
    p.neutralFill = rgb(0xFF242424);
    p.neutralText = rgb(0xFFB5B0A8);
    p.shadow = withOpacity(Qt::black, 0.5);
    // The wash uses a different opacity step from the one in light(), so the two have to be tuned
    // separately.
    p.goldWash = withOpacity(p.gold, AppOpacity::tintFaint);
    p.thumbFill = rgb(AppColors::thumbDark);
    p.graduadoText = rgb(AppColors::graduadoTextDark);
    return p;
}

// Builds a new Palette at each call, which suits making a sheet. Code that paints often should use
// of(), which hands out shared ones.
Palette AppTheme::palette(ThemeMode mode)
{
    return mode == ThemeMode::Light ? light() : dark();
}

QColor AppTheme::withOpacity(QColor color, qreal opacity)
{
    // Scales the alpha the colour already has instead of replacing it: a half-transparent colour
    // at 0.5 ends up a quarter opaque. The colour comes in by value, so the caller's stays as it
    // was.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QString AppTheme::css(const QColor &color)
{
    // Gives "#aarrggbb", for example "#ff3a3a3a". Qt's style sheets read eight digits with the
    // alpha first, unlike CSS on the web, so this text is for Qt only.
    return color.name(QColor::HexArgb);
}

QString AppTheme::styleSheet(const Palette &p)
{
    return fillSheet(p);
}

// The same colours for whatever is painted from the QPalette and not from a sheet rule. The
// disabled colours have to be set last, because the calls before them write every colour group.
QPalette AppTheme::qpalette(const Palette &p)
{
    QPalette pal;
    // QPalette::All covers the active, inactive and disabled groups, so a window that loses focus
    // keeps its colours, the selection included.
    const auto all = [&](QPalette::ColorRole role, const QColor &c) {
        pal.setColor(QPalette::All, role, c);
    };
    all(QPalette::Window, p.background);
    all(QPalette::WindowText, p.foreground);
    all(QPalette::Base, p.fill);
    all(QPalette::AlternateBase, p.surface);
    all(QPalette::ToolTipBase, p.surface);
    all(QPalette::ToolTipText, p.foreground);
    all(QPalette::PlaceholderText, withOpacity(p.muted, 0.75));
    all(QPalette::Text, p.foreground);
    all(QPalette::Button, p.surface);
    all(QPalette::ButtonText, p.foreground);
    all(QPalette::BrightText, p.onError);
    all(QPalette::Light, p.surface);
    all(QPalette::Midlight, p.outline);
    all(QPalette::Mid, p.outline);
    all(QPalette::Dark, p.divider);
    all(QPalette::Shadow, p.background);
    // Solid gold; text selections take gold at 0.35 from the stylesheet.
    all(QPalette::Highlight, p.gold);
    all(QPalette::HighlightedText, p.inkOnGold);
    all(QPalette::Link, p.gold);
    all(QPalette::LinkVisited, p.gold);
    // Matches the fgDisabled value in fillSheet(), so disabled text looks the same whether the
    // sheet or the palette colours it.
    const QColor disabled = withOpacity(p.foreground, AppOpacity::textDisabled);
    // Only the text roles differ when disabled; backgrounds, highlight and links keep the values
    // set above.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, disabled);
    return pal;
}

// Needs a constructed QApplication and may be called again to switch the mode. The order matters:
// the style goes in before the sheet that wraps it, and the signal comes last.
void AppTheme::apply(QApplication &app, ThemeMode mode)
{
    // First, because of(nullptr) just below and the listeners of changed() read it; set later,
    // they would get the previous theme.
    g_mode = mode;
    ensureStyle();
    const Palette &p = of(nullptr);
    QApplication::setPalette(qpalette(p));
    // A default TextStyle is Inter at 14 px and weight 400. It serves text that no sheet rule
    // gives a font; Inter has to be registered for the bundled face to be used.
    TextStyle body;
    QApplication::setFont(body.font());
    app.setStyleSheet(styleSheet(p));
    emit notifier().changed();
}

// Created at first use and not destroyed along with the static objects, so code that runs late in
// shutdown can still reach it.
ThemeNotifier &AppTheme::notifier()
{
    static auto *n = new ThemeNotifier;
    return *n;
}

ThemeMode AppTheme::mode()
{
    return g_mode;
}

// Fixes a widget and its descendants to one mode, whatever the application uses. Calling it again
// with another mode changes the pin; of() and the sheet both follow the property stored on the
// root.
void AppTheme::pin(QWidget *root, ThemeMode mode)
{
    if (!root)
        return;
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        ensureStyle();
    // Read before the property is written, or it would always be false and the root would never be
    // connected to the notifier.
    const bool first = !root->property(pinnedProperty).isValid();
    root->setProperty(pinnedProperty, int(mode));
    const Palette pinned = palette(mode);
    root->setPalette(qpalette(pinned));
    // A child widget normally lets its parent's background show through; this makes the root paint
    // its own pinned Window colour.
    root->setAutoFillBackground(true);
    // A sheet of its own only while the application's differs: the same sheet twice would
    // be parsed and matched twice for nothing.
    const auto sync = [root] {
        // Both modes are read at the time of the call, not captured, so the one connection serves
        // later pins and later application switches. With a light pin under a dark application the
        // root carries the light sheet; once the application turns light, `wanted` is empty and
        // the sheet goes.
        const ThemeMode pinnedMode = ThemeMode(root->property(pinnedProperty).toInt());
        const QString wanted = pinnedMode == g_mode ? QString() : styleSheet(palette(pinnedMode));
        // Setting a sheet restyles the whole subtree even if the text is the same, and this runs
        // on every change signal, so equal sheets are skipped.
        if (root->styleSheet() != wanted)
            root->setStyleSheet(wanted);
    };
    sync();
    // Connected once per root, since each further connection would run the same work again. With
    // root as the context object, Qt drops the connection when the widget is destroyed.
    if (first)
        QObject::connect(&notifier(), &ThemeNotifier::changed, root, sync);
    root->update();
    // The application's mode has not changed, but of() may now answer differently for widgets
    // below the root, so listeners are told to look again. The root's own sync runs once more and
    // finds nothing to do.
    emit notifier().changed();
}

// The nearest pinned widget wins, starting with the widget itself, so a pin inside another pinned
// subtree overrides the outer one. With null or no pin on the way up, the application's mode
// decides. The reference stays valid after a theme change but keeps its old colours, so ask again
// then instead of storing it.
const Palette &AppTheme::of(const QWidget *widget)
{
    static const Palette darkPalette = dark();
    static const Palette lightPalette = light();
    ThemeMode mode = g_mode;
    // parentWidget() also leads from a window to its parent, so a dialog opened over a pinned page
    // takes that page's mode.
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant pinned = w->property(pinnedProperty);
        if (pinned.isValid()) {
            mode = ThemeMode(pinned.toInt());
            break;
        }
    }
    return mode == ThemeMode::Light ? lightPalette : darkPalette;
}

namespace {

// Tries every file even after a failure, so one bad font does not cost the others; the result is
// true only if all were registered.
bool addFonts(const QStringList &files)
{
    bool all = true;
    for (const QString &file : files) {
        // Uncompressed resources are registered in place (the library is never unloaded);
        // anything else through a copy.
        const QResource res(QStringLiteral(":/assets/fonts/") + file);
        // fromRawData() copies nothing, so the font database works on the resource's own bytes.
        // That holds only for uncompressed data: in a compressed resource data() returns the
        // packed bytes, which are no font.
        const int id = res.isValid() && res.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char *>(res.data()), qsizetype(res.size())))
                           : QFontDatabase::addApplicationFont(res.absoluteFilePath());
        // Qt reports failure with -1. A file missing from the resources ends up here too, through
        // the path-based call.
        if (id < 0) {
            qWarning("Font %s could not be loaded", qPrintable(file));
            all = false;
        }
    }
    return all;
}

} // namespace

bool AppTheme::registerScreenFonts()
{
    // A static initialiser, so the files are loaded on the first call and later calls return that
    // first result, even if it was a failure. QFontDatabase needs the application object to exist
    // by then.
    static const bool loaded = addFonts({
        QStringLiteral("BebasNeue-Regular.otf"),
        QStringLiteral("Inter-Regular.otf"),
        QStringLiteral("Inter-Medium.otf"),
        QStringLiteral("Inter-SemiBold.otf"),
        QStringLiteral("Inter-Bold.otf"),
        QStringLiteral("CormorantGaramond-Italic.ttf"),
    });
    return loaded;
}

bool AppTheme::registerFonts()
{
    // Adds the print faces to the screen ones. Because registerScreenFonts() remembers its own
    // result, it can be called earlier for a quick start without loading a font twice.
    static const bool loaded = [] {
        // Both results are taken before they are combined; calling addFonts() on the right of &&
        // would skip the print fonts after a screen font failed.
        const bool screen = registerScreenFonts();
        const bool print = addFonts({
            QStringLiteral("Roboto-Regular.ttf"),
            QStringLiteral("Roboto-Bold.ttf"),
            QStringLiteral("Roboto-Black.ttf"),
        });
        return screen && print;
    }();
    return loaded;
}

void AppTheme::setButtonVariant(QWidget *button, ButtonVariant variant)
{
    if (!button)
        return;
    // Qt does not match the attribute selectors again when a property changes, so a button already
    // on screen would keep its former look without the repolish.
    button->setProperty(variantProperty, variantName(variant));
    repolish(button);
}

void AppTheme::setSurfaceRole(QWidget *widget, SurfaceRole role)
{
    if (!widget)
        return;
    // Without this attribute a plain QWidget subclass does not paint the background and border
    // that the sheet gives its role.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    widget->setProperty(roleProperty, roleName(role));
    repolish(widget);
}

// Makes the style forget the rules it matched for this widget and match them again with the
// current properties. A null widget is accepted and ignored.
void AppTheme::repolish(QWidget *widget)
{
    // A widget not yet polished reads its properties when it is.
    if (!widget || !widget->testAttribute(Qt::WA_WState_Polished))
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace brivana
