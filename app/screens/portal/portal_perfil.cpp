/*
 * Edits a person's record in one long form with a save bar that floats over it. _populate() turns
 * the JSON record into texts and member state, _snapshot() reduces both to a map, and
 * _checkDirty() compares that map with the one from the last fill or save to decide whether the
 * bar shows. Handlers of choices change the members first, then call _refresh(), which writes them
 * back into the widgets. _guardar() validates, tidies and posts the values. The text fields must
 * exist before _build() places them, and the widgets before _populate() fills them. Saving stays
 * off until a record has been loaded.
 */
#include "screens/portal/portal_perfil.h"

#include "screens/personas/form_widgets.h"
#include "screens/personas/persona_record.h"
#include "services/portal_auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/persona_opciones.h"
#include "widgets/bv_badge.h"
#include "widgets/bv_card.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_text_field.h"
#include "widgets/flow_layout.h"
#include "widgets/spinner.h"
#include "widgets/styled_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brivana {

namespace {

// These bases go to normalizarRed(), which _guardar() applies to the two social fields just before
// a save.
const QString kInstagramBase = QStringLiteral("https://www.instagram.com/");
const QString kTiktokBase = QStringLiteral("https://www.tiktok.com/@");
// Height of the two buttons in the save bar.
constexpr int kBarHeight = 46;
// Bottom margin of the scrolled page. The bar floats over the page and takes no room in its
// layout, so without this margin it would cover the last fields.
constexpr int kBarRoom = 120;

// Each key gets a text field in the constructor and an entry in _snapshot(). A key used with _t(),
// _set(), _field() or _select() has to be listed here, because those look it up without handling a
// miss.
const QStringList kKeys = {"nombres",
                           "apellidos",
                           "telefono",
                           "ciudad",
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
                           "restricciones_texto",
                           "alergias_texto",
                           "instagram",
                           "tiktok",
                           "pais_otro",
                           "ojos_otro",
                           "cabello_otro",
                           "piel_otro",
                           "idiomas_otro",
                           "acudiente_nombre",
                           "acudiente_telefono",
                           "acudiente_correo",
                           "emergencia_nombre",
                           "emergencia_parentesco_otro",
                           "emergencia_telefono"};

// The label of each controller's field ("idiomas" has no field of its own).
const std::map<QString, QString> kLabels = {{"nombres", "Nombres"},
                                            {"apellidos", "Apellidos"},
                                            {"telefono", "Teléfono"},
                                            {"ciudad", "Ciudad"},
                                            {"estatura", "Estatura (m)"},
                                            {"peso", "Peso (kg)"},
                                            {"talla_camisa", "Talla camisa"},
                                            {"talla_pantalon", "Talla pantalón"},
                                            {"talla_calzado", "Talla calzado"},
                                            {"talla_ropa_interior", "Talla ropa interior"},
                                            {"talla_pecho", "Pecho (cm)"},
                                            {"talla_cintura", "Cintura (cm)"},
                                            {"talla_cadera", "Cadera (cm)"},
                                            {"restricciones_texto", "¿Cuál restricción?"},
                                            {"alergias_texto", "¿Cuál alergia?"},
                                            {"instagram", "Instagram"},
                                            {"tiktok", "TikTok"},
                                            {"pais_otro", "¿Cuál país?"},
                                            {"ojos_otro", "¿Cuál?"},
                                            {"cabello_otro", "¿Cuál?"},
                                            {"piel_otro", "¿Cuál?"},
                                            {"idiomas_otro", "Otro idioma (opcional)"},
                                            {"acudiente_nombre", "Nombre del acudiente"},
                                            {"acudiente_telefono", "Teléfono del acudiente"},
                                            {"acudiente_correo", "Correo del acudiente"},
                                            {"emergencia_nombre", "Nombre del contacto"},
                                            {"emergencia_parentesco_otro", "¿Cuál?"},
                                            {"emergencia_telefono", "Teléfono de emergencia"}};

// Texts that _populate() copies unchanged from the record's key of the same name. The other keys
// need formatting or splitting, or come from a nested object or from a choice's free text.
const QStringList kPlainKeys = {"nombres",       "apellidos",           "telefono",
                                "ciudad",        "talla_camisa",        "talla_pantalon",
                                "talla_calzado", "talla_ropa_interior", "talla_pecho",
                                "talla_cintura", "talla_cadera",        "instagram",
                                "tiktok"};

// Stored answers that mean "nothing to declare". They are compared after plano(), so entries here
// must be lower case and without accents.
const QStringList kSinNada = {"no", "ninguna", "ninguno", "n/a"};

// Lower case, trimmed and with the Spanish accents removed, for comparing only: " Ningúna "
// becomes "ninguna". The two strings are read in parallel, so a letter added to one needs its
// partner at the same place in the other.
QString plano(const QString &s)
{
    QString t = s.toLower().trimmed();
    static const QString from = QStringLiteral("áéíóúñ");
    static const QString to = QStringLiteral("aeioun");
    for (int i = 0; i < from.size(); ++i)
        t.replace(from[i], to[i]);
    return t;
}

// One or the text "1"; `conTrue` also takes a JSON true.
bool esUno(const json::Object &o, std::string_view key, bool conTrue)
{
    // A missing key counts as off. The number may have been parsed as signed, unsigned or
    // floating, so each kind is tested by itself; a type left out would silently read as off.
    const auto *v = o.if_contains(key);
    if (!v)
        return false;
    if (v->is_int64())
        return v->get_int64() == 1;
    if (v->is_uint64())
        return v->get_uint64() == 1;
    if (v->is_double())
        return v->get_double() == 1.0;
    if (v->is_bool())
        return conTrue && v->get_bool();
    // The text must be exactly "1": "true", "01" or " 1" count as off, and so do null, arrays and
    // objects.
    return v->is_string() && v->get_string() == "1";
}

// Gives a copy, and an empty object when the key is missing or holds something else, so that
// _populate() can read the nested contacts without a test.
json::Object mapa(const json::Object &o, std::string_view key)
{
    const auto *v = o.if_contains(key);
    return v && v->is_object() ? v->get_object() : json::Object();
}

// The short gold bar before a section title.
class GoldBar : public QWidget {
public:
    GoldBar() { setFixedSize(18, 2); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), AppTheme::of(this).gold);
    }
};

// The floating save bar: a surface panel with a thin gold border over a soft shadow, drawn in
// the room it keeps around the panel.
class BarraGuardar : public QWidget {
public:
    // Room kept on each side of the panel for its shadow. _placeBar() uses the same value to place
    // the visible panel and not the widget's outer edge.
    static constexpr int kSombra = AppMetrics::space8;

