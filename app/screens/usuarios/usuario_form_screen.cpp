/*
 * Shows a form that creates a staff account or edits an existing one, then posts it to the server.
 * The constructor builds the widgets, fills them in edit mode and ends by syncing visibility,
 * texts and colours from the state members. The header button, the main button and Return in the
 * password field all lead to _save(), which validates, marks the form as saving, waits for the
 * reply, and either shows the error in place or closes the route. The invitation switch decides
 * whether a new account's password is asked for at all, so it affects visibility, validation and
 * the fields sent.
 */
#include "screens/usuarios/usuario_form_screen.h"

#include "services/auth_service.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/busy_button.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

constexpr int kMaxWidth = 520;
constexpr int kAppBarHeight = 56;
constexpr int kBackSize = 40;
constexpr int kIconSize = 18;
constexpr int kEyeIcon = 20;
constexpr int kRuleWidth = 18;
constexpr int kRuleHeight = 2;
// The messages in _validar() spell out this number in their text, so both must change together.
constexpr int kMinPassword = 8;

} // namespace

UsuarioFormScreen::UsuarioFormScreen(std::optional<json::Object> usuario, RolesMap roles,
                                     QWidget *parent)
    : QWidget(parent)
    , _usuario(std::move(usuario))
    , _roles(std::move(roles))
{
    setObjectName(QStringLiteral("usuarioForm"));
    const bool edit = _isEdit();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar: back, title, and "Guardar" or the progress while saving.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    AppTheme::setSurfaceRole(bar, SurfaceRole::AppBar);
    bar->setFixedHeight(kAppBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(AppMetrics::space8, 0, AppMetrics::space16, 0);
    row->setSpacing(AppMetrics::space12);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Atrás"));
    back->setCursor(Qt::PointingHandCursor);
    back->setIconSize(QSize(AppMetrics::appBarIconSize, AppMetrics::appBarIconSize));
    back->setFixedSize(kBackSize, kBackSize);
    // The navigator is looked up at click time, since the form is not yet in its parent chain
    // while being built; with none found, the click does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (auto *nav = ui::Navigator::of(this))
            nav->popRoute(this);
    });
    row->addWidget(back);
    auto *title =
        new QLabel(edit ? QStringLiteral("Editar usuario") : QStringLiteral("Nuevo usuario"));
    title->setObjectName(QStringLiteral("appBarTitle"));
    AppText::setRole(title, TextRole::AppBarTitle);
    row->addWidget(title, 1);
    // Spinner and "Guardar" share this end of the bar; _setSaving() shows one and hides the other.
    _barSpinner = new ProgressSpinner(20);
    _barSpinner->hide();
    row->addWidget(_barSpinner);
    _guardarBar = new QPushButton(QStringLiteral("Guardar"));
    _guardarBar->setObjectName(QStringLiteral("guardarBarButton"));
    _guardarBar->setCursor(Qt::PointingHandCursor);
    AppTheme::setButtonVariant(_guardarBar, ButtonVariant::Text);
    connect(_guardarBar, &QPushButton::clicked, this, [this] { _save(); });
    row->addWidget(_guardarBar);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("formScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(AppMetrics::space16, AppMetrics::space20, AppMetrics::space16,
                                AppMetrics::space32);
    auto *columnHost = new QWidget;
    columnHost->setMaximumWidth(kMaxWidth);
    auto *col = new QVBoxLayout(columnHost);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(AppMetrics::space12);
    // Centred, as wide as the window allows up to its maximum.
    pageRow->addStretch(1);
    // The huge stretch factor gives the column nearly all the width until it reaches its maximum;
    // then the outer stretches split the rest. With 1000 pixels available the column stops at 520
    // and each side gets about 240.
    pageRow->addWidget(columnHost, 1000);
    pageRow->addStretch(1);
    scroll->setWidget(page);
    layout->addWidget(scroll, 1);

    // The error box.
    _errorBox = new QWidget;
    _errorBox->setObjectName(QStringLiteral("errorBox"));
    _errorBox->setAttribute(Qt::WA_StyledBackground);
    auto *er = new QHBoxLayout(_errorBox);
    er->setContentsMargins(AppMetrics::space12, AppMetrics::space10, AppMetrics::space8,
                           AppMetrics::space10);
    er->setSpacing(AppMetrics::space10);
    _errorIcon = new QLabel;
    _errorIcon->setFixedSize(kIconSize, kIconSize);
    er->addWidget(_errorIcon, 0, Qt::AlignTop);
    _errorLabel = new QLabel;
    _errorLabel->setObjectName(QStringLiteral("errorText"));
    _errorLabel->setTextFormat(Qt::PlainText);
    _errorLabel->setWordWrap(true);
    er->addWidget(_errorLabel, 1);
    _errorClose = new QToolButton;
    _errorClose->setObjectName(QStringLiteral("errorClose"));
    _errorClose->setToolTip(QStringLiteral("Cerrar"));
    _errorClose->setCursor(Qt::PointingHandCursor);
    _errorClose->setIconSize(QSize(kIconSize - 2, kIconSize - 2));
    connect(_errorClose, &QToolButton::clicked, this, [this] { _setError(std::nullopt); });
    er->addWidget(_errorClose, 0, Qt::AlignTop);
    // Hidden until _setError() receives a message; its close button clears the error through the
    // same method, so box and stored state agree.
    _errorBox->hide();
    col->addWidget(_errorBox);

    col->addWidget(_sectionLabel(QStringLiteral("Identidad")));
    _nombreCampo = new BvTextField(QStringLiteral("Nombre completo"), QStringLiteral("person"));
    _nombreCampo->setObjectName(QStringLiteral("nombreInput"));
    _nombreCtrl = _nombreCampo->lineEdit();
    _nombreCtrl->setObjectName(QStringLiteral("nombreField"));
    col->addWidget(_nombreCampo);
    _emailCampo = new BvTextField(QStringLiteral("Correo electrónico"), QStringLiteral("mail"));
    _emailCampo->setObjectName(QStringLiteral("emailInput"));
    _emailCtrl = _emailCampo->lineEdit();
    _emailCtrl->setObjectName(QStringLiteral("emailField"));
    _emailCtrl->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    col->addWidget(_emailCampo);
    // Return walks down the form: name to e-mail, e-mail to password when that field is showing,
    // and password to saving.
    connect(_nombreCtrl, &QLineEdit::returnPressed, _emailCtrl, [this] { _emailCtrl->setFocus(); });

    col->addSpacing(AppMetrics::space8);
    col->addWidget(_sectionLabel(QStringLiteral("Acceso")));
    auto *rolLabel = new QLabel(QStringLiteral("Rol"));
    rolLabel->setObjectName(QStringLiteral("rolLabel"));
    AppText::setRole(rolLabel, TextRole::LabelMedium);
    col->addWidget(rolLabel);
    _rolCombo = new QComboBox;
    _rolCombo->setObjectName(QStringLiteral("rolCombo"));
    _rolCombo->setPlaceholderText(QStringLiteral("Selecciona un rol"));
    col->addWidget(_rolCombo);

    _invitarSwitch = new QCheckBox(QStringLiteral("Enviar invitación por correo"));
    _invitarSwitch->setObjectName(QStringLiteral("invitarSwitch"));
    _invitarSwitch->setProperty(AppTheme::variantProperty, QStringLiteral("switch"));
    _invitarSwitch->setCursor(Qt::PointingHandCursor);
    // Set before the toggled signal is connected, so this does not run the handler; the
    // constructor's closing _syncInvitar() applies the initial state instead.
    _invitarSwitch->setChecked(_invitar);
    _invitarSub = new QLabel;
    _invitarSub->setObjectName(QStringLiteral("invitarSubtitle"));
    _invitarSub->setWordWrap(true);
    AppText::setRole(_invitarSub, TextRole::BodySmall);
    col->addWidget(_invitarSwitch);
    col->addWidget(_invitarSub);
    connect(_invitarSwitch, &QCheckBox::toggled, this, [this](bool on) {
        _invitar = on;
        _syncInvitar();
    });

    _passwordCampo = new BvTextField(edit ? QStringLiteral("Contraseña (dejar vacío para mantener)")
                                          : QStringLiteral("Contraseña"),
                                     QStringLiteral("lock"));
    _passwordCampo->setObjectName(QStringLiteral("passwordInput"));
    _passwordCtrl = _passwordCampo->lineEdit();
    _passwordCtrl->setObjectName(QStringLiteral("passwordField"));
    _eye = new QToolButton;
    _eye->setObjectName(QStringLiteral("obscureToggle"));
    _eye->setCursor(Qt::PointingHandCursor);
    // Without a focus policy the eye leaves the caret in the password field when clicked, and Tab
    // skips it.
    _eye->setFocusPolicy(Qt::NoFocus);
    _eye->setIconSize(QSize(kEyeIcon, kEyeIcon));
    connect(_eye, &QToolButton::clicked, this, [this] { _setObscure(!_obscure); });
    _passwordCampo->setTrailing(_eye);
    connect(_passwordCtrl, &QLineEdit::returnPressed, this, [this] { _save(); });
    // With the invitation on, the password field is hidden and Return here moves nowhere; it does
    // not save.
    connect(_emailCtrl, &QLineEdit::returnPressed, this, [this] {
        if (_passwordCampo->isVisible())
            _passwordCtrl->setFocus();
    });
    col->addWidget(_passwordCampo);

    col->addSpacing(AppMetrics::space8);
    _mainButton =
        new BusyButton(edit ? QStringLiteral("Guardar cambios") : QStringLiteral("Crear usuario"));
    _mainButton->setObjectName(QStringLiteral("mainButton"));
    AppTheme::setButtonVariant(_mainButton, ButtonVariant::Elevated);
    connect(_mainButton, &QPushButton::clicked, this, [this] { _save(); });
    col->addWidget(_mainButton);

    _nota = new QLabel;
    _nota->setObjectName(QStringLiteral("notaLabel"));
    _nota->setWordWrap(true);
    _nota->setAlignment(Qt::AlignCenter);
    col->addSpacing(AppMetrics::space8);
    col->addWidget(_nota);
    col->addStretch(1);

    // Start: the account's values in edit mode.
    if (edit) {
        _nombreCtrl->setText(json::text(*_usuario, "nombre"));
        _emailCtrl->setText(json::text(*_usuario, "email"));
        // An account without the key leaves _rol as it was, which _save() can then reject as a
        // missing choice.
        if (_usuario->contains("rol"))
            _rol = json::text(*_usuario, "rol");
    }
    // The label is what the user sees; the key travels as item data and is what gets stored and
    // sent.
    for (const auto &[key, label] : _roles)
        _rolCombo->addItem(label, key);
    // A role the map does not name still shows, as an entry of its own.
    if (_rol && !_rol->isEmpty() && _rolCombo->findData(*_rol) < 0)
        _rolCombo->addItem(*_rol, *_rol);
    // Index -1 shows the placeholder text. findData() also gives -1 when nothing matches, so a
    // blank role lands there too unless the map has a blank key.
    _rolCombo->setCurrentIndex(_rol ? _rolCombo->findData(*_rol) : -1);
    // activated fires on a user's choice, not on setCurrentIndex(), so filling or preselecting the
    // combo from code never overwrites _rol.
    connect(_rolCombo, &QComboBox::activated, this,
            [this](int i) { _rol = _rolCombo->itemData(i).toString(); });

    // These calls come last because they touch widgets created throughout the constructor; running
    // _restyle() before the section labels exist would leave those labels unstyled until the next
    // theme change.
    _setObscure(true);
    _syncInvitar();
    _restyle();
    connect(&AppTheme::notifier(), &ThemeNotifier::changed, this, [this] { _restyle(); });
}

