/*
 * Wraps, measures and draws plain text in one TextStyle. The constructor settles the line breaks
 * once, and lines() alone wraps and cuts, so heightForWidth and paint agree on the line count for
 * the same width. Both step from line to line by lineBox. No layout is kept between calls.
 */
#include "theme/styled_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace brivana {

StyledText::StyledText(const QString &text, const TextStyle &style, int maxLines,
                       Qt::Alignment alignment)
    : _text(text)
    , _style(style)
    , _maxLines(maxLines)
    , _alignment(alignment)
{
    if (_maxLines == 1) {
        _text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    } else {
        // QTextLayout breaks lines only at the Unicode line separator.
        _text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    }
}

qreal StyledText::lineBox() const
{
    // The style's line height is a multiple of its size: 14 at 1.5 gives 21.
    if (_style.lineHeight > 0)
        return _style.size * _style.lineHeight;
    return QFontMetricsF(_style.font()).height();
}

// Measures the paragraphs unwrapped and ignores the line limit. Rounding up, as from 80.2 to 81,
// keeps a box of this width from being too narrow for its text.
qreal StyledText::naturalWidth() const
{
    const QFontMetricsF fm(_style.font());
    qreal widest = 0;
    for (const QString &line : _text.split(QChar::LineSeparator))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return std::ceil(widest);
}

QStringList StyledText::lines(qreal width) const
{
    QStringList out;
    if (_text.isEmpty() || width <= 0)
        return out;
    const QFont font = _style.font();
    const QFontMetricsF fm(font);

    QTextLayout layout(_text, font);
    QTextOption option;
    option.setWrapMode(_maxLines == 1 ? QTextOption::NoWrap
                                      : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        // With a limit of 2, the second pass finds 1 + 1 == 2 and takes all the remaining text,
        // later paragraphs included, so the ellipsis marks everything cut.
        const bool last = _maxLines > 0 && out.size() + 1 == _maxLines;
        if (last) {
            // Whatever does not fit on the last allowed line ends in an ellipsis.
            QString rest = _text.mid(start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            out << fm.elidedText(rest.trimmed(), Qt::ElideRight, width);
            break;
        }
        QString text = _text.mid(start, line.textLength());
        text.remove(QChar::LineSeparator);
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        out << text;
    }
    layout.endLayout();
    return out;
}

qreal StyledText::heightForWidth(qreal width) const
{
    // Text that isn't empty counts as one line at least, even at a width of zero or less, where
    // lines() returns nothing.
    const qsizetype n = _text.isEmpty() ? 0 : std::max<qsizetype>(1, lines(width).size());
    return n * lineBox();
}

void StyledText::paint(QPainter &painter, const QRectF &rect) const
{
    const QFont font = _style.font();
    const QFontMetricsF fm(font);
    // drawText wants the baseline, not the top: a box of 21 with ascent 13 and descent 4 puts it 2
    // + 13 = 15 down.
    const qreal box = lineBox();
    // The leading above and below the glyphs is split evenly, as in the line-height model
    // the styles are written for.
    const qreal baseline = (box - (fm.ascent() + fm.descent())) / 2 + fm.ascent();

    painter.save();
    painter.setFont(font);
    painter.setPen(_style.color);
    qreal y = rect.top();
    for (const QString &line : lines(rect.width())) {
        qreal x = rect.left();
        const qreal w = fm.horizontalAdvance(line);
        if (_alignment & Qt::AlignHCenter)
            x += (rect.width() - w) / 2;
        else if (_alignment & Qt::AlignRight)
            x += rect.width() - w;
        painter.drawText(QPointF(x, y + baseline), line);
        y += box;
    }
    painter.restore();
}

} // namespace brivana
