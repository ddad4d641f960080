/*
 * Turns a text role and a palette into a TextStyle, a plain value, and that value into a QFont or
 * a style-sheet fragment. A widget gets its text look in one of two ways: apply writes font and
 * colour straight into a label, while setRole stores the role's name as a property and repolishes
 * the widget. The line height travels only in the TextStyle: neither font() nor css() carries it,
 * so code that needs it has to read it from there.
 */
#include "theme/app_text.h"

#include <QLabel>
#include <QWidget>

namespace brivana {

namespace {

// Sizes are logical pixels; Qt fonts take points, 72 per 96 logical pixels.
constexpr qreal kPointsPerPixel = 72.0 / 96.0;

// Up to six significant digits and always a decimal point, whatever the locale, as a style sheet
// requires: 13.5 px becomes 10.125 pt and is written "10.125".
QString number(qreal v)
{
    return QString::number(v, 'g', 6);
}

// Leaves italic at the struct's default; editorial sets it afterwards.
TextStyle make(const QString &family, qreal size, int weight, qreal spacing, qreal lineHeight,
               const QColor &color)
{
    TextStyle s;
    s.family = family;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.lineHeight = lineHeight;
    s.color = color;
    return s;
}

} // namespace

QFont TextStyle::font() const
{
    QFont f(family);
    // 16 logical pixels become 12 points. css() converts the same way, so both forms give the same
    // size.
    f.setPointSizeF(size * kPointsPerPixel);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    // Zero leaves the font's own spacing setting untouched.
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QString TextStyle::css() const
{
    // The colour is left out, so a caller adds it separately. All the arguments go in through one
    // call, which replaces the markers in a single pass, so a percent sign inside a family name is
    // not taken for a marker.
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3; "
                          "font-style: %4; letter-spacing: %5px;")
        .arg(family, number(size * kPointsPerPixel), QString::number(weight),
             italic ? QStringLiteral("italic") : QStringLiteral("normal"), number(letterSpacing));
}

// Like the other two, returns a changed copy and leaves this style alone, so calls can be chained.
TextStyle TextStyle::withColor(const QColor &c) const
{
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withSize(qreal sz) const
{
    TextStyle s = *this;
    s.size = sz;
    return s;
}

TextStyle TextStyle::withWeight(int w) const
{
    TextStyle s = *this;
    s.weight = w;
    return s;
}

// The table of the type scale: size in logical pixels, weight, letter spacing, line height and
// colour. The colours are copied from the palette given, so a style made before a theme switch
// keeps the old ones and has to be asked for again.
TextStyle AppText::style(TextRole role, const Palette &p)
{
    const QString &bebas = AppFonts::display;
    const QString &inter = AppFonts::text;
    const QColor &fg = p.foreground;
    const QColor &muted = p.muted;
    switch (role) {
    case TextRole::DisplayLarge:
        return make(bebas, 40, 400, 2.0, 1.0, fg);
    case TextRole::DisplayMedium:
        return make(bebas, 30, 400, 1.8, 1.0, fg);
    case TextRole::DisplaySmall:
        return make(bebas, 24, 400, 1.6, 1.05, fg);
    case TextRole::HeadlineLarge:
        return make(inter, 26, 700, -0.5, 0, fg);
    case TextRole::HeadlineMedium:
        return make(inter, 22, 700, -0.4, 0, fg);
    case TextRole::HeadlineSmall:
        return make(inter, 18, 600, -0.2, 0, fg);
    case TextRole::TitleLarge:
        return make(inter, 16, 600, -0.2, 0, fg);
    case TextRole::TitleMedium:
        return make(inter, 14, 500, 0, 0, fg);
    case TextRole::TitleSmall:
        return make(inter, 13, 400, 0, 0, muted);
    case TextRole::BodyLarge:
        return make(inter, 15, 400, 0, 1.45, fg);
    case TextRole::BodyMedium:
        return make(inter, 13, 400, 0, 1.4, muted);
    case TextRole::BodySmall:
        return make(inter, 12, 400, 0, 0, muted);
    case TextRole::LabelLarge:
        return make(inter, 14, 600, 0.2, 0, fg);
    case TextRole::LabelMedium:
        return make(inter, 12, 600, 0.4, 0, muted);
    case TextRole::LabelSmall:
        return make(inter, 10, 700, 1.8, 0, muted);
    case TextRole::AppBarTitle:
        return make(bebas, 22, 400, 2.5, 0, fg);
    case TextRole::DialogTitle:
        return make(inter, 17, 700, 0, 0, fg);
    case TextRole::DialogContent:
        return make(inter, 14, 400, 0, 1.45, muted);
    case TextRole::SnackBar:
        return make(inter, 13.5, 400, 0, 0, p.onSnackBar);
    case TextRole::ListTileTitle:
        return make(inter, 14.5, 500, 0, 0, fg);
    // Shares overline() with direct callers, so size and tracking are set in one place.
    case TextRole::Overline:
        return overline(p.gold);
    }
    // Reached only by a value outside the enum, which still gets readable text.
    return make(inter, 14, 400, 0, 0, fg);
}

TextStyle AppText::style(TextRole role, const QWidget *drawnIn)
{
    return style(role, AppTheme::of(drawnIn));
}

TextStyle AppText::inter(qreal size, const QColor &color, int weight, qreal letterSpacing,
                         qreal lineHeight)
{
    return make(AppFonts::text, size, weight, letterSpacing, lineHeight, color);
}

// Weight and line height are fixed; a caller who needs another weight goes on with withWeight.
TextStyle AppText::display(const QColor &color, qreal size, qreal tracking)
{
    return make(AppFonts::display, size, 400, tracking, 1.05, color);
}

TextStyle AppText::overline(const QColor &color, qreal size)
{
    return make(AppFonts::text, size, 700, 2.2, 0, color);
}

TextStyle AppText::editorial(const QColor &color, qreal size)
{
    TextStyle s = make(AppFonts::editorial, size, 400, 0, 1.35, color);
    s.italic = true;
    return s;
}

void AppText::apply(QLabel *label, const TextStyle &style)
{
    if (!label)
        return;
    label->setFont(style.font());
    QPalette pal = label->palette();
    // Setting a role without naming a colour group changes the active, inactive and disabled
    // groups alike, so a label styled this way does not dim when disabled.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, style.color);
    label->setPalette(pal);
}

void AppText::setRole(QWidget *widget, TextRole role)
{
    if (!widget)
        return;
    // The property has to be set before the repolish, which is when the widget's look is worked
    // out again.
    widget->setProperty(AppTheme::textRoleProperty, roleName(role));
    AppTheme::repolish(widget);
}

// These strings are the values setRole stores, so anything that matches on the property must use
// exactly this spelling. A value outside the enum gives an empty name.
QString AppText::roleName(TextRole role)
{
    switch (role) {
    case TextRole::DisplayLarge:
        return QStringLiteral("displayLarge");
    case TextRole::DisplayMedium:
        return QStringLiteral("displayMedium");
    case TextRole::DisplaySmall:
        return QStringLiteral("displaySmall");
    case TextRole::HeadlineLarge:
        return QStringLiteral("headlineLarge");
    case TextRole::HeadlineMedium:
        return QStringLiteral("headlineMedium");
    case TextRole::HeadlineSmall:
        return QStringLiteral("headlineSmall");
    case TextRole::TitleLarge:
        return QStringLiteral("titleLarge");
    case TextRole::TitleMedium:
        return QStringLiteral("titleMedium");
    case TextRole::TitleSmall:
        return QStringLiteral("titleSmall");
    case TextRole::BodyLarge:
        return QStringLiteral("bodyLarge");
    case TextRole::BodyMedium:
        return QStringLiteral("bodyMedium");
    case TextRole::BodySmall:
        return QStringLiteral("bodySmall");
    case TextRole::LabelLarge:
        return QStringLiteral("labelLarge");
    case TextRole::LabelMedium:
        return QStringLiteral("labelMedium");
    case TextRole::LabelSmall:
        return QStringLiteral("labelSmall");
    case TextRole::AppBarTitle:
        return QStringLiteral("appBarTitle");
    case TextRole::DialogTitle:
        return QStringLiteral("dialogTitle");
    case TextRole::DialogContent:
        return QStringLiteral("dialogContent");
    case TextRole::SnackBar:
        return QStringLiteral("snackBar");
    case TextRole::ListTileTitle:
        return QStringLiteral("listTileTitle");
    case TextRole::Overline:
        return QStringLiteral("overline");
    }
    return {};
}

} // namespace brivana
