/*
 * Shows one photo in a dialog over the window. The entry coroutine sizes a viewer from the
 * navigator, starts the download without waiting for it and then waits on the dialog, so the
 * viewer opens with its spinner turning and receives the picture later. A failed load only hides
 * the spinner. Zoom is kept as a factor relative to the fitted size, not to the picture's pixels;
 * a new picture or a resize fits again and puts the factor back to 1.
 */
#include "screens/personas/foto_viewer.h"

#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "widgets/spinner.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWheelEvent>

namespace brivana {

namespace {

constexpr qreal kMaxZoom = 6.0;

// Fits the picture when shown or resized; the wheel zooms from there up to six times.
class ZoomView : public QGraphicsView {
public:
    explicit ZoomView(QWidget *parent)
        : QGraphicsView(parent)
    {
        setObjectName(QStringLiteral("fotoViewerView"));
        setScene(new QGraphicsScene(this));
        setDragMode(QGraphicsView::ScrollHandDrag);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
        setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setBackgroundBrush(QColor::fromRgba(AppColors::viewerBackground));
    }
    void setImage(const QImage &image)
    {
        // clear() deletes the old pixmap item, so _item must be given the new one before anything
        // else uses it.
        scene()->clear();
        _item = scene()->addPixmap(QPixmap::fromImage(image));
        _item->setTransformationMode(Qt::SmoothTransformation);
        scene()->setSceneRect(_item->boundingRect());
        _fit();
    }
    qreal zoom() const { return _zoom; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QGraphicsView::resizeEvent(event);
        _fit();
    }
    void wheelEvent(QWheelEvent *event) override
    {
        if (!_item)
            return;
        const qreal factor = event->angleDelta().y() > 0 ? 1.2 : 1 / 1.2;
        // The view is scaled by next / _zoom, the part of the step that the clamp left, so the
        // transform and _zoom stay in step. Nine steps up from 1 give about 5.16; the tenth would
        // give 6.19, is held at 6.0 and scales by about 1.16.
        const qreal next = std::clamp(_zoom * factor, 1.0, kMaxZoom);
        scale(next / _zoom, next / _zoom);
        _zoom = next;
    }

private:
    void _fit()
    {
        if (!_item)
            return;
        resetTransform();
        fitInView(_item, Qt::KeepAspectRatio);
        _zoom = 1.0;
    }
    QGraphicsPixmapItem *_item = nullptr;
    qreal _zoom = 1.0;
};

class FotoViewer : public QWidget {
public:
    explicit FotoViewer(const QSize &size)
    {
        setObjectName(QStringLiteral("fotoViewer"));
        setFixedSize(size);
        setAttribute(Qt::WA_StyledBackground);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(AppColors::viewerBackground));
        setPalette(pal);
        view = new ZoomView(this);
        view->setGeometry(rect());
        spinner = new Spinner(32, 3, this);
        spinner->move((width() - 32) / 2, (height() - 32) / 2);
        auto *close = new QToolButton(this);
        close->setObjectName(QStringLiteral("fotoViewerClose"));
        close->setToolTip(QStringLiteral("Cerrar"));
        close->setCursor(Qt::PointingHandCursor);
        close->setIcon(
            AppIcons::icon(QStringLiteral("close"), QColor::fromRgba(AppColors::onViewer)));
        close->setIconSize(QSize(24, 24));
        close->setAutoRaise(true);
        close->setGeometry(width() - 48, 8, 40, 40);
        QObject::connect(close, &QToolButton::clicked, this, [this] {
            if (auto *nav = ui::Navigator::of(this))
                nav->popRoute(this);
        });
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgba(AppColors::viewerBackground));
    }
    ZoomView *view;
    Spinner *spinner;
};

// Both arguments are held by value because the coroutine outlives the call that starts it. The
// viewer can be destroyed during the download, so the QPointer is tested before the spinner or the
// view is touched.
QCoro::Task<void> cargar(QPointer<FotoViewer> viewer, QUrl url)
{
    const auto image =
        co_await ui::ImageLoader::instance().load(url, AuthService::instance().sessionHeaders());
    if (!viewer)
        co_return;
    viewer->spinner->hide();
    if (image)
        viewer->view->setImage(*image);
}

} // namespace

QCoro::Task<void> mostrarFotoViewer(QWidget *context, QUrl url)
{
    if (url.isEmpty())
        co_return;
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return;
    // 48 less than the navigator each way, but at least 200: 1000 by 700 gives 952 by 652.
    const QSize size(std::max(200, nav->width() - 48), std::max(200, nav->height() - 48));
    auto *viewer = new FotoViewer(size);
    cargar(viewer, url);
    co_await ui::showDialog(context, viewer);
}

} // namespace brivana
