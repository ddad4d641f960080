/*
 * Builds the filters strip as a view of a filter its owner holds: typing, picking an order,
 * removing a chip or clearing calls a callback with the new text or filter, and the display
 * follows when setFiltro is called. `_filtro` is the copy of what is shown, and the sort button
 * keeps a second copy that must stay in step with it. setFiltro separates a change of search text,
 * which touches no widget, from other changes, which redo the sort button, the badge and the
 * chips. Apart from that, _relayout moves the search field and the buttons between one row and two
 * by the width of the window, which the bar watches through an event filter.
 */
#include "screens/personas/widgets/personas_filtros_bar.h"

#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/keyboard_focus.h"
#include "widgets/bv_search_bar.h"
#include "widgets/flow_layout.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

// _relayout picks between the two hints: the long one on a single row, the short one when the
// buttons sit on their own row.
const QString kHintLargo = QStringLiteral("Buscar por nombre, correo, documento o grupo…");
const QString kHintCorto = QStringLiteral("Buscar por nombre, correo o documento…");

// Style-sheet heights leave out the border, so 38 plus a border of 1 px above and below comes to
// the 40 the constructor fixes.
constexpr int kOrdenAlto = 38;    // the sort button
constexpr int kOrdenFila = 48;    // a row of its menu
constexpr int kQuitarPadding = 3; // round a chip's close icon
// Also the least width of the badge, so that one digit gives a circle. eventFilter has this 18 and
// the inset of 6 as plain numbers, so the values must change together.
constexpr int kBadge = 18;        // the count on the filters button: its height
constexpr int kBadgeInset = 6;    // from the button's right edge
constexpr int kBadgePaddingH = 5;

// One entry of the sort menu. `clave` goes into the row's object name, `rotulo` is shown both in
// the menu and on the button.
struct OrdenInfo {
    OrdenPersonas orden;
    const char *clave;
    QString rotulo;
};

// The sequence here is the sequence of the menu rows. The list is built on the first call and
// lives on, so references into it stay valid.
const QList<OrdenInfo> &ordenes()
{
    static const QList<OrdenInfo> list = {
        {OrdenPersonas::apellido, "apellido", QStringLiteral("Apellido")},
        {OrdenPersonas::nombre, "nombre", QStringLiteral("Nombre")},
        {OrdenPersonas::edad, "edad", QStringLiteral("Edad")},
        {OrdenPersonas::estatura, "estatura", QStringLiteral("Estatura")},
        {OrdenPersonas::registro, "registro", QStringLiteral("Registro")},
        {OrdenPersonas::grupo, "grupo", QStringLiteral("Grupo")},
    };
    return list;
}

// An order that is not in ordenes() gives an empty label, so a new enum value needs an entry there
// too.
QString rotuloOrden(OrdenPersonas o)
{
    for (const OrdenInfo &i : ordenes())
        if (i.orden == o)
            return i.rotulo;
    return {};
}

// Down for descending, up for ascending, on the button and in the menu alike.
QString flecha(bool desc)
{
    return desc ? QStringLiteral("↓") : QStringLiteral("↑");
}

// Choosing the current order flips the direction; another order starts descending only
// for the registration date, the newest first.
PersonasFiltro conOrden(const PersonasFiltro &f, OrdenPersonas o)
{
    // Changes left unset keep the filter's value, so the search text and the criteria survive.
    // From "nombre" ascending, picking "nombre" gives descending, picking "registro" gives
    // "registro" descending, and picking "edad" gives "edad" ascending.
    PersonasFiltroCambios c;
    if (o == f.orden()) {
        c.desc = !f.desc();
    } else {
        c.orden = o;
        c.desc = o == OrdenPersonas::registro;
    }
    return f.copyWith(c);
}

