/*
 * Walks a first-time user through four steps and a success page: find the person by document
 * number, confirm who they are, settle the e-mail, choose a password, then enter the portal. The
 * pages sit in a stack whose index equals _paso, and _irA moves between them. Handlers change the
 * state (_paso, _error, _cargando and what the lookup returned) and _sync copies it into the
 * widgets, so a state change shows only once _sync has run. The two service calls are coroutines
 * that set _cargando while they wait and check that the screen still exists when they resume. The
 * document and e-mail stay in their fields until activation reads them together with the password.
 */
#include "screens/portal/primer_ingreso_screen.h"

#include "screens/portal/portal_widgets.h"
#include "services/json.h"
#include "services/portal_auth_service.h"
#include "startup/sesion_rutas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "utils/persona_opciones.h"
#include "widgets/bv_text_field.h"
#include "widgets/flow_layout.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>

namespace brivana {

namespace {

using portal::Texto;
using namespace std::chrono_literals;

// The widest the column of a page may grow, in pixels; _marco centres it when the window is wider.
constexpr int kAnchoMax = 440;
constexpr int kMargen = 28;
// Its first letter fills the round initial while no name has been found, so the disc is not left
// empty.
const QString kProducto = QStringLiteral("Brivana");

// Read straight from the dark palette, not from a widget, so the painted texts can use it without
// knowing where they are drawn.
QColor muted()
{
    return AppTheme::dark().muted;
}

// The style function ignores the palette it is handed: the colour comes from muted(), so the text
// looks the same whatever theme surrounds it.
Texto *explicacion(const QString &text)
{
    return new Texto(text, [](const Palette &) {
        return AppText::inter(AppTextSize::item, muted(), 400, 0, 1.5);
    });
}

Texto *lineaPaso(const QString &text)
{
    return new Texto(text, [](const Palette &) { return AppText::overline(); });
}

Texto *titulo(const QString &text)
{
    return new Texto(text, [](const Palette &) {
        return AppText::display(QColor::fromRgba(AppColors::white), AppTextSize::hero);
    });
}

// A 18 px spinner for the loading button.
class Spinner : public QWidget {
public:
    // Mouse events pass through to the button underneath. The animation is a child of the spinner
    // and loops without end, so setRunning(false) is what stops it.
    explicit Spinner(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _turn = new QVariantAnimation(this);
        _turn->setStartValue(0.0);
        _turn->setEndValue(360.0);
        _turn->setDuration(900);
        _turn->setLoopCount(-1);
        connect(_turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    // Can be called again with the same value, as _sync does: start() on an animation that is
    // already running does nothing, so the turn does not jump back to its beginning.
    void setRunning(bool on)
    {
        setVisible(on);
        if (on)
            _turn->start();
        else
            _turn->stop();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppTheme::of(this).onPrimary, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise when positive. The minus
        // sign makes the arc turn clockwise, and the span of 270 degrees leaves a quarter open so
        // the turning can be seen. The rectangle is inset by 2 so the 2 px pen stays inside the 18
        // px widget.
        p.drawArc(QRectF(2, 2, 14, 14), int(-_turn->currentValue().toReal() * 16), 270 * 16);
    }

private:
    QVariantAnimation *_turn;
};

// A role on the confirmation card: overline text in light gold on a fully rounded gold wash.
class RolPill : public QWidget {
public:
    // The style is worked out once here and kept, because the fixed size depends on its font. The
    // text is painted, not held by a label, so it is also given as the accessible name.
    explicit RolPill(QString text)
        : _text(std::move(text))
        , _style(
              AppText::overline(QColor::fromRgba(AppColors::lightGold), AppTextSize::overlineSmall))
    {
        setObjectName(QStringLiteral("rolPill"));
        setAccessibleName(_text);
        const QFontMetricsF fm(_style.font());
        // Leaves 10 px at each side and 4 px above and below the text. A text 52.3 px wide gives
        // 53 + 20 = 73; rounding up keeps the last letter from being cut.
        setFixedSize(int(std::ceil(fm.horizontalAdvance(_text))) + 20,
                     int(std::ceil(fm.height())) + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(QColor::fromRgba(AppColors::gold), AppOpacity::tintIcon));
        // A radius of half the height makes both ends full half circles at any text size.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.setFont(_style.font());
        p.setPen(_style.color);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    TextStyle _style;
};

} // namespace

// Four segments, lit up to the current step; each change eases over 300 ms.
class Segmentos : public QWidget {
public:
    Segmentos()
    {
        setObjectName(QStringLiteral("progresoPasos"));
        setFixedHeight(3);
        _anim = new QVariantAnimation(this);
        _anim->setDuration(300);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    // Starts the easing from the step shown before to the new one. When the bar has settled, a
    // call with the same step runs from a value to itself and shows no movement, which lets _sync
    // call this every time.
    void setPaso(int paso)
    {
        _anim->stop();
        _anim->setStartValue(_valor());
        _anim->setEndValue(double(paso));
        _anim->start();
        // Assigned last: _valor() above still needs the old step as the starting point of the
        // easing.
        _paso = paso;
    }
    // Steps count from 0, so step 0 lights one segment and step 3 lights four. The success page is
    // step 4 and is held at four by the min.
    int lit() const { return std::min(_paso, 3) + 1; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal gap = 6;
        // Three gaps of 6 px lie between four segments: a width of 318 gives (318 - 18) / 4 = 75
        // for each.
        const qreal w = (width() - 3 * gap) / 4;
        const QColor on = QColor::fromRgba(AppColors::gold);
        const QColor off = AppTheme::dark().outline;
        const double v = _valor();
        for (int i = 0; i < 4; ++i) {
            // 1 when lit, 0 when not, in between while easing.
            const double t = std::clamp(v - i + 1, 0.0, 1.0);
            QColor c;
            c.setRgbF(float(off.redF() + (on.redF() - off.redF()) * t),
                      float(off.greenF() + (on.greenF() - off.greenF()) * t),
                      float(off.blueF() + (on.blueF() - off.blueF()) * t));
            p.setBrush(c);
            p.drawRoundedRect(QRectF(i * (w + gap), 0, w, height()), 2, 2);
        }
    }

private:
    // The animation's value counts only while it runs; at rest the step itself is the truth, also
    // before the first run.
    double _valor() const
    {
        return _anim->state() == QAbstractAnimation::Running ? _anim->currentValue().toDouble()
                                                             : double(_paso);
    }
    QVariantAnimation *_anim;
    int _paso = 0;
};

// The success page's gold check, grown with an elastic curve when the page shows.
// The widget keeps room around the 92 px circle for the curve's overshoot, so the circle is
// never cut while it grows past its size.
class Check : public QWidget {
public:
    // The radius plus half the border is 45.25 + 0.75 = 46, half of the 92 px circle, so the outer
    // edge of the stroke lands exactly on that size. Change the two constants together.
    static constexpr qreal kRadio = 45.25;
    static constexpr qreal kBorde = 1.5;

    // The room each side beyond the circle's own 92 px.
    static int holgura()
    {
        const QEasingCurve curve(QEasingCurve::OutElastic);
        qreal peak = 1;
        for (int i = 0; i <= 1000; ++i)
            peak = std::max(peak, curve.valueForProgress(i / 1000.0));
        return int(std::ceil((kRadio + kBorde / 2) * peak - 46)) + 1; // + the antialiased edge
    }

    Check()
    {
        setObjectName(QStringLiteral("checkExito"));
        const int lado = 92 + 2 * holgura();
        setFixedSize(lado, lado);
        _grow = new QVariantAnimation(this);
        _grow->setStartValue(0.0);
        _grow->setEndValue(1.0);
        _grow->setDuration(600);
        _grow->setEasingCurve(QEasingCurve::OutElastic);
        connect(_grow, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void start() { _grow->start(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // A stopped animation at time 0 has not run yet, so nothing is drawn. One that has
        // finished is also stopped, but its time is 600, and it keeps the full-size check on
        // screen.
        const qreal s = _grow->state() == QAbstractAnimation::Stopped && _grow->currentTime() == 0
                            ? 0.0
                            : _grow->currentValue().toReal();
        if (s <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The origin moves to the centre before scaling, so the circle and icon, both drawn around
        // (0, 0), grow outward evenly from the middle.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(s, s);
        const QColor gold = QColor::fromRgba(AppColors::gold);
        p.setBrush(AppTheme::withOpacity(gold, AppOpacity::tintIcon));
        p.setPen(QPen(gold, kBorde));
        p.drawEllipse(QRectF(-kRadio, -kRadio, 2 * kRadio, 2 * kRadio));
        AppIcons::icon(QStringLiteral("check"), gold).paint(&p, QRect(-22, -22, 44, 44));
    }

private:
    QVariantAnimation *_grow;
};

// Judges length alone: 7 characters are too few, 8 to 11 are acceptable, 12 or more are strong,
// and an empty password gives no label. The limit of 8 is repeated in _activar, and both limits in
// the dot colours of the strength hint, so they must change together.
QString PrimerIngresoScreen::fuerza(const QString &password)
{
    if (password.isEmpty())
        return {};
    if (password.size() < 8)
        return QStringLiteral("Mínimo 8 caracteres");
    if (password.size() < 12)
        return QStringLiteral("Aceptable");
    return QStringLiteral("Segura");
}

PrimerIngresoScreen::PrimerIngresoScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("primerIngresoScreen"));
    // Comes before the palette is read below, so that the bar icon is coloured for the pinned
    // theme.
    AppTheme::pin(this, ThemeMode::Dark);
    setAutoFillBackground(true);
    const Palette &p = AppTheme::of(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget(this);
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    _back = new QToolButton(bar);
    _back->setObjectName(QStringLiteral("backButton"));
    _back->setToolTip(QStringLiteral("Volver"));
    _back->setCursor(Qt::PointingHandCursor);
    _back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), p.foreground));
    _back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    // From steps 1 to 3 the arrow goes back one page inside this screen. On the first page and on
    // the success page it leaves the screen by popping its route.
    connect(_back, &QToolButton::clicked, this, [this] {
        if (_paso >= 1 && _paso <= 3) {
            _irA(_paso - 1);
            return;
        }
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->popRoute(this);
    });
    barRow->addWidget(_back);
    auto *title = new QLabel(QStringLiteral("Primer ingreso"), bar);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setTextFormat(Qt::PlainText);
    AppText::setRole(title, TextRole::AppBarTitle);
    barRow->addWidget(title, 1);
    layout->addWidget(bar);

    auto *segRow = new QHBoxLayout;
    segRow->setContentsMargins(kMargen, AppMetrics::space8, kMargen, 0);
    _segmentos = new Segmentos;
    segRow->addWidget(_segmentos);
    layout->addLayout(segRow);

    _pages = new QStackedWidget;
    _pages->setObjectName(QStringLiteral("paginas"));
    // The order of these calls fixes each page's index, which must match the step numbers passed
    // to _irA and the page numbers passed to _marco.
    _pages->addWidget(_pasoDocumento());
    _pages->addWidget(_pasoConfirmar());
    _pages->addWidget(_pasoCorreo());
    _pages->addWidget(_pasoPassword());
    _pages->addWidget(_pasoExito());
    layout->addWidget(_pages, 1);

    // Has to follow the building of the pages: _sync uses fields, buttons and labels that the
    // _paso... builders create, and would reach unset pointers before that.
    _sync();
    // The back arrow and the eye are drawn in theme colours.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _sync(); });
    // Focus is asked for once the event loop runs, after the constructor has returned. The line
    // edit is the timer's context, so the call is dropped if the edit is destroyed first.
    QTimer::singleShot(0, _docCtrl->lineEdit(), [e = _docCtrl->lineEdit()] { e->setFocus(); });
}

// Builds the scrolling frame each page shares: the given widgets in a column, then a hidden error
// box. A null entry in children stands for a gap of 16 px, and pages that need another gap pass a
// widget of fixed height.
QWidget *PrimerIngresoScreen::_marco(const QList<QWidget *> &children, int page)
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("paso%1").arg(page));
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, so texts wrap instead of asking for sideways
    // scrolling, which is switched off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QWidget;
    auto *h = new QHBoxLayout(outer);
    h->setContentsMargins(kMargen, kMargen, kMargen, kMargen);
    auto *col = new QWidget;
    col->setMaximumWidth(kAnchoMax);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (QWidget *c : children) {
        if (c)
            v->addWidget(c);
        else
            v->addSpacing(AppMetrics::space16);
    }
    // The red box, the same message on every page.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("errorBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    const QColor red = QColor::fromRgba(AppColors::error);
    // The #errorBox selector keeps the border and background off the icon and text inside. The two
    // colours fill %1 and %2 in one call; each later arg() takes the lowest marker left, so the
    // border width goes to %3 and the radius to %4.
    box->setStyleSheet(QStringLiteral("#errorBox { background: %1; border: %3px solid %2; "
                                      "border-radius: %4px; }")
                           .arg(AppTheme::css(AppTheme::withOpacity(red, AppOpacity::tintFaint)),
                                AppTheme::css(AppTheme::withOpacity(red, AppOpacity::edgeSoft)))
                           .arg(AppMetrics::hairline)
                           .arg(AppMetrics::fieldRadius));
    auto *bh = new QHBoxLayout(box);
    bh->setContentsMargins(14, 12, 14, 12);
    bh->setSpacing(AppMetrics::space10);
    auto *icon = new QLabel;
    icon->setPixmap(AppIcons::icon(QStringLiteral("error"), red).pixmap(16, 16));
    bh->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new Texto(QString(), [](const Palette &) {
        return AppText::inter(AppTextSize::body, QColor::fromRgba(AppColors::error));
    });
    // _sync finds the text by this name in every box, so the two must stay equal.
    text->setObjectName(QStringLiteral("errorText"));
    bh->addWidget(text, 1);
    v->addSpacing(AppMetrics::space16);
    v->addWidget(box);
    box->hide();
    // One box per page is kept in this list, and _sync writes the same message to them all,
    // whichever page is showing.
    _errorBoxes << box;
    v->addStretch(1);
    h->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum is reached; what
    // remains is split evenly between the two sides. With 744 px inside the margins, the column
    // takes 440 and each side 152.
    h->addWidget(col, 100);
    h->addStretch(1);
    area->setWidget(outer);
    return area;
}

// Buttons made here are registered for the loading state: _sync disables them, blanks their text
// and runs their spinner. A button built by hand, such as "No soy yo", is left alone by it.
QPushButton *PrimerIngresoScreen::_boton(const QString &label, const QString &name)
{
    auto *b = new QPushButton(label);
    b->setObjectName(name);
    // The label is kept apart from the text because _sync empties the text while loading and needs
    // something to restore it from.
    b->setProperty("label", label);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(50);
    AppTheme::setButtonVariant(b, ButtonVariant::Filled);
    auto *spin = new Spinner(b);
    spin->setObjectName(QStringLiteral("spinner"));
    spin->setRunning(false);
    // Keeps the spinner in the middle of the button, which has no layout for it. A button 304 by
    // 50 puts the 18 px spinner at (143, 16).
    class Centro : public QObject {
    public:
        Centro(QWidget *b, QWidget *s)
            : QObject(b)
            , _s(s)
        {
            b->installEventFilter(this);
        }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) {
                auto *w = static_cast<QWidget *>(o);
                _s->move((w->width() - _s->width()) / 2, (w->height() - _s->height()) / 2);
            }
            // The event is only watched, so the button still handles its own resize.
            return false;
        }

