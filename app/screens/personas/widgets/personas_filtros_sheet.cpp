/*
 * Shows the sheet where a people filter is edited and hands back the chosen filter, or nothing if
 * it is closed another way. The sheet works on a copy, `_f`, with the age and height ranges held
 * beside it; a control changes that state and then calls _refresh, which redraws captions, checks
 * and totals from it. Its contents are a list of steps, run at once for a sheet needed now, or one
 * per event loop turn for a sheet prepared ahead in the navigator. prepararFiltros makes or reuses
 * such a sheet, and mostrarFiltros opens it if it still fits, or makes a new one, and waits for
 * the result.
 */
#include "screens/personas/widgets/personas_filtros_sheet.h"

#include "screens/personas/widgets/personas_filtros_bar.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "utils/responsive.h"
#include "widgets/flow_layout.h"
#include "widgets/range_slider.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace brivana {

namespace {

// The bounds and divisions give whole steps: 200 - 140 = 60 steps of 1 cm here, and 60 - 5 = 55
// steps of one year below.
constexpr RangoNum kEstatura{140, 200};
constexpr int kEstaturaDivisiones = 60;
constexpr RangoNum kEdad{5, 60};
constexpr int kEdadDivisiones = 55;

// Stands between a chip's name and its count, as in "Modelos · 12".
const QString kPunto = QStringLiteral(" · ");
// The properties the sheet's style sheet selects its chips and segment parts by.
constexpr char kChipProperty[] = "filtroChip";
// Holds the position of the part, 0, 1 or 2, by which the style sheet gives each its own corners
// and borders.
constexpr char kTriProperty[] = "triParte";
// The sheet's own, which its style sheet selects its surface by, whatever its name.
constexpr char kSheetProperty[] = "filtrosHoja";
// The name also tells the state: a sheet carries this one once it is open, and kNombrePreparada
// while it waits.
const QString kNombre = QStringLiteral("filtrosSheet");
// Chips of one value section made in one step of a sheet made ahead.
constexpr qsizetype kChipsPorPaso = 8;
const QString kNombrePreparada = QStringLiteral("filtrosSheetPreparada");

// copyWith's arguments built by `set`.
PersonasFiltroCambios cambios(const std::function<void(PersonasFiltroCambios &)> &set)
{
    // `set` runs before this returns, so the lambdas passed in may capture locals by reference.
    PersonasFiltroCambios c;
    set(c);
    return c;
}

// Zero takes the plural too, as in "0 personas".
QString plural(int n, const QString &singular, const QString &sufijo = QStringLiteral("s"))
{
    return n == 1 ? singular : singular + sufijo;
}

// The sheet. It edits `_f`, a working copy; the people list sees only what "Ver" hands back.
class Filtros : public QWidget {
public:
    // A range the filter does not have starts at its full bounds and switched off, so its slider
    // has something to show. `_indice` must not be null, since building the steps already reads
    // it.
    Filtros(const PersonasFiltro &filtro, std::shared_ptr<const PersonasIndice> indice,
            QList<boost::json::object> grupos, std::function<void(const PersonasFiltro &)> onVer,
            bool preparada = false)
        : _f(filtro)
        , _estatura(filtro.estatura().value_or(kEstatura))
        , _estaturaActiva(filtro.estatura().has_value())
        , _edad(filtro.rangoEdad().value_or(kEdad))
        , _edadActiva(filtro.rangoEdad().has_value())
        , _indice(std::move(indice))
        , _grupos(std::move(grupos))
        , _onVer(std::move(onVer))
    {
        // A sheet made ahead takes its name when it is opened.
        setObjectName(preparada ? kNombrePreparada : kNombre);
        setProperty(kSheetProperty, true);
        // One style sheet for every chip and segment, set before they are made: each is
        // polished once, when the sheet is first shown.
        _applyStyleSheet();
        // This makes just the frame and the list of steps. The style sheet is set before, so
        // widgets made by later steps find it in place.
        _build();
        // Made ahead, the rest is made in its place a step at a time (empezar); else now.
        if (!preparada)
            _completar();
        // The colours are written into the style sheet and the icons, so both are made again for
        // the new palette.
        connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] {
            if (_body) {
                _applyStyleSheet();
                _restyle();
                _refresh();
            }
        });
    }

    // Whether a sheet made ahead serves for this index, these groups and this layout.
    bool sirvePara(const std::shared_ptr<const PersonasIndice> &indice,
                   const QList<boost::json::object> &grupos, bool movil) const
    {
        // Groups are compared one by one in order, so the same groups in another sequence do not
        // match. The index is compared by pointer: a new index with equal people calls for a new
        // sheet.
        const auto igual = [](const boost::json::object &a, const boost::json::object &b) {
            return a == b;
        };
        // The name check rules out a sheet that was opened before, as abrir renames it.
        return objectName() == kNombrePreparada && indice == _indice && movil == _movil &&
               std::equal(grupos.begin(), grupos.end(), _grupos.begin(), _grupos.end(), igual);
    }
    bool movil() const { return _movil; }
    // Records which layout the sheet was prepared for; it does not change the layout.
    void setMovil(bool movil) { _movil = movil; }

    // Made ahead and placed in its navigator: the rest of it is made there, each part styled
    // and measured as it is made, in turns of the event loop that keep it free for input.
    void empezar()
    {
        _enSuSitio = true;
        // With `this` as context, the call is dropped if the sheet is deleted first.
        QTimer::singleShot(0, this, [this] { _avanzar(); });
    }
    // The list of steps is complete once the constructor has run, so this compares against a fixed
    // length.
    bool hecha() const { return _hechos == _pasos.size(); }

    // A sheet made ahead, opened on `filtro`: what it shows is what a sheet made now shows.
    void abrir(const PersonasFiltro &filtro, std::function<void(const PersonasFiltro &)> onVer)
    {
        // Opened before it was all made: the rest now.
        _completar();
        // From here on sirvePara says no, so the sheet cannot be taken as a prepared one again.
        setObjectName(kNombre);
        _onVer = std::move(onVer);
        preparar(filtro);
    }

    // Set ahead to the filter it will likely open on, so that opening it there counts nothing.
    void preparar(const PersonasFiltro &filtro)
    {
        // Puts the whole editing state on `filtro`. It may run while steps are still waiting:
        // ranges not made yet read these values when _rango makes them.
        _f = filtro;
        _estatura = filtro.estatura().value_or(kEstatura);
        _estaturaActiva = filtro.estatura().has_value();
        _edad = filtro.rangoEdad().value_or(kEdad);
        _edadActiva = filtro.rangoEdad().has_value();
        for (const Rango &r : _rangos) {
            // Setting the values would otherwise reach the slider's handler, which switches the
            // range on even if the filter has none.
            const QSignalBlocker block(r.slider);
            r.slider->setValues(r.valor->min, r.valor->max);
        }
        _refresh();
    }

