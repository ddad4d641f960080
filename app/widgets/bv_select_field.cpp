/*
 * Wraps a combo box so that its label sits across the box's top border. The combo box fills the
 * widget below a strip of 8, and a small child widget on top of both paints the label. That child
 * reads the combo box's focus and enabled state when it paints, so an event filter on the combo
 * box asks it to repaint when either changes. A theme change repaints it too.
 */
#include "widgets/bv_select_field.h"

#include "theme/app_text.h"
#include "theme/app_theme.h"

#include <QComboBox>
#include <QEvent>
#include <QPainter>

namespace brivana {

namespace {

// BvTextField's floated label: its room above the box, its size and weight, its gap.
constexpr int kLabelRoom = 8;
constexpr qreal kLabelSize = 12;
constexpr int kLabelWeight = 500;
constexpr int kGap = 5;

QFont labelFont()
{
    TextStyle style;
    style.size = kLabelSize;
    style.weight = kLabelWeight;
    return style.font();
}

} // namespace

// The label over the box's top border: the border is hidden under it, the box's fill shows.
class BvSelectField::Etiqueta : public QWidget {
public:
    Etiqueta(BvSelectField *field)
        : QWidget(field)
        , _field(field)
    {
        // A click on the label reaches the combo box beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const bool enabled = _field->_combo->isEnabled();
        // The label is 16 high and the box starts at 8, so only the lower half is filled: that
        // hides the border while the upper half stays clear.
        painter.fillRect(QRect(0, kLabelRoom, width(), height() - kLabelRoom),
                         enabled ? p.fill : AppTheme::withOpacity(p.fill, 0.5));
        const QFont font = labelFont();
        const QFontMetricsF fm(font);
        painter.setFont(font);
        painter.setPen(_field->_combo->hasFocus() ? p.gold : p.muted);
        // Puts the middle of the text on the box's top edge, at y = 8.
        painter.drawText(QPointF(kGap, kLabelRoom + (fm.ascent() - fm.descent()) / 2),
                         _field->_label);
    }

private:
    BvSelectField *_field;
};

BvSelectField::BvSelectField(const QString &label, QComboBox *combo, QWidget *parent)
    : QWidget(parent)
    , _label(label)
    , _combo(combo)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _combo->setParent(this);
    _combo->setAccessibleName(label);
    _combo->installEventFilter(this);
    setFocusProxy(_combo);
    _etiqueta = new Etiqueta(this);
    _etiqueta->raise();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, _etiqueta,
            qOverload<>(&QWidget::update));
}

QRect BvSelectField::labelRect() const
{
    const QFontMetrics fm(labelFont());
    // Starts one gap early, so that the text, drawn one gap in, begins at the field padding.
    return QRect(AppMetrics::fieldPadding - kGap, 0, fm.horizontalAdvance(_label) + 2 * kGap,
                 2 * kLabelRoom);
}

QRect BvSelectField::boxRect() const
{
    return _combo->geometry();
}

QSize BvSelectField::sizeHint() const
{
    const QSize s = _combo->sizeHint();
    // QRect::right() is the last pixel inside, hence the 1 added to get a width.
    return {std::max(s.width(), labelRect().right() + 1), s.height() + kLabelRoom};
}

QSize BvSelectField::minimumSizeHint() const
{
    const QSize s = _combo->minimumSizeHint();
    // The label does not count here; in a narrower field resizeEvent cuts its widget to the field.
    return {s.width(), s.height() + kLabelRoom};
}

bool BvSelectField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _combo) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::EnabledChange:
            // These events go to the combo box, not to the label whose colours depend on them.
            _etiqueta->update();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BvSelectField::resizeEvent(QResizeEvent *)
{
    _combo->setGeometry(0, kLabelRoom, width(), height() - kLabelRoom);
    _etiqueta->setGeometry(labelRect().intersected(rect()));
}

} // namespace brivana