    private:
        QWidget *_s;
    };
    // The button is the filter's parent, so the filter is deleted with it and needs no pointer
    // here.
    new Centro(b, spin);
    _botones << b;
    return b;
}

QWidget *PrimerIngresoScreen::_pasoDocumento()
{
    _docCtrl = new BvTextField(QStringLiteral("Número de documento"), QStringLiteral("badge"));
    _docCtrl->setObjectName(QStringLiteral("documento"));
    _docCtrl->lineEdit()->setObjectName(QStringLiteral("documentoEdit"));
    // A hint for on-screen keyboards, not a check: other characters can still be typed or pasted.
    _docCtrl->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    {
        const TextStyle st = AppText::inter(AppTextSize::entry, {}, 400, 1.5);
        _docCtrl->lineEdit()->setFont(st.font());
    }
    // Enter takes the same path as the button. It still works while the button is disabled, which
    // is why _consultarDocumento checks _cargando itself.
    connect(_docCtrl->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { _consultarDocumento(); });
    QPushButton *buscar = _boton(QStringLiteral("Buscarme"), QStringLiteral("buscarme"));
    connect(buscar, &QPushButton::clicked, this, [this] { _consultarDocumento(); });
    return _marco({lineaPaso(QStringLiteral("PASO 1 DE 4")), nullptr,
                   titulo(QStringLiteral("¿Quién eres?")), nullptr,
                   explicacion(QStringLiteral("Escribe tu número de documento de identidad. Con "
                                              "él te buscamos en Brivana.")),
                   nullptr, _docCtrl, nullptr, buscar},
                  0);
}

QWidget *PrimerIngresoScreen::_pasoConfirmar()
{
    class Tarjeta : public QWidget {
    public:
        Tarjeta() { setObjectName(QStringLiteral("tarjetaConfirmar")); }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(AppTheme::dark().surface);
            p.setPen(QPen(
                AppTheme::withOpacity(QColor::fromRgba(AppColors::gold), AppOpacity::edge), 1));
            // The half-pixel inset puts the 1 px border wholly inside the widget, on whole pixels,
            // so it is neither cut nor blurred.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
        }
    };
    auto *card = new Tarjeta;
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(AppMetrics::space24, AppMetrics::space24, AppMetrics::space24,
                           AppMetrics::space24);
    cv->setSpacing(AppMetrics::space12);
    _inicial = new QLabel;
    _inicial->setObjectName(QStringLiteral("inicial"));
    _inicial->setFixedSize(64, 64);
    _inicial->setAlignment(Qt::AlignCenter);
    {
        const QColor gold = QColor::fromRgba(AppColors::gold);
        const TextStyle st = AppText::display(gold, AppTextSize::initials);
        // The four strings fill %1 to %4, then the ring width fills %5 and half the fixed width
        // fills %6. Half of 64 is 32, which rounds the square label into a disc.
        _inicial->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border: %5px solid %2; border-radius: %6px; "
                           "color: %3; %4 }")
                .arg(AppTheme::css(AppTheme::withOpacity(gold, AppOpacity::tintDisc)),
                     AppTheme::css(AppTheme::withOpacity(gold, AppOpacity::ring)),
                     AppTheme::css(gold), st.css())
                .arg(AppMetrics::ringWidth)
                .arg(_inicial->width() / 2));
    }
    cv->addWidget(_inicial, 0, Qt::AlignHCenter);
    _nombreConfirmar = new Texto(
        QString(),
        [](const Palette &) {
            return AppText::display(QColor::fromRgba(AppColors::white), AppTextSize::nameLarge,
                                    1.5);
        },
        Qt::AlignHCenter);
    _nombreConfirmar->setObjectName(QStringLiteral("nombreHallado"));
    cv->addWidget(_nombreConfirmar);
    // Starts empty; _consultarDocumento fills it with one pill per role after each successful
    // lookup.
    _rolesFila = new QWidget;
    _rolesFila->setObjectName(QStringLiteral("rolesHallados"));
    new QHBoxLayout(_rolesFila);
    _rolesFila->layout()->setContentsMargins(0, 0, 0, 0);
    _rolesFila->layout()->setSpacing(6);
    cv->addWidget(_rolesFila, 0, Qt::AlignHCenter);

    QPushButton *si = _boton(QStringLiteral("Sí, soy yo"), QStringLiteral("siSoyYo"));
    connect(si, &QPushButton::clicked, this, [this] { _irA(2); });
    auto *no = new QPushButton(QStringLiteral("No soy yo"));
    no->setObjectName(QStringLiteral("noSoyYo"));
    no->setCursor(Qt::PointingHandCursor);
    no->setFixedHeight(46);
    AppTheme::setButtonVariant(no, ButtonVariant::Outlined);
    // Clears the number so another can be typed. The name and roles already found stay in memory
    // until the next successful lookup replaces them.
    connect(no, &QPushButton::clicked, this, [this] {
        _docCtrl->lineEdit()->clear();
        _irA(0);
    });
    auto *gap = new QWidget;
    gap->setFixedHeight(AppMetrics::space10);
    return _marco({lineaPaso(QStringLiteral("PASO 2 DE 4")), nullptr,
                   titulo(QStringLiteral("¿Eres tú?")), nullptr, card, nullptr, si, gap, no},
                  1);
}

