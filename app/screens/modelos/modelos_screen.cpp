/*
 * Shows person records as a grid of cards on top of ListSectionOf, which supplies the list, the
 * index and the load. A reply passes through _replyReader, which keeps the models, then _indexer,
 * and _adoptIndex puts the indexed list into the grid's model. The chip in force, held in _filtro,
 * and the search text together choose rows from the index already in memory. _refresh brings
 * margins, columns, totals and chip counts into line with the current list. Creating or opening a
 * person runs as a coroutine that reloads afterwards if the screen still exists.
 */
#include "screens/modelos/modelos_screen.h"

#include "screens/modelos/modelo_card.h"
#include "screens/personas/persona_rutas.h"
#include "services/auth_service.h"
#include "services/pref_keys.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/record_list_model.h"
#include "utils/permisos.h"
#include "widgets/bv_search_bar.h"
#include "widgets/filter_chip.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace brivana {

namespace {

constexpr int kGap = AppMetrics::space12;

// Paired by position with modelos::kFiltros and modelos::kEtiquetas: _build reads all three with
// the same index, so a new filter needs its icon here in the same place.
const QStringList kChipIconos = {QStringLiteral("face"), QStringLiteral("image"),
                                 QStringLiteral("no_photography"), QStringLiteral("child")};

} // namespace

ModelosScreen::ModelosScreen(QWidget *parent)
    : ListSectionOf(Config{.cacheName = cacheName::kModelosPersonas,
                           .path = QStringLiteral("/desktop/api/listar_personas.php"),
                           .listKey = "personas",
                           .tick = &refreshTick(),
                           .count = QStringLiteral("%1 MODELOS"),
                           .emptyIcon = QStringLiteral("face"),
                           .empty = QStringLiteral("Sin modelos"),
                           .noResults = QStringLiteral("Sin resultados")},
                    parent)
{
    setObjectName(QStringLiteral("modelosScreen"));
    // _adoptIndex and _refresh use the labels, chips and grid without null checks, so the widgets
    // are built before the section starts.
    _build();
    _start();
}

ModelosScreen::~ModelosScreen() = default;

ui::RefreshTick &ModelosScreen::refreshTick()
{
    // Created on first use and not deleted, so the pointer given to Config stays valid for as long
    // as a screen may hold it.
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

void ModelosScreen::requestRefresh()
{
    refreshTick().increment();
}

bool ModelosScreen::_canCreate() const
{
    return Permisos::esAdmin();
}

std::function<RecordList::Ptr(const std::optional<HttpReply> &)> ModelosScreen::_replyReader() const
{
    // Only the people whose roles hold "modelo" are kept (and cached).
    return [](const std::optional<HttpReply> &reply) {
        return modelos::soloModelos(RecordList::fromReply(reply, "personas"));
    };
}

// Chips were appended in the order of kFiltros, so a key's position there is also its chip's. An
// unknown key gives -1 and so null.
QAbstractButton *ModelosScreen::chip(const QString &key) const
{
    const qsizetype i = modelos::kFiltros.indexOf(key);
    return i >= 0 ? _chips.value(i) : nullptr;
}

void ModelosScreen::_build()
{
    header()->setObjectName(QStringLiteral("modelosHeader"));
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
    setTitles(titulos);
    setCreateAction(QStringLiteral("Nuevo modelo"), [this] { _crearModelo(); });

    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("modelosToolbar"));
    auto *bl = new QVBoxLayout(bar);
    bl->setContentsMargins(0, AppMetrics::space12, 0, 0);
    bl->setSpacing(AppMetrics::space12);
    _chipsArea = new QScrollArea;
    _chipsArea->setObjectName(QStringLiteral("chips"));
    _chipsArea->setFrameShape(QFrame::NoFrame);
    // The hidden horizontal bar still holds the scroll position, which eventFilter moves.
    _chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setWidgetResizable(true);
    _chipsArea->setFixedHeight(FilterChip::kHeight + 2);
    _chipsArea->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(AppMetrics::space8);
    for (qsizetype i = 0; i < modelos::kFiltros.size(); ++i) {
        auto *c = new FilterChip(modelos::kEtiquetas[i], kChipIconos[i]);
        // Each click handler captures its own copy of the key, as the loop's variables are gone by
        // the time of a click.
        const QString key = modelos::kFiltros[i];
        c->setObjectName(QStringLiteral("chip_") + key);
        c->setSelected(key == _filtro);
        connect(c, &QAbstractButton::clicked, this, [this, key] { _setFilter(key); });
        rl->addWidget(c);
        _chips.append(c);
    }
    // The stretch takes the spare width, keeping the chips together at the start of the row.
    rl->addStretch(1);
    _chipsArea->setWidget(row);
    // Wheel turns scroll the row sideways.
    _chipsArea->viewport()->installEventFilter(this);
    bl->addWidget(_chipsArea);
    bl->addWidget(makeSearch(QStringLiteral("Buscar modelo...")));
    setToolbar(bar);
    setCountOverline();

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &p) { return modelos::Tarjeta::de(p).nombre; };
    readers.photo = [](const json::Object &p) { return modelos::direccionFoto(p); };
    // A function rather than a value, so the session headers are read when asked for and not fixed
    // at build time.
    readers.headers = [] { return AuthService::instance().sessionHeaders(); };
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("modelosGrid"));
    g->setGap(kGap);
    _delegate = new ModeloCardDelegate(g);
    setCards(new ui::RecordListModel(readers, ModeloCardDelegate::kFoto, this), _delegate,
             [this](int row) {
                 // The record is copied before the opening is put off, so a list that changes in
                 // between cannot swap the person being opened.
                 const json::Object p = model()->record(row);
                 _later([this, p] { _openDetalle(p); });
             });
    g->installEventFilter(this);

    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    _restyle();
    _refresh();
}

