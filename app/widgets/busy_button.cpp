/*
 * Draws a rotating arc and centres it on a push button while work is under way. A looping
 * animation supplies the angle and requests a repaint at each step; show and hide events start and
 * stop it, so a hidden spinner costs no repaints. setBusy() swaps the button's text for the
 * spinner and remembers the label to put back.
 */
#include "widgets/busy_button.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace brivana {

namespace {
constexpr int kTurnMs = 1100;
constexpr qreal kStroke = 2.2;
} // namespace

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , _diameter(diameter)
    , _turn(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("progressSpinner"));
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(kTurnMs);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressSpinner::setColor(const QColor &color)
{
    _color = color;
    update();
}

void ProgressSpinner::showEvent(QShowEvent *)
{
    _turn->start();
}

void ProgressSpinner::hideEvent(QHideEvent *)
{
    _turn->stop();
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen draws half its width on each side of the line, so without this inset the arc would
    // be cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(kStroke, kStroke, -kStroke, -kStroke);
    QPen pen(_color.isValid() ? _color : AppTheme::of(this).gold, kStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal angle = _turn->currentValue().toReal();
    // drawArc() takes sixteenths of a degree, counted anticlockwise; the minus sign makes the
    // three-quarter arc turn clockwise.
    p.drawArc(r, int(-angle * 16), 270 * 16);
}

BusyButton::BusyButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
    , _label(text)
    , _spinner(new ProgressSpinner(18, this))
{
    setCursor(Qt::PointingHandCursor);
    _spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    _busy = busy;
    // The button's text is blank while busy, so blank text here means the remembered label still
    // holds, also when setBusy(true) is called twice. Text set in the meantime replaces that
    // label.
    if (!busy)
        _label = text().isEmpty() ? _label : text();
    else if (!text().isEmpty())
        _label = text();
    setText(busy ? QString() : _label);
    setEnabled(!busy);
    _spinner->setVisible(busy);
    // No layout holds the spinner, so it is centred by hand here and again on each resize.
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

} // namespace brivana
