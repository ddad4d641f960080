/*
 * Shows one person's photo sheet and prints, exports or saves it. The constructor puts up the bar
 * and a waiting page, then starts _loadAssets, which fills _recursos, clears _loading and calls
 * _refresh; that call builds the page and asks for the first preview. The preview, the printer and
 * the PDF draw from the same _persona and _recursos, so they agree. _loading and _saving are the
 * shared state: they guard the actions, and _refresh turns them into what is visible. Work done
 * off the user-interface thread gets copies, and coroutines hold a QPointer because the screen may
 * be closed while they wait.
 */
#include "screens/personas/polaroid_preview_screen.h"

#include "brivana_engine/plugins.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "widgets/elided_label.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace brivana {

namespace {

// Widths in logical pixels. In a window over 900 wide the column stops at 520 and the page at 500;
// at 900 or less the column is free to fill the window, but the page still stops at 500.
constexpr int kPreviewWidth = 500;
constexpr int kColumnWidth = 520;
constexpr int kWideWindow = 900;

// One photo: fetched with the session headers (no time-out), made ready for the sheet on a
// worker (decoding a camera's photo takes longer than a frame).
QCoro::Task<std::optional<QImage>> fetchPhoto(QString url)
{
    // The url is a by-value parameter, so it lives in the coroutine's own frame across the waits.
    // A record without one gives an empty result and no request is made.
    if (url.isEmpty())
        co_return std::nullopt;
    const QUrl address(url);
    const RawHeaders headers = AuthService::instance().sessionHeaders();
    // A failed fetch ends as an empty result too, so one lost photo does not stop the others or
    // the sheet.
    auto bytes = co_await ui::ImageLoader::instance().loadBytes(address, headers);
    if (!bytes)
        co_return std::nullopt;
    // The bytes are moved into the worker's task, which then owns them and needs nothing from this
    // coroutine while it decodes.
    QFuture<std::optional<QImage>> prepared =
        QtConcurrent::run(&polaroid::prepararFoto, *std::move(bytes));
    co_return co_await prepared;
}

// What the start-up worker brings back. It is returned by value and copied into the screen's
// fields on the user-interface thread, so the worker never touches the screen.
struct Fijos {
    std::optional<QImage> logo;
    bool fuentes = false;
};

// The page as the preview shows it, `width` pixels wide, laid out as in the file.
QImage pagina(const PersonaRecord &persona, const polaroid::Recursos &recursos, int width,
              qreal dpr)
{
    // Page units to logical pixels: a width of 500 gives 500 / 800 = 0.625 and a height of 1520 *
    // 0.625 = 950. With a pixel ratio of 2 the image below then has 1000 by 1900 real pixels.
    const qreal scale = width / polaroid::kPageWidth;
    QImage image(QSize(width, int(polaroid::kPageHeight * scale)) * dpr, QImage::Format_RGB32);
    // Set before the painter is opened, so that painting is in logical pixels and the scale below
    // needs no factor for the screen's ratio.
    image.setDevicePixelRatio(dpr);
    // The PDF's dots per inch, so the text is laid out as in the file.
    image.setDotsPerMeterX(int(std::lround(polaroid::kDeviceDpi / 0.0254)));
    // 1200 / 0.0254 rounds to 47244 dots per metre, the same on both axes.
    image.setDotsPerMeterY(int(std::lround(polaroid::kDeviceDpi / 0.0254)));
    // A new QImage holds undefined pixels, so the paper colour must cover it before anything is
    // painted.
    image.fill(QColor::fromRgba(AppColors::sheetPaper));
    QPainter p(&image);
    p.scale(scale, scale);
    polaroid::paintPage(p, persona, recursos);
    // The painter has to let go of the image before the image is handed back.
    p.end();
    return image;
}

} // namespace

