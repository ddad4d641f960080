/*
 * Builds the form for a new or existing group, keeps every edit in one value object and posts that
 * object when the save button is pressed. The widgets are filled from `_form` once, and afterwards
 * each change signal writes back to it, so the save never reads a widget. The day chips work the
 * other way round: a click changes the day list and the chips are redrawn from it. A successful
 * save closes the route with the message as its result, which `mostrarGrupoForm` hands to its
 * caller; cancelling closes it with no result.
 */
#include "screens/grupos/grupo_form_sheet.h"

#include "services/auth_service.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/dias_semana.h"
#include "widgets/bv_select_field.h"
#include "widgets/bv_text_field.h"
#include "widgets/flow_layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brivana {

// An empty `grupo` means a new group. `_form` is filled before the body runs because the widgets
// below take their first values from it, and `_form.editando` decides which of them exist.
GrupoFormSheet::GrupoFormSheet(const std::optional<json::Object> &grupo, QWidget *parent)
    : GruposSheet(grupo ? QStringLiteral("Editar grupo") : QStringLiteral("Nuevo grupo"), parent)
    , _form(grupos::GrupoForm::de(grupo))
{
    setObjectName(QStringLiteral("grupoFormSheet"));
    QVBoxLayout *col = column();

    _nombre = new BvTextField(QStringLiteral("Nombre *"));
    _nombre->setObjectName(QStringLiteral("nombreField"));
    _nombre->lineEdit()->setText(_form.nombre);
    // Connected after the first text is set, so filling the field does not count as an edit.
    connect(_nombre->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { _form.nombre = t; });
    col->addWidget(_nombre);

    auto *fila = new QHBoxLayout;
    fila->setSpacing(AppMetrics::space12);
    _calendario = new QComboBox;
    _calendario->setObjectName(QStringLiteral("calendarioCombo"));
    // The item shows "Calendario A" but carries "A" as its data. The lookup below and the save
    // both work on the data, so the label can change freely.
    for (const QString &c : {QStringLiteral("A"), QStringLiteral("B")})
        _calendario->addItem(QStringLiteral("Calendario ") + c, c);
    // The lookup finds an item because the form's value is narrowed to A or B when it is read. A
    // value outside the list would give index -1 and leave the combo blank.
    _calendario->setCurrentIndex(_calendario->findData(_form.calendario));
    connect(_calendario, &QComboBox::currentIndexChanged, this,
            [this] { _form.calendario = _calendario->currentData().toString(); });
    auto *calendario = new BvSelectField(QStringLiteral("Calendario"), _calendario);
    calendario->setObjectName(QStringLiteral("calendarioField"));
    fila->addWidget(calendario, 1);
    _semestre = new QComboBox;
    _semestre->setObjectName(QStringLiteral("semestreCombo"));
    for (const QString &s : grupos::kSemestres)
        _semestre->addItem(s, s);
    // The same holds here: the form accepts only values of `kSemestres`, the list that fills this
    // combo.
    _semestre->setCurrentIndex(_semestre->findData(_form.semestre));
    connect(_semestre, &QComboBox::currentIndexChanged, this,
            [this] { _form.semestre = _semestre->currentData().toString(); });
    auto *semestre = new BvSelectField(QStringLiteral("Semestre"), _semestre);
    semestre->setObjectName(QStringLiteral("semestreField"));
    fila->addWidget(semestre, 1);
    col->addLayout(fila);

    col->addWidget(caption(QStringLiteral("DÍAS DE LA SEMANA"), this));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, AppMetrics::space8, AppMetrics::space8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &dia : kDiasSemana) {
        auto *chip = new QPushButton(dia);
        chip->setObjectName(QStringLiteral("dia_") + dia);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        AppTheme::setButtonVariant(chip, ButtonVariant::Chip);
        // Listens to clicked and not to toggled: `_refreshDias` calls setChecked, which emits
        // toggled, and would otherwise set off another change of the day list.
        connect(chip, &QPushButton::clicked, this, [this, dia] { _toggleDia(dia); });
        flow->addWidget(chip);
        _chips.insert(dia, chip);
    }
    col->addWidget(chips);
    _nota = new QLabel;
    _nota->setObjectName(QStringLiteral("diasNota"));
    _nota->setTextFormat(Qt::PlainText);
    _nota->setWordWrap(true);
    // The colour is fixed into the label when the style is applied, so it has to be applied again
    // on every theme change. With the label as the connection's context, the callback goes away
    // with it.
    const auto recolour = [this] {
        const TextStyle st =
            AppText::editorial(AppTheme::of(this).muted, AppTextSize::editorialSmall);
        AppText::apply(_nota, st);
    };
    recolour();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, _nota, recolour);
    col->addWidget(_nota);

    _fechaInicio = new BvTextField(QStringLiteral("Fecha de inicio (YYYY-MM-DD)"));
    _fechaInicio->setObjectName(QStringLiteral("fechaInicioField"));
    _fechaInicio->lineEdit()->setText(_form.fechaInicio);
    connect(_fechaInicio->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { _form.fechaInicio = t; });
    col->addWidget(_fechaInicio);

    // Only an existing group can be marked as graduated. For a new one `_graduado` stays null and
    // the field is not sent, so code that uses the pointer must check it.
    if (_form.editando) {
        auto *fila2 = new QHBoxLayout;
        auto *textos = new QVBoxLayout;
        textos->setSpacing(AppMetrics::space2);
        auto *titulo = new QLabel(QStringLiteral("Grupo graduado"));
        titulo->setTextFormat(Qt::PlainText);
        AppText::setRole(titulo, TextRole::TitleSmall);
        auto *sub = new QLabel(
            QStringLiteral("Pasa a la pestaña Graduados y sus personas se marcan como graduadas"));
        sub->setTextFormat(Qt::PlainText);
        sub->setWordWrap(true);
        AppText::setRole(sub, TextRole::BodySmall);
        textos->addWidget(titulo);
        textos->addWidget(sub);
        fila2->addLayout(textos, 1);
        _graduado = new QCheckBox;
        _graduado->setObjectName(QStringLiteral("graduadoSwitch"));
        _graduado->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
        _graduado->setChecked(_form.graduado);
        _graduado->setAccessibleName(QStringLiteral("Grupo graduado"));
        connect(_graduado, &QCheckBox::toggled, this, [this](bool on) { _form.graduado = on; });
        fila2->addWidget(_graduado);
        col->addLayout(fila2);
    }

    _guardarButton = new QPushButton(_form.editando ? QStringLiteral("Guardar cambios")
                                                    : QStringLiteral("Crear grupo"));
    _guardarButton->setObjectName(QStringLiteral("guardarButton"));
    AppTheme::setButtonVariant(_guardarButton, ButtonVariant::Filled);
    connect(_guardarButton, &QPushButton::clicked, this, [this] { _guardar(); });
    col->addWidget(_guardarButton);
    ui::keepClearOfSnackBars(_guardarButton);
    _cancelarButton = new QPushButton(QStringLiteral("Cancelar"));
    _cancelarButton->setObjectName(QStringLiteral("cancelarButton"));
    AppTheme::setButtonVariant(_cancelarButton, ButtonVariant::Outlined);
    connect(_cancelarButton, &QPushButton::clicked, this, [this] {
        // Closes without a value, which `mostrarGrupoForm` reads as nothing saved.
        if (ui::Navigator *nav = ui::Navigator::of(this))
            nav->popRoute(this);
    });
    col->addWidget(_cancelarButton);
    // Brings the chips and the note in line with the days just read; a group without days starts
    // with the note hidden.
    _refreshDias();
}

