/*
 * Builds the account's settings page as one scrolling column of cards and keeps it in step with
 * the session. The widgets are made once, in the constructor; afterwards a session change runs
 * _sync, and a theme change runs _restyle and then _sync, so the same labels and buttons are
 * refilled. Most rows open a bottom sheet that reports back through a callback. The coroutines
 * hold the screen in a QPointer and test it after each wait, since it may be gone by then. The
 * phone number is fetched apart from the session data, and the profile sheet opens once it is
 * known. A new photo goes from the picker through a worker to AuthService, with _subiendo keeping
 * the avatar busy meanwhile.
 */
#include "screens/ajustes/ajustes_screen.h"

#include "screens/ajustes/ajustes_sheets.h"
#include "screens/ajustes/avatar_imagen.h"
#include "services/agencia.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/nav_bus.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "startup/sesion_rutas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/keyboard_focus.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "utils/app_info.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/busy_button.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/elided_label.h"
#include "widgets/hold_confirm_button.h"

#include "brivana_engine/plugins.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace brivana {

namespace {

constexpr int kAvatarSize = 68;
constexpr int kBadgeSize = 22;
constexpr int kBadgeIcon = 13;
// Even, because _restyle halves it as an integer to get the circle's radius: 36 / 2 = 18.
constexpr int kTileIcon = 36;
constexpr int kTileGlyph = 18;
constexpr int kChevron = 18;
constexpr int kRuleWidth = 18;
constexpr int kRuleHeight = 2;
constexpr int kWideSide = AppMetrics::space32;
constexpr int kWideTopBottom = AppMetrics::space24;
constexpr int kNarrow = AppMetrics::space16;

// Start-section choices: the staff shell's section indices and their labels.
struct StartChoice {
    // The number that is stored and carried as the combo's item data. It is not the position in
    // the list: "Castings" stands at position 3 but has index 4.
    int index;
    // UTF-8, decoded with fromUtf8 when the combo is filled.
    const char *label;
};
constexpr StartChoice kStartChoices[] = {
    {0, "Inicio"}, {1, "Personas"}, {2, "Grupos"}, {4, "Castings"}};

// Guards the combo against a stored number it has no item for: 4 is found, while 3 and -1 are not,
// and _loadPrefs then falls back to 0.
bool isStartChoice(int index)
{
    for (const StartChoice &c : kStartChoices)
        if (c.index == index)
            return true;
    return false;
}

// The picker the screen starts with. It gives an empty string both when no file-selection plug-in
// is registered and when nothing was picked; _subirAvatar takes either as a cancelled attempt.
QString platformPicker(QWidget *parent)
{
    if (auto *files = engine::Registry::instance().get<engine::FileSelection>()) {
        const QStringList picked =
            files->pickImages(parent, QStringLiteral("Foto de perfil"), false);
        // first() must not be called on an empty list, which is what a dismissed choice would
        // leave.
        if (!picked.isEmpty())
            return picked.first();
    }
    return {};
}

// A whole row that reacts to a click.
class Tile : public QWidget {
public:
    Tile(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        // Focus by Tab as well as by click: without it the row would get no key events and could
        // not be opened from the keyboard.
        setFocusPolicy(Qt::StrongFocus);
        ui::KeyboardFocus::install();
    }
    // Where the mouse and the keyboard paths meet. An empty std::function throws when called,
    // hence the test.
    void trigger()
    {
        if (_onTap)
            _onTap();
    }

protected:
    // Clears the keyboard mark even when the row already has the focus, a case in which no
    // focusInEvent comes to do it.
    void mousePressEvent(QMouseEvent *e) override
    {
        _keyboard = false;
        QWidget::mousePressEvent(e);
    }
    // A press dragged off the row before the button is let go does nothing. The timer has the row
    // as its context, so a row destroyed before the loop comes round drops the call.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            // From the event loop: the action may replace this very screen.
            QTimer::singleShot(0, this, [this] { trigger(); });
    }
    // Return and the keypad's Enter are separate keys in Qt, so both are named. Other keys go to
    // the base class, which leaves them for the parent widgets.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            QTimer::singleShot(0, this, [this] { trigger(); });
        else
            QWidget::keyPressEvent(e);
    }
    // The focus the row gets back when its sheet closes keeps what the last one showed: a row
    // opened with the keyboard stays marked, one opened with the mouse does not.
    void focusInEvent(QFocusEvent *e) override
    {
        if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
            e->reason() == Qt::MouseFocusReason)
            _keyboard = ui::KeyboardFocus::fromKeyboard(e);
        QWidget::focusInEvent(e);
    }
    // Draws nothing at rest. The tint appears under the mouse, or for a focus that came from the
    // keyboard, and lies behind the icon and labels because child widgets are painted after their
    // parent.
    void paintEvent(QPaintEvent *) override
    {
        if (!underMouse() && !(hasFocus() && _keyboard))
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(AppTheme::of(this).foreground, AppOpacity::hover));
        p.drawRoundedRect(rect(), AppMetrics::cardRadius, AppMetrics::cardRadius);
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    std::function<void()> _onTap;
    // Not cleared when the focus leaves, so that it can survive an open sheet; paintEvent
    // therefore tests hasFocus() along with it.
    bool _keyboard = false;
};

} // namespace

