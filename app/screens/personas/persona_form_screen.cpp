/*
 * Edits or creates one person: a record's values go into text fields and selection members, the
 * user changes those, and a save turns them back into form fields posted to the server. The texts
 * live in _fields under their record keys, and _refresh redraws the widgets from the state, so
 * state is changed first and the widgets follow. _cargado keeps the loaded record and _tocados the
 * choices the user made, which lets a save return untouched values as they were stored. _build
 * must run before a field is read, and _populate before _parseCamposInteligentes.
 */
#include "screens/personas/persona_form_screen.h"

#include "screens/personas/form_widgets.h"

#include "services/auth_service.h"
#include "services/json.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/persona_opciones.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_text_field.h"
#include "widgets/flow_layout.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

// Appended to the service's base URL when _save posts the record.
const QString kGuardarPath = QStringLiteral("/desktop/api/guardar_persona.php");
// Handed to normalizarRed on save together with the text typed for each network; the second base
// ends in the @ that comes before an account name.
const QString kInstagramBase = QStringLiteral("https://www.instagram.com/");
const QString kTiktokBase = QStringLiteral("https://www.tiktok.com/@");
// Row 0 of the identification, country and availability lists. Their handlers take index 0 as no
// choice, so this entry must stay first.
const QString kSelecciona = QStringLiteral("— Selecciona —");
// The widest the form's column grows, in pixels; _build keeps the column centred in the width that
// is left.
constexpr int kMaxColumn = 720;

// The birth date's text: the main colour for a date, the muted one for the prompt.
QString estiloTextoFecha(const Palette &p, bool conFecha)
{
    return QStringLiteral("color: %1;").arg(AppTheme::css(conFecha ? p.foreground : p.muted));
}

// Keys of the text controllers, as the record names them; the guardian's and the emergency
// contact's under their own prefixes.
const QStringList kTextKeys = {"nombres",
                               "apellidos",
                               "fecha_nacimiento",
                               "tipo_identificacion",
                               "numero_identificacion",
                               "pais_nacionalidad",
                               "ciudad",
                               "correo",
                               "telefono",
                               "idiomas",
                               "estatura",
                               "peso",
                               "talla_camisa",
                               "talla_pantalon",
                               "talla_calzado",
                               "talla_ropa_interior",
                               "talla_pecho",
                               "talla_cintura",
                               "talla_cadera",
                               "color_ojos",
                               "color_cabello",
                               "tono_piel",
                               "disponibilidad_tiempo",
                               "restricciones_alimentarias",
                               "alergias",
                               "instagram",
                               "tiktok",
                               "book_url",
                               "acudiente.nombre",
                               "acudiente.telefono",
                               "acudiente.correo",
                               "emergencia.nombre",
                               "emergencia.parentesco",
                               "emergencia.telefono",
                               "otro_idioma"};

// The error banner's box: the error red at 8 % with a border of it at 30 %.
class BannerBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colours are read at each paint, so the box takes the palette in force when it is
    // redrawn.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor red = AppTheme::of(this).error;
        p.setPen(QPen(AppTheme::withOpacity(red, 0.30), 1));
        p.setBrush(AppTheme::withOpacity(red, 0.08));
        // Half a pixel in on each side puts the one-pixel pen on pixel centres; at the widget's
        // own edge half of the line would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), AppMetrics::fieldRadius,
                          AppMetrics::fieldRadius);
    }
};

// Reads a record value as text by its form key. A key with a dot goes one level down:
// "acudiente.nombre" takes "nombre" from the object "acudiente". When that object is missing or is
// of another type, the result is an empty text.
QString textOf(const PersonaRecord &p, const QString &key)
{
    const int dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return json::text(p, key.toStdString());
    const auto *o = p.if_contains(key.left(dot).toStdString());
    if (!o || !o->is_object())
        return {};
    return json::text(o->get_object(), key.mid(dot + 1).toStdString());
}

// Selects `index` in a combo whose first `listed` items are its list. A loaded value outside
// the list (`propio`, empty when there is none) is one more entry, in italics, after them.
void selectIn(QComboBox *box, int listed, const QString &propio, int index)
{
    // A row past the list is the one this function added earlier, so a count above `listed` means
    // an own entry exists. With five listed rows it sits at index 5 and the count is 6.
    const bool has = box->count() > listed;
    // An own entry with the same text stays, so repeated refreshes do not pile up copies; one left
    // from an earlier record goes before the new one is added.
    if (has && (propio.isEmpty() || box->itemText(listed) != propio))
        box->removeItem(listed);
    if (!propio.isEmpty() && box->count() == listed) {
        // The value is stored as item data too, because the availability list reads its choice
        // from the data and not from the shown text.
        box->addItem(propio, propio);
        QFont f = box->font();
        f.setItalic(true);
        box->setItemData(listed, f, Qt::FontRole);
    }
    // Set last, since removing or adding a row can move the current index.
    box->setCurrentIndex(index);
}

} // namespace

namespace detail {

// Builds the body of the save request: the plain fields, one roles[] pair for each role, and the
// csrf token at the end. A person with two roles gives two pairs of the same name, and a person
// with no roles gives none.
QByteArray cuerpoGuardarPersona(const Fields &campos, const QStringList &roles,
                                const QString &token)
{
    Fields all = campos;
    for (const QString &r : roles)
        all.append({QStringLiteral("roles[]"), r});
    all.append({QStringLiteral("csrf"), token});
    return form::encodeQueryKeepEmpty(all);
}

// Chooses what a failed save tells the user. The reply's "error" wins, then its "message", then
// the raw body, and an empty body gives the no-answer text. The banner also carries the reply's
// "debug" text on a line of its own, while the snack bar gets the message alone.
MensajeGuardado mensajeFalloGuardado(int status, const QByteArray &rawBody)
{
    // A body that is not valid UTF-8 counts as empty, so its bytes do not reach the screen and the
    // no-answer text is shown.
    const QByteArray body = json::isValidUtf8(rawBody) ? rawBody : QByteArray();
    json::Object reply;
    if (const auto doc = json::parseObject(body))
        reply = *doc;
    QString message;
    if (reply.contains("error"))
        message = json::text(reply, "error");
    else if (reply.contains("message"))
        message = json::text(reply, "message");
    else if (!body.isEmpty()) {
        QString text = QString::fromUtf8(body);
        // A long body, such as an HTML error page, is cut to its first 200 UTF-16 units.
        if (text.size() > 200)
            text = text.left(200);
        // The status fills its marker first and the body second, so a "%1" inside the server's
        // text is left as it is.
        message = QStringLiteral("Error %1: %2").arg(status).arg(text);
    } else
        message = QStringLiteral("Error al guardar (sin respuesta del servidor)");
    QString banner = message;
    const QString debug = json::text(reply, "debug");
    if (!debug.isEmpty())
        banner += QLatin1Char('\n') + debug;
    return {banner, message};
}

} // namespace detail

// Builds the widgets, fills them from the given record and starts the loads. Without a record the
// form is for a new person and has no full record to wait for, so _fullDone is set at once.
PersonaFormScreen::PersonaFormScreen(std::optional<PersonaRecord> persona, QWidget *parent)
    : QWidget(parent)
    , _persona(std::move(persona))
{
    setObjectName(QStringLiteral("personaFormScreen"));
    _build();
    // The loaded texts that no field of their own shows.
    for (const QString &key : kTextKeys) {
        // Five keys have no text field on the form: the birth date, the identification type, the
        // country, the joined languages and the availability. Each gets a hidden one here, so
        // _ctrl finds every key of kTextKeys and these values can be read and written like the
        // others.
        if (_fields.count(key))
            continue;
        auto *f = new BvTextField(QString(), QString(), this);
        f->setObjectName(QStringLiteral("field_") + key);
        f->hide();
        _fields[key] = f;
    }

    // initState, in its order.
    for (QLineEdit *e : {_ctrl(QStringLiteral("estatura")), _ctrl(QStringLiteral("peso"))})
        e->installEventFilter(this);
    // Connected before the record is filled in, so the text that _parseCamposInteligentes puts
    // into this field already updates the joined languages.
    connect(_ctrl(QStringLiteral("otro_idioma")), &QLineEdit::textChanged, this,
            [this] { _syncIdiomas(); });
    if (_persona) {
        // The given row is the base for comparison until _loadFull replaces it with the merged
        // record.
        _cargado = *_persona;
        _populate(*_persona);
    }
    _parseCamposInteligentes();
    // The loads are coroutines: each runs up to its first wait and then returns here, and its
    // result arrives later through the event loop.
    _loadGrupos();
    if (_persona) {
        _loadingFull = true;
        _loadFull();
    } else {
        _fullDone = true;
    }
    _refresh();
}

