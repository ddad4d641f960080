/*
 * Shows one person's page: header, measurements, photos and sections of data, with the actions
 * that edit, upload, delete and assign. Two records are kept, the one handed in and the one shown,
 * which is the first with the server's answer merged over it. Every action is a coroutine that
 * talks to the server, changes the state and then rebuilds the page from nothing, so the widgets
 * hold no state worth keeping. After each wait a coroutine checks that the screen still exists,
 * and the loads also check that no newer load of their kind has begun.
 */
#include "screens/personas/persona_detalle_screen.h"

#include "brivana_engine/plugins.h"
#include "screens/personas/asignar_grupo_sheet.h"
#include "screens/personas/foto_viewer.h"
#include "screens/personas/persona_rutas.h"
#include "screens/personas/polaroid_preview_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "utils/foto_compress.h"
#include "utils/permisos.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_section_title.h"
#include "widgets/flow_layout.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"

#include <QAbstractButton>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

// Width of the screen from which the two columns stand side by side; crossing it rebuilds the
// page.
constexpr int kWideWidth = 900;
// The limits are enforced before an upload and decide whether the upload tile is offered. The
// hints of the empty photo strips spell out 4 and 12 in their text, so a change here needs one
// there.
constexpr int kLimitePolaroid = 4;
constexpr int kLimiteBook = 12;
// These words are sent to the server as the kind of photo and also appear in the message about the
// limit, so they are more than internal names.
const QString kPolaroid = QStringLiteral("polaroid");
const QString kBook = QStringLiteral("book");

// A missing key reads as empty text, so the callers can test for emptiness without asking whether
// the key is there.
QString textForm(const PersonaRecord &p, std::string_view key)
{
    const auto *v = p.if_contains(key);
    return v ? json::text(*v) : QString();
}

// The style is a function of the palette rather than a finished font and colour. With `lines` left
// at 0 the text may wrap; the one-line labels pass 1.
StyledLabel *label(const QString &text, StyledLabel::Style style, int lines = 0)
{
    auto *l = new StyledLabel(text, std::move(style), lines);
    return l;
}

// An icon in a theme colour, drawn anew on a theme change.
void iconoTema(QAbstractButton *b, const QString &icon, QColor Palette::*color)
{
    // The palette is looked up at each call, not captured, so the same function serves the first
    // drawing and every theme change. The button is the connection's context: when a rebuild
    // deletes it, the connection goes with it.
    const auto apply = [b, icon, color] {
        b->setIcon(AppIcons::icon(icon, AppTheme::of(b).*color));
    };
    apply();
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, b, apply);
}

void iconoTema(QLabel *l, const QString &icon, QColor Palette::*color, int size)
{
    // A label takes a pixmap and not an icon, so the size has to be fixed here and the pixmap made
    // again when the colour changes.
    const auto apply = [l, icon, color, size] {
        l->setPixmap(AppIcons::icon(icon, AppTheme::of(l).*color).pixmap(size, size));
    };
    apply();
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, l, apply);
}

// The initials square of the header.
class InitialsSquare : public QWidget {
public:
    // A person without a name still gets a mark, the question mark.
    InitialsSquare(const QString &initials, int size)
        : _text(initials.isEmpty() ? QStringLiteral("?") : initials)
        , _size(size)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = AppTheme::of(this).isDark();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(
            QColor::fromRgba(dark ? AppColors::initialsBorderDark : AppColors::initialsBorderLight),
            1));
        p.setBrush(QColor::fromRgba(dark ? AppColors::thumbDark : AppColors::thumbLight));
        // Inset by half the pen's width, so that the line of 1 falls wholly inside the widget
        // instead of being cut at its edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppMetrics::cardRadius,
                          AppMetrics::cardRadius);
        // The letters are 0.3 of the side: 72 for the wide header's 240 and 48 for the narrow
        // one's 160.
        const TextStyle st = AppText::display(
            QColor::fromRgba(dark ? AppColors::initialsTextDark : AppColors::initialsTextLight),
            _size * 0.3, 3);
        p.setFont(st.font());
        p.setPen(st.color);
        p.drawText(rect(), Qt::AlignCenter, _text);
    }

private:
    QString _text;
    int _size;
};

// A pill of the header: filled, outlined or gold.
class HeroTag : public QWidget {
public:
    enum class Kind { Filled, Outlined, Gold };
    HeroTag(const QString &text, Kind kind)
        : _text(text)
        , _kind(kind)
    {
        setObjectName(QStringLiteral("heroTag"));
        setAccessibleName(text);
    }
    QString text() const { return _text; }
    // The width of the text on one line plus the padding at both ends. The painting compares the
    // real width with this one to choose between one line and wrapping.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(_font());
        return {fm.horizontalAdvance(_text) + 2 * AppMetrics::space10, kHeight};
    }
    // Narrower than its text (a long group name at phone width), it wraps onto more lines.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures the text wrapped into the width that the padding leaves, at least 1, in a
        // rectangle tall enough not to limit it. The flags and the font must match those of the
        // painting, or the pill would get the wrong height.
        const QRect r = QFontMetrics(_font()).boundingRect(
            QRect(0, 0, std::max(1, width - 2 * AppMetrics::space10), 10000),
            Qt::AlignCenter | Qt::TextWordWrap, _text);
        // One line keeps the usual 24; more lines grow with the text and its padding.
        return std::max(kHeight, r.height() + 2 * AppMetrics::space6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor text = pal.foreground;
        switch (_kind) {
        case Kind::Filled:
            p.setPen(Qt::NoPen);
            p.setBrush(pal.foreground);
            text = pal.surface;
            break;
        case Kind::Outlined:
            p.setPen(QPen(pal.outline, 1));
            p.setBrush(Qt::NoBrush);
            break;
        case Kind::Gold:
            p.setPen(QPen(AppTheme::withOpacity(pal.gold, AppOpacity::ring), 1));
            p.setBrush(AppTheme::withOpacity(pal.gold, AppOpacity::tintBadge));
            text = pal.graduadoText;
            break;
        }
        // Half of one line's height at most, so a pill of several lines keeps the corners of a
        // small one instead of turning into a large oval. At 24 high the inset rectangle is 23 and
        // the radius 11.5; at 60 high the radius stays at 12.
        const qreal radius = std::min<qreal>(r.height(), kHeight) / 2;
        p.drawRoundedRect(r, radius, radius);
        p.setFont(_font());
        p.setPen(text);
        // With its full width the text is drawn on one line over the whole widget; only a narrower
        // pill takes the padding off and wraps.
        if (width() >= sizeHint().width())
            p.drawText(rect(), Qt::AlignCenter, _text);
        else
            p.drawText(rect().adjusted(AppMetrics::space10, 0, -AppMetrics::space10, 0),
                       Qt::AlignCenter | Qt::TextWordWrap, _text);
    }

private:
    static constexpr int kHeight = 24;
    // Used for measuring and for drawing alike. The letter spacing widens the text, so a
    // measurement without it would come out too narrow.
    QFont _font() const
    {
        QFont f = AppText::inter(AppTextSize::pill, {}, 700).font();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
        return f;
    }
    QString _text;
    Kind _kind;
};

// The figures of the strip, laid out for the strip's own width: below 480 two a row, each
// half the width less 8 and 16 apart, else 130 wide and 32 apart; rows 18 apart.
class SpecGrid : public QWidget {
public:
    SpecGrid() { setObjectName(QStringLiteral("specItems")); }

    // The value's label is remembered beside its item because its font changes with the strip's
    // width. The items are placed by hand in _place, not by a layout.
    void add(const QString &name, const QString &value)
    {
        auto *item = new QWidget(this);
        item->setObjectName(QStringLiteral("specItem"));
        auto *iv = new QVBoxLayout(item);
        iv->setContentsMargins(0, 0, 0, 0);
        iv->setSpacing(AppMetrics::space2);
        iv->addWidget(label(
            name.toUpper(), [](const Palette &p) { return AppText::overline(p.muted); }, 1));
        auto *v = label(value, _valueStyle(), 1);
        v->setObjectName(QStringLiteral("specValue"));
        iv->addWidget(v);
        _items.append({item, v});
    }

    bool hasHeightForWidth() const override { return true; }
    // A dry run of the placing: it gives the height for any width and moves nothing.
    int heightForWidth(int width) const override { return _place(width, false); }
    QSize sizeHint() const override { return {480, heightForWidth(480)}; }
    // The height comes from heightForWidth at the width given.
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const bool narrow = width() < kNarrowBelow;
        // The value font depends on the side of 480 the strip is on. Crossing it changes the
        // items' heights, so the labels are restyled and the parent is told to ask for the height
        // again before the items are placed.
        if (narrow != _narrow) {
            _narrow = narrow;
            for (const Item &i : _items)
                i.value->setStyle(_valueStyle());
            updateGeometry();
        }
        _place(width(), true);
    }

