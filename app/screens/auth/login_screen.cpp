/*
 * Draws the sign-in screen and runs the sign-in for both audiences. The form is built at
 * construction or, when allowed later, queued after a first paint; ResponsiveHost then calls
 * _build() for a narrow or wide layout around the same two input fields. The values modoPortal,
 * _error and _loading live on the screen, and _sync() pushes them into the card that _card points
 * at, animated or not. _login() validates, awaits the service chosen by the tab and, on success,
 * hands over to irAlInicio(). Several helper widgets animate a progress from 0 to 1 that drives
 * their painting or height.
 */
#include "screens/auth/login_screen.h"

#include "screens/auth/recuperar_password_screen.h"
#include "screens/portal/primer_ingreso_screen.h"
#include "services/agencia.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/portal_auth_service.h"
#include "startup/sesion_rutas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/responsive_host.h"
#include "utils/responsive.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_text_field.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextLayout>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtMath>

#include <cmath>

namespace brivana {

namespace {

constexpr qreal kRise = 26; // how far an entering part rises into place
constexpr int kEntranceMs = 650;
constexpr int kTabMs = 180;
constexpr int kErrorMs = 220;
constexpr int kFaceMs = 180;

constexpr int kWideColumn = 520;
constexpr int kNarrowColumn = 440;
constexpr int kShadow = 18; // room around the card for its shadow, inside its geometry
constexpr int kCardRadius = 20;
constexpr int kLinkPaddingH = 7; // the sides of the links under the form

const QString kHeadlineTop = QStringLiteral("EL PRIMER PASO");
const QString kHeadlineLead = QStringLiteral("HACIA LA ");
const QString kHeadlineAccent = QStringLiteral("PASARELA.");
const QString kOverlineBrand = QStringLiteral("AGENCIA & ACADEMIA DE MODELOS");

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b, and a
// channel going from 0.2 to 0.6 is 0.4 at t = 0.5.
QColor mix(const QColor &a, const QColor &b, qreal t)
{
    const auto ch = [t](qreal x, qreal y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(ch(a.redF(), b.redF())), float(ch(a.greenF(), b.greenF())),
                            float(ch(a.blueF(), b.blueF())), float(ch(a.alphaF(), b.alphaF())));
}

// Wraps by default, so a caller that needs a single line has to switch that off afterwards.
QLabel *styledLabel(const QString &text, const TextStyle &style,
                    Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(alignment);
    AppText::apply(l, style);
    return l;
}

QLabel *logo(int height, Qt::Alignment alignment)
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("logo"));
    l->setAlignment(alignment);
    const QPixmap source = AppIcons::logo(true);
    if (!source.isNull()) {
        // The pixmap is scaled to physical pixels and then tagged with the ratio: a height of 84
        // at ratio 1.5 makes 126 pixels that still occupy 84 units, so the logo stays sharp on
        // dense screens.
        const qreal dpr = l->devicePixelRatioF();
        QPixmap scaled = source.scaledToHeight(qRound(height * dpr), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(dpr);
        l->setPixmap(scaled);
    }
    // Set even when the pixmap is missing, so the layout keeps the same room for the logo.
    l->setFixedHeight(height);
    return l;
}

// Shows the content at once: set it once the scroll area is in its place, so the content's
// style is worked out there.
QScrollArea *scrollArea()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void setContent(QScrollArea *scroll, QWidget *content)
{
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
}

// The animation belongs to its owner and dies with it. It has no start or end value yet; the
// caller sets them, or runTo() does.
QVariantAnimation *tween(QObject *owner, int ms, QEasingCurve::Type curve)
{
    auto *a = new QVariantAnimation(owner);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    return a;
}

// Moves an animation from wherever it is now to `to`.
void runTo(QVariantAnimation *a, qreal from, qreal to)
{
    // Stopping early does not emit finished(), so a reversed animation does not run the clean-up
    // meant for its completed end.
    a->stop();
    a->setStartValue(from);
    a->setEndValue(to);
    a->start();
}

// Draws its widget faded to `t` and lowered by (1 - t) × kRise.
class EntranceEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setProgress(qreal t)
    {
        _t = t;
        update();
    }

    // Covers both the resting place and the lowest starting place, 26 units down. Without the
    // second, the lowered part would be clipped and could leave traces while it rises.
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        return rect.united(rect.translated(0, kRise));
    }

protected:
    void draw(QPainter *painter) override
    {
        if (_t <= 0)
            return;
        QPoint offset;
        const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, NoPad);
        if (pixmap.isNull())
            return;
        const QTransform world = painter->worldTransform();
        // The source pixmap is in device coordinates, so the rise must be too. Subtracting the
        // mapped origin drops the translation and keeps the scale: at _t = 0.25 the shift is 19.5
        // units, or 39 pixels at a scale of 2.
        const QPointF shift = world.map(QPointF(0, (1 - _t) * kRise)) - world.map(QPointF(0, 0));
        painter->save();
        // The offset from sourcePixmap() is already a device position; with the transform left in
        // place it would be applied twice.
        painter->setWorldTransform(QTransform());
        painter->setOpacity(_t);
        painter->drawPixmap(QPointF(offset) + shift, pixmap);
        painter->restore();
    }

private:
    qreal _t = 0;
};

// Plays the entrance of one part when the part is first shown, then removes the effect.
class Entrance : public QObject {
public:
    // Parented to the part, so it needs no owner elsewhere. The effect starts at progress 0, which
    // keeps the part invisible until it is shown and the animation runs.
    Entrance(QWidget *part, int durationMs)
        : QObject(part)
        , _part(part)
        , _effect(new EntranceEffect(part))
        , _anim(tween(this, durationMs, QEasingCurve::OutCubic))
    {
        part->setGraphicsEffect(_effect);
        _anim->setStartValue(0.0);
        _anim->setEndValue(1.0);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            if (_effect)
                _effect->setProgress(v.toReal());
        });
        connect(_anim, &QVariantAnimation::finished, this, [this] {
            // Removing the effect deletes it and lets the part paint directly again, without the
            // detour through a pixmap. The comparison avoids removing another effect set in the
            // meantime.
            if (_effect && _part->graphicsEffect() == _effect)
                _part->setGraphicsEffect(nullptr);
        });
        part->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A widget gets further show events, for instance after being hidden; the flag makes the
        // entrance play once. The event is only observed and still reaches the part.
        if (watched == _part && event->type() == QEvent::Show && !_started) {
            _started = true;
            _anim->start();
        }
        return false;
    }

