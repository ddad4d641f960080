/*
 * Paints the field's box, icon, hint and label itself and lays a frameless editor over them. The
 * line editor holds the text in both modes; for several lines a plain text editor is shown
 * instead, and the two copy each other's text under a shared guard flag. Focus and text changes
 * lead to _syncFloat(), which moves one number from 0 (label at rest) to 1 (label on the border),
 * and painting derives the label's size, place and border gap from it. Whatever changes the height
 * calls updateGeometry() and then places the children again.
 */
#include "widgets/bv_text_field.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVariantAnimation>

#include <algorithm>

namespace brivana {

namespace {

constexpr int kBox = 54;      // the box of a one-line field in the body text
constexpr int kLabelRoom = 8; // above the box, for the floated label
constexpr int kPadding = AppMetrics::fieldPadding;
constexpr int kIconSize = 20;
// Inset of the text on a side that has an icon or a button; a side without one uses the padding.
constexpr int kIconSlot = 46;
constexpr int kMessageGap = 6;
constexpr int kFloatMs = 150;
constexpr qreal kRestSize = 14;
constexpr qreal kFloatSize = 12;

} // namespace

BvTextField::BvTextField(const QString &label, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _edit(new QLineEdit(this))
    , _message(new QLabel(this))
    , _floatAnim(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(_edit);
    if (!icon.isEmpty())
        _icon = QIcon(AppIcons::path(icon));
    _edit->setFrame(false);
    _edit->setProperty(AppTheme::variantProperty, QStringLiteral("bare"));
    _edit->setAccessibleName(label);
    _edit->installEventFilter(this);
    // Fires for changes made by the program too, so the label also floats when text is set from
    // outside.
    connect(_edit, &QLineEdit::textChanged, this, [this] { _syncFloat(true); });

    _message->setObjectName(QStringLiteral("fieldMessage"));
    _message->setTextFormat(Qt::PlainText);
    _message->setWordWrap(true);
    _message->hide();

    _floatAnim->setDuration(kFloatMs);
    _floatAnim->setEasingCurve(QEasingCurve::OutCubic);
    // The animation only writes the number and repaints; no child moves while the label floats.
    connect(_floatAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _float = v.toReal();
        update();
    });
    _restyle();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, &BvTextField::_restyleAndPlace);
}

void BvTextField::setMaxLines(int lines)
{
    lines = std::max(1, lines);
    if (lines == _maxLines)
        return;
    _maxLines = lines;
    // The multi-line editor is made once; later calls change the limit and lay out again.
    if (lines == 1 || _multi) {
        updateGeometry();
        _placeIfShown();
        return;
    }
    _multi = new QPlainTextEdit(this);
    _multi->setObjectName(objectName().isEmpty() ? QStringLiteral("multiLine")
                                                 : objectName() + QStringLiteral("_lineas"));
    _multi->setProperty(AppTheme::variantProperty, QStringLiteral("bare"));
    _multi->setFrameShape(QFrame::NoFrame);
    // Without a margin the text starts at the editor's edge, as _place() and _lineCount() assume.
    _multi->document()->setDocumentMargin(0);
    _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _multi->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab leaves the field, as it does in a one-line editor, rather than typing a tab.
    _multi->setTabChangesFocus(true);
    _multi->setAccessibleName(_label);
    _multi->installEventFilter(this);
    // Copied before the signals are connected, so this first copy is not echoed back.
    _multi->setPlainText(_edit->text());
    _shownLines = _lineCount();
    _edit->hide();
    // Hidden, it must not take the focus: _editor() now returns the multi-line editor.
    _edit->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(_multi);
    // The line editor keeps the text; each follows the other.
    connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
        if (_syncing)
            return;
        // Setting the line editor's text emits its own textChanged. The flag stops the handler
        // that would write the text back here, while the handler that floats the label still runs.
        _syncing = true;
        _edit->setText(_multi->toPlainText());
        _syncing = false;
        const int lines = _lineCount();
        // Typing within a line keeps the count, so the layout is only disturbed when the box must
        // grow or shrink.
        if (lines != _shownLines) {
            _shownLines = lines;
            updateGeometry();
            _placeIfShown();
        }
    });
    connect(_edit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Equal text is left alone because setPlainText() would reset the cursor and the undo
        // history.
        if (_syncing || !_multi || text == _multi->toPlainText())
            return;
        _syncing = true;
        _multi->setPlainText(text);
        _syncing = false;
        _shownLines = _lineCount();
        updateGeometry();
        _placeIfShown();
    });
    updateGeometry();
    _placeIfShown();
}

QWidget *BvTextField::_editor() const
{
    return _multi ? static_cast<QWidget *>(_multi) : _edit;
}

bool BvTextField::_editorHasFocus() const
{
    return _editor()->hasFocus();
}

