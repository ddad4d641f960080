/*
 * Builds a scrolling form for one casting, filled from the record when there is one, and posts it
 * to the server. The constructor lays out the fields and keeps the raw choices behind the two
 * combo boxes, so that formulario() can turn a selected index back into the stored value.
 * _guardar() takes that snapshot, lets casting::camposGuardar turn it into request fields, and
 * closes the route with the server's message or stays open with an error bar. The sheet has no
 * layout: resizeEvent() sizes the scroll area, and heightForWidth() measures the content directly.
 */
#include "screens/castings/casting_form_sheet.h"

#include "services/auth_service.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/bv_text_field.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brivana {

namespace {

constexpr int kMargin = AppMetrics::space24;
constexpr int kDescripcionLineas = 3;

// Plain text keeps Qt from reading a label as rich text. The label has no parent until a layout
// adopts it.
QLabel *etiqueta(const QString &text, const TextStyle &style)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    AppText::apply(l, style);
    return l;
}

// The items show the capitalised value and carry the raw one as data. Their order is that of
// `valores`, which the form relies on to map an index back to a value.
QComboBox *desplegable(const QStringList &valores, int elegido, const QString &hint,
                       const char *name)
{
    auto *c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    for (const QString &v : valores)
        c->addItem(casting::capitalize(v), v);
    c->setPlaceholderText(hint);
    // Set after the items, because Qt selects the first item added to an empty combo box. An index
    // of -1 clears that selection and lets the hint show.
    c->setCurrentIndex(elegido);
    return c;
}

QWidget *conEtiqueta(const QString &label, QWidget *w, const Palette &pal)
{
    auto *box = new QWidget;
    auto *l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(AppMetrics::space4);
    l->addWidget(etiqueta(label, AppText::style(TextRole::BodySmall, pal)));
    l->addWidget(w);
    return box;
}

} // namespace

