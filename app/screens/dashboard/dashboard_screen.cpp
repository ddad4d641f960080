/*
 * Shows the home section of the staff shell: it fetches a stats object from the server, keeps it
 * in `_stats`, and builds figure tiles, agenda rows and shortcut tiles from it. Control runs
 * through two methods: `_load` brings data in, and `_refresh` brings the widgets in line with the
 * current state, width, user and time. `_refresh` may run at any moment after `_build`, because it
 * makes content only when `_loading` is off and rebuilds shortcuts only when their key changes.
 * Figures and agenda hold the texts and colours they were built with, so new stats or a new theme
 * means building them again. Content made while the section is hidden is prepared off screen by a
 * short timer.
 */
#include "screens/dashboard/dashboard_screen.h"

#include "screens/grupos/grupo_detalle_screen.h"
#include "services/auth_service.h"
#include "services/nav_bus.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/pull_to_refresh.h"
#include "utils/permisos.h"
#include "utils/responsive.h"
#include "widgets/bv_card.h"
#include "widgets/bv_section_title.h"
#include "widgets/bv_stat.h"
#include "widgets/elided_label.h"
#include "widgets/flow_layout.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace brivana {

namespace dashboard::detail {

// The limits are exclusive, so 12:00 is already "Buenas tardes" and 18:00 "Buenas noches". An
// invalid time has hour -1 and falls in the first case.
QString saludo(const QTime &hora)
{
    const int h = hora.hour();
    if (h < 12)
        return QStringLiteral("Buenos días");
    if (h < 18)
        return QStringLiteral("Buenas tardes");
    return QStringLiteral("Buenas noches");
}

// Cuts at the first space: "Ana María" gives "Ana", and a name without spaces is used whole, since
// `indexOf` then returns -1.
QString nombreSaludo(const std::optional<json::Object> &usuario)
{
    if (!usuario)
        return QStringLiteral("Usuario");
    const auto *n = usuario->if_contains("nombre");
    if (!n || n->is_null())
        return QStringLiteral("Usuario");
    const QString nombre = json::text(*n);
    const qsizetype espacio = nombre.indexOf(QLatin1Char(' '));
    return espacio < 0 ? nombre : nombre.left(espacio);
}

// Zero is a value, not a gap: it is shown as its text, and "--" is kept for a figure the server
// did not give. This is also what the tiles show when the first load fails and `_stats` is still
// empty.
QString cifra(const json::Object &stats, std::string_view key)
{
    const auto *v = stats.if_contains(key);
    return !v || v->is_null() ? QStringLiteral("--") : json::text(*v);
}

QString notaGraduados(const json::Object &stats)
{
    const auto *v = stats.if_contains("grupos_graduados");
    const QString n = !v || v->is_null() ? QStringLiteral("0") : json::text(*v);
    return n + QStringLiteral(" graduados");
}

// Takes characters 8 and 9 of `fecha` as the day: "lun" with "09" in that place gives "LUN 09". A
// `fecha` shorter than 10 characters adds nothing, and the label is the day name alone.
QString etiquetaDia(const json::Object &item)
{
    const QString fecha = json::text(item, "fecha");
    QString dia = json::text(item, "dia");
    if (fecha.size() >= 10)
        dia += QLatin1Char(' ') + fecha.mid(8, 2);
    return dia.toUpper();
}

QString temasTexto(const json::Object &item)
{
    const auto *temas = item.if_contains("temas");
    QStringList partes;
    if (temas && temas->is_array())
        for (const auto &t : temas->get_array()) {
            if (!t.is_object())
                continue;
            const QString enfoque = json::text(t.get_object(), "enfoque");
            const QString titulo = json::text(t.get_object(), "titulo");
            // A topic missing one half shows the other alone.
            if (enfoque.isEmpty() || titulo.isEmpty())
                partes.append(enfoque + titulo);
            else
                partes.append(enfoque + QStringLiteral(": ") + titulo);
        }
    // A topic with neither half was appended as an empty string. Dropping those here avoids stray
    // separators and lets a list made up of such topics fall back to the "no topic" text.
    partes.removeAll(QString());
    return partes.isEmpty() ? QStringLiteral("Sin tema programado")
                            : partes.join(QStringLiteral(" · "));
}

// A missing agenda, or one that is not an array, gives two empty lists, so the caller needs no
// check of its own. Entries that are not objects are skipped.
std::pair<QList<json::Object>, QList<json::Object>> dividirAgenda(const json::Object &stats)
{
    std::pair<QList<json::Object>, QList<json::Object>> out;
    const auto *agenda = stats.if_contains("agenda");
    if (!agenda || !agenda->is_array())
        return out;
    for (const auto &v : agenda->get_array()) {
        if (!v.is_object())
            continue;
        if (json::isTrue(v.get_object(), "es_hoy"))
            out.first.append(v.get_object());
        else
            out.second.append(v.get_object());
    }
    return out;
}

} // namespace dashboard::detail

