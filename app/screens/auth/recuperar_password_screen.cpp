/*
 * Leads a user through resetting a password, or activating an access by invitation, in three steps
 * on one card: e-mail, code and new password. The three step views are built up front and _paso
 * picks the one shown; an invitation opens on the second. Buttons, Enter and a complete code start
 * coroutines that set _loading, await the reply and then change _paso, _error or _info. State
 * changes end in _refrescar, which copies the state into the widgets. The screen may be destroyed
 * during an await, so these coroutines test a QPointer before they touch a member again.
 */
#include "screens/auth/recuperar_password_screen.h"

#include "services/auth_service.h"
#include "services/portal_auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "theme/styled_text.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/persona_opciones.h"
#include "widgets/bv_text_field.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>

namespace brivana {

namespace {

// Sets the validator's limit, the length that sends the code by itself and the check in
// _validarCodigo. The texts on screen spell out "6 dígitos", so they must change together with it.
constexpr int kCodigoLargo = 6;
// Used twice: as the letter spacing of the code and as the left margin that balances it, so the
// digits stay centred if it changes.
constexpr int kCodigoTracking = 14;
// Counted in ticks of _timer, not in seconds; the label reads as seconds only while _tickInterval
// is one second.
constexpr int kCuentaInicial = 60;
// Shared by the strength score and the check in _guardar. The explanation of the last step and the
// error text write the 8 out by hand.
constexpr int kMinPassword = 8;
constexpr int kAnchoMaximo = 440;
constexpr int kMensajesMs = 200;

const QString kCorreoInvalido = QStringLiteral("Escribe un correo válido");

// The reply's value as text; none when the key is missing or null.
std::optional<QString> textoDe(const json::Object &reply, std::string_view key)
{
    const json::Value *v = reply.if_contains(key);
    if (!v || v->is_null())
        return std::nullopt;
    return json::text(*v);
}

TextStyle estilo(qreal size, int weight, const QColor &color, qreal lineHeight = 0,
                 qreal letterSpacing = 0)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    s.lineHeight = lineHeight;
    s.letterSpacing = letterSpacing;
    return s;
}

// Digits only (typed or pasted, anything else dropped), and only the first `max` of them.
class SoloDigitos : public QValidator {
public:
    // The parent owns the validator; the screen passes the code field itself, since QLineEdit does
    // not take ownership of its validator.
    SoloDigitos(int max, QObject *parent)
        : QValidator(parent)
        , _max(max)
    {}
    // Rewrites the input in place instead of rejecting it, so a pasted code with separators still
    // works. With the limit at 6, "12-34 567" becomes "1234567" and then "123456"; a cursor at the
    // end, position 9, has 7 digits before it and is held to 6.
    State validate(QString &input, int &pos) const override
    {
        QString digits;
        int cursor = 0;
        for (int i = 0; i < input.size(); ++i) {
            if (input[i] >= QLatin1Char('0') && input[i] <= QLatin1Char('9')) {
                digits += input[i];
                // Only the kept characters to the left of the cursor count, so the cursor stays
                // beside the same digit when the others vanish.
                if (i < pos)
                    ++cursor;
            }
        }
        digits.truncate(_max);
        input = digits;
        pos = std::min(cursor, int(digits.size()));
        // Short and empty texts are acceptable as well. QLineEdit emits returnPressed only for
        // acceptable input, so Enter on three digits still reaches _validarCodigo, which then
        // explains the required length.
        return Acceptable;
    }

private:
    int _max;
};

// Wrapped plain text drawn in a TextStyle, line height included (QLabel has none).
class Texto : public QLabel {
public:
    Texto(const QString &text, const TextStyle &style, QWidget *parent = nullptr)
        : QLabel(text, parent)
        , _style(style)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
    }
    // Lets layouts ask for the height at the width they really give; the wrapped text would
    // otherwise be cut or leave a gap.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounded up, because a fraction of a pixel lost here could clip the last line.
        return int(std::ceil(StyledText(text(), _style).heightForWidth(width)));
    }
    QSize sizeHint() const override
    {
        // The extra pixel makes up for the cut to int, so a short text does not wrap at its own
        // natural width. Longer texts are capped at 360 and wrap from there.
        const int w = std::min<int>(int(StyledText(text(), _style, 1).naturalWidth()) + 1, 360);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(360)}; }

protected:
    // Replaces QLabel's own painting but still reads text(), so setText() from outside works as on
    // a plain label.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        StyledText(text(), _style).paint(p, QRectF(contentsRect()));
    }

private:
    TextStyle _style;
};

// The strength score: one point each for the length, both letter cases, a digit and any
// other character (accented letters and spaces included).
int puntajeFuerza(const QString &password)
{
    bool upper = false, lower = false, digit = false, other = false;
    for (const QChar c : password) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            upper = true;
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            lower = true;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else
            other = true;
    }
    return int(password.size() >= kMinPassword) + int(upper && lower) + int(digit) + int(other);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// A full-width button that shows a small spinner instead of its label while a request runs.
