#include "screens/modelos/modelos_screen.h"

#include "screens/modelos/modelo_card.h"
#include "screens/personas/persona_rutas.h"
#include "services/auth_service.h"
#include "services/pref_keys.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "theme/styled_text.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_search_bar.h"
#include "widgets/card_paint.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

namespace brivana {

namespace {

constexpr int kGap = AppMetrics::space12;
constexpr int kWideInset = AppMetrics::space32;
constexpr int kNarrowInset = AppMetrics::space16;
constexpr int kSquareButton = 44;
constexpr int kChipHeight = 34;
constexpr int kChipIcon = 16;
constexpr int kChipMs = 120;

const QStringList kChipIconos = {QStringLiteral("face"), QStringLiteral("image"),
                                 QStringLiteral("no_photography"), QStringLiteral("child")};

// A filter chip: icon, count in bold and label in a pill; gold while selected.
class Chip : public QAbstractButton {
public:
    Chip(const QString &label, const QString &icon, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , _icono(icon)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        _anim.setDuration(kChipMs);
        _anim.setStartValue(0.0);
        _anim.setEndValue(1.0);
        connect(&_anim, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    void setCount(const QString &count)
    {
        if (count == _count)
            return;
        _count = count;
        setProperty("count", count);
        updateGeometry();
        update();
    }
    QString count() const { return _count; }
    void setSelected(bool s)
    {
        if (s == _selected)
            return;
        _selected = s;
        _anim.setDirection(s ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        if (isVisible())
            _anim.start();
        else
            _t = s ? 1 : 0;
        setProperty("selected", s);
    }
    bool selected() const { return _selected; }
    QSize sizeHint() const override
    {
        const qreal w = StyledText(_count, _estilo(true), 1).naturalWidth() +
                        StyledText(text(), _estilo(false), 1).naturalWidth();
        return {int(std::ceil(w)) + kChipIcon + 2 * AppMetrics::space12 + 2 * AppMetrics::space6,
                kChipHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        const qreal t = _anim.state() == QAbstractAnimation::Running ? _anim.currentValue().toReal()
                                                                     : (_selected ? 1.0 : 0.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(mixColors(pal.outline, AppTheme::withOpacity(pal.gold, 0.55), t), 1));
        p.setBrush(mixColors(pal.surface, AppTheme::withOpacity(pal.gold, 0.15), t));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor iconColor = mixColors(pal.muted, pal.gold, t);
        qreal x = AppMetrics::space12;
        AppIcons::paint(p, QRectF(x, (height() - kChipIcon) / 2.0, kChipIcon, kChipIcon),
                        AppIcons::icon(_icono, iconColor), iconColor);
        x += kChipIcon + AppMetrics::space6;
        const StyledText c(_count, _estilo(true), 1);
        const qreal ch = c.heightForWidth(1000);
        c.paint(p, QRectF(x, (height() - ch) / 2, c.naturalWidth() + 1, ch));
        x += c.naturalWidth() + AppMetrics::space6;
        const StyledText l(text(), _estilo(false), 1);
        l.paint(p, QRectF(x, (height() - ch) / 2, l.naturalWidth() + 1, ch));
        if (hasFocus())
            paintFocusRing(p, rect(), pal);
    }

private:
    TextStyle _estilo(bool cuenta) const
    {
        const Palette &pal = AppTheme::of(this);
        return AppText::inter(AppTextSize::body, pal.foreground,
                              cuenta ? 700 : (_selected ? 600 : 400));
    }

    QString _icono;
    QString _count;
    bool _selected = false;
    qreal _t = 0;
    QVariantAnimation _anim;
};

} // namespace

ModelosScreen::ModelosScreen(QWidget *parent)
    : ui::ListSection(Config{.cacheName = cacheName::kModelosPersonas,
                             .path = QStringLiteral("/desktop/api/listar_personas.php"),
                             .listKey = "personas",
                             .tick = &refreshTick(),
                             .reduce = modelos::soloModelos},
                      parent)
{
    setObjectName(QStringLiteral("modelosScreen"));
    _build();
    _start();
}

ModelosScreen::~ModelosScreen() = default;

ui::RefreshTick &ModelosScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void ModelosScreen::requestRefresh()
{
    refreshTick().increment();
}

bool ModelosScreen::_canManage()
{
    return Permisos::esAdmin();
}

QAbstractButton *ModelosScreen::chip(const QString &key) const
{
    const qsizetype i = modelos::kFiltros.indexOf(key);
    return i >= 0 ? _chips.value(i) : nullptr;
}

void ModelosScreen::_build()
{
    header()->setObjectName(QStringLiteral("modelosHeader"));
    if (auto *sub = findChild<QLabel *>(QStringLiteral("subtitle")))
        sub->hide();
    auto *titulos = new QWidget;
    auto *tl = new QVBoxLayout(titulos);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(AppMetrics::space4);
    _titulo = new QLabel(QStringLiteral("PORTAFOLIO"));
    _titulo->setObjectName(QStringLiteral("portafolioTitle"));
    AppText::setRole(_titulo, TextRole::Overline);
    _total = new QLabel;
    _total->setObjectName(QStringLiteral("totalModelos"));
    AppText::setRole(_total, TextRole::BodyMedium);
    tl->addWidget(_titulo);
    tl->addWidget(_total);
    headerActions()->insertWidget(0, titulos, 1);
    _createButton = new QPushButton;
    _createButton->setObjectName(QStringLiteral("createButton"));
    AppTheme::setButtonVariant(_createButton, ButtonVariant::Elevated);
    connect(_createButton, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { _crearModelo(); }); });
    headerActions()->addWidget(_createButton);

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("modelosToolbar"));
    auto *bl = new QVBoxLayout(bar);
    bl->setContentsMargins(0, AppMetrics::space12, 0, 0);
    bl->setSpacing(AppMetrics::space12);
    _chipsArea = new QScrollArea;
    _chipsArea->setObjectName(QStringLiteral("chips"));
    _chipsArea->setFrameShape(QFrame::NoFrame);
    _chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setWidgetResizable(true);
    _chipsArea->setFixedHeight(kChipHeight + 2);
    _chipsArea->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(AppMetrics::space8);
    for (qsizetype i = 0; i < modelos::kFiltros.size(); ++i) {
        auto *c = new Chip(modelos::kEtiquetas[i], kChipIconos[i]);
        const QString key = modelos::kFiltros[i];
        c->setObjectName(QStringLiteral("chip_") + key);
        c->setSelected(key == _filter);
        connect(c, &QAbstractButton::clicked, this, [this, key] { _setFilter(key); });
        rl->addWidget(c);
        _chips.append(c);
    }
    rl->addStretch(1);
    _chipsArea->setWidget(row);
    // Wheel turns scroll the row sideways.
    _chipsArea->viewport()->installEventFilter(this);
    bl->addWidget(_chipsArea);
    _search = new BvSearchBar(QStringLiteral("Buscar modelo..."));
    _search->setObjectName(QStringLiteral("searchField"));
    connect(_search, &BvSearchBar::changed, this, [this] { _applyFilters(); });
    bl->addWidget(_search);
    setToolbar(bar);
    setCountOverline();

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &p) { return modelos::Tarjeta::de(p).nombre; };
    readers.photo = [](const json::Object &p) { return modelos::direccionFoto(p); };
    readers.headers = [] { return AuthService::instance().sessionHeaders(); };
    _model = new ui::RecordListModel(readers, ModeloCardDelegate::kFoto, this);
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("modelosGrid"));
    g->setGap(kGap);
    _delegate = new ModeloCardDelegate(g);
    g->setItemDelegate(_delegate);
    g->setModel(_model);
    g->installEventFilter(this);
    connect(g, &ui::CardGridView::tapped, this, [this](const QModelIndex &i) {
        const json::Object p = _model->record(i.row());
        QTimer::singleShot(0, this, [this, p] { _openDetalle(p); });
    });

    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    _restyle();
    _refresh();
}