private:
    // A chip stores no state of its own: _refresh calls `label` and `selected` each time and
    // copies the answers to the button.
    struct Chip {
        QPushButton *button;
        std::function<QString()> label;
        std::function<bool()> selected;
    };
    // `valor` and `activa` point at members of the sheet, such as `_edad` and `_edadActiva`, so
    // the controls and _final share one state.
    struct Rango {
        QCheckBox *check;
        RangeSlider *slider;
        QString rotulo;
        QString unidad;
        RangoNum *valor;
        bool *activa;
    };
    // The sequence of `partes` matters: _refresh works out an index from `valor` and checks the
    // button at that place.
    struct Tri {
        std::function<std::optional<bool>()> valor;
        QList<QPushButton *> partes; // "Todos", "Sí", "No"
    };

    // The filter to hand back: the working copy with the sliders' ranges where they are on.
    PersonasFiltro _final() const
    {
        // Both ranges are written each time, with nullptr for one that is off. Leaving a field
        // unset would keep the value `_f` got when the sheet was opened, which the sliders do not
        // update.
        PersonasFiltroCambios c;
        c.estatura = _estaturaActiva ? Campo<RangoNum>(_estatura) : Campo<RangoNum>(nullptr);
        c.rangoEdad = _edadActiva ? Campo<RangoNum>(_edad) : Campo<RangoNum>(nullptr);
        return _f.copyWith(c);
    }

    void _set(const PersonasFiltro &f)
    {
        _f = f;
        _refresh();
    }

    // Switches the ranges off but leaves their values, so ticking a box again brings back the
    // range last set. The group field is used directly, so the group step must have run; it has
    // once a sheet is opened.
    void _limpiarTodo()
    {
        _f = _f.limpiar();
        _estaturaActiva = false;
        _edadActiva = false;
        // Emptied ahead of the field, so that the field's handler finds the text unchanged and
        // returns. The groups are then rebuilt once, below, and not twice.
        _grupoBusqueda.clear();
        _grupoField->clear();
        _rebuildGrupos();
        _refresh();
    }

    QLabel *_titulo(const QString &text, QWidget *parent, qreal size = AppTextSize::overline,
                    std::optional<QColor> color = std::nullopt)
    {
        // Without a colour the title is gold; the group lists pass a muted one and a smaller size.
        auto *l = new QLabel(text.toUpper(), parent);
        l->setTextFormat(Qt::PlainText);
        const Palette &p = AppTheme::of(this);
        const TextStyle s =
            color ? AppText::overline(*color, size) : AppText::overline(p.gold, size);
        AppText::apply(l, s);
        return l;
    }

    // The widget gets its FlowLayout here, and _chip adds its button to that layout, so chips need
    // a parent made this way.
    QWidget *_wrap(QWidget *parent)
    {
        auto *w = new QWidget(parent);
        new FlowLayout(w, 6, 6);
        return w;
    }

    // Makes a chip without a caption and registers it; the text and the checked state come with
    // the next _refresh. `into` names another list for chips that are replaced later, as the group
    // ones are.
    QPushButton *_chip(QWidget *wrap, const QString &name, std::function<QString()> label,
                       std::function<bool()> selected, std::function<void(bool)> toggle,
                       std::vector<Chip> *into = nullptr)
    {
        auto *b = new QPushButton(wrap);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        AppTheme::setButtonVariant(b, ButtonVariant::Chip);
        b->setProperty(kChipProperty, true);
        // `clicked` comes from the user and not from setChecked, so _refresh can set the checks
        // without starting this again. The refresh after `toggle` also corrects the other chips
        // that the change affects.
        QObject::connect(b, &QPushButton::clicked, this, [this, toggle](bool on) {
            toggle(on);
            _refresh();
        });
        wrap->layout()->addWidget(b);
        (into ? *into : _chips).push_back({b, std::move(label), std::move(selected)});
        return b;
    }

    // The sheet's one style sheet: its surface, the footer's line, the chips and the three
    // parts of each segmented choice, which share their borders and round the outer corners.
    void _applyStyleSheet()
    {
        const Palette &p = AppTheme::of(this);
        // %5 stands twice and takes the same border width in both rules, so a chip keeps its size
        // when it is checked.
        const QString chip =
            QStringLiteral("QPushButton[filtroChip=\"true\"] { background: transparent; border: "
                           "%5px solid %1; border-radius: %6px; padding: %7px %8px; color: %4; }"
                           "QPushButton[filtroChip=\"true\"]:checked { background: %2; border: "
                           "%5px solid %3; }")
                .arg(AppTheme::css(p.outline),
                     AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintChecked)),
                     AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::edgeStrong)),
                     AppTheme::css(p.foreground))
                .arg(AppMetrics::hairline)
                .arg(AppMetrics::filterChipRadius)
                .arg(AppMetrics::chipPaddingV)
                .arg(AppMetrics::space10);
        // The four colours are filled in here, which leaves %5 to %10 open. The loop below
        // completes one copy for each part.
        const QString seg =
            QStringLiteral("QPushButton[triParte=\"%5\"] { background: transparent; color: %1; "
                           "border: %8px solid %2; padding: %9px %10px; %6 %7 }"
                           "QPushButton[triParte=\"%5\"]:hover { background: %4; }"
                           "QPushButton[triParte=\"%5\"]:checked { background: %3; }")
                .arg(AppTheme::css(p.foreground), AppTheme::css(p.outline),
                     AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintChecked)),
                     AppTheme::css(AppTheme::withOpacity(p.gold, AppOpacity::tintFaint)));
        const QString font = AppText::inter(AppTextSize::body, {}, 500).css();
        // The middle part has no side borders, so the edges of its neighbours serve as the
        // dividing lines and are not doubled.
        const QString forma[] = {
            QStringLiteral("border-radius: 0; border-top-left-radius: %1px;"
                           " border-bottom-left-radius: %1px;")
                .arg(AppMetrics::buttonRadius),
            QStringLiteral("border-radius: 0; border-left: none; border-right: none;"),
            QStringLiteral("border-radius: 0; border-top-right-radius: %1px;"
                           " border-bottom-right-radius: %1px;")
                .arg(AppMetrics::buttonRadius)};
        QString segs;
        // arg fills the lowest open number first, so the sequence counts: the index takes %5, font
        // and shape take %6 and %7, then border and paddings. For i = 1 the rules select
        // triParte="1" and get the shape without side borders.
        for (int i = 0; i < 3; ++i)
            segs += seg.arg(i)
                        .arg(font, forma[i])
                        .arg(AppMetrics::hairline)
                        .arg(AppMetrics::space6)
                        .arg(AppMetrics::space12);
        setStyleSheet(QStringLiteral("QWidget[filtrosHoja=\"true\"] { background: %1; }"
                                     "QWidget#filtrosBody { background: transparent; }"
                                     "QFrame#filtrosLinea { background: %2; border: none; }")
                          .arg(AppTheme::css(p.surface), AppTheme::css(p.outline)) +
                      chip + segs);
        // A plain QWidget subclass does not paint a style-sheet background without this.
        setAttribute(Qt::WA_StyledBackground, true);
    }

    void _section(QVBoxLayout *col, const QString &title)
    {
        col->addSpacing(14);
        col->addWidget(_titulo(title, _body));
        col->addSpacing(8);
    }

    // `valor` is both what the filter stores and the end of the chip's object name; `cuenta` names
    // the field of the counts shown beside `rotulo`.
    struct Opcion {
        const char *valor;
        QString rotulo;
        int PersonasConteos::*cuenta;
    };

    // A wrap of "one choice" chips: selecting one sets the value, deselecting it clears it.
    QWidget *_unaOpcion(const char *dimension,
                        const std::optional<QString> &(PersonasFiltro::*campo)() const,
                        Campo<QString> PersonasFiltroCambios::*cambio,
                        const QList<Opcion> &opciones)
    {
        // No button group is needed for the single choice, since each chip is checked by comparing
        // its value with the filter. With "modelo" set, a click on "estudiante" replaces the
        // value, and the refresh then unchecks "modelo".
        QWidget *wrap = _wrap(_body);
        for (const Opcion &o : opciones) {
            const QString valor = QString::fromLatin1(o.valor);
            const QString rotulo = o.rotulo;
            int PersonasConteos::*cuenta = o.cuenta;
            _chip(
                wrap, QStringLiteral("chip_%1_%2").arg(QLatin1String(dimension), valor),
                [this, rotulo, cuenta] { return rotulo + kPunto + QString::number(_c.*cuenta); },
                [this, campo, valor] { return (_f.*campo)() == valor; },
                [this, cambio, valor](bool on) {
                    PersonasFiltroCambios c;
                    // nullptr clears the field, which is different from leaving it unset, as that
                    // would keep the old value.
                    c.*cambio = on ? Campo<QString>(valor) : Campo<QString>(nullptr);
                    _f = _f.copyWith(c);
                });
        }
        return wrap;
    }

    // Value chips of one key; several values are alternatives. Made in steps of a few chips.
    void _multi(QVBoxLayout *col, const QString &title, const char *clave,
                const QStringList &(PersonasFiltro::*campo)() const,
                std::optional<QStringList> PersonasFiltroCambios::*cambio,
                QHash<QString, int> PersonasConteos::*cuentas)
    {
        // The values are read now, but the widgets come later, in steps. With no values in the
        // index the section is left out, title and all.
        const QStringList valores = _indice->opciones(QString::fromLatin1(clave));
        if (valores.isEmpty())
            return;
        // The wrap does not exist yet, so the steps share this slot: the title step fills it and
        // the chip steps after it read it. They must run in the order they are added.
        auto wrap = std::make_shared<QWidget *>(nullptr);
        _pasos.push_back([this, col, title, wrap] {
            _section(col, title);
            *wrap = _wrap(_body);
            col->addWidget(*wrap);
        });
        // 20 values, for example, make steps of 8, 8 and 4 chips, after the one for the title.
        for (qsizetype desde = 0; desde < valores.size(); desde += kChipsPorPaso) {
            const QStringList parte = valores.mid(desde, kChipsPorPaso);
            // `clave` is captured as a bare pointer, so it has to be a literal or something else
            // that lives as long as the steps.
            _pasos.push_back([this, parte, wrap, clave, campo, cambio, cuentas] {
                for (const QString &v : parte) {
                    _chip(
                        *wrap, QStringLiteral("chip_%1_%2").arg(QLatin1String(clave), v),
                        [this, v, cuentas] {
                            // A value missing from the counts shows 0.
                            return v + kPunto + QString::number((_c.*cuentas).value(v));
                        },
                        [this, v, campo] { return (_f.*campo)().contains(v); },
                        [this, v, campo, cambio](bool) {
                            // The button's new state is not used: the list is worked out from the
                            // one in the filter, which is what decides the check.
                            PersonasFiltroCambios c;
                            c.*cambio = alternarMiembro((_f.*campo)(), v);
                            _f = _f.copyWith(c);
                        });
                }
            });
        }
    }

    // Makes a check box and a slider for one range. The caption is written by _refresh, as it
    // contains the current values.
    void _rango(QVBoxLayout *col, const QString &name, const QString &rotulo, const QString &unidad,
                RangoNum bounds, int divisiones, RangoNum *valor, bool *activa)
    {
        auto *check = new QCheckBox(_body);
        check->setObjectName(name + QStringLiteral("Check"));
        check->setCursor(Qt::PointingHandCursor);
        auto *slider = new RangeSlider(bounds.min, bounds.max, divisiones, _body);
        slider->setObjectName(name + QStringLiteral("Slider"));
        // Set before the signals are connected, so that starting values do not switch the range
        // on.
        slider->setValues(valor->min, valor->max);
        // `toggled` also comes when code changes the box, so _refresh has to block the signal
        // while it sets it.
        QObject::connect(check, &QCheckBox::toggled, this, [this, activa](bool on) {
            *activa = on;
            _refresh();
        });
        // Moving the slider switches the range on; there is no need to tick the box first.
        QObject::connect(slider, &RangeSlider::valuesChanged, this,
                         [this, valor, activa](double a, double b) {
                             *valor = RangoNum{a, b};
                             *activa = true;
                             _refresh();
                         });
        col->addSpacing(6);
        col->addWidget(check);
        col->addWidget(slider);
        _rangos.push_back({check, slider, rotulo, unidad, valor, activa});
    }

    // A row with a label and three joined buttons for a criterion that may be yes, no or not set.
    // `valor` reads it from the filter and `poner` writes it back.
    void _tri(QVBoxLayout *col, const QString &clave, const QString &rotulo,
              std::function<std::optional<bool>()> valor,
              std::function<void(std::optional<bool>)> poner)
    {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *label = new QLabel(rotulo, _body);
        label->setObjectName(QStringLiteral("tri_%1_rotulo").arg(clave));
        row->addWidget(label, 1);
        auto *seg = new QWidget(_body);
        seg->setObjectName(QStringLiteral("tri_%1").arg(clave));
        auto *segRow = new QHBoxLayout(seg);
        segRow->setContentsMargins(0, 0, 0, 0);
        segRow->setSpacing(0);
        auto *group = new QButtonGroup(seg);
        // Checking one part unchecks the others, and a click on the checked part leaves it
        // checked, so one stays chosen.
        group->setExclusive(true);
        Tri tri{std::move(valor), {}};
        const QStringList textos = {QStringLiteral("Todos"), QStringLiteral("Sí"),
                                    QStringLiteral("No")};
        const QStringList nombres = {QStringLiteral("todos"), QStringLiteral("si"),
                                     QStringLiteral("no")};
        // Texts, names and values run in parallel, and the same index goes into the style
        // property. _refresh counts on 0 for not set, 1 for yes and 2 for no.
        const std::optional<bool> valores[] = {std::nullopt, true, false};
        for (int i = 0; i < 3; ++i) {
            auto *b = new QPushButton(textos[i], seg);
            b->setObjectName(QStringLiteral("tri_%1_%2").arg(clave, nombres[i]));
            b->setCheckable(true);
            b->setCursor(Qt::PointingHandCursor);
            b->setProperty(kTriProperty, i);
            group->addButton(b);
            segRow->addWidget(b);
            const std::optional<bool> v = valores[i];
            QObject::connect(b, &QPushButton::clicked, this, [this, poner, v] {
                poner(v);
                _refresh();
            });
            tri.partes.append(b);
        }
        row->addWidget(seg);
        col->addSpacing(4);
        col->addLayout(row);
        _tris.push_back(std::move(tri));
    }

    // The sheet's frame now; its parts as steps, made by _avanzar or _completar.
    void _build()
    {
        // The frame consists of the header and the scroll area. The footer comes with the last
        // step, below the scroll area in this same layout.
        auto *outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->setSpacing(0);

        // Header.
        auto *header = new QHBoxLayout;
        header->setContentsMargins(20, 16, 8, 8);
        header->setSpacing(4);
        _title = new QLabel(QStringLiteral("Filtros"), this);
        _title->setObjectName(QStringLiteral("filtrosTitulo"));
        header->addWidget(_title, 1);
        auto *limpiarTodo = new QPushButton(QStringLiteral("Limpiar todo"), this);
        limpiarTodo->setObjectName(QStringLiteral("limpiarTodoButton"));
        limpiarTodo->setCursor(Qt::PointingHandCursor);
        AppTheme::setButtonVariant(limpiarTodo, ButtonVariant::Text);
        QObject::connect(limpiarTodo, &QPushButton::clicked, this, [this] { _limpiarTodo(); });
        header->addWidget(limpiarTodo);
        _cerrar = new QToolButton(this);
        _cerrar->setObjectName(QStringLiteral("cerrarButton"));
        _cerrar->setToolTip(QStringLiteral("Cerrar"));
        _cerrar->setAccessibleName(QStringLiteral("Cerrar"));
        _cerrar->setCursor(Qt::PointingHandCursor);
        _cerrar->setIconSize(QSize(22, 22));
        // Leaves without handing over a filter or a true result, so mostrarFiltros reports that
        // nothing was chosen.
        QObject::connect(_cerrar, &QToolButton::clicked, this, [this] {
            if (ui::Navigator *nav = ui::Navigator::of(this))
                nav->popRoute(this);
        });
        header->addWidget(_cerrar);
        outer->addLayout(header);

        // Body.
        auto *scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("filtrosScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // The body follows the width of the viewport, so the chips wrap to it and no sideways
        // scrolling is needed.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _body = new QWidget(scroll);
        _body->setObjectName(QStringLiteral("filtrosBody"));
        scroll->setWidget(_body);
        scroll->viewport()->setAutoFillBackground(false);
        _body->setAutoFillBackground(false);
        auto *col = new QVBoxLayout(_body);
        // The scroll area takes the height that header and footer leave.
        outer->addWidget(scroll, 1);
        col->setContentsMargins(20, 0, 20, 20);
        col->setSpacing(0);

        // Each step adds to the end of the same column, so the sequence of the steps is the
        // sequence on screen. They run after _build has returned, and therefore capture the layout
        // pointers by value.
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Rol"));
            col->addWidget(_unaOpcion(
                "rol", &PersonasFiltro::rol, &PersonasFiltroCambios::rol,
                {{"modelo", QStringLiteral("Modelos"), &PersonasConteos::modelos},
                 {"estudiante", QStringLiteral("Estudiantes"), &PersonasConteos::estudiantes},
                 {"sin_rol", QStringLiteral("Sin rol"), &PersonasConteos::sinRol}}));
        });
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Grupo"));
            QWidget *grupo = _wrap(_body);
            _chip(
                grupo, QStringLiteral("chip_sinGrupo"),
                [this] {
                    return QStringLiteral("Sin grupo") + kPunto + QString::number(_c.sinGrupo);
                },
                [this] { return _f.sinGrupo(); },
                [this](bool on) {
                    // The inner lambda may take `on` by reference, as cambios runs it at once.
                    _f = _f.copyWith(cambios([&](PersonasFiltroCambios &c) { c.sinGrupo = on; }));
                });
            _chip(
                grupo, QStringLiteral("chip_soloActivos"),
                [] { return QStringLiteral("Solo activos"); }, [this] { return _f.soloActivos(); },
                [this](bool on) {
                    // This chip and the next exclude each other, so each writes both fields. With
                    // "Solo graduados" on, a click here sets soloActivos to true and soloGraduados
                    // to false; a click on a checked one leaves both off.
                    _f = _f.copyWith(cambios([&](PersonasFiltroCambios &c) {
                        c.soloActivos = on;
                        c.soloGraduados = false;
                    }));
                });
            _chip(
                grupo, QStringLiteral("chip_soloGraduados"),
                [] { return QStringLiteral("Solo graduados"); },
                [this] { return _f.soloGraduados(); },
                [this](bool on) {
                    _f = _f.copyWith(cambios([&](PersonasFiltroCambios &c) {
                        c.soloActivos = false;
                        c.soloGraduados = on;
                    }));
                });
            col->addWidget(grupo);
            col->addSpacing(10);
            _grupoField = new QLineEdit(_body);
            _grupoField->setObjectName(QStringLiteral("grupoBusqueda"));
            _grupoField->setPlaceholderText(QStringLiteral("Buscar grupo…"));
            _grupoField->setClearButtonEnabled(false);
            // The icon is empty for now, because its colour depends on the theme; _restyle sets
            // it, at the latest in the last step.
            _grupoSearchAction = _grupoField->addAction(QIcon(), QLineEdit::LeadingPosition);
            _grupoField->setStyleSheet(QStringLiteral("QLineEdit { padding: %1px %2px; }")
                                           .arg(AppMetrics::space8)
                                           .arg(AppMetrics::space10));
            // Rebuilds the list at each change of the text. The comparison lets _limpiarTodo empty
            // the field without a second rebuild.
            QObject::connect(_grupoField, &QLineEdit::textChanged, this, [this](const QString &t) {
                if (t == _grupoBusqueda)
                    return;
                _grupoBusqueda = t;
                _rebuildGrupos();
                // The new chips have neither caption nor check until this call.
                _refresh();
            });
            col->addWidget(_grupoField);
            // The groups have a box of their own, so that a search replaces its contents and
            // leaves the rest of the column alone.
            _gruposBox = new QWidget(_body);
            _gruposBox->setObjectName(QStringLiteral("gruposBox"));
            auto *gcol = new QVBoxLayout(_gruposBox);
            gcol->setContentsMargins(0, 0, 0, 0);
            gcol->setSpacing(0);
            col->addWidget(_gruposBox);
            _rebuildGrupos();
        });
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Edad"));
            col->addWidget(
                _unaOpcion("edad", &PersonasFiltro::edad, &PersonasFiltroCambios::edad,
                           {{"menor", QStringLiteral("Menores"), &PersonasConteos::menores},
                            {"mayor", QStringLiteral("Mayores"), &PersonasConteos::mayores}}));
        });
        // The range is a separate criterion from the two chips above it. The addresses passed are
        // members, which stay valid as long as the sheet does.
        _pasos.push_back([this, col] {
            _rango(col, QStringLiteral("rangoEdad"), QStringLiteral("Rango de edad"),
                   QStringLiteral("años"), kEdad, kEdadDivisiones, &_edad, &_edadActiva);
        });
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("División"));
            QWidget *division = _wrap(_body);
            // These chips come from a fixed list and not from the index, so a division nobody
            // belongs to is still shown, with 0.
            for (const QString &v : kDivisiones) {
                _chip(
                    division, QStringLiteral("chip_division_%1").arg(v),
                    [this, v] { return v + kPunto + QString::number(_c.division.value(v)); },
                    [this, v] { return _f.division().contains(v); },
                    [this, v](bool) {
                        _f = _f.copyWith(cambios([&](PersonasFiltroCambios &c) {
                            c.division = alternarMiembro(_f.division(), v);
                        }));
                    });
            }
            col->addWidget(division);
        });
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Foto"));
            col->addWidget(
                _unaOpcion("foto", &PersonasFiltro::foto, &PersonasFiltroCambios::foto,
                           {{"con", QStringLiteral("Con foto"), &PersonasConteos::conFoto},
                            {"sin", QStringLiteral("Sin foto"), &PersonasConteos::sinFoto}}));
        });
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Portal"));
            col->addWidget(_unaOpcion(
                "portal", &PersonasFiltro::portal, &PersonasFiltroCambios::portal,
                {{"activado", QStringLiteral("Activado"), &PersonasConteos::portalActivado},
                 {"no", QStringLiteral("Sin activar"), &PersonasConteos::sinPortal}}));
        });
        _pasos.push_back([this, col] { _section(col, QStringLiteral("Estatura")); });
        _pasos.push_back([this, col] {
            _rango(col, QStringLiteral("rangoEstatura"), QStringLiteral("Rango de estatura"),
                   QStringLiteral("cm"), kEstatura, kEstaturaDivisiones, &_estatura,
                   &_estaturaActiva);
        });
        // Called directly and not inside a step, because _multi adds its own steps; they land
        // between the height range and "Otros".
        _multi(col, QStringLiteral("Color de ojos"), "color_ojos", &PersonasFiltro::ojos,
               &PersonasFiltroCambios::ojos, &PersonasConteos::ojos);
        _multi(col, QStringLiteral("Color de cabello"), "color_cabello", &PersonasFiltro::cabello,
               &PersonasFiltroCambios::cabello, &PersonasConteos::cabello);
        _multi(col, QStringLiteral("Tono de piel"), "tono_piel", &PersonasFiltro::piel,
               &PersonasFiltroCambios::piel, &PersonasConteos::piel);
        _multi(col, QStringLiteral("Ciudad"), "ciudad", &PersonasFiltro::ciudad,
               &PersonasFiltroCambios::ciudad, &PersonasConteos::ciudad);
        _pasos.push_back([this, col] {
            _section(col, QStringLiteral("Otros"));
            _tri(
                col, QStringLiteral("newFace"), QStringLiteral("New face"),
                [this] { return _f.newFace(); },
                [this](std::optional<bool> v) {
                    _f = _f.copyWith(
                        cambios([&](PersonasFiltroCambios &c) { c.newFace = Campo<bool>(v); }));
                });
            _tri(
                col, QStringLiteral("viaja"), QStringLiteral("Disponible para viajar"),
                [this] { return _f.viaja(); },
                [this](std::optional<bool> v) {
                    _f = _f.copyWith(
                        cambios([&](PersonasFiltroCambios &c) { c.viaja = Campo<bool>(v); }));
                });
        });
        // This step must stay last. The stretch has to follow all sections, and `_ver`, made here,
        // is what _refresh takes as the sign that the footer exists.
        _pasos.push_back([this, col, outer] {
            col->addStretch(1);

            // Footer.
            auto *linea = new QFrame(this);
            linea->setObjectName(QStringLiteral("filtrosLinea"));
            linea->setFixedHeight(1);
            outer->addWidget(linea);
            auto *footer = new QHBoxLayout;
            footer->setContentsMargins(20, 12, 20, 16);
            footer->setSpacing(12);
            _resumen = new QLabel(this);
            _resumen->setObjectName(QStringLiteral("resumenLabel"));
            footer->addWidget(_resumen, 1);
            _ver = new QPushButton(this);
            _ver->setObjectName(QStringLiteral("verButton"));
            _ver->setCursor(Qt::PointingHandCursor);
            _ver->setIconSize(QSize(18, 18));
            AppTheme::setButtonVariant(_ver, ButtonVariant::Elevated);
            // The filter is handed over before the route is popped: popping lets mostrarFiltros go
            // on, and it reads the stored filter then. The true result tells this exit from the
            // others.
            QObject::connect(_ver, &QPushButton::clicked, this, [this] {
                if (_onVer)
                    _onVer(_final());
                if (ui::Navigator *nav = ui::Navigator::of(this))
                    nav->popRoute(this, true);
            });
            footer->addWidget(_ver);
            outer->addLayout(footer);
            // Gives the icons to the widgets made without one, now that all of them exist.
            _restyle();
        });
    }

    // One step of a sheet made ahead, then the next in a later turn; the last has the
    // navigator lay it out. Dropped (for another list, other groups or the other layout), it
    // stops.
    void _avanzar()
    {
        // The conditions are checked anew in each turn, as the sheet may have been dropped or
        // opened since the last one. If it was opened, abrir has made the rest and a call still
        // waiting finds nothing to do.
        ui::Navigator *nav = ui::Navigator::of(this);
        if (!nav || !nav->isPrepared(this) || hecha())
            return;
        // The count goes up before the step runs, so a step is not made twice.
        _pasos[_hechos++]();
        // Captions come first and measuring second, as the size of a chip depends on its text.
        _refresh();
        _pulir();
        if (hecha())
            nav->settlePrepared(this);
        else
            QTimer::singleShot(0, this, [this] { _avanzar(); });
    }

    // The steps not made yet, at once.
    void _completar()
    {
        // Does no step over again, so it also serves for a sheet that is partly or wholly made.
        while (!hecha())
            _pasos[_hechos++]();
        _refresh();
    }

    // The parts just made, styled and measured, so that showing the sheet does neither.
    void _pulir()
    {
        // Widgets polished in an earlier turn are skipped, which limits the styling to what the
        // last step added. Polishing comes before the size hint, because fonts and paddings from
        // the style sheet change the size.
        for (QWidget *w : findChildren<QWidget *>()) {
            if (w->testAttribute(Qt::WA_WState_Polished))
                continue;
            w->ensurePolished();
            (void)w->sizeHint();
        }
    }

    // Replaces the contents of the groups box with the groups that match the search, active ones
    // first. The caller has to run _refresh afterwards to fill in the new chips.
    void _rebuildGrupos()
    {
        auto *gcol = static_cast<QVBoxLayout *>(_gruposBox->layout());
        // The layout item does not own its widget, so the two are freed separately; items that are
        // plain spacing have no widget. Chips go together with the wrap they are in.
        while (QLayoutItem *item = gcol->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                // Hidden and taken out at once, so the old list is no longer part of the sheet,
                // while the deletion itself waits for the event loop.
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        // These entries point at the buttons just given up, so they must be gone before the next
        // _refresh goes through the list.
        _grupoChips.clear();
        // The search and the names go through the same norm before they are compared. A search
        // that is empty after it keeps all groups.
        const QString q = PersonasFiltro::norm(_grupoBusqueda);
        QList<boost::json::object> activos;
        QList<boost::json::object> graduados;
        for (const boost::json::object &g : _grupos) {
            if (!q.isEmpty() && !PersonasFiltro::norm(json::text(g, "nombre")).contains(q))
                continue;
            (json::isTrueOr1(g, "graduado") ? graduados : activos).append(g);
        }
        const Palette &p = AppTheme::of(this);
        // Adds one titled block of chips. With no groups to show it adds nothing, so no title
        // stands alone.
        auto lista = [&](const QString &titulo, const QString &name,
                         const QList<boost::json::object> &gs) {
            if (gs.isEmpty())
                return;
            gcol->addSpacing(10);
            QLabel *t = _titulo(titulo, _gruposBox, AppTextSize::overlineSmall, p.muted);
            t->setObjectName(name);
            gcol->addWidget(t);
            gcol->addSpacing(6);
            QWidget *wrap = _wrap(_gruposBox);
            for (const boost::json::object &g : gs) {
                const qint64 id = idDeGrupo(g);
                const QString nombre = json::text(g, "nombre");
                // These go into `_grupoChips`, the one list cleared on a rebuild, and not among
                // the lasting chips.
                _chip(
                    wrap, QStringLiteral("grupoChip_%1").arg(id),
                    [this, nombre, id] {
                        return nombre + kPunto + QString::number(_c.porGrupo.value(id));
                    },
                    [this, id] { return _f.grupos().contains(id); },
                    [this, id](bool) {
                        _f = _f.copyWith(cambios([&](PersonasFiltroCambios &c) {
                            c.grupos = alternarMiembro(_f.grupos(), id);
                        }));
                    },
                    &_grupoChips);
            }
            gcol->addWidget(wrap);
        };
        lista(QStringLiteral("Activos"), QStringLiteral("gruposActivosTitulo"), activos);
        lista(QStringLiteral("Graduados"), QStringLiteral("gruposGraduadosTitulo"), graduados);
    }

    // Title and close button are part of the frame, so they exist whenever this runs.
    void _restyle()
    {
        const Palette &p = AppTheme::of(this);
        const TextStyle t = AppText::display(p.foreground, AppTextSize::sheetTitle);
        AppText::apply(_title, t);
        _cerrar->setIcon(AppIcons::icon(QStringLiteral("close"), p.foreground));
        // Made ahead, the sheet may not have these yet; they take the theme when made.
        if (_ver)
            _ver->setIcon(AppIcons::icon(QStringLiteral("check"), p.foreground));
        if (_grupoSearchAction)
            _grupoSearchAction->setIcon(AppIcons::icon(QStringLiteral("search"), p.muted));
    }

    // Every figure and every selection, from the working copy and the slider state.
    void _refresh()
    {
        // The counts follow the working copy only; slider steps leave them as they are.
        if (_contado != _f) {
            // `_contado` starts empty, and an empty optional differs from any filter, so the first
            // refresh does count.
            _c = _indice->conteos(_f);
            _contado = _f;
        }
        auto sync = [](const std::vector<Chip> &list) {
            for (const Chip &c : list) {
                // Names come from the server: an "&" is text, not a shortcut mark.
                const QString text = c.label().replace(QLatin1Char('&'), QStringLiteral("&&"));
                // Setting a text makes the layout measure again, so an unchanged caption is left
                // alone.
                if (c.button->text() != text)
                    c.button->setText(text);
                // Overrides the state the button gave itself on the click; the filter decides.
                c.button->setChecked(c.selected());
            }
        };
        sync(_chips);
        sync(_grupoChips);
        for (const Rango &r : _rangos) {
            // Without the block, setting the box would call its handler, which calls _refresh
            // again.
            const QSignalBlocker block(r.check);
            r.check->setChecked(*r.activa);
            // Reads "Rango de edad: 12 – 18 años" when on and "Rango de edad: cualquiera" when
            // off. The rounding affects the text alone; the stored values stay as the slider gave
            // them.
            r.check->setText(*r.activa ? QStringLiteral("%1: %2 – %3 %4")
                                             .arg(r.rotulo)
                                             .arg(qRound(r.valor->min))
                                             .arg(qRound(r.valor->max))
                                             .arg(r.unidad)
                                       : r.rotulo + QStringLiteral(": cualquiera"));
        }
        for (const Tri &t : _tris) {
            const std::optional<bool> v = t.valor();
            const int i = !v ? 0 : (*v ? 1 : 2);
            t.partes[i]->setChecked(true);
        }
        // While the footer is missing the total has no place to go, so the steps before it are
        // spared the counting.
        if (!_ver)
            return;
        // The total and the number of criteria include the ranges, unlike the counts on the chips,
        // so they do follow the sliders.
        const PersonasFiltro fin = _final();
        const int n = fin.activos();
        // One criterion reads "1 filtro activo", three read "3 filtros activos".
        _resumen->setText(n == 0 ? QStringLiteral("Sin filtros")
                                 : QString::number(n) + plural(n, QStringLiteral(" filtro")) +
                                       plural(n, QStringLiteral(" activo")));
        // Counted again only for another filter: a sheet made ahead opens on the one it has.
        if (_totalDe != fin) {
            // Applies the whole filter to the index and keeps nothing but the number of people
            // found.
            _total = static_cast<int>(_indice->aplicar(fin).size());
            _totalDe = fin;
        }
        const int total = _total;
        _ver->setText(QStringLiteral("Ver ") + QString::number(total) +
                      plural(total, QStringLiteral(" persona")));
    }

    PersonasFiltro _f;
    // While the sheet is open the ranges live here and not in `_f`; _final joins them. Turning one
    // off keeps its value.
    RangoNum _estatura;
    bool _estaturaActiva;
    RangoNum _edad;
    bool _edadActiva;
    QString _grupoBusqueda;
    // Fixed for the life of the sheet; other people or other groups need another sheet, which is
    // what sirvePara checks.
    const std::shared_ptr<const PersonasIndice> _indice;
    const QList<boost::json::object> _grupos;
    std::function<void(const PersonasFiltro &)> _onVer;
    bool _movil = false; // made ahead as a bottom sheet
    PersonasConteos _c;
    std::optional<PersonasFiltro> _contado; // the filter `_c` was counted for
    int _total = 0;
    std::optional<PersonasFiltro> _totalDe; // the filter `_total` was counted for

    // The frame sets the first three pointers, the steps the others. Until its step has run a
    // pointer is null, so code that may run in between has to test it.
    QWidget *_body = nullptr;
    QLabel *_title = nullptr;
    QToolButton *_cerrar = nullptr;
    QLineEdit *_grupoField = nullptr;
    QAction *_grupoSearchAction = nullptr;
    QWidget *_gruposBox = nullptr;
    QLabel *_resumen = nullptr;
    QPushButton *_ver = nullptr;
    std::vector<Chip> _chips;
    // Kept apart from `_chips` because a search for groups throws these away while the others last
    // as long as the sheet.
    std::vector<Chip> _grupoChips;
    std::vector<Rango> _rangos;
    std::vector<Tri> _tris;
    // The parts after the frame, in order, and how many are made.
    std::vector<std::function<void()>> _pasos;
    std::size_t _hechos = 0;
    bool _enSuSitio = false; // made ahead in its navigator
};

} // namespace