// The muted colour is copied into the label's palette, so it has to be written again at each theme
// change.
void ModelosScreen::_restyle()
{
    const Palette &pal = AppTheme::of(this);
    QPalette lp = _total->palette();
    lp.setColor(QPalette::WindowText, pal.muted);
    _total->setPalette(lp);
}

bool ModelosScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the resize before the grid does, when the cells may still have the old
    // width. The zero timer measures them after the grid has handled it.
    if (watched == grid() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { _ajustarFilas(); });
    if (watched == _chipsArea->viewport() && event->type() == QEvent::Wheel) {
        auto *w = static_cast<QWheelEvent *>(event);
        auto *bar = _chipsArea->horizontalScrollBar();
        // One wheel notch down is -120 in y and moves the row 120 to the right; the scroll bar
        // clamps the value at both ends. Returning true keeps the turn from scrolling anything
        // else.
        bar->setValue(bar->value() - w->angleDelta().y() - w->angleDelta().x());
        return true;
    }
    return ListSectionOf::eventFilter(watched, event);
}

void ModelosScreen::_ajustarFilas()
{
    // The cards keep their proportion at every width.
    ui::CardGridView *g = grid();
    const int cols = g->columns();
    // The first cell's width stands for the others when the card height is worked out.
    const QRect cell = g->cellRect(0);
    Q_UNUSED(cols);
    const int h = modelos::altoTarjeta(cell.width());
    // Only a changed height is set, so repeated calls do not lay the grid out again.
    if (h != g->rowHeight())
        g->setRowHeight(h);
}

std::function<ModelosScreen::Index(const RecordList::Ptr &)> ModelosScreen::_indexer() const
{
    return
        [](const RecordList::Ptr &list) { return std::make_shared<const modelos::Indice>(list); };
}

void ModelosScreen::_adoptIndex(const RecordList::Ptr &)
{
    // The list comes from the index itself, so the row numbers from filtrar refer to the same list
    // the model holds. indice() must be set by now.
    model()->setList(indice()->lista(), indice()->filtrar(searchText(), _filtro));
    _refresh();
}

void ModelosScreen::_filter()
{
    if (indice())
        model()->setRows(indice()->filtrar(searchText(), _filtro));
    showRows(model()->rowCount());
}

void ModelosScreen::_setFilter(const QString &key)
{
    // The new filter depends on the current one as well as the key clicked, so it may differ from
    // that key. That is why the selected state of every chip is set again below.
    _filtro = modelos::siguienteFiltro(_filtro, key);
    for (qsizetype i = 0; i < _chips.size(); ++i)
        static_cast<FilterChip *>(_chips[i])->setSelected(modelos::kFiltros[i] == _filtro);
    _filter();
}

void ModelosScreen::_refresh()
{
    const int margin = _sideMargin();
    setInset(margin);
    // The parent is the toolbar made in _build, so the search bar gets the same side margins as
    // the chips.
    _chipsArea->parentWidget()->layout()->setContentsMargins(margin, AppMetrics::space12, margin,
                                                             0);
    // The rule gets the full width and takes off both margins: 1000 wide with margins of 24 asks
    // for the columns of 952. It is set before _ajustarFilas, which measures a cell.
    grid()->setColumnRule(
        [this](int width) { return modelos::columnas(width - 2 * _sideMargin()); });
    _ajustarFilas();
    // Counts the whole list, whatever the chips and search leave visible.
    const qsizetype total = list() ? list()->size() : 0;
    _total->setText(QStringLiteral("%1 modelos").arg(total));
    _chipsArea->setVisible(!isLoading() && total > 0);
    if (indice()) {
        const modelos::Conteos &c = indice()->conteos();
        for (qsizetype i = 0; i < _chips.size(); ++i)
            static_cast<FilterChip *>(_chips[i])->setCount(
                QString::number(c.de(modelos::kFiltros[i])));
    }
    showRows(model()->rowCount());
}

// The person form for a new model; the list reloads only after a save.
QCoro::Task<void> ModelosScreen::_crearModelo()
{
    // The screen may be destroyed while the form is open, so after the wait no member is touched
    // unless self is still set.
    QPointer self(this);
    json::Object nuevo;
    // The new record starts with the role this section's reader looks for.
    nuevo["roles"] = boost::json::array{"modelo"};
    const bool guardado = co_await abrirPersonaForm(this, std::move(nuevo));
    if (self && guardado)
        co_await _load();
}

// The person detail; the list reloads whenever it closes.
QCoro::Task<void> ModelosScreen::_openDetalle(json::Object persona)
{
    // The record was taken by value, so the coroutine owns it even if the list is replaced
    // meanwhile.
    QPointer self(this);
    co_await abrirPersonaDetalle(this, std::move(persona));
    if (self)
        co_await _load();
}

} // namespace brivana
