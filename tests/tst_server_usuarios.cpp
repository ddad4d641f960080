// brivana-server's staff accounts (list with the roles, creation with or without an
// invitation, editing, re-sent invitations, deletion) and the profile read, spoken to
// through the desktop client's own session over real HTTP on loopback.

#include "services/auth_service.h"
#include "services/json.h"
#include "support/auth_fixture.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoro/QCoroTask>

using namespace brivana;

namespace {

// These are paths only; the host comes from the base URL given to test::makeAuth when a session is
// built.
const QString kLista = QStringLiteral("/desktop/api/listar_usuarios.php");
const QString kCrear = QStringLiteral("/desktop/usuarios/api/crear_usuario.php");
const QString kEditar = QStringLiteral("/desktop/usuarios/api/editar_usuario.php");
const QString kInvitar = QStringLiteral("/desktop/api/invitar_usuario.php");
const QString kEliminar = QStringLiteral("/desktop/usuarios/api/eliminar_usuario.php");

// Also used for ids: the listing carries them as integers, and the tests read them through this as
// text to send back in a form field.
QString text(const json::Object &o, const char *key)
{
    return json::text(o, key);
}

} // namespace

// One server and one administrator session serve the whole run, and accounts created by one test
// are still there for the next. So the creating tests use addresses of their own, and a test that
// counts accounts compares with a count taken at its own start. Requests go out through a session;
// what they did is then read back from the account list or by signing in as the account concerned.
class TestServerUsuarios : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    // The session behind _post, _usuarios and _cuenta. Declared after _server, so it is destroyed
    // first, while the server still exists.
    std::unique_ptr<AuthService> _admin;

    // Builds a separate session on each call, so several accounts can be signed in side by side. A
    // refused login logs its message and gives null, which lets a test pass the result straight to
    // QVERIFY to prove that a password works.
    std::unique_ptr<AuthService> _signIn(const QString &email, const QString &password)
    {
        auto auth = test::makeAuth(_server->baseUrl());
        const auto r = QCoro::waitFor(auth->login(email, password));
        if (!r.success)
            qWarning() << "sign-in failed:" << r.message;
        return r.success ? std::move(auth) : nullptr;
    }

    // Posts as the administrator and waits for the coroutine to finish, so tests read as plain
    // sequences. Only the JSON object comes back, not the HTTP status: callers tell success from
    // refusal by its "ok".
    json::Object _post(const QString &path, const Fields &fields)
    {
        return QCoro::waitFor(_admin->post(path, fields));
    }

    // Fetches the list afresh on each call. No reply, or a body that is not a JSON object, gives
    // an empty list; an object without "usuarios" makes at() throw.
    QList<json::Object> _usuarios()
    {
        const auto reply = QCoro::waitFor(_admin->get(kLista));
        const auto body = reply ? json::parseObject(reply->body) : std::nullopt;
        return body ? json::objectsOf(body->at("usuarios").as_array()) : QList<json::Object>{};
    }

    // Looks in a newly fetched list, so it shows the effect of the request just made. The address
    // is compared exactly, case included, and no match gives nullopt; the tests dereference the
    // result directly only where the account must exist.
    std::optional<json::Object> _cuenta(const QString &email)
    {
        for (const auto &u : _usuarios())
            if (text(u, "email") == email)
                return u;
        return std::nullopt;
    }

    // Creation fields that differ between tests only in address, password and invitation. The
    // password is sent even along with an invitation, which createWithInvitation relies on.
    Fields _alta(const QString &email, const QString &password, bool invitar)
    {
        Fields f{{QStringLiteral("nombre"), QStringLiteral("Ana Gómez")},
                 {QStringLiteral("email"), email},
                 {QStringLiteral("rol"), QStringLiteral("docente")},
                 {QStringLiteral("password"), password}};
        // Without an invitation the field is left out altogether, not sent as "0".
        if (invitar)
            f.append({QStringLiteral("invitar"), QStringLiteral("1")});
        return f;
    }