// The account's avatar: the photo, or the letter, in a gold ring; a spinner while uploading.
class AvatarCircle : public QWidget {
public:
    explicit AvatarCircle(std::function<void()> onTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , _onTap(std::move(onTap))
        , _spinner(new ProgressSpinner(22, this))
    {
        setObjectName(QStringLiteral("avatarCircle"));
        setFixedSize(kAvatarSize, kAvatarSize);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Cambiar foto de perfil"));
        // Placed by hand, with no layout. The avatar has a fixed size, so centring the spinner
        // once is enough.
        _spinner->move((kAvatarSize - _spinner->width()) / 2,
                       (kAvatarSize - _spinner->height()) / 2);
        _spinner->hide();
    }

    void setLetter(const QString &letter)
    {
        _letter = letter;
        update();
    }
    // While busy, clicks are ignored and neither the photo nor the letter is painted under the
    // spinner; the ring and the camera badge stay.
    void setBusy(bool busy)
    {
        _busy = busy;
        _spinner->setVisible(busy);
        setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        update();
    }
    // False also while a photo is loading or after it failed to load, since the letter is what
    // shows then.
    bool showsImage() const { return !_image.isNull() && !_busy; }

    // Loads the photo at this address (none: the letter), without session headers.
    void setUrl(const std::optional<QString> &url)
    {
        // _sync passes the address at every session or theme change; an unchanged one must not
        // drop the picture and load it again.
        if (url == _url)
            return;
        _url = url;
        // The old photo goes at once, so the letter stands in during the load and one account's
        // picture is not left under another's name.
        _image = QImage();
        update();
        if (url)
            _fetch(*url);
    }

protected:
    // The tap is put off to the event loop, so the sheet it opens is not created in the middle of
    // this event. The avatar is the timer's context: destroyed first, it takes the call with it.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && !_busy && _onTap)
            QTimer::singleShot(0, this, [this] { _onTap(); });
    }
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Inset by 1 to leave room for the ring: its 1.5 wide pen reaches 0.75 outside the
        // ellipse, so the 66 wide circle and its ring fit in the 68 wide widget.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(pal.gold, AppOpacity::tintDisc));
        p.drawEllipse(circle);
        if (!_busy) {
            if (!_image.isNull()) {
                QPainterPath clip;
                clip.addEllipse(circle);
                // Saved so that the clip ends with the photo; otherwise the ring and the camera
                // badge below would be cut to the circle too.
                p.save();
                p.setClipPath(clip);
                // Scaled to cover the circle.
                const QSizeF s =
                    QSizeF(_image.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
                // Centred, so what overflows is cut equally on both sides. A 400 x 300 photo on
                // the 66 wide circle becomes 88 x 66, and the clip hides 11 at the left and 11 at
                // the right.
                const QRectF target(circle.center().x() - s.width() / 2,
                                    circle.center().y() - s.height() / 2, s.width(), s.height());
                p.drawImage(target, _image);
                p.restore();
            } else {
                QFont f = font();
                f.setPixelSize(qRound(AppTextSize::initials));
                f.setBold(true);
                p.setFont(f);
                p.setPen(pal.gold);
                p.drawText(circle, Qt::AlignCenter, _letter);
            }
        }
        // The ring comes after the photo, which would otherwise cover its inner half.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(AppTheme::withOpacity(pal.gold, AppOpacity::edgeStrong), 1.5));
        p.drawEllipse(circle);
        // The camera badge at the lower right.
        const QRectF badge(width() - kBadgeSize, height() - kBadgeSize, kBadgeSize, kBadgeSize);
        // An outline in the surface colour sets the badge apart from the ring. The 22 square is
        // drawn as a 20 wide ellipse, and the 2 wide pen adds 1 on each side, ending exactly at
        // the widget's edge.
        p.setPen(QPen(pal.surface, 2));
        p.setBrush(pal.gold);
        p.drawEllipse(badge.adjusted(1, 1, -1, -1));
        // Halved as a floating-point number because 13 is odd: the badge's centre is at 57, so the
        // glyph starts at 50.5.
        const QRectF glyph(badge.center().x() - kBadgeIcon / 2.0,
                           badge.center().y() - kBadgeIcon / 2.0, kBadgeIcon, kBadgeIcon);
        AppIcons::paint(p, glyph, AppIcons::icon(QStringLiteral("camera_filled"), pal.inkOnGold),
                        pal.inkOnGold);
    }

private:
    // Takes the address by value: the coroutine keeps its own copy across the wait, while _url may
    // be changed by another setUrl.
    QCoro::Task<void> _fetch(QString url)
    {
        QPointer self(this);
        const QUrl address(url);
        // The size to decode at, in device pixels and rounded up so that the photo is not short of
        // the circle: 68 at a ratio of 1.33 is 90.44, so 91.
        const int side = int(std::ceil(kAvatarSize * devicePixelRatioF()));
        const auto image = co_await ui::ImageLoader::instance().load(address, {}, {side, side});
        // Replies can come out of order. If the address went from A to B during the load, the
        // picture of A is dropped here; the same happens when the address was removed.
        if (!self || _url != url)
            co_return;
        // A photo that fails to load leaves the letter.
        _image = image ? *image : QImage();
        update();
    }