// The sort button: a pill with the direction arrow and the current order; the list of
// orders opens below it.
class OrdenMenu : public QPushButton {
public:
    OrdenMenu(PersonasFiltrosBar::OnFiltro onFiltro, QWidget *parent)
        : QPushButton(parent)
        , _onFiltro(std::move(onFiltro))
    {
        setObjectName(QStringLiteral("ordenButton"));
        setToolTip(QStringLiteral("Ordenar"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(40);
        AppTheme::setButtonVariant(this, ButtonVariant::Outlined);
        ui::KeyboardFocus::addRing(this);
        // The menu is built afresh at each click, so it needs no updating when the filter or the
        // theme changes.
        connect(this, &QPushButton::clicked, this, [this] { _abrir(); });
    }

    // For a change that can alter the order: the caption is rewritten, for example "↑  Apellido".
    // When just the search text differs, keep is enough.
    void setFiltro(const PersonasFiltro &f)
    {
        _filtro = f;
        setText(flecha(f.desc()) + QStringLiteral("  ") + rotuloOrden(f.orden()));
        _restyle();
    }

    void restyle() { _restyle(); }
    // The same order with another search text.
    void keep(const PersonasFiltro &f) { _filtro = f; }

private:
    void _restyle()
    {
        const Palette &p = AppTheme::of(this);
        // %5 stands twice, so the least and the greatest height are the same and the button cannot
        // stretch.
        setStyleSheet(QStringLiteral("QPushButton { border: %2px solid %1; border-radius: %3px;"
                                     " padding: 0 %4px; min-height: %5px; max-height: %5px; }")
                          .arg(AppTheme::css(p.outline))
                          .arg(AppMetrics::hairline)
                          .arg(AppMetrics::stadiumRadius)
                          .arg(AppMetrics::space16)
                          .arg(kOrdenAlto));
    }

    // Fills a popup with one row per order, places it next to the button and shows it. The rows
    // are drawn from `_filtro` as it is at this moment.
    void _abrir()
    {
        const Palette &p = AppTheme::of(this);
        // A popup closes by itself on a click outside it, and WA_DeleteOnClose then frees it, so
        // no pointer to it is kept.
        auto *menu = new QFrame(this, Qt::Popup);
        menu->setObjectName(QStringLiteral("ordenMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setFrameShape(QFrame::NoFrame);
        AppTheme::setSurfaceRole(menu, SurfaceRole::Dialog);
        // The selector carries the object name because QLabel is a QFrame as well: without it the
        // labels in the rows would get the border too. The two colours fill %1 and %2 first, then
        // the numbers fill %3 and %4.
        menu->setStyleSheet(QStringLiteral("QFrame#ordenMenu { background: %1; border: %3px solid "
                                           "%2; border-radius: %4px; }")
                                .arg(AppTheme::css(p.surface), AppTheme::css(p.outline))
                                .arg(AppMetrics::hairline)
                                .arg(AppMetrics::menuRadius));
        auto *col = new QVBoxLayout(menu);
        col->setContentsMargins(0, 6, 0, 6);
        col->setSpacing(0);
        for (const OrdenInfo &info : ordenes()) {
            const bool actual = info.orden == _filtro.orden();
            auto *item = new QPushButton(menu);
            item->setObjectName(QStringLiteral("orden_") + QLatin1String(info.clave));
            item->setMinimumWidth(200);
            item->setCursor(Qt::PointingHandCursor);
            AppTheme::setButtonVariant(item, ButtonVariant::Text);
            item->setStyleSheet(
                QStringLiteral("QPushButton { border: none; border-radius: 0; padding: 0;"
                               " margin: 0; min-height: %1px; max-height: %1px; }")
                    .arg(kOrdenFila));
            item->setFixedHeight(kOrdenFila);
            auto *row = new QHBoxLayout(item);
            row->setContentsMargins(16, 0, 16, 0);
            row->setSpacing(8);
            // Each row gets this label, empty unless the row is the current order. Its fixed width
            // keeps the names in line.
            auto *arrow = new QLabel(actual ? flecha(_filtro.desc()) : QString(), item);
            arrow->setObjectName(QStringLiteral("ordenFlecha"));
            arrow->setFixedWidth(16);
            arrow->setStyleSheet(
                QStringLiteral("color: %1; %2")
                    .arg(AppTheme::css(p.gold), AppText::inter(AppTextSize::glyph, {}, 700).css()));
            auto *name = new QLabel(info.rotulo, item);
            name->setStyleSheet(
                QStringLiteral("color: %1; %2")
                    .arg(AppTheme::css(p.foreground), AppText::inter(AppTextSize::item).css()));
            row->addWidget(arrow);
            row->addWidget(name);
            if (actual) {
                auto *dir = new QLabel(
                    _filtro.desc() ? QStringLiteral("(desc)") : QStringLiteral("(asc)"), item);
                dir->setObjectName(QStringLiteral("ordenDireccion"));
                dir->setStyleSheet(
                    QStringLiteral("color: %1; %2")
                        .arg(AppTheme::css(p.muted), AppText::inter(AppTextSize::meta).css()));
                row->addWidget(dir);
            }
            row->addStretch(1);
            // The labels lie on top of the button, so the mouse has to pass through them for the
            // whole row to react as one button.
            for (QLabel *l : item->findChildren<QLabel *>())
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
            const OrdenPersonas orden = info.orden;
            // The new filter is worked out from `_filtro` at the moment of the click. The menu is
            // closed before the callback runs, so the owner reacts with the popup already gone.
            // The caption of the sort button does not change here, but when setFiltro comes back.
            connect(item, &QPushButton::clicked, menu, [this, menu, orden] {
                const PersonasFiltro nuevo = conOrden(_filtro, orden);
                menu->close();
                if (_onFiltro)
                    _onFiltro(nuevo);
            });
            col->addWidget(item);
        }
        // The popup needs its real size before the placing below, which uses its width and height.
        menu->adjustSize();
        // Right edges line up, 4 px under the button. With a button 120 wide at x 180 and a menu
        // 220 wide, the menu starts at 180 + 120 - 220 = 80.
        QPoint at = mapToGlobal(QPoint(width() - menu->width(), height() + 4));
        if (const QScreen *s = screen()) {
            const QRect avail = s->availableGeometry();
            // Keeps the menu within the screen sideways. The inner qMax stops the upper bound from
            // falling below the lower one when the menu is wider than the screen, in which case it
            // starts at the left edge.
            at.setX(
                qBound(avail.left(), at.x(), qMax(avail.left(), avail.right() - menu->width())));
            // With no room below, the menu goes above the button with the same gap of 4, but not
            // past the top of the usable area.
            if (at.y() + menu->height() > avail.bottom())
                at.setY(qMax(avail.top(), mapToGlobal(QPoint(0, 0)).y() - menu->height() - 4));
        }
        menu->move(at);
        menu->show();
    }

    PersonasFiltrosBar::OnFiltro _onFiltro;
    // The base conOrden starts from. If it fell behind after a keystroke, picking an order would
    // report a filter with the old search text, which is why keep exists.
    PersonasFiltro _filtro;
};

// A removable chip of one active criterion.
QWidget *chipActivo(const FiltroActivo &a, const Palette &p, QWidget *parent,
                    std::function<void()> quitar)
{
    // The chip shows the criterion's label and runs `quitar` when its icon is pressed. It does not
    // remove itself: it goes when the bar rebuilds its chips.
    auto *chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("filtroChip"));
    chip->setStyleSheet(QStringLiteral("QFrame#filtroChip { border: %2px solid %1; border-radius:"
                                       " %3px; background: transparent; }")
                            .arg(AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::edgeChip)))
                            .arg(AppMetrics::hairline)
                            .arg(AppMetrics::filterChipRadius));
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 2, 4, 2);
    row->setSpacing(2);
    auto *label = new QLabel(a.rotulo, chip);
    label->setObjectName(QStringLiteral("filtroChipRotulo"));
    // The label may hold text from the data, such as a group's name, so it is shown as written and
    // not read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(
        QStringLiteral("color: %1; %2")
            .arg(AppTheme::css(p.foreground), AppText::inter(AppTextSize::meta, {}, 500).css()));
    auto *close = new QToolButton(chip);
    close->setObjectName(QStringLiteral("filtroChipQuitar"));
    close->setToolTip(QStringLiteral("Quitar"));
    close->setIcon(AppIcons::icon(QStringLiteral("close"), p.muted));
    close->setIconSize(QSize(14, 14));
    close->setCursor(Qt::PointingHandCursor);
    // Half the icon plus the padding makes the button round: 14 / 2 + 3 = 10, the radius of a box
    // 20 px wide.
    close->setStyleSheet(QStringLiteral("QToolButton { padding: %1px; border-radius: %2px; }")
                             .arg(kQuitarPadding)
                             .arg(close->iconSize().width() / 2 + kQuitarPadding));
    QObject::connect(close, &QToolButton::clicked, chip, std::move(quitar));
    row->addWidget(label);
    row->addWidget(close);
    return chip;
}

} // namespace