private:
    static constexpr int kNarrowBelow = 480;
    struct Item {
        QWidget *widget;
        StyledLabel *value;
    };

    StyledLabel::Style _valueStyle() const
    {
        const qreal size = _narrow ? AppTextSize::statSmall : AppTextSize::statLarge;
        return [size](const Palette &p) { return AppText::display(p.foreground, size); };
    }

    // Runs through the items from left to right, starts a new row when the next one would pass the
    // width, and returns the total height; it moves the items only when `apply` is set. At 400
    // each item is 192 wide, and 192 + 16 + 192 fills the row with two. At 600 they start at 0,
    // 162 and 324, and the fourth would end at 616, so it wraps.
    int _place(int width, bool apply) const
    {
        const bool narrow = width < kNarrowBelow;
        const int gap = narrow ? 16 : 32;
        const int w = narrow ? std::max(1, width / 2 - 8) : 130;
        int x = 0, y = 0, line = 0;
        for (const Item &i : _items) {
            const int h = i.widget->sizeHint().height();
            // The test on x keeps the first item of a row where it is even if it is wider than the
            // strip, so no empty row is made.
            if (x > 0 && x + w > width) {
                x = 0;
                y += line + 18;
                line = 0;
            }
            if (apply)
                i.widget->setGeometry(x, y, w, h);
            x += w + gap;
            line = std::max(line, h);
        }
        // The last row adds its height but no gap below; without items the height is 0.
        return y + line;
    }

    QList<Item> _items;
    bool _narrow = false;
};

// The header photo's frame: a 1.5-wide gold line at half opacity round the loaded picture.
class PhotoFrame : public QWidget {
public:
    // A child of the image that copies its rectangle once, so the image needs its final size
    // before the frame is made.
    explicit PhotoFrame(ui::NetworkImage *image)
        : QWidget(image)
        , _image(image)
    {
        setObjectName(QStringLiteral("heroFotoMarco"));
        // Lets clicks through to the button below that opens the photo.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(image->rect());
        // The frame is drawn only round a loaded picture, so it must repaint when the image's
        // state changes.
        connect(image, &ui::NetworkImage::stateChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (_image->state() != ui::NetworkImage::State::Loaded)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        constexpr qreal kLine = 1.5;
        p.setPen(QPen(AppTheme::withOpacity(AppTheme::of(this).gold, AppOpacity::ring), kLine));
        p.setBrush(Qt::NoBrush);
        // Inset by half the line, 0.75, so that its outer edge meets the widget's edge and is not
        // cut.
        const QRectF r = QRectF(rect()).adjusted(kLine / 2, kLine / 2, -kLine / 2, -kLine / 2);
        p.drawRoundedRect(r, AppMetrics::cardRadius, AppMetrics::cardRadius);
    }

private:
    ui::NetworkImage *_image;
};

// Painted over a thumbnail's picture: the dark gradient from the bottom and the "Principal" pill.
class ThumbOverlay : public QWidget {
public:
    ThumbOverlay(QWidget *parent, bool principal)
        : QWidget(parent)
        , _principal(principal)
    {
        // The overlay covers the whole thumbnail, and without this it would take the presses meant
        // for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(principal ? QStringLiteral("principalPill") : QStringLiteral("thumbScrim"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), AppMetrics::fieldRadius, AppMetrics::fieldRadius);
        // Keeps the gradient inside the same rounded corners as the picture under it.
        p.setClipPath(clip);
        // Runs from the bottom edge up to 0.55 of the height and is transparent above that, so
        // only the lower 45 percent is darkened. On a thumbnail 213 high it starts at 213 and ends
        // at about 117.
        QLinearGradient g(0, height(), 0, height() * 0.55);
        g.setColorAt(0, QColor::fromRgba(AppColors::thumbScrim));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(rect(), g);
        if (!_principal)
            return;
        const Palette &pal = AppTheme::of(this);
        QFont f = AppText::inter(AppTextSize::pill, {}, 700).font();
        const QString text = QStringLiteral("★ Principal");
        const int w = QFontMetrics(f).horizontalAdvance(text) + 2 * AppMetrics::space8;
        // Placed from the right edge by its own width, which is measured from the text and its
        // padding.
        const QRectF pill(width() - w - AppMetrics::space6, AppMetrics::space6, w, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.gold);
        p.drawRoundedRect(pill, 10, 10);
        p.setFont(f);
        p.setPen(pal.inkOnGold);
        p.drawText(pill, Qt::AlignCenter, text);
    }

private:
    bool _principal;
};

// A photo thumbnail: the picture cropped to fill, a dark gradient from the bottom, the
// "Principal" pill and the options button.
class FotoThumb : public QWidget {
public:
    FotoThumb(const QString &url, bool principal, int width, std::function<void()> onTap,
              std::function<void()> onOptions)
        : _onTap(std::move(onTap))
        , _onOptions(std::move(onOptions))
        , _principal(principal)
    {
        setObjectName(QStringLiteral("fotoThumb"));
        // Three to four in whole pixels: 160 gives 213 and 140 gives 186. The strip that holds the
        // thumbnails computes its height in the same way.
        setFixedSize(width, width * 4 / 3);
        setCursor(Qt::PointingHandCursor);
        _image = new ui::NetworkImage(this);
        _image->setRadius(AppMetrics::fieldRadius);
        _image->setFit(ui::NetworkImage::Fit::Cover);
        _image->setGeometry(rect());
        // Presses on the picture have to reach this widget, which tells a tap from a hold.
        _image->setAttribute(Qt::WA_TransparentForMouseEvents);
        _image->setSource(QUrl(url), AuthService::instance().sessionHeaders());
        (new ThumbOverlay(this, principal))->setGeometry(rect());
        _more = new QToolButton(this);
        _more->setObjectName(QStringLiteral("fotoOpciones"));
        _more->setToolTip(QStringLiteral("Opciones"));
        _more->setIcon(
            AppIcons::icon(QStringLiteral("more_vert"), QColor::fromRgba(AppColors::onViewer)));
        _more->setFixedSize(28, 28);
        // Uses the height already fixed above, so the order of these steps matters.
        _more->move(width - 28 - AppMetrics::space6, height() - 28 - AppMetrics::space6);
        _more->setStyleSheet(
            QStringLiteral("QToolButton { background: %1; border-radius: %2px; border: none; }")
                .arg(AppTheme::css(QColor::fromRgba(AppColors::thumbScrim)))
                .arg(_more->width() / 2));
        QObject::connect(_more, &QToolButton::clicked, this, [this] { _onOptions(); });
        _hold.setSingleShot(true);
        _hold.setInterval(500);
        // Half a second of holding opens the options. _held remembers it, so that letting go
        // afterwards does not open the photo as well.
        QObject::connect(&_hold, &QTimer::timeout, this, [this] {
            _held = true;
            _onOptions();
        });
    }
    bool principal() const { return _principal; }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton) {
            _held = false;
            _hold.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release is a tap only while the timer is still running. If it has fired, or was not
        // started because another button was pressed, this is true and nothing opens. It is read
        // before stop(), which would make it true for every release.
        const bool wasHeld = _held || !_hold.isActive();
        _hold.stop();
        if (e->button() == Qt::LeftButton && !wasHeld && rect().contains(e->pos()))
            _onTap();
    }
    void contextMenuEvent(QContextMenuEvent *) override { _onOptions(); }
    // Puts the picture at the bottom and the button on top, which leaves the overlay between them:
    // over the picture and under the button.
    void raiseChildren()
    {
        _image->lower();
        _more->raise();
    }
    void showEvent(QShowEvent *) override { raiseChildren(); }

private:
    ui::NetworkImage *_image;
    QToolButton *_more;
    std::function<void()> _onTap;
    std::function<void()> _onOptions;
    bool _principal;
    QTimer _hold;
    bool _held = false;
};

