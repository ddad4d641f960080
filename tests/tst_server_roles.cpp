// brivana-server's administrative actions: each one the screens offer administrators only is
// refused to a teacher by the server itself and changes nothing, and the accounts always keep an
// administrator who can sign in.

#include "support/server_probe.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <map>
#include <thread>

using namespace brivana;
using namespace brivana::test;

namespace {

// Drives a running server through HTTP-style clients and checks both its replies and its database.
// Each test starts with a new TestServer, signs in one or two clients and finds the ids it needs
// through the server's own listing pages, so no id is hard-coded. Permission cases come from a
// data table whose placeholders are swapped for those ids; each form is then posted by the teacher
// and by the administrator, with a database dump compared around both. The remaining tests change
// account roles in sequence and from two threads. Those steps build on each other, so their order
// matters.
const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";
const std::string kDocente = "docente@brivana.test";
const std::string kDocentePassword = "Brivana.Docente1";
// Compared for exact equality with the server's error after toStdString(), which yields UTF-8, so
// the accented letter must be UTF-8 in this literal too.
const std::string kUltimoAdmin = "Debe quedar al menos un administrador que pueda iniciar sesión.";

// An absent key, or one that does not hold an array, gives an empty array, which idWhere then
// turns into an empty id for the caller to notice.
json::Array listOf(const Reply &r, const char *key)
{
    // The object is kept in a local because v points into it; searching the result of r.json()
    // directly could leave v pointing into a destroyed temporary.
    const json::Object o = r.json();
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? v->as_array() : json::Array();
}

// The `id` of the first row whose `key` is `value` (any row when `key` is empty).
std::string idWhere(const json::Array &rows, const char *key = "", const QString &value = {})
{
    // An empty key makes !*key true on the first row, so that row's id is returned without
    // comparing anything.
    for (const auto &v : rows)
        if (!*key || json::text(v.as_object(), key) == value)
            return json::text(v.as_object(), "id").toStdString();
    // No match, or no rows, gives an empty string rather than a failure; teacherIsRefused checks
    // for it before using an id.
    return {};
}

} // namespace

// QtTest runs the private slots as tests, with init and cleanup around each one and around each
// data row. The helpers stay outside that section so that they are not run as tests.
class TestServerRoles : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // Returns null when the sign-in is refused, so callers verify the pointer before using it. The
    // client takes the current server's address, so it serves only the test that created it.
    std::unique_ptr<StaffClient> _signIn(const std::string &email, const std::string &password)
    {
        auto s = std::make_unique<StaffClient>(_server->baseUrl().toStdString());
        return s->signIn(email, password) ? std::move(s) : nullptr;
    }

    // Needs an administrator's client: the listing answers a teacher with 403. An unknown email
    // gives an empty string.
    std::string _userId(StaffClient &admin, const char *email)
    {
        return idWhere(listOf(admin.get("/desktop/api/listar_usuarios.php"), "usuarios"), "email",
                       QString::fromLatin1(email));
    }