// -1 stands for an id that cannot be read, so callers get a usable key in each case.
qint64 idDeGrupo(const boost::json::object &grupo)
{
    return json::idOf(grupo).value_or(-1);
}

// Groups sharing an id, among them those whose id gives -1, end up in one entry holding the name
// of the last one.
QHash<qint64, QString> nombresDeGrupos(const QList<boost::json::object> &grupos)
{
    QHash<qint64, QString> out;
    for (const boost::json::object &g : grupos)
        out.insert(idDeGrupo(g), json::text(g, "nombre"));
    return out;
}

// Creates the widgets once; later calls just change them. `_badge` is a child of `_filtros`, and
// members are initialised in the order the header declares them, so `_filtros` has to stay ahead
// of `_badge` there.
PersonasFiltrosBar::PersonasFiltrosBar(const PersonasFiltro &filtro,
                                       const QList<boost::json::object> &grupos, OnSearch onSearch,
                                       OnFiltro onFiltro, OnOpen onOpen, int inset, QWidget *parent)
    : QWidget(parent)
    , _filtro(filtro)
    , _nombresGrupo(nombresDeGrupos(grupos))
    , _onSearch(std::move(onSearch))
    , _onFiltro(std::move(onFiltro))
    , _onOpen(std::move(onOpen))
    , _inset(inset)
    , _search(new BvSearchBar(kHintLargo, this))
    , _filtros(new QPushButton(QStringLiteral("Filtros"), this))
    , _badge(new QLabel(_filtros))
    , _fila(nullptr)
    , _botones(new QWidget(this))
    , _chips(new QWidget(this))
{
    setObjectName(QStringLiteral("personasFiltrosBar"));
    // The bar takes no more height than it needs and leaves the rest to its neighbours.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    _search->setObjectName(QStringLiteral("personasSearch"));
    connect(_search, &BvSearchBar::changed, this, [this](const QString &t) {
        if (_onSearch)
            _onSearch(t);
    });

    _filtros->setObjectName(QStringLiteral("filtrosButton"));
    _filtros->setCursor(Qt::PointingHandCursor);
    _filtros->setFixedHeight(40);
    _filtros->setIconSize(QSize(18, 18));
    // Watched for resizes, since the badge is placed by hand and has to follow the button's edge.
    _filtros->installEventFilter(this);
    ui::KeyboardFocus::addRing(_filtros);
    connect(_filtros, &QPushButton::clicked, this, [this] {
        if (_onOpen)
            _onOpen();
    });
    _badge->setObjectName(QStringLiteral("filtrosBadge"));
    _badge->setAlignment(Qt::AlignCenter);
    // A click on the number counts as a click on the button beneath it.
    _badge->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *orden = new OrdenMenu(
        [this](const PersonasFiltro &f) {
            if (_onFiltro)
                _onFiltro(f);
        },
        _botones);
    // Held as a plain QWidget because the class is local to this source. The static casts to
    // OrdenMenu elsewhere rely on nothing else being stored here.
    _orden = orden;
    auto *botonesRow = new QHBoxLayout(_botones);
    botonesRow->setContentsMargins(0, 0, 0, 0);
    botonesRow->setSpacing(8);
    botonesRow->addWidget(_filtros);
    botonesRow->addWidget(_orden);

    _chips->setObjectName(QStringLiteral("filtrosChips"));
    // _rebuildChips casts this layout back to FlowLayout, so the kind must not change here alone.
    new FlowLayout(_chips, 6, 6);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(_inset, 16, _inset, 0);
    col->setSpacing(10);
    auto *top = new QWidget(this);
    _fila = new QGridLayout(top);
    _fila->setContentsMargins(0, 0, 0, 0);
    col->addWidget(top);
    col->addWidget(_chips);
    col->addStretch(1);

    // `_filtro` already equals `filtro`, but `_mostrado` is still false, so this first call does
    // the full update and not the shortcut for text. _relayout then puts the widgets into the
    // grid, which is empty until now.
    setFiltro(filtro);
    _relayout();
    // Colours set in the widgets' own style sheets follow the theme.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
        static_cast<OrdenMenu *>(_orden)->restyle();
        _syncButton();
        _rebuildChips();
    });
}