PersonaFormScreen::~PersonaFormScreen() = default;

// Relies on the constructor having given every key of kTextKeys a field: at() throws for a key
// that is not in the map.
QLineEdit *PersonaFormScreen::_ctrl(const QString &key) const
{
    return _fields.at(key)->lineEdit();
}

QString PersonaFormScreen::_t(const QString &key) const
{
    return _ctrl(key)->text();
}

// Leaves an equal text alone, which keeps the cursor and the selection in place and sends no
// textChanged for a value that did not change.
void PersonaFormScreen::_setText(const QString &key, const QString &value)
{
    QLineEdit *e = _ctrl(key);
    if (e->text() != value)
        e->setText(value);
}

bool PersonaFormScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Height and weight are tidied when the user leaves the field and not at each key, which would
    // change the text under the cursor.
    if (event->type() == QEvent::FocusOut) {
        if (watched == _ctrl(QStringLiteral("estatura")))
            _applyEstaturaFormat();
        else if (watched == _ctrl(QStringLiteral("peso")))
            _applyPesoFormat();
    }
    // The event is passed on, so the line edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Copies a record into the fields and selection members without drawing anything; the caller runs
// _parseCamposInteligentes and _refresh afterwards. The constructor runs it on the given row and
// _loadFull again on the merged record, so what is set here has to replace what the earlier pass
// left.
void PersonaFormScreen::_populate(const PersonaRecord &p)
{
    // The other-languages field is skipped because _parseCamposInteligentes works it out from
    // "idiomas".
    for (const QString &key : kTextKeys)
        if (key != QLatin1String("otro_idioma"))
            _setText(key, textOf(p, key));

    // Cleared first, so an empty or unreadable text leaves no date from an earlier pass.
    // "2001-03-12" gives a date, while "12/03/2001" is not ISO and gives none; its text stays in
    // the hidden field.
    _fechaNacimiento.reset();
    const QString fecha = _t(QStringLiteral("fecha_nacimiento"));
    if (!fecha.isEmpty()) {
        const QDate d = QDate::fromString(fecha, Qt::ISODate);
        if (d.isValid())
            _fechaNacimiento = d;
    }
    // A stored value outside a list stays selected, as an entry of its own.
    const QString tipo = _t(QStringLiteral("tipo_identificacion"));
    // Blank text counts as no choice. A value with content keeps its own spacing, so it still
    // compares equal to the loaded one when _refresh looks for its row.
    _tipoIdSel = tipo.trimmed().isEmpty() ? std::nullopt : std::optional(tipo);
    const QString pais = _t(QStringLiteral("pais_nacionalidad"));
    _paisSel = pais.trimmed().isEmpty() ? std::nullopt : std::optional(pais);
    const QString disp = _t(QStringLiteral("disponibilidad_tiempo"));
    _dispTiempoSel = disp.trimmed().isEmpty() ? std::nullopt : std::optional(disp);
    // The flags in every form the server writes them: true, 1 or "1".
    _menor = _fechaNacimiento ? esMenorDeEdad(*_fechaNacimiento)
                              : json::isTrueOr1OrText1(p, "es_menor_edad");
    _disponibleViajar = json::isTrueOr1OrText1(p, "disponibilidad_viajar");
    // An empty stored division shows as none; a missing one (a new record) as "Mujer".
    const QString division = json::text(p, "division");
    // A listed division is taken without its outer spaces, so one stored with spaces around it
    // still finds its row. Another text is kept exactly as stored, and _refresh shows it as an
    // entry of its own.
    if (kDivisiones.contains(division.trimmed()))
        _division = division.trimmed();
    else if (p.contains("division"))
        _division = division.trimmed().isEmpty() ? QString() : division;
    else
        _division = QStringLiteral("Mujer");
    _newFace = json::isTrueOr1OrText1(p, "es_new_face");
    const auto *roles = p.if_contains("roles");
    // One entry that is not text makes the whole list count as empty, so persona::roles is called
    // just for a list made up of texts.
    bool allText = roles && roles->is_array();
    if (allText)
        for (const auto &r : roles->get_array())
            allText = allText && r.is_string();
    const QStringList lista = allText ? persona::roles(p) : QStringList();
    _estudiante = lista.contains(kRolEstudiante);
    _modelo = lista.contains(kRolModelo);
    const auto *grupo = p.if_contains("grupo_id");
    _grupo.reset();
    if (grupo && !grupo->is_null()) {
        bool ok = false;
        // The value is turned into text first, so a number 7 and a text "7" both select group 7. A
        // text that is no integer leaves the person without a group.
        const int g = json::text(*grupo).toInt(&ok);
        if (ok)
            _grupo = g;
    }
}

// Splits the stored texts that the form shows in parts. "idiomas" becomes the chosen chips and the
// free text of other languages, and each health text becomes a switch and its detail. It reads the
// fields that _populate has just written.
void PersonaFormScreen::_parseCamposInteligentes()
{
    const IdiomasLeidos idiomas = leerIdiomas(_t(QStringLiteral("idiomas")));
    // Must be set before the next step: changing otro_idioma runs _syncIdiomas at once, which
    // joins this set with that text and writes the result back to "idiomas". With the old set
    // still in place, the chips of an earlier pass would end up there.
    _idiomasElegidos = idiomas.elegidos;
    _setText(QStringLiteral("otro_idioma"), idiomas.otros.join(QStringLiteral(", ")));

    // A text that persona::sinRestriccion takes as none turns the switch off and is cleared, so
    // the detail field starts empty if the user turns the switch on.
    _tieneRestricciones =
        !persona::sinRestriccion(_t(QStringLiteral("restricciones_alimentarias")));
    if (!_tieneRestricciones)
        _setText(QStringLiteral("restricciones_alimentarias"), {});
    _tieneAlergias = !persona::sinRestriccion(_t(QStringLiteral("alergias")));
    if (!_tieneAlergias)
        _setText(QStringLiteral("alergias"), {});
}

// Keeps the hidden "idiomas" text equal to the chips joined with the free text. It runs on each
// chip click and each change of otro_idioma; no handler here listens to "idiomas", so the write
// does not come back to this method.
void PersonaFormScreen::_syncIdiomas()
{
    _setText(QStringLiteral("idiomas"),
             unirIdiomas(_idiomasElegidos, _t(QStringLiteral("otro_idioma"))));
}

void PersonaFormScreen::_applyEstaturaFormat()
{
    reformatear(_ctrl(QStringLiteral("estatura")), &formatEstatura);
}

void PersonaFormScreen::_applyPesoFormat()
{
    reformatear(_ctrl(QStringLiteral("peso")), &formatPeso);
}

// Fetches the groups for the student's list. A failed or unreadable reply leaves the lists as they
// were, and the load still counts as finished, so the form stays usable and _checkDone can report.
QCoro::Task<void> PersonaFormScreen::_loadGrupos()
{
    // The screen can be closed during the wait. This guarded pointer then turns null, and it has
    // to be checked after a co_await before a member is touched.
    QPointer self(this);
    _loadingGrupos = true;
    const auto reply =
        co_await AuthService::instance().get(QStringLiteral("/desktop/api/listar_grupos.php"));
    if (!self)
        co_return;
    if (reply && reply->status == 200) {
        if (const auto doc = json::parseObject(reply->body); doc && json::isTrue(*doc, "ok")) {
            const auto *g = doc->if_contains("grupos");
            if (g && g->is_array()) {
                // The full list is kept because a person may belong to a graduated group, whose
                // name _refreshGrupos has to show. The groups not marked as graduated are the ones
                // offered for choice.
                _gruposTodos = json::objectsOf(g->get_array());
                _gruposOfrecidos.clear();
                for (const auto &grupo : _gruposTodos)
                    if (!json::isTrueOr1(grupo, "graduado"))
                        _gruposOfrecidos.append(grupo);
            }
        }
    }
    _loadingGrupos = false;
    _gruposDone = true;
    _refresh();
    _checkDone();
}

