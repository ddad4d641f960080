// brivana-server's groups: the group detail read, the group and class saves and deletions, the
// students that group assignment makes and the dashboard's figures of them, spoken to over real
// HTTP on loopback.

#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <httplib.h>

#include <QDate>
#include <QRegularExpression>
#include <QSet>

using namespace brivana;
using namespace brivana::test;

namespace {

using Fields = FormFields;

// Kept as std::string so that ver can append its query to kVer with + and the requests can take
// the paths as they are.
const std::string kGrupos = "/desktop/api/listar_grupos.php";
const std::string kVer = "/desktop/api/ver_grupo.php";
const std::string kGuardarGrupo = "/desktop/api/guardar_grupo.php";
const std::string kEliminarGrupo = "/desktop/api/eliminar_grupo.php";
const std::string kGuardarClase = "/desktop/api/guardar_clase.php";
const std::string kEliminarClase = "/desktop/api/eliminar_clase.php";
const std::string kAsignar = "/desktop/api/asignar_grupo.php";
const std::string kDashboard = "/desktop/api/dashboard_stats.php";

// A staff client holding one session cookie, with the reads of this file.
class Staff : public StaffClient {
public:
    using StaffClient::StaffClient;

    // The id goes into the query unencoded, so callers pass plain digits or simple words. An empty
    // id sends "?id=" with nothing after it, which is what the "empty" row of the refused reads
    // needs.
    json::Object ver(const QString &id) { return get(kVer + "?id=" + id.toStdString()).json(); }

    // Reads the whole list anew on each call and returns a copy of the first group whose name
    // matches exactly, so a test sees the state left by its last save. A miss gives an empty
    // object, and the tests take that as "no such group".
    json::Object grupo(const QString &nombre)
    {
        // The reply needs a name of its own: grupos points into it, and would dangle if the reply
        // were a temporary of the next statement.
        const json::Object reply = get(kGrupos).json();
        const auto *grupos = reply.if_contains("grupos");
        // Both branches give a temporary array, a copy or an empty one, and the range-for keeps it
        // alive for the whole loop. A reply without a usable "grupos" therefore means no rounds at
        // all.
        for (const auto &g : grupos && grupos->is_array() ? grupos->as_array() : json::Array())
            if (json::text(g.as_object(), "nombre") == nombre)
                return g.as_object();
        return {};
    }
};

// The names come out in the order the object holds them. Compared with a QStringList, they check
// the order of the reply's fields as well as their presence, and an extra key fails too.
QStringList keys(const json::Object &o)
{
    QStringList out;
    for (const auto &kv : o)
        out << json::toQString(kv.key());
    return out;
}

// A copy: callers pass replies that live only as long as the expression.
json::Array list(const json::Object &o, const char *key)
{
    // A missing key and a value that is not an array both become an empty array. A loop over the
    // result then passes without checking anything, so a test that needs rows has to check the
    // size itself.
    const auto *v = o.if_contains(key);
    return v && v->is_array() ? v->as_array() : json::Array();
}

// A complete form that the server accepts, so that a refusal can be put down to the one field a
// test changes. The id "0" asks for a new group and a stored id for an edit. `graduado` is left
// out on purpose for the callers: those that need it append it.
Fields grupoFields(const std::string &id, const std::string &nombre)
{
    return {{"id", id},
            {"nombre", nombre},
            {"calendario", "B"},
            {"semestre", "III"},
            {"dias_semana", "Martes, Sábado"},
            {"mensualidad", "410000"},
            {"fecha_inicio", "2026-09-01"}};
}

// The same convention for a class: "0" creates, a stored id edits. Calendar A is that of Teens
// Runway, which is why guardarClase can look for the new class in that group's detail.
Fields claseFields(const std::string &id)
{
    return {{"id", id},
            {"calendario", "A"},
            {"fecha", "2026-03-05"},
            {"numero_clase", "7"},
            {"semestre", "II"},
            {"titulo", "Caminata con giro"},
            {"enfoque", "Expresión"}};
}

// Works on its own copy, so calls can be chained and the base form stays as it was. It replaces
// the value of a key already there and adds none: the empty key of the "docente" rows leaves the
// form unchanged.
Fields with(Fields f, const std::string &key, const std::string &value)
{
    // The binding has to be a reference, or the new value would go into a copy of the pair and be
    // lost.
    for (auto &[k, v] : f)
        if (k == key)
            v = value;
    return f;
}

} // namespace