private:
    QWidget *_part;
    QPointer<EntranceEffect> _effect;
    QVariantAnimation *_anim;
    bool _started = false;
};

// The two-line headline with its last word in gold, wrapped at word boundaries when the
// width is short, on the display style's line box.
class Headline : public QWidget {
public:
    Headline(qreal size, qreal tracking, Qt::Alignment alignment)
        : _style(AppText::display(QColor(), size, tracking))
        , _alignment(alignment)
    {
        setObjectName(QStringLiteral("headline"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(text());
    }

    bool hasHeightForWidth() const override { return true; }
    // Lays the text out again for the asked width, so a line that wraps adds a full line box:
    // three lines at a box of 40 give 120.
    int heightForWidth(int width) const override
    {
        QTextLayout layout;
        return qCeil(lineCount(layout, width) * lineBox());
    }
    // Asks for the wider of the two intended lines, rounded up, so that at this width neither has
    // to wrap.
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(_style.font());
        const int w = qCeil(std::max(fm.horizontalAdvance(kHeadlineTop),
                                     fm.horizontalAdvance(kHeadlineLead + kHeadlineAccent)));
        return {w, heightForWidth(w)};
    }
    // Never asks for less than the width of the gold word, which would otherwise be broken between
    // letters. The matching height already counts the extra wrapped lines.
    QSize minimumSizeHint() const override
    {
        const int w = qCeil(QFontMetricsF(_style.font()).horizontalAdvance(kHeadlineAccent));
        return {w, heightForWidth(w)};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QTextLayout layout;
        const int lines = lineCount(layout, width(), p.gold);
        const QFontMetricsF fm(_style.font());
        const qreal box = lineBox();
        // Centres the glyphs in the style's line box: with a box of 40 and ascent plus descent of
        // 32, each line starts 4 lower. The result is negative when the box is tighter than the
        // font.
        const qreal lift = (box - (fm.ascent() + fm.descent())) / 2;
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(p.foreground);
        for (int i = 0; i < lines; ++i) {
            QTextLine line = layout.lineAt(i);
            qreal x = 0;
            if (_alignment & Qt::AlignHCenter)
                x = (width() - line.naturalTextWidth()) / 2;
            line.setPosition(QPointF(x, i * box + lift));
        }
        layout.draw(&painter, QPointF(0, 0));
    }

private:
    static QString text()
    {
        // A line separator forces the break between the two lines while keeping one paragraph, so
        // a single QTextLayout handles both.
        return kHeadlineTop + QChar::LineSeparator + kHeadlineLead + kHeadlineAccent;
    }
    qreal lineBox() const { return _style.size * _style.lineHeight; }

    // Fills the caller's layout and returns its line count. Measuring and painting share it so
    // that both break the text at the same places; only painting passes an accent colour. The
    // lines have no position until paintEvent() sets one.
    int lineCount(QTextLayout &layout, qreal width, const QColor &accent = {}) const
    {
        layout.setText(text());
        layout.setFont(_style.font());
        QTextOption option; // lines are placed by hand, see paintEvent
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        if (accent.isValid()) {
            QTextLayout::FormatRange gold;
            // The gold word closes the text, so its range starts at the total length minus its
            // own, wherever the line breaks fall.
            gold.start = int(text().size() - kHeadlineAccent.size());
            gold.length = int(kHeadlineAccent.size());
            gold.format.setForeground(accent);
            layout.setFormats({gold});
        }
        layout.beginLayout();
        int n = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width is kept at 1 or more, since a widget can be measured before it has any
            // size.
            line.setLineWidth(std::max<qreal>(width, 1));
            ++n;
        }
        layout.endLayout();
        return n;
    }

    TextStyle _style;
    Qt::Alignment _alignment;
};