void PersonasFiltrosBar::setFiltro(const PersonasFiltro &filtro)
{
    // A keystroke changes only the text: the order and the chips stay as they are.
    PersonasFiltroCambios mismoTexto;
    // Gives the old filter the new text and compares: if the two are then equal, nothing but the
    // text can differ. Going from "an" to "ana" with the same criteria takes the shortcut, and so
    // does setting the very same filter again.
    mismoTexto.texto = filtro.texto();
    const bool soloTexto = _mostrado && _filtro.copyWith(mismoTexto) == filtro;
    _filtro = filtro;
    _mostrado = true;
    if (soloTexto) {
        // The sort button still needs the new text, as the filter it reports is derived from its
        // own copy.
        static_cast<OrdenMenu *>(_orden)->keep(filtro);
        return;
    }
    static_cast<OrdenMenu *>(_orden)->setFiltro(filtro);
    _syncButton();
    _rebuildChips();
}

// Chips of groups show names looked up here, so they are made again with the new ones.
void PersonasFiltrosBar::setGrupos(const QList<boost::json::object> &grupos)
{
    _nombresGrupo = nombresDeGrupos(grupos);
    _rebuildChips();
}

void PersonasFiltrosBar::setInset(int inset)
{
    _inset = inset;
    layout()->setContentsMargins(_inset, 16, _inset, 0);
}

