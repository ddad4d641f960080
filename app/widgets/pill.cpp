#include "widgets/pill.h"

#include <QPainter>

namespace brivana {

Pill::Pill(const QString &text, PillStyle style, QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _style(std::move(style))
{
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

TagRow::TagRow(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(CardMetrics::pillHeight);
}

void TagRow::add(Pill *pill, bool shrinkFirst)
{
    pill->setParent(this);
    if (shrinkFirst)
        _shrinkFirst = int(_pills.size());
    _pills.append(pill);
}

QSize TagRow::sizeHint() const
{
    int w = 0;
    for (const Pill *p : _pills)
        w += p->sizeHint().width() + CardMetrics::tagSpacing;
    return {std::max(0, w - CardMetrics::tagSpacing), CardMetrics::pillHeight};
}

QSize TagRow::minimumSizeHint() const
{
    return {0, CardMetrics::pillHeight};
}

void TagRow::resizeEvent(QResizeEvent *)
{
    QList<int> wants;
    for (const Pill *p : std::as_const(_pills))
        wants.append(p->sizeHint().width());
    const QList<int> widths = fitTags(wants, width(), _shrinkFirst);
    int x = 0;
    for (qsizetype i = 0; i < _pills.size(); ++i) {
        Pill *p = _pills[i];
        if (widths[i] <= 0) {
            p->hide();
            continue;
        }
        p->setGeometry(x, 0, widths[i], CardMetrics::pillHeight);
        p->show();
        x += widths[i] + CardMetrics::tagSpacing;
    }
}

} // namespace brivana