// The card behind the form: surface, outline and a soft shadow drawn in the margin the
// card keeps around itself.
class FormCard : public QWidget {
public:
    FormCard() { setObjectName(QStringLiteral("formCard")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
        painter.setPen(Qt::NoPen);
        constexpr int layers = 14;
        // Paints from the outermost layer inwards so that the overlaps add up towards the card.
        // Layer 14 spreads 16 pixels with about 0.6 % of the shadow's alpha; layer 1 spreads 1.1
        // pixels with 9 %. The 0.6 factor and the 4-pixel offset push the shadow downwards.
        for (int i = layers; i >= 1; --i) {
            const qreal s = i * (kShadow - 2) / qreal(layers);
            QColor c = p.shadow;
            c.setAlphaF(c.alphaF() * 0.09 * (1 - qreal(i - 1) / layers));
            painter.setBrush(c);
            const qreal r = kCardRadius + s;
            painter.drawRoundedRect(card.adjusted(-s, -s * 0.6 + 4, s, s + 4), r, r);
        }
        painter.setBrush(p.surface);
        painter.setPen(QPen(p.outline, 1));
        // The half-pixel inset puts the centre of the one-pixel outline on a pixel row, which
        // keeps it crisp under antialiasing.
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        // A faint gold light along the top edge.
        QLinearGradient sheen(card.left(), 0, card.right(), 0);
        sheen.setColorAt(0, AppTheme::withOpacity(p.gold, AppOpacity::clear));
        sheen.setColorAt(0.5, AppTheme::withOpacity(p.gold, AppOpacity::edgeChip));
        sheen.setColorAt(1, AppTheme::withOpacity(p.gold, AppOpacity::clear));
        painter.setPen(QPen(QBrush(sheen), 1));
        // Starts past the rounded corners, so the light stays on the straight part of the top
        // edge.
        const qreal inset = kCardRadius + 8;
        painter.drawLine(QPointF(card.left() + inset, card.top() + 0.5),
                         QPointF(card.right() - inset, card.top() + 0.5));
    }
};

// The rounded strip that holds the two audience tabs.
class TabStrip : public QWidget {
public:
    TabStrip()
    {
        setObjectName(QStringLiteral("audienceSwitch"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(4, 4, 4, 4);
        row->setSpacing(4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(p.fill);
        painter.setPen(QPen(p.outline, 1));
        // A radius of 14 less the 4-pixel padding equals the tabs' radius of 10, so the inner and
        // outer corners run parallel.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    }
};

class AudienceTab : public QAbstractButton {
public:
    explicit AudienceTab(const QString &label)
        : _anim(tween(this, kTabMs, QEasingCurve::InOutQuad))
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _t = v.toReal();
            update();
        });
    }

    // With animation, a repeated call for the same state does nothing and lets a running
    // transition go on. Without it, the same call still jumps to the end if the transition is
    // halfway.
    void setSelected(bool selected, bool animate)
    {
        if (selected == _selected && (animate || _t == (selected ? 1 : 0)))
            return;
        _selected = selected;
        setProperty("selected", selected);
        if (animate) {
            // Starts from the current _t, so switching back in mid-transition reverses smoothly
            // instead of jumping.
            runTo(_anim, _t, selected ? 1.0 : 0.0);
        } else {
            _anim->stop();
            _t = selected ? 1 : 0;
            update();
        }
    }

    QSize sizeHint() const override { return {140, 38}; }
    QSize minimumSizeHint() const override { return {48, 38}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (_t > 0) {
            painter.setBrush(AppTheme::withOpacity(p.lightGold, AppOpacity::tintFaint * _t));
            painter.setPen(QPen(AppTheme::withOpacity(p.lightGold, 0.42 * _t), 1));
            painter.drawRoundedRect(box, 10, 10);
        } else if (underMouse() || hasFocus()) {
            painter.setBrush(AppTheme::withOpacity(p.foreground, AppOpacity::hover));
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(box, 10, 10);
        }
        TextStyle style;
        style.size = AppTextSize::badge;
        // The weight cannot fade like the colours do, so it switches at the midpoint.
        style.weight = _t >= 0.5 ? 700 : 600;
        style.letterSpacing = 0.9;
        const QFont font = style.font();
        const QFontMetricsF fm(font);
        const QRectF area = box.adjusted(6, 0, -6, 0);
        painter.setFont(font);
        painter.setPen(mix(p.muted, p.lightGold, _t));
        // Drawn without the mnemonic flag, so an ampersand in a label appears as a character.
        // Labels too long for the tab end in an ellipsis.
        painter.drawText(area, Qt::AlignCenter,
                         fm.elidedText(text(), Qt::ElideRight, area.width()));
    }

private:
    QVariantAnimation *_anim;
    bool _selected = false;
    qreal _t = 0;
};

// The error under the password field: grows open and shut.
class ErrorBox : public QWidget {
public:
    ErrorBox()
        : _panel(new QWidget(this))
        , _text(new QLabel)
        , _anim(tween(this, kErrorMs, QEasingCurve::OutQuad))
    {
        setObjectName(QStringLiteral("errorBox"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The layout takes the height from heightForWidth(), which is how the animated fraction
        // becomes real space in the card.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);

        _panel->setObjectName(QStringLiteral("errorPanel"));
        // The panel is a plain QWidget, so its background is painted from this filter instead of a
        // subclass.
        _panel->installEventFilter(this);
        auto *row = new QHBoxLayout(_panel);
        row->setContentsMargins(12, 11, 14, 11);
        row->setSpacing(10);
        _icon = new QLabel;
        _icon->setFixedSize(18, 18);
        row->addWidget(_icon, 0, Qt::AlignTop);
        _text->setObjectName(QStringLiteral("errorText"));
        _text->setTextFormat(Qt::PlainText);
        _text->setWordWrap(true);
        row->addWidget(_text, 1);

        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _t = v.toReal();
            updateGeometry();
        });
        // The text stays until the box has closed; clearing it earlier would shrink the panel
        // while it is still visible. If a new error arrived meanwhile, _shown is true and nothing
        // is cleared.
        connect(_anim, &QVariantAnimation::finished, this, [this] {
            if (!_shown) {
                _text->clear();
                hide();
            }
        });
        hide();
    }

    void setError(const std::optional<QString> &error, bool animate)
    {
        const Palette &p = AppTheme::of(this);
        _icon->setPixmap(AppIcons::icon(QStringLiteral("error"), p.error).pixmap(18, 18));
        TextStyle style;
        style.size = AppTextSize::body;
        style.weight = 500;
        AppText::apply(_text, style.withColor(p.error));
        _shown = error.has_value();
        // When closing, the old text is left in place here, since it is still needed for the
        // height during the animation.
        if (error)
            _text->setText(*error);
        // Off screen (a route above, a card being built) there is nothing to animate.
        if (!animate || !parentWidget() || !parentWidget()->isVisible()) {
            _anim->stop();
            _t = _shown ? 1 : 0;
            if (!_shown)
                _text->clear();
            setVisible(_shown);
            updateGeometry();
            return;
        }
        // Has to be visible before it grows, because a layout gives no room to a hidden widget.
        if (_shown)
            show();
        runTo(_anim, _t, _shown ? 1.0 : 0.0);
    }