class RecuperarPasswordScreen::BotonCarga : public QPushButton {
public:
    BotonCarga(const QString &label, QWidget *parent = nullptr)
        : QPushButton(label, parent)
        , _label(label)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        // About 60 steps a second at 9 degrees each: a full turn takes 40 ticks, or 640 ms.
        _spin.setInterval(16);
        connect(&_spin, &QTimer::timeout, this, [this] {
            _angle = (_angle + 9) % 360;
            update();
        });
    }

    // Safe to call on every refresh: without a change it returns at once, so a running spinner is
    // not restarted. The label is kept in _label because the button's own text is emptied while
    // loading.
    void setLoading(bool on)
    {
        if (on == _loading)
            return;
        _loading = on;
        setText(on ? QString() : _label);
        setEnabled(!on);
        on ? _spin.start() : _spin.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class draws the button's background first, with no text while loading, and the
        // arc goes on top.
        QPushButton::paintEvent(event);
        if (!_loading)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppTheme::of(this).gold, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        const QRectF arc(width() / 2.0 - 9, height() / 2.0 - 9, 18, 18);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. At _angle 0
        // the arc starts at twelve (90 * 16) and runs three quarters of a turn clockwise; a
        // growing _angle moves the start clockwise.
        p.drawArc(arc.adjusted(1, 1, -1, -1), (90 - _angle) * 16, -270 * 16);
    }

private:
    QString _label;
    bool _loading = false;
    QTimer _spin;
    int _angle = 0;
};

