/*
 * Edits one class record through a form value, _form, that stands between the widgets and the
 * server. The constructor fills the widgets from _form and connects each of them to write the
 * user's changes back, so saving reads _form and not the widgets. The date takes a detour through
 * a modal calendar whose result comes back into elegirFecha. A successful save pops the sheet with
 * a message string, which mostrarClaseForm hands to its caller; any other way of closing yields no
 * value.
 */
#include "screens/grupos/clase_form_sheet.h"

#include "services/auth_service.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_text_field.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

// The box has no parent here; the layout that receives it adopts it together with the caption and
// the field.
QWidget *conCaption(const QString &caption, QWidget *field, QWidget *drawnIn)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(AppMetrics::space6);
    col->addWidget(GruposSheet::caption(caption, drawnIn));
    col->addWidget(field);
    return box;
}

} // namespace

// This date and ultimaFecha bound both the calendar's range and the clamp in fechaInicialPicker,
// so the preselected day is within what the calendar accepts.
QDate ClaseFormSheet::primeraFecha()
{
    return QDate(2020, 1, 1);
}

QDate ClaseFormSheet::ultimaFecha()
{
    return QDate(2035, 1, 1);
}

// Only the first ten characters count, so "2024-03-05 10:00:00" opens on 2024-03-05. Text that is
// no date opens on today, and a date out of range moves to the nearer end: "2040-05-01" becomes
// 2035-01-01.
QDate ClaseFormSheet::fechaInicialPicker(const QString &fecha)
{
    QDate d = QDate::fromString(fecha.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        d = QDate::currentDate();
    return std::clamp(d, primeraFecha(), ultimaFecha());
}

ClaseFormSheet::ClaseFormSheet(const std::optional<json::Object> &clase, const json::Object &grupo,
                               QWidget *parent)
    : GruposSheet(clase ? QStringLiteral("Editar clase") : QStringLiteral("Nueva clase"), parent)
    , _form(grupos::ClaseForm::de(clase, grupo, grupos::hoyTexto()))
{
    setObjectName(QStringLiteral("claseFormSheet"));
    QVBoxLayout *col = column();

    auto *fila = new QHBoxLayout;
    fila->setSpacing(AppMetrics::space12);
    _calendario = new QComboBox;
    _calendario->setObjectName(QStringLiteral("calendarioCombo"));
    for (const QString &c : {QStringLiteral("A"), QStringLiteral("B")})
        _calendario->addItem(QStringLiteral("Cal. ") + c, c);
    // The search goes by item data ("A"), not by the label ("Cal. A"), and gives -1 when nothing
    // matches.
    const int cal = _calendario->findData(_form.calendario);
    if (cal >= 0) {
        _calendario->setCurrentIndex(cal);
    } else {
        // A stored calendar outside the choices is shown as it is and kept until one is picked.
        _calendario->addItem(QStringLiteral("Cal. ") + _form.calendario, _form.calendario);
        _calendario->setCurrentIndex(_calendario->count() - 1);
    }
    // QComboBox::activated fires on a user's choice only, so setting the index from code leaves
    // _form untouched.
    connect(_calendario, &QComboBox::activated, this,
            [this] { _form.calendario = _calendario->currentData().toString(); });
    fila->addWidget(conCaption(QStringLiteral("CALENDARIO"), _calendario, this), 1);
    _enfoque = new QComboBox;
    _enfoque->setObjectName(QStringLiteral("enfoqueCombo"));
    for (const QString &e : grupos::kEnfoques)
        _enfoque->addItem(e, e);
    // An unknown focus gives index -1, which is raised to 0: the combo shows the first choice
    // while _form keeps its own value.
    _enfoque->setCurrentIndex(std::max<qsizetype>(0, grupos::kEnfoques.indexOf(_form.enfoque)));
    // The stored focus stays until the user picks one.
    connect(_enfoque, &QComboBox::activated, this,
            [this] { _form.enfoque = _enfoque->currentData().toString(); });
    fila->addWidget(conCaption(QStringLiteral("ENFOQUE"), _enfoque, this), 1);
    col->addLayout(fila);

    auto *fila2 = new QHBoxLayout;
    fila2->setSpacing(AppMetrics::space12);
    _fecha = new QPushButton(_form.fecha);
    _fecha->setObjectName(QStringLiteral("fechaBox"));
    AppTheme::setButtonVariant(_fecha, ButtonVariant::Outlined);
    _fecha->setCursor(Qt::PointingHandCursor);
    connect(_fecha, &QPushButton::clicked, this, [this] { _abrirPicker(); });
    fila2->addWidget(conCaption(QStringLiteral("FECHA"), _fecha, this), 1);
    _numero = new BvTextField(QStringLiteral("N° Clase"));
    _numero->setObjectName(QStringLiteral("numeroField"));
    // A number below 1 shows as an empty field. The text is set before the connection is made, so
    // this filling does not write back to _form.
    _numero->lineEdit()->setText(_form.numero >= 1 ? QString::number(_form.numero) : QString());
    // This is a hint for on-screen keyboards, not a validator; other characters can still be typed
    // and reach numeroDe.
    _numero->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(_numero->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { _form.numero = grupos::ClaseForm::numeroDe(t); });
    fila2->addWidget(_numero, 1, Qt::AlignBottom);
    col->addLayout(fila2);

    _semestre = new BvTextField(QStringLiteral("Semestre (I, II, III, C)"));
    _semestre->setObjectName(QStringLiteral("semestreField"));
    _semestre->lineEdit()->setText(_form.semestre);
    connect(_semestre->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { _form.semestre = t.trimmed(); });
    col->addWidget(_semestre);
    _titulo = new BvTextField(QStringLiteral("Título *"));
    _titulo->setObjectName(QStringLiteral("tituloField"));
    _titulo->lineEdit()->setText(_form.titulo);
    connect(_titulo->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString &t) { _form.titulo = t; });
    col->addWidget(_titulo);

    _guardarButton =
        new QPushButton(_form.editando ? QStringLiteral("Guardar") : QStringLiteral("Crear clase"));
    _guardarButton->setObjectName(QStringLiteral("guardarButton"));
    AppTheme::setButtonVariant(_guardarButton, ButtonVariant::Filled);
    connect(_guardarButton, &QPushButton::clicked, this, [this] { _guardar(); });
    col->addWidget(_guardarButton);
    ui::keepClearOfSnackBars(_guardarButton);
}