// Reads the full record, merges it over the given row and fills the form again. At the end either
// `fallo` holds a message and the failure page is shown, or it is empty and the form opens.
QCoro::Task<void> PersonaFormScreen::_loadFull()
{
    QPointer self(this);
    const QString id = json::text(*_persona, "id");
    // A record without an id cannot be asked for, so the given row is all there is and the form
    // opens with it.
    if (id.isEmpty()) {
        _loadingFull = false;
        _fullDone = true;
        _refresh();
        _checkDone();
        co_return;
    }
    // While this is set, _refresh shows the spinner page and _save answers with a request to wait.
    _loadingFull = true;
    _cargaFallida = false;
    _refresh();
    const Fields params{{QStringLiteral("id"), id}};
    const auto reply = co_await AuthService::instance().get(
        QStringLiteral("/desktop/personas/api/obtener_persona.php"), params);
    if (!self)
        co_return;
    // Until the record is read the form is not offered: a save would write the row's gaps
    // over what is stored.
    std::optional<QString> fallo = QStringLiteral("El servidor respondió algo que no se entiende.");
    if (!reply) {
        fallo = QStringLiteral("Sin conexión con el servidor.");
    } else if (reply->status != 200) {
        fallo = QStringLiteral("Error del servidor (%1).").arg(reply->status);
    } else {
        // A body that is not UTF-8 or does not parse as an object leaves the general message set
        // above.
        const auto doc =
            json::isValidUtf8(reply->body) ? json::parseObject(reply->body) : std::nullopt;
        // A refusal that brings its own reason shows that reason; a refusal without one keeps the
        // general message.
        if (doc && !json::isTrue(*doc, "ok") && doc->contains("error")) {
            fallo = json::text(*doc, "error");
        } else if (doc && json::isTrue(*doc, "ok")) {
            const auto *v = doc->if_contains("persona");
            // A missing or null person is accepted, and the row is then used as it is. A person of
            // another type is taken as an unreadable reply.
            if (!v || v->is_null() || v->is_object()) {
                // The full record wins over the given row for every field: the row may be a
                // cached copy older than someone else's save.
                PersonaRecord merged = *_persona;
                // Keys absent from the reply keep the row's value. A row with id and ciudad and a
                // reply with ciudad and peso give the row's id and the reply's ciudad and peso.
                if (v && v->is_object())
                    for (const auto &kv : v->get_object())
                        merged[kv.key()] = kv.value();
                // The base for comparison moves together with the fields. If it stayed on the old
                // row, camposGuardado would take the fresh values for edits made by the user.
                _cargado = merged;
                _populate(merged);
                _parseCamposInteligentes();
                fallo.reset();
            }
        }
    }
    _loadingFull = false;
    _cargaFallida = fallo.has_value();
    _cargaError = fallo.value_or(QString());
    _fullDone = true;
    // The page gets its message before _refresh brings it to the front.
    if (_cargaFallida)
        _showCargaFallida();
    _refresh();
    _checkDone();
}

void PersonaFormScreen::_showCargaFallida()
{
    // A state of its own for each failure: its message is fixed when it is made.
    const auto old =
        _fallaPage->findChildren<BvEmptyState *>(QString(), Qt::FindDirectChildrenOnly);
    // Deleted through the event loop, since a widget of the old state may still be handling the
    // click that led here.
    for (BvEmptyState *e : old)
        e->deleteLater();
    auto *state = new BvEmptyState(
        AppIcons::icon(QStringLiteral("error"), AppTheme::of(this).error),
        QStringLiteral("No se pudo cargar la ficha completa. %1\nSin ella no se puede guardar: "
                       "vuelve a intentarlo.")
            .arg(_cargaError),
        QStringLiteral("Reintentar"), [this] {
            // Another click does not start a second load while one is under way.
            if (!_loadingFull)
                _loadFull();
        });
    state->setObjectName(QStringLiteral("cargaFallida"));
    state->actionButton()->setObjectName(QStringLiteral("reintentarCarga"));
    // _build gave the page two stretches, at 0 and 1. Inserting at 1 puts the message between
    // them, which centres it vertically.
    static_cast<QVBoxLayout *>(_fallaPage->layout())->insertWidget(1, state);
}

// Both loads call this at their end, so cargado comes after the slower one, whether they succeeded
// or not. A retry ends here too and can send the signal again.
void PersonaFormScreen::_checkDone()
{
    if (_gruposDone && _fullDone)
        emit cargado();
}

// Takes a birth date and what follows from it: the stored text, the minor flag and, for a minor
// with no division or with "Mujer", the division "Adolescente". A minor's other division stays as
// it is, and so does an adult's. An invalid date changes nothing.
void PersonaFormScreen::elegirFechaNacimiento(const QDate &fecha)
{
    if (!fecha.isValid())
        return;
    _fechaNacimiento = fecha;
    // Written in the ISO form that _populate reads back as a date.
    _setText(QStringLiteral("fecha_nacimiento"), fecha.toString(QStringLiteral("yyyy-MM-dd")));
    _menor = esMenorDeEdad(fecha);
    if (_menor && (_division == QLatin1String("Mujer") || _division.isEmpty())) {
        _division = QStringLiteral("Adolescente");
        // Marks the division as changed; without this camposGuardado would send the loaded one and
        // the new value would be lost.
        _tocados.insert(QStringLiteral("division"));
    }
    _refresh();
}

QCoro::Task<void> PersonaFormScreen::_abrirCalendario()
{
    QPointer self(this);
    const QDate desde(1920, 1, 1);
    // With no birth date yet, the calendar opens on today's day twenty years ago.
    const QDate inicial = _fechaNacimiento.value_or(QDate::currentDate().addYears(-20));
    const std::optional<QDate> picked = co_await pedirFechaNacimiento(this, desde, inicial);
    // The dialog may end without a date, and the earlier one then stays.
    if (!self || !picked)
        co_return;
    elegirFechaNacimiento(*picked);
}

