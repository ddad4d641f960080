/*
 * Replaces QLabel's measuring and painting with StyledText while keeping its text storage. The
 * style is a function of the palette, evaluated again for each measurement and paint, so a theme
 * change needs just a repaint.
 */
#include "widgets/styled_label.h"

#include "theme/styled_text.h"

#include <QPainter>

#include <cmath>

namespace brivana {

StyledLabel::StyledLabel(const QString &text, Style style, int maxLines, QWidget *parent)
    : QLabel(text, parent)
    , _style(std::move(style))
    , _maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    // Word wrap also makes QLabel's size policy depend on width, so layouts consult
    // heightForWidth.
    setWordWrap(maxLines != 1);
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
}

void StyledLabel::setStyle(Style style)
{
    _style = std::move(style);
    // A new style can change the text's size, so the layout must ask for the hints again.
    updateGeometry();
    update();
}

void StyledLabel::setAlignmentOf(Qt::Alignment alignment)
{
    _alignment = alignment;
    update();
}

TextStyle StyledLabel::currentStyle() const
{
    return _style(AppTheme::of(this));
}

int StyledLabel::heightForWidth(int width) const
{
    return int(std::ceil(StyledText(text(), currentStyle(), _maxLines).heightForWidth(width)));
}

QSize StyledLabel::sizeHint() const
{
    const StyledText one(text(), currentStyle(), 1);
    const int w = int(std::ceil(one.naturalWidth())) + 1;
    if (_maxLines == 1)
        return {w, int(std::ceil(one.lineBox()))};
    // Long text is capped at 480 wide and gets the height it needs when wrapped there.
    return {std::min(w, 480), heightForWidth(std::min(w, 480))};
}

QSize StyledLabel::minimumSizeHint() const
{
    if (_maxLines == 1)
        return {0, int(std::ceil(StyledText(text(), currentStyle(), 1).lineBox()))};
    // Before layout the width may be tiny; the floor of 120 avoids demanding a very tall minimum.
    return {0, heightForWidth(std::max(width(), 120))};
}

void StyledLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    StyledText(text(), currentStyle(), _maxLines, _alignment).paint(p, QRectF(contentsRect()));
}

} // namespace brivana