CastingFormSheet::CastingFormSheet(std::optional<CastingRecord> casting, QWidget *parent)
    : QWidget(parent)
    , _casting(std::move(casting))
{
    setObjectName(QStringLiteral("castingForm"));
    const Palette &pal = AppTheme::of(parent);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The content is resized to the viewport's width, so it scrolls vertically only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setParent(this);
    _scroll = scroll;

    _content = new QWidget;
    _content->setAutoFillBackground(false);
    auto *l = new QVBoxLayout(_content);
    l->setContentsMargins(kMargin, AppMetrics::space8, kMargin, kMargin);
    l->setSpacing(AppMetrics::space12);
    l->addWidget(etiqueta(QStringLiteral("CASTING"), AppText::overline()));
    auto *heading =
        etiqueta(editando() ? QStringLiteral("Editar casting") : QStringLiteral("Nuevo casting"),
                 AppText::style(TextRole::DisplaySmall, pal));
    heading->setObjectName(QStringLiteral("formHeading"));
    l->addWidget(heading);

    l->addWidget(_titulo = _campo(QStringLiteral("Título *"), "titulo", "titulo"));
    _descripcion = new QPlainTextEdit;
    _descripcion->setObjectName(QStringLiteral("descripcion"));
    _descripcion->setPlaceholderText(QStringLiteral("Descripción"));
    // Tab moves on to the next field instead of typing a tab character.
    _descripcion->setTabChangesFocus(true);
    if (_casting)
        _descripcion->setPlainText(json::text(*_casting, "descripcion"));
    // Connected after the stored text is set, so filling the box does not trigger a measure; the
    // call below gives it its first height, for a new casting too.
    connect(_descripcion, &QPlainTextEdit::textChanged, this,
            &CastingFormSheet::_ajustarDescripcion);
    _ajustarDescripcion();
    l->addWidget(conEtiqueta(QStringLiteral("Descripción"), _descripcion, pal));
    l->addWidget(_fecha = _campo(QStringLiteral("Fecha (YYYY-MM-DD)"), "fecha", "fecha_casting"));
    auto *horas = new QHBoxLayout;
    horas->setSpacing(AppMetrics::space12);
    horas->addWidget(_desde = _campo(QStringLiteral("Hora desde"), "horaDesde", "hora_desde"));
    horas->addWidget(_hasta = _campo(QStringLiteral("Hora hasta"), "horaHasta", "hora_hasta"));
    l->addLayout(horas);
    l->addWidget(_ciudad = _campo(QStringLiteral("Ciudad"), "ciudad", "ciudad"));
    l->addWidget(_lugar = _campo(QStringLiteral("Lugar"), "lugar", "lugar"));
    l->addWidget(_cupos = _campo(QStringLiteral("Cupos"), "cupos", "cupos"));
    // This guides on-screen keyboards and does not validate: the field's text still reaches
    // formulario() as typed.
    _cupos->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);

    // Both lists may end with a stored value that is outside the fixed choices, so the form keeps
    // its own copies and formulario() looks the index up in them, not in kEstados or kTipos.
    const casting::Opciones estados = casting::opcionesEstado(_casting);
    const casting::Opciones tipos = casting::opcionesTipo(_casting);
    _estados = estados.valores;
    _tipos = tipos.valores;
    _estado = desplegable(estados.valores, estados.elegido, QStringLiteral("Estado"), "estado");
    _tipo = desplegable(tipos.valores, tipos.elegido, QStringLiteral("Tipo"), "tipo");
    auto *elecciones = new QHBoxLayout;
    elecciones->setSpacing(AppMetrics::space12);
    elecciones->addWidget(conEtiqueta(QStringLiteral("Estado"), _estado, pal), 1);
    elecciones->addWidget(conEtiqueta(QStringLiteral("Tipo"), _tipo, pal), 1);
    l->addLayout(elecciones);

    l->addSpacing(AppMetrics::space8);
    _save = new QPushButton(editando() ? QStringLiteral("Guardar cambios")
                                       : QStringLiteral("Crear casting"));
    _save->setObjectName(QStringLiteral("saveButton"));
    AppTheme::setButtonVariant(_save, ButtonVariant::Filled);
    // The task is dropped here; a QCoro task starts at once and goes on without its handle.
    connect(_save, &QPushButton::clicked, this, [this] { _guardar(); });
    l->addWidget(_save);
    ui::keepClearOfSnackBars(_save);
    // Handed over once its layout is in place, as QScrollArea requires for the content to be
    // visible. The scroll area owns the content from here on.
    scroll->setWidget(_content);
}