// Turns the form into the name and value pairs of the save request without changing its state.
// _save calls it before its first wait, so edits made while the request runs are not part of what
// is sent.
Fields PersonaFormScreen::camposGuardado() const
{
    // What the user left as loaded goes back as loaded; only what they changed is trimmed and
    // formatted. The languages, the height, the health texts and the social links are always
    // written in the form's own way.
    const auto tr = [this](const char *key) {
        // With a loaded city " Cali ", an untouched field returns " Cali " with its spaces, while
        // a change to " Lima " returns "Lima".
        const QString k = QString::fromLatin1(key);
        const QString cargado = textOf(_cargado, k);
        return _t(k) == cargado ? cargado : _t(k).trimmed();
    };
    const auto untouched = [this](const char *key) {
        // A key that the loaded record lacks does not count as untouched. For a new person nothing
        // was loaded, so the choices are taken from the form.
        return !_tocados.contains(QString::fromLatin1(key)) && _cargado.contains(key);
    };
    const auto loaded = [this](const char *key) { return json::text(_cargado, key); };
    const auto elegido = [&](const char *key, const std::optional<QString> &sel) {
        return untouched(key) ? loaded(key) : sel.value_or(QString());
    };

    QString id = _persona ? json::text(*_persona, "id") : QString();
    // A person without an id is sent as 0.
    if (id.isEmpty())
        id = QStringLiteral("0");
    QString fecha = tr("fecha_nacimiento");
    // A date the user picked goes out in ISO form. A stored text that could not be read as a date
    // still equals the loaded one and goes back unchanged.
    if (_fechaNacimiento && fecha != loaded("fecha_nacimiento"))
        fecha = _fechaNacimiento->toString(QStringLiteral("yyyy-MM-dd"));
    const QString tipo = elegido("tipo_identificacion", _tipoIdSel);
    QString pais = elegido("pais_nacionalidad", _paisSel);
    // When the user goes back to the prompt row, the stored country is sent without its outer
    // spaces, and not an empty value.
    if (!untouched("pais_nacionalidad") && !_paisSel)
        pais = loaded("pais_nacionalidad").trimmed();
    const QString disp = elegido("disponibilidad_tiempo", _dispTiempoSel);
    // An untouched division goes back even if it is empty; in the other case an empty one is sent
    // as "Mujer".
    const QString division = untouched("division") ? loaded("division")
                             : _division.isEmpty() ? QStringLiteral("Mujer")
                                                   : _division;
    const QString peso = tr("peso");
    // Once touched, a group is sent for a student alone. Turning the student switch marks the key
    // and clears the group, so a person who stops being a student goes out with an empty grupo_id.
    const QString grupo = untouched("grupo_id")   ? loaded("grupo_id")
                          : _estudiante && _grupo ? QString::number(*_grupo)
                                                  : QString();
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };

    // Nested form keys such as "acudiente.nombre" go out with an underscore in place of the dot,
    // and the guardian's values are sent even when their section is hidden. The height is
    // formatted again because the pass on leaving the field may not have run. A health text is
    // sent empty when its switch is off.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("nombres"), tr("nombres")},
        {QStringLiteral("apellidos"), tr("apellidos")},
        {QStringLiteral("fecha_nacimiento"), fecha},
        {QStringLiteral("tipo_identificacion"), tipo},
        {QStringLiteral("numero_identificacion"), tr("numero_identificacion")},
        {QStringLiteral("pais_nacionalidad"), pais},
        {QStringLiteral("ciudad"), tr("ciudad")},
        {QStringLiteral("correo"), tr("correo")},
        {QStringLiteral("telefono"), tr("telefono")},
        {QStringLiteral("idiomas"), tr("idiomas")},
        {QStringLiteral("es_menor_edad"), flag(_menor)},
        {QStringLiteral("division"), division},
        {QStringLiteral("es_new_face"), flag(_newFace)},
        {QStringLiteral("estatura"), formatEstatura(_t(QStringLiteral("estatura")).trimmed())},
        {QStringLiteral("peso"), peso == loaded("peso") ? peso : formatPeso(peso)},
        {QStringLiteral("talla_camisa"), tr("talla_camisa")},
        {QStringLiteral("talla_pantalon"), tr("talla_pantalon")},
        {QStringLiteral("talla_calzado"), tr("talla_calzado")},
        {QStringLiteral("talla_ropa_interior"), tr("talla_ropa_interior")},
        {QStringLiteral("talla_pecho"), tr("talla_pecho")},
        {QStringLiteral("talla_cintura"), tr("talla_cintura")},
        {QStringLiteral("talla_cadera"), tr("talla_cadera")},
        {QStringLiteral("color_ojos"), tr("color_ojos")},
        {QStringLiteral("color_cabello"), tr("color_cabello")},
        {QStringLiteral("tono_piel"), tr("tono_piel")},
        {QStringLiteral("disponibilidad_tiempo"), disp},
        {QStringLiteral("disponibilidad_viajar"), flag(_disponibleViajar)},
        {QStringLiteral("restricciones_alimentarias"),
         _tieneRestricciones ? tr("restricciones_alimentarias") : QString()},
        {QStringLiteral("alergias"), _tieneAlergias ? tr("alergias") : QString()},
        {QStringLiteral("instagram"), tr("instagram")},
        {QStringLiteral("tiktok"), tr("tiktok")},
        {QStringLiteral("book_url"), tr("book_url")},
        {QStringLiteral("acudiente_nombre"), tr("acudiente.nombre")},
        {QStringLiteral("acudiente_telefono"), tr("acudiente.telefono")},
        {QStringLiteral("acudiente_correo"), tr("acudiente.correo")},
        {QStringLiteral("emergencia_nombre"), tr("emergencia.nombre")},
        {QStringLiteral("emergencia_parentesco"), tr("emergencia.parentesco")},
        {QStringLiteral("emergencia_telefono"), tr("emergencia.telefono")},
        {QStringLiteral("grupo_id"), grupo},
    };
}

// Built from the two switches alone, with the student role first when both are on.
QStringList PersonaFormScreen::rolesGuardado() const
{
    QStringList roles;
    if (_estudiante)
        roles << kRolEstudiante;
    if (_modelo)
        roles << kRolModelo;
    return roles;
}

// Checks the form, asks for a csrf token, posts the record and shows the outcome. Success leaves
// the screen, while a failure keeps it open with the banner and the typed values, so the user can
// try again.
QCoro::Task<void> PersonaFormScreen::_save()
{
    // _saving is set before the first wait, so a second click on either save button ends here
    // while a request is under way.
    if (_saving)
        co_return;
    QPointer self(this);
    if (_loadingFull) {
        _error = QStringLiteral("Un momento — aún está cargando la ficha completa…");
        _refresh();
        co_return;
    }
    if (_cargaFallida)
        co_return; // nothing to save over: the record was never read

    // Checked whether or not the guardian section is visible, since its text is sent in both
    // cases. An empty address passes.
    const QString acudienteCorreo = _t(QStringLiteral("acudiente.correo")).trimmed();
    if (!acudienteCorreo.isEmpty() && !esCorreoValido(acudienteCorreo)) {
        _error = QStringLiteral("El correo del acudiente no es válido");
        _refresh();
        co_return;
    }
    // Both links are written back into their fields before camposGuardado reads them, so the user
    // sees the same text that is sent.
    _setText(QStringLiteral("instagram"),
             normalizarRed(_t(QStringLiteral("instagram")), kInstagramBase));
    _setText(QStringLiteral("tiktok"), normalizarRed(_t(QStringLiteral("tiktok")), kTiktokBase));
    _saving = true;
    _error.reset();
    _refresh();

    const QStringList roles = rolesGuardado();
    const Fields campos = camposGuardado();

    AuthService &auth = AuthService::instance();
    const auto tokenReply = co_await auth.get(QStringLiteral("/desktop/api/csrf_token.php"));
    if (!self)
        co_return;
    // If no token can be read it stays empty and the request still goes out; the server's answer
    // then decides what is shown.
    QString token;
    if (tokenReply && tokenReply->status == 200)
        if (const auto doc = json::parseObject(tokenReply->body); doc && doc->contains("csrf"))
            token = json::text(*doc, "csrf");

    const QByteArray body = detail::cuerpoGuardarPersona(campos, roles, token);
    const QUrl target(auth.baseUrl() + kGuardarPath);
    const auto reply = co_await auth.postRaw(target, body);
    if (!self)
        co_return;
    _saving = false;

    const QByteArray replyBody = reply ? reply->body : QByteArray();
    // The outcome depends on "ok" and not on the HTTP status. A missing reply or a body that is no
    // valid object counts as a failure.
    const auto doc = json::isValidUtf8(replyBody) ? json::parseObject(replyBody) : std::nullopt;
    if (doc && json::isTrue(*doc, "ok")) {
        // An empty "msg" in the reply stays empty; the standard text steps in when the key is
        // missing.
        QString msg = doc->contains("msg") ? json::text(*doc, "msg") : QString();
        if (!doc->contains("msg"))
            msg = QStringLiteral("Guardado");
        ui::SnackOptions o;
        o.background = AppTheme::of(this).success;
        // Shown before the route is popped, because this widget may be gone afterwards.
        ui::showSnackBar(this, msg, o);
        if (auto *nav = ui::Navigator::of(this))
            nav->popRoute(this, true);
        co_return;
    }
    // Without a reply the status is 0 and the body is empty, which gives the no-answer text.
    const auto m = detail::mensajeFalloGuardado(reply ? reply->status : 0, replyBody);
    _error = m.banner;
    _refresh();
    ui::SnackOptions o;
    o.background = AppTheme::of(this).error;
    // The snack bar leaves after six seconds, while the banner stays until the user closes it or a
    // new save gets past its checks.
    o.durationMs = 6000;
    o.maxLines = 3;
    ui::showSnackBar(this, m.snack, o);
}

// ---- building -------------------------------------------------------------------------

