/*
 * Shows a group's attendance as a strip of totals above a scrolling list with one card per listed
 * date. The constructor reads the reply once: it indexes the students, counts the registered past
 * classes and copies what each card needs into _fechas. ListaPorPaginas then asks for the card
 * widgets by index, a page at a time, and a card's name lists wait until it is first opened.
 * Nothing is saved here; a click on a date without a record, or on "Editar", hands that date to
 * _onRegistrar.
 */
#include "screens/grupos/asistencias_tab.h"

#include "screens/grupos/academia_ui.h"
#include "screens/grupos/asistencia_reglas.h"
#include "theme/academia_colors.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_badge_wrap.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/pill.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

#include <memory>

namespace brivana {

namespace {

using academia::EstiloLabel;

// Fixed status colours, the same in every theme, unlike those read from the Palette.
const QColor kVerde = QColor::fromRgba(AppColors::success);
const QColor kRojo = QColor::fromRgba(AppColors::error);

// Bottom margin of the card list, which leaves free room after the last card.
constexpr int kFabRoom = 88;
constexpr int kPadding = 14;
// About a screen of cards.
constexpr qsizetype kPagina = 12;

// Gives an empty object for a missing key or another type, so later lookups simply find nothing.
json::Object mapaDe(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_object() ? v->get_object() : json::Object();
}

// An icon in a theme colour, drawn anew on a theme change.
QLabel *icono(const QString &name, QColor Palette::*color, int size)
{
    auto *l = new QLabel;
    const auto apply = [l, name, color, size] {
        l->setPixmap(AppIcons::icon(name, AppTheme::of(l).*color).pixmap(size, size));
    };
    apply();
    // The label is the connection's context object, so the redraw stops when the label is
    // destroyed. The colour is a pointer to a Palette member and not a value, so each run reads it
    // from the theme then in force.
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, l, apply);
    l->setFixedSize(size, size);
    return l;
}

EstiloLabel *fuerte(const QString &text)
{
    return new EstiloLabel(text, [](const Palette &p) {
        return AppText::inter(AppTextSize::item, p.foreground, 600);
    });
}

EstiloLabel *tenue(const QString &text, int weight = 400)
{
    return new EstiloLabel(text, [weight](const Palette &p) {
        return AppText::inter(AppTextSize::meta, p.muted, weight);
    });
}

// A header that opens and closes the body under it; starts closed. The body is made on the
// first opening: a class's names cost nothing until someone looks at them.
class Desplegable : public QWidget {
public:
    Desplegable(QWidget *cabecera, std::function<QWidget *()> crearCuerpo,
                QWidget *parent = nullptr)
        : QWidget(parent)
        , _cabecera(cabecera)
        , _crearCuerpo(std::move(crearCuerpo))
    {
        _col = new QVBoxLayout(this);
        _col->setContentsMargins(0, 0, 0, 0);
        _col->setSpacing(0);
        _col->addWidget(cabecera);
        cabecera->setCursor(Qt::PointingHandCursor);
        // The header is a plain widget without a clicked signal, so its mouse releases are watched
        // from here.
        cabecera->installEventFilter(this);
    }
    // isVisibleTo ignores whether the tab itself is on screen. isVisible would call an open body
    // closed while a parent is hidden.
    bool abierto() const { return _cuerpo && _cuerpo->isVisibleTo(this); }

protected:
    // The first left click makes the body, the second hides it and the third shows the same body
    // again, so the factory runs once per card. Returning true ends the event here; other events
    // and buttons take their usual way.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == _cabecera && event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            if (!_cuerpo) {
                _cuerpo = _crearCuerpo();
                _col->addWidget(_cuerpo);
                // Shown explicitly, so the body is visible at once and abierto() answers true on
                // the next click.
                _cuerpo->show();
            } else {
                _cuerpo->setVisible(!abierto());
            }
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QWidget *_cabecera;
    std::function<QWidget *()> _crearCuerpo;
    QVBoxLayout *_col;
    // Null until the first opening; eventFilter takes that as the sign to build it.
    QWidget *_cuerpo = nullptr;
};

} // namespace

