// brivana-server's castings: the list, the save of a new or edited casting (keeping what the
// request does not send) and the deletion, spoken to over real HTTP on loopback.

#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <httplib.h>

#include <QRegularExpression>
#include <QSet>

using namespace brivana;
using namespace brivana::test;

namespace {

using Fields = FormFields;

// Paths are relative to the base URL each client is built with. The list is fetched with get,
// while saving and deleting are posts.
const std::string kCastings = "/desktop/api/castings.php";
const std::string kGuardar = "/desktop/api/guardar_casting.php";
const std::string kEliminar = "/desktop/api/eliminar_casting.php";

// A staff client holding one session cookie.
using Staff = StaffClient;

// A refused reply, a missing "castings" key and a value that is not an array all come back as an
// empty array, so a test that relies on the contents checks that the list is not empty. The array
// is copied out because the reply dies with this function.
json::Array castings(Staff &s)
{
    const json::Object reply = s.get(kCastings).json();
    const auto *list = reply.if_contains("castings");
    return json::isTrue(reply, "ok") && list && list->is_array() ? list->as_array() : json::Array();
}

// Fetches the whole list again on each call, so it shows what the server holds now and not what a
// save replied. Ids arrive as JSON numbers and are compared as text; an unknown id gives an empty
// object.
json::Object casting(Staff &s, const QString &id)
{
    for (const auto &c : castings(s))
        if (json::text(c.as_object(), "id") == id)
            return c.as_object();
    return {};
}

// Id "0" makes the save create a casting, and the id of an existing one edits it. The description
// is padded to exercise trimming, "cupos" and "tipo" are sent but empty, and "direccion" is left
// out on purpose: editKeepsWhatIsNotSent depends on its absence.
Fields formulario(const std::string &id, const std::string &titulo)
{
    return {{"id", id},
            {"titulo", titulo},
            {"descripcion", "  Una descripción  "},
            {"fecha_casting", "2027-03-01"},
            {"hora_desde", "09:00"},
            {"hora_hasta", "12:00"},
            {"ciudad", "Bogotá"},
            {"lugar", "Estudio 1"},
            {"cupos", ""},
            {"estado", "publicado"},
            {"tipo", ""}};
}

} // namespace