QWidget *PersonaFormScreen::_sectionTitle(const QString &title)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, AppMetrics::space24, 0, AppMetrics::space8);
    h->setSpacing(AppMetrics::space10);
    auto *label = new StyledLabel(
        title.toUpper(),
        [](const Palette &p) { return AppText::overline(p.gold, AppTextSize::overlineLarge); }, 1);
    h->addWidget(label);
    auto *rule = new BvDivider(DividerRole::Gold, 0.22);
    rule->setCentred();
    // The stretch gives the rule the width that the title leaves.
    h->addWidget(rule, 1);
    return row;
}

// Makes a text field and files it under its key, which is how the load and the save find it. A key
// belongs to one field: a second one made with the same key would take the first one's place in
// the map.
BvTextField *PersonaFormScreen::_field(const QString &key, const QString &label, bool soloTelefono)
{
    auto *f = new BvTextField(label);
    f->setObjectName(QStringLiteral("field_") + key);
    _fields[key] = f;
    if (soloTelefono) {
        // The pattern is built once for the phone fields, and each validator is owned by its line
        // edit. It limits typing to digits, plus signs and white space, while a loaded text set
        // from code is shown even if it holds other characters.
        static const QRegularExpression tel(QStringLiteral("[0-9+\\s]*"));
        f->lineEdit()->setValidator(new QRegularExpressionValidator(tel, f->lineEdit()));
    }
    return f;
}

QWidget *PersonaFormScreen::_pair(QWidget *a, QWidget *b)
{
    return new PairRow(a, b);
}

QWidget *PersonaFormScreen::_labeled(const QString &label, QWidget *control)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space6);
    auto *l = new StyledLabel(
        label, [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted, 500); }, 1);
    v->addWidget(l);
    v->addWidget(control);
    return w;
}

QWidget *PersonaFormScreen::_inCard(QWidget *content)
{
    return new BvCard(content, QMargins(AppMetrics::space12, AppMetrics::space8,
                                        AppMetrics::space12, AppMetrics::space8));
}

// Hands the check box back through `box`, which must not be null, and connects nothing; the caller
// adds a handler. The second line is made when there is a text for it or when the caller asks for
// its label, as the age row does to fill it later.
QWidget *PersonaFormScreen::_switchTile(const QString &title, const QString &subtitle,
                                        QCheckBox **box, StyledLabel **subtitleLabel)
{
    auto *tile = new QWidget;
    auto *h = new QHBoxLayout(tile);
    h->setContentsMargins(0, AppMetrics::space4, 0, AppMetrics::space4);
    h->setSpacing(AppMetrics::space12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(AppMetrics::space2);
    auto *t = new StyledLabel(
        title, [](const Palette &p) { return AppText::style(TextRole::TitleMedium, p); }, 0);
    texts->addWidget(t);
    if (!subtitle.isNull() || subtitleLabel) {
        auto *s = new StyledLabel(
            subtitle, [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); }, 0);
        texts->addWidget(s);
        if (subtitleLabel)
            *subtitleLabel = s;
    }
    h->addLayout(texts, 1);
    auto *check = new QCheckBox;
    check->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    check->setCursor(Qt::PointingHandCursor);
    check->setAccessibleName(title);
    h->addWidget(check, 0, Qt::AlignVCenter);
    *box = check;
    return tile;
}

// Pairs a list of options with a free text field, both working on the one text filed under `key`.
// Choosing an option writes its name into that text, so a save reads the field without knowing
// which of the two was used. `otro` is kept by the handler and by _opciones, so it must point to
// something that lives as long as the screen.
QWidget *PersonaFormScreen::_opcionField(const QString &key, const QString &label,
                                         const QStringList &opciones, bool *otro)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space8);
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("opcion_") + key);
    box->addItems(opciones);
    box->setPlaceholderText(label);
    // No row is chosen at first, which lets the placeholder show.
    box->setCurrentIndex(-1);
    v->addWidget(_labeled(label, box));
    BvTextField *cual = new BvTextField(QStringLiteral("¿Cuál?"));
    cual->setObjectName(QStringLiteral("cual_") + key);
    // "¿Cuál?" edits the same text as the option.
    _fields[key] = cual;
    v->addWidget(cual);
    // _refreshOpciones goes through these entries to set each list and to show or hide its free
    // text.
    _opciones.append({key, opciones, otro, box, cual});
    connect(box, &QComboBox::activated, this, [this, key, opciones, otro, box](int i) {
        const QString chosen = box->itemText(i);
        const QString text = _t(key);
        if (chosen == QLatin1String("Otro")) {
            // Choosing "Otro" clears a text that names a listed option, so the free field starts
            // empty. A text outside the list is already a free one and stays.
            const bool matched = matchOpcion(opciones, text).has_value();
            *otro = true;
            if (matched)
                _setText(key, {});
        } else {
            *otro = false;
            _setText(key, chosen);
        }
        _refresh();
    });
    return w;
}

QWidget *PersonaFormScreen::_buildTipoIdDropdown()
{
    _tipoIdBox = new QComboBox;
    _tipoIdBox->setObjectName(QStringLiteral("tipoIdentificacion"));
    _tipoIdBox->addItem(kSelecciona);
    _tipoIdBox->addItems(kTiposIdentificacion);
    // `activated` comes from the user's choice and not from setCurrentIndex, so the selections
    // that _refresh makes do not count as touched.
    connect(_tipoIdBox, &QComboBox::activated, this, [this](int i) {
        _tipoIdSel = i <= 0 ? std::nullopt : std::optional(_tipoIdBox->itemText(i));
        _tocados.insert(QStringLiteral("tipo_identificacion"));
    });
    return _labeled(QStringLiteral("Tipo de identificación"), _tipoIdBox);
}

QWidget *PersonaFormScreen::_buildPaisDropdown()
{
    _paisBox = new QComboBox;
    _paisBox->setObjectName(QStringLiteral("pais"));
    _paisBox->addItem(kSelecciona);
    _paisBox->addItems(kPaises);
    connect(_paisBox, &QComboBox::activated, this, [this](int i) {
        _paisSel = i <= 0 ? std::nullopt : std::optional(_paisBox->itemText(i));
        _tocados.insert(QStringLiteral("pais_nacionalidad"));
    });
    return _labeled(QStringLiteral("País de nacionalidad"), _paisBox);
}

QWidget *PersonaFormScreen::_buildDispTiempoDropdown()
{
    _dispBox = new QComboBox;
    _dispBox->setObjectName(QStringLiteral("disponibilidadTiempo"));
    _dispBox->addItem(kSelecciona);
    // The label is what the user sees, and the value stored as data is what the record and the
    // save use.
    for (const auto &o : kDisponibilidadTiempo)
        _dispBox->addItem(o.etiqueta, o.valor);
    connect(_dispBox, &QComboBox::activated, this, [this](int i) {
        _dispTiempoSel = i <= 0 ? std::nullopt : std::optional(_dispBox->itemData(i).toString());
        _tocados.insert(QStringLiteral("disponibilidad_tiempo"));
    });
    return _labeled(QStringLiteral("Disponibilidad de tiempo"), _dispBox);
}

QWidget *PersonaFormScreen::_buildDatePicker()
{
    _fechaButton = new QPushButton;
    _fechaButton->setObjectName(QStringLiteral("fechaNacimiento"));
    _fechaButton->setCursor(Qt::PointingHandCursor);
    _fechaButton->setFixedHeight(AppMetrics::fieldHeight);
    auto *h = new QHBoxLayout(_fechaButton);
    h->setContentsMargins(AppMetrics::fieldPadding, 0, AppMetrics::fieldPadding, 0);
    _fechaText = new QLabel;
    _fechaText->setObjectName(QStringLiteral("fechaTexto"));
    _fechaText->setTextFormat(Qt::PlainText);
    // Lets the mouse pass through the label to the button beneath it.
    _fechaText->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(_fechaText, 1);
    auto *icon = new QLabel;
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(icon);
    // One function sets the colours, both now and at each theme change. The connection below has
    // the button as its context, so it ends with the button.
    const auto estilo = [this, icon] {
        const Palette &p = AppTheme::of(this);
        _fechaButton->setStyleSheet(estiloCajaFecha(p));
        _fechaText->setStyleSheet(estiloTextoFecha(p, _fechaNacimiento.has_value()));
        icon->setPixmap(AppIcons::icon(QStringLiteral("event"), p.muted)
                            .pixmap(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    };
    estilo();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, _fechaButton, estilo);
    connect(_fechaButton, &QPushButton::clicked, this, [this] { _abrirCalendario(); });
    return _labeled(QStringLiteral("Fecha de nacimiento"), _fechaButton);
}

QWidget *PersonaFormScreen::_buildIdiomasChips()
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space8);
    v->addWidget(new StyledLabel(
        QStringLiteral("Idiomas"),
        [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted, 500); }, 1));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, AppMetrics::space8, AppMetrics::space8);
    for (const QString &idioma : kIdiomas) {
        auto *chip = new IdiomaChip(idioma);
        chip->setObjectName(QStringLiteral("chip_") + idioma);
        // A click changes the set first and the joined text after it. _refresh looks up the chip's
        // own text in the set, so that text must be the language's name.
        connect(chip, &QPushButton::clicked, this, [this, idioma](bool on) {
            if (on)
                _idiomasElegidos.insert(idioma);
            else
                _idiomasElegidos.remove(idioma);
            _syncIdiomas();
            _refresh();
        });
        flow->addWidget(chip);
        _chips.append(chip);
    }
    v->addWidget(chips);
    return w;
}