    bool hasHeightForWidth() const override { return true; }
    // Scales the full height by the progress: 60 at _t = 0.5 takes 30. The gap above the panel is
    // part of that height, so a closed box leaves no gap behind.
    int heightForWidth(int width) const override { return qRound(_t * fullHeight(width)); }
    QSize sizeHint() const override
    {
        // Before the first layout the box has no width, and 360 stands in so that the text height
        // can be estimated.
        const int w = width() > 0 ? width() : 360;
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The panel always has its full height, while the box around it may be shorter. The box
        // clips it, so the error is uncovered from the top instead of being squeezed.
        _panel->setGeometry(0, kTop, width(), _panel->heightForWidth(width()));
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _panel && event->type() == QEvent::Paint) {
            const Palette &p = AppTheme::of(this);
            QPainter painter(_panel);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(AppTheme::withOpacity(p.error, AppOpacity::tintFaint));
            painter.setPen(QPen(AppTheme::withOpacity(p.error, AppOpacity::edgeChosen), 1));
            painter.drawRoundedRect(QRectF(_panel->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        }
        // Not consumed, so the panel's normal painting goes on after the background.
        return false;
    }

private:
    static constexpr int kTop = AppMetrics::space12;
    int fullHeight(int width) const { return kTop + _panel->heightForWidth(width); }

    QWidget *_panel;
    QLabel *_icon = nullptr;
    QLabel *_text;
    QVariantAnimation *_anim;
    bool _shown = false;
    qreal _t = 0;
};

// "Entrar", or a spinner while a sign-in runs; the two faces cross-fade.
class SubmitButton : public QPushButton {
public:
    explicit SubmitButton(const QString &label)
        : QPushButton(label)
        , _face(tween(this, kFaceMs, QEasingCurve::InOutQuad))
        , _spin(new QVariantAnimation(this))
    {
        setObjectName(QStringLiteral("submitButton"));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(50);
        setProperty("loading", false);
        connect(_face, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _loadingT = v.toReal();
            update();
        });
        // The spinner keeps turning while it fades out and stops once it is invisible. If loading
        // began again during the fade, it is left running.
        connect(_face, &QVariantAnimation::finished, this, [this] {
            if (!_loading)
                _spin->stop();
        });
        _spin->setStartValue(0.0);
        _spin->setEndValue(360.0);
        _spin->setDuration(900);
        _spin->setLoopCount(-1);
        connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _angle = v.toReal();
            update();
        });
    }

    // The enabled state and the property are set before the early return, so they follow each call
    // even when nothing has to be animated.
    void setLoading(bool loading, bool animate)
    {
        setEnabled(!loading);
        setProperty("loading", loading);
        if (loading == _loading && _loadingT == (loading ? 1 : 0))
            return;
        _loading = loading;
        if (loading && _spin->state() != QAbstractAnimation::Running)
            _spin->start();
        if (animate) {
            runTo(_face, _loadingT, loading ? 1.0 : 0.0);
        } else {
            _face->stop();
            _loadingT = loading ? 1 : 0;
            // Stopping the fade by hand does not emit finished(), so the spinner must be stopped
            // here or it would run on unseen.
            if (!loading)
                _spin->stop();
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter sp(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style draws only the button's frame and background. The label is painted below by
        // hand, because it has to fade independently of them.
        option.text.clear();
        option.icon = QIcon();
        sp.drawControl(QStyle::CE_PushButton, option);

        const Palette &p = AppTheme::of(this);
        QPainter &painter = sp;
        painter.setRenderHint(QPainter::Antialiasing);
        if (_loadingT < 1) {
            painter.setOpacity(1 - _loadingT);
            painter.setFont(font());
            painter.setPen(isEnabled()
                               ? p.onPrimary
                               : AppTheme::withOpacity(p.foreground, AppOpacity::textDisabled));
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
        if (_loadingT > 0) {
            painter.setOpacity(_loadingT);
            const QRectF ring(QPointF(width() / 2.0 - 10, height() / 2.0 - 10), QSizeF(20, 20));
            painter.setPen(QPen(AppTheme::withOpacity(p.gold, 0.22), 2.2));
            painter.drawEllipse(ring);
            QPen arc(p.gold, 2.2);
            arc.setCapStyle(Qt::RoundCap);
            painter.setPen(arc);
            // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
            // minus sign makes the spinner turn clockwise: at _angle = 90 the 100-degree arc
            // begins at six o'clock.
            painter.drawArc(ring, int(-_angle * 16), 100 * 16);
        }
    }

private:
    QVariantAnimation *_face;
    QVariantAnimation *_spin;
    bool _loading = false;
    qreal _loadingT = 0;
    qreal _angle = 0;
};

// Centred links that wrap onto more lines when the width is short.
class LinkRow : public QWidget {
public:
    LinkRow()
    {
        setObjectName(QStringLiteral("linkRow"));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Takes the link over as a child. _sync() relies on this parent to find the row from the link.
    void add(QWidget *link)
    {
        link->setParent(this);
        _links.append(link);
        relayout();
    }

    // Must be called after a link is shown or hidden: the links are in no layout, so the others
    // would keep their old places.
    void relayout()
    {
        updateGeometry();
        place(width(), true);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // The cast is harmless because place() with apply set to false only measures and moves
        // nothing.
        return const_cast<LinkRow *>(this)->place(width, false);
    }
    // Prefers everything on one line: links of 180 and 220 ask for 400 plus one gap. With no
    // visible link the subtraction would go negative, hence the lower bound of 0.
    QSize sizeHint() const override
    {
        int w = 0;
        for (QWidget *l : visibleLinks())
            w += l->sizeHint().width() + kGap;
        return {std::max(0, w - kGap), heightForWidth(std::max(1, w - kGap))};
    }
    // A width of 1 puts each link on its own line, so the row reserves the height of the fully
    // stacked arrangement.
    QSize minimumSizeHint() const override { return {0, heightForWidth(1)}; }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    static constexpr int kGap = AppMetrics::space4;

    QList<QWidget *> visibleLinks() const
    {
        QList<QWidget *> out;
        // Tests isHidden() and not isVisible(), because links in a card that is not on screen yet
        // still have to be measured.
        for (QWidget *l : _links)
            if (!l->isHidden())
                out.append(l);
        return out;
    }

    // Lays the links out in lines for `width`; returns the height they take.
    int place(int width, bool apply)
    {
        const QList<QWidget *> links = visibleLinks();
        int y = 0;
        for (qsizetype i = 0; i < links.size();) {
            qsizetype end = i;
            int used = 0;
            int lineHeight = 0;
            while (end < links.size()) {
                const QSize s = links[end]->sizeHint();
                const int add = s.width() + (end > i ? kGap : 0);
                // The first link of a line is accepted even when it is wider than the row;
                // otherwise the outer loop would never advance. For 180 and 220 in a width of 300,
                // the second moves to a new line.
                if (end > i && used + add > width)
                    break;
                used += add;
                lineHeight = std::max(lineHeight, s.height());
                ++end;
            }
            if (apply) {
                // Centres each line on its own: a 180-wide line in 300 starts at 60. A line wider
                // than the row starts at 0, and its link is cut to the row's width.
                int x = std::max(0, (width - used) / 2);
                for (qsizetype k = i; k < end; ++k) {
                    const QSize s = links[k]->sizeHint();
                    links[k]->setGeometry(x, y + (lineHeight - s.height()) / 2,
                                          std::min(s.width(), width), s.height());
                    x += s.width() + kGap;
                }
            }
            y += lineHeight;
            i = end;
        }
        return y;
    }

    QList<QWidget *> _links;
};

QPushButton *textLink(const QString &text, const QString &name)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(b, ButtonVariant::Text);
    return b;
}

} // namespace

LoginScreen::LoginScreen(QWidget *parent, Form form)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loginScreen"));
    // Comes before any child is built, since the builders read their colours through
    // AppTheme::of(this) at creation.
    AppTheme::pin(this, ThemeMode::Dark);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _formAllowed = form == Form::WithScreen;
    if (_formAllowed)
        _buildForm();
}

void LoginScreen::showForm()
{
    // Repeated calls, and calls on a screen that got its form at construction, end here.
    if (std::exchange(_formAllowed, true))
        return;
    update(); // the monogram
    // If no frame has been painted yet this does nothing, and the first paintEvent() queues the
    // form instead.
    _queueForm();
}

// Called from both showForm() and paintEvent(), whichever completes the conditions last. The
// queued flag is tested at the end, so it is set only when the build is really posted, and the
// build is posted once.
void LoginScreen::_queueForm()
{
    // Built once the first frame is on screen: the form would not show in it anyway, since
    // its entrance begins fully transparent.
    if (_formAllowed && !_emailField && _painted && !std::exchange(_formQueued, true))
        QMetaObject::invokeMethod(this, &LoginScreen::_buildForm, Qt::QueuedConnection);
}

// Creates the two fields and their connections once, then leaves the surrounding layout to
// ResponsiveHost. The fields double as the "already built" mark, which matters because preview()
// can get here before a queued call does.
void LoginScreen::_buildForm()
{
    if (_emailField)
        return; // built already
    _emailField = new BvTextField(QStringLiteral("Correo electrónico"), QStringLiteral("mail"));
    _emailField->setObjectName(QStringLiteral("emailInput"));
    _emailCtrl = _emailField->lineEdit();
    _emailCtrl->setObjectName(QStringLiteral("emailField"));
    _emailCtrl->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                    Qt::ImhNoPredictiveText);