// ---------------------------------------------------------------------------------------------
// Three steps side by side, each a circle over its label: done, current, or still ahead.
class RecuperarPasswordScreen::IndicadorPasos : public QWidget {
public:
    explicit IndicadorPasos(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("pasos"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void setPaso(int paso)
    {
        if (paso == _paso)
            return;
        _paso = paso;
        // Mirrors the step in a dynamic property, so it can be read from outside without access to
        // this private class.
        setProperty("paso", paso);
        update();
    }

    QSize sizeHint() const override
    {
        // The label's height comes from an empty line in the label style, so it depends on the
        // font and not on any one text.
        return {300,
                kCircle + kGap + int(std::ceil(StyledText(QString(), _labelStyle({})).lineBox()))};
    }
    QSize minimumSizeHint() const override { return {180, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        static const std::array<QString, 3> labels{
            QStringLiteral("CORREO"), QStringLiteral("CÓDIGO"), QStringLiteral("CONTRASEÑA")};
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal column = width() / 3.0;
        for (int i = 0; i < 3; ++i) {
            const bool done = i < _paso;
            const bool current = i == _paso;
            // Inset by half the 1.5 pen width, so the outline stays inside the 28 pixel circle
            // box. In a width of 300 each column is 100 wide, and the first circle runs from x
            // 36.75 to 63.25.
            const QRectF circle(column * i + column / 2 - kCircle / 2.0 + 0.75, 0.75, kCircle - 1.5,
                                kCircle - 1.5);
            p.setPen(QPen(done || current ? pal.gold : pal.outline, 1.5));
            p.setBrush(done || current ? QBrush(pal.gold) : QBrush(Qt::NoBrush));
            p.drawEllipse(circle);
            if (done) {
                const QPointF c = circle.center();
                QPainterPath tick;
                tick.moveTo(c + QPointF(-5, 0.2));
                tick.lineTo(c + QPointF(-1.6, 3.6));
                tick.lineTo(c + QPointF(5, -3.2));
                p.setPen(QPen(pal.background, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
                p.drawPath(tick);
            } else {
                TextStyle number =
                    estilo(AppTextSize::meta, 700, current ? pal.background : pal.muted);
                p.setFont(number.font());
                p.setPen(number.color);
                p.drawText(circle, Qt::AlignCenter, QString::number(i + 1));
            }
            const TextStyle label = _labelStyle(current ? pal.lightGold : pal.muted);
            StyledText(labels[std::size_t(i)], label, 1, Qt::AlignHCenter)
                .paint(p, QRectF(column * i, kCircle + kGap, column, height() - kCircle - kGap));
        }
    }

private:
    static constexpr int kCircle = 28;
    static constexpr int kGap = AppMetrics::space8;

    static TextStyle _labelStyle(const QColor &color)
    {
        return estilo(AppTextSize::badge, 600, color, 0, 0.5);
    }

    // No valid step, so the first setPaso(0) counts as a change and sets the property too.
    int _paso = -1;
};

// ---------------------------------------------------------------------------------------------
// The strength meter: a thin rounded bar filled to score / 4 and the level's name after it.
class RecuperarPasswordScreen::MedidorFuerza : public QWidget {
public:
    explicit MedidorFuerza(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("fuerza"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The height is fixed even when nothing is drawn, so the button below does not jump at the
        // first character.
        setFixedHeight(18);
    }

    void setPassword(const QString &password)
    {
        const bool empty = password.isEmpty();
        // Emptiness is kept apart from the score, because a short password can also score 0: "abc"
        // shows the bar and a label, an empty field shows neither.
        const int score = empty ? 0 : puntajeFuerza(password);
        if (empty == _empty && score == _score)
            return;
        _empty = empty;
        _score = score;
        // An invalid QVariant removes the dynamic property, so an empty field has no score at all
        // instead of a 0.
        setProperty("score", empty ? QVariant() : QVariant(score));
        setAccessibleName(empty ? QString() : _etiqueta());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_empty)
            return;
        const Palette &pal = AppTheme::of(this);
        const QColor color = _color(pal);
        const StyledText label(_etiqueta(), estilo(AppTextSize::meta, 600, color), 1);
        const qreal labelWidth = label.naturalWidth() + 1;
        // The label takes its natural width and the bar gets the rest, less a gap of 12. With a
        // width of 392 and a label of 60, the bar is 392 - 61 - 12 = 319 wide; a score of 3 fills
        // 239.25 of it. A very narrow widget gives a bar of 0, not a negative width.
        const qreal barWidth = std::max<qreal>(0, width() - labelWidth - 12);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF bar(0, height() / 2.0 - 2.5, barWidth, 5);
        p.setBrush(pal.outline);
        p.drawRoundedRect(bar, 2.5, 2.5);
        if (_score > 0) {
            p.setBrush(color);
            p.drawRoundedRect(QRectF(bar.topLeft(), QSizeF(barWidth * _score / 4.0, 5)), 2.5, 2.5);
        }
        const qreal box = label.lineBox();
        label.paint(p, QRectF(barWidth + 12, (height() - box) / 2, labelWidth, box));
    }

private:
    QString _etiqueta() const
    {
        static const std::array<QString, 4> labels{QStringLiteral("Muy corta"),
                                                   QStringLiteral("Débil"), QStringLiteral("Buena"),
                                                   QStringLiteral("Fuerte")};
        return labels[std::size_t(_nivel())];
    }
    QColor _color(const Palette &p) const
    {
        const std::array<QColor, 4> colors{p.error, p.warning, p.gold, p.success};
        return colors[std::size_t(_nivel())];
    }
    // Folds five scores into the four labels and colours: 0 and 1 give index 0, 2 gives 1, 3 gives
    // 2 and 4 gives 3. The clamp also keeps the array index valid for a score of 0.
    int _nivel() const { return std::clamp(_score - 1, 0, 3); }

    bool _empty = true;
    int _score = 0;
};

// ---------------------------------------------------------------------------------------------
// The red and the gold message boxes under the step; the height follows their appearance and
// disappearance over 200 ms, clipping the boxes while it moves.
class RecuperarPasswordScreen::Mensajes : public QWidget {
public:
    explicit Mensajes(const Palette &pal, QWidget *parent = nullptr)
        : QWidget(parent)
        , _content(new QWidget(this))
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto *layout = new QVBoxLayout(_content);
        layout->setContentsMargins(0, AppMetrics::space16, 0, 0);
        layout->setSpacing(AppMetrics::space12);
        _errorBox = _box(QStringLiteral("errorBox"), QStringLiteral("error"), pal.error, pal.error,
                         &_errorText, QStringLiteral("errorText"));
        _infoBox = _box(QStringLiteral("infoBox"), QStringLiteral("mark_email_read"), pal.gold,
                        pal.lightGold, &_infoText, QStringLiteral("infoText"));
        layout->addWidget(_errorBox);
        layout->addWidget(_infoBox);
        // Hidden explicitly, since the hidden flag of each box is what set() and _objetivo() read
        // as "no message".
        _errorBox->hide();
        _infoBox->hide();

        _anim.setDuration(kMensajesMs);
        _anim.setEasingCurve(QEasingCurve::InOutCubic);
        connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // The layout learns the new height only through updateGeometry(): it asks
            // heightForWidth() again, which returns _alto while the animation runs.
            _alto = v.toInt();
            updateGeometry();
        });
        // By now the animation no longer counts as running, so this last request makes the layout
        // take the height from _objetivo() instead of _alto.
        connect(&_anim, &QVariantAnimation::finished, this, [this] { updateGeometry(); });
    }

    // Each argument shows its box when it has a value and hides it when not; both may show at
    // once. It is called on each refresh, keystrokes and countdown ticks included, so an unchanged
    // pair returns early and lets a running animation finish.
    void set(const std::optional<QString> &error, const std::optional<QString> &info)
    {
        // A change in mid-animation starts from the height now on screen, so the box does not jump
        // to the old end first.
        const int from = _anim.state() == QAbstractAnimation::Running ? _alto : height();
        // isHidden() rather than isVisible(): it tells whether the box itself was hidden, and so
        // holds while the whole screen is not yet shown.
        const bool changed = error.has_value() != !_errorBox->isHidden() ||
                             info.has_value() != !_infoBox->isHidden() ||
                             _errorText->text() != error.value_or(QString()) ||
                             _infoText->text() != info.value_or(QString());
        if (!changed)
            return;
        _errorText->setText(error.value_or(QString()));
        _infoText->setText(info.value_or(QString()));
        _errorBox->setVisible(error.has_value());
        _infoBox->setVisible(info.has_value());
        // The content gets its final height before the animation starts, so the texts do not
        // reflow while the clip moves.
        _place();
        const int to = _objetivo(width());
        // Nothing to animate before the screen is shown or when the height stays the same, as when
        // one short message replaces another. The layout then just measures again.
        if (!isVisible() || width() <= 0 || from == to) {
            _anim.stop();
            updateGeometry();
            return;
        }
        _anim.stop();
        _alto = from;
        _anim.setStartValue(from);
        _anim.setEndValue(to);
        _anim.start();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        return _anim.state() == QAbstractAnimation::Running ? _alto : _objetivo(width);
    }
    QSize sizeHint() const override { return {300, heightForWidth(width() > 0 ? width() : 300)}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override { _place(); }

private:
    int _objetivo(int width) const
    {
        // Without this test the top margin of the layout would still be counted, leaving a gap
        // under the step when there is no message.
        if (_errorBox->isHidden() && _infoBox->isHidden())
            return 0;
        return _content->layout()->totalHeightForWidth(width);
    }
    void _place() { _content->setGeometry(0, 0, width(), _objetivo(width())); }

    QFrame *_box(const QString &name, const QString &icon, const QColor &tone,
                 const QColor &textColor, Texto **text, const QString &textName)
    {
        auto *box = new QFrame;
        box->setObjectName(name);
        // The selector names the box because QLabel is a QFrame too: a bare "QFrame" rule would
        // put a border around the icon and the text inside. The first arg() fills %1 to %3
        // together, and each later one fills the lowest number left, so the radius must come
        // before the border width.
        box->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border: %5px solid %3; "
                           "border-radius: %4px; }")
                .arg(name, AppTheme::css(AppTheme::withOpacity(tone, AppOpacity::tintFaint)),
                     AppTheme::css(AppTheme::withOpacity(tone, AppOpacity::edgeChip)))
                .arg(AppMetrics::fieldRadius)
                .arg(AppMetrics::hairline));
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto *glyph = new QLabel;
        glyph->setFixedSize(18, 18);
        glyph->setPixmap(AppIcons::icon(icon, tone).pixmap(QSize(18, 18), devicePixelRatioF()));
        row->addWidget(glyph, 0, Qt::AlignTop);
        *text = new Texto(QString(), estilo(AppTextSize::body, 500, textColor, 1.38));
        (*text)->setObjectName(textName);
        row->addWidget(*text, 1);
        return box;
    }

    QWidget *_content;
    QFrame *_errorBox;
    QFrame *_infoBox;
    Texto *_errorText = nullptr;
    Texto *_infoText = nullptr;
    QVariantAnimation _anim;
    int _alto = 0;
};

// ---------------------------------------------------------------------------------------------

RecuperarPasswordScreen::RecuperarPasswordScreen(bool modoPortal, bool modoInvitacion,
                                                 std::optional<QString> correoInicial,
                                                 QWidget *parent)
    : QWidget(parent)
    , _modoPortal(modoPortal)
    , _modoInvitacion(modoInvitacion)
    , _paso(modoInvitacion ? 1 : 0)
{
    // Comes before the palette is read: colours from it are written into style sheets and icons
    // once, here and in the builders below, and are not renewed later.
    AppTheme::pin(this, ThemeMode::Dark);
    const Palette &pal = AppTheme::of(this);

    // The fields are made before the step views, which place them in their layouts and decide in
    // which step the e-mail field appears.
    _emailCampo = new BvTextField(QStringLiteral("Correo"), QStringLiteral("alternate_email"));
    _emailCampo->setObjectName(QStringLiteral("emailInput"));
    _emailCtrl = _emailCampo->lineEdit();
    _emailCtrl->setObjectName(QStringLiteral("emailField"));
    _emailCtrl->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                    Qt::ImhNoPredictiveText);
    _emailCtrl->setText(correoInicial.value_or(QString()));