    explicit BarraGuardar(QWidget *content)
    {
        auto *l = new QVBoxLayout(this);
        // The content keeps clear of the shadow's room first and of the panel's inner padding
        // after that.
        const int m = kSombra + AppMetrics::space12;
        l->setContentsMargins(m, m, m, m);
        l->addWidget(content);
        // The bar is painted by hand, so it asks for its own repaint when the palette changes.
        connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        const QRectF panel = QRectF(rect()).adjusted(kSombra, kSombra, -kSombra, -kSombra);
        const qreal r = AppMetrics::cardRadius;
        p.setPen(Qt::NoPen);
        // Rings that fade outwards, a little lower than the panel.
        for (int i = kSombra; i >= 1; --i) {
            // Drawn from the outside in, so the rings pile up towards the panel. With kSombra at
            // 8, the outermost (i = 8) has an opacity of 0.3 * (1 - 8/9), about 0.03, and the
            // innermost about 0.27.
            p.setBrush(AppTheme::withOpacity(pal.shadow, 0.3 * (1 - qreal(i) / (kSombra + 1))));
            // Each ring is shifted down by 2, but its lower edge is held at kSombra, where the
            // widget ends: for i = 8 the bottom grows by 8 and not by 10. The corner radius grows
            // with the ring, so the curves stay parallel.
            p.drawRoundedRect(panel.adjusted(-i, -i + 2, i, std::min(i + 2, kSombra)), r + i,
                              r + i);
        }
        p.setBrush(pal.surface);
        p.setPen(QPen(pal.gold, 1));
        // Half a pixel inwards puts the 1 px border on pixel centres, so it is drawn sharp and
        // stays inside the panel.
        p.drawRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    }
};

// The header's initial in a gold-ringed disc.
class Inicial : public QWidget {
public:
    explicit Inicial(const QString &letra)
        : _letra(letra)
    {
        setFixedSize(64, 64);
    }
    QString letra() const { return _letra; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Palette &pal = AppTheme::of(this);
        p.setPen(QPen(AppTheme::withOpacity(pal.gold, AppOpacity::ring), 1.5));
        p.setBrush(AppTheme::withOpacity(pal.gold, pal.isDark() ? AppOpacity::tintDisc
                                                                : AppOpacity::tintBadge));
        // The inset is half of the 1.5 px pen; without it the ring would be cut off at the
        // widget's edges.
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
        p.setFont(AppText::display(pal.gold, AppTextSize::initials).font());
        p.setPen(pal.gold);
        p.drawText(rect(), Qt::AlignCenter, _letra);
    }

private:
    QString _letra;
};

} // namespace

// Filters while the user types or pastes. It listens to textEdited, which setText() does not emit,
// so the correction below does not call the handler again, and texts set by the program pass
// unfiltered.
void soloTelefonoEn(QLineEdit *edit)
{
    // Letters and punctuation are dropped as they arrive, so a pasted number keeps its digits.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString &text) {
        // Digits, the plus sign and white space stay; anything else is removed.
        static const QRegularExpression fuera(QStringLiteral("[^0-9+\\s]"));
        QString limpio = text;
        limpio.remove(fuera);
        if (limpio == text)
            return;
        const int cursor = edit->cursorPosition();
        // Counts the characters removed before the cursor, so that it stays after the same digit.
        // For "300-1" with the cursor at 5, one character goes and the cursor lands at 4. It is
        // worked out before setText(), which moves the cursor to the end.
        const int quitados =
            int(text.left(cursor).size() - QString(text.left(cursor)).remove(fuera).size());
        edit->setText(limpio);
        edit->setCursorPosition(cursor - quitados);
    });
}

// Without a person the form is built but counts as not loaded, so it cannot be saved until
// setPersona() brings a record. An empty object that is passed in does count as loaded.
PortalPerfilScreen::PortalPerfilScreen(std::optional<json::Object> persona, OnSaved onSaved,
                                       QWidget *parent)
    : QWidget(parent)
    , _persona(persona.value_or(json::Object()))
    , _onSaved(std::move(onSaved))
    , _cargado(persona.has_value())
{
    setObjectName(QStringLiteral("portalPerfil"));
    // Ties a choice to its options and to the text field that takes over for "Otro". The leading
    // underscore of the name keeps its entry in _snapshot() apart from the text keys.
    const auto select = [](Select &s, const char *nombre, const QStringList &opciones,
                           const char *otroKey) {
        s.nombre = QString::fromLatin1(nombre);
        s.opciones = opciones;
        s.otroKey = QString::fromLatin1(otroKey);
    };
    select(_pais, "_pais", kPaises, "pais_otro");
    select(_ojos, "_ojos", kColoresOjos, "ojos_otro");
    select(_cabello, "_cabello", kColoresCabello, "cabello_otro");
    select(_piel, "_piel", kTonosPiel, "piel_otro");
    select(_parentesco, "_parentesco", kParentescos, "emergencia_parentesco_otro");
    for (const QString &k : kKeys) {
        const auto label = kLabels.find(k);
        auto *f = new BvTextField(label == kLabels.end() ? QString() : label->second);
        f->setObjectName(QStringLiteral("field_") + k);
        _controllers[k] = f;
        // Catches edits by the user and by the program alike; _populate() raises _filling to keep
        // its own writes out.
        connect(f->lineEdit(), &QLineEdit::textChanged, this, [this] { _checkDirty(); });
    }
    // The free text is one half of the combined "idiomas" value, so that value is joined again on
    // each change. Writing it fires its own textChanged, which checks for changes with the new
    // value in place.
    connect(control(QStringLiteral("idiomas_otro")), &QLineEdit::textChanged, this,
            [this] { _syncIdiomas(); });
    // Height and weight are tidied when the field loses the focus, not on each key, since a
    // half-typed number would be rewritten under the user's hands.
    control(QStringLiteral("estatura"))->installEventFilter(this);
    control(QStringLiteral("peso"))->installEventFilter(this);
    // The order counts: _buildFallo() adds to the layout that _build() creates, and _populate()
    // writes into widgets from both steps before it.
    _build();
    _buildFallo();
    _populate();
}

PortalPerfilScreen::~PortalPerfilScreen() = default;

// Gives null for an unknown key. _t() and _set() use the result without a test, so they may only
// be called with keys from kKeys.
QLineEdit *PortalPerfilScreen::control(const QString &key) const
{
    const auto it = _controllers.find(key);
    return it == _controllers.end() ? nullptr : it->second->lineEdit();
}

QString PortalPerfilScreen::_t(const QString &key) const
{
    return control(key)->text();
}

void PortalPerfilScreen::_set(const QString &key, const QString &value)
{
    // Leaves an equal text alone, because setText() would move the cursor to the end even though
    // nothing changes.
    if (control(key)->text() != value)
        control(key)->setText(value);
}

// The date, or "Toca para elegir" in the secondary colour when there is none.
void PortalPerfilScreen::_pintarFecha()
{
    // Spanish month names whatever the system's language is: 2005-03-09 shows as "9 marzo 2005".
    static const QLocale es(QLocale::Spanish);
    _fechaText->setText(_fechaNacimiento
                            ? es.toString(*_fechaNacimiento, QStringLiteral("d MMMM yyyy"))
                            : QStringLiteral("Toca para elegir"));
    // The muted colour is written into the style sheet as a value, so it has to be set again after
    // a theme change; estiloFecha in _build() does that.
    _fechaText->setStyleSheet(
        _fechaNacimiento
            ? QString()
            : QStringLiteral("color: %1;").arg(AppTheme::css(AppTheme::of(this).muted)));
}