    _passwordField = new BvTextField(QStringLiteral("Contraseña"), QStringLiteral("lock"));
    _passwordField->setObjectName(QStringLiteral("passwordInput"));
    _passwordCtrl = _passwordField->lineEdit();
    _passwordCtrl->setObjectName(QStringLiteral("passwordField"));
    auto *eye = new QToolButton;
    eye->setObjectName(QStringLiteral("obscureToggle"));
    eye->setCursor(Qt::PointingHandCursor);
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIconSize(QSize(20, 20));
    connect(eye, &QToolButton::clicked, this, [this] { _setObscure(!_obscure); });
    _passwordField->setTrailing(eye);
    // Must follow setTrailing(), since _setObscure() puts the icon on the field's trailing button.
    _setObscure(true);
    // The task is not awaited: _login() runs on by itself after its first suspension and guards
    // against the screen's destruction.
    connect(_passwordCtrl, &QLineEdit::returnPressed, this, [this] { _login(); });

    // Both fields live as long as the screen and move into each new card. Until the first
    // card takes them they have no parent, so showing the screen does not work out their
    // style for a place they are about to leave.

    auto *host = new ui::ResponsiveHost(
        [this](bool narrow, QWidget *parent) { return _build(narrow, parent); });
    layout()->addWidget(host);
    if (isVisible()) {
        // Given its place first, so that its first build is for the real width.
        layout()->activate();
        host->show();
    }
}

LoginScreen::~LoginScreen()
{
    // Fields no card took are not among the screen's children.
    for (BvTextField *field : {_emailField, _passwordField})
        if (field && !field->parent())
            delete field;
}

// Builds the form at once if needed, then puts the given state in place without animation and
// without contacting any service.
void LoginScreen::preview(const Preview &state)
{
    _formAllowed = true;
    _buildForm();
    modoPortal = state.modoPortal;
    _emailCtrl->setText(state.email);
    _passwordCtrl->setText(state.password);
    _error = state.error;
    _loading = state.loading;
    _sync(false);
}

void LoginScreen::paintEvent(QPaintEvent *)
{
    // Recorded before _queueForm(), which would otherwise refuse to queue on the very first frame.
    _painted = true;
    _queueForm();
    const Palette &p = AppTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), p.background);

    // For a 1000 × 800 screen the glow reaches 620 around (40, 16), so after clipping only the
    // top-left 660 × 636 pixels are filled with the gradient.
    const qreal reach = std::max(width(), height()) * 0.62;
    const QPointF centre(width() * 0.04, height() * 0.02);
    QRadialGradient glow(centre, reach);
    glow.setColorAt(0, AppTheme::withOpacity(p.gold, 0.17));
    glow.setColorAt(0.45, AppTheme::withOpacity(p.gold, AppOpacity::decor));
    glow.setColorAt(1, AppTheme::withOpacity(p.gold, AppOpacity::clear));
    // Clear beyond its reach: only the square around it is filled.
    const QRectF lit = QRectF(centre - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach));
    painter.fillRect(lit.intersected(rect()), glow);

    if (!_formAllowed)
        return; // its font may not be registered yet
    // The monogram, partly beyond the bottom-right corner.
    const bool narrow = isMobileWidth(width());
    const QFont font =
        AppText::display(p.gold, narrow ? AppTextSize::monogram : AppTextSize::monogramWide, 4)
            .font();
    const QFontMetricsF fm(font);
    const QString mono = QStringLiteral("BV");
    const QRectF ink = fm.tightBoundingRect(mono);
    // Places the ink and not the text box: the drawn shape extends past the right edge by 16 % of
    // its width and past the bottom by 20 % of its height, whatever bearings the font has.
    const QPointF origin(width() - ink.right() + ink.width() * 0.16,
                         height() - ink.bottom() + ink.height() * 0.20);
    painter.setFont(font);
    painter.setPen(AppTheme::withOpacity(p.gold, AppOpacity::decor));
    painter.drawText(origin, mono);
}