private slots:
    // The order matters: the base URL needs a running server, and local state is cleared before
    // the first sign-in. If a check fails here, Qt Test runs none of the tests, so they can use
    // _admin without testing it for null.
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        test::clearLocalState();
        _admin = _signIn(test::kAdminEmail, test::kAdminPassword);
        QVERIFY(_admin);
    }

    // Checks the raw body as well as the parsed one, because looking up keys in a parsed object
    // would not show their order.
    void listHoldsRolesInOrder()
    {
        const auto reply = QCoro::waitFor(_admin->get(kLista));
        QVERIFY(reply && reply->status == 200);
        // The roles map as written, key order included.
        QVERIFY(reply->body.contains(R"("roles":{"admin":"Administrador","docente":"Docente"})"));
        const auto body = json::parseObject(reply->body);
        QVERIFY(json::isTrue(*body, "ok"));
        const auto admin = _cuenta(test::kAdminEmail);
        QVERIFY(admin);
        QCOMPARE(text(*admin, "rol_label"), QStringLiteral("Administrador"));
        QCOMPARE(text(*admin, "nombre"), QStringLiteral("Valeria Ríos"));
        // The id has to be a JSON number; reading it through text() would not tell it from a
        // string.
        QVERIFY(admin->at("id").is_int64());
    }

    // A teacher's session is refused both the list and the creation of an account. The refused
    // creation is confirmed through the administrator's list, since the teacher cannot read it.
    void onlyAdministrators()
    {
        auto docente =
            _signIn(QStringLiteral("docente@brivana.test"), QStringLiteral("Brivana.Docente1"));
        QVERIFY(docente);
        const auto reply = QCoro::waitFor(docente->get(kLista));
        QVERIFY(reply);
        QCOMPARE(reply->status, 403);
        // The status alone would not show that the accounts were kept out of the refusal's body.
        QVERIFY(!reply->body.contains("\"usuarios\""));
        const auto r = QCoro::waitFor(
            docente->post(kCrear, _alta(QStringLiteral("x@brivana.test"), {}, true)));
        QVERIFY(!json::isTrue(r, "ok"));
        QVERIFY(!_cuenta(QStringLiteral("x@brivana.test")));
    }

    // Follows an invited account from creation to its first sign-in: it is listed as pending, the
    // password typed at creation does not open it, and the code sent to its address lets the owner
    // choose one that does.
    void createWithInvitation()
    {
        const QString email = QStringLiteral("invitado1@brivana.test");
        // A password typed before the switch was turned on is not what the account gets.
        const auto r = _post(kCrear, _alta(email, QStringLiteral("ignorada123"), true));
        QVERIFY2(json::isTrue(r, "ok"), qPrintable(text(r, "error")));
        QVERIFY(json::isTrue(r, "invitacion"));
        // The test server gives the last code issued for an address, which stands in for reading
        // the mail.
        const QString code = _server->lastCode(email);
        QVERIFY(!code.isEmpty());
        const auto u = _cuenta(email);
        QVERIFY(u);
        QVERIFY(json::isTrue(*u, "pendiente"));
        // Uses makeAuth directly because this login is meant to fail; _signIn would log a warning
        // for it.
        auto probe = test::makeAuth(_server->baseUrl());
        QVERIFY(!QCoro::waitFor(probe->login(email, QStringLiteral("ignorada123"))).success);

        // The code sets the owner's password, as a recovery does.
        auto anon = test::makeAuth(_server->baseUrl());
        // Sent from a session that never signed in: the code and the address have to be enough, as
        // the invited person has no password yet.
        const auto set = QCoro::waitFor(
            anon->postPublic({{QStringLiteral("accion"), QStringLiteral("cambiar")},
                              {QStringLiteral("email"), email},
                              {QStringLiteral("codigo"), code},
                              {QStringLiteral("password"), QStringLiteral("Propia.Clave9")}}));
        QVERIFY2(json::isTrue(set, "ok"), qPrintable(text(set, "error")));
        QVERIFY(_signIn(email, QStringLiteral("Propia.Clave9")));
    }

    // The counterpart of the invitation: "invitacion" is absent from the reply, not merely false,
    // no code is issued for the address, and the given password works at once.
    void createWithPassword()
    {
        const QString email = QStringLiteral("conclave@brivana.test");
        const auto r = _post(kCrear, _alta(email, QStringLiteral("Clave.Larga1"), false));
        QVERIFY2(json::isTrue(r, "ok"), qPrintable(text(r, "error")));
        QVERIFY(!r.contains("invitacion"));
        QVERIFY(_server->lastCode(email).isEmpty());
        QVERIFY(_signIn(email, QStringLiteral("Clave.Larga1")));
    }

    // Each row is meant to fail for one reason. The rows about role, address and name turn the
    // invitation on with an empty password, as resendInvitation does successfully, so the password
    // cannot be what refuses them; the two password rows leave it off.
    void createRefused_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("rol");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("invitar");
        // Seven characters, with the other fields acceptable.
        QTest::newRow("short password") << "Ana"
                                        << "corta@brivana.test"
                                        << "docente"
                                        << "1234567" << false;
        QTest::newRow("empty password") << "Ana"
                                        << "vacia@brivana.test"
                                        << "docente"
                                        << "" << false;
        QTest::newRow("unknown role") << "Ana"
                                      << "rol@brivana.test"
                                      << "jefe"
                                      << "" << true;
        QTest::newRow("no role") << "Ana"
                                 << "sinrol@brivana.test"
                                 << ""
                                 << "" << true;
        QTest::newRow("bad e-mail") << "Ana"
                                    << "@"
                                    << "docente"
                                    << "" << true;
        // Three spaces rather than an empty string, so a plain test for emptiness would let it
        // through.
        QTest::newRow("blank name") << "   "
                                    << "blanco@brivana.test"
                                    << "docente"
                                    << "" << true;
        // Differs from an existing address only in its capitals, so a comparison that minds case
        // would create a second account.
        QTest::newRow("e-mail taken, other case") << "Ana"
                                                  << "ADMIN@brivana.test"
                                                  << "docente"
                                                  << "" << true;
    }
    // A refusal must carry an error text and leave the number of accounts as it was. The fields
    // are built here because _alta fixes the name and role that the rows vary.
    void createRefused()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, email);
        QFETCH(QString, rol);
        QFETCH(QString, password);
        QFETCH(bool, invitar);
        const int antes = int(_usuarios().size());
        Fields f{{QStringLiteral("nombre"), nombre},
                 {QStringLiteral("email"), email},
                 {QStringLiteral("rol"), rol},
                 {QStringLiteral("password"), password}};
        if (invitar)
            f.append({QStringLiteral("invitar"), QStringLiteral("1")});
        const auto r = _post(kCrear, f);
        QVERIFY(!json::isTrue(r, "ok"));
        QVERIFY(!text(r, "error").isEmpty());
        QCOMPARE(int(_usuarios().size()), antes);
    }

    // Runs a series of edits on one account, each starting from what the last accepted one left.
    // The role goes from "docente" to "admin" in the first edit and must still be "admin" after
    // the refused ones.
    void edit()
    {
        const QString email = QStringLiteral("editable@brivana.test");
        QVERIFY(json::isTrue(_post(kCrear, _alta(email, QStringLiteral("Primera.Clave1"), false)),
                             "ok"));
        const QString id = text(*_cuenta(email), "id");
        // Each call sends the full set of fields for the same id. The name ends in a space on
        // purpose: "Ana María " has to be listed as "Ana María".
        const auto edit = [&](const QString &mail, const QString &rol, const QString &password) {
            return _post(kEditar, {{QStringLiteral("nombre"), QStringLiteral("Ana María ")},
                                   {QStringLiteral("email"), mail},
                                   {QStringLiteral("rol"), rol},
                                   {QStringLiteral("password"), password},
                                   {QStringLiteral("id"), id}});
        };
        // An empty password keeps the current one.
        QVERIFY(json::isTrue(edit(email, QStringLiteral("admin"), {}), "ok"));
        auto u = _cuenta(email);
        QCOMPARE(text(*u, "nombre"), QStringLiteral("Ana María"));
        QCOMPARE(text(*u, "rol"), QStringLiteral("admin"));
        // Signing in with the first password proves that the edit with an empty one did not blank
        // it.
        QVERIFY(_signIn(email, QStringLiteral("Primera.Clave1")));
        // A short new password is refused; a long one replaces the old.
        QVERIFY(!json::isTrue(edit(email, QStringLiteral("admin"), QStringLiteral("x")), "ok"));
        QVERIFY(json::isTrue(edit(email, QStringLiteral("admin"), QStringLiteral("Segunda.Clave2")),
                             "ok"));
        QVERIFY(_signIn(email, QStringLiteral("Segunda.Clave2")));
        // Another account's address and an unknown role are refused.
        QVERIFY(!json::isTrue(edit(test::kAdminEmail, QStringLiteral("admin"), {}), "ok"));
        QVERIFY(!json::isTrue(edit(email, QStringLiteral("otro"), {}), "ok"));
        // The edit with the role "otro" must leave the stored role alone, not just report an
        // error.
        QCOMPARE(text(*_cuenta(email), "rol"), QStringLiteral("admin"));
    }

    // Invites a pending account again by its id, twice in a row, then tries an active account and
    // an id with no account.
    void resendInvitation()
    {
        const QString email = QStringLiteral("reenvio@brivana.test");
        QVERIFY(json::isTrue(_post(kCrear, _alta(email, {}, true)), "ok"));
        const QString first = _server->lastCode(email);
        const QString id = text(*_cuenta(email), "id");
        const auto r = _post(kInvitar, {{QStringLiteral("usuario_id"), id}});
        QVERIFY2(json::isTrue(r, "ok"), qPrintable(text(r, "error")));
        // The message has to name the address the invitation went to.
        QVERIFY(text(r, "msg").contains(email));
        QVERIFY(!_server->lastCode(email).isEmpty());
        // Any number of times.
        QVERIFY(json::isTrue(_post(kInvitar, {{QStringLiteral("usuario_id"), id}}), "ok"));
        Q_UNUSED(first);

        // An account already in use, and one that does not exist, get an error.
        const QString adminId = text(*_cuenta(test::kAdminEmail), "id");
        const auto activa = _post(kInvitar, {{QStringLiteral("usuario_id"), adminId}});
        QVERIFY(!json::isTrue(activa, "ok"));
        QVERIFY(!text(activa, "error").isEmpty());
        QVERIFY(!json::isTrue(
            _post(kInvitar, {{QStringLiteral("usuario_id"), QStringLiteral("99999")}}), "ok"));
    }

    // The account signs in before it is deleted, so there is a live session on which to see the
    // effect of the deletion.
    void remove()
    {
        const QString email = QStringLiteral("borrar@brivana.test");
        QVERIFY(json::isTrue(_post(kCrear, _alta(email, QStringLiteral("Borrar.Clave1"), false)),
                             "ok"));
        auto victim = _signIn(email, QStringLiteral("Borrar.Clave1"));
        QVERIFY(victim);
        const QString id = text(*_cuenta(email), "id");
        QVERIFY(json::isTrue(_post(kEliminar, {{QStringLiteral("id"), id}}), "ok"));
        QVERIFY(!_cuenta(email));
        // Its sessions end with it.
        const auto after =
            QCoro::waitFor(victim->get(QStringLiteral("/desktop/api/usuario_actual.php")));
        // Either no reply or a status other than 200 counts as the session having ended.
        QVERIFY(!after || after->status != 200);
        // The same id a second time: deleting an account that is already gone is an error, not a
        // silent success.
        QVERIFY(!json::isTrue(_post(kEliminar, {{QStringLiteral("id"), id}}), "ok"));

        // Nobody deletes their own account.
        const QString adminId = text(*_cuenta(test::kAdminEmail), "id");
        const auto self = _post(kEliminar, {{QStringLiteral("id"), adminId}});
        QVERIFY(!json::isTrue(self, "ok"));
        // Read through the administrator's own session, so it shows both that the account remains
        // and that the session still works.
        QVERIFY(_cuenta(test::kAdminEmail));
    }

    // The profile's fields sit one level down, under "perfil", beside "ok". The expected phone
    // number belongs to the administrator account the test server starts with.
    void profileRead()
    {
        const auto reply =
            QCoro::waitFor(_admin->get(QStringLiteral("/desktop/api/mi_perfil.php")));
        QVERIFY(reply && reply->status == 200);
        const auto body = json::parseObject(reply->body);
        QVERIFY(json::isTrue(*body, "ok"));
        QCOMPARE(text(body->at("perfil").as_object(), "telefono"),
                 QStringLiteral("+57 300 555 0101"));
    }
};

BRIVANA_TEST_MAIN(TestServerUsuarios)
#include "tst_server_usuarios.moc"
