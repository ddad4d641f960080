#pragma once

// Plain text laid out in a TextStyle for custom-painted widgets: the style's line height,
// wrapping, a line limit with an ellipsis on the last line, and alignment.

#include "theme/app_text.h"

#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace brivana {

class StyledText {
public:
    // maxLines 0: as many lines as the width needs; 1: one line, never wrapped.
    StyledText(const QString &text, const TextStyle &style, int maxLines = 0,
               Qt::Alignment alignment = Qt::AlignLeft);

    qreal lineBox() const;
    qreal naturalWidth() const;
    qreal heightForWidth(qreal width) const;
    // Lays the text out in rect's width from its top.
    void paint(QPainter &painter, const QRectF &rect) const;

private:
    QStringList lines(qreal width) const;

    QString _text;
    TextStyle _style;
    int _maxLines;
    Qt::Alignment _alignment;
};

} // namespace brivana