// The upload tile: "Agregar foto", or progress while an upload of its kind runs.
class UploadTile : public QWidget {
public:
    // The busy state is fixed for the tile's life. When an upload starts or ends the page is
    // rebuilt and a new tile is made with the other state.
    UploadTile(int width, bool busy, std::function<void()> onTap)
        : _busy(busy)
        , _onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("uploadTile"));
        setFixedSize(width, width * 4 / 3);
        setCursor(busy ? Qt::ArrowCursor : Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Agregar foto"));
        if (busy) {
            auto *s = new Spinner(22, 2.4, this);
            s->move((width - 22) / 2, (height() - 22) / 2);
        }
    }
    bool busy() const { return _busy; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(pal.outline, 1, Qt::DashLine));
        p.setBrush(AppTheme::withOpacity(pal.foreground, 0.03));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppMetrics::fieldRadius,
                          AppMetrics::fieldRadius);
        // While busy only the dashed frame is painted, and the spinner made in the constructor
        // takes the place of the icon and text.
        if (_busy)
            return;
        // Icon and text are centred together: the icon runs from 34 to 6 above the middle and the
        // text starts 2 below it, which leaves 8 between them.
        const QRectF icon(width() / 2.0 - 14, height() / 2.0 - 34, 28, 28);
        AppIcons::paint(p, icon, AppIcons::icon(QStringLiteral("add_photo"), pal.muted), pal.muted);
        p.setFont(AppText::inter(AppTextSize::meta, {}, 600).font());
        p.setPen(pal.muted);
        p.drawText(QRectF(0, height() / 2.0 + 2, width(), 36), Qt::AlignHCenter | Qt::AlignTop,
                   QStringLiteral("Agregar\nfoto"));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The release must fall inside the tile, so a press can be taken back by moving away. A
        // busy tile ignores it.
        if (!_busy && e->button() == Qt::LeftButton && rect().contains(e->pos()))
            _onTap();
    }

private:
    bool _busy;
    std::function<void()> _onTap;
};

} // namespace

namespace detail {

// Splits a name into at most two lines, by words and ignoring repeated spaces. "A B C D E" gives
// "A B" and "C D E", "A B C" gives "A" and "B C", and "A B" gives one word a line. A single word
// comes back as it is, and an empty name comes back as one empty line, which the header skips.
QStringList lineasNombre(const QString &nombre)
{
    const QStringList w = nombre.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() >= 4)
        return {w[0] + QLatin1Char(' ') + w[1], w.mid(2).join(QLatin1Char(' '))};
    if (w.size() == 3)
        return {w[0], w[1] + QLatin1Char(' ') + w[2]};
    if (w.size() == 2)
        return {w[0], w[1]};
    return {nombre};
}

// Steps the font size down as the longest line grows, so that long names still fit. A line of 15
// characters gets 40 on a wide page and 26 on a narrow one.
int tamanoNombre(int largo, bool wide)
{
    if (wide)
        return largo <= 14 ? 44 : largo <= 18 ? 40 : 36;
    return largo <= 12 ? 28 : largo <= 16 ? 26 : 24;
}

// The first letter of each of the first two words, in capitals: "a b c" gives "AB". An empty name
// gives empty text, which the header shows as a question mark.
QString iniciales(const QString &nombre)
{
    const QStringList w = nombre.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (int i = 0; i < std::min<qsizetype>(2, w.size()); ++i)
        out += w[i].left(1).toUpper();
    return out;
}

} // namespace detail

