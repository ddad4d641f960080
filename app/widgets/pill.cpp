/*
 * Delegates measuring and drawing to the shared pill helpers, with the fixed size policy holding
 * the widget to its hint.
 */
#include "widgets/pill.h"

#include <QPainter>

namespace brivana {

Pill::Pill(const QString &text, PillStyle style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
    // Set once here so sizeHint and paintEvent use the same font.
    setFont(pillFont(font()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Pill::sizeHint() const
{
    return {pillWidth(font(), _text, !_style.icon.isNull()), CardMetrics::pillHeight};
}

void Pill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPill(p, rect(), _text, _style, font());
}

} // namespace brivana