void GrupoFormSheet::_toggleDia(const QString &dia)
{
    // Removes every occurrence, so a day stored twice still goes off with one click. An added day
    // goes to the end of the list, in click order.
    if (_form.dias.contains(dia))
        _form.dias.removeAll(dia);
    else
        _form.dias.append(dia);
    _refreshDias();
}

void GrupoFormSheet::_refreshDias()
{
    for (auto it = _chips.begin(); it != _chips.end(); ++it) {
        const bool on = _form.dias.contains(it.key());
        QPushButton *chip = it.value();
        // The button has already flipped itself on the click; this sets it from the list, which is
        // the one that counts.
        chip->setChecked(on);
        // Repolishing is done only for chips whose state changed. A property not yet set reads as
        // false, so on the first pass only the chosen days are polished.
        if (chip->property("bvChosen").toBool() != on) {
            chip->setProperty("bvChosen", on);
            // A property the style sheet selects on is read again only on a new polish.
            chip->style()->unpolish(chip);
            chip->style()->polish(chip);
        }
    }
    const QString dias = formatDiasSemana(_form.dias);
    _nota->setText(QStringLiteral("Las clases solo se programarán para: ") + dias);
    _nota->setVisible(!_form.dias.isEmpty());
}

void GrupoFormSheet::_setGuardando(bool on)
{
    _guardando = on;
    _guardarButton->setEnabled(!on);
}

// Checks the name, sends the form and then either closes the sheet or gives the button back. The
// flag at the top stops a second request while one is running, even if the call does not come from
// the button.
QCoro::Task<void> GrupoFormSheet::_guardar()
{
    if (_guardando)
        co_return;
    if (_form.nombre.trimmed().isEmpty()) {
        ui::showSnackBar(this, QStringLiteral("El nombre es requerido"));
        co_return;
    }
    // The sheet can be destroyed during the wait, so after it `self` has to be tested before any
    // member is used.
    QPointer self(this);
    _setGuardando(true);
    // Taken before the wait. The inputs stay enabled during the request, and what is typed
    // meanwhile changes `_form` but not what is sent.
    const Fields fields = _form.campos();
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/guardar_grupo.php"), fields);
    // Closed while the save ran: nothing is shown and nothing reloads.
    ui::Navigator *nav = self ? ui::Navigator::of(self) : nullptr;
    // Being alive is not enough: the sheet must also still be one of the navigator's routes, or
    // the pop below would act on one already closed.
    if (!nav || !nav->contains(self))
        co_return;
    if (json::isTrue(r, "ok")) {
        const QString msg = json::text(r, "msg");
        // The result must never be an invalid value here, so an empty message becomes "Guardado".
        // The saving flag stays on, which rules out a second save from a closing sheet.
        nav->popRoute(this, msg.isEmpty() ? QStringLiteral("Guardado") : msg);
        co_return;
    }
    // Only a failed save gets here; the button is enabled again so that the user can retry with
    // the values still in place.
    _setGuardando(false);
    ui::showSnackBar(this, json::errorText(r, QStringLiteral("Error")));
}

QCoro::Task<std::optional<QString>> mostrarGrupoForm(QWidget *context,
                                                     std::optional<json::Object> grupo)
{
    auto *sheet = new GrupoFormSheet(grupo);
    const QVariant r = co_await ui::showBottomSheet(context, sheet);
    // A text result is the sign of a successful save. Anything else, an invalid value included,
    // counts as closed without saving.
    if (!r.isValid() || r.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return r.toString();
}

} // namespace brivana