// Shows on the button whether criteria are active: outlined without a badge at zero, filled with
// the count otherwise. The icon is recoloured as well, as its colour is part of the image.
void PersonasFiltrosBar::_syncButton()
{
    const Palette &p = AppTheme::of(this);
    const int n = _filtro.activos();
    AppTheme::setButtonVariant(_filtros, n == 0 ? ButtonVariant::Outlined : ButtonVariant::Filled);
    const QColor iconColor = n == 0 ? p.foreground : p.onPrimary;
    _filtros->setIcon(AppIcons::icon(QStringLiteral("filter"), iconColor));
    // Room on the right for the badge.
    _filtros->setStyleSheet(n > 0 ? QStringLiteral("QPushButton { padding-right: %1px; }")
                                        .arg(kBadge + kBadgeInset + AppMetrics::space4)
                                  : QString());
    _badge->setText(QString::number(n));
    _badge->setVisible(n > 0);
    // Taken from the dark palette whatever the current theme is, so the number on gold keeps the
    // same ink in both.
    const QColor ink = AppTheme::palette(ThemeMode::Dark).background;
    // %3 is the font, a piece of style sheet put in whole; the radius is half the height, 9.
    _badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %4px;"
                                         " padding: 0 %5px; %3 }")
                              .arg(AppTheme::css(p.gold), AppTheme::css(ink),
                                   AppText::inter(AppTextSize::caption, {}, 700).css())
                              .arg(kBadge / 2)
                              .arg(kBadgePaddingH));
    _badge->adjustSize();
    // One digit gives a badge as wide as it is high; a wider number stretches it into a pill.
    _badge->resize(qMax(kBadge, _badge->sizeHint().width()), kBadge);
    // For a button 120 by 40 and a badge 18 wide this is x = 120 - 18 - 6 = 96 and y = (40 - 18) /
    // 2 = 11.
    _badge->move(_filtros->width() - _badge->width() - kBadgeInset,
                 (_filtros->height() - kBadge) / 2);
}