// Needs data only while it runs: what the cards use later is copied into _fechas and the student
// index. The order matters, as both must be filled before ListaPorPaginas can ask for a card.
AsistenciasTab::AsistenciasTab(const json::Object &data,
                               std::function<void(const QString &)> onRegistrar, QWidget *parent)
    : QWidget(parent)
    , _onRegistrar(std::move(onRegistrar))
{
    setObjectName(QStringLiteral("asistenciasTab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    const json::Object grupo = mapaDe(data, "grupo");
    // Gives both branches below an object to refer to, so the arrays are bound by reference and
    // not copied. It is static so that the reference stays valid.
    static const json::Array kNinguna;
    const auto *ev = data.if_contains("estudiantes");
    const json::Array &estudiantes = ev && ev->is_array() ? ev->get_array() : kNinguna;
    const auto *cv = data.if_contains("clases");
    const json::Array &clases = cv && cv->is_array() ? cv->get_array() : kNinguna;
    const QString hoy = academia::hoy();
    const QStringList fechas = asistencia::fechasDeClase(data, grupo);

    if (fechas.isEmpty()) {
        const QString dias = json::text(grupo, "dias_semana");
        // The longer text needs both classes in the reply and weekdays in the group; with either
        // missing, the short one is shown.
        const QString mensaje = !clases.empty() && !dias.isEmpty()
                                    ? QStringLiteral("El calendario ") +
                                          json::text(grupo, "calendario") +
                                          QStringLiteral(" no tiene clases los días del grupo (") +
                                          dias + QLatin1Char(')')
                                    : QStringLiteral("Sin clases registradas");
        auto *empty = new BvEmptyState(
            AppIcons::icon(QStringLiteral("event"), QColor::fromRgba(AppColors::gold)), mensaje);
        empty->setObjectName(QStringLiteral("asistenciasVacio"));
        col->addWidget(empty, 1);
        // Leaves without a list, so _paginas is not made; cardsMade() checks for that.
        return;
    }

    _indexar(estudiantes);
    // The later of two records for one date counts.
    QHash<QString, const json::Object *> registros;
    // The hash points into data instead of copying the records. It must not outlive the
    // constructor; the loop that fills _fechas takes the ids out in time.
    if (const auto *av = data.if_contains("asistencias"); av && av->is_array())
        for (const auto &r : av->get_array())
            if (r.is_object())
                registros.insert(json::text(r.get_object(), "fecha"), &r.get_object());
    int pasadas = 0;
    int registradas = 0;
    for (const QString &f : fechas) {
        // Today counts in neither number, as its class may still be to come. With classes on
        // 2026-03-02, 03-04 and 03-05, records for 03-02 and 03-05, and today 03-05, the strip
        // says 1/2.
        if (f < hoy) {
            ++pasadas;
            if (registros.contains(f))
                ++registradas;
        }
    }

    // Header strip.
    auto *strip =
        new academia::Banda([](const Palette &p) { return academia::banda(p, p.background); });
    strip->setObjectName(QStringLiteral("asistenciasCabecera"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(AppMetrics::space16, AppMetrics::space12, AppMetrics::space16,
                            AppMetrics::space12);
    row->setSpacing(AppMetrics::space10);
    row->addWidget(icono(QStringLiteral("event"), &Palette::gold, 18));
    auto *cuenta = new EstiloLabel(
        QStringLiteral("%1/%2").arg(registradas).arg(pasadas),
        [](const Palette &p) { return AppText::display(p.foreground, AppTextSize::count); });
    cuenta->setObjectName(QStringLiteral("clasesRegistradas"));
    row->addWidget(cuenta);
    row->addWidget(new EstiloLabel(QStringLiteral("CLASES REGISTRADAS"), [](const Palette &p) {
        return AppText::overline(p.muted, AppTextSize::overlineSmall);
    }));
    row->addStretch(1);
    auto *total = tenue(QStringLiteral("%1 estudiantes").arg(estudiantes.size()));
    total->setObjectName(QStringLiteral("totalEstudiantes"));
    row->addWidget(total);
    col->addWidget(strip);
    col->addWidget(new BvDivider);

    auto *lista = new QWidget;
    lista->setObjectName(QStringLiteral("asistenciasLista"));
    auto *cards = new QVBoxLayout(lista);
    cards->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                              kFabRoom);
    cards->setSpacing(AppMetrics::space10);
    // Stores plain data for each listed date and makes no widgets yet. The flag keeps a record
    // with nobody present apart from a date with no record, since both have an empty id list.
    for (const QString &f : asistencia::fechasMostradas(fechas, hoy)) {
        const auto it = registros.constFind(f);
        if (it == registros.constEnd())
            _fechas.append({f, false, {}});
        else
            _fechas.append({f, true, asistencia::presentesDe(**it)});
    }
    cards->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("asistenciasScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(lista);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns the widget's background filling on.
    lista->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    // The callback gets a position in _fechas, so that list must keep its order and size from here
    // on. hoy is captured, so cards made later, even after midnight, agree with the totals in the
    // strip.
    _paginas = new academia::ListaPorPaginas(
        scroll, cards, _fechas.size(), kPagina,
        [this, hoy](qsizetype i) {
            const Fecha &f = _fechas[i];
            return f.registrada ? _tarjetaConRegistro(f.fecha, f.presentes)
                                : _tarjetaSinRegistro(f.fecha, hoy);
        },
        this);
}

qsizetype AsistenciasTab::cardsMade() const
{
    // There is no pager when the tab shows its empty state.
    return _paginas ? _paginas->hechas() : 0;
}

// Builds the card in one of three forms. With today 2026-03-05, a card for 03-05 has the HOY pill
// and "Registrar", one for 03-04 has "Registrar" without a pill, and one for 03-09 has the PRÓXIMA
// pill and no "Registrar". The click handler is the same for all three.
QWidget *AsistenciasTab::_tarjetaSinRegistro(const QString &fecha, const QString &hoy)
{
    const bool futura = fecha > hoy;
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppMetrics::space8);
    auto *textos = new QVBoxLayout;
    textos->setSpacing(AppMetrics::space4);
    auto *linea = new QHBoxLayout;
    linea->setSpacing(AppMetrics::space8);
    auto *titulo = fuerte(fecha);
    titulo->setObjectName(QStringLiteral("fecha"));
    titulo->setFixedHeight(_alturaLinea());
    linea->addWidget(titulo);
    if (fecha == hoy || futura) {
        const QColor fondo = fecha == hoy ? kVerde : QColor::fromRgba(AcademiaColors::proxima);
        auto *pill = new Pill(fecha == hoy ? QStringLiteral("HOY") : QStringLiteral("PRÓXIMA"),
                              PillStyle{QColor::fromRgba(AcademiaColors::onPill), fondo, {}, {}});
        pill->setObjectName(QStringLiteral("pill"));
        linea->addWidget(pill);
    }
    linea->addStretch(1);
    textos->addLayout(linea);
    auto *estado =
        tenue(futura ? QStringLiteral("Próxima clase") : QStringLiteral("Sin registrar"));
    estado->setObjectName(QStringLiteral("estado"));
    textos->addWidget(estado);
    row->addLayout(textos, 1);
    if (!futura) {
        row->addWidget(tenue(QStringLiteral("Registrar")));
        row->addWidget(icono(QStringLiteral("edit"), &Palette::muted, 16));
    }
    // The date is captured by value, because the click comes long after the parameter is gone.
    auto *card = new BvCard(inner, QMargins(kPadding, kPadding, kPadding, kPadding), [this, fecha] {
        if (_onRegistrar)
            _onRegistrar(fecha);
    });
    card->setObjectName(QStringLiteral("fechaSinRegistro"));
    card->setProperty("fecha", fecha);
    return card;
}

// Measures once and keeps the result in _linea, where 0 means not measured yet. Both kinds of card
// call it for their date label.
int AsistenciasTab::_alturaLinea()
{
    // The date's line holds a pill on some cards: it is as tall as the taller of the two on all.
    if (_linea == 0) {
        const Pill pill(QStringLiteral("HOY"),
                        PillStyle{QColor::fromRgba(AcademiaColors::onPill), kVerde, {}, {}});
        // The label has no parent to delete it, hence the unique_ptr. The date is just a sample;
        // the height comes from the font.
        const std::unique_ptr<QLabel> titulo(fuerte(QStringLiteral("2026-01-01")));
        _linea = std::max(pill.sizeHint().height(), titulo->sizeHint().height());
    }
    return _linea;
}

// Builds the lookups that keep a card from searching the student array. _ids and _nombres run in
// parallel: the same position is the same student, so the two must be appended together.
void AsistenciasTab::_indexar(const json::Array &estudiantes)
{
    // N counts every entry; only maps have an id and a name.
    _total = qint64(estudiantes.size());
    _ids.reserve(qsizetype(estudiantes.size()));
    _nombres.reserve(qsizetype(estudiantes.size()));
    _nombrePorId.reserve(qsizetype(estudiantes.size()));
    _cuantosPorId.reserve(qsizetype(estudiantes.size()));
    for (const auto &v : estudiantes) {
        if (!v.is_object())
            continue;
        const json::Object &e = v.get_object();
        const QString id = json::text(e, "id");
        const auto *n = e.if_contains("nombre");
        // A missing or null name becomes a dash, so the student still gets a badge.
        const QString nombre = n && !n->is_null() ? json::text(*n) : QStringLiteral("—");
        _ids.append(id);
        _nombres.append(nombre);
        // The first name wins for a repeated id, while the counter takes in each entry. Ids 4, 4
        // and 7 leave three places in _ids, one name for 4 and a count of 2 for it.
        if (!_nombrePorId.contains(id))
            _nombrePorId.insert(id, nombre);
        ++_cuantosPorId[id];
    }
}

// Builds a card whose header carries the figures and whose names wait for the first opening. The
// absences are counted from the index alone, without going through the student list for each card.
QWidget *AsistenciasTab::_tarjetaConRegistro(const QString &fecha, const QStringList &presentes)
{
    // A: the students whose id is among no entry of `presentes`.
    qint64 presentesDelGrupo = 0;
    QSet<QString> vistos;
    vistos.reserve(presentes.size());
    for (const QString &id : presentes) {
        // A repeated id must be subtracted once only, or the absences would come out too low.
        if (vistos.contains(id))
            continue;
        vistos.insert(id);
        // An id that is not in the group adds 0, since value() gives a default without inserting.
        // With students 4, 4, 7 and 9 and presentes 4 and 20, the sum is 2 + 0 and 4 - 2 leaves
        // two absences.
        presentesDelGrupo += _cuantosPorId.value(id);
    }
    const qint64 n = _total;
    const qint64 faltas = _ids.size() - presentesDelGrupo;
    // Divides by all student entries, the same n that the summary line shows.
    const int pct = asistencia::porcentaje(presentes.size(), n);
    const QColor color = asistencia::colorPorcentaje(pct);

    auto *cabecera = new QWidget;
    cabecera->setObjectName(QStringLiteral("cabecera"));
    auto *row = new QHBoxLayout(cabecera);
    // The padding and the date line of the cards without a record: every date lines up.
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->setSpacing(AppMetrics::space8);
    auto *textos = new QVBoxLayout;
    textos->setSpacing(AppMetrics::space4);
    auto *titulo = fuerte(fecha);
    titulo->setObjectName(QStringLiteral("fecha"));
    titulo->setFixedHeight(_alturaLinea());
    textos->addWidget(titulo);
    auto *sub = tenue(
        QStringLiteral("%1/%2 presentes · %3 faltas").arg(presentes.size()).arg(n).arg(faltas));
    sub->setObjectName(QStringLiteral("resumen"));
    textos->addWidget(sub);
    row->addLayout(textos, 1);
    auto *badge = new BvBadge(QStringLiteral("%1%").arg(pct),
                              AppTheme::withOpacity(color, AppOpacity::tintBadge), color);
    badge->setObjectName(QStringLiteral("porcentaje"));
    row->addWidget(badge);
    row->addWidget(icono(QStringLiteral("edit"), &Palette::muted, 16));

    // Runs on the first opening, long after this method has returned, so the date and the ids are
    // captured by value. The names come from the tab's index through this.
    auto crearCuerpo = [this, fecha, presentes] {
        auto *cuerpo = new QWidget;
        cuerpo->setObjectName(QStringLiteral("detalle"));
        auto *col = new QVBoxLayout(cuerpo);
        col->setContentsMargins(kPadding, 0, kPadding, kPadding);
        col->setSpacing(AppMetrics::space8);
        auto *editar = new QPushButton(QStringLiteral("Editar"));
        editar->setObjectName(QStringLiteral("editar"));
        const auto iconoEditar = [editar] {
            editar->setIcon(
                AppIcons::icon(QStringLiteral("edit"), AppTheme::of(editar).foreground));
        };
        iconoEditar();
        // The button is the context object, so the redraw ends with it.
        connect(&AppTheme::notifier(), &ThemeNotifier::changed, editar, iconoEditar);
        AppTheme::setButtonVariant(editar, ButtonVariant::Text);
        // Takes the same way as a click on a card without a record: the tab just passes the date
        // on.
        connect(editar, &QPushButton::clicked, this, [this, fecha] {
            if (_onRegistrar)
                _onRegistrar(fecha);
        });
        col->addWidget(editar, 0, Qt::AlignRight);
        if (!presentes.isEmpty()) {
            QStringList textosPresentes;
            textosPresentes.reserve(presentes.size());
            for (const QString &id : presentes)
                textosPresentes << _nombrePorId.value(id, QStringLiteral("ID ") + id);
            col->addWidget(tenue(QStringLiteral("Presentes"), 600));
            auto *wrap = new BvBadgeWrap(std::move(textosPresentes),
                                         AppTheme::withOpacity(kVerde, AppOpacity::tintDisc),
                                         kVerde, AppMetrics::space6);
            wrap->setObjectName(QStringLiteral("presentes"));
            col->addWidget(wrap);
        }
        // A set, so the loop over the students needs one quick lookup for each.
        const QSet<QString> presentesSet(presentes.begin(), presentes.end());
        QStringList faltas;
        // Walks entries and not distinct ids, so the names listed match the number of absences in
        // the header. Position i gives the id and its name.
        for (qsizetype i = 0; i < _ids.size(); ++i)
            if (!presentesSet.contains(_ids[i]))
                faltas << _nombres[i];
        if (!faltas.isEmpty()) {
            col->addWidget(tenue(QStringLiteral("Faltas"), 600));
            auto *wrap = new BvBadgeWrap(std::move(faltas),
                                         AppTheme::withOpacity(kRojo, AppOpacity::tintFaint), kRojo,
                                         AppMetrics::space6);
            wrap->setObjectName(QStringLiteral("faltas"));
            col->addWidget(wrap);
        }
        return cuerpo;
    };

    // The card gets no margins, as the header and the body bring their own padding and the
    // header's click area then reaches the card's edge. It gets no click handler either: opening
    // is left to Desplegable and editing to the button inside.
    auto *card = new BvCard(new Desplegable(cabecera, std::move(crearCuerpo)), QMargins());
    card->setObjectName(QStringLiteral("fechaConRegistro"));
    card->setProperty("fecha", fecha);
    return card;
}

} // namespace brivana
