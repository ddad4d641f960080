/*
 * Runs the main window's shell: a stack of sections under either a wide layout with a sliding
 * drawer or a narrow one with a bottom bar. _shown lists the section numbers this user is offered,
 * _idx is a position in that list, and _sections holds the widget for each position. The first
 * show builds the layout with the current section and placeholders, which are replaced after the
 * first paint or when opened. Changes of tab, theme or session end in _refresh(), which copies the
 * state to the widgets. Crossing the width limit discards the frame with its sections and builds
 * the other.
 */
#include "screens/main_screen.h"

#include "screens/ajustes/ajustes_screen.h"
#include "screens/castings/castings_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/grupos/grupos_screen.h"
#include "screens/modelos/modelos_screen.h"
#include "screens/personas/personas_screen.h"
#include "screens/usuarios/usuarios_screen.h"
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
#include "ui/colors.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_divider.h"
#include "widgets/nav_slot.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <array>
#include <cmath>

namespace brivana {

namespace {

// Sections are known by their number, 0 to 6, which is also their row in kSections. kUsuarios is
// the one offered to administrators alone.
constexpr int kSectionCount = 7;
constexpr int kUsuarios = 5;

struct SectionInfo {
    const char *label;
    const char *icon; // drawer icon
    int litSlot;      // bottom-bar slot lit while the section shows
};

// The row is the section number that createSection(), _pingSection(), the slots and the stored
// start tab all use, so reordering rows means changing those too. A section without a slot of its
// own lights a related one: number 3, "Modelos", lights slot 1.
constexpr std::array<SectionInfo, kSectionCount> kSections{{
    {"Inicio", "home", 0},
    {"Personas", "group", 1},
    {"Grupos", "groups", 2},
    {"Modelos", "face", 1},
    {"Castings", "camera", 3},
    {"Usuarios", "shield", 4},
    {"Ajustes", "settings", 4},
}};

struct SlotInfo {
    const char *label;
    const char *icon;
    const char *litIcon;
    int section;
};

// Slot and section numbers part ways after the third row: slot 3 opens section 4 and slot 4 opens
// section 6. Going back from section to slot uses litSlot, since sections 5 and 6 both light slot
// 4.
constexpr std::array<SlotInfo, 5> kSlots{{
    {"Inicio", "home", "home_filled", 0},
    {"Personas", "group", "group_filled", 1},
    {"Grupos", "groups", "groups_filled", 2},
    {"Castings", "camera", "camera_filled", 4},
    {"Más", "more_horiz", "more_horiz", 6},
}};

constexpr int kDrawerWidth = 304;
constexpr int kWideBarHeight = 64;
constexpr int kNarrowBarHeight = 56;
// Between two sections built after the first frame: a frame, so input and paints come first.
constexpr int kPendingGapMs = 16;

// The index is not range-checked here; callers pass numbers taken from _shown.
QString sectionLabel(int index)
{
    return QString::fromUtf8(kSections[std::size_t(index)].label);
}

// Made inside `stack`: a finished tree moved into the window is restyled widget by widget.
QWidget *createSection(int index, QWidget *stack)
{
    switch (index) {
    case 0:
        return new DashboardScreen(stack);
    case 1:
        return new PersonasScreen(stack);
    case 2:
        return new GruposScreen(stack);
    case 3:
        return new ModelosScreen(stack);
    case 4:
        return new CastingsScreen(stack);
    case 5:
        return new UsuariosScreen(stack);
    // Number 6 arrives here, as would any number outside the table.
    default:
        return new AjustesScreen(stack);
    }
}

// Out of the shell at once, deleted once control is back in the event loop: the change
// that disposes a widget may come from inside it.
void dispose(QWidget *w)
{
    if (!w)
        return;
    w->hide();
    w->setParent(nullptr);
    // Once unparented the widget has no owner left to delete it, so this call is what frees it,
    // along with its children.
    w->deleteLater();
}

QColor drawerBackground(const Palette &p)
{
    return p.isDark() ? p.fill : p.background;
}

QToolButton *barButton(const QString &objectName, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    return b;
}

// A layout's frame: a column holding, from the top, its app bar and whatever follows.
struct Frame {
    QWidget *frame;
    QVBoxLayout *column;
    QHBoxLayout *barRow;
    QLabel *title;
};

Frame makeFrame(QWidget *parent, const QString &objectName, int barHeight, int sideMargin)
{
    Frame f;
    f.frame = new QWidget(parent);
    f.frame->setObjectName(objectName);
    f.column = new QVBoxLayout(f.frame);
    f.column->setContentsMargins(0, 0, 0, 0);
    f.column->setSpacing(0);

    auto *bar = new QWidget(f.frame);
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(barHeight);
    f.barRow = new QHBoxLayout(bar);
    f.barRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    f.barRow->setSpacing(AppMetrics::space4);
    // The title is created but not put in the row: the wide layout places its menu button first,
    // so each caller adds the title where it belongs.
    f.title = new QLabel(bar);
    f.title->setObjectName(QStringLiteral("titleLabel"));
    f.title->setTextFormat(Qt::PlainText);
    AppText::setRole(f.title, TextRole::AppBarTitle);
    f.column->addWidget(bar);
    return f;
}

// One row of the drawer: a gold marker, the icon and the label; gold-tinted when selected.
class NavItem : public QWidget {
public:
    // The icon is requested in black because paintEvent() supplies the real colour when drawing
    // it. A change of selection or theme therefore needs a repaint, not a new icon.
    NavItem(const QString &icon, const QString &label, bool selected, std::function<void()> onTap,
            QWidget *parent = nullptr)
        : QWidget(parent)
        , _icon(AppIcons::icon(icon, Qt::black))
        , _label(label)
        , _selected(selected)
        , _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setFixedHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(label);
    }

