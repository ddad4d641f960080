#include "ui/snack_bar.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

namespace brivana::ui {

namespace {

const char *kHostName = "bvSnackHost";

// The bar itself: a rounded box with plain text, placed at the bottom of its window.
class SnackHost : public QWidget {
public:
    explicit SnackHost(QWidget *window)
        : QWidget(window)
    {
        setObjectName(kHostName);
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 14, 16, 14);
        _label = new QLabel(this);
        _label->setObjectName(QStringLiteral("bvSnackText"));
        _label->setTextFormat(Qt::PlainText);
        _label->setWordWrap(true);
        layout->addWidget(_label, 1);
        _action = new QPushButton(this);
        _action->setObjectName(QStringLiteral("bvSnackAction"));
        _action->setFlat(true);
        _action->setCursor(Qt::PointingHandCursor);
        _action->hide();
        QObject::connect(_action, &QPushButton::clicked, this, [this] {
            const auto run = _onAction;
            dismiss();
            if (run)
                run();
        });
        layout->addWidget(_action, 0, Qt::AlignVCenter);
        _timer.setSingleShot(true);
        QObject::connect(&_timer, &QTimer::timeout, this, [this] { dismiss(); });
        _fade = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(_fade);
        window->installEventFilter(this);
        hide();
    }

    void present(const QString &text, const SnackOptions &o)
    {
        _label->setText(text);
        _label->setMaximumHeight(o.maxLines > 0 ? _label->fontMetrics().lineSpacing() * o.maxLines
                                                : QWIDGETSIZE_MAX);
        const Palette &theme = AppTheme::of(parentWidget());
        _background = o.background.value_or(theme.snackBar);
        // Inter 13.5 in the snack-bar colour; the host carries no role the style sheet knows.
        _label->setStyleSheet(
            QStringLiteral("color: %1; background: transparent; %2")
                .arg(theme.onSnackBar.name(), AppText::style(TextRole::SnackBar, theme).css()));
        _onAction = o.onAction;
        _action->setText(o.actionLabel);
        _action->setVisible(!o.actionLabel.isEmpty());
        _action->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none; "
                                              "font-weight: 600;")
                                   .arg(theme.onSnackBar.name()));
        place();
        show();
        raise();
        auto *anim = new QPropertyAnimation(_fade, "opacity", this);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setDuration(150);
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        _timer.start(o.durationMs);
    }

    void dismiss()
    {
        _timer.stop();
        _label->clear();
        hide();
    }

    QString text() const { return isVisible() ? _label->text() : QString(); }
    QColor background() const { return isVisible() ? _background : QColor(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), AppMetrics::snackBarRadius, AppMetrics::snackBarRadius);
        p.fillPath(path, _background);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
            place();
        return QWidget::eventFilter(watched, event);
    }

private:
    void place()
    {
        const QWidget *w = parentWidget();
        const int width = std::min(560, w->width() - 32);
        const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width)
                                                               : sizeHint().height();
        setGeometry((w->width() - width) / 2, w->height() - height - 16, width, height);
    }

    QLabel *_label;
    QPushButton *_action;
    std::function<void()> _onAction;
    QColor _background;
    QTimer _timer;
    QGraphicsOpacityEffect *_fade;
};

SnackHost *hostFor(const QWidget *context, bool create)
{
    if (!context)
        return nullptr;
    QWidget *window = context->window();
    if (auto *host = window->findChild<SnackHost *>(kHostName, Qt::FindDirectChildrenOnly))
        return host;
    return create ? new SnackHost(window) : nullptr;
}

} // namespace

void showSnackBar(const QWidget *context, const QString &text, const SnackOptions &options)
{
    if (SnackHost *host = hostFor(context, true))
        host->present(text, options);
}

void hideSnackBar(const QWidget *context)
{
    if (SnackHost *host = hostFor(context, false))
        host->dismiss();
}

QString currentSnackText(const QWidget *context)
{
    const SnackHost *host = hostFor(context, false);
    return host ? host->text() : QString();
}

QColor currentSnackColor(const QWidget *context)
{
    const SnackHost *host = hostFor(context, false);
    return host ? host->background() : QColor();
}

} // namespace brivana::ui
