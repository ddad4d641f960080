/*
 * Lays out a page of three cards (theme, account, sign-out) with a footer, and runs the account
 * flows as coroutines. A tapped row calls its callback, which starts a flow; the flow builds a
 * dialog or sheet, shows it and completes when that closes. The two password dialogs post through
 * PortalAuthService from a second coroutine that nobody waits for, so a reply may come after the
 * dialog has closed; the widgets it needs are held in QPointers and tested before use. The theme
 * is not kept here: the buttons ask AuthService for a change and follow its changed signal.
 */
#include "screens/portal/portal_mas.h"

#include "screens/portal/portal_widgets.h"
#include "services/agencia.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/portal_auth_service.h"
#include "services/pref_keys.h"
#include "services/preferences.h"
#include "startup/sesion_rutas.h"
#include "theme/app_icons.h"
#include "theme/app_opacity.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/app_info.h"
#include "widgets/bv_card.h"
#include "widgets/bv_divider.h"
#include "widgets/bv_text_field.h"

#include "brivana_engine/plugins.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace brivana::portal {

namespace {

// Side in pixels of the round icon disc; Circulo takes it as its fixed size and centres the icon
// by it.
constexpr int kCirculo = 38;
constexpr int kDialogoAncho = 380;
// Already percent-encoded, because ayuda() joins it into a mailto address that is parsed in strict
// mode; a plain space here would make that address invalid.
const QString kAsunto = QStringLiteral("Ayuda%20app%20Brivana");

// Looks the opener up at the moment of the call. When no UrlOpening plugin is registered nothing
// happens, and the caller is not told.
void abrirUrl(const QUrl &url)
{
    if (auto *opener = engine::Registry::instance().get<engine::UrlOpening>())
        opener->open(url); // whether it could is not told
}

// A circle of a colour at an opacity that depends on the theme, holding an icon.
class Circulo : public QWidget {
public:
    // Both opacities are kept and the choice between them is made while painting, so the disc
    // follows a theme change with its next repaint. The icon itself is drawn in the undimmed
    // colour.
    Circulo(QString icon, QColor color, qreal opDark, qreal opLight, int iconSize)
        : _icon(std::move(icon))
        , _color(std::move(color))
        , _opDark(opDark)
        , _opLight(opLight)
        , _iconSize(iconSize)
    {
        setFixedSize(kCirculo, kCirculo);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Palette &pal = AppTheme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(_color, pal.isDark() ? _opDark : _opLight));
        p.drawEllipse(rect());
        // Left and top inset that centres the icon: for the 18 px icons used on this page, (38 -
        // 18) / 2 = 10.
        const int o = (kCirculo - _iconSize) / 2;
        AppIcons::icon(_icon, _color).paint(&p, QRect(o, o, _iconSize, _iconSize));
    }

private:
    QString _icon;
    QColor _color;
    qreal _opDark, _opLight;
    int _iconSize;
};

// A tappable row.
class Fila : public QWidget {
public:
    // An empty callback is allowed: the row can still take the focus, and the handlers below test
    // _onTap before calling it. ayuda() relies on this for a row that only informs.
    explicit Fila(std::function<void()> onTap)
        : _onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The tap counts on release, and only when the left button goes up inside the row, so
        // pressing and then dragging off the row cancels it.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap)
            _onTap();
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // The strong focus policy lets Tab reach the row, where Return or Space then does what a
        // tap does. Other keys, and these two when there is no action, go to the base class so
        // that a parent can still handle them.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Space) && _onTap)
            _onTap();
        else
            QWidget::keyPressEvent(e);
    }

private:
    std::function<void()> _onTap;
};

// The colour is given as a function of the palette and asked for on each paint. A fixed QColor
// would keep the old theme's shade after a switch.
QWidget *icono(const QString &name, std::function<QColor(const Palette &)> color, int size)
{
    class Icono : public QWidget {
    public:
        Icono(QString name, std::function<QColor(const Palette &)> color, int size)
            : _name(std::move(name))
            , _color(std::move(color))
        {
            setFixedSize(size, size);
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            AppIcons::icon(_name, _color(AppTheme::of(this))).paint(&p, rect());
        }

    private:
        QString _name;
        std::function<QColor(const Palette &)> _color;
    };
    return new Icono(name, std::move(color), size);
}