// Called by ResponsiveHost with the layout to build. What the user typed survives because the
// fields are moved over, and the tab, error and busy state are restored from the screen's members.
QWidget *LoginScreen::_build(bool narrow, QWidget *parent)
{
    // Drops the pointers to the previous card first, so that _sync() cannot address it while the
    // new one is being put together.
    _card = {};
    auto *root = new QWidget(parent);
    root->setObjectName(narrow ? QStringLiteral("narrowLayout") : QStringLiteral("wideLayout"));

    if (narrow) {
        auto *content = new QWidget;
        auto *outer = new QHBoxLayout(content);
        // The card carries 18 pixels of shadow room inside its geometry, so 2 pixels of margin are
        // enough for a visible distance of 20. The other spacings next to the card subtract
        // kShadow for the same reason.
        outer->setContentsMargins(20 - kShadow, 24, 20 - kShadow, 16);
        outer->setSpacing(0);
        auto *column = new QWidget;
        // Up to 476 wide, of which 440 is the visible card.
        column->setMaximumWidth(kNarrowColumn + 2 * kShadow);
        column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *col = new QVBoxLayout(column);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addStretch(1);
        col->addWidget(_entrance(_miniHero()));
        col->addSpacing(22 - kShadow);
        col->addWidget(_entrance(_formCard(true), 1.4));
        col->addSpacing(14 - kShadow);

        TextStyle caption;
        caption.size = AppTextSize::footnote;
        caption.color = AppTheme::withOpacity(AppTheme::of(this).muted, AppOpacity::textFaint);
        auto *host =
            styledLabel(QUrl(AuthService::instance().baseUrl()).host(), caption, Qt::AlignHCenter);
        host->setObjectName(QStringLiteral("hostCaption"));
        col->addWidget(host);
        col->addStretch(1);

        outer->addStretch(1);
        // The large factor gives the column practically all the width until it reaches its
        // maximum; from there the two stretches share the rest and centre it.
        outer->addWidget(column, 1000);
        outer->addStretch(1);

        auto *layout = new QVBoxLayout(root);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = scrollArea();
        // The scroll area joins the layout before it gets its content, the order that setContent()
        // expects. The wide branch does the same.
        layout->addWidget(scroll);
        setContent(scroll, content);
    } else {
        auto *row = new QHBoxLayout(root);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(_entrance(_editorialPanel()), 1);
        row->addWidget(new BvDivider(DividerRole::Outline, 1.0, Qt::Vertical));

        auto *content = new QWidget;
        auto *col = new QVBoxLayout(content);
        col->setContentsMargins(32 - kShadow, 32 - kShadow, 32 - kShadow, 32 - kShadow);
        col->setSpacing(0);
        col->addStretch(1);
        col->addWidget(_entrance(_formCard(false), 1.4));
        col->addStretch(1);
        auto *scroll = scrollArea();
        scroll->setObjectName(QStringLiteral("formColumn"));
        scroll->setFixedWidth(kWideColumn);
        row->addWidget(scroll);
        setContent(scroll, content);
    }
    // Brings the fresh card to the current state without transitions, so a layout switch during a
    // sign-in shows the spinner straight away.
    _sync(false);
    return root;
}

QWidget *LoginScreen::_editorialPanel()
{
    const Palette &p = AppTheme::of(this);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("editorialPanel"));
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(64, 56, 48, 56);
    col->setSpacing(0);
    col->addWidget(logo(84, Qt::AlignLeft | Qt::AlignVCenter), 0, Qt::AlignLeft);
    // This stretch and the one at the end share the free height, which centres the text block
    // below the logo.
    col->addStretch(1);
    col->addWidget(
        styledLabel(kOverlineBrand, AppText::overline(p.gold, AppTextSize::overlineLarge)));
    col->addSpacing(20);
    col->addWidget(new Headline(AppTextSize::headlineHero, 2.0, Qt::AlignLeft));
    col->addSpacing(30);

    auto *line = new QHBoxLayout;
    line->setSpacing(16);
    auto *bar = new BvDivider(DividerRole::Gold);
    bar->setFixedSize(36, 2);
    line->addWidget(bar, 0, Qt::AlignVCenter);
    auto *ciudad = styledLabel(ciudadAgencia() + QStringLiteral(" · Colombia"),
                               AppText::editorial(p.muted, AppTextSize::editorialHero));
    ciudad->setObjectName(QStringLiteral("ciudad"));
    line->addWidget(ciudad, 1);
    col->addLayout(line);
    col->addStretch(1);
    return panel;
}

QWidget *LoginScreen::_miniHero()
{
    const Palette &p = AppTheme::of(this);
    auto *hero = new QWidget;
    hero->setObjectName(QStringLiteral("miniHero"));
    auto *col = new QVBoxLayout(hero);
    // Matches the shadow room at the card's sides, so the hero's text lines up with the visible
    // card and not with its outer geometry.
    col->setContentsMargins(kShadow, 0, kShadow, 0);
    col->setSpacing(0);
    col->addWidget(logo(68, Qt::AlignCenter));
    col->addSpacing(16);
    col->addWidget(styledLabel(kOverlineBrand, AppText::overline(p.gold), Qt::AlignHCenter));
    col->addSpacing(10);
    col->addWidget(new Headline(AppTextSize::headline, 1.8, Qt::AlignHCenter));
    return hero;
}

// The value is the mode that the tab selects: true for the portal, false for the staff.
QWidget *LoginScreen::_audienciaTab(const QString &label, bool value)
{
    auto *tab = new AudienceTab(label);
    tab->setObjectName(value ? QStringLiteral("tabPortal") : QStringLiteral("tabEquipo"));
    connect(tab, &QAbstractButton::clicked, this, [this, value] { _setModoPortal(value); });
    return tab;
}