    void setSelected(bool selected)
    {
        // _refresh() calls this for every row each time, so rows whose state is unchanged skip the
        // repaint.
        if (selected == _selected)
            return;
        _selected = selected;
        update();
    }
    void setContent(const QString &icon, const QString &label)
    {
        _icon = AppIcons::icon(icon, Qt::black);
        _label = label;
        setAccessibleName(label);
        update();
    }
    void tap()
    {
        if (_onTap)
            _onTap();
    }

protected:
    void enterEvent(QEnterEvent *) override
    {
        _hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        _hover = false;
        _pressed = false;
        update();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        _pressed = true;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A click needs the press and the release of the left button on this row; releasing
        // outside cancels it. tap() runs last because its callback may change the shell, and
        // nothing of the row is used after it.
        const bool click = _pressed && e->button() == Qt::LeftButton && rect().contains(e->pos());
        _pressed = false;
        update();
        if (click)
            tap();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Other keys go to the base class, which lets them travel up to the parents. That is how
        // Escape reaches the drawer and closes it while a row has the focus.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            tap();
        else
            QWidget::keyPressEvent(e);
    }
    // Focus is drawn like hover, so gaining or losing it needs a repaint.
    void focusInEvent(QFocusEvent *) override { update(); }
    void focusOutEvent(QFocusEvent *) override { update(); }

    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        const bool dark = p.isDark();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        // Selection wins over hover and focus, and the pressed tint is laid over whichever
        // background was chosen.
        if (_selected)
            painter.fillPath(shape, AppTheme::withOpacity(p.gold, AppOpacity::tintFaint));
        else if (_hover || hasFocus())
            painter.fillPath(shape, dark ? p.surface : p.divider);
        if (_pressed)
            painter.fillPath(shape, AppTheme::withOpacity(p.foreground, AppOpacity::press));

        const QColor content = _selected ? p.foreground : p.muted;
        const qreal mid = height() / 2.0;
        qreal x = 10;
        if (_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(p.gold);
            painter.drawRoundedRect(QRectF(x, mid - 8, 3, 16), 2, 2);
        }
        // Added even when no marker is drawn, so the icons line up in selected and plain rows. The
        // icon starts at 10 + 3 + 11 = 24 and the text at 24 + 18 + 12 = 54.
        x += 3 + 11;
        AppIcons::paint(painter, QRectF(x, mid - 9, 18, 18), _icon, content);
        x += 18 + 12;

        TextStyle style;
        style.size = AppTextSize::menu;
        style.weight = _selected ? 700 : 500;
        const QFont font = style.font();
        painter.setFont(font);
        painter.setPen(content);
        // A row 271 wide leaves 271 - 54 - 10 = 207 for the label. The lower bound of zero keeps
        // the width from going negative in a very narrow row.
        const QRectF textRect(x, 0, std::max<qreal>(0, width() - x - 10), height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(font).elidedText(_label, Qt::ElideRight, textRect.width()));
    }

private:
    QIcon _icon;
    QString _label;
    bool _selected;
    std::function<void()> _onTap;
    bool _hover = false;
    bool _pressed = false;
};