// The callback moves into the row, which runs it on a tap or key press. The object name is built
// from the title, so changing a title also changes the name by which the row can be found.
QWidget *fila(const QString &iconName, const QString &titulo, const QString &subtitulo,
              std::function<void()> accion)
{
    auto *row = new Fila(std::move(accion));
    row->setObjectName(QStringLiteral("fila:") + titulo);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(AppMetrics::space16, 13, AppMetrics::space16, 13);
    h->setSpacing(14);
    h->addWidget(new Circulo(iconName, QColor::fromRgba(AppColors::gold), AppOpacity::tintIcon,
                             AppOpacity::tintIcon, 18));
    auto *textos = new QVBoxLayout;
    textos->setSpacing(2);
    textos->addWidget(new Texto(
        titulo, [](const Palette &p) { return AppText::style(TextRole::ListTileTitle, p); }));
    textos->addWidget(new Texto(
        subtitulo, [](const Palette &p) { return AppText::style(TextRole::BodySmall, p); }));
    h->addLayout(textos, 1);
    h->addWidget(icono(
        QStringLiteral("chevron_right"), [](const Palette &p) { return p.muted; }, 20));
    return row;
}

QWidget *divisor()
{
    return new BvDivider(DividerRole::Outline);
}

// The new column takes ownership of the widgets, which stand in the order given, without margins
// or gaps. Its layout is a QVBoxLayout in each case; eliminarCuenta() casts to that type to widen
// the spacing, so keep the two in step.
QWidget *columnaDe(std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget;
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (QWidget *x : widgets)
        v->addWidget(x);
    return w;
}

// Starts hidden, so it takes no room in the dialog until setError() gives it a text. Plain text
// format matters because the message may come from a server reply, and markup in it must show as
// characters.
QLabel *errorLabel()
{
    auto *l = new QLabel;
    l->setObjectName(QStringLiteral("dialogError"));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    const TextStyle st = AppText::inter(AppTextSize::body, QColor::fromRgba(AppColors::error));
    AppText::apply(l, st);
    l->hide();
    return l;
}

// The text also decides the visibility: an empty one hides the label and gives its room back,
// which is how a new attempt clears the previous error.
void setError(QLabel *l, const QString &text)
{
    l->setText(text);
    l->setVisible(!text.isEmpty());
}

// A dialog's own button: it does what the dialog says, it does not close it.
QPushButton *accion(ui::DialogBody *body, const QString &label, bool danger)
{
    QPushButton *b = body->addAction(label, QVariant(), danger);
    // Drops what addAction() connected from the click to the dialog. It has to happen here, before
    // the caller connects its own handler: the callers also use the dialog as context object, so a
    // later disconnect would remove their handler too.
    QObject::disconnect(b, &QPushButton::clicked, body, nullptr);
    return b;
}

// The inner line edit gets its own name, the field's name followed by "Edit", so the two can be
// found separately. The text starts masked.
BvTextField *campoOculto(const QString &label, const QString &name)
{
    auto *f = new BvTextField(label);
    f->setObjectName(name);
    f->lineEdit()->setObjectName(name + QStringLiteral("Edit"));
    f->lineEdit()->setEchoMode(QLineEdit::Password);
    return f;
}

// After a deletion the portal session is gone whatever happened to the dialog; the sign-in
// screen then stands alone, with the reply's message.
QCoro::Task<void> trasEliminar(QPointer<ui::Navigator> nav, QPointer<QWidget> body,
                               json::Object reply)
{
    // Comes before any test of the widgets, so the local session is cleared even when the window
    // has gone. nav is tested only afterwards, because it may be destroyed during this wait.
    co_await PortalAuthService::instance().clearLocal();
    if (!nav)
        co_return;
    // The user may have closed the dialog while the request ran; then there is no route left to
    // pop.
    if (body)
        nav->popRoute(body);
    QWidget *login = soloLogin(nav);
    const QString msg = json::text(reply, "msg");
    ui::showSnackBar(login, msg.isEmpty() ? QStringLiteral("Cuenta eliminada") : msg);
}

} // namespace

