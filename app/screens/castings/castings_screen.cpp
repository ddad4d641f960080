#include "screens/castings/castings_screen.h"

#include "screens/castings/casting_card.h"
#include "screens/castings/casting_detalle_sheet.h"
#include "screens/castings/casting_form_sheet.h"
#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_search_bar.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace brivana {

namespace {
constexpr int kGap = AppMetrics::space12;
constexpr int kFabSize = 56;
constexpr int kFabMargin = AppMetrics::space16;
} // namespace

CastingsScreen::CastingsScreen(QWidget *parent)
    : ui::ListSection(Config{.cacheName = {},
                             .path = QStringLiteral("/desktop/api/castings.php"),
                             .listKey = "castings",
                             .progressOnEveryLoad = true},
                      parent)
{
    setObjectName(QStringLiteral("castingsScreen"));
    _build();
    _start();
}

CastingsScreen::~CastingsScreen() = default;

bool CastingsScreen::_canManage()
{
    return Permisos::esAdmin();
}

void CastingsScreen::_build()
{
    header()->hide();
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("castingsToolbar"));
    auto *bl = new QVBoxLayout(bar);
    bl->setContentsMargins(AppMetrics::space16, AppMetrics::space8, AppMetrics::space16, 0);
    bl->setSpacing(AppMetrics::space12);
    _tab = new QTabBar;
    _tab->setObjectName(QStringLiteral("castingsTabs"));
    _tab->setExpanding(false);
    _tab->setUsesScrollButtons(true);
    _tab->setDrawBase(false);
    for (const QString &t : casting::kTabEtiquetas)
        _tab->addTab(t);
    bl->addWidget(_tab, 0, Qt::AlignLeft);
    _search = new BvSearchBar(QStringLiteral("Buscar castings..."));
    _search->setObjectName(QStringLiteral("searchField"));
    bl->addWidget(_search);
    setToolbar(bar);
    connect(_tab, &QTabBar::currentChanged, this, [this] { _filter(); });
    connect(_search, &BvSearchBar::changed, this, [this] { _filter(); });
    setCountOverline();

    ui::RecordListModel::Readers readers;
    readers.text = [](const json::Object &c) { return casting::Tarjeta::de(c).titulo; };
    _model = new ui::RecordListModel(readers, 1, this);
    ui::CardGridView *g = grid();
    g->setObjectName(QStringLiteral("castingsGrid"));
    g->setRowHeight(CastingCardDelegate::alturaTarjeta());
    g->setGap(kGap);
    g->setColumnRule([](int) { return 1; });
    _delegate = new CastingCardDelegate(g);
    g->setItemDelegate(_delegate);
    g->setModel(_model);
    connect(g, &ui::CardGridView::tapped, this, [this](const QModelIndex &i) { _onTap(i.row()); });
    connect(g, &ui::CardGridView::longPressed, this,
            [this](const QModelIndex &i) { _onLongPress(i.row()); });

    _fab = new QPushButton(this);
    _fab->setObjectName(QStringLiteral("addCastingButton"));
    _fab->setAccessibleName(QStringLiteral("Nuevo casting"));
    AppTheme::setButtonVariant(_fab, ButtonVariant::Fab);
    _fab->setFixedSize(kFabSize, kFabSize);
    connect(_fab, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { _showCastingForm(); }); });

    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
    _restyle();
    _refresh();
}

void CastingsScreen::_restyle()
{
    _fab->setIcon(AppIcons::icon(QStringLiteral("add"), AppTheme::of(this).onPrimary));
}

void CastingsScreen::resizeEvent(QResizeEvent *event)
{
    ListSection::resizeEvent(event);
    _placeFab();
}

void CastingsScreen::_placeFab()
{
    _fab->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    _fab->raise();
}

std::function<ui::ListSection::Derived(const RecordList::Ptr &)> CastingsScreen::_deriver() const
{
    return [](const RecordList::Ptr &list) -> Derived {
        return std::make_shared<const casting::Indice>(list);
    };
}

void CastingsScreen::_adopt(RecordList::Ptr list, Derived derived)
{
    auto old = std::move(_indice);
    _indice = std::static_pointer_cast<const casting::Indice>(derived);
    if (!_indice)
        _indice = std::make_shared<const casting::Indice>(list);
    _model->setList(_indice->lista(), {});
    ui::ListSection::releaseLater(std::move(old));
    _filter();
}

