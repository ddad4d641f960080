#pragma once

// Floating snack bars on one host above every route of a window, so a message stays up
// after the route that showed it closes. A new message replaces the one shown.

#include <QColor>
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

void showSnackBar(const QWidget *context, const QString &text, const SnackOptions &options = {});
void hideSnackBar(const QWidget *context);
// The text shown in the context's window now; empty when none (tests, screenshots).
QString currentSnackText(const QWidget *context);
// Its background; invalid when none is shown.
QColor currentSnackColor(const QWidget *context);

} // namespace brivana::ui