PersonaDetalleScreen::PersonaDetalleScreen(PersonaRecord persona, QWidget *parent)
    : QWidget(parent)
    , _persona(std::move(persona))
    , _shown(_persona)
{
    setObjectName(QStringLiteral("personaDetalleScreen"));
    // The way to choose a file is held as a function, which _subirFoto calls. An empty path means
    // that nothing was picked or that no file selection is registered, and the upload then ends
    // quietly.
    _picker = [](QWidget *parent) {
        auto *files = engine::Registry::instance().get<engine::FileSelection>();
        if (!files)
            return QString();
        const QStringList picked =
            files->pickImages(parent, QStringLiteral("Elegir una foto"), false);
        return picked.isEmpty() ? QString() : picked.first();
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space12, 0);
    row->setSpacing(AppMetrics::space12);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setCursor(Qt::PointingHandCursor);
    iconoTema(back, QStringLiteral("arrow_back"), &Palette::foreground);
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    connect(back, &QToolButton::clicked, this, [this] {
        // Asks with maybePop, not with a direct pop of this route.
        if (auto *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    row->addWidget(back);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("appBarTitle"));
    _title->setTextFormat(Qt::PlainText);
    AppText::setRole(_title, TextRole::AppBarTitle);
    row->addWidget(_title, 1);
    auto *edit = new QToolButton;
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setToolTip(QStringLiteral("Editar"));
    edit->setCursor(Qt::PointingHandCursor);
    iconoTema(edit, QStringLiteral("edit"), &Palette::foreground);
    edit->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    // From the bar the photos are loaded again after the form, not just the details.
    connect(edit, &QToolButton::clicked, this, [this] { _editar(false); });
    row->addWidget(edit);
    layout->addWidget(bar);

    _stack = new QStackedWidget;
    auto *loadingPage = new QWidget;
    auto *lv = new QVBoxLayout(loadingPage);
    lv->addWidget(new Spinner(36, 3), 0, Qt::AlignCenter);
    // The order of the pages counts: _rebuild picks 0 for the spinner and 1 for the content.
    _stack->addWidget(loadingPage);
    _scroll = new QScrollArea;
    _scroll->setObjectName(QStringLiteral("detalleScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _stack->addWidget(_scroll);
    layout->addWidget(_stack, 1);

    // Sets the title from the record handed in before any answer arrives. The loads after it are
    // started one after another and none is awaited.
    _rebuild();
    _loadDetalle();
    _loadFotos();
    _loadFotosBook();
}

PersonaDetalleScreen::~PersonaDetalleScreen() = default;

// Any kind other than "book" is taken as polaroid, here and in the other lookups by kind.
const QList<boost::json::object> &PersonaDetalleScreen::fotos(const QString &tipo) const
{
    return tipo == kBook ? _fotosBook : _fotosPolaroid;
}

QList<boost::json::object> &PersonaDetalleScreen::_lista(const QString &tipo)
{
    return tipo == kBook ? _fotosBook : _fotosPolaroid;
}

bool PersonaDetalleScreen::loadingFotos(const QString &tipo) const
{
    return tipo == kBook ? _loadingBook : _loadingPolaroid;
}

bool PersonaDetalleScreen::uploading(const QString &tipo) const
{
    return tipo == kBook ? _uploadingBook : _uploadingPolaroid;
}

// The loads use the id of the record handed in; the photo actions use that of the record shown,
// after the server's data is merged in.
QString PersonaDetalleScreen::_personaId(bool ofShown) const
{
    return textForm(ofShown ? _shown : _persona, "id");
}

// Trimmed, so a missing first or last name leaves no loose space, and with neither the result is
// empty.
QString PersonaDetalleScreen::_displayName() const
{
    return (textForm(_shown, "nombres") + QLatin1Char(' ') + textForm(_shown, "apellidos"))
        .trimmed();
}

bool PersonaDetalleScreen::_isEstudiante() const
{
    return persona::roles(_shown).contains(kRolEstudiante);
}

bool PersonaDetalleScreen::_isModelo() const
{
    return persona::roles(_shown).contains(kRolModelo);
}

// Tells the builders whether a section has anything to show before they make it.
bool PersonaDetalleScreen::_anyNonEmpty(const QStringList &keys) const
{
    for (const QString &k : keys)
        if (!textForm(_shown, k.toStdString()).isEmpty())
            return true;
    return false;
}

QCoro::Task<void> PersonaDetalleScreen::_loadDetalle()
{
    // The screen can be closed while the answer is awaited; `self` then turns null and no member
    // may be touched.
    QPointer self(this);
    const QString id = _personaId(false);
    // Without an id there is nothing to ask for: loading ends at once and the page shows the
    // record as it was handed in.
    if (id.isEmpty()) {
        _loading = false;
        _rebuild();
        emit detalleCargado();
        co_return;
    }
    // Numbers this load. If another starts before the answer comes, the counter moves on and the
    // older answer is dropped, so a slow early reply cannot overwrite a later one.
    const quint64 ticket = ++_detalleTicket;
    const Fields params{{QStringLiteral("id"), id}};
    const auto reply = co_await AuthService::instance().get(
        QStringLiteral("/desktop/personas/api/obtener_persona.php"), params);
    // `self` is tested first because reading _detalleTicket needs a living screen.
    if (!self || ticket != _detalleTicket)
        co_return;
    if (reply && reply->status == 200) {
        const auto doc = json::parseObject(reply->body);
        const auto *v = doc ? doc->if_contains("persona") : nullptr;
        // A missing or null persona is accepted and leaves the record as handed in; a value of any
        // other type, such as a list, rejects the whole answer and keeps what is shown.
        if (doc && json::isTrue(*doc, "ok") && (!v || v->is_null() || v->is_object())) {
            // Merged over the record handed in and not over the one shown, so a field from an
            // earlier answer that is no longer sent does not linger. Keys in the answer win, and
            // the others keep their first value.
            PersonaRecord merged = _persona;
            if (v && v->is_object())
                for (const auto &kv : v->get_object())
                    merged[kv.key()] = kv.value();
            _shown = std::move(merged);
        }
    }
    // Reached after a failure too: the spinner ends and the page shows the data it already has.
    _loading = false;
    _rebuild();
    emit detalleCargado();
}

QCoro::Task<void> PersonaDetalleScreen::_loadFotosDe(QString tipo)
{
    QPointer self(this);
    const QString id = _personaId(false);
    if (id.isEmpty())
        co_return;
    const bool book = tipo == kBook;
    // Each kind has its own counter, so loading the book does not cancel a polaroid load under
    // way.
    const quint64 ticket = book ? ++_bookTicket : ++_polaroidTicket;
    (book ? _loadingBook : _loadingPolaroid) = true;
    // Shows the spinner in this kind's strip while the request runs.
    _rebuild();
    const Fields params{{QStringLiteral("persona_id"), id}, {QStringLiteral("tipo"), tipo}};
    const auto reply = co_await AuthService::instance().get(
        QStringLiteral("/desktop/api/fotos_polaroid.php"), params);
    // An outdated load leaves the loading flag alone; the newer one still needs it and will clear
    // it.
    if (!self || ticket != (book ? _bookTicket : _polaroidTicket))
        co_return;
    if (reply && reply->status == 200) {
        if (const auto doc = json::parseObject(reply->body); doc && json::isTrue(*doc, "ok")) {
            const auto *f = doc->if_contains("fotos");
            // Success without a list means that there are no photos, so the old ones are cleared.
            if (!f || f->is_null()) {
                _lista(tipo).clear();
            } else if (f->is_array()) {
                // All or nothing: one element that is not an object, such as a text among three
                // photos, leaves the list as it was.
                bool objects = true;
                for (const auto &e : f->get_array())
                    objects = objects && e.is_object();
                if (objects)
                    _lista(tipo) = json::objectsOf(f->get_array());
            }
        }
    }
    (book ? _loadingBook : _loadingPolaroid) = false;
    _rebuild();
    emit fotosCambiadas(tipo);
}

// Looks only for photos marked as principal, taking the first in each list. A model shows the
// book's before the polaroid's, anyone else the other way round. With none marked the result is
// empty and the header draws initials.
QString PersonaDetalleScreen::_principalFotoUrl() const
{
    const auto principal = [](const QList<boost::json::object> &list) {
        for (const auto &f : list)
            if (json::isTrue(f, "es_principal"))
                return json::text(f, "url");
        return QString();
    };
    const QString book = principal(_fotosBook);
    const QString polaroid = principal(_fotosPolaroid);
    if (_isModelo())
        return !book.isEmpty() ? book : polaroid;
    return !polaroid.isEmpty() ? polaroid : book;
}

QStringList PersonaDetalleScreen::_camposFaltantes() const
{
    // The fields that the polaroid needs. Their order here is the order of the chips on the page,
    // and an empty result is one of the two conditions that enable the button.
    static const QList<QPair<const char *, QString>> kCampos = {
        {"talla_pecho", QStringLiteral("Pecho")},
        {"talla_cadera", QStringLiteral("Cadera")},
        {"talla_cintura", QStringLiteral("Cintura")},
        {"estatura", QStringLiteral("Altura / Estatura")},
        {"talla_calzado", QStringLiteral("Talla calzado")},
        {"color_ojos", QStringLiteral("Color de ojos")},
        {"color_cabello", QStringLiteral("Color de cabello")},
        {"talla_camisa", QStringLiteral("Talla camisa")},
        {"talla_pantalon", QStringLiteral("Talla pantalón")},
        {"peso", QStringLiteral("Peso")},
        {"tono_piel", QStringLiteral("Tono de piel")},
        {"ciudad", QStringLiteral("Ciudad")}};
    QStringList out;
    for (const auto &[key, etiqueta] : kCampos)
        if (textForm(_shown, key).isEmpty())
            out << etiqueta;
    return out;
}

void PersonaDetalleScreen::_snack(const QString &text)
{
    ui::showSnackBar(this, text);
}

QCoro::Task<void> PersonaDetalleScreen::_subirFoto(QString tipo)
{
    QPointer self(this);
    const QString id = _personaId(true);
    if (id.isEmpty())
        co_return;
    const bool book = tipo == kBook;
    const int limite = book ? kLimiteBook : kLimitePolaroid;
    // Checked before the file dialog opens, so nobody picks a file that cannot be added: with 4
    // polaroids the fifth is refused here.
    if (_lista(tipo).size() >= limite) {
        _snack(QStringLiteral("Máximo %1 fotos en %2. Elimina una primero.").arg(limite).arg(tipo));
        co_return;
    }
    // One upload of each kind at a time; a book upload does not block a polaroid one.
    if (book ? _uploadingBook : _uploadingPolaroid)
        co_return;
    const QString path = _picker ? _picker(this) : QString();
    // The screen may have gone while the dialog was open, so `self` is tested again along with the
    // path.
    if (!self || path.isEmpty())
        co_return;
    (book ? _uploadingBook : _uploadingPolaroid) = true;
    // Draws the tile of this kind as busy. Every later path on a living screen runs down to the
    // end, where the flag is cleared, so none may return early.
    _rebuild();

    // Collects failures that get the prefix "Error al subir: " at the end: a file that cannot be
    // opened, a request that fails, or an answer without the photo. A refusal by the server is
    // shown at once in its own words.
    QString failure;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
    } else {
        // The picture is compressed before it is sent, and the part is named foto.jpg whatever the
        // chosen file was called.
        const QByteArray jpeg = compressImage(file.readAll());
        const Fields fields{{QStringLiteral("persona_id"), id}, {QStringLiteral("tipo"), tipo}};
        FilePart part{"foto", "foto.jpg", "image/jpeg", jpeg};
        const auto res = co_await AuthService::instance().postMultipart(
            QStringLiteral("/desktop/api/subir_foto_polaroid.php"), fields, std::move(part),
            std::chrono::seconds(60));
        if (!self)
            co_return;
        if (!res) {
            failure = res.error;
        } else {
            const auto doc = json::parseObject(res.reply->body);
            // A body that is not a JSON object becomes an empty one, which has neither ok nor
            // error, so a plain page with status 500 ends as "Error 500".
            const json::Object reply = doc.value_or(json::Object());
            if (res.reply->status == 200 && json::isTrue(reply, "ok")) {
                const auto *foto = reply.if_contains("foto");
                // The photo in the answer is added to the local list, which saves loading the list
                // again.
                if (foto && foto->is_object())
                    _lista(tipo).append(foto->get_object());
                else
                    failure = QStringLiteral("la respuesta no trae la foto");
            } else {
                _snack(reply.contains("error") ? json::text(reply, "error")
                                               : QStringLiteral("Error %1").arg(res.reply->status));
            }
        }
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        _snack(QStringLiteral("Error al subir: ") + failure);
    (book ? _uploadingBook : _uploadingPolaroid) = false;
    _rebuild();
    emit fotosCambiadas(tipo);
}

QCoro::Task<void> PersonaDetalleScreen::_setFotoPrincipal(QString fotoId, QString tipo)
{
    QPointer self(this);
    const Fields fields{{QStringLiteral("foto_id"), fotoId},
                        {QStringLiteral("persona_id"), _personaId(true)}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/foto_principal.php"), fields);
    // Without an ok the photos and the page stay as they are.
    if (!self || !json::isTrue(r, "ok"))
        co_return;
    // Marks the chosen photo and unmarks the others of the same kind, which keeps one principal
    // per list. The other kind is not touched. Ids are compared as text.
    for (auto &f : _lista(tipo))
        f["es_principal"] = json::text(f, "id") == fotoId;
    _rebuild();
    emit fotosCambiadas(tipo);
}

QCoro::Task<void> PersonaDetalleScreen::_eliminarFoto(QString fotoId, QString tipo)
{
    QPointer self(this);
    const Fields fields{{QStringLiteral("foto_id"), fotoId},
                        {QStringLiteral("persona_id"), _personaId(true)}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/eliminar_foto_polaroid.php"), fields);
    if (!self || !json::isTrue(r, "ok"))
        co_return;
    auto &list = _lista(tipo);
    // remove_if moves the photos to keep to the front and erase cuts off the rest; an id that is
    // not found removes nothing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const json::Object &f) { return json::text(f, "id") == fotoId; }),
               list.end());
    bool anyMain = false;
    for (const auto &f : list)
        anyMain = anyMain || json::isTrue(f, "es_principal");
    // If the principal was the one deleted, the first one left takes its place in the local list:
    // with A principal, B and C, deleting A marks B. The header then still finds a photo. An empty
    // list has no first element, hence the test.
    if (!list.isEmpty() && !anyMain)
        list.first()["es_principal"] = true;
    _rebuild();
    emit fotosCambiadas(tipo);
}

QCoro::Task<void> PersonaDetalleScreen::_showFotoOpciones(QString fotoId, bool principal,
                                                          QString tipo)
{
    QPointer self(this);
    // The palette is used only while the sheet is being built, before the wait.
    const Palette &pal = AppTheme::of(this);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("fotoOpcionesSheet"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                          AppMetrics::space24);
    v->setSpacing(AppMetrics::space4);
    // Each entry closes the sheet with its own number, which comes back as the result of the wait
    // below: 1 marks as principal, 2 deletes and 0 cancels.
    const auto entry = [&](const QString &text, const QString &icon, QColor color, int value) {
        auto *b = new QPushButton(AppIcons::icon(icon, color), text);
        b->setObjectName(QStringLiteral("opcion%1").arg(value));
        AppTheme::setButtonVariant(b, ButtonVariant::Text);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("text-align: left; color: %1;").arg(AppTheme::css(color)));
        connect(b, &QPushButton::clicked, sheet, [sheet, value] {
            if (auto *nav = ui::Navigator::of(sheet))
                nav->popRoute(sheet, value);
        });
        v->addWidget(b);
    };
    // Left out for a photo that is already the principal.
    if (!principal)
        entry(QStringLiteral("Marcar como foto principal"), QStringLiteral("star"), pal.gold, 1);
    entry(QStringLiteral("Eliminar foto"), QStringLiteral("delete"), pal.error, 2);
    entry(QStringLiteral("Cancelar"), QStringLiteral("close"), pal.foreground, 0);
    const QVariant r = co_await ui::showBottomSheet(this, sheet);
    // The result is invalid when the sheet closes without an entry being chosen.
    if (!self || !r.isValid())
        co_return;
    // 0 matches neither branch, so Cancelar ends here without a request.
    if (r.toInt() == 1)
        co_await _setFotoPrincipal(fotoId, tipo);
    else if (r.toInt() == 2)
        co_await _eliminarFoto(fotoId, tipo);
}

QCoro::Task<void> PersonaDetalleScreen::_verFoto(QString url)
{
    if (url.isEmpty())
        co_return;
    co_await mostrarFotoViewer(this, QUrl(url));
}

// Opens the form with the record shown and, once it closes, loads the details again whatever was
// done in it. `completar` comes from the card about missing contact data, where the photos are not
// concerned and are not loaded again.
QCoro::Task<void> PersonaDetalleScreen::_editar(bool completar)
{
    QPointer self(this);
    co_await abrirPersonaForm(this, _shown);
    if (!self)
        co_return;
    _loadDetalle();
    if (!completar) {
        _loadFotos();
        _loadFotosBook();
    }
}

QCoro::Task<void> PersonaDetalleScreen::_asignar(bool retirar)
{
    QPointer self(this);
    PersonaRecord copy = _shown;
    // The copy carries the data shown but the id of the record handed in, so the group sheets act
    // on the same person that _loadDetalle asks for.
    if (const auto *id = _persona.if_contains("id"))
        copy["id"] = *id;
    const QList<PersonaRecord> personas{copy};
    bool changed = false;
    if (retirar)
        changed = co_await mostrarRetirarGrupo(this, personas);
    else
        changed = co_await mostrarAsignarGrupo(this, personas);
    // Unlike after editing, the details are loaded again only when the sheet reports a change.
    if (self && changed)
        _loadDetalle();
}

QCoro::Task<void> PersonaDetalleScreen::_generarPolaroid()
{
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav)
        co_return;
    co_await nav->push(new PolaroidPreviewScreen(_shown, _fotosPolaroid));
}

QCoro::Task<void> PersonaDetalleScreen::_abrirFicha()
{
    const auto est = json::wholeNumber(_shown, "estudiante_id");
    const auto grupo = json::wholeNumber(_shown, "grupo_id");
    // Both numbers are needed to open the record; the button is offered under the same condition.
    if (!est || !grupo)
        co_return;
    co_await abrirFichaAcademica(this, *est, *grupo, _displayName());
}

void PersonaDetalleScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Resizing happens often and a rebuild is costly, so it runs only when the width crosses
    // kWideWidth: from 899 to 900 it does, from 900 to 1000 it does not.
    const bool wide = width() >= kWideWidth;
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

// ---- building ------------------------------------------------------------------------

void PersonaDetalleScreen::_rebuild()
{
    const QString name = _displayName();
    _title->setText(name.isEmpty() ? QStringLiteral("Persona") : name);
    _stack->setCurrentIndex(_loading ? 0 : 1);
    // While the details load only the title and the spinner are updated, so photo lists that
    // arrive early are kept and appear with the first full page.
    if (_loading)
        return;
    // Read before the page is replaced, to bring the reader back to the same place.
    const int keep = _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("detallePage"));
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(AppMetrics::space16, AppMetrics::space24, AppMetrics::space16, 0);
    auto *column = new QWidget;
    column->setMaximumWidth(_wide ? 1100 : 720);
    // Centred by the stretches rather than by an alignment, so the column keeps its height for
    // its width.
    centre->addStretch(1);
    // With 100 against 1 and 1 the column takes nearly the whole width until it reaches its
    // maximum; what is left then goes to the two sides equally.
    centre->addWidget(column, 100);
    centre->addStretch(1);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const int gap = _wide ? 40 : 28;
    v->addWidget(_buildEditorialHero(_wide));
    v->addSpacing(gap);
    // The strip is null when no figure is known, and its gap is then left out as well.
    if (QWidget *strip = _buildSpecSheet()) {
        v->addWidget(strip);
        v->addSpacing(gap);
    }
    if (_wide) {
        auto *cols = new QHBoxLayout;
        cols->setSpacing(AppMetrics::space24);
        // No alignment: each column gets the row's whole height and its own stretch takes
        // what it does not need, so no section is squeezed below its height for its width.
        cols->addWidget(_buildLeftColumn(), 3);
        cols->addWidget(_buildRightColumn(), 2);
        v->addLayout(cols);
    } else {
        v->addWidget(_buildLeftColumn());
        v->addSpacing(AppMetrics::space24);
        v->addWidget(_buildRightColumn());
    }
    v->addSpacing(40);
    v->addStretch(1);
    // takeWidget gives up the old page without deleting it, so it is deleted here. The first time
    // it is null, and deleting null does nothing.
    delete _scroll->takeWidget();
    _scroll->setWidget(page);
    // The new page has not been laid out yet, and the scroll bar would cut the value to its
    // current range. The zero timer sets it once control is back in the event loop.
    QTimer::singleShot(0, _scroll, [s = QPointer(_scroll), keep] {
        if (s)
            s->verticalScrollBar()->setValue(keep);
    });
}

QWidget *PersonaDetalleScreen::_buildEditorialHero(bool wide)
{
    auto *hero = new QWidget;
    hero->setObjectName(QStringLiteral("hero"));
    const QString name = _displayName();
    const QStringList roles = persona::roles(_shown);

    auto *texts = new QWidget;
    auto *tv = new QVBoxLayout(texts);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(AppMetrics::space6);
    auto *role = label(
        roles.isEmpty() ? QStringLiteral("PERFIL") : roles.first().toUpper(),
        [](const Palette &p) { return AppText::overline(p.gold, AppTextSize::overlineLarge); }, 1);
    role->setObjectName(QStringLiteral("heroRol"));
    tv->addWidget(role);
    const QStringList lines = detail::lineasNombre(name);
    // The longest line sets the size for both, so the two lines of a name are equally large.
    int longest = 0;
    for (const QString &l : lines)
        longest = std::max<int>(longest, int(l.size()));
    const int size = detail::tamanoNombre(longest, wide);
    for (int i = 0; i < lines.size(); ++i) {
        // The number in the object name follows the line's place in the list; an empty line makes
        // no label.
        if (lines[i].isEmpty())
            continue;
        // Wraps rather than cuts: beside the phone-width photo a long line needs two.
        auto *l = label(lines[i].toUpper(), [size](const Palette &p) {
            return AppText::display(p.foreground, size, 2);
        });
        l->setObjectName(QStringLiteral("heroLinea%1").arg(i + 1));
        l->setProperty("fontSize", size);
        tv->addWidget(l);
    }
    auto *tags = new QWidget;
    tags->setObjectName(QStringLiteral("heroTags"));
    auto *flow = new FlowLayout(tags, AppMetrics::space6, AppMetrics::space6);
    // The order is fixed: minor, roles, group, graduate.
    if (json::isTrueOr1(_shown, "es_menor_edad"))
        flow->addWidget(new HeroTag(QStringLiteral("MENOR"), HeroTag::Kind::Filled));
    for (const QString &r : roles)
        flow->addWidget(new HeroTag(r.toUpper(), HeroTag::Kind::Filled));
    const QString grupo = textForm(_shown, "grupo_nombre");
    if (!grupo.isEmpty())
        flow->addWidget(new HeroTag(grupo.toUpper(), HeroTag::Kind::Outlined));
    if (json::isTrueOr1(_shown, "grupo_graduado"))
        flow->addWidget(new HeroTag(QStringLiteral("GRADUADO"), HeroTag::Kind::Gold));
    tv->addSpacing(AppMetrics::space4);
    tv->addWidget(tags);

    const int side = wide ? 240 : 160;
    QWidget *photo = nullptr;
    const QString url = _principalFotoUrl();
    const QString initials = detail::iniciales(name);
    // A photo marked as principal gives the image with its button and frame; without one the
    // square with the initials takes its place at the same size.
    if (!url.isEmpty()) {
        auto *img = new ui::NetworkImage;
        img->setObjectName(QStringLiteral("heroFoto"));
        img->setFixedSize(side, side);
        img->setRadius(AppMetrics::cardRadius);
        img->setFallbackText(initials.isEmpty() ? QStringLiteral("?") : initials);
        img->setSource(QUrl(url), AuthService::instance().sessionHeaders());
        img->setCursor(Qt::PointingHandCursor);
        img->setProperty("verFoto", url);
        // A flat, transparent button over the whole image turns it into something to click. The
        // address is captured by value, so the click does not depend on later changes in the
        // lists.
        auto *tap = new QPushButton(img);
        tap->setFlat(true);
        tap->setGeometry(0, 0, side, side);
        tap->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        connect(tap, &QPushButton::clicked, this, [this, url] { _verFoto(url); });
        // Made after the button, so it lies above it, and after setFixedSize, because it copies
        // the image's rectangle. The image is its parent and deletes it.
        new PhotoFrame(img);
        photo = img;
    } else {
        photo = new InitialsSquare(initials, side);
        photo->setObjectName(QStringLiteral("heroIniciales"));
    }

    auto *h = new QHBoxLayout(hero);
    h->setContentsMargins(0, 0, 0, 0);
    // On a wide page the texts come first and the photo ends the row; on a narrow one the photo
    // leads. Both rest on the same bottom line.
    if (wide) {
        h->setSpacing(AppMetrics::space24);
        h->addWidget(texts, 1, Qt::AlignBottom);
        h->addWidget(photo, 0, Qt::AlignBottom);
    } else {
        h->setSpacing(AppMetrics::space20);
        h->addWidget(photo, 0, Qt::AlignBottom);
        h->addWidget(texts, 1, Qt::AlignBottom);
    }
    return hero;
}

QWidget *PersonaDetalleScreen::_buildSpecSheet()
{
    struct Item {
        QString label;
        const char *key;
        QString suffix;
    };
    const QList<Item> items = {{QStringLiteral("Estatura"), "estatura", {}},
                               {QStringLiteral("Peso"), "peso", QStringLiteral(" kg")},
                               {QStringLiteral("Pecho"), "talla_pecho", {}},
                               {QStringLiteral("Cintura"), "talla_cintura", QStringLiteral(" cm")},
                               {QStringLiteral("Cadera"), "talla_cadera", QStringLiteral(" cm")},
                               {QStringLiteral("Calzado"), "talla_calzado", {}},
                               {QStringLiteral("Ciudad"), "ciudad", {}}};
    QList<QPair<QString, QString>> shown;
    for (const Item &i : items) {
        // Only figures with text are kept, and the unit is added after the test, so an empty
        // weight does not show as a lone "kg": "70" becomes "70 kg".
        const QString v = textForm(_shown, i.key).trimmed();
        if (!v.isEmpty())
            shown.append({i.label, v + i.suffix});
    }
    // Null tells _rebuild to leave out the strip and the gap after it.
    if (shown.isEmpty())
        return nullptr;
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("specSheet"));
    auto *v = new QVBoxLayout(strip);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space16);
    v->addWidget(new BvDivider(DividerRole::Gold, 0.55));
    auto *grid = new SpecGrid;
    for (const auto &[l, value] : shown)
        grid->add(l, value);
    v->addWidget(grid);
    v->addWidget(new BvDivider(DividerRole::Outline));
    return strip;
}

