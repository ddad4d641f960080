/*
 * Draws the portal's shared pieces: themed text, group labels, framed photo tiles, a sideways
 * strip of them and a zoomable photo viewer. tiraFotos makes one FotoTile for each photo, and a
 * left click released on a tile goes through verFotoPortal, which opens a VisorFoto with a close
 * button in a dialog. Texto and FotoTile look up their colours when they paint, so a theme change
 * needs only a repaint. The viewer loads its picture by itself and stays black until it arrives.
 */
#include "screens/portal/portal_widgets.h"

#include "theme/app_icons.h"
#include "theme/styled_text.h"
#include "ui/dialogs.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace brivana::portal {

namespace {

constexpr int kTiraAlto = 150;
constexpr int kTiraHueco = AppMetrics::space8;
constexpr qreal kProporcion = 0.75;
constexpr int kGrupoBarra = 18;
constexpr int kGrupoBarraAlto = 2;
constexpr int kGrupoHueco = AppMetrics::space10;
constexpr int kVisorMargen = AppMetrics::space8;
constexpr int kVisorBorde = AppMetrics::space12;
// Relative to the picture fitted to the view, not to its own pixels: 1 is the whole photo and 6 is
// six times that size.
constexpr qreal kZoomMax = 6.0;

// The photo, scaled to fit and centred at first; the wheel zooms at the pointer, a drag pans.
class VisorFoto : public QWidget {
public:
    explicit VisorFoto(const QString &url)
    {
        setObjectName(QStringLiteral("visorFoto"));
        setCursor(Qt::OpenHandCursor);
        setMouseTracking(false);
        // The load runs on its own after the constructor returns; its result comes in through
        // _imagen and a repaint.
        _cargar(QUrl(url));
    }

    QSize sizeHint() const override
    {
        if (const QWidget *w = window())
            return w->size();
        return {800, 600};
    }

    qreal zoom() const { return _zoom; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (_imagen.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(_destino(), _imagen);
    }
    void wheelEvent(QWheelEvent *e) override
    {
        if (_imagen.isNull())
            return;
        // The power makes steps multiply, so a turn back undoes an equal turn forward within the
        // limits. A common wheel notch of 120 gives 1.0015^120, about 1.2.
        const qreal factor = std::pow(1.0015, e->angleDelta().y());
        const qreal nuevo = std::clamp(_zoom * factor, 1.0, kZoomMax);
        // The point under the pointer stays where it is.
        const QPointF c = e->position() - rect().center() - _desplazamiento;
        // c is the pointer's distance from the picture's centre. With c.x = 100 and zoom going
        // from 1 to 2, that point would move to 200, so the picture shifts by -100. The ratio uses
        // the clamped zoom, so at a limit it is 1 and nothing shifts.
        _desplazamiento -= c * (nuevo / _zoom - 1);
        _zoom = nuevo;
        // Near an edge this may move the point under the pointer after all, as staying within
        // bounds comes first.
        _limitar();
        update();
        e->accept();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        _arrastre = e->position();
        setCursor(Qt::ClosedHandCursor);
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        // Adds only the step since the last event, which is why _arrastre is renewed on each move.
        _desplazamiento += e->position() - _arrastre;
        _arrastre = e->position();
        _limitar();
        update();
    }
    void mouseReleaseEvent(QMouseEvent *) override { setCursor(Qt::OpenHandCursor); }
    void mouseDoubleClickEvent(QMouseEvent *) override
    {
        _zoom = 1;
        // A zero offset is within bounds at any zoom, so _limitar is not needed here.
        _desplazamiento = {};
        update();
    }

private:
    // Fits, then zooms, then places by the centre. A 1600x1200 photo in an 800x800 view fits as
    // 800x600; at zoom 2 it is 1600x1200, and with no offset its left edge lies at -400.
    QRectF _destino() const
    {
        QSizeF s = _imagen.size();
        s.scale(size(), Qt::KeepAspectRatio);
        s *= _zoom;
        const QPointF c = QRectF(rect()).center() + _desplazamiento;
        return {c.x() - s.width() / 2, c.y() - s.height() / 2, s.width(), s.height()};
    }
    // The picture never leaves the view further than its own overhang.
    void _limitar()
    {
        QSizeF s = _imagen.size();
        s.scale(size(), Qt::KeepAspectRatio);
        s *= _zoom;
        // Half the overhang is the furthest the centre may move: 1600 wide in an 800 view allows
        // 400 either way. A picture narrower than the view gives a negative value, raised to 0,
        // which keeps it centred. Before the picture arrives its size is 0x0, which Qt scales to
        // the view size, so a drag leaves no offset.
        const qreal mx = std::max(0.0, (s.width() - width()) / 2);
        const qreal my = std::max(0.0, (s.height() - height()) / 2);
        _desplazamiento.setX(std::clamp(_desplazamiento.x(), -mx, mx));
        _desplazamiento.setY(std::clamp(_desplazamiento.y(), -my, my));
    }
    // The address is taken by value because the caller's temporary is gone once the coroutine
    // suspends.
    QCoro::Task<void> _cargar(QUrl url)
    {
        if (!ui::ImageLoader::isLoadable(url))
            co_return;
        QPointer<VisorFoto> self(this);
        const std::optional<QImage> img = co_await ui::ImageLoader::instance().load(url);
        // The viewer may have been closed during the load, and a failed load gives no image; in
        // the second case the view stays black.
        if (!self || !img)
            co_return;
        _imagen = *img;
        update();
    }

    QImage _imagen;
    qreal _zoom = 1;
    QPointF _desplazamiento;
    QPointF _arrastre;
};

} // namespace

Texto::Texto(const QString &text, EstiloDe estilo, Qt::Alignment alignment, int maxLines,
             QWidget *parent)
    : QWidget(parent)
    , _text(text)
    , _estilo(std::move(estilo))
    , _alignment(alignment)
    , _maxLines(maxLines)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes layouts ask heightForWidth, so the text gets more height when a narrow width wraps it.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
}