UsuarioFormScreen::~UsuarioFormScreen() = default;

QWidget *UsuarioFormScreen::_sectionLabel(const QString &text)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, AppMetrics::space4, 0, 0);
    row->setSpacing(AppMetrics::space8);
    auto *rule = new BvDivider(DividerRole::Gold);
    rule->setFixedSize(kRuleWidth, kRuleHeight);
    row->addWidget(rule, 0, Qt::AlignVCenter);
    auto *label = new QLabel(text.toUpper());
    label->setObjectName(QStringLiteral("sectionLabel"));
    row->addWidget(label, 1);
    // Kept so that _restyle() can recolour the overlines when the theme changes; the label itself
    // gets no colour here.
    _overlines.append(label);
    return w;
}

// Reapplies whatever was baked from the palette, such as tinted icons and style sheets with
// literal colours, because those do not follow a theme change by themselves. It can run repeatedly
// and alters no form state.
void UsuarioFormScreen::_restyle()
{
    const Palette &p = AppTheme::of(this);
    if (auto *back = findChild<QToolButton *>(QStringLiteral("backButton")))
        back->setIcon(AppIcons::icon(QStringLiteral("arrow_back"), p.foreground));
    for (QLabel *l : _overlines)
        AppText::apply(l, AppText::overline(p.gold));
    // arg() fills the lowest-numbered markers left: the two colours take %1 and %2, then the
    // radius goes to %3 and the hairline to %4, although %4 comes first in the text. Reordering
    // the calls would swap the sizes.
    _errorBox->setStyleSheet(
        QStringLiteral("QWidget#errorBox { background: %1; border: %4px solid "
                       "%2; border-radius: %3px; }")
            .arg(AppTheme::css(AppTheme::withOpacity(p.error, AppOpacity::tintFaint)),
                 AppTheme::css(p.error))
            .arg(AppMetrics::fieldRadius)
            .arg(AppMetrics::hairline));
    _errorIcon->setPixmap(
        AppIcons::icon(QStringLiteral("error"), p.error).pixmap(kIconSize, kIconSize));
    _errorLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                   .arg(AppTheme::css(p.error)));
    _errorClose->setIcon(AppIcons::icon(QStringLiteral("close"), p.error));
    _guardarBar->setStyleSheet(QStringLiteral("QPushButton { font-weight: 600; }"));
    AppText::apply(_nota, AppText::editorial(p.muted, AppTextSize::editorialSmall));
    _invitarSub->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(p.muted)));
    // Passes the current state back in, just to redraw the eye icon in the new palette's muted
    // colour.
    _setObscure(_obscure);
}