// Makes one chip per criterion in the filter's summary, followed by "Limpiar". With an empty
// summary the whole strip is hidden, so it takes no space in the column.
void PersonasFiltrosBar::_rebuildChips()
{
    auto *flow = static_cast<FlowLayout *>(_chips->layout());
    flow->clear();
    const QList<FiltroActivo> resumen = _filtro.resumen(_nombresGrupo);
    _chips->setVisible(!resumen.isEmpty());
    if (resumen.isEmpty())
        return;
    const Palette &p = AppTheme::of(this);
    for (const FiltroActivo &a : resumen) {
        // A copy for the lambda, which outlives `resumen`.
        auto quitar = a.quitar;
        flow->addWidget(chipActivo(a, p, _chips, [this, quitar] {
            if (_onFiltro && quitar)
                _onFiltro(quitar());
        }));
    }
    auto *limpiar = new QPushButton(QStringLiteral("Limpiar"), _chips);
    limpiar->setObjectName(QStringLiteral("limpiarButton"));
    limpiar->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(limpiar, ButtonVariant::Text);
    limpiar->setIcon(AppIcons::icon(QStringLiteral("close"), p.muted));
    limpiar->setIconSize(QSize(16, 16));
    limpiar->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: %2px %3px; }")
                               .arg(AppTheme::css(p.muted))
                               .arg(AppMetrics::space4)
                               .arg(AppMetrics::space8));
    // The cleared filter is worked out at the click from the current `_filtro` and, like the
    // others, just reported.
    connect(limpiar, &QPushButton::clicked, this, [this] {
        if (_onFiltro)
            _onFiltro(_filtro.limpiar());
    });
    flow->addWidget(limpiar);
}

// Chooses one row or two by the width of the window, not of the bar: at 560 all is on one row, at
// 559 the buttons drop to a second one.
void PersonasFiltrosBar::_relayout()
{
    const QWidget *win = window();
    const int w = win ? win->width() : width();
    const bool unaFila = w >= kUnaFila;
    QGridLayout *grid = _fila;
    // Nothing to do if the layout already fits. The count is checked because `_unaFila` starts as
    // true: without that, a first call on a wide window would leave the grid empty.
    if (grid->count() > 0 && unaFila == _unaFila)
        return;
    _unaFila = unaFila;
    grid->removeWidget(_search);
    grid->removeWidget(_botones);
    _search->lineEdit()->setPlaceholderText(unaFila ? kHintLargo : kHintCorto);
    if (unaFila) {
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(0);
        grid->addWidget(_search, 0, 0);
        grid->addWidget(_botones, 0, 1, Qt::AlignVCenter);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 0);
    } else {
        grid->setHorizontalSpacing(0);
        grid->setVerticalSpacing(8);
        // The search field spans both columns; the buttons go below it at the right, in the second
        // column.
        grid->addWidget(_search, 0, 0, 1, 2);
        grid->addWidget(_botones, 1, 1, Qt::AlignRight | Qt::AlignTop);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 0);
    }
}

// Looks on at two objects, the window for the layout and the filters button for its badge. It
// passes events on to the base class and consumes none itself.
bool PersonasFiltrosBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize)
        _relayout();
    if (watched == _filtros && event->type() == QEvent::Resize)
        _badge->move(_filtros->width() - _badge->width() - 6, (_filtros->height() - 18) / 2);
    return QWidget::eventFilter(watched, event);
}

// The window is looked up when the bar is shown, since the bar may be put into its parent, or
// moved to another window, after it was made. The old window is released first so that its resizes
// no longer count.
void PersonasFiltrosBar::showEvent(QShowEvent *event)
{
    QWidget *win = window();
    if (win != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = win;
        // If the bar is itself the window, resizeEvent does this work.
        if (win && win != this)
            win->installEventFilter(this);
    }
    _relayout();
    QWidget::showEvent(event);
}

void PersonasFiltrosBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Inside a larger window the event filter reacts to the window's width, so the bar's own
    // resizes matter just when it is the window.
    if (window() == this)
        _relayout();
}

} // namespace brivana
