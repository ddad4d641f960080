#pragma once

// Pieces shared by the forms that edit a person's record (the staff form and the portal's own).

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

namespace brivana {

inline constexpr int kPairMinWidth = 520;

// Two fields side by side when there is room, else one above the other.
class PairRow : public QWidget {
public:
    PairRow(QWidget *a, QWidget *b)
    {
        _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        _layout->setContentsMargins(0, 0, 0, 0);
        _layout->setSpacing(AppMetrics::space12);
        _layout->addWidget(a, 1);
        _layout->addWidget(b, 1);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        const auto dir =
            width() >= kPairMinWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        if (_layout->direction() != dir)
            _layout->setDirection(dir);
    }

private:
    QBoxLayout *_layout;
};

// The language chips: pills without a check mark; a chosen one bold on the gold wash.
class IdiomaChip : public QPushButton {
public:
    explicit IdiomaChip(const QString &text)
        : QPushButton(text)
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
    }
    QSize sizeHint() const override
    {
        QFont f = AppText::inter(AppTextSize::body, {}, 700).font();
        const int w = QFontMetrics(f).horizontalAdvance(text());
        return {w + 2 * AppMetrics::space16, 34};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool on = isChecked();
        p.setPen(QPen(on ? AppTheme::withOpacity(pal.gold, 0.55) : pal.outline, 1));
        p.setBrush(on ? AppTheme::withOpacity(pal.gold, 0.16) : QColor(Qt::transparent));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        p.setFont(AppText::inter(AppTextSize::body, {}, on ? 700 : 500).font());
        p.setPen(pal.foreground);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace brivana
