/*
 * Puts content on the navigator found from a context widget and hands back what it is popped with.
 * The three show functions differ only in the route options they fill in; pushOn does the push and
 * waits for the result. A DialogBody closes the loop: a click on one of its buttons pops its route
 * with the button's value, which resumes the waiting caller. confirmDelete runs that whole path
 * and reduces the answer to a bool.
 */
#include "ui/dialogs.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brivana::ui {

namespace {

// The options come by value because this coroutine stays suspended after the caller's local has
// gone.
QCoro::Task<QVariant> pushOn(QWidget *context, QWidget *content, RouteOptions options)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        // With no navigator nobody takes the content over, so it is deleted here; callers must not
        // touch it after the call.
        delete content;
        co_return QVariant();
    }
    co_return co_await nav->push(content, options);
}

} // namespace

QCoro::Task<QVariant> showDialog(QWidget *context, QWidget *content, bool dismissible, int inset)
{
    RouteOptions o;
    o.kind = RouteKind::Dialog;
    o.barrierDismissible = dismissible;
    o.dialogInset = inset;
    return pushOn(context, content, o);
}

QCoro::Task<QVariant> showBottomSheet(QWidget *context, QWidget *content, bool expand,
                                      double maxHeightFactor)
{
    RouteOptions o;
    o.kind = RouteKind::BottomSheet;
    o.expand = expand;
    o.maxHeightFactor = maxHeightFactor;
    return pushOn(context, content, o);
}

QCoro::Task<QVariant> showSidePanel(QWidget *context, QWidget *content)
{
    RouteOptions o;
    o.kind = RouteKind::SidePanel;
    o.barrierLabel = QStringLiteral("Cerrar");
    return pushOn(context, content, o);
}

DialogBody::DialogBody(const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = _layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("bvDialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    AppText::setRole(titleLabel, TextRole::DialogTitle);
    layout->addWidget(titleLabel);
    if (!text.isEmpty()) {
        auto *body = new QLabel(text, this);
        body->setObjectName(QStringLiteral("bvDialogText"));
        body->setTextFormat(Qt::PlainText);
        body->setWordWrap(true);
        AppText::setRole(body, TextRole::DialogContent);
        layout->addWidget(body);
    }
    _actions = new QHBoxLayout();
    _actions->setSpacing(8);
    // The stretch goes in first and takes the spare width, so buttons appended later sit at the
    // right in the order they were added.
    _actions->addStretch(1);
    layout->addLayout(_actions);
}

QSize DialogBody::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    // With a natural width of 300 and a preferred 420 the hint is 420; the default 0 leaves the
    // natural width.
    hint.setWidth(std::max(hint.width(), _preferredWidth));
    return hint;
}

void DialogBody::addContent(QWidget *content, int stretch)
{
    // The action row stays last: with a title and a text the count is 3, so the content goes in at
    // index 2 and the row moves to 3.
    _layout->insertWidget(_layout->count() - 1, content, stretch);
}

QPushButton *DialogBody::addAction(const QString &label, const QVariant &result, bool danger)
{
    // The value is captured by copy, since the caller's reference may be gone by the click.
    return addAction(label, std::function<QVariant()>([result] { return result; }), danger);
}

QPushButton *DialogBody::addAction(const QString &label, std::function<QVariant()> result,
                                   bool danger)
{
    auto *button = new QPushButton(label, this);
    button->setCursor(Qt::PointingHandCursor);
    if (danger) {
        button->setObjectName(QStringLiteral("bvDangerButton"));
        AppTheme::setButtonVariant(button, ButtonVariant::Filled);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; }")
                                  .arg(AppTheme::css(QColor::fromRgba(AppColors::error)),
                                       AppTheme::css(QColor::fromRgba(AppColors::onError))));
    } else {
        AppTheme::setButtonVariant(button, ButtonVariant::Text);
    }
    connect(button, &QPushButton::clicked, this, [this, result = std::move(result)] {
        // Looked up at the click, not when the button is made: confirmDelete adds its buttons
        // before the body is pushed.
        if (Navigator *nav = Navigator::of(this))
            nav->popRoute(this, result());
    });
    _actions->addWidget(button);
    return button;
}

QCoro::Task<bool> confirmDelete(QWidget *context, QString title, QString text)
{
    auto *body = new DialogBody(title, text);
    body->addAction(QStringLiteral("Cancelar"), false);
    body->addAction(QStringLiteral("Eliminar"), true, true);
    const QVariant r = co_await showDialog(context, body);
    // "Cancelar" gives a valid false and a dismissal an invalid value; both end as false.
    co_return r.isValid() && r.toBool();
}

} // namespace brivana::ui