// The signed-in user's photo in a gold ring; a person icon when there is none or it fails.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("userAvatar"));
        setFixedSize(40, 40);
        _image = new ui::NetworkImage(this);
        _image->setObjectName(QStringLiteral("userAvatarImage"));
        // Inset by 2 on each side so the ring around it stays visible; a radius of 18 on a 36
        // square makes a circle.
        _image->setGeometry(2, 2, 36, 36);
        _image->setRadius(18);
        _image->setFit(ui::NetworkImage::Fit::Cover);
        _image->hide();
        // The image is visible just while it is loaded, and paintEvent() reads that visibility to
        // decide whether to draw the person icon.
        connect(_image, &ui::NetworkImage::stateChanged, this, [this](ui::NetworkImage::State s) {
            _image->setVisible(s == ui::NetworkImage::State::Loaded);
        });
    }

    void setSource(const std::optional<QString> &url)
    {
        // Public photo addresses: no session headers.
        _image->setSource(url ? QUrl(*url) : QUrl());
        // Set here as well as in the signal handler, so the visibility is right even if the new
        // source leaves the state unchanged and no signal comes.
        _image->setVisible(_image->state() == ui::NetworkImage::State::Loaded);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half the 1.5 pen falls outside the line it follows, so the circle is pulled in by 0.75
        // to keep the stroke inside the widget.
        const QRectF ring = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        painter.setPen(QPen(AppTheme::withOpacity(p.gold, AppOpacity::ring), 1.5));
        painter.setBrush(AppTheme::withOpacity(p.gold, AppOpacity::tintDisc));
        painter.drawEllipse(ring);
        if (!_image->isVisible())
            AppIcons::paint(painter, QRectF(10, 10, 20, 20),
                            AppIcons::icon(QStringLiteral("person"), Qt::black), p.gold);
    }

private:
    ui::NetworkImage *_image;
};

// The user card of the drawer: avatar, name and role.
class UserCard : public QWidget {
public:
    explicit UserCard(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("userCard"));
        setFixedHeight(64);
        _avatar = new Avatar(this);
        _avatar->move(12, 12);
    }

    // Copies what the card shows out of the session, so the card must be synced after it is made
    // and after each session change. Without user data, or with an empty name, it shows "Usuario".
    void sync()
    {
        const auto &auth = AuthService::instance();
        const QString nombre = auth.userData() ? json::text(*auth.userData(), "nombre") : QString();
        _name = nombre.isEmpty() ? QStringLiteral("Usuario") : nombre;
        _role = Permisos::rol(auth);
        _avatar->setSource(auth.avatarUrl());
        setAccessibleName(_name);
        setAccessibleDescription(_role.toUpper());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(p.outline, 1));
        painter.setBrush(p.surface);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

        // The text starts after the left margin, the avatar and a gap, at 64, and keeps 12 free on
        // the right: a card 271 wide leaves 195.
        const qreal x = 12 + 40 + 12;
        const qreal w = std::max<qreal>(0, width() - x - 12);
        TextStyle nameStyle;
        nameStyle.size = AppTextSize::body;
        nameStyle.weight = 600;
        const QFont nameFont = nameStyle.font();
        const QFontMetricsF nameMetrics(nameFont);
        const QFont roleFont = AppText::overline(p.gold, AppTextSize::overlineSmall).font();
        const QFontMetricsF roleMetrics(roleFont);
        const bool hasRole = !_role.isEmpty();
        const qreal gap = 3;
        // Name and role are centred as one block. With heights of 18 and 12 the block is 18 + 3 +
        // 12 = 33, so it starts at (64 - 33) / 2 = 15.5; without a role the name is centred alone.
        const qreal block = nameMetrics.height() + (hasRole ? gap + roleMetrics.height() : 0);
        qreal y = (height() - block) / 2;

        painter.setFont(nameFont);
        painter.setPen(p.foreground);
        painter.drawText(QRectF(x, y, w, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(_name, Qt::ElideRight, w));
        if (hasRole) {
            y += nameMetrics.height() + gap;
            painter.setFont(roleFont);
            painter.setPen(p.gold);
            painter.drawText(QRectF(x, y, w, roleMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             roleMetrics.elidedText(_role.toUpper(), Qt::ElideRight, w));
        }
    }

private:
    Avatar *_avatar;
    QString _name;
    QString _role;
};

// The application's logo, 72 high, left-aligned; the white variant in the dark theme. The
// name in the display face stands in should the image not load.
class LogoMark : public QWidget {
public:
    explicit LogoMark(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("drawerLogo"));
        setFixedHeight(72);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap logo = AppIcons::logo(p.isDark());
        if (!logo.isNull()) {
            QSizeF size = logo.size();
            // Fits the logo inside the widget without distortion. A 400 x 100 image in a 271 x 72
            // widget is limited by the width and becomes 271 x 67.75, then is centred vertically
            // with about 2 above it.
            size.scale(QSizeF(width(), height()), Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(QPointF(0, (height() - size.height()) / 2), size), logo,
                               QRectF(logo.rect()));
            return;
        }
        const TextStyle word = AppText::display(p.foreground, AppTextSize::wordmark, 6);
        painter.setFont(word.font());
        painter.setPen(word.color);
        painter.drawText(QRectF(rect()).adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("BRIVANA"));
    }
};