void UsuarioFormScreen::_setObscure(bool obscure)
{
    // State, echo mode, icon and tooltip change together here. The icon and tooltip name the
    // action a click will do, not the present state: while the text is hidden they offer to show
    // it.
    _obscure = obscure;
    _passwordCtrl->setEchoMode(obscure ? QLineEdit::Password : QLineEdit::Normal);
    _eye->setIcon(
        AppIcons::icon(obscure ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                       AppTheme::of(this).muted));
    _eye->setToolTip(obscure ? QStringLiteral("Mostrar contraseña")
                             : QStringLiteral("Ocultar contraseña"));
}

// Derives visibility and wording from the mode and _invitar alone, so it can be called again after
// either changes. The switch and its explanation exist just for new accounts.
void UsuarioFormScreen::_syncInvitar()
{
    const bool edit = _isEdit();
    _invitarSwitch->setVisible(!edit);
    _invitarSub->setVisible(!edit);
    _invitarSub->setText(_invitar ? QStringLiteral("Le llega un código para definir su propia "
                                                   "contraseña desde la app.")
                                  : QStringLiteral("Tú defines la contraseña y se la comunicas."));
    // Shown when editing, or when creating without an invitation. Hiding the field does not erase
    // what was typed: switching the invitation off brings the text back, and _save() ignores it
    // while the invitation is on.
    _passwordCampo->setVisible(edit || !_invitar);
    // isVisible() is also false while the form itself is not on screen, as during construction;
    // clearing the message then has no effect because none has been set.
    if (!_passwordCampo->isVisible())
        _passwordCampo->setMessage(QString());
    _nota->setText(edit ? QStringLiteral("Puedes editar el nombre, email, rol y opcionalmente "
                                         "cambiar la contraseña.")
                   : _invitar ? QStringLiteral("Recibirá un correo con un código para activar su "
                                               "acceso y crear su contraseña.")
                              : QStringLiteral("El usuario recibirá acceso al sistema con el rol "
                                               "seleccionado."));
}

