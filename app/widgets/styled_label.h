#pragma once

// Plain text painted in a TextStyle made from the theme it is drawn in, so it follows theme
// changes: wrapping, a line limit with an ellipsis, and height for width.

#include "theme/app_text.h"

#include <QLabel>

#include <functional>

namespace brivana {

class StyledLabel : public QLabel {
    Q_OBJECT
public:
    using Style = std::function<TextStyle(const Palette &)>;

    StyledLabel(const QString &text, Style style, int maxLines = 0, QWidget *parent = nullptr);

    void setStyle(Style style);
    void setAlignmentOf(Qt::Alignment alignment);
    TextStyle currentStyle() const;

    bool hasHeightForWidth() const override { return _maxLines != 1; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Style _style;
    int _maxLines;
    Qt::Alignment _alignment = Qt::AlignLeft;
};

} // namespace brivana