    _codigoCampo = new BvTextField(QString(), QString());
    _codigoCampo->setObjectName(QStringLiteral("codigoInput"));
    _codigoCtrl = _codigoCampo->lineEdit();
    _codigoCtrl->setObjectName(QStringLiteral("codigoField"));
    _codigoCtrl->setAlignment(Qt::AlignCenter);
    _codigoCtrl->setInputMethodHints(Qt::ImhDigitsOnly);
    _codigoCtrl->setValidator(new SoloDigitos(kCodigoLargo, _codigoCtrl));
    _codigoCtrl->setStyleSheet(
        QStringLiteral("QLineEdit { %1 color: %2; }")
            .arg(estilo(AppTextSize::code, 700, pal.lightGold, 0, kCodigoTracking).css(),
                 AppTheme::css(pal.lightGold)));
    // Centring counts the spacing after the last digit too; this evens it out.
    _codigoCtrl->setTextMargins(kCodigoTracking, 0, 0, 0);
    _codigoCampo->setHint(QStringLiteral("••••••"), pal.outline);

    // The character is given as a Unicode code point; 8226 is the bullet, the same sign as in the
    // hint of the code field.
    const QString mask = QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");
    _passwordCampo = new BvTextField(QStringLiteral("Nueva contraseña"), QStringLiteral("lock"));
    _passwordCampo->setObjectName(QStringLiteral("passwordInput"));
    _passwordCtrl = _passwordCampo->lineEdit();
    _passwordCtrl->setObjectName(QStringLiteral("passwordField"));
    _passwordCtrl->setStyleSheet(mask);
    auto *ver = new QToolButton;
    ver->setObjectName(QStringLiteral("verPasswordButton"));
    ver->setCursor(Qt::PointingHandCursor);
    // A click on the eye leaves the cursor in the password field, and Tab goes straight on to the
    // repeat field.
    ver->setFocusPolicy(Qt::NoFocus);
    ver->setIconSize(QSize(20, 20));
    _verPassword = ver;
    _passwordCampo->setTrailing(ver);

