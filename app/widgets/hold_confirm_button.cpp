/*
 * A button that confirms after a timed run instead of at once, and the sign-out sheet built on it.
 * A click animates _value up to 1 while paintEvent() draws it as a growing fill; at the end
 * _onFinished() locks the button and calls the callback. In the sheet that callback replaces the
 * buttons with a spinner and starts runSignOut(), which awaits the logout, closes the sheet if it
 * still exists and then reports that it is done.
 */
#include "widgets/hold_confirm_button.h"

#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "theme/styled_text.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace brivana {

namespace {

// Also the height of the sheet's spinner, which takes the button's place.
constexpr int kHeight = 52;
constexpr qreal kRadius = 14;
constexpr qreal kBorder = 1.2;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;

// Shared by sizeHint() and paintEvent(), so the label is measured in the font it is drawn in. It
// sets no colour: the painter's pen supplies it.
TextStyle labelStyle()
{
    TextStyle s;
    s.size = AppTextSize::item;
    s.weight = 700;
    s.letterSpacing = 0.3;
    return s;
}

} // namespace

HoldConfirmButton::HoldConfirmButton(const QString &holdLabel, const QString &holdingLabel,
                                     const QIcon &icon, std::function<void()> onConfirmed,
                                     std::chrono::milliseconds holdDuration, const QColor &color,
                                     QWidget *parent)
    : QAbstractButton(parent)
    , _holdLabel(holdLabel)
    , _holdingLabel(holdingLabel)
    , _icon(icon)
    , _onConfirmed(std::move(onConfirmed))
    , _color(color)
    , _fullRun(holdDuration)
{
    setObjectName(QStringLiteral("holdConfirmButton"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent() draws currentLabel() itself; the text and the accessible name repeat it for
    // readers of the widget, so they are set again whenever the label changes.
    setText(currentLabel());
    setAccessibleName(currentLabel());

    _ctrl = new QVariantAnimation(this);
    _ctrl->setStartValue(0.0);
    _ctrl->setEndValue(1.0);
    // Progress is copied into _value, which paintEvent() draws and from which _clic() starts a
    // run.
    connect(_ctrl, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _value = v.toReal();
        update();
    });
    connect(_ctrl, &QVariantAnimation::finished, this, &HoldConfirmButton::_onFinished);
    // Connected to clicked rather than to the mouse, so Space and accessibility tools start the
    // run too.
    connect(this, &QAbstractButton::clicked, this, &HoldConfirmButton::_clic);
}

// Turns a hold instruction into a label for a click by removing its opening words and capitalising
// what remains: "Mantén presionado para salir" becomes "Salir". A label without those words just
// gets its first letter capitalised, and one with nothing after them is returned unchanged.
QString HoldConfirmButton::labelClic(const QString &holdLabel)
{
    static const QRegularExpression instruction(QStringLiteral("^Mantén( presionado)? para "),
                                                QRegularExpression::CaseInsensitiveOption);
    QString rest = holdLabel;
    rest.replace(instruction, QString());
    rest = rest.trimmed();
    if (rest.isEmpty())
        return holdLabel;
    return rest.left(1).toUpper() + rest.mid(1);
}

QString HoldConfirmButton::currentLabel() const
{
    if (_confirmado)
        return QStringLiteral("Un momento…");
    return labelClic(_holdLabel);
}

void HoldConfirmButton::_clic()
{
    // Once confirmed, the button takes no further clicks, so the callback cannot run twice.
    if (_confirmado)
        return;
    // From here on a full run takes the click duration.
    _fullRun = kClickRun;
    // A click during the run lets it go on.
    if (_ctrl->state() == QAbstractAnimation::Running)
        return;
    const qreal from = _value;
    // The duration shrinks with the distance left, so the fill moves at the same speed from any
    // starting point: with a full run of 1000 ms and _value at 0.25, 750 ms remain. It is at least
    // 1 ms even when nothing is left.
    const auto remaining = std::max<qint64>(1, std::llround(_fullRun.count() * (1.0 - from)));
    _ctrl->setStartValue(from);
    _ctrl->setEndValue(1.0);
    _ctrl->setDuration(int(remaining));
    _ctrl->start();
}

void HoldConfirmButton::_onFinished()
{
    // A run that ended short of 1 confirms nothing.
    if (_confirmado || _value < 1.0)
        return;
    // Set before the callback, so that currentLabel() already gives the waiting text and a click
    // arriving during the callback is ignored.
    _confirmado = true;
    setText(currentLabel());
    setAccessibleName(currentLabel());
    update();
    if (_onConfirmed)
        _onConfirmed();
}

QSize HoldConfirmButton::sizeHint() const
{
    const QFontMetricsF fm(labelStyle().font());
    const qreal content = kIconSize + kIconGap + fm.horizontalAdvance(currentLabel());
    return {int(std::ceil(content)) + 2 * AppMetrics::space24, kHeight};
}

// Leaves space for the icon and the side padding but none for the label, which paintEvent()
// shortens as needed.
QSize HoldConfirmButton::minimumSizeHint() const
{
    return {kIconSize + 2 * AppMetrics::space16, kHeight};
}

void HoldConfirmButton::paintEvent(QPaintEvent *)
{
    const Palette &pal = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    // The pen is centred on the path, so the box moves in by half the border, 0.6 px, to keep the
    // whole stroke inside the widget.
    const qreal inset = kBorder / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);

    p.save();
    // The progress fill below is a plain rectangle; the clip gives it the button's rounded
    // corners.
    p.setClipPath(shape);
    p.fillPath(shape, AppTheme::withOpacity(_color, pal.isDark() ? 0.14 : 0.10));
    // The fill grows from the left edge: at a _value of 0.5, a button 300 px wide is covered up to
    // 150 px.
    if (_value > 0)
        p.fillRect(QRectF(0, 0, width() * std::min(_value, 1.0), height()),
                   AppTheme::withOpacity(_color, 0.28));

    const QFont font = labelStyle().font();
    const QFontMetricsF fm(font);
    // At the width of minimumSizeHint() this would be -8, the icon gap, so it is held at 0.
    const qreal room = std::max<qreal>(0, width() - 2 * AppMetrics::space16 - kIconSize - kIconGap);
    const QString text = fm.elidedText(currentLabel(), Qt::ElideRight, room);
    const qreal textWidth = fm.horizontalAdvance(text);
    const qreal total = kIconSize + kIconGap + textWidth;
    // Icon, gap and shortened text are centred as one group.
    const qreal left = (width() - total) / 2;
    const QRectF iconRect(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize);
    AppIcons::paint(p, iconRect, _icon, _color);
    p.setFont(font);
    p.setPen(_color);
    p.drawText(QRectF(iconRect.right() + kIconGap, 0, textWidth + 1, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text);
    // Ends the clip before the border is drawn; it would otherwise cut away the outer half of the
    // stroke.
    p.restore();

    p.setPen(QPen(AppTheme::withOpacity(_color, isHolding() ? 0.9 : 0.45), kBorder));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// ---------------------------------------------------------------------------------------
// The sign-out sheet

namespace {

// Plain text in a TextStyle worked out from the palette it is drawn in, so the sheet takes
// the look of its own theme.
class SheetText : public QWidget {
public:
    SheetText(const QString &text, std::function<TextStyle(const Palette &)> style,
              QWidget *parent = nullptr)
        : QWidget(parent)
        , _text(text)
        , _style(std::move(style))
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return int(std::ceil(layoutText().heightForWidth(width)));
    }
    QSize sizeHint() const override
    {
        const StyledText t = layoutText();
        // Rounded up, since a width below the natural one could push the last word onto another
        // line.
        const int w = int(std::ceil(t.naturalWidth()));
        return {w, int(std::ceil(t.heightForWidth(w)))};
    }
    // The width may shrink to nothing; the height is what the text needs when wrapped at 200 px.
    QSize minimumSizeHint() const override { return {0, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        layoutText().paint(p, rect());
    }

private:
    // Built anew for each measurement and each paint, so a change of palette shows without
    // anything stored to refresh.
    StyledText layoutText() const { return StyledText(_text, _style(AppTheme::of(this))); }

    QString _text;
    std::function<TextStyle(const Palette &)> _style;
};

// An indeterminate circular progress indicator.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        _turn = new QVariantAnimation(this);
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(1100);
        // Repeats until stopped; going from 360 back to 0 is the same position, so the turn has no
        // visible seam.
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // Tied to visibility, so a hidden spinner asks for no repaints.
    void showEvent(QShowEvent *) override { _turn->start(); }
    void hideEvent(QHideEvent *) override { _turn->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        constexpr qreal size = 28;
        constexpr qreal stroke = 2.5;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Smaller by the stroke's width, so the outer edge of the ring measures 28 px: 25.5 plus
        // half of 2.5 on each side.
        const QRectF r((width() - size) / 2 + stroke / 2, (height() - size) / 2 + stroke / 2,
                       size - stroke, size - stroke);
        QPen pen(AppTheme::of(this).gold, stroke);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const qreal angle = _turn->currentValue().toReal();
        // drawArc() counts in sixteenths of a degree, counter-clockwise. The negated start makes
        // the ring turn clockwise, and the span of 270 degrees leaves a quarter open.
        p.drawArc(r, int(-angle * 16), 270 * 16);
    }

private:
    QVariantAnimation *_turn;
};

// A free function with parameters taken by value: they live in the coroutine's frame, so the
// callbacks outlast the sheet if it is destroyed during the wait. The sheet itself is held by a
// QPointer, which becomes null in that case.
QCoro::Task<void> runSignOut(QPointer<QWidget> sheet, std::function<QCoro::Task<void>()> onLogout,
                             std::function<void()> onDone)
{
    if (onLogout)
        co_await onLogout();
    // The user may have closed the sheet meanwhile; it is not closed twice.
    if (sheet)
        if (ui::Navigator *nav = ui::Navigator::of(sheet))
            nav->popRoute(sheet);
    // Runs after the sheet has been popped, and also when it was already gone.
    if (onDone)
        onDone();
}

// Has two states: asking, with the confirm and cancel buttons, and busy, with the spinner alone.
// _confirm() makes the change and nothing in the class goes back, so the sheet stays busy until it
// is closed.
class LogoutSheet : public QWidget {
public:
    LogoutSheet(std::function<QCoro::Task<void>()> onLogout, std::function<void()> onDone)
        : _onLogout(std::move(onLogout))
        , _onDone(std::move(onDone))
    {
        setObjectName(QStringLiteral("logoutSheet"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(AppMetrics::space24, 14, AppMetrics::space24,
                                   AppMetrics::space24);
        column->setSpacing(0);

        // The sheet's frame draws the grip above this column.
        column->addWidget(new SheetText(QStringLiteral("SESIÓN"),
                                        [](const Palette &) { return AppText::overline(); }));
        column->addSpacing(6);
        column->addWidget(new SheetText(QStringLiteral("Cerrar sesión"), [](const Palette &p) {
            return AppText::display(p.foreground, AppTextSize::title);
        }));
        column->addSpacing(AppMetrics::space8);
        column->addWidget(new SheetText(QStringLiteral("Se cerrará tu sesión en este equipo."),
                                        [](const Palette &p) {
                                            TextStyle s;
                                            s.size = AppTextSize::menu;
                                            s.lineHeight = 1.4;
                                            s.color = p.muted;
                                            return s;
                                        }));
        column->addSpacing(22);

        // Shown as "Salir", because the button displays its label through labelClic().
        _hold = new HoldConfirmButton(
            QStringLiteral("Mantén presionado para salir"), QStringLiteral("Mantén presionado…"),
            AppIcons::icon(QStringLiteral("logout"), Qt::black), [this] { _confirm(); },
            std::chrono::milliseconds(1400), QColor::fromRgba(AppColors::error), this);
        column->addWidget(_hold);

        // A widget rather than layout spacing, so that _confirm() can hide the gap along with the
        // buttons.
        _cancelGap = new QWidget(this);
        _cancelGap->setFixedHeight(10);
        column->addWidget(_cancelGap);
        _cancel = new QPushButton(QStringLiteral("Cancelar"), this);
        _cancel->setObjectName(QStringLiteral("cancelButton"));
        _cancel->setCursor(Qt::PointingHandCursor);
        _cancel->setFixedHeight(46);
        AppTheme::setButtonVariant(_cancel, ButtonVariant::Outlined);
        connect(_cancel, &QPushButton::clicked, this, [this] {
            if (ui::Navigator *nav = ui::Navigator::of(this))
                nav->popRoute(this);
        });
        column->addWidget(_cancel);

        _spinner = new BusySpinner(this);
        _spinner->setObjectName(QStringLiteral("logoutSpinner"));
        // As tall as the button it replaces, so the row keeps its height.
        _spinner->setFixedHeight(kHeight);
        _spinner->hide();
        column->addWidget(_spinner);
    }

private:
    void _confirm()
    {
        // Hidden rather than deleted: the button is still finishing its own signal.
        _hold->hide();
        _cancelGap->hide();
        _cancel->hide();
        _spinner->show();
        // The returned task is not awaited. A QCoro task starts at once and runs on after its
        // handle is dropped; it gets copies of the callbacks, not references to this sheet's
        // members.
        runSignOut(QPointer<QWidget>(this), _onLogout, _onDone);
    }

    std::function<QCoro::Task<void>()> _onLogout;
    std::function<void()> _onDone;
    HoldConfirmButton *_hold;
    QWidget *_cancelGap;
    QPushButton *_cancel;
    BusySpinner *_spinner;
};

} // namespace

// Completes when showBottomSheet() does. The callbacks are moved into the sheet, which starts the
// logout itself from its confirm button; cancelling just pops the sheet.
QCoro::Task<void> showLogoutDialog(QWidget *context, std::function<QCoro::Task<void>()> onLogout,
                                   std::function<void()> onDone)
{
    auto *sheet = new LogoutSheet(std::move(onLogout), std::move(onDone));
    co_await ui::showBottomSheet(context, sheet);
}

} // namespace brivana