void Texto::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    setAccessibleName(text);
    // The height depends on the text, so the layout has to measure again; a repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

TextStyle Texto::_style() const
{
    // Runs the style function on each use instead of storing its result, so the current palette
    // counts. The function must not be empty.
    return _estilo(AppTheme::of(this));
}

int Texto::heightForWidth(int width) const
{
    if (_text.isEmpty())
        return 0;
    // Rounded up so that a fraction of a pixel does not cut the last line.
    return int(std::ceil(StyledText(_text, _style(), _maxLines, _alignment).heightForWidth(width)));
}

QSize Texto::sizeHint() const
{
    // Measured as a single line. The extra pixel leaves room for rounding: 80.2 becomes 82, so the
    // text does not wrap at its own preferred width.
    const int w = int(std::ceil(StyledText(_text, _style(), 1).naturalWidth())) + 1;
    return {w, heightForWidth(w)};
}

QSize Texto::minimumSizeHint() const
{
    // Zero width lets a layout squeeze the text and wrap it. The height follows the present width,
    // taken as at least 1 before any layout has run.
    return {0, heightForWidth(std::max(1, width()))};
}

void Texto::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::Antialiasing);
    // Uses the same style, line limit and alignment as heightForWidth, so the painted lines match
    // the measured height.
    StyledText(_text, _style(), _maxLines, _alignment).paint(p, QRectF(rect()));
}

QWidget *etiquetaGrupo(const QString &text)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("etiquetaGrupo"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kGrupoHueco);
    auto *bar = new QWidget;
    bar->setFixedSize(kGrupoBarra, kGrupoBarraAlto);
    bar->setAutoFillBackground(false);
    // This gold is a fixed colour and not one of the palette's, so the bar does not listen for
    // theme changes.
    bar->setStyleSheet(
        QStringLiteral("background: %1;").arg(AppTheme::css(QColor::fromRgba(AppColors::gold))));
    h->addWidget(bar, 0, Qt::AlignVCenter);
    h->addWidget(new Texto(text, [](const Palette &) { return AppText::overline(); }), 1);
    return row;
}

FotoTile::FotoTile(const QString &url, qreal borde,
                   std::function<QColor(const Palette &)> colorBorde, QWidget *parent)
    : ui::NetworkImage(parent)
    , _url(url)
    , _borde(borde)
    , _colorBorde(std::move(colorBorde))
{
    setObjectName(QStringLiteral("fotoTile"));
    setFit(Fit::Cover);
    if (!url.isEmpty())
        setCursor(Qt::PointingHandCursor);
    setSource(QUrl(url));
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
}