// Built once; _refresh shows or hides it and fills its text from _error.
QWidget *PersonaFormScreen::_buildErrorBanner()
{
    const Palette &p = AppTheme::of(this);
    auto *box = new BannerBox;
    box->setObjectName(QStringLiteral("errorBanner"));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(AppMetrics::space12, AppMetrics::space12, AppMetrics::space8,
                          AppMetrics::space12);
    h->setSpacing(AppMetrics::space10);
    auto *icon = new QLabel;
    icon->setPixmap(AppIcons::icon(QStringLiteral("error"), p.error).pixmap(20, 20));
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(AppMetrics::space4);
    texts->addWidget(new StyledLabel(
        QStringLiteral("No se pudo guardar"),
        [](const Palette &pal) { return AppText::inter(AppTextSize::item, pal.error, 700); }, 1));
    auto *text = new StyledLabel(
        QString(), [](const Palette &pal) { return AppText::inter(AppTextSize::meta, pal.error); },
        0);
    text->setObjectName(QStringLiteral("errorText"));
    _bannerText = text;
    texts->addWidget(text);
    h->addLayout(texts, 1);
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("errorClose"));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(AppIcons::icon(QStringLiteral("close"), p.error));
    // The error itself is cleared, since a box that was merely hidden would come back at the next
    // _refresh.
    connect(close, &QToolButton::clicked, this, [this] {
        _error.reset();
        _refresh();
    });
    h->addWidget(close, 0, Qt::AlignTop);
    return box;
}