// All tests share one server, so castings created or edited by one are seen by the next. Qt Test
// runs the slots in declaration order, and demoCastingsInEveryState has to stay first:
// editKeepsWhatIsNotSent leaves a casting whose "cupos" is a string, which would fail its integer
// check. Later tests compare sizes before and after instead of expecting fixed totals.
class TestServerCastings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // Gives each test a session of its own. A failed sign-in returns null, since QVERIFY cannot be
    // used in a function that returns a value; callers check the pointer before using it.
    std::unique_ptr<Staff> admin()
    {
        auto s = std::make_unique<Staff>(_server->baseUrl().toStdString());
        if (!s->signIn("admin@brivana.test", "Brivana.Admin1"))
            return nullptr;
        return s;
    }

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a server.
    void initTestCase()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }

    void demoCastingsInEveryState()
    {
        auto s = admin();
        QVERIFY(s);
        const json::Array list = castings(*s);
        QVERIFY(list.size() >= 5);
        QSet<QString> estados;
        for (const auto &c : list) {
            const json::Object &o = c.as_object();
            estados.insert(json::text(o, "estado"));
            // Checked before the at() calls below, which throw on a missing key; the key doubles
            // as the failure message.
            for (const char *k :
                 {"id", "titulo", "descripcion", "fecha_casting", "hora_desde", "hora_hasta",
                  "ciudad", "lugar", "direccion", "cupos", "estado", "tipo"})
                QVERIFY2(o.contains(k), k);
            QVERIFY(o.at("id").is_int64());
            QVERIFY(o.at("cupos").is_int64());
        }
        // State names are compared exactly, including the mix of lower case and capitals.
        for (const char *e : {"borrador", "publicado", "cerrado", "Completado", "Abonado"})
            QVERIFY2(estados.contains(QString::fromUtf8(e)), e);
        // The latest date first.
        QVERIFY(json::text(list.front().as_object(), "fecha_casting") >=
                json::text(list.back().as_object(), "fecha_casting"));
    }

    void createTrimsAndDefaults()
    {
        auto s = admin();
        QVERIFY(s);
        const Reply r = s->post(kGuardar, formulario("0", "  Casting nuevo  "));
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.text("msg"), QStringLiteral("Casting creado"));
        // Read back through the list using the id from the reply, so the checks cover what was
        // stored.
        const json::Object c = casting(*s, r.text("id"));
        QCOMPARE(json::text(c, "titulo"), QStringLiteral("Casting nuevo"));
        QCOMPARE(json::text(c, "descripcion"), QStringLiteral("Una descripción"));
        // The form sent "cupos" empty, and it is listed as 0.
        QCOMPARE(json::text(c, "cupos"), QStringLiteral("0"));
        QCOMPARE(json::text(c, "tipo"), QString());
        QCOMPARE(json::text(c, "direccion"), QString());
    }

    // The application never sends the address, nor a state it did not show: what a request
    // leaves out keeps its value.
    void editKeepsWhatIsNotSent()
    {
        auto s = admin();
        QVERIFY(s);
        QString id;
        // Without a break, the last casting that has an address is the one used. One with an empty
        // address would prove nothing about keeping it.
        for (const auto &c : castings(*s))
            if (!json::text(c.as_object(), "direccion").isEmpty())
                id = json::text(c.as_object(), "id");
        QVERIFY(!id.isEmpty());
        const json::Object antes = casting(*s, id);
        Reply r = s->post(kGuardar, formulario(id.toStdString(), "Editado"));
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.text("msg"), QStringLiteral("Casting actualizado"));
        json::Object despues = casting(*s, id);
        QCOMPARE(json::text(despues, "titulo"), QStringLiteral("Editado"));
        QCOMPARE(json::text(despues, "direccion"), json::text(antes, "direccion"));

        // Only the id and "cupos" are sent. A title left out keeps "Editado", unlike a blank one,
        // which is refused; "publicado" comes from the first save.
        r = s->post(kGuardar, {{"id", id.toStdString()}, {"cupos", "unos 5"}});
        QVERIFY2(r.ok(), r.body.c_str());
        despues = casting(*s, id);
        QCOMPARE(json::text(despues, "titulo"), QStringLiteral("Editado"));
        QCOMPARE(json::text(despues, "estado"), QStringLiteral("publicado"));
        // Kept as typed, sent back as text.
        QCOMPARE(json::text(despues, "cupos"), QStringLiteral("unos 5"));
        QVERIFY(despues.at("cupos").is_string());
    }

    // Id 0 is refused only for deletion, because for a save it means a new casting.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("titulo");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank title") << QString::fromStdString(kGuardar) << "0"
                                     << "   "
                                     << "El título es requerido";
        QTest::newRow("bad id") << QString::fromStdString(kGuardar) << "x1"
                                << "T"
                                << "Identificador no válido.";
        QTest::newRow("negative id") << QString::fromStdString(kGuardar) << "-3"
                                     << "T"
                                     << "Identificador no válido.";
        QTest::newRow("missing casting") << QString::fromStdString(kGuardar) << "999999"
                                         << "T"
                                         << "El casting no existe.";
        QTest::newRow("delete id 0") << QString::fromStdString(kEliminar) << "0"
                                     << ""
                                     << "Identificador no válido.";
        QTest::newRow("delete missing") << QString::fromStdString(kEliminar) << "999999"
                                        << ""
                                        << "El casting no existe.";
    }
    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QString, id);
        QFETCH(QString, titulo);
        QFETCH(QString, error);
        auto s = admin();
        QVERIFY(s);
        const auto antes = castings(*s).size();
        Fields f{{"id", id.toStdString()}};
        // An empty column means the field is not sent at all, as in the delete rows. The blank
        // title, three spaces, is not empty and does go out.
        if (!titulo.isEmpty())
            f.emplace_back("titulo", titulo.toStdString());
        const Reply r = s->post(path.toStdString(), f);
        // A refusal still answers 200; the failure shows only in the body.
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
        // Catches a bad id handled as a new casting: if "x1" were read as 0, the list would grow
        // by one.
        QCOMPARE(castings(*s).size(), antes);
    }

    void docenteReadsButCannotChange()
    {
        Staff docente(_server->baseUrl().toStdString());
        QVERIFY(docente.signIn("docente@brivana.test", "Brivana.Docente1"));
        const json::Array list = castings(docente);
        QVERIFY(!list.empty());
        // The id of a real casting, so neither refusal can come from a missing one.
        const std::string id = json::text(list.front().as_object(), "id").toStdString();
        Reply r = docente.post(kGuardar, formulario(id, "No"));
        QVERIFY(!r.ok());
        r = docente.post(kEliminar, {{"id", id}});
        QVERIFY(!r.ok());
        QCOMPARE(castings(docente).size(), list.size());
    }

    void postsNeedTheToken()
    {
        auto s = admin();
        QVERIFY(s);
        const auto antes = castings(*s).size();
        // Same form and session as a valid creation; only the last argument differs.
        const Reply r = s->post(kGuardar, formulario("0", "Sin token"), false);
        QVERIFY(!r.ok());
        QCOMPARE(castings(*s).size(), antes);
        Staff anon(_server->baseUrl().toStdString());
        // Either an error status or a 200 whose body is not ok counts as refused.
        QVERIFY(anon.get(kCastings).status != 200 || !anon.get(kCastings).ok());
    }

    void deleteRemoves()
    {
        auto s = admin();
        QVERIFY(s);
        // Deletes a casting of its own, leaving the demo data as it was.
        const Reply nuevo = s->post(kGuardar, formulario("0", "Para borrar"));
        QVERIFY(nuevo.ok());
        const QString id = nuevo.text("id");
        const Reply r = s->post(kEliminar, {{"id", id.toStdString()}});
        QVERIFY2(r.ok(), r.body.c_str());
        QVERIFY(casting(*s, id).empty());
    }
};

// The moc include has to follow, because the Q_OBJECT class is defined in this source and not in a
// header.
BRIVANA_TEST_MAIN(TestServerCastings)
#include "tst_server_castings.moc"
