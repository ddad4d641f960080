// brivana-server's full person record and photos: reading and saving a person, and the polaroid
// and book photos with their limits, main photo and deletion, over real HTTP on loopback.

#include "support/jpeg_fixture.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <ctime>

using namespace brivana;
using namespace brivana::test;

namespace {

using Fields = FormFields;

// Paths are joined to the server's base address by the client; the reads that need an id or a type
// append their own query string.
const std::string kObtener = "/desktop/personas/api/obtener_persona.php";
const std::string kGuardar = "/desktop/api/guardar_persona.php";
const std::string kFotos = "/desktop/api/fotos_polaroid.php";
const std::string kSubir = "/desktop/api/subir_foto_polaroid.php";
const std::string kPrincipal = "/desktop/api/foto_principal.php";
const std::string kEliminarFoto = "/desktop/api/eliminar_foto_polaroid.php";
const std::string kListar = "/desktop/api/listar_personas.php";
const std::string kGrupos = "/desktop/api/listar_grupos.php";
const std::string kVerGrupo = "/desktop/api/ver_grupo.php";
// Document numbers of two people a new test database already holds. Tests find the row id through
// persona(), so they don't depend on how ids were handed out.
const QString kMateo = QStringLiteral("1034567890");
const QString kLucia = QStringLiteral("1023456789");

// A staff client holding one session cookie, with the reads of this file.
class Staff : public StaffClient {
public:
    using StaffClient::StaffClient;

    // Parts with an empty file name are ordinary form fields; the third is the file. It is
    // declared as foto.jpg and image/jpeg whatever the bytes are, so a test that sends other data
    // checks how the content is judged, not the declared type.
    Reply upload(const std::string &personaId, const std::string &tipo, const QByteArray &data)
    {
        const httplib::MultipartFormDataItems items = {
            {"persona_id", personaId, "", ""},
            {"tipo", tipo, "", ""},
            {"foto", data.toStdString(), "foto.jpg", "image/jpeg"}};
        return postMultipart(kSubir, items);
    }

    // Searches the whole people list for the document number and gives back that row, or an empty
    // object when nobody has it. It makes a new request on each call, so it shows the state after
    // the last save or photo change.
    json::Object persona(const QString &documento)
    {
        // The reply needs a name: the loop walks a reference into it, which must outlive the loop.
        const json::Object reply = get(kListar).json();
        for (const auto &p : reply.at("personas").as_array())
            if (json::text(p.as_object(), "numero_identificacion") == documento)
                return p.as_object();
        return {};
    }

    json::Object obtener(const QString &id)
    {
        return get(kObtener + "?id=" + id.toStdString()).json();
    }

