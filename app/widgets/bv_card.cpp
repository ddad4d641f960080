/*
 * Draws a rounded surface box around a child and, given a tap callback, animates a hover look and
 * an ink splash. The animations exist only on an interactive card, so the event handlers check
 * isInteractive() before they reach them. Pointer and keyboard focus feed one hover progress,
 * which drives both the border and the shadow. A mouse press grows a splash that fades once the
 * growth has ended and the button is up. The callback runs on a release inside the card, or on
 * Return, Enter or Space.
 */
#include "widgets/bv_card.h"

#include "ui/keyboard_focus.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace brivana {

namespace {

constexpr int kHoverMs = 140;
constexpr int kSplashGrowMs = 320;
constexpr int kSplashFadeMs = 220;
constexpr qreal kSplashOpacity = 0.10;
constexpr qreal kHoverBorderOpacity = 0.55;
constexpr qreal kShadowBlur = 14;
constexpr qreal kShadowOffset = 4;

QColor lerp(const QColor &a, const QColor &b, qreal t)
{
    // Each channel, alpha included, is mixed on its own and rounded: from 200 to 100 at t = 0.25
    // gives 175.
    const auto ch = [t](int x, int y) { return qRound(x + (y - x) * t); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()),
                  ch(a.alpha(), b.alpha()));
}

} // namespace

BvCard::BvCard(QWidget *child, std::optional<QMargins> padding, std::function<void()> onTap,
               int radius, QWidget *parent)
    : QWidget(parent)
    , _child(child)
    , _onTap(std::move(onTap))
    , _radius(radius)
{
    auto *layout = new QVBoxLayout(this);
    // The border is 1 wide; the child starts inside it.
    const QMargins inset = padding.value_or(QMargins()) + QMargins(1, 1, 1, 1);
    layout->setContentsMargins(inset);
    layout->setSpacing(0);
    // The layout makes the card the child's parent, so the child is deleted with the card.
    if (_child)
        layout->addWidget(_child);

    if (isInteractive()) {
        ui::KeyboardFocus::install();
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        _hoverAnimation = new QVariantAnimation(this);
        _hoverAnimation->setDuration(kHoverMs);
        _hoverAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _hoverT = v.toReal();
            _applyShadow();
            update();
        });
        _splashGrow = new QVariantAnimation(this);
        _splashGrow->setDuration(kSplashGrowMs);
        _splashGrow->setEasingCurve(QEasingCurve::OutCubic);
        connect(_splashGrow, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _splashRadius = v.toReal();
            update();
        });
        // A button still held at the end of the growth keeps the splash at full size, and the
        // release then starts the fade. Stopping the animation early does not emit finished, so a
        // new press does not trigger this.
        connect(_splashGrow, &QVariantAnimation::finished, this, [this] {
            if (!_pressed)
                _releaseSplash();
        });
        _splashFade = new QVariantAnimation(this);
        _splashFade->setDuration(kSplashFadeMs);
        connect(_splashFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _splashOpacity = v.toReal();
            update();
        });
    }
}

void BvCard::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width, so the 1 wide border falls on whole pixels and is not cut at
    // the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(Qt::NoPen);
    painter.setBrush(p.surface);
    painter.drawRoundedRect(box, _radius, _radius);

    // Painted over the surface but before the border, and clipped to the rounded box, because the
    // circle grows past the card's corners.
    if (_splashOpacity > 0 && _splashRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, _radius, _radius);
        painter.save();
        painter.setClipPath(clip);
        painter.setBrush(AppTheme::withOpacity(p.foreground, _splashOpacity));
        painter.drawEllipse(_splashCenter, _splashRadius, _splashRadius);
        painter.restore();
    }

    const QColor border =
        lerp(p.outline, AppTheme::withOpacity(p.gold, kHoverBorderOpacity), _hoverT);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, _radius, _radius);
}

void BvCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (isInteractive())
        _setHover(true);
}

void BvCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (isInteractive())
        _setHover(false);
}

void BvCard::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Keyboard focus shows the hover look; a click's focus does not.
    if (isInteractive() && ui::KeyboardFocus::fromKeyboard(event)) {
        _focusRing = true;
        _animateHover();
    }
}

void BvCard::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    if (isInteractive() && _focusRing) {
        _focusRing = false;
        _animateHover();
    }
}

void BvCard::mousePressEvent(QMouseEvent *event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press is not handed to QWidget, which would ignore it and let it go to the parent; kept
    // here, it brings the matching release to this card.
    _pressed = true;
    _splashAt(event->position());
}

void BvCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!isInteractive() || event->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _pressed = false;
    // After a quick click the splash is still growing: released at 100 ms, it goes on to 320 ms
    // and the finished handler starts the fade.
    if (_splashGrow->state() != QAbstractAnimation::Running)
        _releaseSplash();
    // Dragging out before letting go cancels the tap. The callback comes last, when the pressed
    // state and the splash are already settled.
    if (rect().contains(event->position().toPoint()))
        _onTap();
}

void BvCard::keyPressEvent(QKeyEvent *event)
{
    if (isInteractive() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                            event->key() == Qt::Key_Space)) {
        // A key has no held state here, so growth and fade start together; the fade is the shorter
        // (220 ms against 320), and the splash is gone before it reaches full size.
        _splashAt(rect().center());
        _releaseSplash();
        _onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BvCard::_setHover(bool hover)
{
    if (_hover == hover)
        return;
    _hover = hover;
    _animateHover();
}

void BvCard::_animateHover()
{
    // Either reason alone holds the look, so a pointer that leaves a card with keyboard focus does
    // not dim it.
    const qreal target = (_hover || _focusRing) ? 1.0 : 0.0;
    _hoverAnimation->stop();
    // Starting from the current progress avoids a jump when the direction changes midway.
    _hoverAnimation->setStartValue(_hoverT);
    _hoverAnimation->setEndValue(target);
    _hoverAnimation->start();
}

void BvCard::_applyShadow()
{
    // A card at rest carries no graphics effect. The pointer must be cleared with it, or the next
    // hover would use a deleted object.
    if (_hoverT <= 0) {
        if (_shadow) {
            setGraphicsEffect(nullptr); // deletes the effect
            _shadow = nullptr;
        }
        return;
    }
    if (!_shadow) {
        _shadow = new QGraphicsDropShadowEffect(this);
        _shadow->setBlurRadius(kShadowBlur);
        _shadow->setOffset(0, kShadowOffset);
        setGraphicsEffect(_shadow);
    }
    // The shadow fades in from transparent: a theme alpha of 40 is 20 at half progress.
    _shadow->setColor(lerp(QColor(Qt::transparent), AppTheme::of(this).shadow, _hoverT));
}

void BvCard::_splashAt(const QPointF &center)
{
    _splashCenter = center;
    // Distance to the farthest corner, so the full circle covers the card: on a 200 by 100 card
    // pressed at (50, 20) it is hypot(150, 80) = 170.
    const qreal far = std::hypot(std::max(center.x(), width() - center.x()),
                                 std::max(center.y(), height() - center.y()));
    // A fade left running would go on lowering the opacity set on the next line.
    _splashFade->stop();
    _splashOpacity = kSplashOpacity;
    _splashGrow->stop();
    _splashGrow->setStartValue(0.0);
    _splashGrow->setEndValue(far);
    _splashGrow->start();
}

void BvCard::_releaseSplash()
{
    _splashFade->stop();
    _splashFade->setStartValue(_splashOpacity);
    _splashFade->setEndValue(0.0);
    _splashFade->start();
}

} // namespace brivana