private slots:
    void init()
    {
        // A new server for each data row keeps the administrator's change at the end of one row
        // away from the server object used by the next.
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }
    void cleanup() { _server.reset(); }

    // Sent with a teacher's session, each administrative action is refused with a Spanish error
    // and leaves every table as it was; the same request from an administrator is carried out.
    void teacherIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("fields"); // name=value; PERSONA, GRUPO, ... become ids
        const auto row = [](const char *name, const char *path, QStringList fields) {
            QTest::newRow(name) << QString::fromLatin1(path) << fields;
        };
        row("create a person", "/desktop/api/guardar_persona.php",
            {"id=0", "nombres=Nueva", "apellidos=Persona"});
        row("create a model", "/desktop/api/guardar_persona.php",
            {"id=0", "nombres=Nueva", "roles[]=modelo"});
        // An edit of an existing person is open to teachers, as teacherKeepsWhatTheScreensOffer
        // shows; here the added grupo_id is what must bring the refusal.
        row("enrol through the person form", "/desktop/api/guardar_persona.php",
            {"id=PERSONA", "nombres=Sara", "grupo_id=GRUPO"});
        row("delete a person", "/desktop/api/eliminar_persona.php", {"id=PERSONA"});
        row("assign a group", "/desktop/api/asignar_grupo.php",
            {"persona_ids=[PERSONA]", "grupo_id=GRUPO"});
        // Uses ALUMNO, who is in a group, because the administrator's turn must change the
        // database and PERSONA has no group to leave.
        row("withdraw from a group", "/desktop/api/asignar_grupo.php",
            {"persona_ids=[ALUMNO]", "grupo_id=0"});
        row("create a group", "/desktop/api/guardar_grupo.php",
            {"id=0", "nombre=Nuevo", "calendario=A", "semestre=I", "dias_semana=Lunes"});
        row("edit a group", "/desktop/api/guardar_grupo.php",
            {"id=GRUPO", "nombre=Otro", "calendario=A", "semestre=I", "dias_semana=Lunes"});
        row("delete a group", "/desktop/api/eliminar_grupo.php", {"id=GRUPO"});
        row("create a class", "/desktop/api/guardar_clase.php",
            {"id=0", "calendario=A", "fecha=2026-03-05", "numero_clase=7", "semestre=II",
             "titulo=Nueva", "enfoque=Pasarela"});
        row("edit a class", "/desktop/api/guardar_clase.php",
            {"id=CLASE", "calendario=A", "fecha=2026-03-05", "numero_clase=7", "semestre=II",
             "titulo=Otra", "enfoque=Pasarela"});
        row("delete a class", "/desktop/api/eliminar_clase.php", {"id=CLASE"});
        row("create a casting", "/desktop/api/guardar_casting.php", {"id=0", "titulo=Nuevo"});
        row("edit a casting", "/desktop/api/guardar_casting.php", {"id=CASTING", "titulo=Otro"});
        row("delete a casting", "/desktop/api/eliminar_casting.php", {"id=CASTING"});
        row("create an account", "/desktop/usuarios/api/crear_usuario.php",
            {"nombre=Nueva", "email=nueva@brivana.test", "rol=admin", "password=Clave.Larga1"});
        row("promote oneself", "/desktop/usuarios/api/editar_usuario.php",
            {"id=DOCENTE", "nombre=Docente", "email=docente@brivana.test", "rol=admin"});
        // The row passes only if the administrator's resend also leaves a trace in the database
        // dump.
        row("resend an invitation", "/desktop/api/invitar_usuario.php", {"usuario_id=INVITADA"});
        row("delete an account", "/desktop/usuarios/api/eliminar_usuario.php", {"id=INVITADA"});
    }
    void teacherIsRefused()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, fields);
        auto admin = _signIn(kAdmin, kAdminPassword);
        auto docente = _signIn(kDocente, kDocentePassword);
        QVERIFY(admin && docente);

        // The records the actions name.
        const json::Array personas =
            listOf(admin->get("/desktop/api/listar_personas.php"), "personas");
        const json::Array grupos = listOf(admin->get("/desktop/api/listar_grupos.php"), "grupos");
        // Keeps the first group not marked as graduated; later ones are skipped once grupo is set.
        std::string grupo;
        for (const auto &v : grupos)
            if (grupo.empty() && !v.as_object().at("graduado").as_bool())
                grupo = json::text(v.as_object(), "id").toStdString();
        // Sorts people by whether grupo_id is null, the last of each kind winning: with null, 3,
        // null, persona is the third row and alumno the second. A kind with no rows stays empty
        // and fails the check below.
        std::string persona, alumno;
        for (const auto &v : personas) {
            const auto &p = v.as_object();
            (p.at("grupo_id").is_null() ? persona : alumno) = json::text(p, "id").toStdString();
        }
        // The class is taken from the chosen group, so that group needs at least one class for any
        // row to run.
        const std::string clase =
            idWhere(listOf(admin->get("/desktop/api/ver_grupo.php?id=" + grupo), "clases"));
        const std::string casting =
            idWhere(listOf(admin->get("/desktop/api/castings.php"), "castings"));
        const std::map<QString, std::string> ids = {
            {"PERSONA", persona},
            {"ALUMNO", alumno},
            {"GRUPO", grupo},
            {"CLASE", clase},
            {"CASTING", casting},
            {"DOCENTE", _userId(*admin, "docente@brivana.test")},
            {"INVITADA", _userId(*admin, "invitada@brivana.test")}};
        FormFields form;
        for (const QString &f : fields) {
            QString value = f.section(u'=', 1);
            for (const auto &[key, id] : ids) {
                // Every id is checked, even those the row does not use, so an incomplete set of
                // records stops the test instead of sending an empty id.
                QVERIFY2(!id.empty(), qPrintable(key));
                value.replace(key, QString::fromStdString(id));
            }
            form.emplace_back(f.section(u'=', 0, 0).toStdString(), value.toStdString());
        }

        // Taken after both sign-ins and all lookups, so anything those write is already in the
        // dump and cannot be mistaken for an effect of the refused request.
        const std::string before = dumpDatabase(_server->dbPath());
        const Reply refused = docente->post(path.toStdString(), form);
        QVERIFY2(!refused.ok(), refused.body.c_str());
        // Checking the wording separates a refusal over the role from one over a bad field or an
        // unknown id.
        QVERIFY2(refused.text("error").startsWith(QStringLiteral("Solo un administrador")),
                 qPrintable(refused.text("error")));
        QVERIFY(dumpDatabase(_server->dbPath()) == before);

        // Not a form the server refuses anyway: an administrator's is carried out.
        const Reply done = admin->post(path.toStdString(), form);
        QVERIFY2(done.ok(), done.body.c_str());
        // The earlier dump still serves as the baseline, since the refused request was just shown
        // to leave it unchanged.
        QVERIFY(dumpDatabase(_server->dbPath()) != before);
    }

    // A teacher reads the accounts no more than the screens show them, and still edits a person
    // from the person detail.
    void teacherKeepsWhatTheScreensOffer()
    {
        auto docente = _signIn(kDocente, kDocentePassword);
        QVERIFY(docente);
        QCOMPARE(docente->get("/desktop/api/listar_usuarios.php").status, 403);
        const std::string persona =
            idWhere(listOf(docente->get("/desktop/api/listar_personas.php"), "personas"));
        // Same path as the refused enrolment row, but without grupo_id.
        const Reply edit = docente->post("/desktop/api/guardar_persona.php",
                                         {{"id", persona}, {"nombres", "Editada"}});
        QVERIFY2(edit.ok(), edit.body.c_str());
        QCOMPARE(edit.text("msg"), QStringLiteral("Persona actualizada"));
    }

    // The last administrator who can sign in cannot be demoted, not even by themselves; with
    // a second one, either may step down, and then the other may not.
    void lastAdministratorStays()
    {
        auto admin = _signIn(kAdmin, kAdminPassword);
        QVERIFY(admin);
        const std::string adminId = _userId(*admin, "admin@brivana.test");
        // The acting client and the target account are separate arguments, so the same request
        // covers self-demotion by either administrator. QtTest checks stay with the caller, which
        // receives the raw reply.
        const auto demote = [&](StaffClient &as, const std::string &id, const char *email) {
            return as.post("/desktop/usuarios/api/editar_usuario.php",
                           {{"id", id}, {"nombre", "Admin"}, {"email", email}, {"rol", "docente"}});
        };

        Reply r = demote(*admin, adminId, "admin@brivana.test");
        QCOMPARE(r.text("error").toStdString(), kUltimoAdmin);
        // Reads the role back from the server, since an error reply alone would not show that the
        // role was kept.
        QCOMPARE(json::text(admin->get("/desktop/api/usuario_actual.php").json(), "rol"),
                 QStringLiteral("admin"));

        // An invited administrator cannot sign in yet, so does not count.
        r = admin->post("/desktop/usuarios/api/crear_usuario.php",
                        {{"nombre", "Segunda"},
                         {"email", "segunda@brivana.test"},
                         {"rol", "admin"},
                         {"invitar", "1"}});
        QVERIFY2(r.ok(), r.body.c_str());
        const std::string segundaId = _userId(*admin, "segunda@brivana.test");
        QCOMPARE(demote(*admin, adminId, "admin@brivana.test").text("error").toStdString(),
                 kUltimoAdmin);

        // Once it has a password, the first one may step down; then the second one is the last.
        r = admin->post("/desktop/usuarios/api/editar_usuario.php",
                        {{"id", segundaId},
                         {"nombre", "Segunda"},
                         {"email", "segunda@brivana.test"},
                         {"rol", "admin"},
                         {"password", "Segunda.Clave1"}});
        QVERIFY2(r.ok(), r.body.c_str());
        // Succeeds only because the second account now has a password; the identical request was
        // refused twice above.
        r = demote(*admin, adminId, "admin@brivana.test");
        QVERIFY2(r.ok(), r.body.c_str());
        auto segunda = _signIn("segunda@brivana.test", "Segunda.Clave1");
        QVERIFY(segunda);
        QCOMPARE(demote(*segunda, segundaId, "segunda@brivana.test").text("error").toStdString(),
                 kUltimoAdmin);
        // Deleting the account is the other way to lose the last administrator. Only the failure
        // is checked here, not its message.
        QCOMPARE(
            segunda->post("/desktop/usuarios/api/eliminar_usuario.php", {{"id", segundaId}}).ok(),
            false);
        QCOMPARE(json::text(segunda->get("/desktop/api/usuario_actual.php").json(), "rol"),
                 QStringLiteral("admin"));
    }

    // Two administrators demoting each other at once leave one of them.
    void crossedDemotionsLeaveOne()
    {
        auto admin = _signIn(kAdmin, kAdminPassword);
        QVERIFY(admin);
        QVERIFY(admin
                    ->post("/desktop/usuarios/api/crear_usuario.php",
                           {{"nombre", "Segunda"},
                            {"email", "segunda@brivana.test"},
                            {"rol", "admin"},
                            {"password", "Segunda.Clave1"}})
                    .ok());
        auto segunda = _signIn("segunda@brivana.test", "Segunda.Clave1");
        QVERIFY(segunda);
        const std::string adminId = _userId(*admin, "admin@brivana.test");
        const std::string segundaId = _userId(*admin, "segunda@brivana.test");
        // Whether the two requests overlap depends on thread timing, so the race is repeated to
        // give it more chances to happen.
        for (int round = 0; round < 20; ++round) {
            Reply a, b;
            // Each thread uses its own client and writes its own reply; a is read only after the
            // join.
            std::thread t([&] {
                a = segunda->post("/desktop/usuarios/api/editar_usuario.php",
                                  {{"id", adminId},
                                   {"nombre", "Admin"},
                                   {"email", "admin@brivana.test"},
                                   {"rol", "docente"}});
            });
            b = admin->post("/desktop/usuarios/api/editar_usuario.php",
                            {{"id", segundaId},
                             {"nombre", "Segunda"},
                             {"email", "segunda@brivana.test"},
                             {"rol", "docente"}});
            // Must come before the checks below: they return from the function on failure, and
            // destroying a thread that is still joinable ends the process.
            t.join();
            // Read straight from the database because it is not yet known which client still has
            // administrator rights. Both accounts have passwords, so counting roles is enough.
            const auto admins = querySql(_server->dbPath(),
                                         "SELECT COUNT(*) FROM usuarios WHERE rol = 'admin'")[0][0];
            QCOMPARE(admins, std::string("1"));
            // Back to two for the next round, by whichever is still an administrator.
            StaffClient &left = a.ok() ? *segunda : *admin;
            const std::string &other = a.ok() ? adminId : segundaId;
            QVERIFY(left.post("/desktop/usuarios/api/editar_usuario.php",
                              {{"id", other},
                               {"nombre", "Otra"},
                               {"email", a.ok() ? "admin@brivana.test" : "segunda@brivana.test"},
                               {"rol", "admin"}})
                        .ok());
        }
    }
};

// The .moc include after this line supplies the meta-object code that Q_OBJECT needs when the
// class is defined in a .cpp file.
BRIVANA_TEST_MAIN(TestServerRoles)
#include "tst_server_roles.moc"