// Draws its own background and a one-pixel line down the right edge. _buildDrawer() leaves a right
// margin of 1 in the panel's layout so that the contents do not cover the line.
class DrawerPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &p = AppTheme::of(this);
        QPainter painter(this);
        painter.fillRect(rect(), drawerBackground(p));
        painter.fillRect(QRect(width() - 1, 0, 1, height()), p.outline);
    }
};

// The drawer over the wide layout: a scrim and a panel sliding in from the left. A tap on
// the scrim or Escape closes it.
class DrawerOverlay : public QWidget {
public:
    // _open is the state asked for and _t how far the panel has come, from 0 (out of view) to 1
    // (in place). They differ while it slides, which is why the overlay stays visible for a while
    // after close().
    explicit DrawerOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("drawer"));
        setFocusPolicy(Qt::StrongFocus);
        hide();
        panel = new DrawerPanel(this);
        panel->setObjectName(QStringLiteral("drawerPanel"));
        _slide = new QVariantAnimation(this);
        _slide->setDuration(220);
        _slide->setEasingCurve(QEasingCurve::OutCubic);
        connect(_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _t = v.toReal();
            place();
            update();
        });
        // The same animation serves both directions, so _open tells whether the end reached was
        // the closed one.
        connect(_slide, &QVariantAnimation::finished, this, [this] {
            if (!_open)
                hide();
        });
        // The overlay is in no layout, so it watches its parent's resizes to keep covering it.
        parent->installEventFilter(this);
    }

    bool isOpen() const { return _open; }

    void open()
    {
        if (_open)
            return;
        _open = true;
        // Sized and shown before animateTo(), which skips the slide and jumps to the end when the
        // overlay is not visible.
        setGeometry(parentWidget()->rect());
        show();
        raise();
        setFocus(Qt::OtherFocusReason);
        animateTo(1.0);
    }

    void close()
    {
        if (!_open)
            return;
        // Changed before the animation starts, because both animateTo() and the finished handler
        // read it to decide whether to hide. isOpen() is therefore false from the first moment of
        // closing.
        _open = false;
        animateTo(0.0);
    }

    DrawerPanel *panel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
            place();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QColor scrim = ui::barrierColor();
        // The scrim fades with the slide: halfway, at _t = 0.5, it has half its full alpha.
        scrim.setAlphaF(scrim.alphaF() * _t);
        QPainter(this).fillRect(rect(), scrim);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        // Accepted even over the panel, so a press that none of the panel's children took does not
        // pass on to the widgets behind the drawer.
        e->accept();
        if (!panel->geometry().contains(e->pos()))
            close();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape)
            close();
        else
            QWidget::keyPressEvent(e);
    }

private:
    void animateTo(qreal end)
    {
        _slide->stop();
        // Without a visible overlay there is nothing to animate, so the end state is applied
        // directly, hiding included.
        if (!isVisible()) {
            _t = end;
            place();
            if (!_open)
                hide();
            return;
        }
        // Starts from the present position, so closing a half-open drawer slides back from where
        // it is instead of jumping to the edge first.
        _slide->setStartValue(_t);
        _slide->setEndValue(end);
        _slide->start();
    }
    void place()
    {
        // A window narrower than 304 gets a panel of its own width. At full width the left edge
        // goes from -304 at _t = 0 through -152 at 0.5 to 0 at 1.
        const int w = std::min(kDrawerWidth, width());
        panel->setGeometry(int(std::lround(-w * (1.0 - _t))), 0, w, height());
    }

    QVariantAnimation *_slide;
    qreal _t = 0.0;
    bool _open = false;
};

} // namespace

// The widgets of the layout built now; null where the other layout has none.
struct MainScreen::Chrome {
    // Parent, directly or not, of the other widgets listed here. The pointers own nothing:
    // disposing of the frame frees them, after which this struct has to be reset.
    QWidget *frame = nullptr;
    QStackedWidget *stack = nullptr;
    QLabel *title = nullptr;
    // Wide.
    QToolButton *themeButton = nullptr;
    QToolButton *logoutButton = nullptr;
    DrawerOverlay *drawer = nullptr;
    QVBoxLayout *drawerItems = nullptr;
    QList<NavItem *> navItems;
    NavItem *drawerTheme = nullptr;
    UserCard *userCard = nullptr;
    // Narrow.
    QList<QToolButton *> slotButtons;
};

MainScreen::MainScreen(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Chrome>())
{
    setObjectName(QStringLiteral("mainScreen"));
    // A new theme: the icons are drawn in its colours.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
        // _narrow is empty until the first layout is built, and before that there are no icons to
        // redraw.
        if (_narrow.has_value())
            _refresh();
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Has to come before _applyStartTab(), which looks the stored section up in this list.
    _shown = _visibleIndices();
    connect(&NavBus::instance(), &NavBus::changed, this, &MainScreen::_onNavRequest);
    connect(&AuthService::instance(), &AuthService::changed, this, &MainScreen::_onAuthChanged);
    // There is no stack or frame yet, so this just sets _idx; the first layout then builds that
    // section straight away.
    _applyStartTab();
}