    std::function<void()> _onTap;
    ProgressSpinner *_spinner;
    QString _letter;
    bool _busy = false;
    // The address last asked for, not necessarily the one shown: setUrl compares with it to skip
    // repeats and _fetch to recognise a late reply.
    std::optional<QString> _url;
    QImage _image;
};

AjustesScreen::AjustesScreen(QWidget *parent)
    : QWidget(parent)
    , _picker(&platformPicker)
{
    setObjectName(QStringLiteral("ajustesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ajustesScroll"));
    // The page follows the width of the viewport. Without this it would stay at its own preferred
    // size and the cards would not stretch.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    _column = new QVBoxLayout(page);
    _column->setSpacing(AppMetrics::space12);
    scroll->setWidget(page);
    outer->addWidget(scroll);

    _column->addWidget(_accountCard());

    _column->addSpacing(AppMetrics::space8);
    _column->addWidget(_sectionLabel(QStringLiteral("CUENTA")));
    {
        auto *box = new QWidget;
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(AppMetrics::space4, AppMetrics::space4, AppMetrics::space4,
                              AppMetrics::space4);
        l->setSpacing(0);
        QWidget *perfil = _tile(
            QStringLiteral("badge"), [this] { _showEditarPerfil(); },
            QStringLiteral("Editar perfil"), QStringLiteral("Nombre, correo y teléfono"));
        perfil->setObjectName(QStringLiteral("tileEditarPerfil"));
        l->addWidget(perfil);
        l->addWidget(new BvDivider);
        QWidget *password = _tile(
            QStringLiteral("lock"), [this] { _showCambiarPassword(); },
            QStringLiteral("Cambiar contraseña"), QStringLiteral("Actualiza tu clave de acceso"));
        password->setObjectName(QStringLiteral("tileCambiarPassword"));
        l->addWidget(password);
        _column->addWidget(new BvCard(box));
    }

    _column->addSpacing(AppMetrics::space8);
    _column->addWidget(_sectionLabel(QStringLiteral("PREFERENCIAS")));
    {
        auto *box = new QWidget;
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(AppMetrics::space4, AppMetrics::space4, AppMetrics::space4,
                              AppMetrics::space4);
        l->setSpacing(0);
        l->addWidget(_themeRow());
        l->addWidget(new BvDivider);
        l->addWidget(_startTabRow());
        _column->addWidget(new BvCard(box));
    }

    // Heading and card share one widget so that _sync can show or hide both together.
    _adminGroup = new QWidget;
    {
        auto *l = new QVBoxLayout(_adminGroup);
        // The gap above the heading is a margin of the group, not a spacing of the column like the
        // other sections', so it disappears with the group.
        l->setContentsMargins(0, AppMetrics::space8, 0, 0);
        l->setSpacing(AppMetrics::space12);
        l->addWidget(_sectionLabel(QStringLiteral("ADMINISTRACIÓN")));
        auto *box = new QWidget;
        auto *bl = new QVBoxLayout(box);
        bl->setContentsMargins(AppMetrics::space4, AppMetrics::space4, AppMetrics::space4,
                               AppMetrics::space4);
        // Changes section instead of opening a sheet. Section 5 is not among kStartChoices, so it
        // cannot be picked as the start section.
        QWidget *usuarios = _tile(
            QStringLiteral("shield"), [] { NavBus::instance().goTo(5); },
            QStringLiteral("Usuarios"), QStringLiteral("Cuentas y roles del equipo"));
        usuarios->setObjectName(QStringLiteral("tileUsuarios"));
        bl->addWidget(usuarios);
        l->addWidget(new BvCard(box));
    }
    _column->addWidget(_adminGroup);

    _column->addSpacing(AppMetrics::space8);
    _column->addWidget(_sectionLabel(QStringLiteral("SESIÓN")));
    {
        auto *box = new QWidget;
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(AppMetrics::space4, AppMetrics::space4, AppMetrics::space4,
                              AppMetrics::space4);
        // The final true marks the row as dangerous, which makes _restyle use the error colour for
        // its icon and title. It has no subtitle.
        QWidget *salir = _tile(
            QStringLiteral("logout"), [this] { _logout(); }, QStringLiteral("Cerrar sesión"), {},
            true);
        salir->setObjectName(QStringLiteral("tileCerrarSesion"));
        l->addWidget(salir);
        _column->addWidget(new BvCard(box));
    }

    _column->addSpacing(AppMetrics::space16);
    _column->addWidget(_footer());
    // Takes up the spare height, so that the cards stay together at the top of a tall window.
    _column->addStretch(1);

    // Everything must be built and placed by here: _restyle and _sync use the member widgets
    // without testing them, and findChildren reaches just the rows that are already in the
    // screen's tree.
    _applyMargins();
    _restyle();
    _sync();
    connect(&AuthService::instance(), &AuthService::changed, this, [this] { _sync(); });
    // _restyle redraws colours and icons; _sync then sets the theme button to check. The screen is
    // the context of both connections, so they end with it.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
        _restyle();
        _sync();
    });

    // Started but not waited for: the page is usable while the reply is on its way, and the phone
    // may be ready before the profile sheet is asked for.
    _loadPerfil();
    _loadPrefs();
}

