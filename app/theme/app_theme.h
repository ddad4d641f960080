#pragma once

// The two themes: palette tokens, spacing and radius tokens, the one stylesheet and the
// QPalette built from them, and the lookup that tells a custom-painted widget which theme
// it is drawn in.

#include "services/theme_mode.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace brivana {

// Colours that are the same in both themes.
namespace AppColors {
inline constexpr QRgb gold = 0xFFC9A06E;
inline constexpr QRgb inkOnGold = 0xFF080808;
inline constexpr QRgb error = 0xFFEF4444;
inline constexpr QRgb onError = 0xFFFFFFFF;
inline constexpr QRgb lightGold = 0xFFF0D090;
inline constexpr QRgb success = 0xFF22C55E;
inline constexpr QRgb warning = 0xFFF59E0B;
inline constexpr QRgb info = 0xFF3B82F6;
// The models grid: the far end of a card's empty ground in each theme (from thumbDark and
// thumbLight), and the shade under a card's name.
inline constexpr QRgb modeloFondoFinDark = 0xFF101010;
inline constexpr QRgb modeloFondoFinLight = 0xFFE7DFD2;
inline constexpr QRgb modeloNombreSombra = 0xBE000000;
inline constexpr QRgb onPhoto = 0xFFFFFFFF;
inline constexpr QRgb onSnackBar = 0xFFFFFFFF;
inline constexpr QRgb white = 0xFFFFFFFF; // text on a near-black card, whatever the theme

// People cards: the badges of the two photo kinds, the "new face" and division pills, the
// graduate pill's text and the thumbnail's empty ground in each theme.
inline constexpr QRgb polaroidBadge = 0xFF22C55E;
inline constexpr QRgb bookBadge = 0xFF3B82F6;
inline constexpr QRgb newFaceFill = 0xFFF59E0B;
inline constexpr QRgb newFaceText = 0xFFB45309;
inline constexpr QRgb divisionFill = 0xFF8B5CF6;
inline constexpr QRgb divisionText = 0xFF6D28D9;
inline constexpr QRgb graduadoTextDark = 0xFFF0D090;
inline constexpr QRgb graduadoTextLight = 0xFF7A5C28;
inline constexpr QRgb thumbDark = 0xFF151515;
inline constexpr QRgb thumbLight = 0xFFEFE9DF;

// The person detail's initials square (its fill is the thumbnail's) and the full-size viewer.
inline constexpr QRgb initialsBorderDark = 0xFF262626;
inline constexpr QRgb initialsBorderLight = 0xFFE7DFD2;
inline constexpr QRgb initialsTextDark = 0xFF969188;
inline constexpr QRgb initialsTextLight = 0xFF6B655C;
inline constexpr QRgb viewerBackground = 0xFF000000;
inline constexpr QRgb onViewer = 0xFFFFFFFF;
inline constexpr QRgb thumbScrim = 0xB0000000;

// The polaroid sheet: its backdrop in both themes, and the page's own print colours.
inline constexpr QRgb polaroidBackdrop = 0xFFD0D0D0;
inline constexpr QRgb sheetPaper = 0xFFFFFFFF;
inline constexpr QRgb sheetInk = 0xFF000000;
inline constexpr QRgb sheetText = 0xFF111111;
inline constexpr QRgb sheetEmptyCell = 0xFFF5F5F5;
} // namespace AppColors

// Sizes in logical pixels.
namespace AppMetrics {
inline constexpr int space2 = 2;
inline constexpr int space4 = 4;
inline constexpr int space6 = 6;
inline constexpr int space8 = 8;
inline constexpr int space10 = 10;
inline constexpr int space12 = 12;
inline constexpr int space16 = 16;
inline constexpr int space20 = 20;
inline constexpr int space24 = 24;
inline constexpr int space32 = 32;

inline constexpr int cardRadius = 16;
inline constexpr int fieldRadius = 12;
inline constexpr int buttonRadius = 12;
inline constexpr int chipRadius = 10;
inline constexpr int dialogRadius = 20;
inline constexpr int sheetRadius = 24;
inline constexpr int snackBarRadius = 12;
inline constexpr int fabRadius = 16;
inline constexpr int stadiumRadius = 20; // filled, text and icon buttons
inline constexpr int tooltipRadius = 8;
inline constexpr int menuRadius = 12;
inline constexpr int menuItemRadius = 8;
inline constexpr int navigationItemRadius = 16;
inline constexpr int drawerItemRadius = 12;
inline constexpr int trackRadius = 2; // progress bars and slider grooves
inline constexpr int scrollHandleRadius = 3;
inline constexpr int checkRadius = 4;
inline constexpr int filterChipRadius = 8; // the chips of the people filters

inline constexpr int buttonPaddingV = 14;
inline constexpr int chipPaddingV = 5;
inline constexpr int chipPaddingH = 9;
inline constexpr int trackHeight = 4;
inline constexpr int sliderHandle = 16;
inline constexpr int tabIndicator = 2;
inline constexpr int scrollBarWidth = 10;
inline constexpr int spinBoxMinHeight = 46;
inline constexpr int checkSize = 18;
inline constexpr int checkLabelSpacing = 10;
inline constexpr int switchWidth = 40;
inline constexpr int switchHeight = 24;
inline constexpr int switchLabelSpacing = 12;
inline constexpr int fieldArrowZone = 40; // the trailing slot of combo and spin boxes
inline constexpr int fieldHeight = 50;    // a one-line field: 14 above and below a 15 px line

inline constexpr int hairline = 1;      // an outline's width
inline constexpr qreal ringWidth = 1.5; // the ring round an avatar's initials
inline constexpr int fieldPadding = 14;
inline constexpr qreal fieldFocusBorder = 1.4;
inline constexpr int appBarIconSize = 22;
inline constexpr int navigationBarHeight = 64;
inline constexpr int navigationIconSize = 22;
} // namespace AppMetrics