QWidget *PrimerIngresoScreen::_pasoCorreo()
{
    _tituloCorreo = titulo(QStringLiteral("Tu correo"));
    _tituloCorreo->setObjectName(QStringLiteral("tituloCorreo"));
    // Left empty because the wording depends on whether the lookup found an address; _sync sets
    // it, along with the title and the button's label.
    _textoCorreo = explicacion(QString());
    _correoCtrl = new BvTextField(QStringLiteral("Correo electrónico"), QStringLiteral("mail"));
    _correoCtrl->setObjectName(QStringLiteral("correo"));
    _correoCtrl->lineEdit()->setObjectName(QStringLiteral("correoEdit"));
    _correoCtrl->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _botonCorreo = _boton(QStringLiteral("Continuar"), QStringLiteral("confirmarCorreo"));
    connect(_botonCorreo, &QPushButton::clicked, this, [this] { _confirmarCorreo(); });
    return _marco({lineaPaso(QStringLiteral("PASO 3 DE 4")), nullptr, _tituloCorreo, nullptr,
                   _textoCorreo, nullptr, _correoCtrl, nullptr, _botonCorreo},
                  2);
}

QWidget *PrimerIngresoScreen::_pasoPassword()
{
    _passCtrl = new BvTextField(QStringLiteral("Contraseña"), QStringLiteral("key"));
    _passCtrl->setObjectName(QStringLiteral("password"));
    _passCtrl->lineEdit()->setObjectName(QStringLiteral("passwordEdit"));
    _pass2Ctrl = new BvTextField(QStringLiteral("Confirmar contraseña"), QStringLiteral("key"));
    _pass2Ctrl->setObjectName(QStringLiteral("password2"));
    _pass2Ctrl->lineEdit()->setObjectName(QStringLiteral("password2Edit"));
    _ojo = new QToolButton;
    _ojo->setObjectName(QStringLiteral("verPassword"));
    _ojo->setCursor(Qt::PointingHandCursor);
    _passCtrl->setTrailing(_ojo);
    // One flag serves both password fields: _sync changes the echo mode of the two together and
    // swaps the icon.
    connect(_ojo, &QToolButton::clicked, this, [this] {
        _verPassword = !_verPassword;
        _sync();
    });

    // The strength hint: a dot and a label, redrawn at each keystroke.
    class Fuerza : public QWidget {
    public:
        explicit Fuerza(QLineEdit *edit)
            : _edit(edit)
        {
            setObjectName(QStringLiteral("fuerza"));
            setFixedHeight(22);
            // The hint disappears when the field is empty. Otherwise it is repainted from the
            // field's current text, so it keeps no copy of the password.
            connect(edit, &QLineEdit::textChanged, this, [this] {
                setVisible(!_edit->text().isEmpty());
                update();
            });
            setVisible(false);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const QString t = _edit->text();
            const QString label = PrimerIngresoScreen::fuerza(t);
            // The colour uses the same limits as fuerza(), so the dot and the label agree: 7
            // characters give the error colour, 8 the warning colour, 12 the success colour.
            const QRgb c = t.size() < 8    ? AppColors::error
                           : t.size() < 12 ? AppColors::warning
                                           : AppColors::success;
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(c));
            p.drawEllipse(QRectF(2, (height() - 7) / 2.0, 7, 7));
            const TextStyle st = AppText::inter(AppTextSize::meta, muted());
            p.setFont(st.font());
            p.setPen(st.color);
            p.drawText(QRectF(16, 0, width() - 16, height()), Qt::AlignVCenter, label);
        }

    private:
        QLineEdit *_edit;
    };
    _fuerza = new Fuerza(_passCtrl->lineEdit());
    connect(_pass2Ctrl->lineEdit(), &QLineEdit::returnPressed, this, [this] { _activar(); });
    QPushButton *activar =
        _boton(QStringLiteral("Activar mi cuenta"), QStringLiteral("activarCuenta"));
    connect(activar, &QPushButton::clicked, this, [this] { _activar(); });
    auto *gap = new QWidget;
    gap->setFixedHeight(AppMetrics::space8);
    return _marco({lineaPaso(QStringLiteral("PASO 4 DE 4")), nullptr,
                   titulo(QStringLiteral("Crea tu contraseña")), nullptr,
                   explicacion(QStringLiteral("Con tu correo y esta contraseña entrarás siempre "
                                              "a tu perfil.")),
                   nullptr, _passCtrl, gap, _fuerza, nullptr, _pass2Ctrl, nullptr, activar},
                  3);
}