// Builds the card around the existing fields and stores in _card the widgets that _sync() updates
// later. Texts and visibility that depend on the mode are left to _sync(), so they are not right
// until it has run.
QWidget *LoginScreen::_formCard(bool compact)
{
    const Palette &p = AppTheme::of(this);
    auto *card = new FormCard;
    auto *col = new QVBoxLayout(card);
    const int pad = compact ? 20 : 32;
    col->setContentsMargins(kShadow + pad, kShadow + pad, kShadow + pad, kShadow + pad);
    col->setSpacing(0);

    auto *strip = new TabStrip;
    _card.tabEquipo = _audienciaTab(QStringLiteral("EQUIPO"), false);
    _card.tabPortal = _audienciaTab(QStringLiteral("MODELOS & ESTUDIANTES"), true);
    strip->layout()->addWidget(_card.tabEquipo);
    strip->layout()->addWidget(_card.tabPortal);
    col->addWidget(strip);
    col->addSpacing(compact ? 20 : 28);

    _card.overline = styledLabel(QString(), AppText::overline());
    _card.overline->setObjectName(QStringLiteral("cardOverline"));
    col->addWidget(_card.overline);
    col->addSpacing(8);
    auto *title = styledLabel(QStringLiteral("Iniciar sesión"),
                              AppText::display(p.foreground, AppTextSize::banner));
    title->setObjectName(QStringLiteral("cardTitle"));
    col->addWidget(title);
    col->addSpacing(compact ? 14 : 20);

    // Adding the shared fields moves them here from the previous card, if there was one; from then
    // on they are children of this card.
    col->addWidget(_emailField);
    col->addSpacing(12);
    col->addWidget(_passwordField);

    auto *errorBox = new ErrorBox;
    _card.errorBox = errorBox;
    // No spacing before the box: it brings its own gap, which grows and vanishes with the error.
    col->addWidget(errorBox);
    col->addSpacing(20);

    auto *submit = new SubmitButton(QStringLiteral("Entrar"));
    _card.submit = submit;
    connect(submit, &QPushButton::clicked, this, [this] { _login(); });
    col->addWidget(submit);
    col->addSpacing(10);

    auto *links = new LinkRow;
    _card.recuperar =
        textLink(QStringLiteral("¿Olvidaste tu contraseña?"), QStringLiteral("recuperarLink"));
    _card.invitacion =
        textLink(QStringLiteral("Tengo un código de invitación"), QStringLiteral("invitacionLink"));
    TextStyle linkFont;
    linkFont.size = AppTextSize::body;
    linkFont.weight = 600;
    for (QPushButton *link : {_card.recuperar.data(), _card.invitacion.data()}) {
        // The first arg() call fills %1 to %3 in one pass. The next two then replace the lowest
        // marker left, %4 and after it %5, so the order of the calls matters.
        link->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: %4px %5px; %3 }"
                                           "QPushButton:disabled { color: %2; }")
                                .arg(AppTheme::css(p.gold),
                                     AppTheme::css(AppTheme::withOpacity(p.foreground, 0.30)),
                                     linkFont.css())
                                .arg(AppMetrics::space8)
                                .arg(kLinkPaddingH));
        links->add(link);
    }
    connect(_card.recuperar, &QPushButton::clicked, this, [this] { _abrirRecuperar(false); });
    connect(_card.invitacion, &QPushButton::clicked, this, [this] { _abrirRecuperar(true); });
    col->addWidget(links);
    col->addSpacing(8);

    auto *note = new QHBoxLayout;
    note->setSpacing(8);
    note->addStretch(1);
    auto *shield = new QLabel;
    shield->setPixmap(AppIcons::icon(QStringLiteral("shield"), p.gold).pixmap(15, 15));
    note->addWidget(shield, 0, Qt::AlignVCenter);
    const TextStyle noteStyle = AppText::style(TextRole::BodySmall, p);
    auto *noteText =
        styledLabel(QStringLiteral("Tu sesión queda guardada en este equipo"), noteStyle);
    // Between two stretches a wrapping label could settle for a narrower width and break;
    // unwrapped, the note keeps to one line.
    noteText->setWordWrap(false);
    noteText->setObjectName(QStringLiteral("sessionNote"));
    note->addWidget(noteText, 0, Qt::AlignVCenter);
    note->addStretch(1);
    col->addLayout(note);

    auto *primeraVez = new QWidget;
    primeraVez->setObjectName(QStringLiteral("primeraVez"));
    auto *block = new QVBoxLayout(primeraVez);
    // The 22 pixels above the divider belong to the block, so hiding it for the staff tab removes
    // the gap as well.
    block->setContentsMargins(0, 22, 0, 0);
    block->setSpacing(0);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    block->addWidget(divider);
    block->addSpacing(20);
    block->addWidget(
        styledLabel(QStringLiteral("¿PRIMERA VEZ AQUÍ?"), AppText::overline(), Qt::AlignHCenter));
    block->addSpacing(12);
    auto *activar = new QPushButton(AppIcons::icon(QStringLiteral("badge"), p.foreground),
                                    QStringLiteral("Activa tu cuenta con tu documento"));
    activar->setObjectName(QStringLiteral("activarButton"));
    activar->setCursor(Qt::PointingHandCursor);
    activar->setIconSize(QSize(18, 18));
    activar->setMinimumHeight(46);
    AppTheme::setButtonVariant(activar, ButtonVariant::Outlined);
    connect(activar, &QPushButton::clicked, this, [this] { _abrirPrimerIngreso(); });
    block->addWidget(activar);
    _card.primeraVez = primeraVez;
    _card.activar = activar;
    col->addWidget(primeraVez);

    if (!compact) {
        col->addSpacing(26);
        auto *closing =
            styledLabel(QStringLiteral("El primer paso hacia la pasarela."),
                        AppText::editorial(p.muted, AppTextSize::editorialLarge), Qt::AlignHCenter);
        closing->setObjectName(QStringLiteral("closingLine"));
        col->addWidget(closing);
    }
    return card;
}

// The factor lengthens the animation and does not postpone it: 1.4 makes 910 ms instead of 650, so
// the card settles after the hero although both start when shown. The Entrance object belongs to
// the part, so no pointer to it is kept.
QWidget *LoginScreen::_entrance(QWidget *part, qreal delayFactor)
{
    new Entrance(part, int(std::lround(kEntranceMs * delayFactor)));
    return part;
}