void ModelosScreen::_restyle()
{
    const Palette &pal = AppTheme::of(this);
    _createButton->setIcon(AppIcons::icon(QStringLiteral("add"), pal.onPrimary));
    QPalette lp = _total->palette();
    lp.setColor(QPalette::WindowText, pal.muted);
    _total->setPalette(lp);
}

bool ModelosScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == grid() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { _ajustarFilas(); });
    if (watched == _chipsArea->viewport() && event->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(event);
        auto *bar = _chipsArea->horizontalScrollBar();
        bar->setValue(bar->value() - w->angleDelta().y() - w->angleDelta().x());
        return true;
    }
    return ListSection::eventFilter(watched, event);
}

void ModelosScreen::_ajustarFilas()
{
    // The cards keep their proportion at every width.
    ui::CardGridView *g = grid();
    const int cols = g->columns();
    const QRect cell = g->cellRect(0);
    Q_UNUSED(cols);
    const int h = modelos::altoTarjeta(cell.width());
    if (h != g->rowHeight())
        g->setRowHeight(h);
}

void ModelosScreen::resizeEvent(QResizeEvent *event)
{
    ListSection::resizeEvent(event);
    const bool wide = !isMobile(this);
    if (wide != _wide)
        _refresh();
}

std::function<ui::ListSection::Derived(const RecordList::Ptr &)> ModelosScreen::_deriver() const
{
    return [](const RecordList::Ptr &list) -> Derived {
        return std::make_shared<const modelos::Indice>(list);
    };
}