QWidget *PrimerIngresoScreen::_pasoExito()
{
    _check = new Check;
    auto *checkRow = new QWidget;
    auto *ch = new QHBoxLayout(checkRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(_check, 0, Qt::AlignHCenter);
    _nombreExito = new Texto(
        QString(),
        [](const Palette &) {
            return AppText::display(QColor::fromRgba(AppColors::white), AppTextSize::banner);
        },
        Qt::AlignHCenter);
    _nombreExito->setObjectName(QStringLiteral("nombreExito"));
    // The check's room for its overshoot comes out of the space above and below it.
    const int holgura = Check::holgura();
    auto *espacio = new QWidget;
    espacio->setFixedHeight(std::max(0, AppMetrics::space32 - holgura));
    auto *bajoCheck = new QWidget;
    bajoCheck->setFixedHeight(std::max(0, AppMetrics::space16 - holgura));
    return _marco(
        {espacio, checkRow, bajoCheck,
         new Texto(
             QStringLiteral("BIENVENIDO A BRIVANA"),
             [](const Palette &) { return AppText::overline(); }, Qt::AlignHCenter),
         nullptr, _nombreExito, nullptr,
         new Texto(
             QStringLiteral("Tu cuenta quedó lista. Entrando a tu perfil…"),
             [](const Palette &) { return AppText::editorial(muted(), AppTextSize::editorial); },
             Qt::AlignHCenter)},
        4);
}

// The one way to change page. It drops the old error, refreshes the widgets, shows the page and
// then announces the step. n must be an index of the stack, 0 to 4, because the page is used
// without a null check.
void PrimerIngresoScreen::_irA(int n)
{
    _paso = n;
    _error.reset();
    _sync();
    // The new page slides in from the right over 380 ms.
    QWidget *page = _pages->widget(n);
    _pages->setCurrentIndex(n);
    // Moves the page from 40 px to its resting place at 0, whether the user goes forward or back.
    // The page owns the animation, which deletes itself at the end, so repeated moves leave
    // nothing behind.
    auto *slide = new QVariantAnimation(page);
    slide->setDuration(380);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(40.0);
    slide->setEndValue(0.0);
    connect(slide, &QVariantAnimation::valueChanged, page,
            [page](const QVariant &v) { page->move(int(v.toReal()), page->y()); });
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    // Started after the page has become current, so the growth is seen from its beginning.
    if (n == 4)
        _check->start();
    emit pasoChanged(n);
}

// Stores the message and updates the boxes before emitting, so a listener already finds the new
// text on screen. An empty optional hides the boxes.
void PrimerIngresoScreen::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _sync();
    emit errorChanged();
}