    // Gives an empty array when the reply has no list of photos, so a refused request and a person
    // without photos look alike here. Tests that care about the refusal look at the reply's status
    // instead.
    json::Array fotos(const QString &personaId, const std::string &tipo)
    {
        const json::Object r =
            get(kFotos + "?persona_id=" + personaId.toStdString() + "&tipo=" + tipo).json();
        const auto *list = r.if_contains("fotos");
        return list && list->is_array() ? list->as_array() : json::Array();
    }
};

// The 40 fields the person form sends, for a new person.
Fields formulario(const std::string &documento)
{
    // Id "0" asks for a new person; tests that update put a real id in its place. The birth date
    // is empty while es_menor_edad is "1", so the flag cannot have been worked out from an age.
    // Accents, spaces, "+" and "@" make the values depend on correct form encoding.
    return {{"id", "0"},
            {"nombres", "Ana María"},
            {"apellidos", "de la Cruz"},
            {"fecha_nacimiento", ""},
            {"tipo_identificacion", "Pasaporte"},
            {"numero_identificacion", documento},
            {"pais_nacionalidad", "Canadá"},
            {"ciudad", "Cali"},
            {"correo", "ana@example.com"},
            {"telefono", "+57 300 1"},
            {"idiomas", "Español, japonés"},
            {"es_menor_edad", "1"},
            {"division", "Adolescente"},
            {"es_new_face", "1"},
            {"estatura", "1.74"},
            {"peso", "58"},
            {"talla_camisa", "S"},
            {"talla_pantalon", "6"},
            {"talla_calzado", "38"},
            {"talla_ropa_interior", "S"},
            {"talla_pecho", "84"},
            {"talla_cintura", "62"},
            {"talla_cadera", "90"},
            {"color_ojos", "Ámbar"},
            {"color_cabello", "Negro"},
            {"tono_piel", "Morena"},
            {"disponibilidad_tiempo", "alta"},
            {"disponibilidad_viajar", "1"},
            {"restricciones_alimentarias", ""},
            {"alergias", "Polen"},
            {"instagram", "https://www.instagram.com/ana"},
            {"tiktok", ""},
            {"book_url", ""},
            {"acudiente_nombre", "Rosa"},
            {"acudiente_telefono", "+57 1"},
            {"acudiente_correo", "rosa@example.com"},
            {"emergencia_nombre", "Luis"},
            {"emergencia_parentesco", "Padre"},
            {"emergencia_telefono", "+57 2"},
            {"grupo_id", ""},
            {"roles[]", "modelo"}};
}

// Shortens a photo list to its ids, with "*" after the main one. One comparison then covers order,
// membership and which photo is main: photos 5 and 7 with 7 as main give "5", "7*".
QStringList ids(const json::Array &fotos)
{
    QStringList out;
    for (const auto &f : fotos)
        out << json::text(f.as_object(), "id") +
                   (json::isTrue(f.as_object(), "es_principal") ? "*" : "");
    return out;
}

} // namespace

// Drives a real server through HTTP as a signed-in member of staff. Tests change something with a
// post or an upload, then read it back with separate requests, so they check what was stored and
// not just the reply. The server and the client are rebuilt around each test, which lets a test
// fill a photo limit or edit a person without affecting the next. One test also writes to the
// database file directly, and another looks at the uploads folder.
class TestServerFicha : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    // Built from the server's address, so it has to be replaced whenever the server is.
    std::unique_ptr<Staff> _staff;