// The one place where state reaches the card; methods that change modoPortal, _error or _loading
// call it afterwards. Each pointer is checked, since it can run when no card exists.
void LoginScreen::_sync(bool animate)
{
    // The casts in this method are unchecked. They hold because _formCard() fills these pointers
    // with exactly these classes, so a change of widget there needs a change here.
    if (auto *t = static_cast<AudienceTab *>(_card.tabEquipo.data()))
        t->setSelected(!modoPortal, animate);
    if (auto *t = static_cast<AudienceTab *>(_card.tabPortal.data()))
        t->setSelected(modoPortal, animate);
    if (_card.overline)
        _card.overline->setText(modoPortal ? QStringLiteral("MI BRIVANA")
                                           : QStringLiteral("PANEL DE CONTROL"));
    if (auto *box = static_cast<ErrorBox *>(_card.errorBox.data()))
        box->setError(_error, animate);
    if (auto *b = static_cast<SubmitButton *>(_card.submit.data()))
        b->setLoading(_loading, animate);
    if (_card.recuperar)
        _card.recuperar->setEnabled(!_loading);
    if (_card.invitacion) {
        _card.invitacion->setEnabled(!_loading);
        _card.invitacion->setVisible(!modoPortal);
        // The invitation link exists for the staff tab only. Hiding it does not move its
        // neighbour, so the row is told to centre what is left.
        if (auto *row = static_cast<LinkRow *>(_card.invitacion->parentWidget()))
            row->relayout();
    }
    if (_card.primeraVez)
        _card.primeraVez->setVisible(modoPortal);
    if (_card.activar)
        _card.activar->setEnabled(!_loading);
}

// Checks both fields before answering, so both messages can appear at once. A field that passes
// gets an empty message, which replaces the one from an earlier attempt. The address test only
// looks for an "@"; blanks alone fail it as invalid, not as empty.
bool LoginScreen::_validate()
{
    const QString email = _emailCtrl->text();
    QString emailMessage;
    if (email.isEmpty())
        emailMessage = QStringLiteral("Ingresa tu correo");
    else if (!email.contains(u'@'))
        emailMessage = QStringLiteral("Correo inválido");
    const QString passwordMessage =
        _passwordCtrl->text().isEmpty() ? QStringLiteral("Ingresa tu contraseña") : QString();
    _emailField->setMessage(emailMessage);
    _passwordField->setMessage(passwordMessage);
    return emailMessage.isEmpty() && passwordMessage.isEmpty();
}

// Passing none closes the error box with its animation.
void LoginScreen::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _sync(true);
}

// Drops the current error as well, since it belongs to an attempt made with the other audience.
// What was typed in the fields stays.
void LoginScreen::_setModoPortal(bool portal)
{
    modoPortal = portal;
    _error.reset();
    _sync(true);
}

// Keeps the flag, the echo mode and the icon together. The icon shows what a click will do: the
// plain eye while the password is masked.
void LoginScreen::_setObscure(bool obscure)
{
    _obscure = obscure;
    _passwordCtrl->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    if (QToolButton *eye = _passwordField->trailing())
        eye->setIcon(AppIcons::icon(obscure ? QStringLiteral("visibility")
                                            : QStringLiteral("visibility_off"),
                                    AppTheme::of(this).muted));
}

// Runs one sign-in from validation to the change of route. Failures of either service end as a
// text in _error, so both branches share the same ending. The address is trimmed, while the
// password is sent exactly as typed.
QCoro::Task<void> LoginScreen::_login()
{
    // One sign-in at a time: Enter in the password field lands here too.
    if (_loading)
        co_return;
    if (!_validate())
        co_return;
    // The screen can be destroyed while a request is pending, so each await is followed by a check
    // of this pointer before any member is used.
    QPointer self(this);
    _loading = true;
    _error.reset();
    _sync(true);

    // The tab is read once: switching it while the request runs changes nothing here.
    const bool portal = modoPortal;
    const QString email = _emailCtrl->text().trimmed();
    const QString password = _passwordCtrl->text();
    std::optional<QString> failure;
    if (portal) {
        const json::Object r = co_await PortalAuthService::instance().login(email, password);
        if (!self)
            co_return;
        if (!json::isTrue(r, "ok"))
            failure = json::errorText(r, QStringLiteral("No se pudo iniciar sesión"));
    } else {
        const LoginResult r = co_await AuthService::instance().login(email, password);
        if (!self)
            co_return;
        if (!r.success)
            failure = r.message;
    }
    // Cleared on success too, so the form is usable again if the screen stays in place.
    _loading = false;
    _error = failure;
    _sync(true);
    if (failure)
        co_return;
    // The root may have replaced this route already when the session changed; the shell is
    // built only while this screen is still a route.
    auto *nav = ui::Navigator::of(this);
    // Without this check, a root that has already moved on would get a second shell on top of its
    // own.
    if (!nav || !nav->contains(this))
        co_return;
    irAlInicio(this, portal ? Home::Portal : Home::Staff);
}

// Opens the recovery screen, or its invitation variant, with the address typed so far; an empty
// field is passed as none. The coroutine then waits until that route is closed.
QCoro::Task<void> LoginScreen::_abrirRecuperar(bool invitacion)
{
    auto *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    QPointer self(this);
    const QString typed = _emailCtrl->text().trimmed();
    const std::optional<QString> correo =
        typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    const QVariant result =
        co_await nav->push(new RecuperarPasswordScreen(modoPortal, invitacion, correo));
    if (!self)
        co_return;
    // Only a text result is taken as the address to sign in with. Any other result, such as none
    // after going back, leaves the form as it was.
    if (result.metaType().id() != QMetaType::QString)
        co_return;
    _emailCtrl->setText(result.toString());
    // The password typed earlier is dropped along with the old error, so the user enters one for
    // the address just returned.
    _passwordCtrl->clear();
    _setError(std::nullopt);
}

// Nothing is awaited here, so the form does not change when that screen closes.
void LoginScreen::_abrirPrimerIngreso()
{
    if (auto *nav = ui::Navigator::of(this))
        nav->pushDetached(new PrimerIngresoScreen);
}

} // namespace brivana