// Reads the preferences on each call and falls back field by field, so a support address may be
// set while the web address still has its default. A stored empty text counts as set and is
// returned as it is.
Contacto contactoPortal()
{
    const auto &prefs = Preferences::instance();
    return {prefs.getString(pref::kSoporteCorreo).value_or(QStringLiteral("academia@brivana.test")),
            prefs.getString(pref::kSitioWeb).value_or(QStringLiteral("https://brivana.test")),
            ciudadAgencia()};
}

// Builds the whole page once. onLogout may be empty; the sign-out row tests it before the call.
MasSection::MasSection(std::function<void()> onLogout, QWidget *parent)
    : QWidget(parent)
    , _onLogout(std::move(onLogout))
{
    setObjectName(QStringLiteral("masSection"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    // The column takes the width of the scroll area and only its height scrolls, which is why the
    // horizontal bar can be switched off.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(area);
    auto *col = new QWidget;
    col->setObjectName(QStringLiteral("masColumna"));
    area->setWidget(col);
    auto *v = new QVBoxLayout(col);
    v->setContentsMargins(AppMetrics::space16, AppMetrics::space16, AppMetrics::space16,
                          AppMetrics::space16);
    v->setSpacing(0);

    v->addWidget(etiquetaGrupo(QStringLiteral("PREFERENCIAS")));
    v->addSpacing(AppMetrics::space10);
    auto *tema = new QWidget;
    auto *th = new QHBoxLayout(tema);
    th->setContentsMargins(AppMetrics::space16, 13, AppMetrics::space16, 13);
    th->setSpacing(14);
    th->addWidget(new Circulo(QStringLiteral("dark_mode"), QColor::fromRgba(AppColors::gold), 0.12,
                              0.14, 18));
    th->addWidget(
        new Texto(QStringLiteral("Tema"),
                  [](const Palette &p) { return AppText::style(TextRole::ListTileTitle, p); }),
        1, Qt::AlignVCenter);
    // Owned by the section, not by the card; it holds no widgets of its own and only makes the two
    // buttons exclude each other.
    auto *grupo = new QButtonGroup(this);
    const auto parte = [&](const QString &texto, const QString &icon, const QString &name) {
        auto *b = new QPushButton(texto);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setIcon(AppIcons::icon(icon, QColor::fromRgba(AppColors::gold)));
        AppTheme::setButtonVariant(b, ButtonVariant::Chip);
        grupo->addButton(b);
        th->addWidget(b);
        return b;
    };
    _claro =
        parte(QStringLiteral("Claro"), QStringLiteral("light_mode"), QStringLiteral("temaClaro"));
    _oscuro =
        parte(QStringLiteral("Oscuro"), QStringLiteral("dark_mode"), QStringLiteral("temaOscuro"));
    grupo->setExclusive(true);
    // The connection is to clicked, which only a user's action emits. The setChecked() calls in
    // _sincronizarTema() do not emit it, so following the service cannot lead to another
    // setTheme().
    connect(_claro, &QAbstractButton::clicked, this,
            [] { AuthService::instance().setTheme(false); });
    connect(_oscuro, &QAbstractButton::clicked, this,
            [] { AuthService::instance().setTheme(true); });
    // The service holds the one true value: a click asks it for a change, and this signal brings
    // the buttons into line with what it then reports.
    connect(&AuthService::instance(), &AuthService::changed, this, [this] { _sincronizarTema(); });
    // Neither button is checked yet, so the current theme has to be read once by hand; the signal
    // only tells of later changes.
    _sincronizarTema();
    v->addWidget(new BvCard(tema, QMargins()));

    v->addSpacing(AppMetrics::space24);
    v->addWidget(etiquetaGrupo(QStringLiteral("CUENTA")));
    v->addSpacing(AppMetrics::space10);
    // Each row drops the task that its flow returns. A QCoro task starts at the call and runs on
    // without its Task object, so the flow still reaches its end.
    v->addWidget(new BvCard(
        columnaDe(
            {fila(QStringLiteral("lock_reset"), QStringLiteral("Cambiar contraseña"),
                  QStringLiteral("Actualiza tu clave de acceso"), [this] { cambiarPassword(); }),
             divisor(),
             fila(QStringLiteral("support_agent"), QStringLiteral("Ayuda y contacto"),
                  QStringLiteral("Escríbenos si algo no funciona"), [this] { ayuda(); }),
             divisor(),
             fila(QStringLiteral("person_remove"), QStringLiteral("Eliminar mi cuenta"),
                  QStringLiteral("Quita tu acceso al portal"), [this] { eliminarCuenta(); })}),
        QMargins()));

    v->addSpacing(AppMetrics::space24);
    v->addWidget(etiquetaGrupo(QStringLiteral("SESIÓN")));
    v->addSpacing(AppMetrics::space10);
    // Built by hand and not with fila(), since it has no subtitle and takes the error colour for
    // both the disc and the text.
    auto *salir = new Fila([this] {
        if (_onLogout)
            _onLogout();
    });
    salir->setObjectName(QStringLiteral("filaCerrarSesion"));
    auto *sh = new QHBoxLayout(salir);
    sh->setContentsMargins(AppMetrics::space16, 13, AppMetrics::space16, 13);
    sh->setSpacing(14);
    sh->addWidget(new Circulo(QStringLiteral("logout"), QColor::fromRgba(AppColors::error),
                              AppOpacity::tintDisc, AppOpacity::tintIcon, 18));
    sh->addWidget(new Texto(QStringLiteral("Cerrar sesión"),
                            [](const Palette &) {
                                return AppText::inter(AppTextSize::field,
                                                      QColor::fromRgba(AppColors::error), 500);
                            }),
                  1, Qt::AlignVCenter);
    sh->addWidget(icono(
        QStringLiteral("chevron_right"), [](const Palette &p) { return p.muted; }, 20));
    v->addWidget(new BvCard(salir, QMargins()));

    // Read once while the page is built, so a changed city setting shows here only in a newly
    // built section. The two flows that need the contacts read them again.
    const Contacto c = contactoPortal();
    v->addSpacing(AppMetrics::space32);
    v->addWidget(new Texto(
        QStringLiteral("BRIVANA"),
        [](const Palette &) {
            return AppText::overline(QColor::fromRgba(AppColors::gold), AppTextSize::overlineLarge);
        },
        Qt::AlignHCenter));
    v->addSpacing(AppMetrics::space4);
    v->addWidget(new Texto(
        QStringLiteral("Agencia & Academia · ") + c.ciudad,
        [](const Palette &p) { return AppText::editorial(p.muted, AppTextSize::editorialSmall); },
        Qt::AlignHCenter));
    v->addSpacing(AppMetrics::space4);
    auto *version = new Texto(
        QStringLiteral("v") + AppInfo::etiqueta(),
        [](const Palette &p) {
            return AppText::inter(AppTextSize::caption,
                                  AppTheme::withOpacity(p.muted, AppOpacity::textFaint));
        },
        Qt::AlignHCenter);
    version->setObjectName(QStringLiteral("version"));
    v->addWidget(version);
    v->addSpacing(AppMetrics::space24);
    v->addStretch(1);
}

// An exclusive group ignores the unchecking of its checked button, so the call that passes true
// makes the switch. Going from dark to light, the first setChecked() has no effect, and the second
// checks _claro and thereby clears _oscuro. A mode other than Dark shows as light.
void MasSection::_sincronizarTema()
{
    const bool dark = AuthService::instance().themeMode() == ThemeMode::Dark;
    _oscuro->setChecked(dark);
    _claro->setChecked(!dark);
}

// Asks for the current password and twice for the new one, checks the new one locally, then posts.
// A refusal is shown inside the dialog, which stays open for another try; success closes it. The
// returned task ends with the dialog, not with the reply.
QCoro::Task<void> MasSection::cambiarPassword()
{
    auto *body = new ui::DialogBody(QStringLiteral("Cambiar contraseña"), QString());
    body->setObjectName(QStringLiteral("dialogoPassword"));
    body->setPreferredWidth(kDialogoAncho);
    body->setMaximumWidth(kDialogoAncho);
    auto *actual = campoOculto(QStringLiteral("Contraseña actual"), QStringLiteral("actual"));
    auto *nueva = campoOculto(QStringLiteral("Nueva contraseña (mín. 8)"), QStringLiteral("nueva"));
    auto *repite =
        campoOculto(QStringLiteral("Repite la nueva contraseña"), QStringLiteral("repite"));
    auto *ojo = new QToolButton;
    ojo->setObjectName(QStringLiteral("verPassword"));
    ojo->setCursor(Qt::PointingHandCursor);
    nueva->setTrailing(ojo);
    // Sets the masking of the three fields together and stores the state as a property of the
    // button. The lambda is copied into each connection, so a captured flag would differ from copy
    // to copy; the property is shared by them.
    const auto mostrar = [=](bool oculto) {
        for (BvTextField *f : {actual, nueva, repite})
            f->lineEdit()->setEchoMode(oculto ? QLineEdit::Password : QLineEdit::Normal);
        ojo->setIcon(
            AppIcons::icon(oculto ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                           AppTheme::of(ojo).muted));
        ojo->setProperty("oculto", oculto);
    };
    mostrar(true);
    // Reads the stored state and flips it: masked (true) becomes mostrar(false), which shows the
    // passwords and changes the icon to visibility_off.
    QObject::connect(ojo, &QToolButton::clicked, ojo,
                     [=] { mostrar(!ojo->property("oculto").toBool()); });
    // Applies the same state again, only to redraw the icon in the new theme's muted colour. With
    // the button as context object the connection ends when the dialog is destroyed.
    QObject::connect(&AppTheme::notifier(), &ThemeNotifier::changed, ojo,
                     [=] { mostrar(ojo->property("oculto").toBool()); });
    QLabel *error = errorLabel();
    body->addContent(columnaDe({actual, nueva, repite, error}));
    body->addAction(QStringLiteral("Cancelar"), QVariant());
    QPushButton *guardar = accion(body, QStringLiteral("Guardar"), false);
    guardar->setObjectName(QStringLiteral("guardarPassword"));
    AppTheme::setButtonVariant(guardar, ButtonVariant::Filled);

    QPointer<QWidget> dialogo(body);
    QObject::connect(guardar, &QPushButton::clicked, body, [=]() {
        const QString n = nueva->lineEdit()->text();
        // Counts characters as typed, without trimming: seven are refused here and eight go on to
        // the comparison. Each early return leaves the button enabled, since it is switched off
        // only further down.
        if (n.size() < 8)
            return setError(error, QStringLiteral("La nueva contraseña debe tener al menos 8 "
                                                  "caracteres"));
        if (repite->lineEdit()->text() != n)
            return setError(error, QStringLiteral("Las contraseñas no coinciden"));
        // Off until the reply has come, so a second click cannot post the change twice. The
        // failure path below switches it on again.
        guardar->setEnabled(false);
        setError(error, QString());
        const Fields fields{{QStringLiteral("password_actual"), actual->lineEdit()->text()},
                            {QStringLiteral("password_nueva"), n}};
        // What the coroutine needs comes as parameters, not as captures. The lambda object dies at
        // the end of this statement, while parameters are copied into the coroutine's frame and
        // live through the waits.
        [](QPointer<QWidget> dialogo, QPointer<QPushButton> guardar, QPointer<QLabel> error,
           Fields fields, QString n) -> QCoro::Task<void> {
            const QString accionPassword = QStringLiteral("password");
            const json::Object r =
                co_await PortalAuthService::instance().apiPost(accionPassword, fields);
            if (json::isTrue(r, "ok")) {
                // The next silent sign-in uses the new password.
                co_await PortalAuthService::instance().recordarPassword(n);
                // Tested only after the new password has been stored, so closing the dialog early
                // does not leave the old one remembered.
                if (!dialogo)
                    co_return;
                // Looked up while the dialog is still in the window; after the pop there would be
                // no way from it to the navigator that carries the message.
                QWidget *ctx = ui::Navigator::of(dialogo);
                if (ui::Navigator *nav = ui::Navigator::of(dialogo))
                    nav->popRoute(dialogo);
                ui::SnackOptions o;
                o.background = QColor::fromRgba(AppColors::success);
                ui::showSnackBar(ctx, QStringLiteral("Contraseña actualizada"), o);
                co_return;
            }
            // A refusal is of use only inside the dialog, so with the dialog closed there is
            // nothing left to do.
            if (!dialogo)
                co_return;
            if (guardar)
                guardar->setEnabled(true);
            if (error)
                setError(error, json::errorText(r, QStringLiteral("No se pudo cambiar")));
        }(dialogo, guardar, error, fields, n);
    });
    // Shown last, once the fields and handlers are in place. The handler above works on its own
    // while this wait goes on.
    co_await ui::showDialog(this, body);
}

// Builds a sheet with the mail address, the web site and a hint about forgotten passwords. The
// contacts are read on opening, so changed settings show the next time.
QCoro::Task<void> MasSection::ayuda()
{
    const Contacto c = contactoPortal();
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("ayudaSheet"));
    auto *v = new QVBoxLayout(sheet);
    v->setContentsMargins(AppMetrics::space20, AppMetrics::space20, AppMetrics::space20, 28);
    v->setSpacing(AppMetrics::space8);
    v->addWidget(new Texto(QStringLiteral("Ayuda y contacto"), [](const Palette &p) {
        return AppText::display(p.foreground, AppTextSize::sheetTitle);
    }));
    v->addWidget(
        new Texto(QStringLiteral("Si algo no funciona o tus datos no coinciden, "
                                 "escríbenos y lo resolvemos."),
                  [](const Palette &p) { return AppText::inter(AppTextSize::item, p.muted); }));
    v->addSpacing(AppMetrics::space8);
    const auto item = [&](const QString &icon, const QString &titulo, const QString &sub,
                          std::function<void()> tap) {
        // Has to be asked before the move in the next statement, which takes the callback out of
        // tap.
        const bool conAccion = bool(tap);
        auto *row = new Fila(std::move(tap));
        row->setObjectName(QStringLiteral("ayuda:") + sub);
        // Undoes the hand cursor that Fila sets for itself, so a row without an action does not
        // look tappable.
        if (!conAccion)
            row->setCursor(Qt::ArrowCursor);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, AppMetrics::space8, 0, AppMetrics::space8);
        h->setSpacing(AppMetrics::space16);
        h->addWidget(icono(
                         icon, [](const Palette &p) { return p.gold; }, 24),
                     0, Qt::AlignTop);
        auto *t = new QVBoxLayout;
        t->setSpacing(2);
        t->addWidget(new Texto(titulo, [](const Palette &p) {
            return AppText::inter(AppTextSize::emphasis, p.foreground, 500);
        }));
        t->addWidget(new Texto(
            sub, [](const Palette &p) { return AppText::style(TextRole::TitleSmall, p); }));
        h->addLayout(t, 1);
        v->addWidget(row);
    };
    const QString correo = c.correo;
    item(QStringLiteral("mail"), correo, QStringLiteral("Correo de la academia"), [correo] {
        // Strict parsing takes the text as it stands and repairs nothing, which is why the subject
        // arrives already encoded.
        abrirUrl(QUrl(QStringLiteral("mailto:") + correo + QStringLiteral("?subject=") + kAsunto,
                      QUrl::StrictMode));
    });
    const QUrl web(c.sitioWeb);
    // Only the host is shown, without scheme or path, while a tap opens the full address. An
    // address with another scheme than https is shown but not opened.
    item(QStringLiteral("language"), web.host(), QStringLiteral("Sitio web"), [web] {
        if (web.scheme() == QLatin1String("https"))
            abrirUrl(web);
    });
    item(QStringLiteral("lock_reset"), QStringLiteral("¿Olvidaste tu contraseña?"),
         QStringLiteral("Ciérrala sesión y toca \"¿Olvidaste tu contraseña?\" en el inicio"), {});
    co_await ui::showBottomSheet(this, sheet);
}