// Runs on each text change and on each resize, since the number of wrapped lines depends on both
// the text and the width.
void CastingFormSheet::_ajustarDescripcion()
{
    // Grows with its text up to three lines, then scrolls; measured in the style sheet's font.
    _descripcion->ensurePolished();
    // Read after ensurePolished(), or the metrics could be those of the font before the style
    // sheet applied.
    const QFontMetrics fm(_descripcion->font());
    const int margen = int(_descripcion->document()->documentMargin());
    // Less the scroll bar, which shows as soon as the text passes the box.
    const int ancho =
        std::max(1, _descripcion->viewport()->width() - 2 * margen - AppMetrics::scrollBarWidth);
    const QString texto = _descripcion->toPlainText();
    const int alto =
        texto.isEmpty()
            ? fm.lineSpacing()
            : fm.boundingRect(QRect(0, 0, ancho, 100000), Qt::TextWordWrap, texto).height();
    // Rounds up to whole lines: with a line spacing of 20, a height of 40 gives 59 / 20 = 2 lines
    // and a height of 41 gives 60 / 20 = 3. The unclamped count is kept because it decides below
    // whether a scroll bar may appear.
    const int necesarias = (alto + fm.lineSpacing() - 1) / fm.lineSpacing();
    const int lineas = std::clamp(necesarias, 1, kDescripcionLineas);
    // No bar while the box grows with the text, not even for the moment before it grows.
    _descripcion->setVerticalScrollBarPolicy(
        necesarias > kDescripcionLineas ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The editor shows a line only with one pixel to spare below it; without that pixel even
    // the empty box has a line to scroll, and its scroll bar shows.
    const int marco = 2 * AppMetrics::space8 + 2 + 2 * margen + 1;
    _descripcion->setFixedHeight(lineas * fm.lineSpacing() + marco);
}

// `name` is the widget's object name and `key` the record's field; they differ for some fields,
// such as "fecha" and "fecha_casting". A new casting leaves the field empty.
BvTextField *CastingFormSheet::_campo(const QString &label, const char *name, const char *key)
{
    auto *f = new BvTextField(label);
    f->setObjectName(QString::fromLatin1(name));
    if (_casting)
        f->lineEdit()->setText(json::text(*_casting, key));
    return f;
}

QSize CastingFormSheet::sizeHint() const
{
    return {640, heightForWidth(640)};
}

// Asks the content's layout, not the scroll area, so the answer is the full height of the form
// even when the sheet is given less and has to scroll.
int CastingFormSheet::heightForWidth(int width) const
{
    const int h = _content->layout()->hasHeightForWidth()
                      ? _content->layout()->totalHeightForWidth(width)
                      : _content->sizeHint().height();
    return h + AppMetrics::space4;
}

casting::Formulario CastingFormSheet::formulario() const
{
    casting::Formulario f;
    f.titulo = _titulo->lineEdit()->text();
    f.descripcion = _descripcion->toPlainText();
    f.fecha = _fecha->lineEdit()->text();
    f.horaDesde = _desde->lineEdit()->text();
    f.horaHasta = _hasta->lineEdit()->text();
    f.ciudad = _ciudad->lineEdit()->text();
    f.lugar = _lugar->lineEdit()->text();
    f.cupos = _cupos->lineEdit()->text();
    // An index of -1 is outside the list, so the state falls back to "borrador" and the type,
    // below, to an empty string.
    f.estado = _estados.value(_estado->currentIndex(), QStringLiteral("borrador"));
    f.tipo = _tipos.value(_tipo->currentIndex());
    return f;
}

// Validates, posts and then closes or reports. Anything after the co_await runs later, when the
// sheet may be closed or destroyed, so the checks there must come before any use of a member.
QCoro::Task<void> CastingFormSheet::_guardar()
{
    QPointer self(this);
    // Copied before the request, so what is checked and what is sent are the same text.
    const casting::Formulario f = formulario();
    if (f.titulo.trimmed().isEmpty()) {
        ui::showSnackBar(this, QStringLiteral("El título es requerido"));
        co_return;
    }
    // One save at a time: a second press would send the same casting again.
    _save->setEnabled(false);
    const Fields fields = casting::camposGuardar(_casting, f);
    const json::Object r = co_await AuthService::instance().post(
        QStringLiteral("/desktop/api/guardar_casting.php"), fields);
    // The sheet was destroyed while the request ran; `this` may not be touched any more.
    if (!self)
        co_return;
    // A sheet can still exist after its route has left the navigator. There is then nothing to
    // close and no form to report to.
    ui::Navigator *nav = ui::Navigator::of(this);
    if (!nav || !nav->contains(this))
        co_return;
    // Enabled again before the answer is read, so a refused save can be corrected and sent again.
    _save->setEnabled(true);
    if (json::isTrue(r, "ok")) {
        // The message becomes the result of the awaited bottom sheet;
        // CastingsScreen::_showCastingForm takes a valid result as a good save.
        nav->popRoute(this, json::text(r, "msg"));
        co_return;
    }
    ui::SnackOptions o;
    o.background = AppTheme::of(this).error;
    ui::showSnackBar(this, json::errorText(r, QStringLiteral("Error al guardar")), o);
}

} // namespace brivana

namespace brivana {

// The scroll area has to follow by hand, and the description is measured again because a new width
// wraps its text differently.
void CastingFormSheet::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _scroll->setGeometry(rect());
    _ajustarDescripcion();
}

} // namespace brivana