QWidget *PersonaDetalleScreen::_buildMedidasSection()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("medidas"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space10);
    v->addWidget(new BvSectionTitle(QStringLiteral("Medidas físicas")));
    const QString dash = QStringLiteral("—");
    // Two tests decide when a dash is shown. Figures with a unit get it whenever their text is
    // empty, so a unit never stands alone. The others are shown as stored and get it only when the
    // key is missing or null.
    const auto empty = [&](const char *key) { return textForm(_shown, key).isEmpty(); };
    const auto missing = [&](const char *key) {
        const auto *x = _shown.if_contains(key);
        return !x || x->is_null();
    };
    const auto withUnit = [&](const char *key, const QString &unit) {
        return empty(key) ? dash : textForm(_shown, key) + unit;
    };
    const auto asStored = [&](const char *key) {
        return missing(key) ? dash : textForm(_shown, key);
    };
    QString estatura = dash;
    if (!empty("estatura"))
        estatura = textForm(_shown, "estatura") + QStringLiteral(" m");
    const QList<QPair<QString, QString>> tiles = {
        {QStringLiteral("Estatura"), estatura},
        {QStringLiteral("Peso"), withUnit("peso", QStringLiteral(" kg"))},
        {QStringLiteral("Pecho"), asStored("talla_pecho")},
        {QStringLiteral("Cintura"), withUnit("talla_cintura", QStringLiteral(" cm"))},
        {QStringLiteral("Cadera"), withUnit("talla_cadera", QStringLiteral(" cm"))},
        {QStringLiteral("Camisa"), asStored("talla_camisa")},
        {QStringLiteral("Pantalón"), asStored("talla_pantalon")},
        {QStringLiteral("Calzado"), asStored("talla_calzado")}};
    auto *grid = new QWidget;
    auto *gl = new QGridLayout(grid);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(AppMetrics::space10);
    // Eight tiles make two rows of four or four rows of two. The sixth, with i = 5, goes to row 1,
    // column 1 when there are four a row, and to row 2, column 1 when there are two.
    const int perRow = _wide || width() > 560 ? 4 : 2;
    for (int i = 0; i < tiles.size(); ++i) {
        auto *tile = new QWidget;
        tile->setObjectName(QStringLiteral("medidaTile"));
        auto *tv = new QVBoxLayout(tile);
        tv->setContentsMargins(0, 0, 0, 0);
        tv->setSpacing(AppMetrics::space2);
        tv->addWidget(label(
            tiles[i].first.toUpper(), [](const Palette &p) { return AppText::overline(p.muted); },
            1));
        // A dash is drawn in the muted colour, so that missing figures stand back from the real
        // ones.
        const bool isDash = tiles[i].second == dash;
        auto *value = label(
            tiles[i].second,
            [isDash](const Palette &p) {
                return AppText::display(isDash ? p.muted : p.foreground, AppTextSize::stat);
            },
            1);
        value->setObjectName(QStringLiteral("medida_") + tiles[i].first);
        tv->addWidget(value);
        gl->addWidget(tile, i / perRow, i % perRow);
    }
    v->addWidget(new BvCard(grid, QMargins(16, 14, 16, 14)));
    return w;
}