// Form and button change together so that the date shown is the one saved. An invalid date would
// turn both into empty text, hence the check in _abrirPicker.
void ClaseFormSheet::elegirFecha(const QDate &fecha)
{
    _form.fecha = fecha.toString(QStringLiteral("yyyy-MM-dd"));
    _fecha->setText(_form.fecha);
}

QCoro::Task<void> ClaseFormSheet::_abrirPicker()
{
    // The sheet can be destroyed while the dialog is open, so it is checked again after the wait.
    QPointer self(this);
    auto *body = new ui::DialogBody(QStringLiteral("Fecha de la clase"), QString());
    body->setObjectName(QStringLiteral("fechaPicker"));
    auto *cal = new QCalendarWidget;
    cal->setObjectName(QStringLiteral("calendario"));
    cal->setLocale(QLocale(QLocale::Spanish));
    cal->setDateRange(primeraFecha(), ultimaFecha());
    cal->setSelectedDate(fechaInicialPicker(_form.fecha));
    cal->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    // A double click or Enter on a day closes the dialog with that day, without pressing
    // "Aceptar".
    connect(cal, &QCalendarWidget::activated, body, [body](const QDate &d) {
        if (ui::Navigator *nav = ui::Navigator::of(body))
            nav->popRoute(body, d);
    });
    body->addContent(cal, 1);
    body->addAction(QStringLiteral("Cancelar"), QVariant());
    // The date is read when the button is pressed, not when the action is added, so it is the
    // latest selection.
    body->addAction(QStringLiteral("Aceptar"), [cal] { return QVariant(cal->selectedDate()); });
    const QVariant r = co_await ui::showDialog(this, body);
    if (self && r.isValid() && r.toDate().isValid())
        elegirFecha(r.toDate());
}

// The guard and the completeness check come before anything changes, so an early return leaves the
// button enabled.
QCoro::Task<void> ClaseFormSheet::_guardar()
{
    if (_guardando)
        co_return;
    if (!_form.completa()) {
        ui::showSnackBar(this, QStringLiteral("Completa todos los campos"));
        co_return;
    }
    QPointer self(this);
    _guardando = true;
    _guardarButton->setEnabled(false);
    const bool nueva = !_form.editando;
    // Request data and the new-or-edit choice are taken before the wait, so changes typed
    // meanwhile do not affect this save or its message.
    const Fields fields = _form.campos();
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/guardar_clase.php"), fields);
    // The sheet may have been destroyed or taken off the navigator during the request; then there
    // is nothing to pop and no place for a message.
    ui::Navigator *nav = self ? ui::Navigator::of(self) : nullptr;
    if (!nav || !nav->contains(self))
        co_return;
    // _guardando stays true on success, so a further click cannot send the class twice while the
    // sheet closes.
    if (json::isTrue(r, "ok")) {
        nav->popRoute(this,
                      nueva ? QStringLiteral("Clase creada") : QStringLiteral("Clase actualizada"));
        co_return;
    }
    _guardando = false;
    _guardarButton->setEnabled(true);
    ui::showSnackBar(this, json::errorText(r, QStringLiteral("Error")));
}

QCoro::Task<std::optional<QString>>
mostrarClaseForm(QWidget *context, std::optional<json::Object> clase, json::Object grupo)
{
    auto *sheet = new ClaseFormSheet(clase, grupo);
    const QVariant r = co_await ui::showBottomSheet(context, sheet);
    // Closing without a save gives no string, and that is what tells it apart from a successful
    // save.
    if (!r.isValid() || r.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return r.toString();
}

} // namespace brivana
