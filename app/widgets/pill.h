/*
 * Holds a text and a style so that the pill painting helpers can be used in a layout.
 */
#pragma once

// A pill as a widget.

#include "widgets/card_paint.h"

#include <QWidget>

namespace brivana {

class Pill : public QWidget {
public:
    Pill(const QString &text, PillStyle style, QWidget *parent = nullptr);

    const QString &text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _text;
    PillStyle _style;
};

} // namespace brivana