void PrimerIngresoScreen::_setCargando(bool cargando)
{
    _cargando = cargando;
    _sync();
}

// Writes the whole state into the widgets and may be called at any time once the pages exist. It
// reads everything afresh, so callers need not say what changed.
void PrimerIngresoScreen::_sync()
{
    _segmentos->setPaso(_paso);
    _back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::of(this).foreground));
    for (QWidget *box : _errorBoxes) {
        box->findChild<Texto *>(QStringLiteral("errorText"))->setText(_error.value_or(QString()));
        box->setVisible(_error.has_value());
    }
    for (QPushButton *b : _botones) {
        b->setEnabled(!_cargando);
        b->setText(_cargando ? QString() : b->property("label").toString());
        // Spinner has no Q_OBJECT and so no meta-object of its own to search by. It is looked up
        // by name as a plain QWidget, and the cast holds because _boton gives that name to a
        // Spinner.
        if (auto *s = b->findChild<QWidget *>(QStringLiteral("spinner")))
            static_cast<Spinner *>(s)->setRunning(_cargando);
    }
    // The e-mail step's texts follow the lookup.
    _tituloCorreo->setText(_tieneCorreo ? QStringLiteral("¿Este es tu correo?")
                                        : QStringLiteral("Tu correo"));
    _textoCorreo->setText(_tieneCorreo
                              ? QStringLiteral("Confírmalo o cámbialo si ya no lo usas. Será tu "
                                               "usuario para entrar.")
                              : QStringLiteral("Escribe el correo que usas. Será tu usuario para "
                                               "entrar."));
    const QString correoLabel =
        _tieneCorreo ? QStringLiteral("Confirmar correo") : QStringLiteral("Continuar");
    // The loop above has already used the button's previous label, so the text is set again here.
    // While loading only the property changes, and the text stays blank beside the spinner until
    // the loop restores it.
    _botonCorreo->setProperty("label", correoLabel);
    if (!_cargando)
        _botonCorreo->setText(correoLabel);
    // A found name "ana" shows "A"; with no name the product's first letter is used.
    const QString inicial = (_nombreHallado.isEmpty() ? kProducto : _nombreHallado).left(1);
    _inicial->setText(inicial.toUpper());
    _nombreConfirmar->setText(_nombreHallado.toUpper());
    _nombreExito->setText(_nombreHallado.toUpper());
    for (QLineEdit *e : {_passCtrl->lineEdit(), _pass2Ctrl->lineEdit()})
        e->setEchoMode(_verPassword ? QLineEdit::Normal : QLineEdit::Password);
    _ojo->setIcon(AppIcons::icon(_verPassword ? QStringLiteral("visibility_off")
                                              : QStringLiteral("visibility"),
                                 AppTheme::of(this).muted));
}