private slots:
    // Qt Test runs this before each test function and each data row, so every row starts from a
    // new server and a new session. A failed check here skips the test itself.
    void init()
    {
        _server = std::make_unique<TestServer>();
        // Checked before the address is used, so a server that did not start is reported with its
        // own error and not as a failed sign-in.
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _staff = std::make_unique<Staff>(_server->baseUrl().toStdString());
        QVERIFY(_staff->signIn("admin@brivana.test", "Brivana.Admin1"));
    }
    // Runs after failed tests as well. The client goes first, while the server it talks to still
    // exists.
    void cleanup()
    {
        _staff.reset();
        _server.reset();
    }

    // Compares the single record with the same person's list row, then tries an unknown id, a
    // malformed id and a client with no session.
    void fullRecord()
    {
        const json::Object row = _staff->persona(kLucia);
        const json::Object r = _staff->obtener(json::text(row, "id"));
        QVERIFY(json::isTrue(r, "ok"));
        const json::Object &p = r.at("persona").as_object();
        // The record must have at least the keys of the list row, so code that reads a row can
        // read a record. Only the presence of the keys is checked here, not their values.
        for (const auto &kv : row)
            QVERIFY2(p.contains(kv.key()), kv.key().data());
        QVERIFY(p.at("acudiente").is_object());
        QVERIFY(p.at("emergencia").is_object());
        // The record repeats the person's id under this second name.
        QCOMPARE(json::text(p, "estudiante_id"), json::text(row, "id"));
        QVERIFY(!_staff->obtener("999999").contains("persona"));
        QVERIFY(!json::isTrue(_staff->obtener("abc"), "ok"));
        // A second client that never signs in; _staff keeps its session.
        Staff anonymous(_server->baseUrl().toStdString());
        QCOMPARE(anonymous.get(kObtener + "?id=1").status, 401);
    }

    // A new person and then an update that sends only some fields: the rest stays.
    void saveCreatesAndKeepsWhatIsNotSent()
    {
        const Reply created = _staff->post(kGuardar, formulario("X-77"));
        QVERIFY2(created.ok(), created.body.c_str());
        QCOMPARE(created.text("msg"), QStringLiteral("Persona creada"));
        const QString id = created.text("id");

        // Read back by id through the other endpoint, so a value that was accepted but not stored
        // shows up.
        json::Object p = _staff->obtener(id).at("persona").as_object();
        QCOMPARE(json::text(p, "apellidos"), QStringLiteral("de la Cruz"));
        QCOMPARE(json::text(p, "pais_nacionalidad"), QStringLiteral("Canadá"));
        QCOMPARE(json::text(p, "color_ojos"), QStringLiteral("Ámbar"));
        QVERIFY(json::isTrueOr1OrText1(p, "es_menor_edad")); // no birth date: as sent
        QVERIFY(json::isTrueOr1OrText1(p, "disponibilidad_viajar"));
        // Sent as the repeated form field "roles[]", but returned as one text holding a JSON
        // array, which is why the brackets and quotes are part of the expected value.
        QCOMPARE(json::text(p, "roles"), QStringLiteral("[\"modelo\"]"));
        QCOMPARE(json::text(p.at("acudiente").as_object(), "correo"),
                 QStringLiteral("rosa@example.com"));
        QCOMPARE(json::text(p.at("emergencia").as_object(), "parentesco"), QStringLiteral("Padre"));

        // A non-zero id makes this an update. Just the weight and the role are sent; the checks
        // below look at both of them and at fields left out.
        const Reply updated = _staff->post(
            kGuardar, {{"id", id.toStdString()}, {"peso", "60"}, {"roles[]", "estudiante"}});
        QVERIFY2(updated.ok(), updated.body.c_str());
        QCOMPARE(updated.text("msg"), QStringLiteral("Persona actualizada"));
        p = _staff->obtener(id).at("persona").as_object();
        QCOMPARE(json::text(p, "peso"), QStringLiteral("60"));
        QCOMPARE(json::text(p, "nombres"), QStringLiteral("Ana María"));
        QCOMPARE(json::text(p, "talla_cadera"), QStringLiteral("90"));
        QCOMPARE(json::text(p, "idiomas"), QStringLiteral("Español, japonés"));
        // Sent roles replace the stored ones: "modelo" is gone, not joined by "estudiante".
        QCOMPARE(json::text(p, "roles"), QStringLiteral("[\"estudiante\"]"));
    }

    // Around midnight the machine's date is not the UTC one: ages, the minor's flag and the demo
    // classes go by the local date, as the dashboard's agenda does.
    void todayIsTheLocalDate()
    {
        // 12 hours behind UTC before 11:00 UTC, 14 ahead after: another date either way.
        const bool habiaTz = qEnvironmentVariableIsSet("TZ");
        const QByteArray tzAntes = qgetenv("TZ");
        // Runs however the function is left, including the early return of a failed check, so
        // later tests don't run in the shifted zone. A TZ that was not set is removed again rather
        // than set to empty.
        const auto restaurar = qScopeGuard([&] {
            if (habiaTz)
                qputenv("TZ", tzAntes);
            else
                qunsetenv("TZ");
            tzset();
        });
        // In a POSIX zone text the sign is reversed: "XXX+12" is behind UTC and "XXX-14" ahead. At
        // 09:00 UTC the first gives 21:00 of the day before; at 15:00 UTC the second gives 05:00
        // of the day after.
        qputenv("TZ", QDateTime::currentDateTimeUtc().time().hour() < 11 ? "XXX+12" : "XXX-14");
        // Makes the C library read TZ again. The server from init() is already running, so the
        // first half of the test also needs the change to reach it.
        tzset();
        const QDate hoy = QDate::currentDate();
        const QDate utc = QDateTime::currentDateTimeUtc().date();
        // Guards the premise: with equal dates the checks below could not tell local from UTC.
        QVERIFY(hoy != utc);

        // 18 today on one of the two dates and 17 on the other.
        const QDate nacimiento = std::max(hoy, utc).addYears(-18);
        // With 10 May local and 9 May in UTC, the birth date is 10 May eighteen years back: 18
        // locally, 17 by UTC. With the two dates swapped the birthday has come in UTC alone, and
        // the local answer is 17.
        const int edad = hoy > utc ? 18 : 17;
        Fields f = formulario("TZ-1");
        for (auto &[campo, valor] : f)
            if (campo == "fecha_nacimiento")
                valor = nacimiento.toString(Qt::ISODate).toStdString();
        const Reply created = _staff->post(kGuardar, f);
        QVERIFY2(created.ok(), created.body.c_str());
        const json::Object fila = _staff->persona(QStringLiteral("TZ-1"));
        const json::Object ficha = _staff->obtener(created.text("id")).at("persona").as_object();
        // The list row and the full record must both go by the local date.
        for (const json::Object *p : {&fila, &ficha}) {
            QCOMPARE(json::text(*p, "edad"), QString::number(edad));
            // The form still says "1" for a minor. When the age is 18 the flag must come back
            // false, so a birth date outweighs the flag that was sent.
            QCOMPARE(json::isTrue(*p, "es_menor_edad"), edad < 18);
        }

        // A new database's classes: semester I from 200 to 75 days ago, II from 60 days ago to 90
        // days ahead, on calendar A's weekdays.
        _staff.reset();
        // The first server got its demo classes in init(), before the zone changed. A new one
        // creates them under the shifted date, and needs a new client and sign-in.
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _staff = std::make_unique<Staff>(_server->baseUrl().toStdString());
        QVERIFY(_staff->signIn("admin@brivana.test", "Brivana.Admin1"));
        QString grupoId;
        const json::Object grupos = _staff->get(kGrupos).json();
        for (const auto &g : grupos.at("grupos").as_array())
            if (json::text(g.as_object(), "calendario") == QStringLiteral("A"))
                grupoId = json::text(g.as_object(), "id");
        QVERIFY(!grupoId.isEmpty());
        const json::Object grupo = _staff->get(kVerGrupo + "?id=" + grupoId.toStdString()).json();
        // Sets, so several classes on one date count once and their order in the reply does not
        // matter.
        QSet<QString> fechas;
        QSet<int> dias;
        for (const auto &c : grupo.at("clases").as_array()) {
            const QString fecha = json::text(c.as_object(), "fecha");
            fechas.insert(fecha);
            dias.insert(QDate::fromString(fecha, Qt::ISODate).dayOfWeek());
        }
        // Builds the expected dates from the local date, with the weekdays seen in the reply. Days
        // -74 to -61 are the gap between the semesters; both edges, -75 and -60, belong to one. A
        // missing or an extra date makes the sets differ.
        QSet<QString> esperadas;
        for (int dia = -200; dia <= 90; ++dia) {
            const QDate d = hoy.addDays(dia);
            if ((dia <= -75 || dia >= -60) && dias.contains(d.dayOfWeek()))
                esperadas.insert(d.toString(Qt::ISODate));
        }
        QCOMPARE(fechas, esperadas);
    }

    // Each row spoils one field of a form that is otherwise accepted, so the expected message can
    // only be about that field.
    void saveRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("bad id") << "id"
                                << "abc"
                                << "Identificador no válido.";
        QTest::newRow("unknown id") << "id"
                                    << "999999"
                                    << "La persona no existe.";
        // Blanks alone count as no name.
        QTest::newRow("no names") << "nombres"
                                  << "  "
                                  << "Escribe los nombres de la persona.";
        // Refused because this is a new person; the same text is accepted below for someone who
        // already holds it.
        QTest::newRow("division") << "division"
                                  << "Niño"
                                  << "División no válida.";
        QTest::newRow("time") << "disponibilidad_tiempo"
                              << "mucha"
                              << "Disponibilidad de tiempo no válida.";
        // The form of the date is right but February has no day 30, so the calendar has to be
        // checked too.
        QTest::newRow("date") << "fecha_nacimiento"
                              << "2001-02-30"
                              << "La fecha de nacimiento no es válida.";
        QTest::newRow("group") << "grupo_id"
                               << "999"
                               << "El grupo no existe.";
        // Has an "@" but no dot in the domain.
        QTest::newRow("guardian mail") << "acudiente_correo"
                                       << "rosa@x"
                                       << "El correo del acudiente no es válido.";
        // This number belongs to a person already in the database, while the form is for a new
        // one.
        QTest::newRow("document of another") << "numero_identificacion" << kLucia
                                             << "Ya hay otra persona con ese número de "
                                                "identificación.";
        QTest::newRow("role") << "roles[]"
                              << "jefe"
                              << "Rol no válido.";
    }
    void saveRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        Fields f = formulario("Y-1");
        for (auto &kv : f)
            if (kv.first == field.toStdString())
                kv.second = value.toStdString();
        // Counted instead of assumed, as the new database already has people. The same count
        // afterwards shows that the refused form added nobody.
        const int before =
            static_cast<int>(_staff->get(kListar).json().at("personas").as_array().size());
        const Reply r = _staff->post(kGuardar, f);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
        QCOMPARE(static_cast<int>(_staff->get(kListar).json().at("personas").as_array().size()),
                 before);
    }

    // A value outside the lists that the person already holds goes back unchanged, as an
    // untouched form sends it; a new value outside them is still refused.
    void storedValueOutsideListsKept_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error"); // empty: saved
        // The two stored values are "Niño" and "mucha". Rows that send one back unchanged expect
        // it to be saved, as does a change to a listed value; a different unlisted value is
        // refused.
        QTest::newRow("division as stored") << "division"
                                            << "Niño"
                                            << "";
        QTest::newRow("another division") << "division"
                                          << "Niña"
                                          << "División no válida.";
        QTest::newRow("a division of the list") << "division"
                                                << "Hombre"
                                                << "";
        QTest::newRow("time as stored") << "disponibilidad_tiempo"
                                        << "mucha"
                                        << "";
        QTest::newRow("another time") << "disponibilidad_tiempo"
                                      << "poca"
                                      << "Disponibilidad de tiempo no válida.";
    }
    // Creates a valid person, puts two unlisted values into the database by hand, and then saves
    // the whole form again with the row's field changed.
    void storedValueOutsideListsKept()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, error);
        // The tag is cut to 12 characters, so "time as stored" gives "Z-time as stor".
        const std::string documento = "Z-" + std::string(QTest::currentDataTag()).substr(0, 12);
        const Reply created = _staff->post(kGuardar, formulario(documento));
        QVERIFY2(created.ok(), created.body.c_str());
        const std::string id = created.text("id").toStdString();
        sqlite3 *db = nullptr;
        // A save refuses these values for a person who doesn't hold them, so they are written
        // straight to the server's database file.
        QCOMPARE(sqlite3_open(_server->dbPath().toUtf8().constData(), &db), SQLITE_OK);
        // The running server uses the same file. If it holds a lock, wait up to 5 seconds rather
        // than fail at once.
        sqlite3_busy_timeout(db, 5000);
        const std::string set = "UPDATE personas SET division = 'Niño', disponibilidad_tiempo = "
                                "'mucha' WHERE id = " +
                                id;
        // The result is kept and checked after the close, because a failed check returns from the
        // function and would leave the connection open.
        const int rc = sqlite3_exec(db, set.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);

        Fields f = formulario(documento);
        // The row's field is compared last so that it overrides the stored value set just before.
        // The "another time" row thus sends division "Niño" unchanged and the time "poca", and
        // must be refused for the time alone.
        for (auto &kv : f) {
            if (kv.first == "id")
                kv.second = id;
            if (kv.first == "division")
                kv.second = "Niño";
            if (kv.first == "disponibilidad_tiempo")
                kv.second = "mucha";
            if (kv.first == field.toStdString())
                kv.second = value.toStdString();
        }
        const Reply r = _staff->post(kGuardar, f);
        // Read before the branches because both look at what the person holds after the save.
        const json::Object p =
            _staff->obtener(QString::fromStdString(id)).at("persona").as_object();
        if (error.isEmpty()) {
            QVERIFY2(r.ok(), r.body.c_str());
            QCOMPARE(json::text(p, field.toStdString()), value);
        } else {
            QVERIFY(!r.ok());
            QCOMPARE(r.text("error"), error);
            // A refusal leaves the stored values as they were, also those outside the lists.
            QCOMPARE(json::text(p, "division"), QStringLiteral("Niño"));
            QCOMPARE(json::text(p, "disponibilidad_tiempo"), QStringLiteral("mucha"));
        }
    }
    // The session is signed in and the form is one that other tests save; the false argument is
    // the difference. The answer is 403, while a client with no session gets 401.
    void saveNeedsToken()
    {
        const Reply r = _staff->post(kGuardar, formulario("Z-1"), false);
        QCOMPARE(r.status, 403);
    }

    // Limits, the first photo as the main one, making another main, deleting the main one; the
    // list row's main photo follows.
    void photos()
    {
        const QString mateo = json::text(_staff->persona(kMateo), "id");
        const json::Array seeded = _staff->fotos(mateo, "polaroid");
        // The limit is 4, so with one photo already there the three uploads below fill it exactly.
        QCOMPARE(seeded.size(), std::size_t(1));
        QVERIFY(json::isTrue(seeded[0].as_object(), "es_principal"));

        QStringList added;
        for (int i = 0; i < 3; ++i) {
            const Reply r = _staff->upload(mateo.toStdString(), "polaroid", wholeJpeg());
            QVERIFY2(r.ok(), r.body.c_str());
            const json::Object doc = r.json();
            const json::Object &foto = doc.at("foto").as_object();
            // A new photo does not take over from the main one.
            QVERIFY(!json::isTrue(foto, "es_principal"));
            QVERIFY(json::text(foto, "url").startsWith(_server->baseUrl() + "/uploads/personas/"));
            added << json::text(foto, "id");
        }
        const Reply full = _staff->upload(mateo.toStdString(), "polaroid", wholeJpeg());
        QVERIFY(!full.ok());
        QCOMPARE(full.text("error"), QStringLiteral("Máximo 4 fotos en polaroid."));
        const QString first = json::text(seeded[0].as_object(), "id");
        // The refused fifth photo is not in the list, and the others stand in upload order.
        QCOMPARE(ids(_staff->fotos(mateo, "polaroid")),
                 QStringList({first + "*", added[0], added[1], added[2]}));

        QVERIFY(_staff
                    ->post(kPrincipal, {{"foto_id", added[1].toStdString()},
                                        {"persona_id", mateo.toStdString()}})
                    .ok());
        // Making a photo main moves the mark but not the photo: added[1] stays third, which is why
        // the next line reads index 2.
        QCOMPARE(ids(_staff->fotos(mateo, "polaroid")),
                 QStringList({first, added[0], added[1] + "*", added[2]}));
        const QString url = json::text(_staff->fotos(mateo, "polaroid")[2].as_object(), "url");
        QCOMPARE(json::text(_staff->persona(kMateo), "foto_principal"), url);
        // The book's main photo is left alone.
        QCOMPARE(ids(_staff->fotos(mateo, "book")).size(), 1);
        // Main photos are kept per type: the polaroid change above must not clear the book's mark.
        QVERIFY(ids(_staff->fotos(mateo, "book"))[0].endsWith('*'));

        // Counts the files on disk for all people, to compare after the deletion.
        const int files = static_cast<int>(
            QDir(_server->uploadsDir() + "/personas").entryList(QDir::Files).size());
        QVERIFY(_staff
                    ->post(kEliminarFoto, {{"foto_id", added[1].toStdString()},
                                           {"persona_id", mateo.toStdString()}})
                    .ok());
        // Deleting the main photo passes the mark to the first one left, so the person isn't left
        // without a main photo.
        QCOMPARE(ids(_staff->fotos(mateo, "polaroid")),
                 QStringList({first + "*", added[0], added[2]}));
        // Exactly one file fewer: the deleted photo's file goes with its record and no other file
        // does.
        QCOMPARE(static_cast<int>(
                     QDir(_server->uploadsDir() + "/personas").entryList(QDir::Files).size()),
                 files - 1);
        // The list row must move on to the new main photo, as its old address belonged to the
        // deleted one.
        QCOMPARE(json::text(_staff->persona(kMateo), "foto_principal"),
                 json::text(_staff->fotos(mateo, "polaroid")[0].as_object(), "url"));
    }

    void photosRefused()
    {
        const QString mateo = json::text(_staff->persona(kMateo), "id");
        const QString lucia = json::text(_staff->persona(kLucia), "id");
        // Declared as a JPEG like the other uploads, so the bytes are what gets it refused.
        const Reply notJpeg = _staff->upload(mateo.toStdString(), "polaroid", "GIF89a....");
        QCOMPARE(notJpeg.text("error"), QStringLiteral("La foto debe ser una imagen JPEG."));
        QCOMPARE(_staff->upload(mateo.toStdString(), "selfie", wholeJpeg()).text("error"),
                 QStringLiteral("Tipo de foto no válido."));
        QCOMPARE(_staff->upload("999999", "book", wholeJpeg()).text("error"),
                 QStringLiteral("La persona no existe."));
        // Another person's photo is neither made main nor deleted.
        const QString luciaFoto = json::text(_staff->fotos(lucia, "polaroid")[0].as_object(), "id");
        // The photo exists, but for another person. Both actions answer as if it did not, so a
        // photo id counts only together with its owner's id.
        for (const auto &path : {kPrincipal, kEliminarFoto})
            QCOMPARE(_staff
                         ->post(path, {{"foto_id", luciaFoto.toStdString()},
                                       {"persona_id", mateo.toStdString()}})
                         .text("error"),
                     QStringLiteral("La foto no existe."));
        // A refused deletion must leave the photo in place.
        QCOMPARE(_staff->fotos(lucia, "polaroid").size(), std::size_t(1));

        Staff anonymous(_server->baseUrl().toStdString());
        QCOMPARE(anonymous.upload(mateo.toStdString(), "polaroid", wholeJpeg()).status, 401);
        QCOMPARE(anonymous.get(kFotos + "?persona_id=1&tipo=polaroid").status, 401);
    }

    // Book photos stop at 12.
    void bookLimit()
    {
        const QString mateo = json::text(_staff->persona(kMateo), "id");
        // One book photo is there from the start, so eleven uploads, i from 1 to 11, reach 12. All
        // of them must succeed, and the next one is the thirteenth.
        for (int i = 1; i < 12; ++i)
            QVERIFY(_staff->upload(mateo.toStdString(), "book", wholeJpeg()).ok());
        QCOMPARE(_staff->upload(mateo.toStdString(), "book", wholeJpeg()).text("error"),
                 QStringLiteral("Máximo 12 fotos en book."));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc code is included below, after the full
// declaration.
BRIVANA_TEST_MAIN(TestServerFicha)
#include "tst_server_ficha.moc"
