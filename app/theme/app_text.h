#pragma once

// The type scale: the named text roles of the themes and the display, overline and
// editorial styles that screens call directly.

#include "theme/app_theme.h"

#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

namespace brivana {

namespace AppFonts {
inline const QString display = QStringLiteral("Bebas Neue");
inline const QString text = QStringLiteral("Inter");
inline const QString editorial = QStringLiteral("Cormorant Garamond");
inline const QString print = QStringLiteral("Roboto");
} // namespace AppFonts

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
                              qreal size = 10);
    // Cormorant Garamond italic line, line height 1.35.
    static TextStyle editorial(const QColor &color, qreal size);

    // Styles a QLabel (or any widget) through the stylesheet, so it follows theme changes.
    static void setRole(QWidget *widget, TextRole role);

    static QString roleName(TextRole role);
    static constexpr TextRole lastRole = TextRole::Overline;
};

} // namespace brivana