// Qt runs init and cleanup around each test function and each data row, so every one of them has a
// server to itself. That is why eliminarGrupo can delete Teens Runway while other tests still
// expect to find it.
class TestServerGrupos : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // Each call makes a client with its own session, so an administrator and a teacher can act on
    // the same server within one test. A null pointer stands for a sign-in that failed.
    std::unique_ptr<Staff> signedIn(const std::string &email, const std::string &password)
    {
        auto s = std::make_unique<Staff>(_server->baseUrl().toStdString());
        if (!s->signIn(email, password))
            return nullptr;
        return s;
    }
    std::unique_ptr<Staff> admin() { return signedIn("admin@brivana.test", "Brivana.Admin1"); }
    std::unique_ptr<Staff> docente()
    {
        return signedIn("docente@brivana.test", "Brivana.Docente1");
    }

private slots:
    // When a check fails here, Qt does not run the test function, so the tests use _server without
    // asking for ok() again.
    void init()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }
    // Runs after a failed test as well, so the old server is gone before the next init starts
    // another.
    void cleanup() { _server.reset(); }

    // The detail of a demo group: the list's group, its students, its calendar's classes of both
    // semesters on its calendar's weekdays, no attendance and no grades yet.
    void verGrupo()
    {
        auto staff = docente();
        QVERIFY(staff);
        // The id is looked up by name, so the test does not depend on the number the demo data
        // gives the group.
        const json::Object listed = staff->grupo(QStringLiteral("Teens Runway"));
        const json::Object reply = staff->ver(json::text(listed, "id"));
        QVERIFY(json::isTrue(reply, "ok"));
        QCOMPARE(keys(reply),
                 QStringList({"ok", "grupo", "estudiantes", "clases", "asistencias", "notas"}));
        // Whole objects are compared: a field that the list and the detail report differently
        // fails here, whichever it is.
        QCOMPARE(reply.at("grupo").as_object(), listed);

        const json::Array estudiantes = list(reply, "estudiantes");
        QCOMPARE(qint64(estudiantes.size()), listed.at("total_estudiantes").as_int64());
        // Photo addresses are absolute, so the expected start is built from the running server's
        // own base URL. An empty address is accepted as a person without a photo.
        const QString fotoBase = _server->baseUrl() + "/uploads/personas/";
        QSet<qint64> numeros;
        for (const auto &v : estudiantes) {
            const auto &e = v.as_object();
            QCOMPARE(keys(e), QStringList({"id", "nombre", "persona_id", "persona_foto"}));
            QVERIFY(e.at("id").is_int64());
            QVERIFY(e.at("persona_id").is_int64());
            QVERIFY(!json::text(e, "nombre").isEmpty());
            const QString foto = json::text(e, "persona_foto");
            QVERIFY2(foto.isEmpty() || foto.startsWith(fotoBase), qPrintable(foto));
            numeros.insert(e.at("id").as_int64());
        }
        // The set drops repeated values, so equal sizes mean that no student number occurs twice.
        QCOMPARE(qsizetype(numeros.size()), qsizetype(estudiantes.size()));

        const json::Array clases = list(reply, "clases");
        // The lower bound gives the loop something to check; on an empty list its comparisons
        // would never run.
        QVERIFY(clases.size() > 20);
        QSet<QString> semestres;
        QSet<int> dias;
        for (const auto &v : clases) {
            const auto &c = v.as_object();
            QCOMPARE(keys(c), QStringList({"id", "calendario", "fecha", "numero_clase", "semestre",
                                           "titulo", "enfoque"}));
            QCOMPARE(json::text(c, "calendario"), QStringLiteral("A"));
            semestres.insert(json::text(c, "semestre"));
            // dayOfWeek counts from Monday as 1 to Sunday as 7 and returns 0 for an invalid date,
            // so an unreadable `fecha` would put a 0 in the set and fail the comparison of
            // weekdays.
            dias.insert(QDate::fromString(json::text(c, "fecha"), Qt::ISODate).dayOfWeek());
        }
        // Equal sets ask for both things at once: each of the two semesters occurs, and no other
        // does.
        QCOMPARE(semestres, QSet<QString>({"I", "II"}));
        // Calendar A's groups meet Monday to Thursday.
        QCOMPARE(dias, QSet<int>({1, 2, 3, 4}));
        // The demo data holds attendance and grades of the group's students.
        for (const auto &v : list(reply, "asistencias"))
            QCOMPARE(keys(v.as_object()), QStringList({"id", "fecha", "presentes"}));
        // Grades refer to students by the same number as the `id` of the student rows, not by
        // `persona_id`. An empty list of grades passes.
        for (const auto &v : list(reply, "notas"))
            QVERIFY(numeros.contains(v.as_object().at("estudiante_id").as_int64()));
    }

    void verGrupoRefused_data()
    {
        // The first three ids are not positive numbers; the last is well formed but belongs to no
        // group. All four must be answered with an error message, not with an empty detail.
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("text") << "abc";
        QTest::newRow("zero") << "0";
        QTest::newRow("missing group") << "9999";
    }
    void verGrupoRefused()
    {
        QFETCH(QString, id);
        auto staff = docente();
        QVERIFY(staff);
        const json::Object reply = staff->ver(id);
        // The key must be present and not true. Without the first half, a reply that has no "ok"
        // at all would pass for a refusal.
        QVERIFY(reply.contains("ok") && !json::isTrue(reply, "ok"));
        QVERIFY(!json::text(reply, "error").isEmpty());
    }

    // A new group and its edit keep every field; an edit without `graduado` keeps the flag.
    void guardarGrupo()
    {
        auto staff = admin();
        QVERIFY(staff);
        // The name is sent with spaces around it and looked up without them, so the group is found
        // only if the server trims it before storing.
        Reply r = staff->post(kGuardarGrupo, grupoFields("0", "  Nuevo Grupo  "));
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.text("msg"), QStringLiteral("Grupo creado"));
        json::Object g = staff->grupo(QStringLiteral("Nuevo Grupo"));
        // The reply to a creation carries the new row's id, which the edits below depend on.
        QCOMPARE(json::text(g, "id"), r.text("id"));
        QCOMPARE(json::text(g, "calendario"), QStringLiteral("B"));
        QCOMPARE(json::text(g, "semestre"), QStringLiteral("III"));
        QCOMPARE(json::text(g, "dias_semana"), QStringLiteral("Martes, Sábado"));
        QCOMPARE(json::text(g, "mensualidad"), QStringLiteral("410000"));
        QCOMPARE(json::text(g, "fecha_inicio"), QStringLiteral("2026-09-01"));
        // The form did not send the flag, so a new group has to start as not graduated, and as a
        // real JSON boolean rather than a 0.
        QVERIFY(g.at("graduado").is_bool() && !g.at("graduado").as_bool());
        QCOMPARE(json::text(g, "total_estudiantes"), QStringLiteral("0"));

        const std::string id = r.text("id").toStdString();
        // An empty value is a valid edit for this field: it clears the stored days instead of
        // being refused or ignored.
        Fields edit = with(grupoFields(id, "Nuevo Grupo"), "dias_semana", "");
        // Appended rather than set through with, which changes only the keys the form already has.
        edit.emplace_back("graduado", "1");
        r = staff->post(kGuardarGrupo, edit);
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.text("msg"), QStringLiteral("Grupo actualizado"));
        g = staff->grupo(QStringLiteral("Nuevo Grupo"));
        QCOMPARE(json::text(g, "dias_semana"), QString());
        QVERIFY(json::isTrue(g, "graduado"));

        // One request shows two rules side by side: a field that is absent keeps its stored value,
        // while a field sent empty is cleared. The flag set by the edit before must survive, and
        // the start date must go.
        r = staff->post(kGuardarGrupo, with(grupoFields(id, "Nuevo Grupo"), "fecha_inicio", ""));
        QVERIFY(r.ok());
        g = staff->grupo(QStringLiteral("Nuevo Grupo"));
        QVERIFY(json::isTrue(g, "graduado"));
        QCOMPARE(json::text(g, "fecha_inicio"), QString());
    }

    // Each row spoils one field of an otherwise valid form and names the exact message expected.
    // The first row spoils nothing: its key is empty, so the teacher's role is the one reason left
    // for the refusal.
    void guardarGrupoRefused_data()
    {
        QTest::addColumn<bool>("asAdmin");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("docente") << false << ""
                                 << ""
                                 << "Solo un administrador puede guardar grupos.";
        QTest::newRow("blank name") << true << "nombre"
                                    << "   "
                                    << "El nombre es requerido";
        QTest::newRow("taken name") << true << "nombre"
                                    << "Teens Runway"
                                    << "Ya existe un grupo con ese nombre.";
        QTest::newRow("calendar C") << true << "calendario"
                                    << "C"
                                    << "El calendario debe ser A o B.";
        QTest::newRow("semester") << true << "semestre"
                                  << "IV"
                                  << "El semestre debe ser I, II, III o C.";
        QTest::newRow("abbreviated day") << true << "dias_semana"
                                         << "lun, mie"
                                         << "Los días de la semana no son válidos.";
        QTest::newRow("slashed date") << true << "fecha_inicio"
                                      << "01/09/2026"
                                      << "La fecha de inicio debe tener la forma AAAA-MM-DD.";
        // This date has the right shape but is not in the calendar, so a check of the pattern
        // alone would let it through.
        QTest::newRow("no such day") << true << "fecha_inicio"
                                     << "2026-02-30"
                                     << "La fecha de inicio debe tener la forma AAAA-MM-DD.";
        QTest::newRow("fee") << true << "mensualidad"
                             << "12,5"
                             << "La mensualidad debe ser un número entero.";
        QTest::newRow("id") << true << "id"
                            << "x"
                            << "Identificador no válido.";
        // A well-formed id without a group must be refused; it must not fall back to creating one.
        QTest::newRow("missing group") << true << "id"
                                       << "9999"
                                       << "El grupo no existe.";
    }
    void guardarGrupoRefused()
    {
        QFETCH(bool, asAdmin);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        auto staff = asAdmin ? admin() : docente();
        QVERIFY(staff);
        const Reply r = staff->post(kGuardarGrupo, with(grupoFields("0", "Otro Grupo"),
                                                        key.toStdString(), value.toStdString()));
        // A refusal still travels with status 200; only `ok` and `error` in the body tell it from
        // a save.
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
        // Reads the list again to see that nothing was stored under the form's name in spite of
        // the error.
        QVERIFY(staff->grupo(QStringLiteral("Otro Grupo")).empty());
    }

    // Deleting a group keeps its people, without a group.
    void eliminarGrupo()
    {
        auto staff = admin();
        QVERIFY(staff);
        const json::Object g = staff->grupo(QStringLiteral("Teens Runway"));
        const std::string id = json::text(g, "id").toStdString();
        // The teacher tries first, while the group still exists, so the refusal can only come from
        // the role. The administrator's success right after also proves that this attempt deleted
        // nothing.
        QVERIFY(!docente()->post(kEliminarGrupo, {{"id", id}}).ok());
        const Reply r = staff->post(kEliminarGrupo, {{"id", id}});
        QVERIFY2(r.ok(), r.body.c_str());
        QVERIFY(staff->grupo(QStringLiteral("Teens Runway")).empty());
        // A second deletion of the same id is reported as an error, not passed over as already
        // done.
        QCOMPARE(staff->post(kEliminarGrupo, {{"id", id}}).text("error"),
                 QStringLiteral("El grupo no existe."));
        const json::Object personas = staff->get("/desktop/api/listar_personas.php").json();
        // The 60 people of the demo data are still all there, the former students of the group
        // included.
        QCOMPARE(list(personas, "personas").size(), std::size_t(60));
    }

    // Classes: created, edited and deleted by admins; each belongs to its calendar's groups.
    void guardarClase()
    {
        auto staff = admin();
        QVERIFY(staff);
        // The class form names no group. A class shows in the detail of the groups that share its
        // calendar, so one group of A and one of B are enough to follow it from one to the other.
        const QString grupoA = json::text(staff->grupo(QStringLiteral("Teens Runway")), "id");
        const QString grupoB =
            json::text(staff->grupo(QStringLiteral("Fotografía y Pose Sábados")), "id");
        // Reads the group's detail afresh on each call, so it can be used before and after a
        // change. An empty object means that the group does not show the class.
        const auto find = [&](const QString &grupo, const QString &id) {
            for (const auto &v : list(staff->ver(grupo), "clases"))
                if (json::text(v.as_object(), "id") == id)
                    return v.as_object();
            return json::Object();
        };

        Reply r = staff->post(kGuardarClase, claseFields("0"));
        QVERIFY2(r.ok(), r.body.c_str());
        const QString id = r.text("id");
        json::Object c = find(grupoA, id);
        QCOMPARE(json::text(c, "fecha"), QStringLiteral("2026-03-05"));
        QCOMPARE(json::text(c, "numero_clase"), QStringLiteral("7"));
        QCOMPARE(json::text(c, "titulo"), QStringLiteral("Caminata con giro"));
        QCOMPARE(json::text(c, "enfoque"), QStringLiteral("Expresión"));
        QVERIFY(find(grupoB, id).empty());

        // One edit moves the class to the other calendar and empties its date and its focus, the
        // two fields here that may be blank. The same id must then vanish from the first group and
        // appear in the second.
        Fields edit = with(claseFields(id.toStdString()), "calendario", "B");
        edit = with(edit, "fecha", "");
        edit = with(edit, "enfoque", "");
        r = staff->post(kGuardarClase, edit);
        QVERIFY2(r.ok(), r.body.c_str());
        QVERIFY(find(grupoA, id).empty());
        c = find(grupoB, id);
        QCOMPARE(json::text(c, "fecha"), QString());
        QCOMPARE(json::text(c, "enfoque"), QString());

        // As with groups, the role is tested while the class exists, so the deletion that follows
        // shows it was left in place.
        QVERIFY(!docente()->post(kEliminarClase, {{"id", id.toStdString()}}).ok());
        r = staff->post(kEliminarClase, {{"id", id.toStdString()}});
        QVERIFY2(r.ok(), r.body.c_str());
        QVERIFY(find(grupoB, id).empty());
        QCOMPARE(staff->post(kEliminarClase, {{"id", id.toStdString()}}).text("error"),
                 QStringLiteral("La clase no existe."));
    }

    void guardarClaseRefused_data()
    {
        QTest::addColumn<bool>("asAdmin");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        // A number that is zero or not numeric counts as a field not filled in, like a title or
        // semester made of spaces, so these rows share one message.
        const QString incompleta = QStringLiteral("Completa todos los campos");
        QTest::newRow("docente") << false << ""
                                 << ""
                                 << "Solo un administrador puede guardar clases.";
        QTest::newRow("number 0") << true << "numero_clase"
                                  << "0" << incompleta;
        QTest::newRow("number text") << true << "numero_clase"
                                     << "dos" << incompleta;
        QTest::newRow("blank semester") << true << "semestre"
                                        << "  " << incompleta;
        QTest::newRow("blank title") << true << "titulo"
                                     << " " << incompleta;
        QTest::newRow("calendar") << true << "calendario"
                                  << "C"
                                  << "El calendario debe ser A o B.";
        QTest::newRow("date") << true << "fecha"
                              << "5/3/2026"
                              << "La fecha debe tener la forma AAAA-MM-DD.";
        QTest::newRow("missing class") << true << "id"
                                       << "99999"
                                       << "La clase no existe.";
    }
    void guardarClaseRefused()
    {
        QFETCH(bool, asAdmin);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, error);
        auto staff = asAdmin ? admin() : docente();
        QVERIFY(staff);
        // The form asks for a new class unless the row replaces its id, so a refusal is caused by
        // the row's own change or, in the first row, by the role.
        const Reply r = staff->post(kGuardarClase,
                                    with(claseFields("0"), key.toStdString(), value.toStdString()));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
    }

    // Putting a person in a group makes them its student, numbered by the person's id; a change of
    // group or a withdrawal takes them off the list.
    void students()
    {
        auto staff = admin();
        QVERIFY(staff);
        const QString grupo = json::text(staff->grupo(QStringLiteral("Teens Runway")), "id");
        const QString otro =
            json::text(staff->grupo(QStringLiteral("Fotografía y Pose Sábados")), "id");
        // Gives the person's student number in the group, or 0 when they are not on its list; real
        // numbers are positive, so the two cannot be confused. The return type is written out
        // because the plain 0 would otherwise be deduced as int and clash with the other return.
        const auto numeroDe = [&](const QString &grupoId, qint64 personaId) -> qint64 {
            for (const auto &v : list(staff->ver(grupoId), "estudiantes"))
                if (v.as_object().at("persona_id").as_int64() == personaId)
                    return v.as_object().at("id").as_int64();
            return 0;
        };
        const json::Object personas = staff->get("/desktop/api/listar_personas.php").json();
        qint64 personaId = 0;
        // Without a break, this settles on the last person who has no group. Which one it is does
        // not matter, but starting outside any group does: the first assignment then has to create
        // the student.
        for (const auto &v : list(personas, "personas"))
            if (v.as_object().at("grupo_id").is_null())
                personaId = v.as_object().at("id").as_int64();
        QVERIFY(personaId > 0);
        // The people are sent as a JSON array in text form: for person 12 the field is "[12]".
        // Group "0" takes the person out of the group they are in.
        const auto asignar = [&](const QString &grupoId) {
            return staff
                ->post(kAsignar, {{"persona_ids", "[" + std::to_string(personaId) + "]"},
                                  {"grupo_id", grupoId.toStdString()}})
                .ok();
        };

        QVERIFY(asignar(grupo));
        const qint64 numero = numeroDe(grupo, personaId);
        QCOMPARE(numero, personaId);
        QVERIFY(asignar(otro));
        QCOMPARE(numeroDe(grupo, personaId), 0);
        QVERIFY(numeroDe(otro, personaId) > 0);
        QVERIFY(asignar(QStringLiteral("0")));
        QCOMPARE(numeroDe(otro, personaId), 0);
        // Coming back after a change and a withdrawal must give the number of the first time, so
        // what is stored under that number still belongs to the same person.
        QVERIFY(asignar(grupo));
        QCOMPARE(numeroDe(grupo, personaId), numero);
    }

    // The dashboard's figures count what is stored. Graduating a group moves it from the active
    // groups to the graduated ones, takes its students out of the active ones and its meetings
    // out of the agenda; the people stay.
    void dashboardFigures()
    {
        auto staff = admin();
        QVERIFY(staff);
        const auto number = [](const json::Object &o, const char *key) {
            return o.at(key).as_int64();
        };
        // Each comparison adds 1 when true, so the sum is the number of agenda entries that belong
        // to the group.
        const auto agendaOf = [&](const json::Object &s, const QString &grupoId) {
            int n = 0;
            for (const auto &v : list(s, "agenda"))
                n += json::text(v.as_object(), "grupo_id") == grupoId;
            return n;
        };
        // Works out the figures from the group list and compares them with the dashboard's. With
        // two active groups of 10 and 8 students and one graduated group of 5, it expects 2
        // active, 1 graduated and 18 active students. It reads the list when called, so it must
        // run before anything else changes.
        const auto expect = [&](const json::Object &s) {
            qint64 activos = 0, graduados = 0, estudiantes = 0;
            for (const auto &v : list(staff->get(kGrupos).json(), "grupos")) {
                const json::Object &g = v.as_object();
                if (json::isTrue(g, "graduado")) {
                    ++graduados;
                } else {
                    ++activos;
                    estudiantes += number(g, "total_estudiantes");
                }
            }
            QCOMPARE(number(s, "grupos_activos"), activos);
            QCOMPARE(number(s, "grupos_graduados"), graduados);
            QCOMPARE(number(s, "estudiantes_activos"), estudiantes);
            QCOMPARE(number(s, "total_personas"), qint64(60));
        };

        const json::Object antes = staff->get(kDashboard).json();
        QVERIFY(json::isTrue(antes, "ok"));
        expect(antes);
        // A failed QCOMPARE inside the lambda returns from the lambda only, so the test has to ask
        // for the failure and stop by itself.
        if (QTest::currentTestFailed())
            return;
        const json::Object g = staff->grupo(QStringLiteral("Teens Runway"));
        const QString id = json::text(g, "id");
        // The group must have students and meetings beforehand; otherwise the differences and the
        // empty agenda checked below would hold without any effect of the graduation.
        QVERIFY(number(g, "total_estudiantes") > 0);
        QVERIFY(agendaOf(antes, id) > 0);

        Fields edit = grupoFields(id.toStdString(), "Teens Runway");
        edit.emplace_back("graduado", "1");
        QVERIFY(staff->post(kGuardarGrupo, edit).ok());
        const json::Object despues = staff->get(kDashboard).json();
        expect(despues);
        if (QTest::currentTestFailed())
            return;
        // The differences are measured against the first reading, so they hold whatever the demo
        // data's totals are: one group fewer, and exactly that group's students fewer.
        QCOMPARE(number(despues, "grupos_activos"), number(antes, "grupos_activos") - 1);
        QCOMPARE(number(despues, "estudiantes_activos"),
                 number(antes, "estudiantes_activos") - number(g, "total_estudiantes"));
        QCOMPARE(number(despues, "total_modelos"), number(antes, "total_modelos"));
        QCOMPARE(agendaOf(despues, id), 0);
    }
};

// The moc output is included below because the Q_OBJECT class lives in a .cpp file; the
// meta-object code needs the class definition above it.
BRIVANA_TEST_MAIN(TestServerGrupos)
#include "tst_server_grupos.moc"