QWidget *PersonaDetalleScreen::_buildFotosSection(const QString &tipo)
{
    const bool book = tipo == kBook;
    const int thumbW = book ? 160 : 140;
    const int limite = book ? kLimiteBook : kLimitePolaroid;
    auto *w = new QWidget;
    w->setObjectName(book ? QStringLiteral("fotosBook") : QStringLiteral("fotosPolaroid"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space10);
    v->addWidget(new BvSectionTitle(book ? QStringLiteral("Fotos del Book")
                                         : QStringLiteral("Fotos Polaroid")));
    auto *strip = new QWidget;
    // The height of one thumbnail, 213 for the book and 186 for the polaroid. The widths 160 and
    // 140 are repeated where the thumbnails and the upload tile are made and must stay equal.
    strip->setFixedHeight(thumbW * 4 / 3);
    auto *h = new QHBoxLayout(strip);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(AppMetrics::space8);
    const auto &list = fotos(tipo);
    // Three states in this order: a spinner while loading, even if older photos are held; the
    // upload tile with a hint when there are none; else the photos.
    if (loadingFotos(tipo)) {
        h->addWidget(new Spinner(24, 2.4), 0, Qt::AlignCenter);
    } else if (list.isEmpty()) {
        h->addWidget(_uploadButton(tipo));
        auto *hint =
            label(book ? QStringLiteral("Sube fotos del book/portafolio\nde la modelo "
                                        "(hasta 12)")
                       : QStringLiteral("Sube hasta 4 fotos\npara la polaroid"),
                  [](const Palette &p) { return AppText::style(TextRole::TitleSmall, p); });
        hint->setObjectName(QStringLiteral("fotosHint"));
        h->addWidget(hint, 1, Qt::AlignVCenter);
    } else {
        for (const auto &f : list)
            h->addWidget(_fotoThumb(f, tipo));
        // At the limit the tile is left out, in keeping with the check in _subirFoto.
        if (list.size() < limite)
            h->addWidget(_uploadButton(tipo));
        h->addStretch(1);
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves room under the photos for the horizontal scroll bar and 4 more, so that the bar does
    // not cover them or make a vertical one necessary.
    scroll->setFixedHeight(thumbW * 4 / 3 + AppMetrics::scrollBarWidth + 4);
    scroll->setWidget(strip);
    v->addWidget(new BvCard(scroll, QMargins(12, 12, 12, 8)));
    return w;
}

QWidget *PersonaDetalleScreen::_fotoThumb(const boost::json::object &foto, const QString &tipo)
{
    const QString id = json::text(foto, "id");
    const QString url = json::text(foto, "url");
    const bool principal = json::isTrue(foto, "es_principal");
    // The callbacks hold copies of the id, the address and the mark, because the object passed in
    // belongs to a list that can change while the thumbnail lives.
    auto *t = new FotoThumb(
        url, principal, tipo == kBook ? 160 : 140, [this, url] { _verFoto(url); },
        [this, id, principal, tipo] { _showFotoOpciones(id, principal, tipo); });
    t->setProperty("fotoId", id);
    return t;
}

QWidget *PersonaDetalleScreen::_uploadButton(const QString &tipo)
{
    // The tile is given the current state of uploads of its kind, which is why _subirFoto rebuilds
    // the page after changing it.
    return new UploadTile(tipo == kBook ? 160 : 140, uploading(tipo),
                          [this, tipo] { _subirFoto(tipo); });
}

QWidget *PersonaDetalleScreen::_buildPolaroidSection()
{
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("polaroidGenerador"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space10);
    v->addWidget(new BvSectionTitle(QStringLiteral("Generar Polaroid")));
    auto *card = new QWidget;
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(AppMetrics::space10);
    const QStringList faltan = _camposFaltantes();
    // Adds an icon and a wrapping text to the card; `faint` softens the milder of the two notices.
    const auto infoRow = [&](const QString &text, bool faint) {
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel;
        iconoTema(icon, QStringLiteral("info"), &Palette::muted, 16);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *l = label(text, [faint](const Palette &p) {
            return AppText::inter(AppTextSize::body,
                                  faint ? AppTheme::withOpacity(p.muted, AppOpacity::textFaint)
                                        : p.muted);
        });
        l->setObjectName(QStringLiteral("polaroidAviso"));
        row->addWidget(l, 1);
        cv->addLayout(row);
    };
    // Missing data comes first: its chips name each field, and the request for a photo appears
    // only once the data is complete.
    if (!faltan.isEmpty()) {
        infoRow(QStringLiteral("Falta info para generar la polaroid:"), false);
        auto *chips = new QWidget;
        chips->setObjectName(QStringLiteral("faltantes"));
        auto *flow = new FlowLayout(chips, AppMetrics::space6, AppMetrics::space6);
        for (const QString &f : faltan)
            flow->addWidget(new HeroTag(f, HeroTag::Kind::Outlined));
        cv->addWidget(chips);
    } else if (_fotosPolaroid.isEmpty()) {
        infoRow(QStringLiteral("Sube al menos 1 foto para generar la polaroid"), true);
    }
    auto *button = new QPushButton(QStringLiteral("Generar Polaroid PDF"));
    iconoTema(button, QStringLiteral("pdf"), &Palette::onPrimary);
    button->setObjectName(QStringLiteral("generarPolaroid"));
    AppTheme::setButtonVariant(button, ButtonVariant::Filled);
    button->setCursor(Qt::PointingHandCursor);
    // Needs every field and at least one polaroid photo; book photos do not count. It is worked
    // out at each rebuild, so an upload or an edit can enable it.
    button->setEnabled(faltan.isEmpty() && !_fotosPolaroid.isEmpty());
    connect(button, &QPushButton::clicked, this, [this] { _generarPolaroid(); });
    cv->addWidget(button);
    v->addWidget(new BvCard(card, QMargins(16, 14, 16, 14)));
    return w;
}

QWidget *PersonaDetalleScreen::_buildLeftColumn()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space24);
    // Only a model gets the book; the polaroid photos and the generator are there for everyone.
    if (_isModelo())
        v->addWidget(_buildFotosSection(kBook));
    v->addWidget(_buildFotosSection(kPolaroid));
    v->addWidget(_buildPolaroidSection());
    // These are the keys behind the eight tiles of the section. A tile added there needs its key
    // here, or the section stays hidden when that is the only figure known.
    if (_anyNonEmpty({"estatura", "peso", "talla_camisa", "talla_pantalon", "talla_calzado",
                      "talla_pecho", "talla_cintura", "talla_cadera"}))
        v->addWidget(_buildMedidasSection());
    v->addStretch(1);
    return w;
}