// The lines the text takes at the editor's width, between one and the lines allowed.
int BvTextField::_lineCount() const
{
    if (!_multi)
        return 1;
    const QFontMetrics fm(_multi->font());
    // The same insets as in _place(), so that lines are counted at the width the editor gets. At
    // least 1, as the field may have no width yet.
    const int w = std::max(1, width() - _contentLeft() - (_trailing ? kIconSlot : kPadding));
    // Each paragraph counts its wrapped height divided by the line spacing, rounded up: 50 high at
    // a spacing of 20 gives (50 + 19) / 20 = 3 lines. An empty paragraph still takes one.
    int lines = 0;
    for (const QString &paragraph : _multi->toPlainText().split(QLatin1Char('\n')))
        lines +=
            paragraph.isEmpty()
                ? 1
                : std::max(1, (fm.boundingRect(QRect(0, 0, w, 100000),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, paragraph)
                                   .height() +
                               fm.lineSpacing() - 1) /
                                  fm.lineSpacing());
    // Past the limit the box stops growing and the editor scrolls.
    return std::clamp(lines, 1, _maxLines);
}

void BvTextField::_restyleAndPlace()
{
    _restyle();
    updateGeometry();
    _placeIfShown();
}

// Placing measures the polished editor; a hidden field is placed when it is shown, so a
// field built into a tree is not polished before the tree is in its place.
void BvTextField::_placeIfShown()
{
    if (isVisible())
        _place();
}

void BvTextField::setTrailing(QToolButton *button)
{
    _trailing = button;
    button->setParent(this);
    _placeIfShown();
}

void BvTextField::setHint(const QString &hint, const QColor &color)
{
    _hint = hint;
    _hintColor = color;
    update();
}

void BvTextField::setMessage(const QString &message)
{
    if (message == _message->text())
        return;
    _message->setText(message);
    _message->setVisible(!message.isEmpty());
    updateGeometry();
    // Placed even while hidden, unlike the other setters.
    _place();
    update();
}

QString BvTextField::message() const
{
    return _message->text();
}

int BvTextField::heightForWidth(int width) const
{
    // The message counts unless it was hidden explicitly. Asking isVisible() instead would leave
    // it out of the height until the field itself is on screen.
    int h = _labelRoom() + _boxHeight();
    if (!_message->isHidden())
        h += kMessageGap + _message->heightForWidth(std::max(1, width - 2 * kPadding));
    return h;
}

QSize BvTextField::sizeHint() const
{
    // Before the first layout there is no width to wrap the message at, so 320 is assumed.
    return {320, heightForWidth(width() > 0 ? width() : 320)};
}

QSize BvTextField::minimumSizeHint() const
{
    return {120, heightForWidth(width() > 0 ? width() : 320)};
}

bool BvTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The editor has the focus, not this widget, so its focus events are watched here; they are
    // passed on unchanged.
    if ((watched == _edit || (_multi && watched == _multi)) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _syncFloat(true);
    return QWidget::eventFilter(watched, event);
}

void BvTextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Moved under another pinned theme.
    if (event->type() == QEvent::ParentChange)
        _restyleAndPlace();
}

void BvTextField::mousePressEvent(QMouseEvent *)
{
    // A click beside the editor, on the padding or the icon, still starts editing.
    _editor()->setFocus(Qt::MouseFocusReason);
}

void BvTextField::resizeEvent(QResizeEvent *)
{
    if (_multi) {
        // A new width wraps the text anew and can change the height the field asks for.
        const int lines = _lineCount();
        if (lines != _shownLines) {
            _shownLines = lines;
            updateGeometry();
        }
    }
    _place();
}

void BvTextField::showEvent(QShowEvent *)
{
    // A field that appears with text shows its label floated at once, without the animation.
    _syncFloat(false);
    _place();
}

