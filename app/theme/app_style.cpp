/*
 * Draws field frames, switches, check marks, radio buttons and chevrons by hand and passes the
 * other elements on to Fusion. The drawing overrides ask AppTheme::of for the widget's palette at
 * each paint, so no colours are stored in the style. The measuring overrides use the same
 * constants as the drawing helpers, so a size changed in one place has to stay in step with what
 * is painted and where the mouse hits. Calendars work differently: their formats and icons are set
 * on the widget when it is polished.
 */
#include "theme/app_style.h"

#include "theme/app_icons.h"
#include "theme/app_theme.h"

#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QToolButton>

namespace brivana {

namespace {

constexpr int kSwitchWidth = AppMetrics::switchWidth;
constexpr int kSwitchHeight = AppMetrics::switchHeight;
constexpr int kCheckSize = AppMetrics::checkSize;
// The strip at a field's right end kept for the chevron. subControlRect takes it from the text
// area and sizeFromContents adds it to the width, so text does not run under the arrow.
constexpr int kArrowZone = AppMetrics::fieldArrowZone;
constexpr int kFieldHeight = AppMetrics::fieldHeight;

// Reads only the state flags, so it works with any option type; an enabled control gets its colour
// back unchanged.
QColor disabledAware(QColor c, const QStyleOption *option)
{
    if (!(option->state & QStyle::State_Enabled))
        c = AppTheme::withOpacity(c, 0.38);
    return c;
}

void drawField(const QStyleOption *option, QPainter *painter, const Palette &p)
{
    const bool focused = option->state & QStyle::State_HasFocus;
    const bool enabled = option->state & QStyle::State_Enabled;
    const qreal border = focused ? AppMetrics::fieldFocusBorder : 1.0;
    // A pen is centred on its path, so the path moves in by half the border: 0.5 px for the
    // resting 1 px line. Without this the outer half would fall outside the widget and be clipped.
    const QRectF r =
        QRectF(option->rect).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(enabled ? p.fill : AppTheme::withOpacity(p.fill, 0.5));
    // Focus is tested first: a focused field gets the full gold edge, and only the resting outline
    // goes through the disabled fade.
    painter->setPen(QPen(focused ? p.gold : disabledAware(p.outline, option), border));
    painter->drawRoundedRect(r, AppMetrics::fieldRadius, AppMetrics::fieldRadius);
    painter->restore();
}

void drawSwitch(const QStyleOption *option, QPainter *painter, const Palette &p)
{
    const bool on = option->state & QStyle::State_On;
    const QRectF track =
        QRectF(0, 0, kSwitchWidth, kSwitchHeight)
            .translated(option->rect.center() -
                        QPointF(kSwitchWidth / 2.0 - 0.5, kSwitchHeight / 2.0 - 0.5));
    // The knob grows when on. The inset follows from its size, 3 px when on and 5 px when off,
    // whatever the track's height, and serves both the vertical and the end gap, so the knob stays
    // concentric with the track's round end.
    const qreal thumb = on ? kSwitchHeight - 6 : kSwitchHeight - 10;
    const qreal inset = (kSwitchHeight - thumb) / 2;
    const QRectF knob(on ? track.right() - inset - thumb : track.left() + inset,
                      track.top() + inset, thumb, thumb);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(disabledAware(
        on ? AppTheme::withOpacity(p.gold, 0.35) : AppTheme::withOpacity(p.outline, 0.6), option));
    painter->drawRoundedRect(track, track.height() / 2, track.height() / 2);
    painter->setBrush(disabledAware(on ? p.gold : p.muted, option));
    painter->drawEllipse(knob);
    painter->restore();
}

void drawCheck(const QStyleOption *option, QPainter *painter, const Palette &p)
{
    const bool on = option->state & QStyle::State_On;
    const bool partial = option->state & QStyle::State_NoChange;
    const QRectF box = QRectF(0, 0, kCheckSize, kCheckSize)
                           .translated(QRectF(option->rect).center() -
                                       QPointF(kCheckSize / 2.0, kCheckSize / 2.0));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A partly checked box is filled like a checked one and differs only in its mark; if both
    // flags are set, the bar wins over the tick.
    if (on || partial) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(disabledAware(p.gold, option));
        painter->drawRoundedRect(box, AppMetrics::checkRadius, AppMetrics::checkRadius);
        painter->setPen(QPen(p.inkOnGold, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        if (partial) {
            painter->drawLine(QPointF(box.left() + 4.5, box.center().y()),
                              QPointF(box.right() - 4.5, box.center().y()));
        } else {
            QPainterPath tick;
            // The tick's corners are fixed pixel offsets from the box's top left, with the low
            // point at (7.5, 13). They do not scale with kCheckSize, so a new box size needs new
            // offsets.
            tick.moveTo(box.left() + 4, box.top() + 9.5);
            tick.lineTo(box.left() + 7.5, box.top() + 13);
            tick.lineTo(box.left() + 14, box.top() + 5.5);
            painter->drawPath(tick);
        }
    } else {
        painter->setPen(QPen(disabledAware(p.muted, option), 2));
        painter->setBrush(Qt::NoBrush);
        // Inset by the 1 px half-pen, so its outer edge follows the filled box's corner.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), AppMetrics::checkRadius - 1,
                                 AppMetrics::checkRadius - 1);
    }
    painter->restore();
}

// Chevrons for combo boxes, spin boxes and menus, in the muted colour.
void drawArrow(QStyle::PrimitiveElement element, const QStyleOption *option, QPainter *painter,
               const Palette &p)
{
    const QRectF r = QRectF(option->rect);
    // Half the chevron's long side. The smaller side of the rectangle counts up to 10 px: a 30 by
    // 20 area gives 10 / 2.2, about 4.5, so a chevron about 9 px long and 4.5 px deep; a 6 px area
    // gives about 2.7.
    const qreal s = std::min<qreal>(std::min(r.width(), r.height()), 10) / 2.2;
    const QPointF c = r.center();
    QPolygonF chevron;
    switch (element) {
    case QStyle::PE_IndicatorArrowUp:
        chevron << c + QPointF(-s, s / 2) << c + QPointF(0, -s / 2) << c + QPointF(s, s / 2);
        break;
    case QStyle::PE_IndicatorArrowLeft:
        chevron << c + QPointF(s / 2, -s) << c + QPointF(-s / 2, 0) << c + QPointF(s / 2, s);
        break;
    case QStyle::PE_IndicatorArrowRight:
        chevron << c + QPointF(-s / 2, -s) << c + QPointF(s / 2, 0) << c + QPointF(-s / 2, s);
        break;
    // The down arrow, and the shape for any other element passed in.
    default:
        chevron << c + QPointF(-s, -s / 2) << c + QPointF(0, s / 2) << c + QPointF(s, -s / 2);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(
        QPen(disabledAware(p.muted, option), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(chevron);
    painter->restore();
}

void drawRadio(const QStyleOption *option, QPainter *painter, const Palette &p)
{
    const bool on = option->state & QStyle::State_On;
    // The square of a check box, drawn in by 1 px so that the 2 px pen stays inside it; radio
    // buttons and check boxes therefore line up in a column.
    const QRectF ring =
        QRectF(0, 0, kCheckSize, kCheckSize)
            .translated(QRectF(option->rect).center() - QPointF(kCheckSize / 2.0, kCheckSize / 2.0))
            .adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(disabledAware(on ? p.gold : p.muted, option), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(disabledAware(p.gold, option));
        // The radius is fixed in pixels and, like the tick, does not follow kCheckSize.
        painter->drawEllipse(ring.center(), 4.5, 4.5);
    }
    painter->restore();
}

// What the style sheet cannot reach in a calendar: the toolkit paints weekends red from its
// own day formats and its month arrows from stock icons. Run on every polish, so a theme
// switch restyles an open calendar.
void styleCalendar(QCalendarWidget *calendar)
{
    const Palette &p = AppTheme::of(calendar);
    // Weekends read like the other days.
    calendar->setWeekdayTextFormat(Qt::Saturday, QTextCharFormat());
    calendar->setWeekdayTextFormat(Qt::Sunday, QTextCharFormat());
    QTextCharFormat header;
    header.setForeground(p.muted);
    calendar->setHeaderTextFormat(header);
    // In a right-to-left layout the previous month's button sits on the right, so the two chevrons
    // trade places to keep pointing outwards.
    const bool rtl = calendar->layoutDirection() == Qt::RightToLeft;
    const auto arrow = [&](const char *name, const char *icon) {
        // These are the toolkit's internal object names. If a button is not found under its name,
        // it is left as it is and nothing fails.
        if (auto *b = calendar->findChild<QToolButton *>(QLatin1String(name)))
            b->setIcon(AppIcons::icon(QLatin1String(icon), p.foreground));
    };
    arrow("qt_calendar_prevmonth", rtl ? "chevron_right" : "chevron_left");
    arrow("qt_calendar_nextmonth", rtl ? "chevron_left" : "chevron_right");
}

} // namespace

// The proxy takes ownership of the Fusion style it wraps.
AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    if (auto *calendar = qobject_cast<QCalendarWidget *>(widget))
        styleCalendar(calendar);
}

// True for a check box whose variant property reads "switch". A null widget gives false, so
// metrics asked without a widget are those of a plain check box. Drawing and measuring both ask
// here, which keeps the painted shape and the reserved space the same.
bool AppStyle::isSwitch(const QWidget *widget)
{
    return qobject_cast<const QCheckBox *>(widget) &&
           widget->property(AppTheme::variantProperty).toString() == QLatin1String("switch");
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                             QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_PanelLineEdit:
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            // Frameless editors (inside combo boxes, spin boxes, search bars) stay transparent.
            if (frame->lineWidth > 0)
                drawField(option, painter, AppTheme::of(widget));
        }
        return;
    // The panel above already paints the border and shows focus by its colour, so a second frame
    // from Fusion would double it. The focus rectangle is dropped for whichever control asks for
    // it, not just for fields.
    case PE_FrameLineEdit:
    case PE_FrameFocusRect:
        return;
    case PE_IndicatorCheckBox:
        if (isSwitch(widget))
            drawSwitch(option, painter, AppTheme::of(widget));
        else
            drawCheck(option, painter, AppTheme::of(widget));
        return;
    case PE_IndicatorRadioButton:
        drawRadio(option, painter, AppTheme::of(widget));
        return;
    case PE_IndicatorArrowDown:
    case PE_IndicatorArrowUp:
    case PE_IndicatorArrowLeft:
    case PE_IndicatorArrowRight:
        drawArrow(element, option, painter, AppTheme::of(widget));
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                  QPainter *painter, const QWidget *widget) const
{
    const auto arrow = [&](PrimitiveElement element, SubControl sub) {
        // The copy keeps the state flags, so the chevron fades with a disabled control, and only
        // its rectangle changes. Copying the base part of the option is enough, because drawArrow
        // reads nothing beyond the rectangle and the state.
        QStyleOption a(*option);
        a.rect = subControlRect(control, option, sub, widget);
        drawArrow(element, &a, painter, AppTheme::of(widget));
    };
    switch (control) {
    case CC_ComboBox:
        drawField(option, painter, AppTheme::of(widget));
        if (option->subControls & SC_ComboBoxArrow)
            arrow(PE_IndicatorArrowDown, SC_ComboBoxArrow);
        return;
    case CC_SpinBox:
        // An option of another type cannot tell about frame or buttons, so it leaves the switch
        // and Fusion draws the control.
        if (const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option)) {
            if (spin->frame)
                drawField(option, painter, AppTheme::of(widget));
            // Without buttons subControlRect returns empty rectangles, so there is no place to
            // draw the arrows.
            if (spin->buttonSymbols != QAbstractSpinBox::NoButtons) {
                arrow(PE_IndicatorArrowUp, SC_SpinBoxUp);
                arrow(PE_IndicatorArrowDown, SC_SpinBoxDown);
            }
            return;
        }
        break;
    default:
        break;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// The geometry shared by the arrows' drawing, the mouse hit test and the placing of the inner
// editor. Parts not handled here fall through to Fusion's own layout.
QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option,
                               SubControl sub, const QWidget *widget) const
{
    const QRect r = option->rect;
    const int pad = AppMetrics::fieldPadding;
    if (control == CC_ComboBox) {
        switch (sub) {
        case SC_ComboBoxArrow:
            // QRect::right() is the last pixel inside, hence the + 1: in a field 200 px wide
            // starting at 0 it is 199, so the zone starts at 200 - kArrowZone and ends exactly at
            // 199.
            return {r.right() - kArrowZone + 1, r.top(), kArrowZone, r.height()};
        case SC_ComboBoxEditField:
            return r.adjusted(pad, 1, -kArrowZone, -1);
        case SC_ComboBoxFrame:
        case SC_ComboBoxListBoxPopup:
            return r;
        default:
            break;
        }
    } else if (control == CC_SpinBox) {
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        // An option that is not a spin box's counts as having buttons.
        const bool buttons = !spin || spin->buttonSymbols != QAbstractSpinBox::NoButtons;
        const int inset = 6;
        // The two buttons share the height left between the insets. A 48 px field gives (48 - 12)
        // / 2 = 18: up covers rows 6 to 23 and down rows 24 to 41. With an odd height the spare
        // pixel stays at the bottom.
        const int half = (r.height() - 2 * inset) / 2;
        // Together with the width of kArrowZone - 10 this leaves 4 px of the zone free on the left
        // and 6 px on the right.
        const int x = r.right() - kArrowZone + 5;
        switch (sub) {
        case SC_SpinBoxUp:
            return buttons ? QRect(x, r.top() + inset, kArrowZone - 10, half) : QRect();
        case SC_SpinBoxDown:
            return buttons ? QRect(x, r.top() + inset + half, kArrowZone - 10, half) : QRect();
        case SC_SpinBoxEditField:
            // With no buttons the text keeps only the normal padding on the right.
            return r.adjusted(pad, 1, buttons ? -kArrowZone : -pad, -1);
        case SC_SpinBoxFrame:
            return r;
        default:
            break;
        }
    }
    return QProxyStyle::subControlRect(control, option, sub, widget);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption *option,
                                 const QSize &contents, const QWidget *widget) const
{
    // The reverse of the edit field's rectangle: the left padding and the arrow zone are added
    // back to the text's width. The height never goes below kFieldHeight, and taller contents grow
    // the field with padding above and below.
    if (type == CT_ComboBox || type == CT_SpinBox) {
        return {contents.width() + AppMetrics::fieldPadding + kArrowZone,
                std::max(kFieldHeight, contents.height() + 2 * AppMetrics::fieldPadding)};
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option,
                          const QWidget *widget) const
{
    // Layouts reserve this space for the indicator and start the label after it, so the values
    // must match what drawSwitch, drawCheck and drawRadio paint.
    switch (metric) {
    case PM_IndicatorWidth:
        return isSwitch(widget) ? kSwitchWidth : kCheckSize;
    case PM_IndicatorHeight:
        return isSwitch(widget) ? kSwitchHeight : kCheckSize;
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return kCheckSize;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return isSwitch(widget) ? AppMetrics::switchLabelSpacing : AppMetrics::checkLabelSpacing;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *ret) const
{
    // Dialog buttons show their text alone.
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, ret);
}

} // namespace brivana