// Defined here because Chrome is complete only in this file, and the unique_ptr needs the full
// type to delete it.
MainScreen::~MainScreen() = default;

// The numbers are in rising order, but positions depend on the role: position 5 is "Usuarios" for
// an administrator and "Ajustes" for anyone else. Numbers and positions must therefore not be
// mixed.
QList<int> MainScreen::_visibleIndices() const
{
    QList<int> v{0, 1, 2, 3, 4};
    if (Permisos::esAdmin())
        v.append(kUsuarios);
    v.append(6);
    return v;
}

// Gives -1 for a section this user is not offered; callers test for that before showing it.
int MainScreen::_posOf(int index) const
{
    return int(_shown.indexOf(index));
}

int MainScreen::_allIdx() const
{
    // A position outside the list counts as section 0.
    return _shown.value(_idx, 0);
}

int MainScreen::_mobileNavSlot() const
{
    const int index = _allIdx();
    if (index < 0 || index >= kSectionCount)
        return 4;
    return kSections[std::size_t(index)].litSlot;
}

QString MainScreen::title() const
{
    return sectionLabel(_allIdx());
}

QWidget *MainScreen::currentSection() const
{
    // Gives null before the first layout is built, when the list is still empty.
    return _sections.value(_idx, nullptr);
}

void MainScreen::_pingSection(int index)
{
    switch (index) {
    case 0:
        DashboardScreen::requestRefresh();
        break;
    case 1:
        PersonasScreen::requestRefresh();
        break;
    case 2:
        GruposScreen::requestRefresh();
        break;
    case 3:
        ModelosScreen::requestRefresh();
        break;
    // Sections 4 to 6 are not asked to refresh.
    default:
        break;
    }
}

void MainScreen::_applyStartTab()
{
    // The sections have not loaded yet: nothing is refreshed.
    const std::optional<int> start = Preferences::instance().getInt(pref::kStartTab);
    if (!start || *start == 0)
        return;
    // A stored section that is not offered now, such as 5 for someone who is not an administrator,
    // is ignored and the start position stays.
    const int pos = _posOf(*start);
    if (pos >= 0)
        _show(pos);
}

void MainScreen::_onNavRequest()
{
    const std::optional<int> requested = NavBus::instance().request();
    // The clearing step of goTo.
    if (!requested)
        return;
    const int pos = _posOf(*requested);
    if (pos >= 0)
        _show(pos, *requested);
}

// Takes a position to show and, optionally, a section number to refresh. The refresh is asked for
// last, once the section has been built and brought to the front.
void MainScreen::_show(int position, std::optional<int> pingIndex)
{
    // The list has at least six entries, so the upper bound cannot fall below the lower one.
    _idx = std::clamp(position, 0, int(_shown.size()) - 1);
    // Replaces a placeholder before _refresh() makes this position current; otherwise an empty
    // page would be shown. Without a stack, before the first show, the new position is just
    // remembered.
    if (_ui->stack)
        _buildSection(_idx);
    _refresh();
    if (pingIndex)
        _pingSection(*pingIndex);
}

// Passes on the task without awaiting it. The click handlers drop the handle, which QCoro permits:
// a task starts when called and runs on without it.
QCoro::Task<void> MainScreen::_logout()
{
    return cerrarSesionEquipo(this);
}

bool MainScreen::isDrawerOpen() const
{
    return _ui->drawer && _ui->drawer->isOpen();
}

void MainScreen::openDrawer()
{
    if (_ui->drawer)
        _ui->drawer->open();
}

void MainScreen::closeDrawer()
{
    if (_ui->drawer)
        _ui->drawer->close();
}

// ---------------------------------------------------------------------------------------
// Layouts

void MainScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _ensureLayout();
}

void MainScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        _ensureLayout();
}

void MainScreen::_ensureLayout()
{
    // Built on first show, when the window's width is known, so the sections load once.
    const bool narrow = isMobile(this);
    // _narrow is an optional, and an empty one differs from both true and false, so the first call
    // builds. Later calls build only when the width crosses the limit, not at every resize.
    if (_narrow != narrow)
        _build(narrow);
}

void MainScreen::_build(bool narrow)
{
    if (_ui->frame) {
        layout()->removeWidget(_ui->frame);
        dispose(_ui->frame);
    }
    // The old sections were children of the frame just disposed of, so their pointers and waiting
    // positions must go before the new stack fills both lists again.
    _sections.clear();
    _pending.clear();
    *_ui = Chrome();
    _narrow = narrow;
    // _ui->frame is assigned once the whole layout exists. Until then _refresh() returns early, so
    // a call made while sections are being constructed does not work on a half-built layout.
    _ui->frame = narrow ? _buildMobile() : _buildWide();
    layout()->addWidget(_ui->frame);
    _ui->frame->show();
    _refresh();
}