// The shared widgets' and the toolkit layer's own.
namespace AppColors {
inline constexpr QRgb barrier = 0x8A000000; // the scrim behind a modal route
} // namespace AppColors

// Every colour of one theme. Widgets read these; no screen writes a colour of its own.
struct Palette {
    ThemeMode mode = ThemeMode::Dark;

    QColor background; // page behind everything, app bar
    QColor surface;    // cards, dialogs, bottom sheets
    QColor outline;    // borders of cards, fields, chips, outlined buttons
    QColor divider;
    QColor fill;       // text fields, navigation bar, chips
    QColor foreground; // main text and icons
    QColor muted;      // secondary text, labels, hints, idle icons
    QColor onPrimary;  // text on a foreground-coloured button

    QColor snackBar;
    QColor snackBarEdge;   // its hairline where its fill matches the cards; none when invalid
    QColor snackBarShadow; // the snack bar's shadow at its darkest
    QColor neutralFill;    // badges without a colour of their own
    QColor neutralText;
    QColor shadow;                           // under a hovered card
    QColor goldWash;                         // the disc behind an empty state's or a group's icon
    QColor cardShadow = QColor(0, 0, 0, 20); // black at 8 %, under a hovered list card
    QColor thumbFill;                        // a thumbnail tile without its picture
    QColor graduadoText;                     // the gold "GRADUADO" pill's text

    QColor gold = QColor::fromRgba(AppColors::gold);
    QColor inkOnGold = QColor::fromRgba(AppColors::inkOnGold);
    QColor error = QColor::fromRgba(AppColors::error);
    QColor onError = QColor::fromRgba(AppColors::onError);
    QColor lightGold = QColor::fromRgba(AppColors::lightGold);
    QColor success = QColor::fromRgba(AppColors::success);
    QColor warning = QColor::fromRgba(AppColors::warning);
    QColor onSnackBar = QColor::fromRgba(AppColors::onSnackBar);

    bool isDark() const { return mode == ThemeMode::Dark; }
};

// The variants of QPushButton the stylesheet knows (plain QPushButton is Elevated).
enum class ButtonVariant { Elevated, Filled, Outlined, Text, Fab, Chip, Icon };

// Containers the stylesheet paints by role.
enum class SurfaceRole {
    Card,
    Dialog,
    BottomSheet,
    SnackBar,
    AppBar,
    NavigationBar,
    NavigationRail,
    Drawer,
    NavigationItem, // a checkable QToolButton/QPushButton inside a bar, rail or drawer
};

// Announces a change of theme, after it is installed: painted widgets repaint on it.
class ThemeNotifier : public QObject {
    Q_OBJECT
signals:
    void changed();
};

class AppTheme {
public:
    static ThemeNotifier &notifier();

    static Palette light();
    static Palette dark();
    static Palette palette(ThemeMode mode);

    // `color` with its alpha multiplied by `opacity`.
    static QColor withOpacity(QColor color, qreal opacity);
    // `color` as a style-sheet value, alpha included: #AARRGGBB.
    static QString css(const QColor &color);

    static QString styleSheet(const Palette &p);
    static QPalette qpalette(const Palette &p);

    // Installs the theme on the whole application; pinned subtrees keep theirs.
    static void apply(QApplication &app, ThemeMode mode);
    static ThemeMode mode();

    // Keeps `root` and everything under it in `mode`, whatever the application's mode.
    static void pin(QWidget *root, ThemeMode mode);

    // The palette a widget is drawn in: the nearest pinned ancestor's, else the app's.
    static const Palette &of(const QWidget *widget);

    // Loads the bundled fonts once; true when every file loaded.
    static bool registerFonts();
    // The same for the families the screens use: everything but the print family, which
    // only the printed sheets need (they call registerFonts()).
    static bool registerScreenFonts();

    static void setButtonVariant(QWidget *button, ButtonVariant variant);
    static void setSurfaceRole(QWidget *widget, SurfaceRole role);

    // Re-reads dynamic-property selectors after a property changed on a polished widget.
    static void repolish(QWidget *widget);

    static constexpr const char *pinnedProperty = "bvThemeMode";
    static constexpr const char *variantProperty = "bvVariant";
    static constexpr const char *roleProperty = "bvRole";
    static constexpr const char *textRoleProperty = "bvText";
};

} // namespace brivana