void BvTextField::paintEvent(QPaintEvent *)
{
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const bool focused = _editorHasFocus();
    const bool failed = !_message->text().isEmpty();
    const qreal border = focused ? AppMetrics::fieldFocusBorder : 1.0;
    const QRectF frame(0, _labelRoom(), width(), _boxHeight());
    // The pen is centred on its path, so half the border's width is taken off each side to keep
    // the stroke inside the frame: 0.5 for a border of 1.
    const QRectF box = frame.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    const qreal r = AppMetrics::fieldRadius;

    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? p.fill : AppTheme::withOpacity(p.fill, 0.5));
    painter.drawRoundedRect(box, r, r);

    // The label's place: inside the box at rest, on its top border when floated.
    const qreal f = _label.isEmpty() ? 0 : _float;
    TextStyle style;
    // Halfway, at f = 0.5, the label is 13 in size. The weight cannot glide along with it, so it
    // switches there.
    style.size = kRestSize + (kFloatSize - kRestSize) * f;
    style.weight = f >= 0.5 ? 500 : 400;
    const QFont font = style.font();
    const QFontMetricsF fm(font);
    // With an icon the label rests after it, at 46, and slides left to the padding as it rises.
    const qreal x = _contentLeft() + (kPadding - _contentLeft()) * f;
    // With a 54 high box below the label's room of 8, the middle goes from y = 35 at rest to y = 8
    // on the border.
    const qreal mid = frame.center().y() + (frame.top() - frame.center().y()) * f;

    painter.save();
    if (f > 0) {
        // The border is left out behind the label by clipping, with 5 to spare on each side. The
        // gap opens along with the float: a label 80 wide leaves a gap of 45 at f = 0.5. The clip
        // must be undone before the label is drawn, or it would cut the label away too.
        const QRectF gap(x - 5, mid - 8, (fm.horizontalAdvance(_label) + 10) * f, 16);
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(gap.toAlignedRect())));
    }
    painter.setBrush(Qt::NoBrush);
    // An error outranks focus for the colour, but focus still sets the thickness.
    painter.setPen(QPen(failed ? p.error : focused ? p.gold : p.outline, border));
    painter.drawRoundedRect(box, r, r);
    painter.restore();

    if (!_icon.isNull()) {
        const QRectF iconRect(kPadding, frame.center().y() - kIconSize / 2.0, kIconSize, kIconSize);
        AppIcons::paint(painter, iconRect, _icon, p.muted);
    }

    // The line editor is asked in both modes, as it mirrors the multi-line text.
    if (!_hint.isEmpty() && _edit->text().isEmpty()) {
        const QMargins m = _edit->textMargins();
        const QRect area =
            _multi ? _multi->geometry()
                   : _edit->geometry().adjusted(m.left() + 2, m.top(), -m.right() - 2, -m.bottom());
        painter.setFont(_edit->font());
        painter.setPen(_hintColor);
        painter.drawText(area, int(_edit->alignment()), _hint);
    }

    // At rest under typed text (only while the float animation has not started) it is hidden.
    if (!_label.isEmpty() && !(f == 0 && !_edit->text().isEmpty())) {
        painter.setFont(font);
        painter.setPen(failed ? p.error : focused ? p.gold : p.muted);
        // The baseline lies below the middle by half of ascent minus descent, which centres the
        // text on it.
        painter.drawText(QPointF(x, mid + (fm.ascent() - fm.descent()) / 2), _label);
    }
}

QRect BvTextField::boxRect() const
{
    return QRect(0, _labelRoom(), width(), _boxHeight());
}

int BvTextField::_labelRoom() const
{
    return _label.isEmpty() ? 0 : kLabelRoom;
}

int BvTextField::_boxHeight() const
{
    // Taller text (a large code field) makes a taller box; so do more lines.
    _edit->ensurePolished();
    const QFontMetrics fm(_edit->font());
    const int one = std::max(kBox, fm.height() + 2 * kPadding);
    // Each further line adds one line spacing: three lines at a spacing of 18 make a 54 high box
    // 90 high.
    return _multi ? one + (_shownLines - 1) * fm.lineSpacing() : one;
}

int BvTextField::_contentLeft() const
{
    return _icon.isNull() ? kPadding : kIconSlot;
}

bool BvTextField::_floated() const
{
    return _editorHasFocus() || !_edit->text().isEmpty();
}

void BvTextField::_place()
{
    const int box = _boxHeight();
    const int top = _labelRoom();
    const int right = _trailing ? kIconSlot : kPadding;
    // One pixel is left free above and below for the border.
    _edit->setGeometry(_contentLeft(), top + 1, std::max(10, width() - _contentLeft() - right),
                       box - 2);
    if (_multi) {
        // The first line where the one-line field has its text, the others below it.
        const QFontMetrics fm(_edit->font());
        // The one-line box, not the grown one, decides where the first line goes, so the text does
        // not shift as lines are added. In a 54 high box, text 20 high starts 17 down.
        const int first = (std::max(kBox, fm.height() + 2 * kPadding) - fm.height()) / 2;
        _multi->setGeometry(_contentLeft(), top + first,
                            std::max(10, width() - _contentLeft() - right),
                            fm.height() + (_shownLines - 1) * fm.lineSpacing() + 1);
    }
    if (_trailing)
        _trailing->setGeometry(width() - 44, top + box / 2 - 18, 36, 36);
    const int mw = std::max(1, width() - 2 * kPadding);
    // Wrapped at the same width as in heightForWidth(), so the message fits the height asked for.
    _message->setGeometry(kPadding, top + box + kMessageGap, mw, _message->heightForWidth(mw));
}

void BvTextField::_restyle()
{
    TextStyle style;
    style.size = AppTextSize::meta;
    // The label's colour is set on it, so it must be applied again when the theme or the parent
    // changes; paintEvent() looks up its own colours each time.
    AppText::apply(_message, style.withColor(AppTheme::of(this).error));
}

void BvTextField::_syncFloat(bool animate)
{
    const qreal target = _floated() ? 1.0 : 0.0;
    if (animate && isVisible()) {
        const bool running = _floatAnim->state() == QAbstractAnimation::Running;
        // A running animation is judged by where it is heading, so typing more letters does not
        // restart it. A stopped one is judged by where the label is.
        if (running ? _floatAnim->endValue().toReal() != target : _float != target) {
            _floatAnim->stop();
            // Starts from the current place: if focus leaves at 0.4, the label turns back from
            // there without a jump.
            _floatAnim->setStartValue(_float);
            _floatAnim->setEndValue(target);
            _floatAnim->start();
        }
    } else {
        _floatAnim->stop();
        _float = target;
    }
    // Needed even when the label stays put, since focus also changes the border and the text
    // decides on the hint.
    update();
}

} // namespace brivana
