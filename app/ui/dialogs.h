#pragma once

// Dialogs, bottom sheets and side panels, all routes of the context's navigator.

#include "ui/navigator.h"

#include <QString>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>

class QHBoxLayout;
class QVBoxLayout;
class QPushButton;
class QWidget;

namespace brivana::ui {

// Completes with the value the content pops with; an invalid QVariant when dismissed.
// Without a navigator above the context: completes at once with none.
// `inset`: the least room kept between the dialog and each edge of the navigator.
QCoro::Task<QVariant> showDialog(QWidget *context, QWidget *content, bool dismissible = true,
                                 int inset = RouteOptions().dialogInset);
// `maxHeightFactor`: the sheet's largest share of the navigator's height (all of it with
// `expand`).
QCoro::Task<QVariant> showBottomSheet(QWidget *context, QWidget *content, bool expand = false,
                                      double maxHeightFactor = 0.92);
// 380 logical pixels wide, from the right; the barrier is labelled "Cerrar".
QCoro::Task<QVariant> showSidePanel(QWidget *context, QWidget *content);

// "Cancelar" and a red "Eliminar": true only for "Eliminar".
QCoro::Task<bool> confirmDelete(QWidget *context, QString title, QString text);

// A dialog body: a title, a text (plain) and action buttons laid out at the bottom right.
// Buttons added with addAction pop the dialog with their value.
class DialogBody : public QWidget {
    Q_OBJECT
public:
    DialogBody(const QString &title, const QString &text, QWidget *parent = nullptr);
    QPushButton *addAction(const QString &label, const QVariant &result, bool danger = false);
    // The value is asked for when the button is pressed: what the content holds then (the day
    // picked in a calendar, say).
    QPushButton *addAction(const QString &label, std::function<QVariant()> result,
                           bool danger = false);
    // Places a widget of content (a scrolling list, say) between the text and the actions.
    void addContent(QWidget *content, int stretch = 0);
    // The width the dialog takes where the window has room; a narrower window narrows it.
    void setPreferredWidth(int width)
    {
        _preferredWidth = width;
        updateGeometry();
    }
    QSize sizeHint() const override;

private:
    int _preferredWidth = 0;
    QVBoxLayout *_layout;
    QHBoxLayout *_actions;
};

} // namespace brivana::ui
