/*
 * Keeps the whole text in _full and gives QLabel a copy cut to the widget's current width. The cut
 * is made again when the text, the width or the font changes and when the label is shown. The size
 * hints measure _full or the ellipsis, not the cut copy, so a shortened label can still ask for
 * its full width.
 */
#include "widgets/elided_label.h"

#include <QEvent>

#include <cmath>

namespace brivana {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , _full(text)
{
    // Plain, so that a text with markup characters is shown exactly as _elide() measured it.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    _full = text;
    _elide();
}

QSize ElidedLabel::sizeHint() const
{
    // Rounded up: a width rounded down would cut the text it was measured for.
    const int full = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(_full)));
    return {full + _frameWidth(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + _frameWidth(),
            QLabel::minimumSizeHint().height()};
}

int ElidedLabel::_frameWidth() const
{
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

void ElidedLabel::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    _elide();
}

void ElidedLabel::showEvent(QShowEvent *e)
{
    QLabel::showEvent(e);
    _elide();
}

void ElidedLabel::changeEvent(QEvent *e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Both size hints are measured in the font, so the layout has to ask for them again.
        updateGeometry();
        _elide();
    }
}

void ElidedLabel::_elide()
{
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
}

} // namespace brivana