void FotoTile::paintEvent(QPaintEvent *)
{
    const Palette &pal = AppTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    // The fill shows while the photo is loading or if it fails, and behind any transparent parts.
    p.fillRect(r, pal.thumbFill);
    if (state() == State::Loaded)
        drawFitted(p);
    // The width test matters, since Qt draws a pen of width 0 as a one-pixel line. A missing
    // colour function also means no frame.
    if (_borde > 0 && _colorBorde) {
        QPen pen(_colorBorde(pal), _borde);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // A pen is centred on its path, so the rectangle moves in by half the width: a frame 4
        // wide is drawn 2 inside the edge and stays whole within the tile.
        p.drawRect(r.adjusted(_borde / 2, _borde / 2, -_borde / 2, -_borde / 2));
    }
}

void FotoTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the tile cancels the click. A tile without an address does nothing, as
    // verFotoPortal returns at once.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        verFotoPortal(this, _url);
}

QWidget *tiraFotos(const json::Array &fotos, qreal borde,
                   std::function<QColor(const Palette &)> colorBorde)
{
    auto *area = new QScrollArea;
    area->setObjectName(QStringLiteral("tiraFotos"));
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidgetResizable(false);
    // Leaves room for the scroll bar below the photos, so it does not cover them when it appears.
    area->setFixedHeight(kTiraAlto + area->horizontalScrollBar()->sizeHint().height());
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *fila = new QWidget;
    fila->setObjectName(QStringLiteral("tiraFila"));
    auto *h = new QHBoxLayout(fila);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kTiraHueco);
    // 150 x 0.75 is 112.5, rounded to 113.
    const int ancho = int(std::round(kTiraAlto * kProporcion));
    for (const json::Object &foto : json::objectsOf(fotos)) {
        // The colour function is copied and not moved, because the following tiles need it too.
        auto *tile = new FotoTile(urlDe(foto), borde, colorBorde);
        tile->setFixedSize(ancho, kTiraAlto);
        h->addWidget(tile);
    }
    // The area does not resize its content, so the row takes its full width here, once all the
    // tiles are in; tiles added later would not widen it.
    fila->adjustSize();
    area->setWidget(fila);
    area->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget, which turns the background fill on for the widget it receives.
    fila->setAutoFillBackground(false);
    return area;
}

void verFotoPortal(QWidget *context, const QString &url)
{
    if (url.isEmpty())
        return;
    auto *visor = new VisorFoto(url);
    auto *cerrar = new QToolButton(visor);
    cerrar->setObjectName(QStringLiteral("cerrarVisor"));
    cerrar->setToolTip(QStringLiteral("Cerrar"));
    cerrar->setCursor(Qt::PointingHandCursor);
    cerrar->setAutoRaise(true);
    cerrar->setIcon(AppIcons::icon(QStringLiteral("close"), QColor::fromRgba(AppColors::white)));
    cerrar->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    AppTheme::setButtonVariant(cerrar, ButtonVariant::Icon);
    QObject::connect(cerrar, &QToolButton::clicked, visor, [visor] {
        if (ui::Navigator *nav = ui::Navigator::of(visor))
            nav->popRoute(visor);
    });
    // The close button keeps to the top-right corner.
    class Esquina : public QObject {
    public:
        Esquina(QWidget *host, QWidget *boton)
            : QObject(host)
            , _boton(boton)
        {
            // The viewer owns this object, so the filter lasts as long as the viewer it watches.
            host->installEventFilter(this);
        }
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Resize) {
                auto *w = static_cast<QWidget *>(o);
                // The button takes its final size first, because its x position is worked out from
                // its width.
                _boton->adjustSize();
                _boton->move(w->width() - _boton->width() - kVisorMargen, kVisorMargen);
                _boton->raise();
            }
            // Lets the viewer handle the event as usual.
            return false;
        }

    private:
        QWidget *_boton;
    };
    new Esquina(visor, cerrar);
    // 12 logical pixels from the window's edges.
    ui::showDialog(context, visor, true, kVisorBorde);
}

QString urlDe(const json::Object &foto)
{
    return json::text(foto, "url");
}

} // namespace brivana::portal