void CastingsScreen::_filter()
{
    if (_indice) {
        const QString tab = casting::kTabValores.value(std::max(0, _tab->currentIndex()));
        _model->setRows(_indice->filtrar(tab, _search->text().toLower()));
    }
    _refresh();
}

void CastingsScreen::_refresh()
{
    const int visibles = _model->rowCount();
    setCount(QStringLiteral("%1 CASTINGS").arg(visibles));
    setEmpty(AppIcons::icon(QStringLiteral("camera"), AppTheme::of(this).gold),
             QStringLiteral("Sin castings"), QStringLiteral("Recargar"), [this] { _load(); });
    showBody(visibles > 0);
    _fab->setVisible(_canManage());
    _placeFab();
}

void CastingsScreen::_onTap(int row)
{
    const CastingRecord c = _model->record(row);
    QTimer::singleShot(0, this, [this, c] { _showDetalle(c); });
}

void CastingsScreen::_onLongPress(int row)
{
    if (!_canManage())
        return;
    const CastingRecord c = _model->record(row);
    QTimer::singleShot(0, this, [this, c] { _showMenu(c); });
}

QCoro::Task<void> CastingsScreen::_showDetalle(CastingRecord casting)
{
    auto *sheet = new CastingDetalleSheet(casting);
    co_await ui::showBottomSheet(this, sheet, false, 1.0);
}

QCoro::Task<void> CastingsScreen::_showMenu(CastingRecord casting)
{
    QPointer self(this);
    auto *menu = new QWidget;
    menu->setObjectName(QStringLiteral("castingMenu"));
    auto *l = new QVBoxLayout(menu);
    l->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                          AppMetrics::space24);
    l->setSpacing(AppMetrics::space4);
    const Palette &pal = AppTheme::of(this);
    const auto entry = [&](const char *name, const QString &label, const QString &icon,
                           const QColor &color) {
        auto *b = new QPushButton(label);
        b->setObjectName(QString::fromLatin1(name));
        AppTheme::setButtonVariant(b, ButtonVariant::Text);
        b->setIcon(AppIcons::icon(icon, color));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; }")
                             .arg(color.name(QColor::HexArgb)));
        l->addWidget(b);
        QPointer<QWidget> m(menu);
        connect(b, &QPushButton::clicked, menu, [m, name] {
            if (auto *nav = ui::Navigator::of(m))
                nav->popRoute(m, QString::fromLatin1(name));
        });
    };
    entry("editar", QStringLiteral("Editar"), QStringLiteral("edit"), pal.foreground);
    entry("eliminar", QStringLiteral("Eliminar"), QStringLiteral("delete"), pal.error);
    const QVariant elegido = co_await ui::showBottomSheet(this, menu);
    if (!self)
        co_return;
    if (elegido.toString() == QLatin1String("editar"))
        co_await _showCastingForm(casting);
    else if (elegido.toString() == QLatin1String("eliminar"))
        co_await _confirmDelete(casting);
}

QCoro::Task<void> CastingsScreen::_showCastingForm(std::optional<CastingRecord> casting)
{
    QPointer self(this);
    auto *form = new CastingFormSheet(casting);
    const QVariant r = co_await ui::showBottomSheet(this, form, false, 1.0);
    if (!self || !r.isValid())
        co_return;
    const QString msg = r.toString();
    ui::showSnackBar(this, msg.isEmpty() ? QStringLiteral("Guardado") : msg);
    co_await _load();
}

QCoro::Task<void> CastingsScreen::_confirmDelete(CastingRecord casting)
{
    QPointer self(this);
    QString nombre = json::text(casting, "titulo");
    if (nombre.isEmpty())
        nombre = QStringLiteral("este casting");
    const bool si =
        co_await ui::confirmDelete(this, QStringLiteral("Eliminar casting"),
                                   QStringLiteral("¿Eliminar \"") + nombre + QStringLiteral("\"?"));
    if (!self || !si)
        co_return;
    const Fields fields{{QStringLiteral("id"), casting::idTexto(casting)}};
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/eliminar_casting.php"), fields);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        ui::showSnackBar(this, QStringLiteral("Casting eliminado"));
        co_await _load();
        co_return;
    }
    ui::showSnackBar(this, json::errorText(r, QStringLiteral("Error")));
}

} // namespace brivana