AjustesScreen::~AjustesScreen() = default;

void AjustesScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _applyMargins();
}

// Asked again at every resize, so an open page can move between the narrow and the wide margins.
void AjustesScreen::_applyMargins()
{
    if (isMobile(this))
        _column->setContentsMargins(kNarrow, kNarrow, kNarrow, kNarrow);
    else
        _column->setContentsMargins(kWideSide, kWideTopBottom, kWideSide, kWideTopBottom);
}

// The label gets no colour here. It is kept in _overlines, which _restyle goes through at each
// theme change; the pointers stay good because these labels last as long as the screen.
QWidget *AjustesScreen::_sectionLabel(const QString &text)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(AppMetrics::space4, 0, 0, 0);
    row->setSpacing(AppMetrics::space8);
    auto *rule = new BvDivider(DividerRole::Gold);
    rule->setFixedSize(kRuleWidth, kRuleHeight);
    row->addWidget(rule, 0, Qt::AlignVCenter);
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("sectionLabel"));
    row->addWidget(label, 1);
    _overlines.append(label);
    return w;
}

// Lays the row out without colours or pixmaps. _restyle finds the parts by their object names, so
// "tileIcon", "tileTitle" and "tileChevron" must match there, and a row added after the
// constructor would stay without icons until the next _restyle.
QWidget *AjustesScreen::_tile(const QString &icon, std::function<void()> onTap,
                              const QString &title, const QString &subtitle, bool danger)
{
    auto *tile = new Tile(std::move(onTap));
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(AppMetrics::space12, AppMetrics::space12, AppMetrics::space12,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space12);
    // _tileIcon: the icon in a tinted circle.
    auto *glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("tileIcon"));
    glyph->setFixedSize(kTileIcon, kTileIcon);
    glyph->setAlignment(Qt::AlignCenter);
    // The icon's name and the danger mark travel on the label itself, so that _restyle can draw
    // the pixmap again in another palette without a list of rows.
    glyph->setProperty("bvIcon", icon);
    glyph->setProperty("bvDanger", danger);
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(AppMetrics::space2);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("tileTitle"));
    t->setProperty("bvDanger", danger);
    AppText::setRole(t, TextRole::TitleSmall);
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto *s = new QLabel(subtitle);
        s->setObjectName(QStringLiteral("tileSubtitle"));
        AppText::setRole(s, TextRole::BodySmall);
        _muted.append(s);
        texts->addWidget(s);
    }
    row->addLayout(texts, 1);
    auto *chevron = new QLabel;
    chevron->setObjectName(QStringLiteral("tileChevron"));
    chevron->setFixedSize(kChevron, kChevron);
    row->addWidget(chevron);
    return tile;
}

