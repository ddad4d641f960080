#pragma once

// Floating snack bars on one host above every route of a window, so a message stays up
// after the route that showed it closes. A new message replaces the one shown. The bar sits
// above every widget marked with keepClearOfSnackBars that is shown in its window.

#include <QColor>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace brivana::ui {

struct SnackOptions {
    std::optional<QColor> background; // default: the theme's snack-bar colour
    int durationMs = 4000;
    int maxLines = 0; // 0: no limit
    // A text button after the message ("Abrir"); using it runs the action and closes the bar.
    QString actionLabel = {};
    std::function<void()> onAction = {};
};

// Marks a widget that snack bars never cover (a navigation bar, a form's main button): while it
// is shown, the bars of its window are placed above it, following it as it moves.
void keepClearOfSnackBars(QWidget *widget);

void showSnackBar(const QWidget *context, const QString &text, const SnackOptions &options = {});
void hideSnackBar(const QWidget *context);
// The text shown in the context's window now; empty when none (tests, screenshots).
QString currentSnackText(const QWidget *context);
// Its background; invalid when none is shown.
QColor currentSnackColor(const QWidget *context);
// The bar's box in its window's coordinates, its shadow left out; empty when none is shown.
QRect currentSnackGeometry(const QWidget *context);

} // namespace brivana::ui