// Watches three widgets: the date field, whose button must keep covering its box, and the height
// and weight fields, which are tidied on leaving. The events are passed on and not consumed.
bool PortalPerfilScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _fechaField && event->type() == QEvent::Resize)
        _fechaButton->setGeometry(_fechaField->boxRect());
    if (event->type() == QEvent::FocusOut) {
        if (watched == control(QStringLiteral("estatura")))
            _formatear(QStringLiteral("estatura"), &formatEstatura);
        else if (watched == control(QStringLiteral("peso")))
            _formatear(QStringLiteral("peso"), &formatPeso);
    }
    return QWidget::eventFilter(watched, event);
}

// Takes a new record and fills the form again, which drops edits not yet saved. It also brings the
// form back if the failure notice was showing.
void PortalPerfilScreen::setPersona(json::Object persona)
{
    _persona = std::move(persona);
    _cargado = true;
    _fallo->hide();
    _scroll->show();
    _populate();
}

void PortalPerfilScreen::setCargaFallida()
{
    // A record that is already shown stays usable: a later failed load must not replace the form,
    // and with it the user's edits, by the notice.
    if (_cargado)
        return;
    _scroll->hide();
    _fallo->show();
    _reintentarButton->setEnabled(true);
    _refresh();
}

// Runs the same callback as after a save, and does nothing when there is none. The button is off
// meanwhile, so that one retry runs at a time.
QCoro::Task<void> PortalPerfilScreen::_reintentar()
{
    if (!_onSaved)
        co_return;
    QPointer self(this);
    _reintentarButton->setEnabled(false);
    co_await _onSaved();
    // The callback may lead to this screen being replaced, so no member is touched before this
    // test.
    if (!self)
        co_return;
    _reintentarButton->setEnabled(true);
}

void PortalPerfilScreen::_populate()
{
    // Each _set() below may fire textChanged. Without the flag, a half-filled form would be
    // compared with the old baseline and the save bar would flicker in.
    _filling = true;
    const json::Object &p = _persona;
    for (const QString &k : kPlainKeys)
        _set(k, json::text(p, k.toStdString()));

    const IdiomasLeidos idiomas = leerIdiomas(json::text(p, "idiomas"));
    _idiomasSel = idiomas.elegidos;
    _set(QStringLiteral("idiomas_otro"), idiomas.otros.join(QStringLiteral(", ")));
    // Needed although idiomas_otro has a handler: when only the chosen chips differ, its text
    // stays the same and no signal comes, so "idiomas" would keep the value of the previous
    // record.
    _syncIdiomas();

    // Formatted before the baseline is taken below, so the tidying of a stored value does not
    // itself count as an edit.
    _set(QStringLiteral("estatura"), formatEstatura(json::text(p, "estatura")));
    _set(QStringLiteral("peso"), formatPeso(json::text(p, "peso")));
    // Only the first ten characters count, so "2005-03-09T00:00:00" reads as 2005-03-09. An empty
    // or unreadable date becomes no date.
    const QDate fecha = QDate::fromString(json::text(p, "fecha_nacimiento").left(10), Qt::ISODate);
    _fechaNacimiento = fecha.isValid() ? std::optional(fecha) : std::nullopt;

    // Three outcomes: a value that matches an option selects it, an empty one selects nothing, and
    // an unknown one selects "Otro" with the value as its free text. _valorSel() turns the last
    // case back into that text, so a save without edits keeps it.
    const auto opcion = [this](Select &s, const QString &v) {
        const auto m = matchOpcion(s.opciones, v);
        s.sel = m ? m : (v.isEmpty() ? std::nullopt : std::optional(QStringLiteral("Otro")));
        _set(s.otroKey, s.sel == QStringLiteral("Otro") ? v : QString());
    };
    opcion(_pais, json::text(p, "pais_nacionalidad"));
    opcion(_ojos, json::text(p, "color_ojos"));
    opcion(_cabello, json::text(p, "color_cabello"));
    opcion(_piel, json::text(p, "tono_piel"));
    // The record holds one text, the form a switch and a text. "N/A" becomes "n/a", which is in
    // kSinNada, so the switch is off and the text empty; "Maní" turns the switch on and keeps its
    // spelling.
    const auto salud = [this, &p](const char *key, const QString &textKey) {
        const QString v = json::text(p, key);
        const bool on = !v.isEmpty() && !kSinNada.contains(plano(v));
        _set(textKey, on ? v : QString());
        return on;
    };
    _conRestricciones = salud("restricciones_alimentarias", QStringLiteral("restricciones_texto"));
    _conAlergias = salud("alergias", QStringLiteral("alergias_texto"));
    // The raw value is kept because it may not be in the list, in which case nothing is selected.
    // camposGuardado() sends it back unless the user has picked something.
    _tiempoCargado = json::text(p, "disponibilidad_tiempo");
    _tiempoTocado = false;
    _tiempoSel = std::nullopt;
    for (const auto &o : kDisponibilidadTiempo)
        if (o.valor == _tiempoCargado)
            _tiempoSel = o.valor;
    // A stored JSON true counts as on, so that a save does not switch it off unasked.
    _viajar = esUno(p, "disponibilidad_viajar", true);

    const json::Object acudiente = mapa(p, "acudiente");
    _set(QStringLiteral("acudiente_nombre"), json::text(acudiente, "nombre"));
    _set(QStringLiteral("acudiente_telefono"), json::text(acudiente, "telefono"));
    _set(QStringLiteral("acudiente_correo"), json::text(acudiente, "correo"));
    const json::Object emergencia = mapa(p, "emergencia");
    _set(QStringLiteral("emergencia_nombre"), json::text(emergencia, "nombre"));
    _set(QStringLiteral("emergencia_telefono"), json::text(emergencia, "telefono"));
    opcion(_parentesco, json::text(emergencia, "parentesco"));

    // The card is made of fixed texts and badges, so it is replaced and not updated. On the first
    // call the pointer is null and the delete does nothing; destroying the widget also takes it
    // out of the layout.
    delete _headerCard;
    _headerCard = _header();
    _headerSlot->addWidget(_headerCard);
    _correo->setText(json::text(_persona, "correo"));

    // The baseline is taken from the filled widgets and not from the record, so what the form
    // changed in reading it (formats, trimming, "Otro") is not seen as an edit.
    _filling = false;
    _guardado = _snapshot();
    _dirty = false;
    _refresh();
}

// Joins the chosen chips and the free text into the hidden "idiomas" text, which is the one that
// is saved. To be called after either half has changed.
void PortalPerfilScreen::_syncIdiomas()
{
    _set(QStringLiteral("idiomas"), unirIdiomas(_idiomasSel, _t(QStringLiteral("idiomas_otro"))));
}

void PortalPerfilScreen::_formatear(const QString &key, QString (*formatter)(const QString &))
{
    reformatear(control(key), formatter);
}