// Creates the parts empty; _sync fills in the name, the address, the letter and the badge, and
// must have run before the card is shown.
QWidget *AjustesScreen::_accountCard()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppMetrics::space16);
    _avatar = new AvatarCircle([this] { _showAvatarSheet(); });
    row->addWidget(_avatar, 0, Qt::AlignVCenter);
    auto *col = new QVBoxLayout;
    col->setSpacing(AppMetrics::space4);
    _cuentaOverline = new QLabel(QStringLiteral("MI CUENTA"));
    _cuentaOverline->setObjectName(QStringLiteral("cuentaOverline"));
    col->addWidget(_cuentaOverline);
    _nombre = new ElidedLabel;
    _nombre->setObjectName(QStringLiteral("cuentaNombre"));
    col->addWidget(_nombre);
    _email = new ElidedLabel;
    _email->setObjectName(QStringLiteral("cuentaEmail"));
    AppText::setRole(_email, TextRole::BodyMedium);
    col->addWidget(_email);
    // Keeps the badge's place, since _sync deletes and remakes the badge itself. The stretch added
    // here stays last and the badge is inserted at 0, which holds it to the left at its own width.
    _badgeHost = new QWidget;
    auto *bl = new QHBoxLayout(_badgeHost);
    bl->setContentsMargins(0, AppMetrics::space2, 0, 0);
    bl->addStretch(1);
    col->addWidget(_badgeHost);
    row->addLayout(col, 1);
    auto *card = new BvCard(box, QMargins(AppMetrics::space20, AppMetrics::space20,
                                          AppMetrics::space20, AppMetrics::space20));
    card->setObjectName(QStringLiteral("cuentaCard"));
    return card;
}

QWidget *AjustesScreen::_themeRow()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("themeRow"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(AppMetrics::space12, AppMetrics::space12, AppMetrics::space12,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space12);
    auto *glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("tileIcon"));
    glyph->setFixedSize(kTileIcon, kTileIcon);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setProperty("bvIcon", QStringLiteral("dark_mode"));
    row->addWidget(glyph);
    auto *t = new QLabel(QStringLiteral("Tema"));
    t->setObjectName(QStringLiteral("tileTitle"));
    AppText::setRole(t, TextRole::TitleSmall);
    row->addWidget(t, 1);
    auto *group = new QButtonGroup(w);
    // Checking one segment unchecks the other, so exactly one is lit after the first _sync.
    group->setExclusive(true);
    const auto segment = [&](const QString &text, const char *name, bool dark) {
        auto *b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        AppTheme::setButtonVariant(b, ButtonVariant::Chip);
        group->addButton(b);
        // clicked comes from the user and not from setChecked, so _sync can set the buttons
        // without starting a theme change. A click on the segment already in force changes
        // nothing.
        connect(b, &QPushButton::clicked, this, [dark] {
            if (AuthService::instance().isDark() != dark)
                AuthService::instance().setTheme(dark);
        });
        row->addWidget(b);
        return b;
    };
    _claro = segment(QStringLiteral("Claro"), "themeClaro", false);
    _oscuro = segment(QStringLiteral("Oscuro"), "themeOscuro", true);
    return w;
}

QWidget *AjustesScreen::_startTabRow()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("startTabRow"));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(AppMetrics::space12, AppMetrics::space12, AppMetrics::space12,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space12);
    auto *glyph = new QLabel;
    glyph->setObjectName(QStringLiteral("tileIcon"));
    glyph->setFixedSize(kTileIcon, kTileIcon);
    glyph->setAlignment(Qt::AlignCenter);
    glyph->setProperty("bvIcon", QStringLiteral("home"));
    row->addWidget(glyph);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(AppMetrics::space2);
    auto *t = new QLabel(QStringLiteral("Pantalla de inicio"));
    t->setObjectName(QStringLiteral("tileTitle"));
    AppText::setRole(t, TextRole::TitleSmall);
    texts->addWidget(t);
    auto *s = new QLabel(QStringLiteral("Sección al abrir la app"));
    s->setObjectName(QStringLiteral("tileSubtitle"));
    AppText::setRole(s, TextRole::BodySmall);
    _muted.append(s);
    texts->addWidget(s);
    row->addLayout(texts, 1);
    _startCombo = new QComboBox;
    _startCombo->setObjectName(QStringLiteral("startTabCombo"));
    _startCombo->setFrame(false);
    for (const StartChoice &c : kStartChoices)
        _startCombo->addItem(QString::fromUtf8(c.label), c.index);
    // activated is sent for the user's choice and not for setCurrentIndex. That is why _loadPrefs
    // can show "Inicio" for an unknown stored value without overwriting it. The argument is a list
    // position, so the section index is read from the item data.
    connect(_startCombo, &QComboBox::activated, this,
            [this](int i) { _setStartTab(_startCombo->itemData(i).toInt()); });
    row->addWidget(_startCombo);
    return w;
}

