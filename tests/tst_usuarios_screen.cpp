// The staff accounts list and the user form: cache then server, the roles map's order through
// the reply, the cache and the drop-down, failed and overlapping reads, search, the lock,
// invitations and deletion; the form's checks, the bytes it posts and its result texts,
// against the in-process server behind a loopback relay.

#include "screens/usuarios/usuario_card.h"
#include "screens/usuarios/usuario_form_screen.h"
#include "screens/usuarios/usuarios_screen.h"
#include "services/auth_service.h"
#include "services/data_cache.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/list_window.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/card_grid_view.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_search_bar.h"
#include "widgets/bv_text_field.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace brivana;
using test::boton;

namespace {

// Runs the accounts section and its form against a test server, through a relay that can answer a
// path with a fixed reply, hold a list read back and count what passed. initTestCase() signs in
// once through the relay and counts the accounts, and a test that adds or deletes one keeps that
// number in step. init() resets the role, the cache and the fixed replies before each row;
// cleanup() lets held and running requests end so that nothing late reaches the next row. The list
// tests look into the screen through Ventana, while the form tests show the form alone or push it
// on that window's navigator.
const std::string kLista = "/desktop/api/listar_usuarios.php";
const std::string kCrear = "/desktop/usuarios/api/crear_usuario.php";
const std::string kEditar = "/desktop/usuarios/api/editar_usuario.php";

// Roles in an order no sorting gives, and accounts that test the card's fallbacks.
const char *kListaPropia = R"({"ok":true,"usuarios":[
 {"id":1,"nombre":"Valeria Ríos","email":"admin@brivana.test","rol":"admin","rol_label":"Administrador"},
 {"id":"2","email":"sin.nombre@brivana.test","rol":"docente"},
 {"id":3,"nombre":"Ext Erno","email":"ext@brivana.test","rol":"externo","rol_label":""}
],"roles":{"docente":"Docente","zeta":"Zeta","admin":"Administrador"}})";

// Hands the session user an object with nothing but rol in it. An open screen reacts within the
// call, which lockForOthers() relies on.
void setRol(const QString &rol)
{
    json::Object u;
    u["rol"] = json::toJson(rol);
    AuthService::instance().updateUserData(u);
}

// Keeps the map's own iteration order, as the order is what the tests compare.
QStringList keysOf(const RolesMap &roles)
{
    QStringList out;
    for (const auto &r : roles)
        out.append(r.first);
    return out;
}

// The theme's colours carry alpha in their top byte. fromRgba() keeps it, whereas the QColor(QRgb)
// constructor would make the colour opaque.
QColor color(QRgb c)
{
    return QColor::fromRgba(c);
}

// A window with a navigator holding the section, as the shell has it.
struct Ventana : test::ListWindow<UsuariosScreen> {
    explicit Ventana(int width = 1280, int height = 1200)
        : ListWindow(width, height)
    {}
    BvEmptyState *emptyState() const { return screen->emptyState(); }
    QString vacio() const { return emptyMessage(); }
    BvSearchBar *search() const { return screen->searchBar(); }
    int rows() const { return screen->model()->rowCount(); }
    // Looks a row up by e-mail, so the tests need not assume the order of the list. It gives -1
    // when there is none, which must not go on to card() or menu().
    int rowOf(const QString &email) const
    {
        for (int r = 0; r < rows(); ++r)
            if (json::text(screen->model()->record(r), "email") == email)
                return r;
        return -1;
    }
    // Asks the delegate for the content of a card, so texts and icons can be compared without
    // reading pixels.
    UsuarioCardContenido card(int row) const
    {
        return screen->cardDelegate()->contenido(screen->model()->index(row));
    }
    // Opens the row's menu, waits until it is visible and triggers the action whose object name is
    // value. A failing QVERIFY in here returns from this helper only; the calling test goes on
    // with its next line.
    void menu(int row, const char *value) const
    {
        screen->openMenu(row);
        QMenu *m = nullptr;
        (void)QTest::qWaitFor([&] {
            if (QMenu *x = screen->optionsMenu(); x && x->isVisible())
                m = x;
            return m != nullptr;
        });
        QVERIFY(m);
        auto *a = m->findChild<QAction *>(QString::fromLatin1(value));
        QVERIFY2(a, value);
        // The menu is closed before the action runs, so a dialog opened by the action does not
        // meet a popup in front of it. The action was found inside the menu, so the menu has to
        // exist until the trigger.
        m->close();
        a->trigger();
    }
    // Null while any other route is on top, so it also tells whether the form is open.
    UsuarioFormScreen *form() const { return qobject_cast<UsuarioFormScreen *>(nav->top()); }
    ui::DialogBody *dialog() const { return window->findChild<ui::DialogBody *>(); }
};

} // namespace

class TestUsuariosScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // Declared after _server and therefore destroyed before it, so the relay does not outlive the
    // server it forwards to.
    std::unique_ptr<test::HoldRelay> _relay;
    // The number of accounts the server holds at the moment. olderReplyDoesNotOverrideNewer()
    // leaves one more behind, invitationAndDeletion() adds one and removes it, and later tests
    // wait for the number as it then stands.
    int _total = 0;

    // Needs both conditions: the count alone could already be right from the cached list, before
    // the server has answered. The heading keeps the plural for one account too, as in 1 USUARIOS.
    bool _esperarLista(Ventana &v, int n)
    {
        const QString c = QStringLiteral("%1 USUARIOS").arg(n);
        return QTest::qWaitFor([&] { return !v.loading() && v.count() == c; }, 10000);
    }
    // Needs a signed-in session and a working server, as it reads the reply without a fallback.
    int _totalServidor()
    {
        const auto r = QCoro::waitFor(AuthService::instance().get(QString::fromStdString(kLista)));
        return int(json::parseObject(r->body)->at("usuarios").as_array().size());
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        // Gets the server's port to forward to and the list's path; the tests use holdNext() to
        // keep list reads waiting.
        _relay = std::make_unique<test::HoldRelay>(_server->port(), kLista);
        QVERIFY(_relay->stub.start());
        // Has to come before the first request: only what goes to the relay's address can be held,
        // counted or answered with a fixed reply.
        setCurrentServerConfig(ServerConfig{_relay->stub.baseUrl(), {}});
        // Cleared before the sign-in, so the run starts with nothing remembered from an earlier
        // one.
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
        _total = _totalServidor();
        QVERIFY(_total >= 3);
    }

    void init()
    {
        setRol(QStringLiteral("admin"));
        // A cached list left by the previous row would show in the next screen at once and blur
        // what the reply itself did.
        DataCache::clear();
        _relay->unfixAll();
    }

    void cleanup()
    {
        // Held replies go out first, because the service cannot settle while one of its own
        // requests is still waiting for an answer.
        QVERIFY(_relay->releaseAll());
        QVERIFY(test::settle(AuthService::instance()));
        _relay->unfixAll();
    }

    void rolesKeepServerOrder()
    {
        _relay->fix(kLista, {200, kListaPropia});
        // Sorting would give admin, docente, zeta. Since the expected order differs, a sorted
        // container anywhere between the reply and the drop-down makes the test fail.
        const QStringList order{"docente", "zeta", "admin"};
        {
            // The inner block destroys this window before the next one is made, so the second
            // screen starts anew and has only the cache to show.
            Ventana v;
            QVERIFY(_esperarLista(v, 3));
            QCOMPARE(keysOf(v.screen->roles()), order);

            // The cache entry: {"usuarios": [...], "roles": {...}} with the same order.
            QTRY_VERIFY(DataCache::load(QStringLiteral("usuarios")).has_value());
            // Loaded again after the wait, because the entry may appear some time after the list
            // is on the screen.
            const auto data = DataCache::load(QStringLiteral("usuarios"));
            QVERIFY(data->is_object());
            QCOMPARE(data->get_object().at("usuarios").as_array().size(), size_t(3));
            QStringList cached;
            for (const auto &kv : data->get_object().at("roles").as_object())
                cached.append(json::toQString(kv.key()));
            QCOMPARE(cached, order);

            // The drop-down lists the map in its order; a role outside it is one more entry.
            v.screen->grid()->tapped(v.screen->model()->index(v.rowOf("ext@brivana.test")));
            QTRY_VERIFY(v.form());
            auto *combo = v.form()->findChild<QComboBox *>(QStringLiteral("rolCombo"));
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items.append(combo->itemData(i).toString());
            // The account's role is missing from the map, so it is added behind the three known
            // ones and selected. Opening the form therefore does not change the role.
            QCOMPARE(items, (QStringList{"docente", "zeta", "admin", "externo"}));
            QCOMPARE(combo->currentData().toString(), QStringLiteral("externo"));
            QCOMPARE(combo->itemText(0), QStringLiteral("Docente"));
            QCOMPARE(v.form()->rol(), QStringLiteral("externo"));
        }
        // A new section shows the cached map, in order, before the server answers.
        _relay->unfix(kLista);
        // Armed before the second window exists, so that its first read is the one held and the
        // cached rows can be checked while it waits.
        _relay->holdNext();
        Ventana v2;
        QTRY_COMPARE(v2.rows(), 3);
        QCOMPARE(keysOf(v2.screen->roles()), order);
        QTRY_COMPARE(_relay->held(), 1);
        _relay->release();
        // With the fixed reply removed the server's own roles arrive, and they replace the cached
        // map instead of being merged into it.
        QTRY_COMPARE(keysOf(v2.screen->roles()), (QStringList{"admin", "docente"}));
        QVERIFY(_esperarLista(v2, _total));
    }

    void cardFallbacks()
    {
        _relay->fix(kLista, {200, kListaPropia});
        Ventana v;
        QVERIFY(_esperarLista(v, 3));
        const auto admin = v.card(v.rowOf("admin@brivana.test"));
        // The first letters of Valeria and Ríos give VR.
        QCOMPARE(admin.iniciales, QStringLiteral("VR"));
        QCOMPARE(admin.rolTexto, QStringLiteral("ADMINISTRADOR"));
        QCOMPARE(admin.rolIcono, QStringLiteral("shield"));
        // This account has neither nombre nor rol_label, so the card shows a question mark and a
        // dash. The role is still readable: the key docente and the map's label Docente both give
        // DOCENTE.
        const auto sinNombre = v.card(v.rowOf("sin.nombre@brivana.test"));
        QCOMPARE(sinNombre.iniciales, QStringLiteral("?"));
        QCOMPARE(sinNombre.nombre, QStringLiteral("—"));
        QCOMPARE(sinNombre.rolTexto, QStringLiteral("DOCENTE"));
        QCOMPARE(sinNombre.rolIcono, QStringLiteral("school"));
        // An empty rol_label is taken as it stands, so no role text is shown, and a role with no
        // icon of its own gets the person icon.
        const auto externo = v.card(v.rowOf("ext@brivana.test"));
        QCOMPARE(externo.rolTexto, QString());
        QCOMPARE(externo.rolIcono, QStringLiteral("person"));

        // The deletion question names "este usuario" for an account without a name.
        v.menu(v.rowOf("sin.nombre@brivana.test"), "delete");
        QTRY_VERIFY(v.dialog());
        auto *text = v.dialog()->findChild<QLabel *>(QStringLiteral("bvDialogText"));
        QCOMPARE(text->text(),
                 QStringLiteral("¿Eliminar a \"este usuario\"? Esta acción no se puede deshacer."));
        // Cancelling closes the dialog and leaves all three rows in place.
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Cancelar")), Qt::LeftButton);
        QTRY_VERIFY(!v.dialog());
        QCOMPARE(v.rows(), 3);
    }

    void failedReadKeepsWhatIsShown_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("a role label that is no text")
            << 200 << R"({"ok":true,"usuarios":[],"roles":{"admin":1}})";
        QTest::newRow("roles as a list") << 200 << R"({"ok":true,"usuarios":[],"roles":["admin"]})";
        // One proper entry does not save the reply: the 7 beside it makes the whole list count as
        // failed, so no half list is shown.
        QTest::newRow("an entry that is no account")
            << 200 << R"({"ok":true,"usuarios":[{"id":1},7],"roles":{}})";
        QTest::newRow("ok false") << 200 << R"({"ok":false,"usuarios":[]})";
        // Only the JSON boolean true counts as success; the text "true" is treated like false.
        QTest::newRow("ok as text") << 200 << R"({"ok":"true","usuarios":[]})";
        QTest::newRow("HTTP 500") << 500 << R"({"ok":true,"usuarios":[]})";
        QTest::newRow("not JSON") << 200 << "<html>Mantenimiento</html>";
    }
    void failedReadKeepsWhatIsShown()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        json::Object data;
        // Two cached accounts, because a reply taken by mistake would leave no row or one, never
        // two.
        data["usuarios"] = json::Array{json::Object{{"id", 9}, {"nombre", "Caché Uno"}},
                                       json::Object{{"id", 10}, {"nombre", "Caché Dos"}}};
        data["roles"] = json::Object{{"admin", "Administrador"}};
        // Waits for the write to end, so that the screen made below finds a complete entry.
        DataCache::save(QStringLiteral("usuarios"), data).waitForFinished();
        _relay->fix(kLista, {status, body.toStdString()});
        // Read before the screen exists, so that the screen's first request is sure to raise it.
        const int antes = _relay->served(kLista);
        Ventana v;
        QTRY_VERIFY(_relay->served(kLista) > antes);
        // The reply is in: a while in which the failure must change nothing.
        QTest::qWait(200);
        QCOMPARE(v.rows(), 2);
        QCOMPARE(v.count(), QStringLiteral("2 USUARIOS"));
        QCOMPARE(keysOf(v.screen->roles()), QStringList{"admin"});
        // The entry in the cache must keep its two accounts as well, or the next screen would open
        // with what the failed reply brought.
        QCOMPARE(DataCache::load(QStringLiteral("usuarios"))->at("usuarios").as_array().size(),
                 size_t(2));
    }

    void emptyStates()
    {
        _relay->fix(kLista, {200, R"({"ok":true,"usuarios":[]})"});
        Ventana v;
        QTRY_COMPARE(v.vacio(), QStringLiteral("Sin usuarios"));
        auto *e = v.emptyState();
        QCOMPARE(e->actionButton()->text(), QStringLiteral("Recargar"));
        // A reply without roles is accepted and leaves the map empty, unlike one whose roles have
        // the wrong type.
        QVERIFY(v.screen->roles().isEmpty());
        // The fixed empty reply has to go before the click, or the reload would bring the same
        // empty list again.
        _relay->unfix(kLista);
        QTest::mouseClick(e->actionButton(), Qt::LeftButton);
        QVERIFY(_esperarLista(v, _total));

        QTest::keyClicks(v.search()->lineEdit(), QStringLiteral("zzz-nadie"));
        // Compared without waiting, since the list is filtered while the keys arrive.
        QCOMPARE(v.vacio(), QStringLiteral("Sin resultados"));
        e = v.emptyState();
        QCOMPARE(e->actionButton()->text(), QStringLiteral("Limpiar"));
        QTest::mouseClick(e->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(v.rows(), _total);
        QCOMPARE(v.search()->text(), QString());
    }

    void searchAndReload()
    {
        Ventana v;
        QVERIFY(_esperarLista(v, _total));
        // Name, e-mail, role key and role label, case-insensitive, the query trimmed.
        for (const auto &[q, n] :
             std::vector<std::pair<QString, int>>{{QStringLiteral("  VALERIA "), 1},
                                                  {QStringLiteral("docente@"), 1},
                                                  {QStringLiteral("administrador"), 1}}) {
            // keyClicks() adds to what the field holds, so the previous query has to be cleared
            // first.
            v.search()->lineEdit()->clear();
            QTest::keyClicks(v.search()->lineEdit(), q);
            QCOMPARE(v.rows(), n);
        }
        // After a reload the text in the field still applies.
        QCOMPARE(v.count(), QStringLiteral("1 USUARIOS"));
        const int antes = _relay->served(kLista);
        QCoro::waitFor(v.screen->load());
        // Shows that a read really took place; without it the unchanged count below would prove
        // nothing.
        QVERIFY(_relay->served(kLista) > antes);
        QCOMPARE(v.rows(), 1);
        QCOMPARE(v.count(), QStringLiteral("1 USUARIOS"));
        QCOMPARE(json::text(v.screen->model()->record(0), "email"), test::kAdminEmail);
    }

    // The first read is held while an account is added and the list read again; its late
    // reply lacks the account and must change neither the list nor the cache.
    void olderReplyDoesNotOverrideNewer()
    {
        // Only one read is held, so the load() further down passes the waiting one.
        _relay->holdNext();
        Ventana v;
        QTRY_COMPARE(_relay->held(), 1);
        const QString email = QStringLiteral("solapado@brivana.test");
        // Posted past the screen, which learns of the account only by reading the list again. The
        // password may be empty because invitar is 1.
        const json::Object r = QCoro::waitFor(
            AuthService::instance().post(QString::fromStdString(kCrear),
                                         {{QStringLiteral("nombre"), QStringLiteral("Sola Pado")},
                                          {QStringLiteral("email"), email},
                                          {QStringLiteral("rol"), QStringLiteral("docente")},
                                          {QStringLiteral("password"), QString()},
                                          {QStringLiteral("invitar"), QStringLiteral("1")}}));
        QVERIFY(json::isTrue(r, "ok"));
        ++_total;
        QCoro::waitFor(v.screen->load());
        QCOMPARE(v.rows(), _total);
        // The first read gets its reply only now, after the newer list is already in place.
        _relay->release();
        QTRY_COMPARE(_relay->held(), 0);
        // The older reply is out: a while in which it must change nothing.
        QTest::qWait(300);
        QCOMPARE(v.rows(), _total);
        QVERIFY(v.rowOf(email) >= 0);
        // The cache is written on a worker: until then it may be missing or partial.
        const auto cached = [] {
            // Gives -1 for a missing entry or one of the wrong shape, so the retry goes on; at()
            // and as_array() would throw on it instead.
            const auto c = DataCache::load(QStringLiteral("usuarios"));
            const auto *list =
                c && c->is_object() ? c->as_object().if_contains("usuarios") : nullptr;
            return list && list->is_array() ? int(list->as_array().size()) : -1;
        };
        QTRY_COMPARE(cached(), _total);
    }

    void lockForOthers()
    {
        setRol(QStringLiteral("docente"));
        Ventana v;
        QTRY_VERIFY(v.screen->isLocked());
        QVERIFY(v.screen->findChild<QLabel *>(QStringLiteral("lockTitle"))->isVisible());
        setRol(QStringLiteral("admin"));
        // Checked without waiting: the screen follows a change of the session user at once.
        QVERIFY(!v.screen->isLocked());
        // The role is compared by exact case, so Admin stays locked although admin opens the
        // section.
        setRol(QStringLiteral("Admin"));
        QVERIFY(v.screen->isLocked());
    }

    void invitationAndDeletion()
    {
        const QString email = QStringLiteral("menu@brivana.test");
        // An account made by invitation has not been activated yet, so it can be invited again,
        // which the signed-in admin's account cannot.
        QVERIFY(json::isTrue(QCoro::waitFor(AuthService::instance().post(
                                 QString::fromStdString(kCrear),
                                 {{QStringLiteral("nombre"), QStringLiteral("Menú Prueba")},
                                  {QStringLiteral("email"), email},
                                  {QStringLiteral("rol"), QStringLiteral("docente")},
                                  {QStringLiteral("password"), QString()},
                                  {QStringLiteral("invitar"), QStringLiteral("1")}})),
                             "ok"));
        ++_total;
        Ventana v;
        QVERIFY(_esperarLista(v, _total));

        v.menu(v.rowOf(email), "invite");
        QTRY_VERIFY(
            ui::currentSnackText(v.screen).startsWith(QStringLiteral("Invitación enviada")));
        QCOMPARE(ui::currentSnackColor(v.screen), color(AppColors::success));
        // An account already in use: the server's error, in red; the list is not reloaded.
        const int lecturas = _relay->served(kLista);
        v.menu(v.rowOf(test::kAdminEmail), "invite");
        QTRY_VERIFY(ui::currentSnackText(v.screen).contains(QStringLiteral("ya activó")));
        QCOMPARE(ui::currentSnackColor(v.screen), color(AppColors::error));
        QCOMPARE(_relay->served(kLista), lecturas);

        // Deleting one's own account is refused and the list stays.
        v.menu(v.rowOf(test::kAdminEmail), "delete");
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Eliminar")), Qt::LeftButton);
        // The refusal comes from confirming in the dialog, so the question is asked even for an
        // account that cannot be deleted.
        QTRY_COMPARE(ui::currentSnackText(v.screen),
                     QStringLiteral("No puedes eliminar tu propia cuenta."));
        QCOMPARE(v.rows(), _total);

        v.menu(v.rowOf(email), "delete");
        QTRY_VERIFY(v.dialog());
        QTest::mouseClick(boton(v.dialog(), QStringLiteral("Eliminar")), Qt::LeftButton);
        QTRY_COMPARE(ui::currentSnackText(v.screen), QStringLiteral("Usuario eliminado"));
        // Lowered only after the message confirms the deletion; the list then has to reload by
        // itself to reach the new number.
        --_total;
        QVERIFY(_esperarLista(v, _total));
        QCOMPARE(v.rowOf(email), -1);
    }

    // ---- The user form ----

    void formChecks_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("invitar");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QStringList>("messages"); // nombre, email, password
        QTest::addColumn<QString>("error");
        const QStringList none{QString(), QString(), QString()};
        QTest::newRow("all empty") << false << ""
                                   << "" << true << ""
                                   << "docente" << QStringList{"Requerido", "Requerido", ""} << "";
        QTest::newRow("blank name, no at sign")
            << false << "   "
            << "ana.x.co" << true << ""
            << "docente" << QStringList{"Requerido", "Correo inválido", ""} << "";
        // a@b is enough for the form's e-mail check. With the invitation off a new account needs a
        // password, so the empty field is the only complaint.
        QTest::newRow("no password without invitation")
            << false << "Ana"
            << "a@b" << false << ""
            << "docente" << QStringList{"", "", "Requerido al crear usuario"} << "";
        QTest::newRow("short password without invitation")
            << false << "Ana"
            << "a@b" << false << "1234567"
            << "docente" << QStringList{"", "", "Mínimo 8 caracteres"} << "";
        // When editing, a typed password is checked for length even with the invitation switch on;
        // for a new account that switch makes the password irrelevant.
        QTest::newRow("short new password when editing")
            << true << "Ana"
            << "a@b" << true << "x"
            << "docente" << QStringList{"", "", "Mínimo 8 caracteres"} << "";
        // A lone at sign passes the e-mail check, which leaves the missing role as the only
        // problem. It is reported in the form's error box and not under a field.
        QTest::newRow("no role") << false << "Ana"
                                 << "@" << true << ""
                                 << "" << none << "Debes seleccionar un rol";
    }
    void formChecks()
    {
        QFETCH(bool, edit);
        QFETCH(QString, nombre);
        QFETCH(QString, email);
        QFETCH(bool, invitar);
        QFETCH(QString, password);
        QFETCH(QString, rol);
        QFETCH(QStringList, messages);
        QFETCH(QString, error);
        json::Object cuenta{{"id", 7}, {"nombre", ""}, {"email", ""}};
        if (!rol.isEmpty())
            cuenta["rol"] = json::toJson(rol);
        auto *f = new UsuarioFormScreen(edit ? std::optional(cuenta) : std::nullopt,
                                        {{"docente", "Docente"}});
        // No navigator takes the form here, so the test owns it and it is deleted even when a
        // check returns early.
        std::unique_ptr<QWidget> hold(f);
        f->resize(600, 900);
        f->show();
        if (!edit && !rol.isEmpty()) {
            auto *combo = f->findChild<QComboBox *>(QStringLiteral("rolCombo"));
            // setCurrentIndex() does not emit activated(), which Qt sends for a user's choice, so
            // the signal is emitted by hand to make it count as one.
            combo->setCurrentIndex(0);
            emit combo->activated(0);
        }
        f->findChild<QCheckBox *>(QStringLiteral("invitarSwitch"))->setChecked(invitar);
        f->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(nombre);
        f->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(email);
        f->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
        // Forgets the requests seen so far, so the final checks speak of this save() alone.
        _server->clearRequests();
        QCoro::waitFor(f->save());
        const QStringList got{
            f->findChild<BvTextField *>(QStringLiteral("nombreInput"))->message(),
            f->findChild<BvTextField *>(QStringLiteral("emailInput"))->message(),
            f->findChild<BvTextField *>(QStringLiteral("passwordInput"))->message()};
        QCOMPARE(got, messages);
        QCOMPARE(f->errorText(), error);
        QVERIFY(!f->isSaving());
        // Nothing was sent.
        QVERIFY(_server->requestsTo(QString::fromStdString(kCrear)).empty());
        QVERIFY(_server->requestsTo(QString::fromStdString(kEditar)).empty());
    }

    void postsAsRawBytes_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("invitar");
        QTest::addColumn<QString>("password");
        // Worked out by hand: a space is %20, ó in UTF-8 is %C3%B3, the plus is %2B and the at
        // sign %40. A bare plus would be read as a space by a form decoder. The token after csrf
        // is left out because it is not known beforehand.
        QTest::addColumn<QByteArray>("body"); // before "&csrf="
        QTest::newRow("invitation: what was typed before is not sent")
            << false << true << "Escrita antes1"
            << QByteArray("nombre=Ana%20G%C3%B3mez&email=ana%2Bx%40brivana.test&rol=docente"
                          "&password=&invitar=1");
        // The password keeps its outer spaces, while name and e-mail are trimmed. With the switch
        // off invitar is absent, not sent as 0.
        QTest::newRow("password typed, spaces kept")
            << false << false << " clave 123 "
            << QByteArray("nombre=Ana%20G%C3%B3mez&email=ana%2Bx%40brivana.test&rol=docente"
                          "&password=%20clave%20123%20");
        // An edit puts the id last and sends no invitar even with the switch on. The empty
        // password is still sent and stands for keeping the present one.
        QTest::newRow("edit keeps the password")
            << true << true << ""
            << QByteArray("nombre=Ana%20G%C3%B3mez&email=ana%2Bx%40brivana.test&rol=docente"
                          "&password=&id=77");
    }
    void postsAsRawBytes()
    {
        QFETCH(bool, edit);
        QFETCH(bool, invitar);
        QFETCH(QString, password);
        QFETCH(QByteArray, body);
        const std::string path = edit ? kEditar : kCrear;
        // A fixed refusal keeps the server's accounts unchanged, while the relay still records the
        // body that was posted.
        _relay->fix(path, {200, R"({"ok":false,"error":"Probado"})"});
        const json::Object cuenta{{"id", 77}, {"nombre", "x"}, {"email", "y"}, {"rol", "docente"}};
        auto *f = new UsuarioFormScreen(edit ? std::optional(cuenta) : std::nullopt,
                                        {{"docente", "Docente"}});
        std::unique_ptr<QWidget> hold(f);
        f->show();
        if (!edit) {
            auto *combo = f->findChild<QComboBox *>(QStringLiteral("rolCombo"));
            combo->setCurrentIndex(0);
            emit combo->activated(0);
        }
        auto *sw = f->findChild<QCheckBox *>(QStringLiteral("invitarSwitch"));
        // The password is typed with the switch off, then the switch is set.
        sw->setChecked(false);
        f->findChild<QLineEdit *>(QStringLiteral("passwordField"))->setText(password);
        sw->setChecked(invitar);
        f->findChild<QLineEdit *>(QStringLiteral("nombreField"))
            ->setText(QStringLiteral(" Ana Gómez  "));
        f->findChild<QLineEdit *>(QStringLiteral("emailField"))
            ->setText(QStringLiteral(" ana+x@brivana.test "));

        // The relay keeps the bodies of earlier rows too, so the test looks at the growth by one
        // and takes the last.
        const size_t before = _relay->bodies(path).size();
        QCoro::waitFor(f->save());
        const auto sentBodies = _relay->bodies(path);
        QCOMPARE(sentBodies.size(), before + 1);
        const QByteArray sent = QByteArray::fromStdString(sentBodies.back());
        QVERIFY2(sent.startsWith(body + "&csrf="), sent.constData());
        // Skips the 6 characters of "&csrf=" and requires that no further field follows the token.
        QVERIFY(!sent.mid(body.size() + 6).contains('&'));
    }

    void resultTexts_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("invitar");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text"); // snack bar, or the error box when `color` is 0
        QTest::addColumn<uint>("color");
        const QString fallo =
            QStringLiteral("Usuario creado, pero no se pudo enviar la invitación. "
                           "Usa \"Reenviar invitación\" en la lista.");
        QTest::newRow("invitation sent")
            << false << true << R"({"ok":true,"invitacion":true})"
            << "Usuario creado. Le enviamos la invitación a ana@b.co" << uint(AppColors::success);
        QTest::newRow("invitation missing")
            << false << true << R"({"ok":true})" << fallo << uint(AppColors::success);
        // Text and colour follow different rules: the sent text needs invitacion to be true, while
        // the warning colour needs the boolean false. A missing value or 0 therefore gives the
        // failure text in the success colour, and an edit can show its usual text in the warning
        // colour.
        QTest::newRow("invitation failed") << false << true << R"({"ok":true,"invitacion":false})"
                                           << fallo << uint(AppColors::warning);
        QTest::newRow("invitation as 0") << false << true << R"({"ok":true,"invitacion":0})"
                                         << fallo << uint(AppColors::success);
        QTest::newRow("without invitation") << false << false << R"({"ok":true,"invitacion":false})"
                                            << "Usuario creado" << uint(AppColors::success);
        QTest::newRow("edited") << true << true << R"({"ok":true})"
                                << "Usuario actualizado" << uint(AppColors::success);
        QTest::newRow("edited, invitation false")
            << true << true << R"({"ok":true,"invitacion":false})"
            << "Usuario actualizado" << uint(AppColors::warning);
        QTest::newRow("refused") << false << true << R"({"ok":false,"error":"Ese correo ya está"})"
                                 << "Ese correo ya está" << 0u;
        // The text "true" is no success, and without an error field the form falls back to its
        // general message.
        QTest::newRow("refused without error") << true << true << R"({"ok":"true"})"
                                               << "No se pudo guardar" << 0u;
    }
    void resultTexts()
    {
        QFETCH(bool, edit);
        QFETCH(bool, invitar);
        QFETCH(QString, reply);
        QFETCH(QString, text);
        QFETCH(uint, color);
        _relay->fix(edit ? kEditar : kCrear, {200, reply.toStdString()});
        Ventana v;
        const json::Object cuenta{{"id", 5}, {"nombre", "x"}, {"email", "y"}, {"rol", "docente"}};
        auto *f = new UsuarioFormScreen(edit ? std::optional(cuenta) : std::nullopt,
                                        {{"docente", "Docente"}});
        // This text converts to true as a bool, so the check for a false result fails unless the
        // task has really replaced it.
        QVariant result = QStringLiteral("pending");
        bool done = false;
        // Waits on the form as the list would: result receives what the form is popped with, and
        // done tells that it has closed. The lambda must outlive the task, since the coroutine
        // reads its captures through it.
        auto wait = [&]() -> QCoro::Task<void> {
            result = co_await v.nav->push(f);
            done = true;
        };
        auto task = wait();
        if (!edit) {
            auto *combo = f->findChild<QComboBox *>(QStringLiteral("rolCombo"));
            combo->setCurrentIndex(0);
            emit combo->activated(0);
        }
        f->findChild<QCheckBox *>(QStringLiteral("invitarSwitch"))->setChecked(invitar);
        f->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(QStringLiteral("Ana"));
        f->findChild<QLineEdit *>(QStringLiteral("emailField"))
            ->setText(QStringLiteral("ana@b.co "));
        f->findChild<QLineEdit *>(QStringLiteral("passwordField"))
            ->setText(QStringLiteral("12345678"));
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("mainButton")),
                          Qt::LeftButton);
        // A colour of 0 marks a refusal: the form stays open with its error. It is then popped by
        // hand, so that the waiting task ends before the locals it refers to are gone.
        if (color == 0) {
            QTRY_COMPARE(f->errorText(), text);
            QVERIFY(!f->isSaving());
            QCOMPARE(v.form(), f);
            QVERIFY(!done);
            v.nav->pop();
            QTRY_VERIFY(done);
            QVERIFY(!result.toBool());
            return;
        }
        QTRY_VERIFY(done);
        // A successful save closes the form with true, the sign for whoever opened it that
        // something changed.
        QCOMPARE(result, QVariant(true));
        QCOMPARE(ui::currentSnackText(v.screen), text);
        QCOMPARE(ui::currentSnackColor(v.screen), QColor::fromRgba(color));
    }

    void secondSaveIgnored()
    {
        _relay->fix(kCrear, {200, R"({"ok":false,"error":"Uno"})"});
        const int antes = _relay->served(kCrear);
        auto *f = new UsuarioFormScreen(std::nullopt, {{"docente", "Docente"}});
        std::unique_ptr<QWidget> hold(f);
        f->show();
        auto *combo = f->findChild<QComboBox *>(QStringLiteral("rolCombo"));
        combo->setCurrentIndex(0);
        emit combo->activated(0);
        f->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(QStringLiteral("Ana"));
        f->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(QStringLiteral("a@b.co"));
        // The call runs up to its first suspension, so the form already counts as saving when the
        // task comes back.
        auto first = f->save();
        QVERIFY(f->isSaving());
        // The app bar's "Guardar" and the main button are out of reach while saving.
        QVERIFY(!f->findChild<QPushButton *>(QStringLiteral("mainButton"))->isEnabled());
        QVERIFY(!f->findChild<QPushButton *>(QStringLiteral("guardarBarButton"))->isVisible());
        // The second call ends without a request. The first is awaited after it, so the count of
        // one covers both.
        QCoro::waitFor(f->save());
        QCoro::waitFor(std::move(first));
        QCOMPARE(_relay->served(kCrear) - antes, 1);
        QCOMPARE(f->errorText(), QStringLiteral("Uno"));
    }

    void emptyRolesCannotCreate()
    {
        auto *f = new UsuarioFormScreen(std::nullopt, {});
        std::unique_ptr<QWidget> hold(f);
        QCOMPARE(f->findChild<QComboBox *>(QStringLiteral("rolCombo"))->count(), 0);
        f->findChild<QLineEdit *>(QStringLiteral("nombreField"))->setText(QStringLiteral("Ana"));
        f->findChild<QLineEdit *>(QStringLiteral("emailField"))->setText(QStringLiteral("a@b.co"));
        // With no role in the map there is nothing to choose, so save() stops at the role check
        // although name and e-mail are filled in.
        QCoro::waitFor(f->save());
        QCOMPARE(f->errorText(), QStringLiteral("Debes seleccionar un rol"));
    }

    // Editing one's own account in the form: the saved sign-in and the session user follow
    // the new e-mail and password, so the silent sign-in after an expired session still
    // works. Another account's change leaves them as they were.
    void ownAccountKeepsSignIn_data()
    {
        QTest::addColumn<bool>("propia");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("own password") << true << test::kAdminEmail << "Nueva.Clave2024";
        QTest::newRow("own e-mail and password") << true << "admin.nuevo@brivana.test"
                                                 << "Otra Clave 99";
        // No new password is typed in this row, so the saved one has to stay while the e-mail
        // changes.
        QTest::newRow("own e-mail") << true << "admin.otro@brivana.test"
                                    << "";
        QTest::newRow("another account") << false << "docente.cambiado@brivana.test"
                                         << "Docente.Nueva1";
    }
    void ownAccountKeepsSignIn()
    {
        QFETCH(bool, propia);
        QFETCH(QString, email);
        QFETCH(QString, password);
        AuthService &auth = AuthService::instance();
        // Taken before the form is used, because the save is expected to change the session user's
        // address.
        const QString propioEmail = json::text(*auth.userData(), "email");
        const auto r = QCoro::waitFor(auth.get(QString::fromStdString(kLista)));
        const json::Object lista = json::parseObject(r->body).value_or(json::Object());
        json::Object cuenta;
        for (const auto &u : lista.at("usuarios").as_array()) {
            const json::Object &o = u.as_object();
            // The user's own account is found by its address, the other one by its role; if
            // several match, the last one is kept.
            if (propia ? json::text(o, "email") == propioEmail
                       : json::text(o, "rol") == QLatin1String("docente"))
                cuenta = o;
        }
        QVERIFY(!cuenta.empty());
        // Remembered for the end of the test, where the account gets its old address back.
        const QString otroEmail = json::text(cuenta, "email");

        Ventana v;
        auto *f =
            new UsuarioFormScreen(cuenta, {{"admin", "Administrador"}, {"docente", "Docente"}});
        bool done = false;
        auto wait = [&]() -> QCoro::Task<void> {
            co_await v.nav->push(f);
            done = true;
        };
        auto task = wait();
        auto *correo = f->findChild<QLineEdit *>(QStringLiteral("emailField"));
        // The form opens with the old address in the field, so it is selected for the typed one to
        // replace it.
        correo->selectAll();
        QTest::keyClicks(correo, email);
        QTest::keyClicks(f->findChild<QLineEdit *>(QStringLiteral("passwordField")), password);
        QTest::mouseClick(f->findChild<QPushButton *>(QStringLiteral("mainButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);

        // For another account the expected sign-in remains the admin's, in address and password
        // alike.
        const QString emailGuardado = propia ? email : test::kAdminEmail;
        const QString passwordGuardada =
            propia && !password.isEmpty() ? password : test::kAdminPassword;
        QCOMPARE(auth.savedEmail().value_or(QString()), emailGuardado);
        QCOMPARE(auth.savedPassword().value_or(QString()), passwordGuardada);
        // Reads the two values straight from the store as well, past AuthService, since a later
        // run has only the stored copy.
        QCOMPARE(QCoro::waitFor(SecretStore::instance().read(QStringLiteral("auth_email")))
                     .value_or(QString()),
                 emailGuardado);
        QCOMPARE(QCoro::waitFor(SecretStore::instance().read(QStringLiteral("auth_password")))
                     .value_or(QString()),
                 passwordGuardada);
        QCOMPARE(json::text(*auth.userData(), "email"), emailGuardado);

        // The session expires at the server: the next read signs in again, silently.
        const auto cookie = auth.sessionCookie();
        _server->server().expireAllSessions();
        // In the rows for the user's own account the server by now knows only the changed sign-in,
        // so a 200 means the silent sign-in used the updated values.
        const auto leido =
            QCoro::waitFor(auth.get(QStringLiteral("/desktop/api/usuario_actual.php")));
        QVERIFY(leido);
        QCOMPARE(leido->status, 200);
        QVERIFY(auth.hasSession());
        QVERIFY(auth.sessionCookie() != cookie);
        QCOMPARE(json::text(*auth.userData(), "email"), emailGuardado);

        // Back to the accounts as they were, for the rows after this one.
        const Fields vuelta{{QStringLiteral("nombre"), json::text(cuenta, "nombre")},
                            {QStringLiteral("email"), propia ? test::kAdminEmail : otroEmail},
                            {QStringLiteral("rol"), json::text(cuenta, "rol")},
                            {QStringLiteral("password"),
                             propia ? test::kAdminPassword : QStringLiteral("Brivana.Docente1")},
                            {QStringLiteral("id"), json::text(cuenta, "id")}};
        // Sent under the changed sign-in, which is still the valid one at this point.
        QVERIFY(
            json::isTrue(QCoro::waitFor(auth.post(QString::fromStdString(kEditar), vuelta)), "ok"));
        // Signs in afresh once the account is restored, so the saved sign-in and the session user
        // are the original ones for the next row.
        const auto login = QCoro::waitFor(auth.login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(login.success, qPrintable(login.message));
    }
};

BRIVANA_TEST_MAIN(TestUsuariosScreen)
#include "tst_usuarios_screen.moc"