// Everything that can be edited, as texts under unique keys. Texts are trimmed, so a space added
// at the end is no change. A new editable member has to be added here, or changing it will not
// bring up the save bar.
std::map<QString, QString> PortalPerfilScreen::_snapshot() const
{
    std::map<QString, QString> s;
    for (const QString &k : kKeys)
        s[k] = _t(k).trimmed();
    s[QStringLiteral("_fechaNac")] =
        _fechaNacimiento ? _fechaNacimiento->toString(Qt::ISODate) : QString();
    for (const Select *sel : {&_pais, &_ojos, &_cabello, &_piel, &_parentesco})
        s[sel->nombre] = sel->sel.value_or(QString());
    s[QStringLiteral("_dispTiempo")] = _tiempoSel.value_or(QString());
    const auto uno = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    s[QStringLiteral("_dispViajar")] = uno(_viajar);
    s[QStringLiteral("_rest")] = uno(_conRestricciones);
    s[QStringLiteral("_aler")] = uno(_conAlergias);
    return s;
}

void PortalPerfilScreen::_checkDirty()
{
    // While filling, the texts are partly old and partly new; _populate() takes its own baseline
    // at the end.
    if (_filling)
        return;
    // Compares values and keeps no history: "Ana" changed to "Anab" shows the bar, and deleting
    // the "b" hides it again.
    const auto now = _snapshot();
    bool dirty = false;
    for (const auto &[k, v] : now) {
        const auto it = _guardado.find(k);
        if (it == _guardado.end() || it->second != v) {
            dirty = true;
            break;
        }
    }
    // Typing leads here on each key, so the full refresh is kept for the moments when the answer
    // flips.
    if (dirty == _dirty)
        return;
    _dirty = dirty;
    _refresh();
}

// The date in the form wins over the stored flag, so the guardian's section appears or goes as
// soon as another date is picked. The flag counts only while there is no date.
bool PortalPerfilScreen::_esMenor() const
{
    if (_fechaNacimiento)
        return esMenorDeEdad(*_fechaNacimiento);
    return esUno(_persona, "es_menor_edad", true);
}

void PortalPerfilScreen::_snack(const QString &text)
{
    ui::showSnackBar(this, text);
}

// Fills the form again from the held record, which also takes a new baseline and so hides the bar.
void PortalPerfilScreen::_descartar()
{
    _populate();
    _snack(QStringLiteral("Cambios descartados"));
}

// An invalid date is ignored and the earlier one kept. The calendar's answer ends up here too.
void PortalPerfilScreen::elegirFechaNacimiento(const QDate &fecha)
{
    if (!fecha.isValid())
        return;
    _fechaNacimiento = fecha;
    // Called in addition to _checkDirty(), which refreshes only when the changed state flips; a
    // second date picked in an already changed form would otherwise not be drawn.
    _refresh();
    _checkDirty();
}

QCoro::Task<void> PortalPerfilScreen::_abrirCalendario()
{
    QPointer self(this);
    const QDate desde(1940, 1, 1);
    // Without a date the calendar opens on 1 January eighteen years back: in 2030 that is
    // 2012-01-01.
    const QDate inicial = _fechaNacimiento.value_or(QDate(QDate::currentDate().year() - 18, 1, 1));
    const std::optional<QDate> picked = co_await pedirFechaNacimiento(this, desde, inicial);
    // Either the screen has gone during the wait or the calendar was closed without a choice; both
    // leave the date alone.
    if (!self || !picked)
        co_return;
    elegirFechaNacimiento(*picked);
}

// The value to save for a choice: empty when nothing is selected, the trimmed free text for
// "Otro", else the option itself. The word "Otro" stands for the text field and is not sent as the
// selection.
QString PortalPerfilScreen::_valorSel(const Select &s) const
{
    if (!s.sel)
        return {};
    if (*s.sel == QLatin1String("Otro"))
        return _t(s.otroKey).trimmed();
    return *s.sel;
}

// Sends the form as a whole, not just the changes, so an emptied field goes out as an empty text.
// Values come from the trimmed fields and the members.
Fields PortalPerfilScreen::camposGuardado() const
{
    const auto t = [this](const char *k) { return _t(QString::fromLatin1(k)).trimmed(); };
    Fields f;
    const auto add = [&f](const char *k, const QString &v) {
        f.append({QString::fromLatin1(k), v});
    };
    add("nombres", t("nombres"));
    add("apellidos", t("apellidos"));
    add("telefono", t("telefono"));
    add("fecha_nacimiento",
        _fechaNacimiento ? _fechaNacimiento->toString(QStringLiteral("yyyy-MM-dd")) : QString());
    add("pais_nacionalidad", _valorSel(_pais));
    add("ciudad", t("ciudad"));
    add("idiomas", t("idiomas"));
    add("estatura", t("estatura"));
    add("peso", t("peso"));
    for (const char *k : {"talla_camisa", "talla_pantalon", "talla_calzado", "talla_ropa_interior",
                          "talla_pecho", "talla_cintura", "talla_cadera"})
        add(k, t(k));
    add("color_ojos", _valorSel(_ojos));
    add("color_cabello", _valorSel(_cabello));
    add("tono_piel", _valorSel(_piel));
    // The switch decides: turned off, an empty text is sent even if the hidden field still holds
    // one. The field keeps its text meanwhile, so turning the switch on again brings it back.
    add("restricciones_alimentarias", _conRestricciones ? t("restricciones_texto") : QString());
    add("alergias", _conAlergias ? t("alergias_texto") : QString());
    // A stored value outside the list goes back as it was unless another one was picked.
    add("disponibilidad_tiempo",
        _tiempoTocado || _tiempoSel ? _tiempoSel.value_or(QString()) : _tiempoCargado);
    add("disponibilidad_viajar", _viajar ? QStringLiteral("1") : QStringLiteral("0"));
    add("instagram", t("instagram"));
    add("tiktok", t("tiktok"));
    add("emergencia_nombre", t("emergencia_nombre"));
    add("emergencia_parentesco", _valorSel(_parentesco));
    add("emergencia_telefono", t("emergencia_telefono"));
    // For an adult the guardian's keys are left out altogether, which is not the same as sending
    // them empty. _guardar() asks for the guardian's name under the same condition.
    if (_esMenor()) {
        add("acudiente_nombre", t("acudiente_nombre"));
        add("acudiente_telefono", t("acudiente_telefono"));
        add("acudiente_correo", t("acudiente_correo"));
    }
    return f;
}