QWidget *AjustesScreen::_footer()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("ajustesFooter"));
    auto *col = new QVBoxLayout(w);
    col->setSpacing(AppMetrics::space4);
    auto *marca = new QLabel(QStringLiteral("BRIVANA"));
    marca->setObjectName(QStringLiteral("footerMarca"));
    marca->setAlignment(Qt::AlignCenter);
    _overlines.append(marca);
    col->addWidget(marca);
    auto *lema =
        new QLabel(QStringLiteral("Agencia & Academia") + QStringLiteral(" · ") + ciudadAgencia());
    lema->setObjectName(QStringLiteral("footerLema"));
    // Part of this text comes from ciudadAgencia(); as plain text, nothing in it is taken for
    // markup.
    lema->setTextFormat(Qt::PlainText);
    lema->setAlignment(Qt::AlignCenter);
    AppText::setRole(lema, TextRole::BodySmall);
    _muted.append(lema);
    col->addWidget(lema);
    auto *version = new QLabel(QStringLiteral("v") + AppInfo::etiqueta());
    version->setObjectName(QStringLiteral("footerVersion"));
    version->setAlignment(Qt::AlignCenter);
    AppText::setRole(version, TextRole::LabelSmall);
    _muted.append(version);
    col->addWidget(version);
    return w;
}

// Colours are baked into style sheets and pixmaps, so a theme change has to set them all again.
// Labels are reached in two ways: through the lists filled while building, and by object name for
// the parts of the rows.
void AjustesScreen::_restyle()
{
    const Palette &p = AppTheme::of(this);
    for (QLabel *l : _overlines)
        AppText::apply(l, AppText::overline(p.gold));
    AppText::apply(_cuentaOverline, AppText::overline(p.gold));
    for (QLabel *l : _muted)
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(p.muted)));
    _email->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(p.muted)));
    AppText::apply(_nombre, AppText::display(p.foreground, AppTextSize::sheetTitle));
    for (QLabel *glyph : findChildren<QLabel *>(QStringLiteral("tileIcon"))) {
        const bool danger = glyph->property("bvDanger").toBool();
        const QColor c = danger ? p.error : p.gold;
        glyph->setPixmap(
            AppIcons::icon(glyph->property("bvIcon").toString(), c).pixmap(kTileGlyph, kTileGlyph));
        glyph->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                 .arg(AppTheme::css(AppTheme::withOpacity(c, AppOpacity::tintDisc)))
                                 .arg(kTileIcon / 2));
    }
    for (QLabel *t : findChildren<QLabel *>(QStringLiteral("tileTitle")))
        t->setStyleSheet(
            QStringLiteral("QLabel { color: %1; }")
                .arg(AppTheme::css(t->property("bvDanger").toBool() ? p.error : p.foreground)));
    for (QLabel *c : findChildren<QLabel *>(QStringLiteral("tileChevron")))
        c->setPixmap(
            AppIcons::icon(QStringLiteral("chevron_right"), p.muted).pixmap(kChevron, kChevron));
    _claro->setIcon(AppIcons::icon(QStringLiteral("light_mode"), p.foreground));
    _oscuro->setIcon(AppIcons::icon(QStringLiteral("dark_mode"), p.foreground));
}

