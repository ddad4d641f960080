/*
 * Runs an endless one-second animation whose value becomes the arc's angle and requests a repaint.
 * Show and hide events start and stop it, so a hidden spinner causes no timer work.
 */
#include "widgets/spinner.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace brivana {

Spinner::Spinner(int size, qreal stroke, QWidget *parent)
    : QWidget(parent)
    , _size(size)
    , _stroke(stroke)
    , _turn(new QVariantAnimation(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(1000);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toReal();
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    _color = color;
    update();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = _color.value_or(AppTheme::of(this).gold);
    p.setPen(QPen(c, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Insets by half the stroke plus 1, 2.2 for a stroke of 2.4, so the round pen is not clipped.
    const qreal m = _stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(m, m, -m, -m);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise; the minus sign makes the
    // three-quarter arc turn clockwise.
    p.drawArc(r, int(-_angle * 16), 270 * 16);
}

void Spinner::showEvent(QShowEvent *)
{
    _turn->start();
}

void Spinner::hideEvent(QHideEvent *)
{
    _turn->stop();
}

} // namespace brivana