// Builds an index from the people and passes on to the version that takes one. It is no coroutine
// itself and simply returns the other's task.
QCoro::Task<std::optional<PersonasFiltro>> mostrarFiltros(QWidget *context, PersonasFiltro filtro,
                                                          QList<PersonaRecord> personas,
                                                          QList<boost::json::object> grupos)
{
    return mostrarFiltros(context, std::move(filtro),
                          std::make_shared<const PersonasIndice>(std::move(personas)),
                          std::move(grupos));
}

namespace {

// On a mobile layout the sheet comes from below and expanded, otherwise as a panel at the side.
ui::RouteOptions opcionesDeRuta(bool movil)
{
    ui::RouteOptions o;
    o.kind = movil ? ui::RouteKind::BottomSheet : ui::RouteKind::SidePanel;
    o.expand = movil;
    return o;
}

} // namespace

// Gives back a sheet waiting in the navigator, to be passed to mostrarFiltros later. `anterior` is
// the one from the previous call, or null: it is reused if index, groups and layout still match,
// and dropped otherwise. Without a navigator or an index the result is null.
QWidget *prepararFiltros(QWidget *context, QWidget *anterior,
                         std::shared_ptr<const PersonasIndice> indice,
                         QList<boost::json::object> grupos, const PersonasFiltro &filtro)
{
    ui::Navigator *nav = ui::Navigator::of(context);
    if (!nav || !indice)
        return nullptr;
    const bool movil = isMobile(context);
    if (auto *hecha = dynamic_cast<Filtros *>(anterior);
        hecha && nav->isPrepared(hecha) && hecha->sirvePara(indice, grupos, movil)) {
        hecha->preparar(filtro);
        // The new filter may have changed captions and so sizes. A sheet still being made does not
        // need this here, as its last step does it.
        if (hecha->hecha())
            nav->settlePrepared(hecha);
        return hecha;
    }
    nav->discardPrepared(anterior);
    // Made without a callback, since nobody waits for a result yet; abrir supplies it.
    auto *sheet = new Filtros(filtro, std::move(indice), std::move(grupos), {}, true);
    sheet->setMovil(movil);
    // The navigator must have the sheet before empezar, because _avanzar stops for one that is not
    // prepared there.
    nav->prepare(sheet, opcionesDeRuta(movil));
    sheet->empezar();
    // Made for `context`: it goes with it.
    QPointer<ui::Navigator> guard(nav);
    QObject::connect(context, &QObject::destroyed, sheet, [guard, sheet] {
        if (guard)
            guard->discardPrepared(sheet);
    });
    return sheet;
}