void AjustesScreen::_sync()
{
    // Read from the session at every change, never copied.
    const auto &user = AuthService::instance().userData();
    // A named object because u is a reference that must stay valid to the end of the function when
    // there is no user.
    const json::Object empty;
    const json::Object &u = user ? *user : empty;
    const QString nombre =
        u.contains("nombre") ? json::text(u, "nombre") : QStringLiteral("Usuario");
    const QString email = json::text(u, "email");
    const QString rol = json::text(u, "rol");
    _nombre->setFullText(nombre);
    _email->setFullText(email);
    // Without a "nombre" the name is "Usuario" and the letter U; a name that is present but empty
    // gives B; "ana" gives A.
    const QString letra = nombre.isEmpty() ? QStringLiteral("B") : nombre.left(1).toUpper();
    _avatar->setLetter(letra);
    _avatar->setUrl(AuthService::instance().avatarUrl());
    _avatar->setBusy(_subiendo);

    const QString badge = rol.toUpper();
    // The badge is remade when its text changes, or when having one disagrees with the text. With
    // no role and no badge both tests are false and nothing happens; a first role "admin" differs
    // from the empty _badgeText and builds "ADMIN".
    if (badge != _badgeText || (!_badge) != badge.isEmpty()) {
        _badgeText = badge;
        // Deleting the widget also takes it out of the host's layout, so the new one can go in at
        // position 0.
        delete _badge;
        _badge = nullptr;
        if (!badge.isEmpty()) {
            _badge = new BvBadge(badge);
            _badge->setObjectName(QStringLiteral("rolBadge"));
            static_cast<QHBoxLayout *>(_badgeHost->layout())->insertWidget(0, _badge);
        }
    }
    _badgeHost->setVisible(!badge.isEmpty());
    _adminGroup->setVisible(Permisos::esAdmin());

    const bool dark = AuthService::instance().isDark();
    // The checked button of an exclusive group cannot be unchecked directly. From dark to light
    // this first call has no effect, and it is checking _claro on the next line that unchecks
    // _oscuro.
    _oscuro->setChecked(dark);
    _claro->setChecked(!dark);
}

// Nothing stored counts as 0, "Inicio".
void AjustesScreen::_loadPrefs()
{
    const int stored = Preferences::instance().getInt(pref::kStartTab).value_or(0);
    // A value outside the choices shows "Inicio" and stays stored.
    _startTab = isStartChoice(stored) ? stored : 0;
    // findData turns the section index into a list position: 4 gives 3.
    _startCombo->setCurrentIndex(_startCombo->findData(_startTab));
}

// Takes a section index, not a list position. Setting the combo here does not come back through
// activated, so the choice is written once.
void AjustesScreen::_setStartTab(int index)
{
    _startTab = index;
    _startCombo->setCurrentIndex(_startCombo->findData(index));
    Preferences::instance().setInt(pref::kStartTab, index);
}

// Leaves _telefonoCargado false on any failure, which is how _showEditarPerfil knows that it has
// to ask again.
QCoro::Task<void> AjustesScreen::_loadPerfil()
{
    QPointer self(this);
    // Two requests can be under way: the constructor's and one made by _showEditarPerfil. If the
    // second answers, the sheet opens and a save raises the version from 0 to 1, the late first
    // reply still holds 0 and is dropped instead of bringing the old phone back.
    const int v = _perfilVersion;
    const auto reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/mi_perfil.php"));
    // self is tested first: the later _perfilVersion is a member and must not be read once the
    // screen is gone.
    if (!self || !reply || reply->status != 200 || _perfilVersion != v)
        co_return;
    const auto body = json::parseObject(reply->body);
    if (!body || !json::isTrue(*body, "ok"))
        co_return;
    // An "ok" reply without a profile object is still an answer: the phone is then known to be
    // empty, and it counts as loaded.
    const auto *perfil = body->if_contains("perfil");
    if (perfil && perfil->is_object())
        _telefono = json::text(perfil->get_object(), "telefono");
    else
        _telefono.clear();
    _telefonoCargado = true;
}

QCoro::Task<void> AjustesScreen::_logout()
{
    QPointer self(this);
    // Built before the await: g++ 12 miscompiles capturing lambdas inside a co_await.
    std::function<QCoro::Task<void>()> signOut = [] { return AuthService::instance().logout(); };
    // Run by the dialog after an await, when the screen may no longer exist; signOut needs no such
    // test because it captures nothing.
    std::function<void()> then = [self] {
        // Every route gives way to the one sign-in screen.
        if (self)
            if (ui::Navigator *nav = ui::Navigator::of(self))
                soloLogin(nav);
    };
    co_await showLogoutDialog(this, std::move(signOut), std::move(then));
}

// Takes the saved phone as it is, without another request. Marking it loaded also covers an
// earlier load that failed or was dropped. The name and the address come from the session again
// through _sync.
void AjustesScreen::_perfilGuardado(const QString &telefono)
{
    _telefono = telefono;
    _telefonoCargado = true;
    _sync();
    ui::showSnackBar(this, QStringLiteral("Perfil actualizado"));
}