// Creates the widgets once, without record values, which come later from _populate and _refresh.
// The field map and the widget pointers are filled here, so the constructor calls it before
// anything is loaded.
void PersonaFormScreen::_build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(56);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    row->setSpacing(AppMetrics::space12);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setCursor(Qt::PointingHandCursor);
    const auto iconoAtras = [back] {
        back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), AppTheme::of(back).foreground));
    };
    iconoAtras();
    // The icon's colour is part of its image, so the image is made again when the theme changes.
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, back, iconoAtras);
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::of(this))
            nav->maybePop();
    });
    row->addWidget(back);
    _titleLabel =
        new QLabel(_isEdit() ? QStringLiteral("Editar persona") : QStringLiteral("Nueva persona"));
    _titleLabel->setObjectName(QStringLiteral("appBarTitle"));
    _titleLabel->setTextFormat(Qt::PlainText);
    AppText::setRole(_titleLabel, TextRole::AppBarTitle);
    row->addWidget(_titleLabel, 1);
    _topSave = new QPushButton(QStringLiteral("Guardar"));
    _topSave->setObjectName(QStringLiteral("topSave"));
    AppTheme::setButtonVariant(_topSave, ButtonVariant::Text);
    _topSave->setCursor(Qt::PointingHandCursor);
    connect(_topSave, &QPushButton::clicked, this, [this] { _save(); });
    row->addWidget(_topSave);
    auto *spinner = new Spinner(20, 2);
    spinner->setObjectName(QStringLiteral("topProgress"));
    _topProgress = spinner;
    row->addWidget(spinner);
    layout->addWidget(bar);

    // The order of the pages is fixed: 0 is the spinner, 1 the form and 2 the failed load.
    // _refresh picks them by these numbers.
    _stack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *lv = new QVBoxLayout(loading);
    auto *big = new Spinner(36, 3);
    big->setObjectName(QStringLiteral("fullProgress"));
    lv->addWidget(big, 0, Qt::AlignCenter);
    _stack->addWidget(loading);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *centre = new QHBoxLayout(page);
    centre->setContentsMargins(AppMetrics::space16, AppMetrics::space8, AppMetrics::space16,
                               AppMetrics::space32);
    auto *column = new QWidget;
    column->setMaximumWidth(kMaxColumn);
    // The column takes the width up to kMaxColumn and the two stretches share the rest. With 1000
    // pixels between the margins, the column has 720 and each side 140.
    centre->addStretch(0);
    centre->addWidget(column, 1, Qt::AlignTop);
    centre->addStretch(0);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space12);

    _banner = _buildErrorBanner();
    v->addWidget(_banner);

    // The labels hold accented letters and are read as UTF-8; the keys are plain ASCII.
    const auto F = [this](const char *key, const char *label, bool tel = false) {
        return _field(QString::fromLatin1(key), QString::fromUtf8(label), tel);
    };

    v->addWidget(_sectionTitle(QStringLiteral("Datos básicos")));
    v->addWidget(F("nombres", "Nombres"));
    v->addWidget(F("apellidos", "Apellidos"));
    v->addWidget(_buildDatePicker());

    v->addWidget(_sectionTitle(QStringLiteral("Identificación")));
    v->addWidget(_buildTipoIdDropdown());
    v->addWidget(F("numero_identificacion", "Número de identificación"));
    v->addWidget(_buildPaisDropdown());
    v->addWidget(F("ciudad", "Ciudad"));

    v->addWidget(_sectionTitle(QStringLiteral("Contacto")));
    v->addWidget(F("correo", "Correo"));
    v->addWidget(F("telefono", "Teléfono", true));
    v->addWidget(_buildIdiomasChips());
    v->addWidget(F("otro_idioma", "Otro idioma (opcional)"));

    v->addWidget(_sectionTitle(QStringLiteral("Roles")));
    {
        auto *roles = new QWidget;
        auto *rv = new QVBoxLayout(roles);
        rv->setContentsMargins(0, 0, 0, 0);
        rv->addWidget(_switchTile(QStringLiteral("Estudiante"), QString(), &_estudianteBox));
        rv->addWidget(new BvDivider);
        rv->addWidget(_switchTile(QStringLiteral("Modelo"), QString(), &_modeloBox));
        v->addWidget(_inCard(roles));
        // The check boxes exist once _switchTile has filled the pointers, so their names and
        // handlers come after it.
        _estudianteBox->setObjectName(QStringLiteral("switchEstudiante"));
        _modeloBox->setObjectName(QStringLiteral("switchModelo"));
        connect(_estudianteBox, &QCheckBox::clicked, this, [this](bool on) {
            _estudiante = on;
            _tocados.insert(QStringLiteral("grupo_id"));
            // A click in either direction drops the group, so turning the switch off and on again
            // does not bring it back.
            _grupo.reset();
            _refresh();
        });
        connect(_modeloBox, &QCheckBox::clicked, this, [this](bool on) {
            _modelo = on;
            _refresh();
        });

        auto *grupo = new QWidget;
        auto *gv = new QVBoxLayout(grupo);
        gv->setContentsMargins(0, 0, 0, 0);
        _grupoBox = new QComboBox;
        _grupoBox->setObjectName(QStringLiteral("grupo"));
        // _refreshGrupos casts the model back to this type without a check and uses its items to
        // disable a single row, so the list must keep a QStandardItemModel.
        _grupoBox->setModel(new QStandardItemModel(_grupoBox));
        connect(_grupoBox, &QComboBox::activated, this, [this](int i) {
            const QVariant g = _grupoBox->itemData(i);
            // The "Sin grupo" row carries no data and therefore means no group.
            _grupo = g.isValid() ? std::optional(g.toInt()) : std::nullopt;
            _tocados.insert(QStringLiteral("grupo_id"));
        });
        gv->addWidget(_labeled(QStringLiteral("Grupo"), _grupoBox));
        auto *gp = new Spinner(20, 2);
        gp->setObjectName(QStringLiteral("grupoProgress"));
        _grupoProgress = gp;
        gv->addWidget(gp, 0, Qt::AlignLeft);
        _grupoCard = _inCard(grupo);
        v->addWidget(_grupoCard);
    }

    v->addWidget(_sectionTitle(QStringLiteral("Medidas físicas")));
    v->addWidget(_pair(F("estatura", "Estatura (cm)"), F("peso", "Peso (kg)")));
    v->addWidget(_pair(F("talla_camisa", "Talla camisa"), F("talla_pantalon", "Talla pantalón")));
    v->addWidget(
        _pair(F("talla_calzado", "Talla calzado"), F("talla_ropa_interior", "Ropa interior")));
    v->addWidget(_pair(F("talla_pecho", "Pecho"), F("talla_cintura", "Cintura (cm)")));
    v->addWidget(F("talla_cadera", "Cadera (cm)"));
    // A hint for input methods such as on-screen keyboards; it does not check what is typed on a
    // real one.
    for (const char *num : {"estatura", "peso", "talla_cintura", "talla_cadera"})
        _ctrl(QString::fromLatin1(num))->setInputMethodHints(Qt::ImhFormattedNumbersOnly);

    v->addWidget(_sectionTitle(QStringLiteral("Características")));
    v->addWidget(_opcionField(QStringLiteral("color_ojos"), QStringLiteral("Color de ojos"),
                              kColoresOjos, &_otroOjos));
    v->addWidget(_opcionField(QStringLiteral("color_cabello"), QStringLiteral("Color de cabello"),
                              kColoresCabello, &_otroCabello));
    v->addWidget(_opcionField(QStringLiteral("tono_piel"), QStringLiteral("Tono de piel"),
                              kTonosPiel, &_otroPiel));

    v->addWidget(_sectionTitle(QStringLiteral("Disponibilidad")));
    v->addWidget(_buildDispTiempoDropdown());
    v->addWidget(
        _inCard(_switchTile(QStringLiteral("Disponible para viajar"), QString(), &_viajarBox)));
    _viajarBox->setObjectName(QStringLiteral("switchViajar"));
    connect(_viajarBox, &QCheckBox::clicked, this, [this](bool on) {
        _disponibleViajar = on;
        _tocados.insert(QStringLiteral("disponibilidad_viajar"));
    });

    v->addWidget(_sectionTitle(QStringLiteral("Salud")));
    v->addWidget(_switchTile(QStringLiteral("¿Tiene restricciones alimentarias?"), QString(),
                             &_restriccionesBox));
    _restriccionesBox->setObjectName(QStringLiteral("switchRestricciones"));
    BvTextField *restricciones = F("restricciones_alimentarias", "¿Cuál restricción?");
    restricciones->setMaxLines(2);
    _restriccionesField = restricciones;
    v->addWidget(_restriccionesField);
    v->addWidget(_switchTile(QStringLiteral("¿Tiene alergias?"), QString(), &_alergiasBox));
    _alergiasBox->setObjectName(QStringLiteral("switchAlergias"));
    BvTextField *alergias = F("alergias", "¿Cuál alergia?");
    alergias->setMaxLines(2);
    _alergiasField = alergias;
    v->addWidget(_alergiasField);
    // Turning the switch off hides the field but leaves its words, so turning it on again brings
    // them back.
    connect(_restriccionesBox, &QCheckBox::clicked, this, [this](bool on) {
        _tieneRestricciones = on;
        _refresh();
    });
    connect(_alergiasBox, &QCheckBox::clicked, this, [this](bool on) {
        _tieneAlergias = on;
        _refresh();
    });

    v->addWidget(_sectionTitle(QStringLiteral("Redes sociales")));
    v->addWidget(F("instagram", "Instagram"));
    v->addWidget(F("tiktok", "TikTok"));
    v->addWidget(F("book_url", "Book URL"));
    _ctrl(QStringLiteral("book_url"))->setInputMethodHints(Qt::ImhUrlCharactersOnly);

    v->addWidget(_sectionTitle(QStringLiteral("División (sitio web)")));
    _divisionBox = new QComboBox;
    _divisionBox->setObjectName(QStringLiteral("division"));
    _divisionBox->addItems(kDivisiones);
    // This list has no prompt row, so having no division means index -1, which shows the
    // placeholder.
    _divisionBox->setPlaceholderText(QStringLiteral("Sin división"));
    connect(_divisionBox, &QComboBox::activated, this, [this](int i) {
        const QString d = _divisionBox->itemText(i);
        _division = d.isEmpty() ? QStringLiteral("Mujer") : d;
        _tocados.insert(QStringLiteral("division"));
    });
    v->addWidget(_inCard(_labeled(QStringLiteral("División"), _divisionBox)));
    v->addWidget(_inCard(_switchTile(QStringLiteral("New Face"),
                                     QStringLiteral("Mostrar como rostro nuevo en el roster del "
                                                    "sitio web"),
                                     &_newFaceBox)));
    _newFaceBox->setObjectName(QStringLiteral("switchNewFace"));
    // No refresh is needed, since no other widget depends on this value.
    connect(_newFaceBox, &QCheckBox::clicked, this, [this](bool on) { _newFace = on; });

    v->addWidget(_sectionTitle(QStringLiteral("Edad")));
    v->addWidget(_inCard(
        _switchTile(QStringLiteral("Es menor de edad"), QString(), &_menorBox, &_menorSubtitle)));
    _menorBox->setObjectName(QStringLiteral("switchMenor"));
    _menorSubtitle->setObjectName(QStringLiteral("menorSubtitle"));
    // Works while there is no birth date, because _refresh disables the box when there is one. The
    // refresh then shows or hides the guardian section.
    connect(_menorBox, &QCheckBox::clicked, this, [this](bool on) {
        _menor = on;
        _refresh();
    });

    // A widget of its own lets the title and the guardian's fields appear and disappear together.
    _acudienteSection = new QWidget;
    {
        auto *av = new QVBoxLayout(_acudienteSection);
        av->setContentsMargins(0, 0, 0, 0);
        av->setSpacing(AppMetrics::space12);
        av->addWidget(_sectionTitle(QStringLiteral("Acudiente")));
        av->addWidget(F("acudiente.nombre", "Nombre del acudiente"));
        av->addWidget(F("acudiente.telefono", "Teléfono", true));
        av->addWidget(F("acudiente.correo", "Correo"));
    }
    v->addWidget(_acudienteSection);

    v->addWidget(_sectionTitle(QStringLiteral("Contacto de emergencia")));
    v->addWidget(F("emergencia.nombre", "Nombre"));
    v->addWidget(_opcionField(QStringLiteral("emergencia.parentesco"), QStringLiteral("Parentesco"),
                              kParentescos, &_otroParentesco));
    v->addWidget(F("emergencia.telefono", "Teléfono", true));

    _footSave = new QPushButton(_isEdit() ? QStringLiteral("Guardar cambios")
                                          : QStringLiteral("Crear persona"));
    _footSave->setObjectName(QStringLiteral("footSave"));
    AppTheme::setButtonVariant(_footSave, ButtonVariant::Filled);
    _footSave->setCursor(Qt::PointingHandCursor);
    connect(_footSave, &QPushButton::clicked, this, [this] { _save(); });
    v->addSpacing(AppMetrics::space24);
    v->addWidget(_footSave);
    v->addStretch(1);

    scroll->setWidget(page);
    _stack->addWidget(scroll);

    _fallaPage = new QWidget;
    _fallaPage->setObjectName(QStringLiteral("fallaPage"));
    auto *fv = new QVBoxLayout(_fallaPage);
    fv->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                           AppMetrics::space16);
    fv->addStretch(1);
    fv->addStretch(1);
    _stack->addWidget(_fallaPage);
    layout->addWidget(_stack, 1);
}