void UsuarioFormScreen::_setError(std::optional<QString> error)
{
    _error = std::move(error);
    _errorLabel->setText(_error.value_or(QString()));
    // Visibility follows whether a value is present, not its text: std::nullopt hides the box,
    // while an empty string would show it blank.
    _errorBox->setVisible(_error.has_value());
}

// Keeps the guard flag and the three indicators in step, so _saving should be changed through
// here. The input fields are left alone, which means their contents can still change while a
// request is pending.
void UsuarioFormScreen::_setSaving(bool saving)
{
    _saving = saving;
    _guardarBar->setVisible(!saving);
    _barSpinner->setVisible(saving);
    _mainButton->setBusy(saving);
}

// Runs all the checks instead of stopping at the first failure, so the user sees every field
// message at once. The role is not covered here; _save() checks it and reports in the error box.
bool UsuarioFormScreen::_validar()
{
    bool ok = true;
    // An empty message clears what an earlier attempt left under the field, so calling this for
    // valid fields matters too.
    const auto check = [&ok](BvTextField *f, const QString &msg) {
        f->setMessage(msg);
        if (!msg.isEmpty())
            ok = false;
    };
    check(_nombreCampo,
          _nombreCtrl->text().trimmed().isEmpty() ? QStringLiteral("Requerido") : QString());
    const QString email = _emailCtrl->text().trimmed();
    check(_emailCampo, email.isEmpty()                     ? QStringLiteral("Requerido")
                       : !email.contains(QLatin1Char('@')) ? QStringLiteral("Correo inválido")
                                                           : QString());
    const QString password = _passwordCtrl->text();
    QString passwordMsg;
    // A new account without invitation needs a password of 8 or more: 7 characters fail, 8 pass.
    // In edit mode an empty one is accepted and means no change. With the invitation on nothing is
    // checked, as the field is hidden and its text is not sent. Spaces count, since the password
    // is not trimmed.
    if (!_isEdit() && !_invitar) {
        if (password.isEmpty())
            passwordMsg = QStringLiteral("Requerido al crear usuario");
        else if (password.size() < kMinPassword)
            passwordMsg = QStringLiteral("Mínimo 8 caracteres");
    } else if (_isEdit() && !password.isEmpty() && password.size() < kMinPassword) {
        // A new password of an account needs the same length as anywhere else.
        passwordMsg = QStringLiteral("Mínimo 8 caracteres");
    }
    check(_passwordCampo, passwordMsg);
    return ok;
}

