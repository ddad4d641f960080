/*
 * Stacks a lock disc, a title and a wrapped text in a column that equal stretches keep vertically
 * centred. Colours taken from the palette are set in _restyle, which runs once at construction and
 * again on each theme change, while paintEvent reads the background afresh at each repaint.
 */
#include "widgets/locked_state.h"

#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brivana {

namespace {
constexpr int kDisc = 84;
constexpr int kIcon = 38;
} // namespace

LockedState::LockedState(const QString &title, const QString &text, QWidget *parent)
    : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setSpacing(AppMetrics::space12);
    col->addStretch(1);
    _disc = new QLabel;
    _disc->setFixedSize(kDisc, kDisc);
    _disc->setAlignment(Qt::AlignCenter);
    col->addWidget(_disc, 0, Qt::AlignHCenter);
    _titulo = new QLabel(title);
    _titulo->setObjectName(QStringLiteral("lockTitle"));
    _titulo->setAlignment(Qt::AlignCenter);
    col->addWidget(_titulo);
    auto *texto = new QLabel(text);
    texto->setObjectName(QStringLiteral("lockText"));
    texto->setAlignment(Qt::AlignCenter);
    texto->setWordWrap(true);
    AppText::setRole(texto, TextRole::BodySmall);
    col->addWidget(texto);
    col->addStretch(1);
    // Must follow the creation of _disc and _titulo, since _restyle dereferences both.
    _restyle();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
}

void LockedState::_restyle()
{
    const Palette &p = AppTheme::of(this);
    _disc->setPixmap(AppIcons::icon(QStringLiteral("lock"), p.gold).pixmap(kIcon, kIcon));
    // Half the side as radius turns the square label into a circle: 84 / 2 gives 42px.
    _disc->setStyleSheet(
        QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
            .arg(AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintIcon)))
            .arg(kDisc / 2));
    AppText::apply(_titulo, AppText::display(p.foreground, AppTextSize::title));
}

void LockedState::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), AppTheme::of(this).background);
}

} // namespace brivana