QWidget *PersonaDetalleScreen::_section(const QString &title,
                                        const QList<QPair<QString, QString>> &rows,
                                        const QString &icon)
{
    // Rows without a value are dropped first, and with none left no section is made. The callers
    // must therefore be ready for null.
    QList<QPair<QString, QString>> kept;
    for (const auto &r : rows)
        if (!r.second.isEmpty())
            kept.append(r);
    if (kept.isEmpty())
        return nullptr;
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("seccion_") + title);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space8);
    auto *head = new QHBoxLayout;
    head->setSpacing(AppMetrics::space6);
    auto *ic = new QLabel;
    iconoTema(ic, icon, &Palette::muted, 14);
    head->addWidget(ic);
    head->addWidget(
        label(
            title.toUpper(), [](const Palette &p) { return AppText::overline(p.muted); }, 1),
        1);
    v->addLayout(head);
    auto *card = new QWidget;
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(AppMetrics::space8);
    for (int i = 0; i < kept.size(); ++i) {
        // A divider goes between rows, not before the first. It counts the rows kept, so a dropped
        // one leaves no double line.
        if (i > 0)
            cv->addWidget(new BvDivider);
        auto *row = new QHBoxLayout;
        auto *l = label(
            kept[i].first.toUpper(),
            [](const Palette &p) {
                return AppText::inter(AppTextSize::caption, p.muted, 600, 0.6);
            },
            1);
        // A fixed width for the names lines the values up in one column.
        l->setFixedWidth(120);
        row->addWidget(l, 0, Qt::AlignTop);
        auto *value = label(kept[i].second, [](const Palette &p) {
            return AppText::style(TextRole::TitleMedium, p);
        });
        value->setObjectName(QStringLiteral("valor_") + kept[i].first);
        row->addWidget(value, 1);
        cv->addLayout(row);
    }
    v->addWidget(new BvCard(card, QMargins(16, 12, 16, 12)));
    return w;
}

