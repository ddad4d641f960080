/*
 * Builds the bottom sheets for changing the password, editing the profile and picking a new avatar
 * photo. In the two form sheets, toggles and edits run _sync(), which redraws the sheet from its
 * flags and fields, while guardar() validates, sets _busy and awaits AuthService. It then either
 * closes the sheet and runs the caller's callback, or shows the error and leaves the input for
 * another try. A QPointer taken before the await decides whether the sheet may still be touched
 * afterwards. The avatar sheet keeps no state: its rows close it, and one of them then runs the
 * callback.
 */
#include "screens/ajustes/ajustes_sheets.h"

#include "services/auth_service.h"
#include "services/json.h"
#include "theme/app_icons.h"
#include "theme/app_text.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "utils/persona_opciones.h"
#include "widgets/busy_button.h"
#include "widgets/bv_text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace brivana {

namespace {

// Used both for the hint while typing and for the check in guardar(). The two messages spell the
// figure out as text, so a change here needs the same change in them.
constexpr int kMinPassword = 8;
constexpr int kSecurePassword = 12;
constexpr int kIconSize = 18;
constexpr int kEyeIcon = 20;
constexpr int kDot = 8;
constexpr int kButtonHeight = 48;
constexpr int kSheetBottom = AppMetrics::space24;
constexpr int kRowIcon = 22;

// Installs the column as the sheet's own layout, so each widget added to it becomes a child of the
// sheet and is destroyed with it.
QVBoxLayout *sheetColumn(QWidget *sheet)
{
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(AppMetrics::space24, AppMetrics::space12, AppMetrics::space24,
                            kSheetBottom);
    col->setSpacing(AppMetrics::space12);
    return col;
}

// The overline and the title at the top of a sheet (its frame draws the grab handle).
void sheetHeader(QVBoxLayout *col, const QString &overline, const QString &title)
{
    // The column was created on the sheet, so its parent widget is the sheet itself. The colours
    // are read once here and do not follow a later theme change.
    const Palette &p = AppTheme::of(col->parentWidget());
    auto *o = new QLabel(overline);
    o->setObjectName(QStringLiteral("sheetOverline"));
    AppText::apply(o, AppText::overline(p.gold));
    col->addWidget(o);
    auto *t = new QLabel(title);
    t->setObjectName(QStringLiteral("sheetTitle"));
    AppText::apply(t, AppText::display(p.foreground, AppTextSize::title));
    col->addWidget(t);
}

// Returns the button without an icon or tooltip; setShown() supplies both, so a sheet has to run
// _sync() before it is seen.
QToolButton *eyeButton(const char *name)
{
    auto *eye = new QToolButton;
    eye->setObjectName(QString::fromLatin1(name));
    eye->setCursor(Qt::PointingHandCursor);
    // Without focus of its own, a click leaves the caret in the password field and Tab goes
    // straight to the next input.
    eye->setFocusPolicy(Qt::NoFocus);
    eye->setIconSize(QSize(kEyeIcon, kEyeIcon));
    return eye;
}

// Applies one visibility state to a field and its eye. Either pointer may be null, which lets a
// field without an eye follow another field's flag. The icon and tooltip name what a click will
// do, so a readable password shows the crossed-out eye.
void setShown(QLineEdit *field, QToolButton *eye, bool shown)
{
    if (field)
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    if (eye) {
        eye->setIcon(
            AppIcons::icon(shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                           AppTheme::of(eye).muted));
        eye->setToolTip(shown ? QStringLiteral("Ocultar contraseña")
                              : QStringLiteral("Mostrar contraseña"));
    }
}

BusyButton *primaryButton(const QString &text, const char *name)
{
    auto *b = new BusyButton(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setFixedHeight(kButtonHeight);
    AppTheme::setButtonVariant(b, ButtonVariant::Elevated);
    return b;
}

// Closes the sheet without running its callback. The navigator is looked up at the click because
// this is called from the sheet's constructor, when the sheet is not yet a route.
QPushButton *cancelButton(QWidget *sheet)
{
    auto *b = new QPushButton(QStringLiteral("Cancelar"));
    b->setObjectName(QStringLiteral("cancelButton"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(kButtonHeight);
    AppTheme::setButtonVariant(b, ButtonVariant::Outlined);
    QObject::connect(b, &QPushButton::clicked, sheet, [sheet] {
        if (auto *nav = ui::Navigator::of(sheet))
            nav->popRoute(sheet);
    });
    return b;
}

// Does nothing when no navigator holds the sheet. Callers must not touch the sheet's members after
// this call, so whatever they still need is copied to a local first.
void closeSheet(QWidget *sheet)
{
    if (auto *nav = ui::Navigator::of(sheet))
        nav->popRoute(sheet);
}

// The object name matters beyond styling hooks: PerfilSheet finds these labels by it to colour
// them.
QLabel *helpLine(const QString &text)
{
    auto *l = new QLabel(text);
    l->setObjectName(QStringLiteral("helpLine"));
    l->setWordWrap(true);
    AppText::setRole(l, TextRole::BodySmall);
    return l;
}

// A row of the avatar sheet: an icon and a title; the whole row reacts to a click.
class SheetRow : public QWidget {
public:
    SheetRow(const QString &icon, const QColor &iconColor, const QString &title,
             std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(AppMetrics::space16, AppMetrics::space12, AppMetrics::space16,
                                AppMetrics::space12);
        row->setSpacing(AppMetrics::space16);
        auto *glyph = new QLabel;
        glyph->setPixmap(AppIcons::icon(icon, iconColor).pixmap(kRowIcon, kRowIcon));
        row->addWidget(glyph);
        auto *t = new QLabel(title);
        AppText::setRole(t, TextRole::TitleSmall);
        row->addWidget(t, 1);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release outside the row cancels the tap. The callback waits for the next event-loop
        // turn because it may destroy this row, which must not happen inside its own mouse
        // handler; with the row as the timer's context, a row that dies first drops the call.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            QTimer::singleShot(0, this, [this] { _onTap(); });
    }
    void paintEvent(QPaintEvent *) override
    {
        // The highlight depends on the pointer position at paint time, so entering and leaving
        // each request a repaint.
        if (!underMouse())
            return;
        QPainter p(this);
        p.fillRect(rect(), AppTheme::withOpacity(AppTheme::of(this).foreground, 0.05));
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    std::function<void()> _onTap;
};

} // namespace

// Judges by length alone: 0 gives none, 1 to 7 the minimum hint, 8 to 11 "Aceptable", 12 or more
// "Segura". The length counts UTF-16 units, so an emoji outside the basic plane counts as two.
std::optional<FuerzaPassword> fuerzaPassword(const QString &password)
{
    const qsizetype n = password.size();
    if (n == 0)
        return std::nullopt;
    if (n < kMinPassword)
        return FuerzaPassword{QStringLiteral("Mínimo 8 caracteres"),
                              QColor::fromRgba(AppColors::error)};
    if (n < kSecurePassword)
        return FuerzaPassword{QStringLiteral("Aceptable"), QColor::fromRgba(AppColors::warning)};
    return FuerzaPassword{QStringLiteral("Segura"), QColor::fromRgba(AppColors::success)};
}

SheetError::SheetError()
    : _icon(new QLabel)
    , _text(new QLabel)
{
    setObjectName(QStringLiteral("sheetError"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(AppMetrics::space8);
    _icon->setFixedSize(kIconSize, kIconSize);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _text->setObjectName(QStringLiteral("errorText"));
    // The message may come from a server reply; as plain text, any markup in it is shown
    // literally.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    row->addWidget(_text, 1);
    // An explicit hide survives the sheet being shown, so the row takes no room in the column
    // until set() gets an error.
    hide();
}

// Shows the row for any error that has a value, even an empty text, and hides it for none. The
// colours are read again at each call.
void SheetError::set(const std::optional<QString> &error)
{
    const Palette &p = AppTheme::of(this);
    _icon->setPixmap(AppIcons::icon(QStringLiteral("error"), p.error).pixmap(kIconSize, kIconSize));
    _text->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(p.error)));
    _text->setText(error.value_or(QString()));
    setVisible(error.has_value());
}

QString SheetError::text() const
{
    // Asks for visibility relative to the parent, so a reported error is returned even while the
    // sheet itself is not on screen, and a cleared one reads as empty.
    return isVisibleTo(parentWidget()) ? _text->text() : QString();
}

// ---- Password ----

PasswordSheet::PasswordSheet(std::function<void()> onChanged)
    : _onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("passwordSheet"));
    QVBoxLayout *col = sheetColumn(this);
    sheetHeader(col, QStringLiteral("SEGURIDAD"), QStringLiteral("Cambiar contraseña"));

    auto *actual = new BvTextField(QStringLiteral("Contraseña actual"), QStringLiteral("lock"));
    _actual = actual->lineEdit();
    _actual->setObjectName(QStringLiteral("actualField"));
    _verActual = eyeButton("verActual");
    actual->setTrailing(_verActual);
    col->addWidget(actual);

    auto *nueva = new BvTextField(QStringLiteral("Nueva contraseña"), QStringLiteral("lock_reset"));
    _nueva = nueva->lineEdit();
    _nueva->setObjectName(QStringLiteral("nuevaField"));
    _verNueva = eyeButton("verNueva");
    nueva->setTrailing(_verNueva);
    col->addWidget(nueva);

    // The dot and the text share one container so that the whole line can disappear while the new
    // password is empty.
    _fuerza = new QWidget;
    _fuerza->setObjectName(QStringLiteral("fuerza"));
    auto *fr = new QHBoxLayout(_fuerza);
    fr->setContentsMargins(AppMetrics::space4, 0, 0, 0);
    fr->setSpacing(AppMetrics::space8);
    _fuerzaDot = new QLabel;
    _fuerzaDot->setFixedSize(kDot, kDot);
    fr->addWidget(_fuerzaDot);
    _fuerzaTexto = new QLabel;
    _fuerzaTexto->setObjectName(QStringLiteral("fuerzaTexto"));
    AppText::setRole(_fuerzaTexto, TextRole::BodySmall);
    fr->addWidget(_fuerzaTexto, 1);
    col->addWidget(_fuerza);

    auto *confirmar =
        new BvTextField(QStringLiteral("Confirmar nueva contraseña"), QStringLiteral("lock_reset"));
    _confirmar = confirmar->lineEdit();
    _confirmar->setObjectName(QStringLiteral("confirmarField"));
    col->addWidget(confirmar);

    _error = new SheetError;
    col->addWidget(_error);
    _guardar = primaryButton(QStringLiteral("Actualizar contraseña"), "guardarButton");
    col->addWidget(_guardar);
    _cancelar = cancelButton(this);
    col->addWidget(_cancelar);

    connect(_verActual, &QToolButton::clicked, this, [this] {
        _showActual = !_showActual;
        _sync();
    });
    connect(_verNueva, &QToolButton::clicked, this, [this] {
        _showNueva = !_showNueva;
        _sync();
    });
    connect(_nueva, &QLineEdit::textChanged, this, [this] { _sync(); });
    connect(_guardar, &QPushButton::clicked, this, [this] { guardar(); });
    // Enter submits from the last field only. This path goes round the button, so the busy check
    // in guardar() is what stops a second request.
    connect(_confirmar, &QLineEdit::returnPressed, this, [this] { guardar(); });
    // Sets the starting state: both passwords masked, eye icons in place, no strength line and the
    // buttons ready.
    _sync();
}

// Derives the whole look of the sheet from the flags and the new password's text, so it can be
// called after any change and in any order. It does not touch the error row, which guardar()
// manages.
void PasswordSheet::_sync()
{
    setShown(_actual, _verActual, _showActual);
    // One flag shows both the new password and its confirmation.
    setShown(_nueva, _verNueva, _showNueva);
    setShown(_confirmar, nullptr, _showNueva);
    const auto f = fuerzaPassword(_nueva->text());
    _fuerza->setVisible(f.has_value());
    if (f) {
        _fuerzaTexto->setText(f->etiqueta);
        _fuerzaTexto->setStyleSheet(
            QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(AppTheme::of(this).muted)));
        // Half of the 8-pixel side gives a 4-pixel radius, which turns the square label into a
        // disc.
        _fuerzaDot->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: %2px; }")
                                      .arg(AppTheme::css(f->color))
                                      .arg(kDot / 2));
    }
    _guardar->setBusy(_busy);
    _cancelar->setEnabled(!_busy);
}