// Asks twice: first a notice of what is deleted and what is kept, then the password. Nothing is
// sent before the second dialog's button is pressed.
QCoro::Task<void> MasSection::eliminarCuenta()
{
    // The section may be destroyed while the first dialog is open, and the second dialog needs it
    // as parent, so it is tested right after that wait.
    QPointer<MasSection> self(this);
    const Contacto c = contactoPortal();
    auto *aviso = new ui::DialogBody(QStringLiteral("Eliminar mi cuenta"), QString());
    aviso->setObjectName(QStringLiteral("avisoEliminar"));
    aviso->setMaximumWidth(kDialogoAncho + 60);
    auto *textos = columnaDe(
        {new Texto(
             QStringLiteral("Se elimina tu acceso al portal (correo y contraseña de "
                            "ingreso)."),
             [](const Palette &p) { return AppText::inter(AppTextSize::item, p.foreground); }),
         new Texto(QStringLiteral("La academia conserva tu ficha académica (asistencias, notas y "
                                  "datos de matrícula) porque forma parte de su registro. Si "
                                  "quieres que también se borren, escríbenos a ") +
                       c.correo + u'.',
                   [](const Palette &p) { return AppText::style(TextRole::TitleSmall, p); }),
         new Texto(
             QStringLiteral("Podrás volver a activar la cuenta con tu documento cuando "
                            "quieras."),
             [](const Palette &p) { return AppText::inter(AppTextSize::item, p.foreground); })});
    // Valid because columnaDe() creates a QVBoxLayout. The paragraphs need a gap, which the column
    // leaves at zero.
    static_cast<QVBoxLayout *>(textos->layout())->setSpacing(AppMetrics::space10);
    aviso->addContent(textos);
    aviso->addAction(QStringLiteral("Cancelar"), false);
    aviso->addAction(QStringLiteral("Continuar"), true, true)
        ->setObjectName(QStringLiteral("continuarEliminar"));
    // Cancelar answers false and Continuar answers true. An invalid value, an answer from neither
    // button, also counts as a no.
    const QVariant si = co_await ui::showDialog(this, aviso);
    if (!self || !si.isValid() || !si.toBool())
        co_return;

    auto *body = new ui::DialogBody(QStringLiteral("Confirma con tu contraseña"), QString());
    body->setObjectName(QStringLiteral("confirmarEliminar"));
    body->setPreferredWidth(kDialogoAncho);
    body->setMaximumWidth(kDialogoAncho);
    auto *campo =
        campoOculto(QStringLiteral("Contraseña actual"), QStringLiteral("passwordEliminar"));
    QLabel *error = errorLabel();
    body->addContent(columnaDe({campo, error}));
    body->addAction(QStringLiteral("Cancelar"), QVariant());
    QPushButton *eliminar = accion(body, QStringLiteral("Eliminar cuenta"), true);
    eliminar->setObjectName(QStringLiteral("eliminarCuenta"));
    // Runs once control is back in the event loop, when the dialog below has been put up; focus
    // asked for now would go to a field not yet shown. If the field dies first, the call is
    // dropped.
    QTimer::singleShot(0, campo->lineEdit(), [e = campo->lineEdit()] { e->setFocus(); });
    QPointer<QWidget> dialogo(body);
    // Taken now, while the section is still in the window. The reply may come after both section
    // and dialog have gone, and the navigator is then the only way to show the sign-in screen.
    QPointer<ui::Navigator> nav(ui::Navigator::of(this));
    QObject::connect(eliminar, &QPushButton::clicked, body, [=]() {
        eliminar->setEnabled(false);
        setError(error, QString());
        const Fields fields{{QStringLiteral("password"), campo->lineEdit()->text()}};
        // Parameters again, so that they live in the coroutine's frame after the lambda object has
        // gone.
        [](QPointer<ui::Navigator> nav, QPointer<QWidget> dialogo, QPointer<QPushButton> eliminar,
           QPointer<QLabel> error, Fields fields) -> QCoro::Task<void> {
            const QString accionEliminar = QStringLiteral("eliminar_cuenta");
            const json::Object r =
                co_await PortalAuthService::instance().apiPost(accionEliminar, fields);
            if (json::isTrue(r, "ok")) {
                // Cleared even when the dialog was closed meanwhile.
                co_await trasEliminar(nav, dialogo, r);
                co_return;
            }
            // The account still exists here, so a closed dialog needs no further step and an open
            // one is made ready for another try.
            if (!dialogo)
                co_return;
            if (eliminar)
                eliminar->setEnabled(true);
            if (error)
                setError(error, json::errorText(r, QStringLiteral("No se pudo eliminar")));
        }(nav, dialogo, eliminar, error, fields);
    });
    co_await ui::showDialog(this, body);
}

} // namespace brivana::portal