QCoro::Task<void> AjustesScreen::_showEditarPerfil()
{
    // A second tap while the phone is being read would otherwise end in two sheets.
    if (_abriendoPerfil)
        co_return;
    QPointer self(this);
    if (!_telefonoCargado) {
        // The phone could not be read before: it is read again, and the sheet waits for it.
        _abriendoPerfil = true;
        co_await _loadPerfil();
        if (!self)
            co_return;
        // Cleared before the result is looked at, so that "Reintentar" gets past the test at the
        // top. On the path where the screen is gone there is no member left to clear.
        _abriendoPerfil = false;
        if (!_telefonoCargado) {
            ui::SnackOptions o;
            o.actionLabel = QStringLiteral("Reintentar");
            o.onAction = [self] {
                if (self)
                    self->_showEditarPerfil();
            };
            ui::showSnackBar(this, QStringLiteral("No se pudo cargar tu perfil"), o);
            co_return;
        }
    }
    // Read after the wait, so that the sheet starts from the session as it is now and not as it
    // was at the tap.
    const auto &user = AuthService::instance().userData();
    const json::Object empty;
    const json::Object &u = user ? *user : empty;
    auto *sheet = new PerfilSheet(json::text(u, "nombre"), json::text(u, "email"), _telefono,
                                  [self](const QString &telefono) {
                                      if (!self)
                                          return;
                                      // Makes any profile request still under way older than this
                                      // save, so _loadPerfil ignores its reply.
                                      ++self->_perfilVersion;
                                      self->_perfilGuardado(telefono);
                                  });
    ui::showBottomSheet(this, sheet, false, 1.0);
}

void AjustesScreen::_showCambiarPassword()
{
    QPointer self(this);
    auto *sheet = new PasswordSheet([self] {
        if (self)
            ui::showSnackBar(self, QStringLiteral("Contraseña actualizada"));
    });
    ui::showBottomSheet(this, sheet, false, 1.0);
}

// One upload at a time: while _subiendo is set, no new photo can be chosen.
void AjustesScreen::_showAvatarSheet()
{
    if (_subiendo)
        return;
    QPointer self(this);
    auto *sheet = new AvatarSheet([self] {
        if (self)
            self->_subirAvatar();
    });
    ui::showBottomSheet(this, sheet);
}

QCoro::Task<void> AjustesScreen::_subirAvatar()
{
    QPointer self(this);
    // An empty path ends the attempt before the busy state is set, so there is nothing to undo.
    // The screen is tested as well, as it may be gone when the picker returns.
    const QString path = _picker ? _picker(this) : QString();
    if (path.isEmpty() || !self)
        co_return;
    // From here on, the branches that find the screen alive all run down to the end, where this is
    // cleared; returning early would leave the avatar busy.
    _subiendo = true;
    _sync();

    // Read and converted on a worker; a file that is too large or no image is not sent.
    struct Preparada {
        std::optional<QByteArray> jpeg;
        QString error;
    };
    // Captures a copy of the path and not the screen, so the worker touches no widget and can
    // finish after the screen has gone.
    QFuture<Preparada> work = QtConcurrent::run([path]() -> Preparada {
        QFile file(path);
        if (QFileInfo(path).size() > kMaxAvatarFileBytes)
            return {std::nullopt, QStringLiteral("La imagen no puede pasar de 20 MB")};
        if (!file.open(QIODevice::ReadOnly))
            return {std::nullopt, QString()};
        // Reads one byte past the limit at most. The size asked for above may be out of date or
        // unknown, and that extra byte is enough to tell a file that is too large without reading
        // all of it.
        const QByteArray bytes = file.read(kMaxAvatarFileBytes + 1);
        if (bytes.size() > kMaxAvatarFileBytes)
            return {std::nullopt, QStringLiteral("La imagen no puede pasar de 20 MB")};
        auto jpeg = detail::comprimirAvatar(bytes);
        if (!jpeg)
            return {std::nullopt, QStringLiteral("El archivo elegido no es una imagen")};
        return {std::move(jpeg), QString()};
    });
    // The coroutine resumes on the screen's own thread, so widgets may be used again after the
    // self test.
    const Preparada lista = co_await work;
    if (!self)
        co_return;
    if (!lista.jpeg) {
        // A file that could not be read ends the attempt without a message.
        if (!lista.error.isEmpty())
            ui::showSnackBar(this, lista.error);
    } else {
        const json::Object r = co_await AuthService::instance().subirAvatar(*lista.jpeg);
        if (!self)
            co_return;
        ui::showSnackBar(this,
                         json::isTrue(r, "ok")
                             ? QStringLiteral("Foto de perfil actualizada")
                             : json::errorText(r, QStringLiteral("No se pudo subir la foto")));
    }
    // Cleared before _sync, which hands it to the avatar as its busy state. _sync also asks for
    // the photo's address again, and a changed one starts the load of the new picture.
    _subiendo = false;
    _sync();
}

} // namespace brivana