QString PasswordSheet::errorText() const
{
    return _error->text();
}

// Checks in order and reports only the first failure: with the current password filled in and a
// 3-character new one, the length message appears even if the confirmation differs too. Passwords
// are taken exactly as typed, without trimming.
QCoro::Task<void> PasswordSheet::guardar()
{
    if (_busy)
        co_return;
    const QString actual = _actual->text();
    const QString nueva = _nueva->text();
    std::optional<QString> error;
    if (actual.isEmpty())
        error = QStringLiteral("Escribe tu contraseña actual");
    else if (nueva.size() < kMinPassword)
        error = QStringLiteral("La nueva contraseña debe tener mínimo 8 caracteres");
    else if (nueva != _confirmar->text())
        error = QStringLiteral("Las contraseñas no coinciden");
    // Runs also when there is no error, which clears the message of an earlier attempt before the
    // request starts.
    _error->set(error);
    if (error)
        co_return;
    // Set before the await, so another click or Enter during the request returns at the top.
    _busy = true;
    _sync();

    // The sheet can be closed and destroyed while the reply is pending; after the await, no member
    // may be read before this pointer is checked.
    QPointer self(this);
    const json::Object r = co_await AuthService::instance().cambiarPassword(actual, nueva);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        // Copied into the coroutine's frame because closing may destroy the sheet and its
        // _onChanged. The close comes first, so the callback runs with the sheet already gone from
        // the navigator.
        auto done = _onChanged;
        closeSheet(this);
        if (done)
            done();
        co_return;
    }
    // A failed request keeps the typed passwords and re-enables the buttons, so the user can
    // correct and resend.
    _busy = false;
    _error->set(json::errorText(r, QStringLiteral("No se pudo cambiar")));
    _sync();
}

