/*
 * Lays out a scroll area around an inner widget whose column opens with the title; callers add
 * their own content below it through column(). The title is restyled on each theme change, and the
 * size hint is measured on the inner widget, so it grows with what callers add.
 */
#include "screens/grupos/grupos_sheet.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brivana {

GruposSheet::GruposSheet(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _inner = new QWidget;
    _inner->setAutoFillBackground(false);
    _column = new QVBoxLayout(_inner);
    _column->setContentsMargins(AppMetrics::space20, AppMetrics::space12, AppMetrics::space20,
                                AppMetrics::space20);
    _column->setSpacing(AppMetrics::space12);
    auto *titleLabel = new QLabel(title);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    const auto recolour = [this, titleLabel] {
        AppText::apply(titleLabel,
                       AppText::display(AppTheme::of(this).foreground, AppTextSize::sheetTitle));
    };
    recolour();
    // The label is the connection's context object, so the connection goes when the label does,
    // and the captured pointers aren't used after that.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, titleLabel, recolour);
    _column->addWidget(titleLabel);
    _scroll->setWidget(_inner);
    outer->addWidget(_scroll);
}

QSize GruposSheet::sizeHint() const
{
    // As tall as the content; the navigator caps it and the scroll area takes the rest.
    const QSize inner = _inner->sizeHint();
    return {inner.width(), inner.height() + 2};
}

// The label comes back without a parent, so the caller has to place it in a layout. drawnIn just
// supplies the theme, whose gold is read once, here.
QLabel *GruposSheet::caption(const QString &text, QWidget *drawnIn)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    AppText::apply(label,
                   AppText::overline(AppTheme::of(drawnIn).gold, AppTextSize::overlineSmall));
    return label;
}

} // namespace brivana