QWidget *PersonaDetalleScreen::_buildAcademico()
{
    const Palette &pal = AppTheme::of(this);
    const QString grupo = textForm(_shown, "grupo_nombre");
    const auto est = json::wholeNumber(_shown, "estudiante_id");
    const auto grupoId = json::wholeNumber(_shown, "grupo_id");
    const bool graduado = json::isTrue(_shown, "grupo_graduado");
    auto *w = new QWidget;
    w->setObjectName(QStringLiteral("academico"));
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space8);
    auto *head = new QHBoxLayout;
    auto *ic = new QLabel;
    iconoTema(ic, QStringLiteral("school"), &Palette::muted, 14);
    head->addWidget(ic);
    head->addWidget(label(
                        QStringLiteral("ACADÉMICO"),
                        [](const Palette &p) { return AppText::overline(p.muted); }, 1),
                    1);
    v->addLayout(head);
    auto *card = new QWidget;
    auto *cv = new QVBoxLayout(card);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(AppMetrics::space12);
    auto *top = new QHBoxLayout;
    top->setSpacing(AppMetrics::space12);
    auto *badge = new QLabel;
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(AppIcons::icon(QStringLiteral("groups"), pal.gold).pixmap(20, 20));
    // A radius of half the width turns the square of 40 into a circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: %2px;")
            .arg(AppTheme::css(AppTheme::withOpacity(pal.gold, AppOpacity::tintBadge)))
            .arg(badge->width() / 2));
    top->addWidget(badge);
    auto *names = new QVBoxLayout;
    auto *g = label(
        grupo.isEmpty() ? QStringLiteral("Sin grupo") : grupo,
        [](const Palette &p) { return AppText::inter(AppTextSize::emphasis, p.foreground, 700); },
        1);
    g->setObjectName(QStringLiteral("academicoGrupo"));
    names->addWidget(g);
    auto *estado =
        label(grupo.isEmpty() ? QStringLiteral("Aún no está matriculado en ningún grupo.")
              : graduado      ? QStringLiteral("Grupo graduado")
                              : QStringLiteral("Grupo activo"),
              [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); });
    estado->setObjectName(QStringLiteral("academicoEstado"));
    names->addWidget(estado);
    top->addLayout(names, 1);
    cv->addLayout(top);
    auto *actions = new QWidget;
    auto *flow = new FlowLayout(actions, AppMetrics::space8, AppMetrics::space8);
    // Needs both ids, as _abrirFicha does, so the button does not appear where it would do
    // nothing.
    if (est && grupoId) {
        auto *b = new QPushButton(QStringLiteral("Ver ficha académica"));
        iconoTema(b, QStringLiteral("checklist"), &Palette::foreground);
        b->setObjectName(QStringLiteral("verFicha"));
        AppTheme::setButtonVariant(b, ButtonVariant::Chip);
        connect(b, &QPushButton::clicked, this, [this] { _abrirFicha(); });
        flow->addWidget(b);
    }
    // Changing groups is offered to administrators only. The first button assigns or changes
    // depending on whether there is a group; removal needs one to be removed from.
    if (Permisos::esAdmin()) {
        auto *b = new QPushButton(grupo.isEmpty() ? QStringLiteral("Asignar a grupo")
                                                  : QStringLiteral("Cambiar de grupo"));
        iconoTema(b, QStringLiteral("swap_horiz"), &Palette::foreground);
        b->setObjectName(QStringLiteral("asignarGrupo"));
        AppTheme::setButtonVariant(b, ButtonVariant::Outlined);
        connect(b, &QPushButton::clicked, this, [this] { _asignar(false); });
        flow->addWidget(b);
        if (!grupo.isEmpty()) {
            auto *r = new QPushButton(AppIcons::icon(QStringLiteral("person_remove"), pal.error),
                                      QStringLiteral("Retirar del grupo"));
            r->setObjectName(QStringLiteral("retirarGrupo"));
            AppTheme::setButtonVariant(r, ButtonVariant::Text);
            connect(r, &QPushButton::clicked, this, [this] { _asignar(true); });
            flow->addWidget(r);
        }
    }
    // The three variants pad differently: one height for the row.
    int height = 0;
    // The greatest natural height is found first and then given to all; the first pass has to
    // finish before any height is fixed.
    for (auto *b : actions->findChildren<QPushButton *>())
        height = std::max(height, b->sizeHint().height());
    for (auto *b : actions->findChildren<QPushButton *>())
        b->setFixedHeight(height);
    cv->addWidget(actions);
    v->addWidget(new BvCard(card, QMargins(16, 14, 16, 14)));
    return w;
}

QWidget *PersonaDetalleScreen::_buildContactoIncompleto()
{
    const bool sinCorreo = textForm(_shown, "correo").isEmpty();
    const bool sinTelefono = textForm(_shown, "telefono").isEmpty();
    // With both mail and phone present there is nothing to warn about, and null leaves the card
    // out.
    if (!sinCorreo && !sinTelefono)
        return nullptr;
    QStringList faltan;
    if (sinCorreo)
        faltan << QStringLiteral("correo");
    if (sinTelefono)
        faltan << QStringLiteral("teléfono");
    const Palette &pal = AppTheme::of(this);
    auto *card = new QWidget;
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(AppMetrics::space10);
    auto *ic = new QLabel;
    ic->setPixmap(AppIcons::icon(QStringLiteral("info"), pal.warning).pixmap(18, 18));
    h->addWidget(ic, 0, Qt::AlignTop);
    auto *text =
        label(QStringLiteral("Falta el ") + faltan.join(QStringLiteral(" y ")) +
                  QStringLiteral(". Sin contacto no se pueden enviar avisos ni activar "
                                 "el portal."),
              [](const Palette &p) { return AppText::inter(AppTextSize::body, p.foreground); });
    text->setObjectName(QStringLiteral("contactoTexto"));
    h->addWidget(text, 1);
    if (Permisos::esAdmin()) {
        auto *b = new QPushButton(QStringLiteral("Completar"));
        b->setObjectName(QStringLiteral("completar"));
        AppTheme::setButtonVariant(b, ButtonVariant::Text);
        // Passes true, so that only the details are loaded again after the form.
        connect(b, &QPushButton::clicked, this, [this] { _editar(true); });
        h->addWidget(b, 0, Qt::AlignVCenter);
    }
    auto *w = new BvCard(card, QMargins(14, 12, 14, 12));
    w->setObjectName(QStringLiteral("contactoIncompleto"));
    return w;
}

QWidget *PersonaDetalleScreen::_buildRightColumn()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space20);
    // The academic card depends on the student role, not on having a group: a student without one
    // sees "Sin grupo".
    if (_isEstudiante())
        v->addWidget(_buildAcademico());
    if (QWidget *c = _buildContactoIncompleto())
        v->addWidget(c);
    const auto t = [this](const char *key) { return textForm(_shown, key); };
    // Takes the null that _section returns for a section without values, so the calls below need
    // no test of their own.
    const auto add = [&](QWidget *s) {
        if (s)
            v->addWidget(s);
    };
    if (_anyNonEmpty({"color_ojos", "color_cabello", "tono_piel"}))
        add(_section(QStringLiteral("Características"),
                     {{QStringLiteral("Color ojos"), t("color_ojos")},
                      {QStringLiteral("Color cabello"), t("color_cabello")},
                      {QStringLiteral("Tono de piel"), t("tono_piel")}},
                     QStringLiteral("face")));
    // No test beforehand is needed here: _section drops the empty rows and makes nothing if all
    // four are empty.
    add(_section(QStringLiteral("Identificación"),
                 {{QStringLiteral("Tipo"), t("tipo_identificacion")},
                  {QStringLiteral("Número"), t("numero_identificacion")},
                  {QStringLiteral("Fecha nac."), t("fecha_nacimiento")},
                  {QStringLiteral("Nacionalidad"), t("pais_nacionalidad")}},
                 QStringLiteral("badge")));
    add(_section(QStringLiteral("Contacto"),
                 {{QStringLiteral("Correo"), t("correo")},
                  {QStringLiteral("Teléfono"), t("telefono")},
                  {QStringLiteral("Idiomas"), t("idiomas")}},
                 QStringLiteral("person")));
    const auto *viajar = _shown.if_contains("disponibilidad_viajar");
    // Accepts the number 1 or the text "1"; a missing key or any other value reads as No. The
    // travel row therefore has text in every case, and this section is always shown.
    const bool si = viajar && ((viajar->is_int64() && viajar->get_int64() == 1) ||
                               (viajar->is_string() && viajar->get_string() == "1"));
    add(_section(QStringLiteral("Disponibilidad"),
                 {{QStringLiteral("Tiempo"), t("disponibilidad_tiempo")},
                  {QStringLiteral("Viajar"), si ? QStringLiteral("Sí") : QStringLiteral("No")}},
                 QStringLiteral("event")));
    if (_anyNonEmpty({"restricciones_alimentarias", "alergias"}))
        add(_section(QStringLiteral("Salud"),
                     {{QStringLiteral("Restricciones"), t("restricciones_alimentarias")},
                      {QStringLiteral("Alergias"), t("alergias")}},
                     QStringLiteral("shield")));
    if (_anyNonEmpty({"instagram", "tiktok", "book_url"}))
        add(_section(QStringLiteral("Redes sociales"),
                     {{QStringLiteral("Instagram"), t("instagram")},
                      {QStringLiteral("TikTok"), t("tiktok")},
                      {QStringLiteral("Book URL"), t("book_url")}},
                     QStringLiteral("alternate_email")));
    // The guardian's data is a record of its own inside the person's. If it is absent or empty the
    // section is left out, and the same goes for the emergency contact below.
    if (const auto a = persona::acudiente(_shown); a && !a->empty())
        add(_section(QStringLiteral("Acudiente"),
                     {{QStringLiteral("Nombre"), json::text(*a, "nombre")},
                      {QStringLiteral("Teléfono"), json::text(*a, "telefono")},
                      {QStringLiteral("Correo"), json::text(*a, "correo")}},
                     QStringLiteral("group")));
    if (const auto e = persona::emergencia(_shown); e && !e->empty())
        add(_section(QStringLiteral("Contacto de emergencia"),
                     {{QStringLiteral("Nombre"), json::text(*e, "nombre")},
                      {QStringLiteral("Parentesco"), json::text(*e, "parentesco")},
                      {QStringLiteral("Teléfono"), json::text(*e, "telefono")}},
                     QStringLiteral("phone")));
    v->addStretch(1);
    return w;
}

} // namespace brivana