    _repetirCampo =
        new BvTextField(QStringLiteral("Repite la contraseña"), QStringLiteral("lock_reset"));
    _repetirCampo->setObjectName(QStringLiteral("repetirInput"));
    _repetirCtrl = _repetirCampo->lineEdit();
    _repetirCtrl->setObjectName(QStringLiteral("repetirField"));
    _repetirCtrl->setStyleSheet(mask);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(_appBar());

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(AppMetrics::space20, AppMetrics::space12, AppMetrics::space20,
                               AppMetrics::space32);
    column->setSpacing(0);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    AppTheme::setSurfaceRole(card, SurfaceRole::Card);
    card->setMaximumWidth(kAnchoMaximo);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *inside = new QVBoxLayout(card);
    inside->setContentsMargins(AppMetrics::space24, AppMetrics::space24, AppMetrics::space24,
                               AppMetrics::space24);
    inside->setSpacing(0);
    _pasos = new IndicadorPasos;
    inside->addWidget(_pasos);
    inside->addSpacing(AppMetrics::space24 + AppMetrics::space4);
    // The builders also create _botones, _reenviar, _fuerza and, at times, _cambiarCorreo, so they
    // must run before the connections below and before the first _refrescar().
    _vistas[0] = _vistaCorreo();
    _vistas[1] = _vistaCodigo();
    _vistas[2] = _vistaPassword();
    for (QWidget *vista : _vistas)
        inside->addWidget(vista);
    _mensajes = new Mensajes(pal);
    _mensajes->setObjectName(QStringLiteral("mensajes"));
    inside->addWidget(_mensajes);

    auto *centre = new QHBoxLayout;
    centre->setSpacing(0);
    centre->addStretch(1);
    // The large stretch gives the card nearly all the width until it reaches its maximum; the two
    // side stretches then share the rest equally. At 320 pixels the sides get less than one each,
    // at 800 the card stays at 440 with 180 on both sides.
    centre->addWidget(card, 1000);
    centre->addStretch(1);
    column->addLayout(centre);
    column->addStretch(1);
    scroll->setWidget(page);
    root->addWidget(scroll, 1);

    // Buttons and Enter. Each operation ignores a call while a request is in flight.
    connect(_emailCtrl, &QLineEdit::textEdited, this, [this] { _refrescar(); });
    // With an invitation the same field sits in the code step, where Enter must not request a new
    // code; hence the test of the step.
    connect(_emailCtrl, &QLineEdit::returnPressed, this, [this] {
        if (_paso == 0)
            _enviarCodigo(false);
    });
    connect(_botones[0], &QPushButton::clicked, this, [this] { _enviarCodigo(false); });
    // textEdited fires for the user's edits and not for setText(), so filling the field from
    // preview() does not send the code.
    connect(_codigoCtrl, &QLineEdit::textEdited, this, &RecuperarPasswordScreen::_codigoEditado);
    connect(_codigoCtrl, &QLineEdit::returnPressed, this, [this] { _validarCodigo(); });
    connect(_botones[1], &QPushButton::clicked, this, [this] { _validarCodigo(); });
    if (_cambiarCorreo) {
        // Only the step and the messages are reset. The typed code stays in its field and a
        // running countdown goes on.
        connect(_cambiarCorreo, &QPushButton::clicked, this, [this] {
            _paso = 0;
            _error.reset();
            _info.reset();
            _refrescar();
        });
    }
    connect(_reenviar, &QPushButton::clicked, this, [this] { _enviarCodigo(true); });
    connect(ver, &QToolButton::clicked, this, [this] {
        _obscure = !_obscure;
        _refrescar();
    });
    connect(_passwordCtrl, &QLineEdit::textEdited, this, [this] { _refrescar(); });
    connect(_repetirCtrl, &QLineEdit::textEdited, this, [this] { _refrescar(); });
    connect(_repetirCtrl, &QLineEdit::returnPressed, this, [this] { _guardar(); });
    connect(_botones[2], &QPushButton::clicked, this, [this] { _guardar(); });

    // The first pass fills what the builders left open, such as the label of _reenviar and the
    // eye's icon. It sets no focus, since the screen is not visible yet.
    _refrescar();
}

RecuperarPasswordScreen::~RecuperarPasswordScreen() = default;

QWidget *RecuperarPasswordScreen::_appBar()
{
    const Palette &pal = AppTheme::of(this);
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    row->setSpacing(AppMetrics::space20);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), pal.foreground));
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    back->setFixedSize(40, 40);
    connect(back, &QToolButton::clicked, this, [this] {
        // Asks the navigator instead of closing the screen directly; without a navigator around
        // the screen the click does nothing.
        if (auto *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    row->addWidget(back);
    auto *title = new QLabel(_modoInvitacion ? QStringLiteral("Activa tu acceso")
                                             : QStringLiteral("Recuperar contraseña"));
    title->setObjectName(QStringLiteral("appBarTitle"));
    title->setTextFormat(Qt::PlainText);
    AppText::setRole(title, TextRole::AppBarTitle);
    row->addWidget(title, 1);
    return bar;
}

RecuperarPasswordScreen::BotonCarga *RecuperarPasswordScreen::_boton(const QString &label,
                                                                     const QString &name)
{
    auto *button = new BotonCarga(label);
    button->setObjectName(name);
    return button;
}

namespace {

// A step's column: title, explanation, then the step's own widgets.
QVBoxLayout *vista(QWidget *into, const Palette &pal, const QString &titulo, QWidget **texto,
                   const QString &explicacion)
{
    auto *v = new QVBoxLayout(into);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto *title = new Texto(titulo, AppText::display(pal.foreground, AppTextSize::sheetTitle));
    title->setObjectName(QStringLiteral("titulo"));
    v->addWidget(title);
    v->addSpacing(AppMetrics::space8);
    auto *text = new Texto(explicacion, estilo(AppTextSize::menu, 400, pal.muted, 1.4));
    v->addWidget(text);
    v->addSpacing(AppMetrics::space20);
    if (texto)
        *texto = text;
    return v;
}

} // namespace

QWidget *RecuperarPasswordScreen::_vistaCorreo()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("vistaCorreo"));
    QVBoxLayout *v =
        vista(w, AppTheme::of(this), QStringLiteral("¿Cuál es tu correo?"), nullptr,
              QStringLiteral("Te enviaremos un código de 6 dígitos para que definas una "
                             "contraseña nueva."));
    // With an invitation the field goes into the code step, as a widget can sit in one layout
    // only. The view and its button are built in both cases, because the constructor and
    // _refrescar() go through all three without asking for the mode.
    if (!_modoInvitacion) {
        v->addWidget(_emailCampo);
        v->addSpacing(AppMetrics::space16);
    }
    _botones[0] = _boton(QStringLiteral("Enviarme el código"), QStringLiteral("enviarButton"));
    v->addWidget(_botones[0]);
    return w;
}