// Looks the person up and, on success, fills the next two pages before moving to step 1. On
// failure it stays on the first page with a message.
QCoro::Task<void> PrimerIngresoScreen::_consultarDocumento()
{
    // A second Enter during the wait ends here, so no two lookups run at once.
    if (_cargando)
        co_return;
    // Surrounding spaces do not count: " 1234 " is 4 characters and is refused, while "12345" goes
    // on to the service.
    const QString documento = _docCtrl->lineEdit()->text().trimmed();
    if (documento.size() < 5) {
        _setError(QStringLiteral("Escribe tu número de documento completo"));
        co_return;
    }
    // Needs no _sync of its own: _setCargando(true) runs one, which hides the old message as the
    // spinner appears.
    _error.reset();
    _setCargando(true);
    // The screen can be closed while the answer is on its way. The guard becomes null then, and no
    // member may be touched after the wait until it has been checked.
    QPointer<PrimerIngresoScreen> self(this);
    const json::Object r = co_await PortalAuthService::instance().consultarDocumento(documento);
    if (!self)
        co_return;
    _setCargando(false);
    // Tested before the plain success path because this answer is "ok" too; otherwise an account
    // already active would be led through activation again.
    if (json::isTrue(r, "ok") && json::isTrue(r, "ya_activado")) {
        _setError(QStringLiteral("Tu cuenta ya está activada con el correo ") +
                  json::text(r, "correo_mask") + QStringLiteral(". Vuelve atrás e inicia sesión."));
        co_return;
    }
    if (!json::isTrue(r, "ok")) {
        _setError(json::errorText(r, QStringLiteral("No se pudo consultar")));
        co_return;
    }
    _nombreHallado = json::text(r, "nombre");
    _roles.clear();
    // A missing "roles" entry, or one that is not an array, leaves the list empty, and the row of
    // pills is hidden further down.
    if (const auto *roles = r.if_contains("roles"); roles && roles->is_array())
        for (const auto &rol : roles->get_array())
            _roles << json::text(rol);
    _tieneCorreo = json::isTrue(r, "tiene_correo");
    // Replaces whatever the field held, so an address from an earlier lookup does not carry over
    // to another person.
    _correoCtrl->lineEdit()->setText(json::text(r, "correo"));
    // The role pills.
    QLayout *fila = _rolesFila->layout();
    // Removes the pills of an earlier lookup. takeAt() hands over the layout item but does not
    // delete its widget, so both have to be deleted here.
    while (QLayoutItem *item = fila->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &rol : std::as_const(_roles)) {
        auto *pill = new RolPill(rol.toUpper());
        fila->addWidget(pill);
    }
    _rolesFila->setVisible(!_roles.isEmpty());
    // The _sync inside _irA also puts the new name, initial and e-mail wording on the pages.
    _irA(1);
}

