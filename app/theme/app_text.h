#pragma once

// The type scale: the named text roles of the themes and the display, overline and
// editorial styles that screens call directly.

#include "theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace brivana {

namespace AppFonts {
inline const QString display = QStringLiteral("Bebas Neue");
inline const QString text = QStringLiteral("Inter");
inline const QString editorial = QStringLiteral("Cormorant Garamond");
inline const QString print = QStringLiteral("Roboto");
// The polaroid sheet's face when the bundled fonts are missing.
inline const QString printFallback = QStringLiteral("Helvetica");
} // namespace AppFonts

// Font sizes in logical pixels beyond the named roles, by what they set; the polaroid
// sheet's are points on its page.
namespace AppTextSize {
// Inter.
inline constexpr qreal pill = 10;          // pills and tags on headers and photos
inline constexpr qreal badge = 10.5;       // badges, tabs, step and column labels
inline constexpr qreal caption = 11;       // captions, counts, a label beside its value
inline constexpr qreal footnote = 11.5;    // a line under a card
inline constexpr qreal meta = 12;          // secondary lines, field labels, hints
inline constexpr qreal note = 12.5;        // descriptions and notes
inline constexpr qreal body = 13;          // running text, chips, links, errors
inline constexpr qreal menu = 13.5;        // drawer entries, a step's explanation
inline constexpr qreal item = 14;          // row titles and values
inline constexpr qreal field = 14.5;       // field text, settings rows
inline constexpr qreal emphasis = 15;      // a card's or a row's leading line
inline constexpr qreal glyph = 16;         // a sign set as text beside a label
inline constexpr qreal initialsSmall = 16; // initials in a list card's avatar
inline constexpr qreal entry = 18;         // a number being typed
inline constexpr qreal code = 30;          // a verification code

// Overline captions.
inline constexpr qreal overlineTiny = 8;   // on a photo tile
inline constexpr qreal overlineSmall = 9;  // a caption inside a card
inline constexpr qreal overline = 10;      // the style's own
inline constexpr qreal overlineLarge = 11; // a hero's or a form section's caption

// Cormorant Garamond lines.
inline constexpr qreal editorialSmall = 15; // a note under a title
inline constexpr qreal editorial = 16;      // a paragraph
inline constexpr qreal editorialLarge = 17; // a closing line
inline constexpr qreal editorialHero = 19;  // beside the sign-in headline

// Bebas Neue.
inline constexpr qreal tileNumber = 15;    // the number on a photo tile
inline constexpr qreal count = 16;         // a count beside its caption
inline constexpr qreal sectionTitle = 17;  // a section's title over its content
inline constexpr qreal percent = 18;       // a share beside its bar
inline constexpr qreal cardTitle = 19;     // a list card's title
inline constexpr qreal sheetTitle = 20;    // sheet, dialog and step titles; the account's name
inline constexpr qreal statSmall = 20;     // a figure in a narrow strip or a ring
inline constexpr qreal score = 21;         // an average mark
inline constexpr qreal stat = 22;          // a measurement or a tally
inline constexpr qreal name = 22;          // a group's or a person's name on a card or header
inline constexpr qreal statLarge = 24;     // a figure in a wide strip
inline constexpr qreal nameLarge = 24;     // a person's name to confirm
inline constexpr qreal title = 26;         // a detail's or a sheet's title, a portal header
inline constexpr qreal initials = 28;      // initials in an avatar
inline constexpr qreal banner = 30;        // a form card's or a placeholder's title, a count
inline constexpr qreal headlineSmall = 32; // a greeting on a narrow window
inline constexpr qreal hero = 34;          // welcome and first sign-in titles
inline constexpr qreal initialsLarge = 34; // initials on a model's card
inline constexpr qreal headline = 36;      // a greeting, the sign-in headline on a narrow window
inline constexpr qreal wordmark = 40;      // the name standing in for the logo
inline constexpr qreal galleryTitle = 44;  // the title over the photo gallery
inline constexpr qreal headlineHero = 74;  // the sign-in page's editorial headline
inline constexpr qreal monogram = 300;     // the letters behind the sign-in page
inline constexpr qreal monogramWide = 520;

// The polaroid sheet, in points.
inline constexpr qreal polaroidLogo = 38;
inline constexpr qreal polaroidStatTitle = 12.5;
inline constexpr qreal polaroidStatLine = 15;
} // namespace AppTextSize

// A text style in logical pixels: size, letter spacing in px, line height as a multiple of
// the size (0: the font's own).
struct TextStyle {
    QString family = AppFonts::text;
    qreal size = 14;
    int weight = 400;
    bool italic = false;
    qreal letterSpacing = 0;
    qreal lineHeight = 0;
    QColor color;

    QFont font() const;
    // The font declarations for a stylesheet rule (no colour).
    QString css() const;

    TextStyle withColor(const QColor &c) const;
    TextStyle withSize(qreal s) const;
    TextStyle withWeight(int w) const;
};

enum class TextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
    // Component text of the themes.
    AppBarTitle,
    DialogTitle,
    DialogContent,
    SnackBar,
    ListTileTitle,
    Overline,
};

class AppText {
public:
    static TextStyle style(TextRole role, const Palette &p);
    static TextStyle style(TextRole role, const QWidget *drawnIn);
    // An Inter style outside the named roles (a control's or a widget's own text).
    static TextStyle inter(qreal size, const QColor &color = {}, int weight = 400,
                           qreal letterSpacing = 0, qreal lineHeight = 0);

    // Bebas Neue headline, line height 1.05.
    static TextStyle display(const QColor &color, qreal size, qreal tracking = 1.6);
    // Inter 700 upper-case caption (callers upper-case the text).
    static TextStyle overline(const QColor &color = QColor::fromRgba(AppColors::gold),
                              qreal size = AppTextSize::overline);
    // Cormorant Garamond italic line, line height 1.35.
    static TextStyle editorial(const QColor &color, qreal size);

    // Styles a QLabel (or any widget) through the stylesheet, so it follows theme changes.
    static void setRole(QWidget *widget, TextRole role);
    // A label's font and text colour in this style, fixed (a theme change does not touch
    // them). Through the font and the palette: a sheet of the label's own would be parsed
    // and matched again whenever the label moves to another parent.
    static void apply(QLabel *label, const TextStyle &style);

    static QString roleName(TextRole role);
    static constexpr TextRole lastRole = TextRole::Overline;
};

} // namespace brivana