QWidget *RecuperarPasswordScreen::_vistaCodigo()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("vistaCodigo"));
    QWidget *texto = nullptr;
    QVBoxLayout *v = vista(
        w, AppTheme::of(this),
        _modoInvitacion ? QStringLiteral("Escribe tu código de invitación")
                        : QStringLiteral("Revisa tu correo"),
        &texto,
        _modoInvitacion ? QStringLiteral("Está en el correo \"Tu acceso a la app de Brivana\". "
                                         "Vence a las 72 horas.")
                        : QString());
    // The cast holds because vista() puts a Texto there, which is a QLabel. In the normal flow its
    // text is empty until _refrescar() writes the address into it.
    _codigoTexto = static_cast<QLabel *>(texto);
    _codigoTexto->setObjectName(QStringLiteral("codigoTexto"));
    if (_modoInvitacion) {
        v->addWidget(_emailCampo);
        v->addSpacing(AppMetrics::space12);
    }
    v->addWidget(_codigoCampo);
    v->addSpacing(AppMetrics::space16);
    _botones[1] = _boton(QStringLiteral("Continuar"), QStringLiteral("continuarButton"));
    v->addWidget(_botones[1]);
    v->addSpacing(AppMetrics::space8);

    auto *row = new QHBoxLayout;
    row->setSpacing(AppMetrics::space4);
    row->addStretch(1);
    // An invitation has no e-mail step to go back to, so there is no such button; the constructor
    // tests the pointer before connecting it.
    if (!_modoInvitacion) {
        _cambiarCorreo = new QPushButton(QStringLiteral("Cambiar correo"));
        _cambiarCorreo->setObjectName(QStringLiteral("cambiarCorreoButton"));
        _cambiarCorreo->setCursor(Qt::PointingHandCursor);
        AppTheme::setButtonVariant(_cambiarCorreo, ButtonVariant::Text);
        row->addWidget(_cambiarCorreo);
    }
    _reenviar = new QPushButton;
    _reenviar->setObjectName(QStringLiteral("reenviarButton"));
    _reenviar->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(_reenviar, ButtonVariant::Text);
    row->addWidget(_reenviar);
    row->addStretch(1);
    v->addLayout(row);
    return w;
}

QWidget *RecuperarPasswordScreen::_vistaPassword()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("vistaPassword"));
    QVBoxLayout *v =
        vista(w, AppTheme::of(this), QStringLiteral("Crea tu nueva contraseña"), nullptr,
              QStringLiteral("Mínimo 8 caracteres. Úsala la próxima vez que entres."));
    v->addWidget(_passwordCampo);
    v->addSpacing(AppMetrics::space12);
    v->addWidget(_repetirCampo);
    v->addSpacing(AppMetrics::space12);
    _fuerza = new MedidorFuerza;
    v->addWidget(_fuerza);
    v->addSpacing(AppMetrics::space16);
    _botones[2] = _boton(QStringLiteral("Guardar contraseña"), QStringLiteral("guardarButton"));
    v->addWidget(_botones[2]);
    return w;
}

// --- State -----------------------------------------------------------------------------------

QString RecuperarPasswordScreen::_email() const
{
    return _emailCtrl->text().trimmed().toLower();
}

bool RecuperarPasswordScreen::_emailValido() const
{
    return esCorreoValido(_email());
}

// Writes the whole state into the widgets and can be called at any time after construction. It
// runs on keystrokes and on each countdown tick, so whatever is added here must be cheap and
// harmless when nothing has changed.
void RecuperarPasswordScreen::_refrescar()
{
    _pasos->setPaso(_paso);
    for (int i = 0; i < 3; ++i)
        _vistas[i]->setVisible(i == _paso);

    if (!_modoInvitacion) {
        _codigoTexto->setText(QStringLiteral("Enviamos un código de 6 dígitos a ") + _email() +
                              QStringLiteral(". Vence en 30 minutos."));
    }
    // All three buttons follow the one flag, the hidden ones too, so a step that appears during a
    // request comes up locked.
    for (BotonCarga *b : _botones)
        b->setLoading(_loading);

    _reenviar->setText(_cuenta > 0       ? QStringLiteral("Reenviar en %1s").arg(_cuenta)
                       : _modoInvitacion ? QStringLiteral("Pedir código nuevo")
                                         : QStringLiteral("Reenviar código"));
    // Depends on the address as well, which can be edited in the code step of an invitation; that
    // is why each edit of the e-mail field refreshes.
    _reenviar->setEnabled(!_loading && _cuenta <= 0 && _emailValido());

    const auto echo = _obscure ? QLineEdit::Password : QLineEdit::Normal;
    // The test for a missing icon lets the first call through even if the echo mode already
    // matches. Later calls skip the block until _obscure changes, and both password fields switch
    // together.
    if (_passwordCtrl->echoMode() != echo || _verPassword->icon().isNull()) {
        _passwordCtrl->setEchoMode(echo);
        _repetirCtrl->setEchoMode(echo);
        _verPassword->setIcon(AppIcons::icon(_obscure ? QStringLiteral("visibility")
                                                      : QStringLiteral("visibility_off"),
                                             AppTheme::of(this).muted));
        _verPassword->setToolTip(_obscure ? QStringLiteral("Mostrar contraseña")
                                          : QStringLiteral("Ocultar contraseña"));
    }
    const QString repetir = _repetirCtrl->text();
    // An empty repeat field shows no mismatch, so the message does not appear before the user has
    // begun to repeat the password. _guardar() compares the two again before sending.
    _repetirCampo->setMessage(!repetir.isEmpty() && repetir != _passwordCtrl->text()
                                  ? QStringLiteral("No coincide")
                                  : QString());
    _fuerza->setPassword(_passwordCtrl->text());

    _mensajes->set(_error, _info);
    // Focus moves once per step. Without the comparison each keystroke or tick would pull the
    // cursor back to the step's first field. It comes last because the field's view must already
    // be visible.
    if (isVisible() && _pasoEnfocado != _paso)
        _enfocarPaso();
}