PolaroidPreviewScreen::PolaroidPreviewScreen(PersonaRecord persona,
                                             QList<boost::json::object> fotos, QWidget *parent)
    : QWidget(parent)
    , _persona(std::move(persona))
    , _fotos(std::move(fotos))
{
    setObjectName(QStringLiteral("polaroidPreviewScreen"));
    const Palette &pal = AppTheme::of(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    row->setSpacing(AppMetrics::space12);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), pal.foreground));
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    row->addWidget(back);
    // A long name gives way to the download button on a narrow window.
    _title = new ElidedLabel(polaroid::sheetTitle(displayName()));
    _title->setObjectName(QStringLiteral("appBarTitle"));
    AppText::setRole(_title, TextRole::AppBarTitle);
    row->addWidget(_title, 1);
    _download = new QPushButton;
    _download->setObjectName(QStringLiteral("descargarPdf"));
    _download->setCursor(Qt::PointingHandCursor);
    _download->setIconSize(QSize(18, 18));
    // The first arg call fills %1 and %2 together and each later one fills the lowest number left,
    // so the calls must keep this order. The disabled rule repeats the colours so that the button
    // does not turn grey while saving.
    _download->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: "
                       "%3px; padding: %4px %5px; font-weight: 600; }"
                       "QPushButton:disabled { background: %1; color: %2; }")
            .arg(AppTheme::css(pal.success), AppTheme::css(QColor::fromRgba(AppColors::onSnackBar)))
            .arg(AppMetrics::buttonRadius)
            .arg(AppMetrics::space10)
            .arg(AppMetrics::space16));
    // The spinner lies inside the button, over its left edge; the saving text set in _refresh
    // starts with blanks to leave it room.
    auto *dl = new QHBoxLayout(_download);
    dl->setContentsMargins(AppMetrics::space12, 0, 0, 0);
    _downloadSpinner = new Spinner(16, 2);
    _downloadSpinner->setColor(QColor::fromRgba(AppColors::onSnackBar));
    dl->addWidget(_downloadSpinner, 0, Qt::AlignVCenter | Qt::AlignLeft);
    dl->addStretch(1);
    connect(_download, &QPushButton::clicked, this, [this] { _downloadPdf(); });
    row->addWidget(_download);
    layout->addWidget(bar);

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("polaroidBackdrop"));
    body->setAutoFillBackground(true);
    QPalette bp = body->palette();
    bp.setColor(QPalette::Window, QColor::fromRgba(AppColors::polaroidBackdrop));
    body->setPalette(bp);
    body->setAttribute(Qt::WA_StyledBackground, false);
    auto *bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    _stack = new QStackedWidget;
    bl->addWidget(_stack);

    // Must be the first page added: _refresh picks it by index 0.
    auto *loadingPage = new QWidget;
    auto *lv = new QVBoxLayout(loadingPage);
    lv->addStretch(1);
    lv->addWidget(new Spinner(36, 3), 0, Qt::AlignHCenter);
    lv->addSpacing(AppMetrics::space16);
    auto *loadingText = new QLabel(QStringLiteral("Cargando fotos y fuentes..."));
    loadingText->setObjectName(QStringLiteral("cargandoTexto"));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingText->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppTheme::css(QColor::fromRgba(AppColors::sheetText))));
    lv->addWidget(loadingText);
    lv->addStretch(1);
    _stack->addWidget(loadingPage);

    layout->addWidget(body, 1);

    // Needs the stack, the button and its spinner to exist already. With _loading still true it
    // shows the waiting page and hides the download button. The loading task is not kept: a QCoro
    // task starts at once and runs on by itself.
    _refresh();
    _loadAssets();
}

// The page, its tools and their scroll area: made once the assets are in, so that the push
// builds, styles and lays out only what its first frame shows.
void PolaroidPreviewScreen::_buildPage()
{
    // _refresh calls this while _column is still null, so it runs once. The scroll area becomes
    // the stack's second page, index 1.
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { "
                                         "background: transparent; }"));
    auto *holder = new QWidget;
    auto *hl = new QHBoxLayout(holder);
    hl->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                           AppMetrics::space16);
    _column = new QWidget;
    auto *cv = new QVBoxLayout(_column);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(AppMetrics::space12);
    auto *tools = new QHBoxLayout;
    tools->addStretch(1);
    const auto tool = [&](const char *icon, const QString &tip, const char *name) {
        auto *b = new QToolButton;
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(
            AppIcons::icon(QString::fromLatin1(icon), QColor::fromRgba(AppColors::sheetText)));
        b->setIconSize(QSize(22, 22));
        b->setAutoRaise(true);
        tools->addWidget(b);
        return b;
    };
    connect(tool("print", QStringLiteral("Imprimir"), "imprimir"), &QToolButton::clicked, this,
            [this] { _print(); });
    connect(tool("share", QStringLiteral("Compartir"), "compartir"), &QToolButton::clicked, this,
            [this] { _share(); });
    connect(tool("download", QStringLiteral("Descargar PDF"), "descargarAccion"),
            &QToolButton::clicked, this, [this] { _downloadPdf(); });
    cv->addLayout(tools);
    _page = new QLabel;
    _page->setObjectName(QStringLiteral("paginaPolaroid"));
    _page->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The page follows the column; its picture never holds the column wide.
    _page->setMinimumSize(1, 1);
    // The column gets its width from the layout, which can happen without a resize of the screen
    // itself, as on its first showing. The filter catches that moment and starts the drawing.
    _column->installEventFilter(this);
    cv->addWidget(_page, 0, Qt::AlignHCenter);
    cv->addStretch(1);
    hl->addWidget(_column, 1, Qt::AlignTop);
    scroll->setWidget(holder);
    _stack->addWidget(scroll);
    // The same cap as in resizeEvent, repeated because the resizes that came before the column
    // existed could not set it.
    _column->setMaximumWidth(width() > kWideWindow ? kColumnWidth : QWIDGETSIZE_MAX);
}