void ModelosScreen::_adopt(RecordList::Ptr list, Derived derived)
{
    auto old = std::move(_indice);
    _indice = std::static_pointer_cast<const modelos::Indice>(derived);
    if (!_indice)
        _indice = std::make_shared<const modelos::Indice>(list);
    _model->setList(_indice->lista(), _indice->filtrar(_search->text(), _filter));
    ui::ListSection::releaseLater(std::move(old));
    _refresh();
}

void ModelosScreen::_applyFilters()
{
    if (_indice)
        _model->setRows(_indice->filtrar(_search->text(), _filter));
    _refreshRows();
}

void ModelosScreen::_setFilter(const QString &key)
{
    _filter = modelos::siguienteFiltro(_filter, key);
    for (qsizetype i = 0; i < _chips.size(); ++i)
        static_cast<Chip *>(_chips[i])->setSelected(modelos::kFiltros[i] == _filter);
    _applyFilters();
}

void ModelosScreen::_refresh()
{
    _wide = !isMobile(this);
    const int margin = _wide ? kWideInset : kNarrowInset;
    setInset(margin);
    _chipsArea->parentWidget()->layout()->setContentsMargins(margin, AppMetrics::space12, margin,
                                                             0);
    grid()->setColumnRule([this](int width) {
        return modelos::columnas(width - 2 * (_wide ? kWideInset : kNarrowInset));
    });
    _ajustarFilas();
    const qsizetype total = list() ? list()->size() : 0;
    _total->setText(QStringLiteral("%1 modelos").arg(total));
    _createButton->setVisible(_canManage());
    if (_wide) {
        _createButton->setText(QStringLiteral("Nuevo modelo"));
        _createButton->setMinimumSize(0, 0);
        _createButton->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        _createButton->setText(QString());
        _createButton->setFixedSize(kSquareButton, kSquareButton);
    }
    _chipsArea->setVisible(!isLoading() && total > 0);
    if (_indice) {
        const modelos::Conteos &c = _indice->conteos();
        for (qsizetype i = 0; i < _chips.size(); ++i)
            static_cast<Chip *>(_chips[i])->setCount(QString::number(c.de(modelos::kFiltros[i])));
    }
    _refreshRows();
}

void ModelosScreen::_refreshRows()
{
    const int visibles = _model->rowCount();
    setCount(QStringLiteral("%1 MODELOS").arg(visibles));
    if (!isLoading() && visibles == 0) {
        const bool buscando = !_search->text().isEmpty();
        setEmpty(AppIcons::icon(QStringLiteral("face"), AppTheme::of(this).gold),
                 buscando ? QStringLiteral("Sin resultados") : QStringLiteral("Sin modelos"),
                 buscando ? QStringLiteral("Limpiar") : QStringLiteral("Recargar"),
                 [this, buscando] {
                     if (!buscando) {
                         _load();
                         return;
                     }
                     _search->setText(QString());
                     _applyFilters();
                 });
    }
    showBody(visibles > 0);
}

// The person form for a new model; the list reloads only after a save.
QCoro::Task<void> ModelosScreen::_crearModelo()
{
    QPointer self(this);
    json::Object nuevo;
    nuevo["roles"] = boost::json::array{"modelo"};
    const bool guardado = co_await abrirPersonaForm(this, std::move(nuevo));
    if (self && guardado)
        co_await _load();
}

// The person detail; the list reloads whenever it closes.
QCoro::Task<void> ModelosScreen::_openDetalle(json::Object persona)
{
    QPointer self(this);
    co_await abrirPersonaDetalle(this, std::move(persona));
    if (self)
        co_await _load();
}

} // namespace brivana