void RecuperarPasswordScreen::_enfocarPaso()
{
    _pasoEnfocado = _paso;
    QLineEdit *field = _paso == 0 ? _emailCtrl : _paso == 1 ? _codigoCtrl : _passwordCtrl;
    field->setFocus(Qt::OtherFocusReason);
}

void RecuperarPasswordScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the navigator has focused the route's first control.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && _pasoEnfocado != _paso)
            _enfocarPaso();
    });
}

void RecuperarPasswordScreen::_codigoEditado(const QString &text)
{
    // An edit that leaves the text as it was, such as a seventh digit cut off by the validator,
    // does not send the same code again. Changing one of the six digits does. Enter and the button
    // skip this comparison, so they can retry the same code.
    const bool cambio = text != _codigoPrevio;
    _codigoPrevio = text;
    if (cambio && text.size() == kCodigoLargo)
        _validarCodigo();
}

// --- Countdown -------------------------------------------------------------------------------

void RecuperarPasswordScreen::_iniciarCuenta()
{
    // Drops a countdown still running, so that two timers cannot count down together after a
    // resend.
    _cancelarCuenta();
    _cuenta = kCuentaInicial;
    // Shows the full count at once instead of one interval later.
    _refrescar();
    _timer = new QTimer(this);
    _timer->setInterval(_tickInterval);
    connect(_timer, &QTimer::timeout, this, &RecuperarPasswordScreen::_tick);
    _timer->start();
}

// Refreshes before the timer is dropped: at 1 the count becomes 0, the label turns back into the
// resend text, the button may be enabled, and then the timer ends.
void RecuperarPasswordScreen::_tick()
{
    _cuenta -= 1;
    _refrescar();
    if (_cuenta <= 0)
        _cancelarCuenta();
}

// Ends the timer but leaves _cuenta alone; preview() relies on this to show a number that stands
// still. Calling it without a timer is allowed.
void RecuperarPasswordScreen::_cancelarCuenta()
{
    if (!_timer)
        return;
    _timer->stop();
    // Possibly called from the timer's own tick.
    _timer->deleteLater();
    _timer = nullptr;
}

void RecuperarPasswordScreen::setCountdownInterval(std::chrono::milliseconds interval)
{
    // Kept for the next countdown too; a timer already running takes the new interval at once.
    _tickInterval = interval;
    if (_timer)
        _timer->setInterval(interval);
}

void RecuperarPasswordScreen::advanceCountdown(int ticks)
{
    // Ends early when the count is used up, because the last _tick() clears _timer. With no
    // countdown running nothing happens, whatever number is passed.
    for (int i = 0; i < ticks && _timer; ++i)
        _tick();
}

// --- Requests --------------------------------------------------------------------------------

QCoro::Task<json::Object> RecuperarPasswordScreen::_solicitar()
{
    const QString email = _email();
    if (_modoPortal)
        co_return co_await PortalAuthService::instance().recuperarSolicitar(email);
    const Fields fields{{QStringLiteral("accion"), QStringLiteral("solicitar")},
                        {QStringLiteral("email"), email}};
    co_return co_await AuthService::instance().postPublic(fields);
}

// The code comes by value, so the coroutine's frame holds its own copy while it is suspended.
QCoro::Task<json::Object> RecuperarPasswordScreen::_verificar(QString codigo)
{
    const QString email = _email();
    if (_modoPortal)
        co_return co_await PortalAuthService::instance().recuperarCambiar(email, codigo, QString());
    const Fields fields{{QStringLiteral("accion"), QStringLiteral("verificar")},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("codigo"), codigo}};
    co_return co_await AuthService::instance().postPublic(fields);
}

// Sends the code a second time together with the password, so the request does not lean on the
// earlier check alone.
QCoro::Task<json::Object> RecuperarPasswordScreen::_cambiar(QString codigo, QString password)
{
    const QString email = _email();
    if (_modoPortal)
        co_return co_await PortalAuthService::instance().recuperarCambiar(email, codigo, password);
    const Fields fields{{QStringLiteral("accion"), QStringLiteral("cambiar")},
                        {QStringLiteral("email"), email},
                        {QStringLiteral("codigo"), codigo},
                        {QStringLiteral("password"), password}};
    co_return co_await AuthService::instance().postPublic(fields);
}

