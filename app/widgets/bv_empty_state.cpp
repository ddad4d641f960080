/*
 * Paints a centred column of disc, icon and wrapped message, with a real button below it when
 * there is an action. The height depends on the width through the message, so the size hints, the
 * painting and the button's placing share the same height helpers. paintEvent() and _placeButton()
 * each work out the column's top with the same formula; change both together, or the button drifts
 * from the message.
 */
#include "widgets/bv_empty_state.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/styled_text.h"

#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace brivana {

namespace {

constexpr int kDisc = 72;
constexpr int kIcon = 30;
constexpr int kGap = 18;
constexpr int kSideMargin = AppMetrics::space24;
constexpr int kHintWidth = 320;

TextStyle messageStyle(const Palette &p)
{
    return AppText::inter(AppTextSize::item, p.muted, 400, 0, 1.4);
}

} // namespace

BvEmptyState::BvEmptyState(const QIcon &icon, const QString &message,
                           std::optional<QString> actionLabel, std::function<void()> onAction,
                           QWidget *parent)
    : QWidget(parent)
    , _icon(icon)
    , _message(message)
    , _onAction(std::move(onAction))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A label without an action, or the reverse, makes no button; _button stays null and the
    // layout code tests for that.
    if (actionLabel && _onAction) {
        _button = new QPushButton(*actionLabel, this);
        _button->setObjectName(QStringLiteral("emptyStateAction"));
        AppTheme::setButtonVariant(_button, ButtonVariant::Outlined);
        connect(_button, &QPushButton::clicked, this, [this] { _onAction(); });
    }
}

qreal BvEmptyState::_messageWidth(int width) const
{
    // At least 1, so a widget narrower than its two margins still gives the message a positive
    // width.
    return std::max(1, width - 2 * kSideMargin);
}

qreal BvEmptyState::_messageHeight(int width) const
{
    return StyledText(_message, messageStyle(AppTheme::of(this)), 0, Qt::AlignHCenter)
        .heightForWidth(_messageWidth(width));
}

int BvEmptyState::_contentHeight(int width) const
{
    // For a message 41.6 high and a button 36 high: 72 + 18 + 41.6 + 18 + 36 = 185.6, rounded up
    // to 186.
    qreal h = kDisc + kGap + _messageHeight(width);
    if (_button)
        h += kGap + _button->sizeHint().height();
    return int(std::ceil(h));
}

int BvEmptyState::heightForWidth(int width) const
{
    return _contentHeight(width);
}

QSize BvEmptyState::sizeHint() const
{
    return {kHintWidth, _contentHeight(kHintWidth)};
}

void BvEmptyState::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Spare height is split evenly: 186 of content in 300 starts at 57. In a widget that is too
    // short the column starts at 0 and runs off the bottom.
    const qreal top = std::max(0, (height() - _contentHeight(width())) / 2);
    const QRectF disc((width() - kDisc) / 2.0, top, kDisc, kDisc);
    painter.setPen(Qt::NoPen);
    painter.setBrush(p.goldWash);
    painter.drawEllipse(disc);
    const QRectF icon(disc.center() - QPointF(kIcon / 2.0, kIcon / 2.0), QSizeF(kIcon, kIcon));
    AppIcons::paint(painter, icon, _icon, p.gold);

    const StyledText message(_message, messageStyle(p), 0, Qt::AlignHCenter);
    const qreal w = _messageWidth(width());
    message.paint(painter,
                  QRectF((width() - w) / 2, disc.bottom() + kGap, w, message.heightForWidth(w)));
}

void BvEmptyState::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The button is in no layout, so its place must be worked out again at each resize.
    _placeButton();
}

void BvEmptyState::_placeButton()
{
    if (!_button)
        return;
    const QSize hint = _button->sizeHint();
    const int top = std::max(0, (height() - _contentHeight(width())) / 2);
    const int y = int(std::ceil(top + kDisc + kGap + _messageHeight(width()) + kGap));
    const int w = std::min(hint.width(), width());
    _button->setGeometry((width() - w) / 2, y, w, hint.height());
}

} // namespace brivana