// Sets each option list from the text under its key. The `otro` flag comes first: it keeps "Otro"
// selected while its text is empty or happens to name an option. Without the flag, an empty text
// selects nothing, and a text outside the list shows as "Otro" with the free field open.
void PersonaFormScreen::_refreshOpciones()
{
    for (const Opcion &o : _opciones) {
        const QString text = _t(o.key);
        QString shown;
        if (*o.otro)
            shown = QStringLiteral("Otro");
        else if (const auto m = matchOpcion(o.opciones, text))
            shown = *m;
        else if (!text.trimmed().isEmpty())
            shown = QStringLiteral("Otro");
        // The index in `opciones` is also the row, because the list was filled with just these
        // entries.
        o.box->setCurrentIndex(shown.isEmpty() ? -1 : int(o.opciones.indexOf(shown)));
        o.cual->setVisible(shown == QLatin1String("Otro"));
    }
}

// Rebuilds the group list. Row 0 is "Sin grupo", a chosen group that is not on offer takes row 1,
// and the offered ones follow. With groups 3, 7 and 9 on offer and 7 chosen, the selected row is
// 2.
void PersonaFormScreen::_refreshGrupos()
{
    auto *model = static_cast<QStandardItemModel *>(_grupoBox->model());
    model->clear();
    auto *sin = new QStandardItem(QStringLiteral("Sin grupo"));
    model->appendRow(sin);
    int current = 0;
    bool offered = false;
    // A group whose id is no whole number gives an empty value here, which equals no chosen group.
    if (_grupo)
        for (const auto &g : _gruposOfrecidos)
            offered = offered || json::wholeNumber(g, "id") == *_grupo;
    if (_grupo && !offered) {
        // This name remains when no loaded group has the id, for instance "Grupo 7".
        QString nombre = QStringLiteral("Grupo %1").arg(*_grupo);
        for (const auto &g : _gruposTodos)
            if (json::wholeNumber(g, "id") == *_grupo)
                nombre = json::text(g, "nombre");
        auto *item = new QStandardItem(nombre + QStringLiteral(" (graduado)"));
        item->setData(*_grupo, Qt::UserRole);
        // A disabled row can be shown as the current one, but the user cannot pick it again after
        // another choice.
        item->setEnabled(false);
        QFont f = _grupoBox->font();
        f.setItalic(true);
        item->setFont(f);
        model->appendRow(item);
        current = 1;
    }
    for (const auto &g : _gruposOfrecidos) {
        auto *item = new QStandardItem(json::text(g, "nombre"));
        const auto id = json::wholeNumber(g, "id");
        if (id)
            item->setData(int(*id), Qt::UserRole);
        model->appendRow(item);
        // The row was just appended, so its index is the row count minus one.
        if (_grupo && id == *_grupo)
            current = model->rowCount() - 1;
    }
    _grupoBox->setCurrentIndex(current);
}

// Draws the form from its state and needs the widgets of _build. Setting check boxes and lists
// from here sends neither `clicked` nor `activated`, the signals their handlers use, so no handler
// runs again and nothing is marked as touched.
void PersonaFormScreen::_refresh()
{
    const Palette &pal = AppTheme::of(this);
    // A load under way wins over an earlier failure, so a retry shows the spinner.
    _stack->setCurrentIndex(_loadingFull ? 0 : _cargaFallida ? 2 : 1);
    _topSave->setVisible(!_saving && _puedeGuardar());
    _topProgress->setVisible(_saving);
    _footSave->setEnabled(!_saving);
    _footSave->setText(_saving     ? QString()
                       : _isEdit() ? QStringLiteral("Guardar cambios")
                                   : QStringLiteral("Crear persona"));
    _banner->setVisible(_error.has_value());
    _bannerText->setText(_error.value_or(QString()));
    // The new text may wrap to another height, so the layout is asked to measure the label again.
    _bannerText->updateGeometry();

    if (_fechaNacimiento) {
        // For 2001-03-12 this shows "12 marzo 2001", in Spanish whatever the system's language.
        _fechaText->setText(
            QLocale(QLocale::Spanish).toString(*_fechaNacimiento, QStringLiteral("d MMMM yyyy")));
    } else {
        _fechaText->setText(QStringLiteral("Toca para seleccionar"));
    }
    _fechaText->setStyleSheet(estiloTextoFecha(pal, _fechaNacimiento.has_value()));

    // The loaded value when no list holds it, and where the selection stands.
    const auto propio = [this](const char *key, const QStringList &lista) {
        // Taken from the loaded record and not from the current choice, so the user can pick
        // another value and still come back to the loaded one.
        const QString v = json::text(_cargado, key);
        return v.trimmed().isEmpty() || lista.contains(v) ? QString() : v;
    };
    const auto indexIn = [](const std::optional<QString> &sel, const QStringList &lista,
                            const QString &own, int first) {
        // `first` is the number of rows before the list: 1 with a prompt and 0 without. No choice
        // gives `first - 1`, which is the prompt's row 0 or the empty index -1.
        if (!sel)
            return first - 1;
        if (lista.contains(*sel))
            return int(lista.indexOf(*sel)) + first;
        // The own entry comes after the list: with five values and a prompt it is row 6, the index
        // at which selectIn puts it. A choice that is neither listed nor the loaded value shows as
        // none.
        return *sel == own ? int(lista.size()) + first : first - 1;
    };
    QStringList valoresDisp;
    for (const auto &o : kDisponibilidadTiempo)
        valoresDisp << o.valor;
    const QString tipoPropio = propio("tipo_identificacion", kTiposIdentificacion);
    // The count given to selectIn includes the prompt row, hence the + 1 here and its absence for
    // the division.
    selectIn(_tipoIdBox, int(kTiposIdentificacion.size()) + 1, tipoPropio,
             std::max(0, indexIn(_tipoIdSel, kTiposIdentificacion, tipoPropio, 1)));
    const QString paisPropio = propio("pais_nacionalidad", kPaises);
    selectIn(_paisBox, int(kPaises.size()) + 1, paisPropio,
             std::max(0, indexIn(_paisSel, kPaises, paisPropio, 1)));
    const QString dispPropio = propio("disponibilidad_tiempo", valoresDisp);
    selectIn(_dispBox, int(valoresDisp.size()) + 1, dispPropio,
             std::max(0, indexIn(_dispTiempoSel, valoresDisp, dispPropio, 1)));
    // Compared without outer spaces, as in _populate, so a listed division stored with spaces does
    // not appear a second time as an own entry.
    const QString divisionPropia = kDivisiones.contains(json::text(_cargado, "division").trimmed())
                                       ? QString()
                                       : propio("division", kDivisiones);
    selectIn(_divisionBox, int(kDivisiones.size()), divisionPropia,
             indexIn(_division.isEmpty() ? std::nullopt : std::optional(_division), kDivisiones,
                     divisionPropia, 0));

    _estudianteBox->setChecked(_estudiante);
    _modeloBox->setChecked(_modelo);
    _viajarBox->setChecked(_disponibleViajar);
    _restriccionesBox->setChecked(_tieneRestricciones);
    _alergiasBox->setChecked(_tieneAlergias);
    _restriccionesField->setVisible(_tieneRestricciones);
    _alergiasField->setVisible(_tieneAlergias);
    _newFaceBox->setChecked(_newFace);
    _menorBox->setChecked(_menor);
    // With a birth date the flag follows from the age; without one the user sets it by hand.
    _menorBox->setEnabled(!_fechaNacimiento);
    _menorSubtitle->setText(_fechaNacimiento
                                ? QStringLiteral("Automático: %1 años según su fecha de nacimiento")
                                      .arg(edadDe(*_fechaNacimiento))
                                : QStringLiteral("Elige la fecha de nacimiento y se marca solo"));
    _menorSubtitle->updateGeometry();
    _acudienteSection->setVisible(_menor);

    for (QPushButton *chip : _chips) {
        chip->setChecked(_idiomasElegidos.contains(chip->text()));
        chip->update();
    }
    _grupoCard->setVisible(_estudiante);
    _grupoProgress->setVisible(_loadingGrupos);
    // The list stays hidden while the groups are being fetched, and the spinner takes its place.
    _grupoBox->setVisible(!_loadingGrupos);
    _refreshGrupos();
    _refreshOpciones();
}

} // namespace brivana