QCoro::Task<void> PortalPerfilScreen::_guardar()
{
    // Never over a record that was not loaded.
    if (_guardando || !_cargado)
        co_return;
    const auto t = [this](const char *k) { return _t(QString::fromLatin1(k)).trimmed(); };
    const bool menor = _esMenor();
    QString fallo;
    // The first failing check gives the one message shown. Details that are switched on but left
    // blank are refused, because they would be saved as an empty text, the same as switched off.
    if (t("nombres").isEmpty())
        fallo = QStringLiteral("El nombre es requerido");
    else if (menor && t("acudiente_nombre").isEmpty())
        fallo = QStringLiteral("Como eres menor de edad, necesitamos el nombre de tu acudiente");
    else if (menor && !t("acudiente_correo").isEmpty() && !esCorreoValido(t("acudiente_correo")))
        fallo = QStringLiteral("El correo del acudiente no es válido");
    else if (_conRestricciones && t("restricciones_texto").isEmpty())
        fallo = QStringLiteral("Cuéntanos cuál es tu restricción alimentaria");
    else if (_conAlergias && t("alergias_texto").isEmpty())
        fallo = QStringLiteral("Cuéntanos cuál es tu alergia");
    if (!fallo.isEmpty()) {
        _snack(fallo);
        // Sent here as well as after the reply, so whoever waits for the end of a save also hears
        // of one that validation stopped.
        emit guardadoTerminado();
        co_return;
    }
    // Written back into the fields before the values are collected, so the user sees what is sent
    // and the baseline taken after a save holds the same text.
    _set(QStringLiteral("instagram"),
         normalizarRed(_t(QStringLiteral("instagram")), kInstagramBase));
    _set(QStringLiteral("tiktok"), normalizarRed(_t(QStringLiteral("tiktok")), kTiktokBase));
    // The save can start while one of these fields still has the focus, in which case the tidying
    // on focus loss has not run.
    _formatear(QStringLiteral("estatura"), &formatEstatura);
    _formatear(QStringLiteral("peso"), &formatPeso);
    // Set before the wait: it makes a second call return at the top, and the refresh turns it into
    // disabled buttons and a spinner.
    _guardando = true;
    _refresh();

    QPointer self(this);
    const QString accion = QStringLiteral("perfil");
    const json::Object r = co_await PortalAuthService::instance().apiPost(accion, camposGuardado());
    // The screen may be closed while the request runs; the reply is then dropped without touching
    // a member.
    if (!self)
        co_return;
    _guardando = false;
    const bool ok = json::isTrue(r, "ok");
    if (ok) {
        _guardado = _snapshot();
        _dirty = false;
        // The picked value becomes the stored one. With nothing selected the earlier raw value
        // stays, so that it goes out again with the next save.
        _tiempoCargado = _tiempoSel.value_or(_tiempoCargado);
    }
    _refresh();
    QString msg = QStringLiteral("Perfil actualizado");
    if (!ok) {
        msg = json::text(r, "error");
        if (msg.isEmpty())
            msg = QStringLiteral("No se pudo guardar");
    }
    _snack(msg);
    emit guardadoTerminado();
    // Comes last, after the message and the signal, since the callback may replace this screen;
    // nothing of the object is used after the wait.
    if (ok && _onSaved)
        co_await _onSaved();
}

// ---------------------------------------------------------------------------------------------
// The form

QWidget *PortalPerfilScreen::_field(const QString &key, const QString &hint, bool soloTelefono)
{
    // Takes the field made in the constructor and does not create one. A widget has a single
    // parent, so each key may be placed only once in the form; an unknown key throws.
    BvTextField *f = _controllers.at(key);
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    // The gap below belongs to the wrapper, so fields can be stacked or paired without extra
    // spacing from the page.
    v->setContentsMargins(0, 0, 0, AppMetrics::space12);
    // The label rests where a hint would be drawn; the hint goes in the tooltip.
    if (!hint.isEmpty())
        f->setToolTip(hint);
    if (soloTelefono)
        soloTelefonoEn(f->lineEdit());
    v->addWidget(f);
    return w;
}

// A heading row: the gold bar, then the title, which takes the remaining width.
QWidget *PortalPerfilScreen::_section(const QString &title)
{
    auto *row = new QWidget;
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, AppMetrics::space12 + AppMetrics::space2, 0, AppMetrics::space12);
    h->setSpacing(AppMetrics::space10);
    auto *bar = new GoldBar;
    h->addWidget(bar, 0, Qt::AlignVCenter);
    h->addWidget(new StyledLabel(
                     title, [](const Palette &) { return AppText::overline(); }, 1),
                 1);
    return row;
}

QWidget *PortalPerfilScreen::_select(Select &s, const QString &label, const QString &otroLabel)
{
    Q_UNUSED(otroLabel);
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, AppMetrics::space12);
    v->setSpacing(AppMetrics::space10);
    auto *l = new StyledLabel(
        label, [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted, 500); }, 1);
    v->addWidget(l);
    s.box = new QComboBox;
    s.box->setObjectName(QStringLiteral("select") + s.nombre);
    s.box->setAccessibleName(label);
    s.box->addItems(s.opciones);
    // Seen only while the index is -1, which is what _refresh() sets when nothing is selected.
    s.box->setPlaceholderText(label);
    v->addWidget(s.box);
    // Placed right under the box; _refresh() shows it only while "Otro" is selected.
    s.otro = _controllers.at(s.otroKey);
    v->addWidget(s.otro);
    // The pointer leads to a member of this screen, so it stays valid for as long as the
    // connection does.
    Select *sp = &s;
    // activated comes only from a user's pick. _refresh() sets the index by program, which does
    // not emit it, so the two do not call each other in a circle.
    connect(s.box, &QComboBox::activated, this, [this, sp](int i) {
        sp->sel = sp->box->itemText(i);
        _refresh();
        _checkDirty();
    });
    return w;
}

QWidget *PortalPerfilScreen::_toggleConTexto(const QString &title, QCheckBox **box,
                                             const QString &key, const QString &label,
                                             QWidget **textField)
{
    Q_UNUSED(label);
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(AppMetrics::space6);
    // Places a switch beside its question with the text field below, and hands both back through
    // the pointers. The caller names and connects the switch, since each one drives a different
    // member.
    auto *row = new QHBoxLayout;
    row->addWidget(
        new StyledLabel(
            title,
            [](const Palette &p) { return AppText::inter(AppTextSize::field, p.foreground); }, 0),
        1);
    auto *check = new QCheckBox;
    check->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    check->setCursor(Qt::PointingHandCursor);
    check->setAccessibleName(title);
    row->addWidget(check, 0, Qt::AlignVCenter);
    v->addLayout(row);
    BvTextField *field = _controllers.at(key);
    field->setMaxLines(2);
    *textField = field;
    v->addWidget(field);
    v->addSpacing(AppMetrics::space6);
    *box = check;
    return w;
}

