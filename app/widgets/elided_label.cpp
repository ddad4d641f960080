#include "widgets/elided_label.h"

namespace brivana {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
    , _full(text)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    _full = text;
    _elide();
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

void ElidedLabel::_elide()
{
    setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
}

} // namespace brivana