using namespace dashboard::detail;

namespace {

// Width in pixels of the day column, the same on each row so that the group names line up below
// one another.
constexpr int kDayColumn = 82;
// Width of a shortcut tile on a wide window; on a narrow one `_sizeTiles` works the width out from
// the viewport.
constexpr int kTileWidth = 260;
constexpr int kTileIcon = 38;
constexpr int kDiscIcon = 20;
// From a page made behind another section to its preparation: a frame, so that input and
// paints come first.
constexpr int kPrepareDelayMs = 16;
// Used twice and must agree: `_refresh` sets it as the side margin of the narrow page, and
// `_sizeTiles` takes it off the viewport width, once per side.
constexpr int kNarrowMargin = AppMetrics::space12;
constexpr int kWideMargin = AppMetrics::space16;

// Makes a plain-text label, so markup in server data is shown as typed and not interpreted. With
// `maxLines` 1 the text does not wrap; with more it wraps and its height is capped. The label has
// no parent until a layout takes it.
QLabel *label(const QString &text, const TextStyle &style, int maxLines = 1)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    AppText::apply(l, style);
    l->setWordWrap(maxLines != 1);
    if (maxLines > 1)
        l->setMaximumHeight(QFontMetrics(style.font()).lineSpacing() * maxLines + 2);
    return l;
}

// A round gold-tinted disc holding an icon.
class IconDisc : public QWidget {
public:
    // The colours are worked out here and `pal` is not kept, so a disc does not follow a theme
    // change by itself; `_buildAccesos` makes new ones.
    IconDisc(const QString &icon, const Palette &pal)
        : _fill(AppTheme::withOpacity(pal.gold, AppOpacity::tintIcon))
        , _icon(AppIcons::icon(icon, pal.gold))
    {
        setFixedSize(kTileIcon, kTileIcon);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(_fill);
        painter.drawEllipse(rect());
        // The 20-pixel icon box is centred in the 38-pixel disc, which leaves 9 pixels on each
        // side.
        QRect box(QPoint(), QSize(kDiscIcon, kDiscIcon));
        box.moveCenter(rect().center());
        _icon.paint(&painter, box);
    }

private:
    QColor _fill;
    QIcon _icon;
};

} // namespace

// Does nothing when `context` has no navigator. `context` is used only before the wait, so it may
// be destroyed while the detail is open; `grupo` is taken by value because it moves into the new
// page.
QCoro::Task<void> abrirGrupoDetalle(QWidget *context, json::Object grupo)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav)
        co_return;
    // The dashboard does not reload when the detail closes.
    auto *page = new GrupoDetalleScreen(std::move(grupo));
    co_await nav->push(page);
}