QWidget *PortalPerfilScreen::_header()
{
    const json::Object &p = _persona;
    const QString nombre =
        (json::text(p, "nombres") + QLatin1Char(' ') + json::text(p, "apellidos")).trimmed();
    auto *content = new QWidget;
    auto *h = new QHBoxLayout(content);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(AppMetrics::space16);
    // Takes the first letter of the trimmed full name, "ana" giving "A", and falls back to "B"
    // when the record has no name.
    auto *circulo = new Inicial(nombre.isEmpty() ? QStringLiteral("B") : nombre.left(1).toUpper());
    circulo->setObjectName(QStringLiteral("inicial"));
    const Palette &pal = AppTheme::of(this);
    const QColor gold = pal.gold;
    h->addWidget(circulo, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(AppMetrics::space4);
    col->addWidget(new StyledLabel(
        QStringLiteral("MI PERFIL"),
        [](const Palette &p) { return AppText::overline(p.gold, AppTextSize::overlineSmall); }, 1));
    auto *name = new StyledLabel(
        nombre.toUpper(),
        [](const Palette &p) { return AppText::display(p.foreground, AppTextSize::name, 1.2); }, 2);
    name->setObjectName(QStringLiteral("nombreCompleto"));
    col->addWidget(name);
    auto *badges = new QWidget;
    auto *flow = new FlowLayout(badges, 5, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    // Roles that are not texts are skipped, and a record without a list of roles simply shows no
    // such badges.
    if (const auto *roles = p.if_contains("roles"); roles && roles->is_array())
        for (const auto &r : roles->get_array())
            if (r.is_string()) {
                auto *badge = new BvBadge(
                    QString::fromUtf8(r.get_string().data(), qsizetype(r.get_string().size()))
                        .toUpper(),
                    AppTheme::withOpacity(gold, AppOpacity::tintIcon), pal.graduadoText);
                // The badge was given finished colours, so they are worked out again for the new
                // palette. The badge is the context object, so the connection ends when
                // _populate() deletes the card.
                connect(&AppTheme::notifier(), &ThemeNotifier::changed, badge, [badge] {
                    const Palette &now = AppTheme::of(badge);
                    badge->setColors(AppTheme::withOpacity(now.gold, AppOpacity::tintIcon),
                                     now.graduadoText);
                });
                flow->addWidget(badge);
            }
    if (const auto *g = p.if_contains("grupo"); g && g->is_object())
        flow->addWidget(new BvBadge(json::text(g->get_object(), "nombre")));
    col->addWidget(badges);
    h->addLayout(col, 1);
    auto *card = new BvCard(content, QMargins(20, 20, 20, 20));
    card->setObjectName(QStringLiteral("cabecera"));
    return card;
}

// Creates the widgets and their connections once; values come later from _populate() and
// _refresh(). The sections are added from top to bottom, and the save bar is kept out of the
// layout.
void PortalPerfilScreen::_build()
{
    auto *scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setObjectName(QStringLiteral("perfilScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("perfilPage"));
    scroll->setWidget(page);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16, kBarRoom);
    v->setSpacing(0);

    // Left empty here. _populate() puts the header card in and exchanges it with each record.
    _headerSlot = new QVBoxLayout;
    v->addLayout(_headerSlot);
    auto *correoRow = new QHBoxLayout;
    correoRow->setContentsMargins(AppMetrics::space4, AppMetrics::space12, AppMetrics::space4, 0);
    correoRow->setSpacing(AppMetrics::space8);
    auto *mail = new QLabel;
    mail->setObjectName(QStringLiteral("correoIcono"));
    // A pixmap has its colour baked in, so it is drawn anew for each theme.
    const auto iconoCorreo = [mail, this] {
        mail->setPixmap(
            AppIcons::icon(QStringLiteral("mail"), AppTheme::of(this).muted).pixmap(16, 16));
    };
    iconoCorreo();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, mail, iconoCorreo);
    correoRow->addWidget(mail);
    _correo = new QLabel;
    _correo->setObjectName(QStringLiteral("correo"));
    _correo->setFont(AppText::inter(AppTextSize::body).font());
    correoRow->addWidget(_correo, 1);
    correoRow->addWidget(new BvBadge(QStringLiteral("TU USUARIO")));
    v->addLayout(correoRow);

    v->addWidget(_section(QStringLiteral("DATOS PERSONALES")));
    v->addWidget(
        new PairRow(_field(QStringLiteral("nombres")), _field(QStringLiteral("apellidos")), 0));

    // The birth date in a field like the others, its label on the box's top border; the whole
    // box opens the calendar.
    _fechaField = new BvTextField(QStringLiteral("Fecha de nacimiento"));
    _fechaField->setObjectName(QStringLiteral("campoFecha"));
    _fechaText = _fechaField->lineEdit();
    _fechaText->setObjectName(QStringLiteral("fechaTexto"));
    // The field only displays the date: it takes neither typing nor focus, and the button laid
    // over it does the work for mouse and keyboard.
    _fechaText->setReadOnly(true);
    _fechaText->setFocusPolicy(Qt::NoFocus);
    auto *calIcon = new QToolButton;
    calIcon->setFocusPolicy(Qt::NoFocus);
    calIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    _fechaField->setTrailing(calIcon);
    // A child of the field but in no layout; the event filter gives it the box's geometry each
    // time the field is resized. It draws nothing itself, so the field shows through.
    _fechaButton = new QPushButton(_fechaField);
    _fechaButton->setObjectName(QStringLiteral("fechaNacimiento"));
    _fechaButton->setAccessibleName(QStringLiteral("Fecha de nacimiento"));
    _fechaButton->setCursor(Qt::PointingHandCursor);
    _fechaButton->setFlat(true);
    _fechaButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    _fechaField->installEventFilter(this);
    // Both the icon and the placeholder's colour are fixed values, so a theme change has to renew
    // the two.
    const auto estiloFecha = [this, calIcon] {
        calIcon->setIcon(AppIcons::icon(QStringLiteral("event"), AppTheme::of(this).muted));
        _pintarFecha();
    };
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, calIcon, estiloFecha);
    calIcon->setIcon(AppIcons::icon(QStringLiteral("event"), AppTheme::of(this).muted));
    connect(_fechaButton, &QPushButton::clicked, this, [this] { _abrirCalendario(); });
    auto *fechaWrap = new QWidget;
    auto *fw = new QVBoxLayout(fechaWrap);
    fw->setContentsMargins(0, 0, 0, AppMetrics::space12);
    fw->addWidget(_fechaField);
    fw->addStretch(1);
    // Each field keeps its own room below it, so stacked the pair adds none.
    v->addWidget(new PairRow(_field(QStringLiteral("telefono"), {}, true), fechaWrap, 0));
    v->addWidget(_select(_pais, QStringLiteral("País"), QStringLiteral("¿Cuál país?")));
    v->addWidget(_field(QStringLiteral("ciudad")));
    v->addWidget(new StyledLabel(
        QStringLiteral("Idiomas que hablas"),
        [](const Palette &p) { return AppText::inter(AppTextSize::note, p.muted); }, 1));
    auto *chips = new QWidget;
    auto *flow = new FlowLayout(chips, AppMetrics::space8, AppMetrics::space8);
    flow->setContentsMargins(0, AppMetrics::space8, 0, AppMetrics::space12);
    for (const QString &idioma : kIdiomas) {
        auto *chip = new IdiomaChip(idioma);
        chip->setObjectName(QStringLiteral("idioma_") + idioma);
        // The set is changed first, then the joined text, then the widgets and the comparison, so
        // each step sees the new choice.
        connect(chip, &QPushButton::clicked, this, [this, idioma](bool on) {
            if (on)
                _idiomasSel.insert(idioma);
            else
                _idiomasSel.remove(idioma);
            _syncIdiomas();
            _refresh();
            _checkDirty();
        });
        flow->addWidget(chip);
        // Kept so that _refresh() can check the chips whose text is in _idiomasSel; a chip's text
        // therefore has to be the language as stored in that set.
        _chips.append(chip);
    }
    v->addWidget(chips);
    v->addWidget(_field(QStringLiteral("idiomas_otro"), QStringLiteral("Ej: Mandarín")));

    v->addWidget(_section(QStringLiteral("MEDIDAS")));
    v->addWidget(new PairRow(_field(QStringLiteral("estatura"), QStringLiteral("Ej: 1.74 o 174")),
                             _field(QStringLiteral("peso"), QStringLiteral("Ej: 60 o 60.5"))));
    v->addWidget(new PairRow(_field(QStringLiteral("talla_camisa")),
                             _field(QStringLiteral("talla_pantalon"))));
    v->addWidget(new PairRow(_field(QStringLiteral("talla_calzado")),
                             _field(QStringLiteral("talla_ropa_interior"))));
    v->addWidget(new PairRow(_field(QStringLiteral("talla_pecho")),
                             _field(QStringLiteral("talla_cintura"))));
    v->addWidget(_field(QStringLiteral("talla_cadera")));

    v->addWidget(_section(QStringLiteral("CARACTERÍSTICAS")));
    v->addWidget(_select(_ojos, QStringLiteral("Color de ojos"), QStringLiteral("¿Cuál?")));
    v->addWidget(_select(_cabello, QStringLiteral("Color de cabello"), QStringLiteral("¿Cuál?")));
    v->addWidget(_select(_piel, QStringLiteral("Tono de piel"), QStringLiteral("¿Cuál?")));

    v->addWidget(_section(QStringLiteral("DISPONIBILIDAD")));
    v->addWidget(new StyledLabel(
        QStringLiteral("Disponibilidad de tiempo"),
        [](const Palette &p) { return AppText::inter(AppTextSize::meta, p.muted, 500); }, 1));
    _tiempoBox = new QComboBox;
    _tiempoBox->setObjectName(QStringLiteral("select_dispTiempo"));
    // The label is what the user reads, and the value kept as item data is what is stored and
    // compared.
    for (const auto &o : kDisponibilidadTiempo)
        _tiempoBox->addItem(o.etiqueta, o.valor);
    _tiempoBox->setPlaceholderText(QStringLiteral("Disponibilidad de tiempo"));
    connect(_tiempoBox, &QComboBox::activated, this, [this](int i) {
        _tiempoSel = _tiempoBox->itemData(i).toString();
        // Tells a pick apart from a stored value that merely matched nothing; from here on
        // camposGuardado() no longer falls back to the loaded text.
        _tiempoTocado = true;
        _refresh();
        _checkDirty();
    });
    v->addWidget(_tiempoBox);
    v->addSpacing(AppMetrics::space12);
    auto *viajarRow = new QHBoxLayout;
    viajarRow->addWidget(
        new StyledLabel(
            QStringLiteral("Disponibilidad para viajar"),
            [](const Palette &p) { return AppText::inter(AppTextSize::field, p.foreground); }, 0),
        1);
    _viajarBox = new QCheckBox;
    _viajarBox->setObjectName(QStringLiteral("viajar"));
    _viajarBox->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    viajarRow->addWidget(_viajarBox);
    v->addLayout(viajarRow);
    // clicked and not toggled: _refresh() also sets the box, and that must not come back as a
    // user's change.
    connect(_viajarBox, &QCheckBox::clicked, this, [this](bool on) {
        _viajar = on;
        _refresh();
        _checkDirty();
    });

    v->addWidget(_section(QStringLiteral("SALUD")));
    v->addWidget(_toggleConTexto(QStringLiteral("¿Tienes restricciones alimentarias?"), &_restBox,
                                 QStringLiteral("restricciones_texto"),
                                 QStringLiteral("¿Cuál restricción?"), &_restField));
    v->addWidget(_toggleConTexto(QStringLiteral("¿Tienes alergias?"), &_alerBox,
                                 QStringLiteral("alergias_texto"), QStringLiteral("¿Cuál alergia?"),
                                 &_alerField));
    _restBox->setObjectName(QStringLiteral("restricciones"));
    _alerBox->setObjectName(QStringLiteral("alergias"));
    connect(_restBox, &QCheckBox::clicked, this, [this](bool on) {
        _conRestricciones = on;
        _refresh();
        _checkDirty();
    });
    connect(_alerBox, &QCheckBox::clicked, this, [this](bool on) {
        _conAlergias = on;
        _refresh();
        _checkDirty();
    });

    v->addWidget(_section(QStringLiteral("REDES")));
    v->addWidget(_field(QStringLiteral("instagram"), QStringLiteral("@usuario o enlace")));
    v->addWidget(_field(QStringLiteral("tiktok"), QStringLiteral("@usuario o enlace")));
    v->addWidget(new StyledLabel(
        QStringLiteral("Se guardan como enlace directo a tu perfil."),
        [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); }, 0));

    // The guardian's part is one widget, so that _refresh() can show or hide it as a whole by
    // _esMenor().
    _acudiente = new QWidget;
    _acudiente->setObjectName(QStringLiteral("acudiente"));
    auto *av = new QVBoxLayout(_acudiente);
    av->setContentsMargins(0, 0, 0, 0);
    av->setSpacing(0);
    av->addWidget(_section(QStringLiteral("ACUDIENTE")));
    auto *nota = new StyledLabel(
        QStringLiteral("Como eres menor de edad, necesitamos los datos de tu acudiente."),
        [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); }, 0);
    av->addWidget(nota);
    av->addSpacing(AppMetrics::space12);
    av->addWidget(_field(QStringLiteral("acudiente_nombre")));
    av->addWidget(new PairRow(_field(QStringLiteral("acudiente_telefono"), {}, true),
                              _field(QStringLiteral("acudiente_correo"))));
    v->addWidget(_acudiente);

    v->addWidget(_section(QStringLiteral("CONTACTO DE EMERGENCIA")));
    v->addWidget(_field(QStringLiteral("emergencia_nombre")));
    v->addWidget(_select(_parentesco, QStringLiteral("Parentesco"), QStringLiteral("¿Cuál?")));
    v->addWidget(_field(QStringLiteral("emergencia_telefono"), {}, true));
    auto *pie = new StyledLabel(
        QStringLiteral("Tu correo y tu grupo los gestiona el equipo Brivana."),
        [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); }, 0);
    pie->setObjectName(QStringLiteral("pie"));
    pie->setAlignmentOf(Qt::AlignHCenter);
    v->addWidget(pie);
    v->addStretch(1);

    // The floating bar.
    auto *barContent = new QWidget;
    auto *bh = new QHBoxLayout(barContent);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(AppMetrics::space12);
    _descartarButton = new QPushButton(QStringLiteral("Descartar"));
    _descartarButton->setObjectName(QStringLiteral("descartar"));
    _descartarButton->setProperty(AppTheme::variantProperty, QStringLiteral("outlined"));
    _descartarButton->setFixedHeight(kBarHeight);
    _guardarButton = new QPushButton(QStringLiteral("Guardar cambios"));
    _guardarButton->setObjectName(QStringLiteral("guardar"));
    // The check in the button's text colour, which the theme inverts.
    _guardandoSpinner = new Spinner(AppMetrics::space16, 2, _guardarButton);
    _guardandoSpinner->setObjectName(QStringLiteral("guardandoSpinner"));
    _guardandoSpinner->hide();
    // Used at the start and after a theme change. During a save the button carries no icon,
    // because the spinner takes the check's place, but the spinner's colour is renewed too.
    const auto iconoGuardar = [this] {
        const QColor tinta = AppTheme::of(_guardarButton).onPrimary;
        _guardarButton->setIcon(_guardando ? QIcon()
                                           : AppIcons::icon(QStringLiteral("check"), tinta));
        _guardandoSpinner->setColor(tinta);
    };
    iconoGuardar();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, _guardarButton, iconoGuardar);
    _guardarButton->setFixedHeight(kBarHeight);
    bh->addWidget(_descartarButton, 1);
    bh->addWidget(_guardarButton, 2);
    _bar = new BarraGuardar(barContent);
    // A direct child of the screen and in no layout, so it floats over the scrolled page;
    // _placeBar() sets its geometry.
    _bar->setParent(this);
    _bar->setObjectName(QStringLiteral("barraGuardar"));
    ui::keepClearOfSnackBars(_bar);
    connect(_descartarButton, &QPushButton::clicked, this, [this] { _descartar(); });
    connect(_guardarButton, &QPushButton::clicked, this, [this] { _guardar(); });
    auto *opacity = new QGraphicsOpacityEffect(_bar);
    opacity->setOpacity(0);
    _bar->setGraphicsEffect(opacity);
    // Starts hidden and fully transparent, matching the position at which the first slide begins.
    _bar->hide();
    _barAnim = new QVariantAnimation(this);
    _barAnim->setDuration(240);
    _barAnim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_barAnim, &QVariantAnimation::valueChanged, this, [this, opacity](const QVariant &v) {
        _barShown = v.toReal();
        // The fade runs over the first 200 of the 240 ms: halfway, at 0.5, the opacity is 0.6, and
        // from about 0.83 on it is held at 1.
        opacity->setOpacity(std::min(1.0, _barShown * 240.0 / 200.0));
        _placeBar();
    });
    // The bar has to stay visible while it slides out, so it is hidden only here. After a slide
    // in, _barShown is 1 and nothing happens.
    connect(_barAnim, &QVariantAnimation::finished, this, [this] {
        if (_barShown <= 0)
            _bar->hide();
    });
}