QWidget *MainScreen::_buildStack(QWidget *parent)
{
    _ui->stack = new QStackedWidget(parent);
    _ui->stack->setObjectName(QStringLiteral("sectionStack"));
    _pending.clear();
    // Placeholders fill the other positions, so an index in the stack equals the position in
    // _shown and _sections from the start.
    for (int pos = 0; pos < _shown.size(); ++pos) {
        QWidget *section =
            pos == _idx ? createSection(_shown[pos], _ui->stack) : new QWidget(_ui->stack);
        if (pos != _idx)
            _pending.append(pos);
        _sections.append(section);
        _ui->stack->addWidget(section);
    }
    if (!_pending.isEmpty())
        _ui->stack->installEventFilter(this);
    return _ui->stack;
}

bool MainScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The stack's first frame is painted: the other sections follow.
    if (watched == _ui->stack && event->type() == QEvent::Paint) {
        // One paint is enough to start the chain; if the filter stayed, later paints would start
        // more of them.
        _ui->stack->removeEventFilter(this);
        QTimer::singleShot(kPendingGapMs, this, &MainScreen::_buildNextPending);
    }
    return QWidget::eventFilter(watched, event);
}

void MainScreen::_buildSection(int position)
{
    // Removing the position also tests it: for a section already built there is nothing to remove
    // and the call ends. Callers need not check first.
    if (!_pending.removeOne(position))
        return;
    QWidget *placeholder = _sections[position];
    QWidget *section = createSection(_shown[position], _ui->stack);
    // Inserting at position 2 pushes the placeholder to 3, and removing it brings the later pages
    // back to their own indexes. At the end the stack again matches _sections.
    _ui->stack->insertWidget(position, section);
    _ui->stack->removeWidget(placeholder);
    delete placeholder;
    _sections[position] = section;
}

// Ends because _buildSection() takes the first position off the list each time round.
void MainScreen::_buildPending()
{
    while (!_pending.isEmpty())
        _buildSection(_pending.first());
}

void MainScreen::_buildNextPending()
{
    // The list may have emptied since the timer was set, for instance because the user opened the
    // last waiting section.
    if (_pending.isEmpty())
        return;
    const int position = _pending.first();
    _buildSection(position);
    // Styled and laid out at the size it will show at while nobody waits, so its first
    // opening only shows it.
    if (QWidget *section = _sections.value(position)) {
        section->ensurePolished();
        section->setGeometry(_ui->stack->contentsRect());
        if (QLayout *l = section->layout())
            l->activate();
    }
    if (!_pending.isEmpty())
        QTimer::singleShot(kPendingGapMs, this, &MainScreen::_buildNextPending);
}

// Builds whatever is still waiting first, so callers get real sections and no placeholders.
QList<QWidget *> MainScreen::sections()
{
    _buildPending();
    return _sections;
}

QWidget *MainScreen::_buildWide()
{
    const Frame f =
        makeFrame(this, QStringLiteral("wideLayout"), kWideBarHeight, AppMetrics::space8);
    QWidget *bar = f.title->parentWidget();
    auto *menu = barButton(QStringLiteral("menuButton"), bar);
    menu->setToolTip(QStringLiteral("Menú"));
    connect(menu, &QToolButton::clicked, this, &MainScreen::openDrawer);
    f.barRow->addWidget(menu);
    f.barRow->addSpacing(AppMetrics::space8);
    _ui->title = f.title;
    f.barRow->addWidget(f.title, 1);
    _ui->themeButton = barButton(QStringLiteral("themeButton"), bar);
    connect(_ui->themeButton, &QToolButton::clicked, this,
            [] { AuthService::instance().toggleTheme(); });
    f.barRow->addWidget(_ui->themeButton);
    _ui->logoutButton = barButton(QStringLiteral("logoutButton"), bar);
    _ui->logoutButton->setToolTip(QStringLiteral("Cerrar sesión"));
    connect(_ui->logoutButton, &QToolButton::clicked, this, [this] { _logout(); });
    f.barRow->addWidget(_ui->logoutButton);
    f.column->addWidget(new BvDivider(f.frame));

    f.column->addWidget(_buildStack(f.frame), 1);
    // Made after the bar and the stack and left out of the column, so that it lies over them
    // instead of taking up space.
    _buildDrawer(f.frame);
    return f.frame;
}