DashboardScreen::DashboardScreen(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboardScreen"));
    // Must come before the connections and `_load`: their handlers end in `_refresh`, which uses
    // the layout and the stack made here.
    _build();
    connect(&refreshTick(), &ui::RefreshTick::changed, this, [this] { _onExternalRefresh(); });
    connect(&AuthService::instance(), &AuthService::changed, this, [this] { _refresh(); });
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
        // The key depends on width and role, not on colours, so a theme change alone would leave
        // it equal. Setting it to -1 makes the `_refresh` below rebuild the shortcuts in the new
        // palette.
        _accesosKey = -1;
        if (_contenidoHecho)
            _buildContenido();
        _refresh();
    });
    _load();
}

// Created on first use and not deleted at exit, so it outlives any screen connected to it.
ui::RefreshTick &DashboardScreen::refreshTick()
{
    static auto *tick = new ui::RefreshTick;
    return *tick;
}

// Can be called without a screen at hand: a mounted one hears the tick and loads again, and with
// none mounted nothing happens.
void DashboardScreen::requestRefresh()
{
    refreshTick().increment();
}

void DashboardScreen::_onExternalRefresh()
{
    // The returned task is dropped on purpose of the call: a QCoro task starts at once and goes on
    // after its handle is gone.
    _load();
}

// Makes just the frame: the stack with the progress page and an empty scroll area. The page's own
// widgets wait for `_buildPage`, so the first load starts with little to lay out.
void DashboardScreen::_build()
{
    // Each container is in its place before it is filled: a finished tree moved into the
    // window would be restyled widget by widget.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    _body = new QStackedWidget(this);
    _body->setObjectName(QStringLiteral("dashboardBody"));
    root->addWidget(_body);
    auto *progressPage = new QWidget(_body);
    auto *pl = new QVBoxLayout(progressPage);
    auto *progress = new QProgressBar(progressPage);
    progress->setObjectName(QStringLiteral("progress"));
    // An empty range turns the bar into a busy indicator with no percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(160);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    // The order of insertion matters: the progress page is index 0 and the scroll area index 1,
    // and `_refresh` picks between them by those numbers.
    _body->addWidget(progressPage);

    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("dashboardScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _body->addWidget(_scroll);
    auto *content = new QWidget(_scroll->viewport());
    _content = new QVBoxLayout(content);
    _content->setSpacing(0);
    _scroll->setWidget(content);
    // Lets `eventFilter` see the viewport's resizes, which can occur without the screen itself
    // changing size.
    _scroll->viewport()->installEventFilter(this);
    // The gesture gets the task of `_load`, so it can tell when the reload has ended.
    _pull = new ui::PullToRefresh(_scroll, [this]() -> QCoro::Task<void> { return _load(); });
    _refresh();
}

// Makes the fixed skeleton once; `_heading` marks that it exists, and later calls return at once.
// Rebuilds empty and refill `_figuras`, `_agenda` and `_accesosFlow` but keep these containers.
void DashboardScreen::_buildPage()
{
    if (_heading)
        return;
    QWidget *content = _scroll->widget();
    _heading = new QLabel(QStringLiteral("PANEL DE CONTROL · BRIVANA"), content);
    _heading->setObjectName(QStringLiteral("dashboardHeading"));
    AppText::setRole(_heading, TextRole::Overline);
    _content->addWidget(_heading);
    _content->addSpacing(AppMetrics::space6);
    _greeting = new QLabel(content);
    _greeting->setObjectName(QStringLiteral("greeting"));
    _greeting->setTextFormat(Qt::PlainText);
    _greeting->setWordWrap(true);
    _content->addWidget(_greeting);
    _content->addSpacing(AppMetrics::space16);
    _figuras = new QGridLayout;
    _figuras->setSpacing(AppMetrics::space10);
    _content->addLayout(_figuras);
    _content->addSpacing(AppMetrics::space24);
    _agenda = new QWidget(content);
    _agenda->setObjectName(QStringLiteral("agenda"));
    // `_buildAgenda` casts this layout back to `QVBoxLayout` without a check, so the type here
    // must stay in step with it.
    new QVBoxLayout(_agenda);
    _agenda->layout()->setContentsMargins(0, 0, 0, 0);
    _content->addWidget(_agenda);
    _accesos = new QWidget(content);
    _accesos->setObjectName(QStringLiteral("accesos"));
    _content->addWidget(_accesos);
    auto *al = new QVBoxLayout(_accesos);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(AppMetrics::space12);
    al->addWidget(new BvSectionTitle(QStringLiteral("Accesos rápidos"), _accesos));
    auto *flowHost = new QWidget(_accesos);
    _accesosFlow = new FlowLayout(flowHost, AppMetrics::space10, AppMetrics::space10);
    _accesosFlow->setContentsMargins(0, 0, 0, 0);
    al->addWidget(flowHost);
    // Takes up the spare height, so a short page stays at the top instead of spreading out.
    _content->addStretch(1);
}

// Builds figures and agenda from the present `_stats`, on the first call together with the page
// that holds them. The shortcuts are left to `_refresh`, since they depend on width and role and
// not on the stats.
void DashboardScreen::_buildContenido()
{
    _buildPage();
    _contenidoHecho = true;
    _buildFiguras();
    _buildAgenda();
    _prepareLater();
}

void DashboardScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The greeting depends on the clock, and the hour may have moved on while the section was
    // hidden.
    _refresh();
}

void DashboardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _sized = true;
    _refresh();
}

// Brings the screen in line with its state and can be repeated at will. The order inside matters:
// the content is made first, because the greeting label and the shortcuts' layout do not exist
// before it. It also runs after a failed first load, and then the page appears with "--" in the
// tiles.
void DashboardScreen::_refresh()
{
    const bool wide = !isMobile(this);
    const Palette &pal = AppTheme::of(this);
    const int margin = wide ? kWideMargin : kNarrowMargin;
    _content->setContentsMargins(margin, margin + AppMetrics::space8, margin, margin);
    if (!_loading && !_contenidoHecho)
        _buildContenido(); // with its page
    if (_greeting) {
        const QString greeting = saludo(QTime::currentTime()) + QStringLiteral(", ") +
                                 nombreSaludo(AuthService::instance().userData());
        _greeting->setText(greeting);
        AppText::apply(_greeting,
                       AppText::display(pal.foreground,
                                        wide ? AppTextSize::headline : AppTextSize::headlineSmall));
    }
    // The tiles are made for the page they are on, once it is shown.
    const int key = (wide ? 1 : 0) | (Permisos::esAdmin() ? 2 : 0);
    if (_sized && !_loading && key != _accesosKey) {
        // Stored before the call, because `_buildAccesos` reads the width and the role from it.
        _accesosKey = key;
        _buildAccesos();
        _prepareLater();
    }
    _body->setCurrentIndex(_loading ? 0 : 1);
    _sizeTiles();
}

// Keeps at most one timer waiting, however many builds ask for it, and does nothing on a visible
// screen, which is painted anyway. The timer is tied to the screen and is dropped with it.
void DashboardScreen::_prepareLater()
{
    if (_preparePending || isVisible())
        return;
    _preparePending = true;
    QTimer::singleShot(kPrepareDelayMs, this, &DashboardScreen::_prepare);
}

void DashboardScreen::_prepare()
{
    // Shown meanwhile: the showing did it.
    if (isVisible() || !window()->isVisible() || size().isEmpty()) {
        _preparePending = false;
        return;
    }
    // Made behind another section at the shell's size: its tiles too, prepared here.
    _sized = true;
    _refresh();
    ensurePolished();
    // Runs the pending layout now; otherwise the picture below could be taken with children still
    // at their old places.
    layout()->activate();
    // Painted once where nobody sees it, so that the first showing finds the styles, the
    // glyphs and the icons ready.
    QImage frame(size(), QImage::Format_ARGB32_Premultiplied);
    render(&frame);
    // Cleared last: the `_refresh` above may build content and call `_prepareLater`, which would
    // start another timer if the flag were already down.
    _preparePending = false;
}