void PortalPerfilScreen::_buildFallo()
{
    // Stands in the same layout as the form. One of the two is shown at a time: setCargaFallida()
    // brings this one up and setPersona() the form.
    auto *fallo = new BvEmptyState(
        AppIcons::icon(QStringLiteral("error"), AppTheme::of(this).gold),
        QStringLiteral("No se pudo cargar tu perfil.\nRevisa tu conexión e inténtalo de nuevo."),
        QStringLiteral("Reintentar"), [this] { _reintentar(); });
    fallo->setObjectName(QStringLiteral("perfilFallo"));
    _reintentarButton = fallo->actionButton();
    _fallo = fallo;
    _fallo->hide();
    layout()->addWidget(_fallo);
}

void PortalPerfilScreen::_placeBar()
{
    // The panel keeps 16 px from the edges; its shadow's room lies beyond.
    const int k = BarraGuardar::kSombra;
    const int h = _bar->sizeHint().height();
    const int w = width() - 2 * AppMetrics::space16 + 2 * k;
    // With k = 8, a bar 86 high and a screen 600 high, y is 600 - 16 - 86 + 8 = 506 when shown, so
    // the panel ends at 584, 16 above the edge. Fully out, 2.2 * 70 = 154 is added and the bar
    // starts at 660, below the screen.
    const int y = height() - AppMetrics::space16 - h + k + int((1 - _barShown) * 2.2 * (h - 2 * k));
    _bar->setGeometry(AppMetrics::space16 - k, y, w, h);
    _bar->raise();
}