void MainScreen::_buildDrawer(QWidget *parent)
{
    auto *drawer = new DrawerOverlay(parent);
    _ui->drawer = drawer;

    auto *panelLayout = new QVBoxLayout(drawer->panel);
    panelLayout->setContentsMargins(0, 0, 1, 0);
    auto *scroll = new QScrollArea(drawer->panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelLayout->addWidget(scroll);

    // In its place before it is filled, like the sections.
    auto *content = new QWidget(scroll->viewport());
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                               AppMetrics::space16);
    column->setSpacing(0);
    column->addWidget(new LogoMark(content));
    column->addSpacing(AppMetrics::space12);
    column->addWidget(new BvDivider(DividerRole::Gold, 0.3, Qt::Horizontal, content));
    column->addSpacing(AppMetrics::space16);
    _ui->userCard = new UserCard(content);
    // The card is new with each wide layout, so it is filled here and not just on session changes.
    _ui->userCard->sync();
    column->addWidget(_ui->userCard);
    column->addSpacing(AppMetrics::space16);
    _ui->drawerItems = new QVBoxLayout;
    _ui->drawerItems->setSpacing(2);
    // Joined to the column before it is filled: until then parentWidget() is null, and the rows
    // created with it as parent would have none.
    column->addLayout(_ui->drawerItems);
    _buildDrawerItems();
    column->addStretch(1);
    column->addSpacing(AppMetrics::space12);
    column->addWidget(new BvDivider(content));
    column->addSpacing(AppMetrics::space8);

    // The icon and the empty label are provisional; _refresh() sets both from the theme in force
    // at the end of _build().
    _ui->drawerTheme = new NavItem(
        QStringLiteral("light_mode"), QString(), false,
        [] { AuthService::instance().toggleTheme(); }, content);
    _ui->drawerTheme->setObjectName(QStringLiteral("drawerThemeItem"));
    column->addWidget(_ui->drawerTheme);
    column->addSpacing(2);
    auto *logout = new NavItem(
        QStringLiteral("logout"), QStringLiteral("Cerrar sesión"), false,
        [this] {
            // The drawer is closed first so that it does not stay over whatever the sign-out
            // shows.
            closeDrawer();
            _logout();
        },
        content);
    logout->setObjectName(QStringLiteral("drawerLogoutItem"));
    column->addWidget(logout);
}

// Runs when the drawer is built and again when the offered sections change, because each row keeps
// its position from creation. When "Usuarios" appears, "Ajustes" moves from position 5 to 6 and
// its old row would open the wrong section.
void MainScreen::_buildDrawerItems()
{
    // The narrow layout has no drawer.
    if (!_ui->drawerItems)
        return;
    for (NavItem *item : std::as_const(_ui->navItems))
        dispose(item);
    _ui->navItems.clear();
    for (int pos = 0; pos < _shown.size(); ++pos) {
        const int index = _shown[pos];
        const auto &info = kSections[std::size_t(index)];
        auto *item = new NavItem(
            QString::fromLatin1(info.icon), sectionLabel(index), pos == _idx,
            [this, pos, index] {
                // Passing the section number as well asks for a refresh, so tapping the section
                // already on screen reloads it where _pingSection() supports that.
                _show(pos, index);
                closeDrawer();
            },
            _ui->drawerItems->parentWidget());
        item->setObjectName(QStringLiteral("navItem%1").arg(index));
        _ui->drawerItems->addWidget(item);
        _ui->navItems.append(item);
    }
}

QWidget *MainScreen::_buildMobile()
{
    const Frame f =
        makeFrame(this, QStringLiteral("narrowLayout"), kNarrowBarHeight, AppMetrics::space16);
    QWidget *frame = f.frame;
    _ui->title = f.title;
    f.title->setAlignment(Qt::AlignCenter);
    f.barRow->addWidget(f.title, 1);

    f.column->addWidget(_buildStack(frame), 1);

    auto *nav = new QWidget(frame);
    nav->setObjectName(QStringLiteral("bottomBar"));
    AppTheme::setSurfaceRole(nav, SurfaceRole::NavigationBar);
    nav->setFixedHeight(AppMetrics::navigationBarHeight);
    auto *slotRow = new QHBoxLayout(nav);
    slotRow->setContentsMargins(AppMetrics::space8, 6, AppMetrics::space8, 6);
    slotRow->setSpacing(AppMetrics::space4);
    for (int s = 0; s < int(kSlots.size()); ++s) {
        auto *b = new NavSlot(QString::fromUtf8(kSlots[std::size_t(s)].label), nav);
        b->setObjectName(QStringLiteral("navSlot%1").arg(s));
        connect(b, &QToolButton::clicked, this, [this, s] {
            const int index = kSlots[std::size_t(s)].section;
            // The slot names a section by number, and its position depends on the role: "Más"
            // leads to section 6, at position 5 or 6.
            const int pos = _posOf(index);
            if (pos >= 0)
                _show(pos, index);
            else
                _refresh(); // keeps the lit slot as it was
        });
        slotRow->addWidget(b);
        // Kept in slot order, since _refresh() compares each place in the list with the slot to
        // light.
        _ui->slotButtons.append(b);
    }
    f.column->addWidget(nav);
    ui::keepClearOfSnackBars(nav);
    return frame;
}