QCoro::Task<void> UsuarioFormScreen::_save()
{
    // One save at a time, whichever control started it.
    if (_saving)
        co_return;
    if (!_validar())
        co_return;
    // Comes after the field checks, so a missing role is reported once the fields are valid.
    if (!_rol || _rol->isEmpty()) {
        _setError(QStringLiteral("Debes seleccionar un rol"));
        co_return;
    }
    // Must be set before the first co_await: from there control returns to the event loop, and
    // another click or Return would otherwise start a second request.
    _setSaving(true);
    _setError(std::nullopt);

    // Mode, switch and texts are copied into locals before waiting, so later code works with what
    // was sent even if the user edits the form or it is destroyed meanwhile.
    const bool edit = _isEdit();
    const bool invitar = _invitar;
    const QString email = _emailCtrl->text().trimmed();
    // With the invitation on, its owner sets the password: nothing typed before is sent.
    const QString password = !edit && invitar ? QString() : _passwordCtrl->text();
    Fields fields{{QStringLiteral("nombre"), _nombreCtrl->text().trimmed()},
                  {QStringLiteral("email"), email},
                  {QStringLiteral("rol"), *_rol},
                  {QStringLiteral("password"), password}};
    // The id goes along just when editing, and the invitation flag just when creating with the
    // switch on. With the switch off the key is left out, not sent as "0".
    if (edit)
        fields.append({QStringLiteral("id"), json::text(*_usuario, "id")});
    else if (invitar)
        fields.append({QStringLiteral("invitar"), QStringLiteral("1")});
    const QString path = edit ? QStringLiteral("/desktop/usuarios/api/editar_usuario.php")
                              : QStringLiteral("/desktop/usuarios/api/crear_usuario.php");

    // Editing one's own account: the session and the saved sign-in follow the new name,
    // e-mail and password, also when the form is closed meanwhile.
    AuthService &auth = AuthService::instance();
    // Decided before the wait because it reads _usuario, a member that may no longer exist when
    // the reply arrives.
    const bool propia = edit && auth.esCuentaPropia(*_usuario);
    const QString nombre = _nombreCtrl->text().trimmed();
    // Becomes null if the form is destroyed during a wait. Between the first co_await and the
    // check below, only locals and the service may be used; touching a member there could access a
    // deleted object.
    QPointer self(this);
    const json::Object r = co_await auth.post(path, fields);
    // Runs ahead of the self check so that it also happens for a closed form, and just when the
    // server accepted the change. The busy state lasts until this second wait ends too.
    if (propia && json::isTrue(r, "ok")) {
        auto seguir = auth.cuentaPropiaCambiada(nombre, email, password);
        co_await std::move(seguir);
    }
    if (!self)
        co_return;
    _setSaving(false);
    // The form stays open with its contents, and the busy state is already lifted, so the user can
    // correct and retry. The server's own error text is preferred over the general one.
    if (!json::isTrue(r, "ok")) {
        _setError(r.contains("error") ? json::text(r, "error")
                                      : QStringLiteral("No se pudo guardar"));
        co_return;
    }
    const bool invitacion = json::isTrue(r, "invitacion");
    const auto *inv = r.if_contains("invitacion");
    // Needs an explicit JSON false: if_contains() gives null for a missing key, and the type is
    // tested before get_bool(), which requires a boolean. A missing or non-boolean value does not
    // count as a failed invitation here.
    const bool invitacionFallida = inv && inv->is_bool() && !inv->get_bool();
    QString texto;
    if (edit)
        texto = QStringLiteral("Usuario actualizado");
    else if (invitar)
        texto = invitacion ? QStringLiteral("Usuario creado. Le enviamos la invitación a ") + email
                           : QStringLiteral("Usuario creado, pero no se pudo enviar la invitación. "
                                            "Usa \"Reenviar invitación\" en la lista.");
    else
        texto = QStringLiteral("Usuario creado");
    const Palette &p = AppTheme::of(this);
    ui::SnackOptions o;
    // The account exists even when its invitation could not be sent, so that case gets the warning
    // colour and still closes the form as a success.
    o.background = invitar && invitacionFallida ? p.warning : p.success;
    // Shown before the route is popped, while the form is still in place to serve as the snack
    // bar's context. Just a successful save passes true to popRoute(); the back button calls it
    // without a result.
    ui::showSnackBar(this, texto, o);
    if (auto *nav = ui::Navigator::of(this))
        nav->popRoute(this, true);
}

} // namespace brivana
