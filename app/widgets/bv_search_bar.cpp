/*
 * Draws a rounded search field with its icon and hosts a bare line editor and a clear button
 * inside. Typing and the clear button emit changed() and Return emits submitted(), while setText()
 * emits neither. Each of the paths that change the text calls _syncClear(), which shows the button
 * only while there is text.
 */
#include "widgets/bv_search_bar.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace brivana {

namespace {

constexpr int kSearchIcon = 20;
constexpr int kClearIcon = 18;
constexpr int kIconBox = 48; // the leading and trailing icon slots
constexpr int kHeight = 50;

} // namespace

BvSearchBar::BvSearchBar(const QString &hint, QWidget *parent)
    : QWidget(parent)
    , _edit(new QLineEdit(this))
    , _clear(new QToolButton(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Focus given to the bar goes to the editor, which is also why the painting asks the editor
    // for focus.
    setFocusProxy(_edit);

    _edit->setObjectName(QStringLiteral("searchField"));
    _edit->setFrame(false);
    _edit->setPlaceholderText(hint);
    // The bar draws the field; the editor inside is bare.
    _edit->setProperty(AppTheme::variantProperty, QStringLiteral("bare"));
    // A style sheet rule that depends on a property is not applied again by itself when the
    // property changes.
    AppTheme::repolish(_edit);
    _edit->installEventFilter(this);

    _clear->setObjectName(QStringLiteral("searchClear"));
    _clear->setCursor(Qt::PointingHandCursor);
    _clear->setIconSize(QSize(kClearIcon, kClearIcon));
    // A click on the button leaves the focus in the editor, so typing can go on.
    _clear->setFocusPolicy(Qt::NoFocus);

    // The field and the clear button are laid out on a layer that fills the bar and that the
    // bar sizes itself: the button shown or hidden lays out this row again, and nothing above
    // the bar, whose size does not change.
    auto *capa = new QWidget(this);
    capa->setObjectName(QStringLiteral("searchRow"));
    // The bar filters its own events to catch its resizes, since no layout sizes the row.
    installEventFilter(this);
    auto *row = new QHBoxLayout(capa);
    // The left margin keeps the text clear of the painted search icon; the right one is (48 - 18 -
    // 16) / 2 = 7.
    row->setContentsMargins(kIconBox, 0, (kIconBox - kClearIcon - 16) / 2, 0);
    row->setSpacing(0);
    row->addWidget(_edit, 1);
    row->addWidget(_clear, 0, Qt::AlignVCenter);

    // textEdited reports only the user's edits, so text set by code does not come back as
    // changed().
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        _syncClear();
        emit changed(t);
    });
    connect(_edit, &QLineEdit::returnPressed, this, [this] { emit submitted(_edit->text()); });
    connect(_clear, &QToolButton::clicked, this, [this] {
        // clear() does not emit textEdited, so the button and the signal are handled here.
        _edit->clear();
        _syncClear();
        emit changed(QString());
    });

    _refreshIcons();
    _syncClear();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, &BvSearchBar::_refreshIcons);
}

QString BvSearchBar::text() const
{
    return _edit->text();
}

void BvSearchBar::setText(const QString &text)
{
    _edit->setText(text);
    _syncClear();
}

QSize BvSearchBar::sizeHint() const
{
    return {320, kHeight};
}

QSize BvSearchBar::minimumSizeHint() const
{
    return {2 * kIconBox + 40, kHeight};
}

void BvSearchBar::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = _edit->hasFocus();
    const qreal border = focused ? AppMetrics::fieldFocusBorder : 1.0;
    // Inset by half the pen, so the thicker focus border also stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setBrush(p.fill);
    painter.setPen(QPen(focused ? p.gold : p.outline, border));
    painter.drawRoundedRect(box, AppMetrics::fieldRadius, AppMetrics::fieldRadius);

    const QRectF icon((kIconBox - kSearchIcon) / 2.0, (height() - kSearchIcon) / 2.0, kSearchIcon,
                      kSearchIcon);
    // Loaded at the first paint and kept: the colour is given when painting, so a theme change
    // needs no reload.
    if (_searchIcon.isNull())
        _searchIcon = QIcon(AppIcons::path(QStringLiteral("search")));
    AppIcons::paint(painter, icon, _searchIcon, p.muted);
}

bool BvSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    // The editor's parent is the row's layer, since adding it to that layout moved it there.
    if (watched == this && event->type() == QEvent::Resize)
        _edit->parentWidget()->setGeometry(rect());
    // The border shows the editor's focus, but the focus events go to the editor, so the bar must
    // be told to repaint.
    if (watched == _edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void BvSearchBar::_refreshIcons()
{
    // This icon is made in a fixed colour and has to be built again when the theme changes.
    _clear->setIcon(AppIcons::icon(QStringLiteral("close"), AppTheme::of(this).muted));
}

void BvSearchBar::_syncClear()
{
    _clear->setVisible(!_edit->text().isEmpty());
}

} // namespace brivana