// ---------------------------------------------------------------------------------------
// State

void MainScreen::_onAuthChanged()
{
    // Comes before _refresh(), which needs _idx and the stack to agree with the new list of
    // sections.
    _syncSections();
    // Only the session changes the card: a section switch must not fetch the photo again.
    if (_ui->userCard)
        _ui->userCard->sync();
    _refresh();
}

// Moves the shell from the old list of sections to the new one, reusing the widgets offered in
// both so they keep their contents. Before the first show there is no stack, and just the list and
// the position change.
void MainScreen::_syncSections()
{
    const QList<int> now = _visibleIndices();
    if (now == _shown)
        return;
    // A sign-in with another role: the same section stays when it is still offered, else
    // the shell goes back to "Inicio".
    const int shownIndex = _allIdx();
    // Must run while _shown still holds the old list: the waiting entries are positions in it and
    // would point at other sections afterwards.
    _buildPending();
    if (_ui->stack) {
        QList<QWidget *> next;
        for (int index : now) {
            const int old = int(_shown.indexOf(index));
            // _shown and _sections run in parallel, so the position in the old list finds the
            // widget to keep.
            next.append(old >= 0 ? _sections[old] : createSection(index, _ui->stack));
        }
        for (int i = 0; i < _sections.size(); ++i)
            if (!now.contains(_shown[i])) {
                _ui->stack->removeWidget(_sections[i]);
                dispose(_sections[i]);
            }
        // Taking the kept pages out and adding them back in order makes the stack follow the new
        // list even when a section was inserted in the middle. removeWidget() neither deletes a
        // page nor changes its parent, and does nothing for one not added yet.
        for (QWidget *w : std::as_const(next))
            _ui->stack->removeWidget(w);
        for (QWidget *w : std::as_const(next))
            _ui->stack->addWidget(w);
        _sections = next;
    }
    _shown = now;
    // Looked up in the new list by section number. On "Ajustes" an administrator's position 6
    // becomes 5 for another role; "Usuarios" is then missing, and its -1 is raised to 0.
    _idx = std::max(0, _posOf(shownIndex));
    _buildDrawerItems();
}

// Writes the current position, title, theme icons and selection into whichever widgets this layout
// has. It changes none of the shell's own state, so calling it again does no harm.
void MainScreen::_refresh()
{
    if (!_ui->frame)
        return;
    const Palette &p = AppTheme::of(this);
    // The theme in force follows the session's theme mode.
    const bool dark = p.isDark();
    if (_ui->stack)
        _ui->stack->setCurrentIndex(_idx);
    if (_ui->title)
        _ui->title->setText(title());

    // Icon and label name the mode a tap would switch to, not the one in force: in the dark theme
    // they offer "Modo claro".
    const QString themeIcon = dark ? QStringLiteral("light_mode") : QStringLiteral("dark_mode");
    const QString themeLabel = dark ? QStringLiteral("Modo claro") : QStringLiteral("Modo oscuro");
    if (_ui->themeButton) {
        _ui->themeButton->setIcon(AppIcons::icon(themeIcon, p.foreground));
        _ui->themeButton->setToolTip(themeLabel);
        // Covered by the test on themeButton, since _buildWide() makes both buttons together.
        _ui->logoutButton->setIcon(AppIcons::icon(QStringLiteral("logout"), p.foreground));
        if (auto *menu = _ui->frame->findChild<QToolButton *>(QStringLiteral("menuButton")))
            menu->setIcon(AppIcons::icon(QStringLiteral("menu"), p.foreground));
    }
    if (_ui->drawerTheme)
        _ui->drawerTheme->setContent(themeIcon, themeLabel);
    for (int pos = 0; pos < _ui->navItems.size(); ++pos)
        _ui->navItems[pos]->setSelected(pos == _idx);

    const int lit = _mobileNavSlot();
    for (int s = 0; s < _ui->slotButtons.size(); ++s) {
        QToolButton *b = _ui->slotButtons[s];
        const auto &slot = kSlots[std::size_t(s)];
        const bool on = s == lit;
        // Set for every slot, because a click may have toggled a button on its own even when the
        // section did not change.
        b->setChecked(on);
        // The colour is part of the icon, so icons are requested again here to follow both the
        // selection and a change of theme.
        b->setIcon(AppIcons::icon(QString::fromLatin1(on ? slot.litIcon : slot.icon),
                                  on ? p.gold : p.muted));
    }
}

} // namespace brivana