PolaroidPreviewScreen::~PolaroidPreviewScreen()
{
    // Megabytes of photos, let go on a worker rather than while the way back is painted.
    QThreadPool::globalInstance()->start(
        [recursos = std::exchange(_recursos, {})]() mutable { recursos = {}; });
}

QCoro::Task<void> PolaroidPreviewScreen::_loadAssets()
{
    // The screen can be destroyed during any wait below, so self is tested after each one before a
    // member is touched.
    QPointer self(this);
    // The logo and the fonts bundled with the application, on a worker while the first four
    // photos are fetched and prepared at the same time.
    QFuture<Fijos> fijos = QtConcurrent::run([] {
        Fijos f;
        QImage logo(QStringLiteral(":/assets/images/brivana_logo.png"));
        // A logo that cannot be read leaves the optional empty instead of holding a null image.
        if (!logo.isNull())
            f.logo = std::move(logo);
        f.fuentes = AppTheme::registerFonts();
        return f;
    });
    // QCoro tasks start when they are created, so the downloads overlap although the loop further
    // down waits for them in order. With six records the first four are fetched; with two, the
    // last two places stay empty.
    std::vector<QCoro::Task<std::optional<QImage>>> tasks;
    for (int i = 0; i < std::min<qsizetype>(4, _fotos.size()); ++i)
        tasks.push_back(fetchPhoto(json::text(_fotos[i], "url")));
    Fijos f = co_await fijos;
    if (!self)
        co_return;
    _recursos.logo = std::move(f.logo);
    _recursos.fuentes = f.fuentes;
    std::array<std::optional<QImage>, 4> results;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        auto image = co_await std::move(tasks[i]);
        if (!self)
            co_return;
        // Stored by index, so a photo that failed leaves its own place empty and the next ones do
        // not move up.
        results[i] = std::move(image);
    }
    if (!self)
        co_return;
    _recursos.fotos = std::move(results);
    // Must come before _refresh, which builds the page and draws it only when loading is over. By
    // the time loaded() is emitted the page's widgets exist, though its picture may still be on
    // the way.
    _loading = false;
    _refresh();
    emit loaded();
}

void PolaroidPreviewScreen::_renderPreview()
{
    // A page just made is drawn once the layout has given its column a width.
    if (_loading || !_column || !_column->testAttribute(Qt::WA_Resized))
        return;
    // A column of 520 gives 500, one of 300 gives 300, and one of 0 gives 1, so the image is never
    // without width.
    const int w = std::max(1, std::min(kPreviewWidth, _column->width()));
    const qreal dpr = devicePixelRatioF();
    if (_rendering == std::pair(w, dpr))
        return; // that page is drawn, or on its way
    // Recorded before the drawing starts, so further calls at this size return above instead of
    // starting it again. The initial {0, 0} never matches, as the width is at least 1.
    _rendering = {w, dpr};
    _drawPage(w, dpr);
}

QCoro::Task<void> PolaroidPreviewScreen::_drawPage(int width, qreal dpr)
{
    QPointer self(this);
    // Drawn on a worker (painting four photos takes a frame or more); only the last one
    // asked for is shown.
    const quint64 ticket = ++_pageTicket;
    // The worker gets its own copies and never reads the screen, which may close meanwhile. The
    // images are implicitly shared, so no pixels are copied.
    QFuture<QImage> drawn =
        QtConcurrent::run([persona = _persona, recursos = _recursos, width, dpr] {
            return pagina(persona, recursos, width, dpr);
        });
    const QImage image = co_await drawn;
    // If width 480 takes ticket 1 and width 500 takes ticket 2, a late result for 480 finds 1 != 2
    // and is dropped. self is tested first because _pageTicket belongs to the screen.
    if (!self || ticket != _pageTicket)
        co_return;
    // Turned into a pixmap here because pixmaps belong to the user-interface thread; it keeps the
    // image's pixel ratio, so it shows at its logical width.
    _page->setPixmap(QPixmap::fromImage(image));
}

void PolaroidPreviewScreen::resizeEvent(QResizeEvent *event)
{
    // Resizes also arrive before the page is built, when _column is null. The column may still
    // have its old width when _renderPreview runs here; once the layout changes it, the event
    // filter asks again.
    QWidget::resizeEvent(event);
    if (_column)
        _column->setMaximumWidth(width() > kWideWindow ? kColumnWidth : QWIDGETSIZE_MAX);
    _renderPreview();
}