// Does nothing before the shortcuts exist (key -1) or on a wide window (odd key), where the tiles
// keep their fixed width. The first test also guards `_accesosFlow`, which is null until the page
// is made.
void DashboardScreen::_sizeTiles()
{
    if (_accesosKey < 0 || (_accesosKey & 1))
        return;
    // One tile per line across the width the viewport has now (a hidden page keeps a stale
    // size, and a scroll bar coming or going changes it).
    const int w = std::max(0, _scroll->viewport()->width() - 2 * kNarrowMargin);
    for (int i = 0; i < _accesosFlow->count(); ++i)
        if (QWidget *tile = _accesosFlow->itemAt(i)->widget())
            tile->setFixedWidth(w);
}

// Only watches: the event is passed on, so the viewport still handles its own resize.
bool DashboardScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _scroll->viewport() && event->type() == QEvent::Resize)
        _sizeTiles();
    return QWidget::eventFilter(watched, event);
}

void DashboardScreen::_buildFiguras()
{
    // Deleting a layout item does not delete its widget, so both are deleted. `takeAt` returns
    // null once the grid is empty, which ends the loop.
    while (QLayoutItem *item = _figuras->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto add = [this](int row, int col, const char *name, const QString &caption,
                            std::string_view key, const QString &note) {
        auto *tile = new BvStat(caption, cifra(_stats, key), note);
        tile->setObjectName(QString::fromLatin1(name));
        _figuras->addWidget(new BvCard(tile), row, col);
    };
    add(0, 0, "statEstudiantes", QStringLiteral("Estudiantes"), "estudiantes_activos",
        QStringLiteral("En grupos activos"));
    add(0, 1, "statGrupos", QStringLiteral("Grupos"), "grupos_activos", notaGraduados(_stats));
    add(1, 0, "statModelos", QStringLiteral("Modelos"), "total_modelos",
        QStringLiteral("Portafolio activo"));
    add(1, 1, "statPersonas", QStringLiteral("Personas"), "total_personas",
        QStringLiteral("Fichas registradas"));
    // Equal stretch gives both columns the same share of the spare width, whatever their captions
    // need.
    _figuras->setColumnStretch(0, 1);
    _figuras->setColumnStretch(1, 1);
}

// Builds one agenda row as a clickable card. `conDia` adds the day column, which today's rows
// leave out. The card comes without a parent and belongs to the layout's widget once the caller
// adds it.
QWidget *DashboardScreen::_fila(const json::Object &item, bool conDia)
{
    const Palette &pal = AppTheme::of(this);
    auto *inner = new QWidget;
    auto *h = new QHBoxLayout(inner);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(AppMetrics::space12);
    if (conDia) {
        // A long day name takes a second line rather than losing its date.
        auto *dia =
            label(etiquetaDia(item), AppText::overline(pal.muted, AppTextSize::overlineSmall), 2);
        dia->setObjectName(QStringLiteral("diaLabel"));
        dia->setFixedWidth(kDayColumn);
        h->addWidget(dia);
    }
    auto *col = new QVBoxLayout;
    col->setSpacing(AppMetrics::space4);
    auto *titulo = new QHBoxLayout;
    titulo->setSpacing(AppMetrics::space8);
    // The name gives way, cut with an ellipsis, on a narrow window.
    auto *grupo = new ElidedLabel(json::text(item, "grupo"));
    AppText::apply(grupo, AppText::inter(AppTextSize::item, pal.foreground, 700));
    grupo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    grupo->setObjectName(QStringLiteral("grupoLabel"));
    titulo->addWidget(grupo);
    const auto *numero = item.if_contains("numero_clase");
    // A class without a number gets no label at all, rather than "Clase #" with nothing after it.
    if (numero && !numero->is_null()) {
        auto *clase = label(QStringLiteral("Clase #") + json::text(*numero),
                            AppText::inter(AppTextSize::caption, pal.gold, 700));
        clase->setObjectName(QStringLiteral("claseLabel"));
        titulo->addWidget(clase);
    }
    // The stretch takes the spare room, so the class number stays beside the name and not at the
    // far edge.
    titulo->addStretch(1);
    col->addLayout(titulo);
    auto *temas = label(temasTexto(item), AppText::style(TextRole::BodySmall, pal), 2);
    temas->setObjectName(QStringLiteral("temasLabel"));
    col->addWidget(temas);
    h->addLayout(col, 1);
    auto *chevron = new QLabel;
    chevron->setPixmap(AppIcons::icon(QStringLiteral("chevron_right"), pal.muted).pixmap(18, 18));
    h->addWidget(chevron);

    // The detail screen gets a small object with the keys renamed: `grupo_id` becomes `id` and
    // `grupo` becomes `nombre`. A key the item lacks is left out.
    json::Object grupoMap;
    if (const auto *id = item.if_contains("grupo_id"))
        grupoMap["id"] = *id;
    if (const auto *nombre = item.if_contains("grupo"))
        grupoMap["nombre"] = *nombre;
    QPointer<DashboardScreen> self(this);
    auto *card = new BvCard(inner,
                            QMargins(AppMetrics::space16, AppMetrics::space12, AppMetrics::space12,
                                     AppMetrics::space12),
                            [self, grupoMap] {
                                if (self)
                                    QTimer::singleShot(0, self, [self, grupoMap] {
                                        abrirGrupoDetalle(self, grupoMap);
                                    });
                            });
    card->setObjectName(QStringLiteral("agendaRow"));
    return card;
}

void DashboardScreen::_buildAgenda()
{
    auto *l = static_cast<QVBoxLayout *>(_agenda->layout());
    // Spacings are items too, with a null `widget()`; deleting null is allowed, so they need no
    // case of their own.
    while (QLayoutItem *item = l->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Palette &pal = AppTheme::of(this);
    const auto [hoy, proximas] = dividirAgenda(_stats);
    l->addWidget(new BvSectionTitle(QStringLiteral("Clases de hoy")));
    l->addSpacing(AppMetrics::space12);
    // Today's section is always present, with this card in place of rows on a free day. The coming
    // days have no such card: without items their title is left out as well.
    if (hoy.isEmpty()) {
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(AppMetrics::space12);
        auto *icon = new QLabel;
        icon->setPixmap(AppIcons::icon(QStringLiteral("event"), pal.gold).pixmap(20, 20));
        h->addWidget(icon);
        auto *t = label(QStringLiteral("Hoy no hay clases programadas."),
                        AppText::style(TextRole::TitleSmall, pal));
        t->setObjectName(QStringLiteral("sinClases"));
        h->addWidget(t, 1);
        l->addWidget(new BvCard(inner, QMargins(AppMetrics::space16, AppMetrics::space16,
                                                AppMetrics::space16, AppMetrics::space16)));
    }
    for (qsizetype i = 0; i < hoy.size(); ++i) {
        // The gap goes between rows: three rows get two gaps, none before the first.
        if (i > 0)
            l->addSpacing(AppMetrics::space8);
        l->addWidget(_fila(hoy[i], false));
    }
    l->addSpacing(AppMetrics::space16);
    if (!proximas.isEmpty()) {
        auto *titulo = new BvSectionTitle(QStringLiteral("Próximos 7 días"));
        titulo->setObjectName(QStringLiteral("proximosTitle"));
        l->addWidget(titulo);
        l->addSpacing(AppMetrics::space12);
        for (qsizetype i = 0; i < proximas.size(); ++i) {
            if (i > 0)
                l->addSpacing(AppMetrics::space8);
            l->addWidget(_fila(proximas[i], true));
        }
        l->addSpacing(AppMetrics::space16);
    }
}

// Makes the tiles for the key just stored: key 3 gives four tiles of fixed width, key 0 gives
// three whose width `_sizeTiles` sets right afterwards in `_refresh`.
void DashboardScreen::_buildAccesos()
{
    _accesosFlow->clear();
    const Palette &pal = AppTheme::of(this);
    const bool wide = _accesosKey & 1;
    struct Acceso {
        const char *titulo;
        const char *subtitulo;
        const char *icono;
        // The number passed to `NavBus`, not the place in this list: the fourth tile goes to 5.
        int indice;
    };
    QList<Acceso> accesos = {{"Personas", "Buscar, filtrar y matricular", "group", 1},
                             {"Grupos", "Clases y asistencias", "groups", 2},
                             {"Modelos", "Portafolio y polaroids", "face", 3}};
    if (_accesosKey & 2)
        accesos.append({"Usuarios", "Equipo e invitaciones", "shield", 5});
    for (const Acceso &a : accesos) {
        auto *inner = new QWidget;
        auto *h = new QHBoxLayout(inner);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(AppMetrics::space12);
        h->addWidget(new IconDisc(QString::fromLatin1(a.icono), pal));
        auto *col = new QVBoxLayout;
        col->setSpacing(AppMetrics::space2);
        col->addWidget(label(QString::fromUtf8(a.titulo),
                             AppText::inter(AppTextSize::item, pal.foreground, 700)));
        col->addWidget(
            label(QString::fromUtf8(a.subtitulo), AppText::style(TextRole::BodySmall, pal)));
        h->addLayout(col, 1);
        auto *arrow = new QLabel;
        arrow->setPixmap(AppIcons::icon(QStringLiteral("arrow_forward"), pal.muted).pixmap(18, 18));
        h->addWidget(arrow);
        // Copied so that the click handler does not refer to `a`, which belongs to a local list
        // gone by the time of the click.
        const int indice = a.indice;
        auto *card = new BvCard(inner,
                                QMargins(AppMetrics::space12, AppMetrics::space12,
                                         AppMetrics::space12, AppMetrics::space12),
                                [indice] { NavBus::instance().goTo(indice); });
        card->setObjectName(QStringLiteral("acceso_") + QString::fromUtf8(a.titulo));
        if (wide)
            card->setFixedWidth(kTileWidth);
        _accesosFlow->addWidget(card);
    }
}

// Fetches the stats and shows them. A failed request, a status other than 200, a body that does
// not parse or an answer without a true `ok` leaves the earlier figures in place.
QCoro::Task<void> DashboardScreen::_load()
{
    QPointer self(this);
    // Numbers the request so that the newest wins: with tickets 4 and 5 under way, the reply to 4
    // is dropped even if it arrives last.
    const quint64 ticket = ++_loadSeq;
    // The progress page returns only when there are no figures to show; a reload over existing
    // ones keeps them on screen meanwhile.
    if (_stats.empty() && !_loading) {
        _loading = true;
        _refresh();
    }
    const std::optional<HttpReply> reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/dashboard_stats.php"));
    // The screen may have been destroyed during the wait. `self` is tested first, because reading
    // `_loadSeq` already needs a living object.
    if (!self || ticket != _loadSeq)
        co_return;
    std::optional<json::Object> stats;
    if (reply && reply->status == 200)
        stats = json::parseObject(reply->body);
    // Cleared on failure too, or the progress bar would stay. It must precede `_refresh`, which
    // builds content only when not loading.
    _loading = false;
    if (stats && json::isTrue(*stats, "ok")) {
        // The same figures and agenda again (each opening reloads): nothing is made anew.
        const bool same = _contenidoHecho && *stats == _stats;
        _stats = std::move(*stats);
        if (!same)
            _buildContenido();
    }
    _refresh();
}

} // namespace brivana