QCoro::Task<std::optional<PersonasFiltro>>
mostrarFiltros(QWidget *context, PersonasFiltro filtro,
               std::shared_ptr<const PersonasIndice> indice, QList<boost::json::object> grupos,
               QWidget *preparada)
{
    // Shared by this coroutine and the sheet's callback, so the slot exists as long as either of
    // them needs it.
    auto elegido = std::make_shared<std::optional<PersonasFiltro>>();
    auto onVer = [elegido](const PersonasFiltro &f) { *elegido = f; };
    ui::Navigator *nav = ui::Navigator::of(context);
    auto *sheet = dynamic_cast<Filtros *>(preparada);
    // A prepared sheet is used if it still waits in this navigator and fits the index, the groups
    // and the layout. Otherwise it is dropped and a new one is made below. The check comes before
    // `indice` and `grupos` are moved from.
    if (sheet &&
        !(nav && nav->isPrepared(sheet) && sheet->sirvePara(indice, grupos, isMobile(context)))) {
        if (nav)
            nav->discardPrepared(sheet);
        sheet = nullptr;
    }
    // Both ways end with a complete sheet: abrir makes the steps still missing, and the
    // constructor without `preparada` makes all of them.
    if (sheet)
        sheet->abrir(filtro, onVer);
    else
        sheet = new Filtros(filtro, std::move(indice), std::move(grupos), onVer);
    QVariant r;
    // Waits here until the sheet is closed.
    if (isMobile(context))
        r = co_await ui::showBottomSheet(context, sheet, true);
    else
        r = co_await ui::showSidePanel(context, sheet);
    // A true result comes from "Ver", which has filled `elegido` by then. Closing by the button
    // gives no such result, so the caller gets nullopt and can keep its filter.
    if (r.isValid() && r.toBool())
        co_return *elegido;
    co_return std::nullopt;
}

} // namespace brivana
