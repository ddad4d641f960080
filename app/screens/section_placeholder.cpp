/*
 * Turns an empty page widget into a placeholder: an upper-case heading over an empty-state note,
 * in a vertically centred column that is handed back for further controls.
 */
#include "screens/section_placeholder.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "widgets/bv_empty_state.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brivana {

QVBoxLayout *buildSectionPlaceholder(QWidget *page, const QString &title, const QString &icon)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(AppMetrics::space24, AppMetrics::space24, AppMetrics::space24,
                              AppMetrics::space24);
    // Equal stretches above and below share the spare height, so the column stays centred however
    // much the caller adds to it.
    outer->addStretch(1);
    auto *column = new QVBoxLayout;
    column->setSpacing(AppMetrics::space16);
    outer->addLayout(column);
    outer->addStretch(1);

    auto *heading = new QLabel(title.toUpper(), page);
    heading->setObjectName(QStringLiteral("placeholderTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignHCenter);
    AppText::setRole(heading, TextRole::DisplaySmall);
    column->addWidget(heading);

    column->addWidget(new BvEmptyState(AppIcons::icon(icon, Qt::black),
                                       QStringLiteral("Disponible próximamente"), std::nullopt, {},
                                       page));
    // Already nested in the page's layout, which owns it: callers add to it and never delete it.
    return column;
}

} // namespace brivana