// ---- Profile ----

PerfilSheet::PerfilSheet(const QString &nombre, const QString &email, const QString &telefono,
                         std::function<void(const QString &)> onSaved)
    : _onSaved(std::move(onSaved))
    , _emailInicial(email)
{
    setObjectName(QStringLiteral("perfilSheet"));
    QVBoxLayout *col = sheetColumn(this);
    sheetHeader(col, QStringLiteral("MI PERFIL"), QStringLiteral("Editar perfil"));

    auto *n = new BvTextField(QStringLiteral("Nombre completo"), QStringLiteral("person"));
    _nombre = n->lineEdit();
    _nombre->setObjectName(QStringLiteral("nombreField"));
    _nombre->setText(nombre);
    col->addWidget(n);

    auto *e = new BvTextField(QStringLiteral("Correo electrónico"), QStringLiteral("mail"));
    _email = e->lineEdit();
    _email->setObjectName(QStringLiteral("emailField"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _email->setText(email);
    col->addWidget(e);
    col->addWidget(helpLine(QStringLiteral("Es tu correo de inicio de sesión")));

    auto *t = new BvTextField(QStringLiteral("Teléfono (opcional)"), QStringLiteral("phone"));
    _telefono = t->lineEdit();
    _telefono->setObjectName(QStringLiteral("telefonoField"));
    _telefono->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _telefono->setText(telefono);
    col->addWidget(t);

    // The wrapper is kept besides its line edit because _sync() hides the whole field, eye
    // included, and not just the input.
    _passwordCampo = new BvTextField(QStringLiteral("Contraseña actual"), QStringLiteral("lock"));
    _password = _passwordCampo->lineEdit();
    _password->setObjectName(QStringLiteral("passwordField"));
    _verPassword = eyeButton("verPassword");
    _passwordCampo->setTrailing(_verPassword);
    col->addWidget(_passwordCampo);
    _passwordNota = helpLine(QStringLiteral("Requerida para cambiar tu correo de acceso"));
    col->addWidget(_passwordNota);

    _error = new SheetError;
    col->addWidget(_error);
    _guardar = primaryButton(QStringLiteral("Guardar cambios"), "guardarButton");
    col->addWidget(_guardar);
    _cancelar = cancelButton(this);
    col->addWidget(_cancelar);

    const Palette &p = AppTheme::of(this);
    // Has to run after both help lines have been added, since it only reaches labels that are
    // already children of the sheet.
    for (QLabel *l : findChildren<QLabel *>(QStringLiteral("helpLine")))
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(AppTheme::css(p.muted)));

    connect(_verPassword, &QToolButton::clicked, this, [this] {
        _showPassword = !_showPassword;
        _sync();
    });
    // Each edit of the address re-evaluates whether the password is needed, so its field appears
    // and disappears while typing.
    connect(_email, &QLineEdit::textChanged, this, [this] { _sync(); });
    connect(_guardar, &QPushButton::clicked, this, [this] { guardar(); });
    _sync();
}

// Decides both whether the password field is shown and whether guardar() demands it. Retyping the
// same address in capitals or with a trailing blank does not count as a change.
bool PerfilSheet::correoCambiado() const
{
    return _email->text().trimmed().toLower() != _emailInicial.toLower();
}

// Hiding the password field does not empty it: text typed there comes back if the address is
// changed again.
void PerfilSheet::_sync()
{
    const bool cambiado = correoCambiado();
    _passwordCampo->setVisible(cambiado);
    _passwordNota->setVisible(cambiado);
    setShown(_password, _verPassword, _showPassword);
    _guardar->setBusy(_busy);
    _cancelar->setEnabled(!_busy);
}

QString PerfilSheet::errorText() const
{
    return _error->text();
}

// Validates name, then address, then the password, which is required only for a changed address;
// the first failure is shown. The phone has no check and may be empty. The values are read before
// the await, so later edits do not affect the request.
QCoro::Task<void> PerfilSheet::guardar()
{
    if (_busy)
        co_return;
    const QString nombre = _nombre->text().trimmed();
    const QString email = _email->text().trimmed();
    const bool cambiado = correoCambiado();
    std::optional<QString> error;
    if (nombre.isEmpty())
        error = QStringLiteral("El nombre es requerido");
    else if (!esCorreoValido(email))
        error = QStringLiteral("Escribe un correo válido");
    else if (cambiado && _password->text().isEmpty())
        error = QStringLiteral("Confirma tu contraseña para cambiar el correo");
    _error->set(error);
    if (error)
        co_return;
    _busy = true;
    _sync();

    const QString telefono = _telefono->text().trimmed();
    // A password typed while the address differed, then left behind, is not sent.
    const QString password = cambiado ? _password->text() : QString();
    QPointer self(this);
    const json::Object r =
        co_await AuthService::instance().actualizarPerfil(email, nombre, password, telefono);
    if (!self)
        co_return;
    if (json::isTrue(r, "ok")) {
        // Same order as in the password sheet: copy the callback, close, then call it. The
        // callback receives the trimmed number that was sent, not the raw field text.
        auto done = _onSaved;
        closeSheet(this);
        if (done)
            done(telefono);
        co_return;
    }
    _busy = false;
    _error->set(json::errorText(r, QStringLiteral("No se pudo guardar")));
    _sync();
}

// ---- Avatar ----

AvatarSheet::AvatarSheet(std::function<void()> onCambiar)
{
    setObjectName(QStringLiteral("avatarSheet"));
    auto *col = new QVBoxLayout(this);
    // No side margins here: the rows bring their own padding, so their hover tint spans the sheet
    // from edge to edge.
    col->setContentsMargins(0, AppMetrics::space12, 0, AppMetrics::space16);
    col->setSpacing(0);
    const Palette &p = AppTheme::of(this);
    auto *cambiar = new SheetRow(QStringLiteral("photo_library"), p.gold,
                                 QStringLiteral("Cambiar foto de perfil"), [this, onCambiar] {
                                     // The sheet goes with this row: the action is kept apart.
                                     const auto start = onCambiar;
                                     closeSheet(this);
                                     if (start)
                                         start();
                                 });
    cambiar->setObjectName(QStringLiteral("rowCambiarFoto"));
    col->addWidget(cambiar);
    auto *cancelar = new SheetRow(QStringLiteral("close"), p.muted, QStringLiteral("Cancelar"),
                                  [this] { closeSheet(this); });
    cancelar->setObjectName(QStringLiteral("rowCancelar"));
    col->addWidget(cancelar);
}

} // namespace brivana