void PortalPerfilScreen::_showBar(bool shown)
{
    const qreal target = shown ? 1 : 0;
    // Called with each refresh, so a bar that is at the target or on its way there is left alone;
    // restarting would stretch the slide with each key.
    if (_barAnim->endValue().isValid() && _barAnim->endValue().toReal() == target &&
        (_barAnim->state() == QAbstractAnimation::Running || _barShown == target))
        return;
    _barAnim->stop();
    // Starts from the present position, so a change of mind halfway turns the bar round without a
    // jump.
    _barAnim->setStartValue(_barShown);
    _barAnim->setEndValue(target);
    if (shown)
        _bar->show();
    // Hidden, the bar takes no input at once.
    _bar->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    _barAnim->start();
}

void PortalPerfilScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The bar is in no layout, so it does not follow the new size by itself.
    _placeBar();
}

// Writes the members into the widgets and may be called at any time after the build. It sets boxes
// and switches by program, which emits neither clicked nor activated, so the handlers do not run
// again.
void PortalPerfilScreen::_refresh()
{

    _pintarFecha();
    for (auto *chip : _chips)
        chip->setChecked(_idiomasSel.contains(chip->text()));
    for (Select *s : {&_pais, &_ojos, &_cabello, &_piel, &_parentesco}) {
        // Without a selection the index is -1, which empties the box and lets its placeholder
        // show.
        s->box->setCurrentIndex(s->sel ? int(s->opciones.indexOf(*s->sel)) : -1);
        s->otro->setVisible(s->sel == QStringLiteral("Otro"));
    }
    // Stays -1 when nothing is selected, which includes a stored value that is not in the list.
    int ti = -1;
    for (int i = 0; i < _tiempoBox->count(); ++i)
        if (_tiempoSel && _tiempoBox->itemData(i).toString() == *_tiempoSel)
            ti = i;
    _tiempoBox->setCurrentIndex(ti);
    _viajarBox->setChecked(_viajar);
    _restBox->setChecked(_conRestricciones);
    _alerBox->setChecked(_conAlergias);
    _restField->setVisible(_conRestricciones);
    _alerField->setVisible(_conAlergias);
    _acudiente->setVisible(_esMenor());
    _descartarButton->setEnabled(!_guardando);
    // Also needs a loaded record, the same condition that _guardar() tests at its top.
    _guardarButton->setEnabled(!_guardando && _cargado);
    _guardarButton->setText(_guardando ? QStringLiteral("Guardando…")
                                       : QStringLiteral("Guardar cambios"));
    _guardarButton->setIcon(_guardando ? QIcon()
                                       : AppIcons::icon(QStringLiteral("check"),
                                                        AppTheme::of(_guardarButton).onPrimary));
    if (_guardando) {
        // Where the check stands: before the text, the two centred together.
        const int size = _guardandoSpinner->sizeHint().width();
        // Measured after the text was set above, so the width is that of "Guardando…". With a
        // button 200 wide, a spinner of 16, a gap of 8 and a text of 90, x is (200 - 114) / 2 =
        // 43; a text too wide gives 0 and not a negative place.
        const int texto = _guardarButton->fontMetrics().horizontalAdvance(_guardarButton->text());
        const int x = (_guardarButton->width() - (size + AppMetrics::space8 + texto)) / 2;
        _guardandoSpinner->move(std::max(0, x), (_guardarButton->height() - size) / 2);
    }
    _guardandoSpinner->setVisible(_guardando);
    // Comes last, with the button texts already set, since the slide places the bar by its size
    // hint. Before a record is loaded the bar stays away, whatever is typed.
    _showBar(_dirty && _cargado);
}

} // namespace brivana