// For checks that fail before a request starts: it leaves _loading and the step as they are, and a
// gold message already shown stays beside the error.
void RecuperarPasswordScreen::_fallar(const QString &texto)
{
    _error = texto;
    _refrescar();
}

// Opens a request: locks the buttons and removes the last error. The caller must set _loading back
// to false when the reply is there, or every later operation returns at its first test.
void RecuperarPasswordScreen::_empezar()
{
    _loading = true;
    _error.reset();
    _refrescar();
}

QCoro::Task<void> RecuperarPasswordScreen::_enviarCodigo(bool reenvio)
{
    // Enter in the e-mail field reaches here while the buttons are disabled.
    if (_loading)
        co_return;
    if (!_emailValido()) {
        _fallar(kCorreoInvalido);
        co_return;
    }
    // Emptied by Qt when the screen is destroyed, for instance by going back during the request.
    // It has to be made before the await and tested straight after it.
    QPointer self(this);
    _info.reset();
    _empezar();
    const json::Object res = co_await _solicitar();
    if (!self)
        co_return;
    // Reset before _iniciarCuenta(), which refreshes by itself and would otherwise still show the
    // spinner.
    _loading = false;
    if (json::isTrue(res, "ok")) {
        // Only a code that was sent starts the countdown; after a failure the step and the resend
        // button's count stay as they were, so the user can try again.
        _iniciarCuenta();
        _paso = 1;
        // A resend shows its own fixed text. The first request prefers the server's message and
        // falls back when "msg" is missing or null.
        _info = reenvio ? QStringLiteral("Te enviamos un código nuevo.")
                        : textoDe(res, "msg").value_or(QStringLiteral("Revisa tu correo."));
    } else {
        _error = json::errorText(res, QStringLiteral("No se pudo enviar el código"));
    }
    _refrescar();
}

QCoro::Task<void> RecuperarPasswordScreen::_validarCodigo()
{
    // The sixth digit and Enter arrive here also while a check runs: one check at a time.
    if (_loading)
        co_return;
    // Copied before the request, so the code checked is the one that had the right length even if
    // the field is edited during the wait.
    const QString codigo = _codigoCtrl->text().trimmed();
    if (!_emailValido()) {
        _fallar(kCorreoInvalido);
        co_return;
    }
    if (codigo.size() != kCodigoLargo) {
        _fallar(QStringLiteral("El código tiene 6 dígitos"));
        co_return;
    }
    QPointer self(this);
    _empezar();
    const json::Object res = co_await _verificar(codigo);
    if (!self)
        co_return;
    _loading = false;
    if (json::isTrue(res, "ok")) {
        // The code field keeps its text, because _guardar() reads the code from it again. The gold
        // message about the mail is removed, as it no longer fits the password step.
        _paso = 2;
        _info.reset();
    } else {
        _error = json::errorText(res, QStringLiteral("Código incorrecto o vencido"));
    }
    _refrescar();
}

QCoro::Task<void> RecuperarPasswordScreen::_guardar()
{
    if (_loading)
        co_return;
    // Taken as typed, without the trimming that the e-mail and the code get, so leading and
    // trailing spaces are part of the password.
    const QString password = _passwordCtrl->text();
    if (password.size() < kMinPassword) {
        _fallar(QStringLiteral("La contraseña debe tener al menos 8 caracteres"));
        co_return;
    }
    if (password != _repetirCtrl->text()) {
        _fallar(QStringLiteral("Las contraseñas no coinciden"));
        co_return;
    }
    QPointer self(this);
    _empezar();
    const json::Object res = co_await _cambiar(_codigoCtrl->text().trimmed(), password);
    if (!self)
        co_return;
    _loading = false;
    if (json::isTrue(res, "ok")) {
        ui::SnackOptions snack;
        snack.background = AppTheme::of(this).success;
        // Shown while the screen is still in place, because the pop that follows may take it away.
        ui::showSnackBar(
            this, textoDe(res, "msg").value_or(QStringLiteral("Contraseña actualizada")), snack);
        // Stops the spinner before the pop; it also leaves the screen usable when there is no
        // navigator to close it.
        _refrescar();
        if (auto *nav = ui::Navigator::of(this))
            nav->popRoute(this, _email());
        co_return;
    }
    _error = json::errorText(res, QStringLiteral("No se pudo guardar"));
    _refrescar();
}

// --- Screenshots -----------------------------------------------------------------------------

void RecuperarPasswordScreen::preview(const Preview &state)
{
    _emailCtrl->setText(state.email);
    _codigoCtrl->setText(state.codigo);
    // Keeps the comparison in _codigoEditado() in line with the text just set, so a later edit is
    // measured against it.
    _codigoPrevio = state.codigo;
    _passwordCtrl->setText(state.password);
    _repetirCtrl->setText(state.repetir);
    // A step outside 0 to 2 would match none of the views and leave the card empty; 5 becomes 2
    // and -1 becomes 0.
    _paso = std::clamp(state.paso, 0, 2);
    _error = state.error;
    _info = state.info;
    _loading = state.loading;
    // Must stop a running countdown before the count is set, or the next tick would change the
    // number shown.
    _cancelarCuenta();
    _cuenta = state.cuenta;
    _refrescar();
}

} // namespace brivana