// Checks the address and moves on; nothing is sent yet. _activar reads the field again, trimmed in
// the same way, so it sends the text that was checked here.
void PrimerIngresoScreen::_confirmarCorreo()
{
    if (esCorreoValido(_correoCtrl->lineEdit()->text().trimmed()))
        _irA(3);
    else
        _setError(QStringLiteral("Escribe un correo válido"));
}

// Checks the two passwords, asks the service to activate the account, then shows the success page
// for a moment before entering. A refusal keeps the user on the password page with the fields as
// they were.
QCoro::Task<void> PrimerIngresoScreen::_activar()
{
    if (_cargando)
        co_return;
    // Not trimmed, unlike the document and e-mail: a space is part of the password and counts
    // towards the 8.
    const QString password = _passCtrl->lineEdit()->text();
    if (password.size() < 8) {
        _setError(QStringLiteral("Mínimo 8 caracteres"));
        co_return;
    }
    if (_pass2Ctrl->lineEdit()->text() != password) {
        _setError(QStringLiteral("Las contraseñas no coinciden"));
        co_return;
    }
    _error.reset();
    _setCargando(true);
    QPointer<PrimerIngresoScreen> self(this);
    // Both values come from fields on earlier pages and are read before the wait, so the request
    // does not depend on the widgets afterwards.
    const QString correo = _correoCtrl->lineEdit()->text().trimmed();
    const QString documento = _docCtrl->lineEdit()->text().trimmed();
    const json::Object r =
        co_await PortalAuthService::instance().activar(correo, documento, password);
    if (!self)
        co_return;
    _setCargando(false);
    if (!json::isTrue(r, "ok")) {
        _setError(json::errorText(r, QStringLiteral("No se pudo activar la cuenta")));
        co_return;
    }
    _irA(4);
    // Leaves time for the 600 ms check animation and for reading the welcome before the portal
    // opens.
    co_await QCoro::sleepFor(1600ms);
    // Checked a second time because the back arrow on the success page can close the screen during
    // the pause; in that case the portal is not entered from here.
    if (!self)
        co_return;
    _entrarAlPortal();
}

void PrimerIngresoScreen::_entrarAlPortal()
{
    // The root may already show the portal shell for the new session: that one is kept.
    brivana::entrarAlPortal(this);
}

} // namespace brivana