bool PolaroidPreviewScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _column && event->type() == QEvent::Resize)
        _renderPreview();
    // The event is only observed and goes on to the column.
    return QWidget::eventFilter(watched, event);
}

void PolaroidPreviewScreen::_refresh()
{
    if (!_loading && !_column)
        _buildPage();
    // The indexes follow the order in which the pages were added: waiting page, then sheet.
    _stack->setCurrentIndex(_loading ? 0 : 1);
    _download->setVisible(!_loading);
    _download->setEnabled(!_saving);
    _downloadSpinner->setVisible(_saving);
    _download->setIcon(_saving ? QIcon()
                               : AppIcons::icon(QStringLiteral("download"),
                                                QColor::fromRgba(AppColors::onSnackBar)));
    _download->setText(_saving ? QStringLiteral("     Guardando...")
                               : QStringLiteral("Descargar PDF"));
    // Cheap when only the saving state changed, since a page of the same size is not drawn again.
    _renderPreview();
}

QCoro::Task<void> PolaroidPreviewScreen::_downloadPdf()
{
    // Ignores a second request during a save, and any request before the photos are in, as the
    // file would lack them.
    if (_saving || _loading)
        co_return;
    QPointer self(this);
    _saving = true;
    _refresh();
    const QByteArray bytes = buildPdf();
    const auto folder = polaroid::carpetaDestino();
    // The three outcomes meet here: no folder, an empty document, or the result of the write. An
    // empty document is reported and never written.
    polaroid::Guardado g;
    if (!folder)
        g.error = QStringLiteral("no se encontró la carpeta de descargas ni la de documentos");
    else if (bytes.isEmpty())
        g.error = QStringLiteral("no se pudo generar el PDF");
    else
        g = polaroid::guardarNuevo(*folder, fileName(), bytes);
    if (!self)
        co_return;
    if (!g.path.isEmpty()) {
        // Changed on success only, so after a failed save it still names the previous file.
        _lastSaved = g.path;
        ui::SnackOptions o;
        o.background = AppTheme::of(this).success;
        o.durationMs = 5000;
        o.maxLines = 2;
        o.actionLabel = QStringLiteral("Abrir");
        // Holds a copy of the path and calls a static method, so the action does not depend on
        // this screen still being there.
        o.onAction = [path = g.path] { _openFile(path); };
        ui::showSnackBar(this, QStringLiteral("✓ Guardado en ") + g.path, o);
        emit saved(g.path);
    } else {
        ui::SnackOptions o;
        o.background = AppTheme::of(this).error;
        ui::showSnackBar(this, QStringLiteral("Error al guardar: ") + g.error, o);
    }
    // Reached after success and failure alike; left set, it would block every later save.
    _saving = false;
    _refresh();
}

void PolaroidPreviewScreen::_openFile(const QString &path)
{
    // Through the desktop's file opener, never a shell; failures are ignored.
    if (auto *sharing = engine::Registry::instance().get<engine::PrintingSharing>())
        sharing->share(path);
}

void PolaroidPreviewScreen::_print()
{
    auto *sharing = engine::Registry::instance().get<engine::PrintingSharing>();
    if (!sharing || _loading)
        return;
    // Copies, so that the callback can paint without reading the screen's fields.
    const PersonaRecord persona = _persona;
    const polaroid::Recursos recursos = _recursos;
    sharing->printPreview(this, [persona, recursos](QPrinter *printer) {
        polaroid::printPage(printer, persona, recursos);
    });
}

// No share sheet on this system: a save dialog with the sheet's file name.
void PolaroidPreviewScreen::_share()
{
    if (_loading)
        return;
    // The dialog opens on the download or documents folder, or on the home folder when neither is
    // found.
    const QString start =
        QDir(polaroid::carpetaDestino().value_or(QDir::homePath())).filePath(fileName());
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Compartir polaroid"),
                                                      start, QStringLiteral("PDF (*.pdf)"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    // Writes to a temporary file that replaces the chosen one only at commit, so a failure leaves
    // an existing file as it was. Unlike the download, this can replace a file, as the user picked
    // the name.
    QSaveFile f(path);
    const QByteArray bytes = buildPdf();
    // The steps stop at the first failure: opening, a short write or the commit. The error text is
    // read from the same object afterwards.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        ui::SnackOptions o;
        o.background = AppTheme::of(this).error;
        ui::showSnackBar(this, QStringLiteral("Error al guardar: ") + f.errorString(), o);
    }
}

} // namespace brivana
