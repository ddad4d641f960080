// brivana-server's people registry: the list rows, deletion, group assignment, the groups, the
// people's photos and the synthetic people option, spoken to over real HTTP on loopback.

#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <httplib.h>

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

using namespace brivana;
using namespace brivana::test;

namespace {

using Fields = FormFields;

const std::string kListar = "/desktop/api/listar_personas.php";
const std::string kGrupos = "/desktop/api/listar_grupos.php";
const std::string kEliminar = "/desktop/api/eliminar_persona.php";
const std::string kAsignar = "/desktop/api/asignar_grupo.php";
const QString kNoExiste = QStringLiteral("La persona no existe.");
const QString kIdNoValido = QStringLiteral("Identificador no válido.");
const QString kListaNoValida = QStringLiteral("La lista de personas no es válida.");

// Keys every list row carries.
const QStringList kRowKeys = {"id",
                              "nombres",
                              "apellidos",
                              "fecha_nacimiento",
                              "es_menor_edad",
                              "tipo_identificacion",
                              "numero_identificacion",
                              "pais_nacionalidad",
                              "ciudad",
                              "correo",
                              "telefono",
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
                              "color_ojos",
                              "color_cabello",
                              "tono_piel",
                              "disponibilidad_tiempo",
                              "disponibilidad_viajar",
                              "restricciones_alimentarias",
                              "alergias",
                              "instagram",
                              "tiktok",
                              "book_url",
                              "division",
                              "es_new_face",
                              "roles",
                              "grupo_id",
                              "grupo_nombre",
                              "grupo_graduado",
                              "foto_principal",
                              "foto_book_principal",
                              "portal_activado_en",
                              "creado_en"};

// A staff client holding one session cookie, with the reads of this file.
class Staff : public StaffClient {
public:
    using StaffClient::StaffClient;

    json::Array personas()
    {
        const json::Object reply = get(kListar).json();
        const auto *list = reply.if_contains("personas");
        return json::isTrue(reply, "ok") && list && list->is_array() ? list->as_array()
                                                                     : json::Array();
    }

    json::Object persona(const QString &documento)
    {
        for (const auto &p : personas())
            if (json::text(p.as_object(), "numero_identificacion") == documento)
                return p.as_object();
        return {};
    }

    json::Object grupo(const QString &nombre)
    {
        const json::Object reply = get(kGrupos).json();
        const auto *grupos = reply.if_contains("grupos");
        for (const auto &g : grupos && grupos->is_array() ? grupos->as_array() : json::Array())
            if (json::text(g.as_object(), "nombre") == nombre)
                return g.as_object();
        return {};
    }

    Reply asignar(const QString &ids, const QString &grupoId)
    {
        return post(kAsignar,
                    {{"persona_ids", ids.toStdString()}, {"grupo_id", grupoId.toStdString()}});
    }
};

QStringList keys(const json::Object &o)
{
    QStringList out;
    for (const auto &kv : o)
        out << json::toQString(kv.key());
    return out;
}

// The path of an absolute photo address on the server's base URL.
std::string photoPath(const QString &base, const QString &url)
{
    return url.mid(base.size()).toStdString();
}

// Lucía (student, minor no more, activated portal), Mateo (model without a group) and Daniela
// (a minor student whose portal is still pending), from the demo data.
const QString kLucia = QStringLiteral("1023456789");
const QString kMateo = QStringLiteral("1034567890");
const QString kDaniela = QStringLiteral("1056789012");
const QString kJuanJose = QStringLiteral("1067890123");

} // namespace

class TestServerPersonas : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    std::unique_ptr<Staff> admin()
    {
        auto s = std::make_unique<Staff>(_server->baseUrl().toStdString());
        if (!s->signIn("admin@brivana.test", "Brivana.Admin1"))
            return nullptr;
        return s;
    }

private slots:
    void init()
    {
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
    }
    void cleanup() { _server.reset(); }

    void listRows()
    {
        auto staff = admin();
        QVERIFY(staff);
        const json::Array personas = staff->personas();
        QCOMPARE(personas.size(), std::size_t(60));

        static const QRegularExpression metres(QStringLiteral(R"(^\d\.\d\d$)"));
        const QString photoBase = _server->baseUrl() + "/uploads/personas/";
        bool someMinor = false;
        for (const auto &v : personas) {
            const auto &p = v.as_object();
            for (const QString &k : kRowKeys)
                QVERIFY2(p.contains(k.toStdString()), qPrintable(k));
            QVERIFY(p.at("id").is_int64());
            QVERIFY(p.at("roles").is_array());
            QVERIFY(p.at("es_menor_edad").is_bool());
            QVERIFY(p.at("es_new_face").is_bool());
            QVERIFY(p.at("grupo_graduado").is_bool());
            const QString estatura = json::text(p, "estatura");
            QVERIFY2(estatura.isEmpty() || metres.match(estatura).hasMatch(), qPrintable(estatura));
            for (const char *foto : {"foto_principal", "foto_book_principal"}) {
                const QString url = json::text(p, foto);
                QVERIFY2(url.isEmpty() || (url.startsWith(photoBase) && url.endsWith(".jpg")),
                         qPrintable(url));
            }
            if (p.contains("edad"))
                QCOMPARE(p.at("es_menor_edad").as_bool(), p.at("edad").as_int64() < 18);
            else
                QCOMPARE(json::text(p, "fecha_nacimiento"), QString());
            someMinor |= json::isTrue(p, "es_menor_edad");
            QCOMPARE(p.at("grupo_id").is_null(), json::text(p, "grupo_nombre").isEmpty());
        }
        QVERIFY(someMinor);

        const auto lucia = staff->persona(kLucia);
        QCOMPARE(json::text(lucia, "nombres"), QStringLiteral("Lucía"));
        QCOMPARE(json::serialize(lucia.at("roles")), QByteArray(R"(["estudiante"])"));
        QCOMPARE(json::text(lucia, "grupo_nombre"), QStringLiteral("Teens Runway"));
        QCOMPARE(json::text(lucia, "ciudad"), QStringLiteral("Medellín"));
        QVERIFY(!json::text(lucia, "portal_activado_en").isEmpty());
        QVERIFY(!json::text(lucia, "foto_principal").isEmpty());

        const auto daniela = staff->persona(kDaniela);
        QVERIFY(json::isTrue(daniela, "es_menor_edad"));
        QCOMPARE(json::text(daniela, "portal_activado_en"), QString()); // pending
        const auto mateo = staff->persona(kMateo);
        QCOMPARE(json::serialize(mateo.at("roles")), QByteArray(R"(["modelo"])"));
        QVERIFY(mateo.at("grupo_id").is_null());
        QVERIFY(!json::text(mateo, "foto_book_principal").isEmpty());
        QCOMPARE(json::text(staff->persona(kJuanJose), "foto_principal"), QString());

        // Someone of the graduated group shows it.
        bool graduate = false;
        for (const auto &v : personas)
            graduate |= json::isTrue(v.as_object(), "grupo_graduado");
        QVERIFY(graduate);
    }

    void groups()
    {
        auto staff = admin();
        QVERIFY(staff);
        const Reply r = staff->get(kGrupos);
        QVERIFY(r.ok());
        const json::Object reply = r.json();
        const auto &grupos = reply.at("grupos").as_array();
        QCOMPARE(grupos.size(), std::size_t(5));
        QHash<QString, int> students;
        for (const auto &v : staff->personas())
            if (!v.as_object().at("grupo_id").is_null())
                ++students[json::text(v.as_object(), "grupo_id")];
        int graduated = 0;
        for (const auto &v : grupos) {
            const auto &g = v.as_object();
            QCOMPARE(keys(g),
                     QStringList({"id", "nombre", "calendario", "semestre", "dias_semana",
                                  "fecha_inicio", "mensualidad", "graduado", "total_estudiantes"}));
            QVERIFY(g.at("graduado").is_bool());
            QVERIFY(g.at("mensualidad").is_int64());
            QCOMPARE(g.at("total_estudiantes").as_int64(), students.value(json::text(g, "id")));
            graduated += g.at("graduado").as_bool();
        }
        QCOMPARE(graduated, 1);
        const auto elite = staff->grupo(QStringLiteral("Pasarela Élite 2025-B"));
        QCOMPARE(json::text(elite, "dias_semana"), QStringLiteral("Lunes, Miércoles, Viernes"));
        QVERIFY(json::isTrue(elite, "graduado"));
        QCOMPARE(
            json::text(staff->grupo(QStringLiteral("Fotografía y Pose Sábados")), "dias_semana"),
            QStringLiteral("Sábado"));
    }

    // The central guard covers every endpoint of the registry.
    void guard_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("list") << "GET" << QString::fromStdString(kListar);
        QTest::newRow("groups") << "GET" << QString::fromStdString(kGrupos);
        QTest::newRow("delete") << "POST" << QString::fromStdString(kEliminar);
        QTest::newRow("assign") << "POST" << QString::fromStdString(kAsignar);
    }
    void guard()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        Staff anonymous(_server->baseUrl().toStdString());
        const Reply r = method == "GET" ? anonymous.get(path.toStdString())
                                        : anonymous.post(path.toStdString(), {{"id", "1"}}, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.text("error"), QStringLiteral("No autenticado"));
        if (method == "POST") {
            auto staff = admin();
            QVERIFY(staff);
            const Reply noToken = staff->post(path.toStdString(), {{"id", "1"}}, false);
            QCOMPARE(noToken.status, 403);
            QCOMPARE(staff->personas().size(), std::size_t(60));
        }
    }

    void docenteReadsButCannotChange()
    {
        Staff docente(_server->baseUrl().toStdString());
        QVERIFY(docente.signIn("docente@brivana.test", "Brivana.Docente1"));
        QCOMPARE(docente.personas().size(), std::size_t(60));
        QVERIFY(docente.get(kGrupos).ok());
        const QString id = json::text(docente.persona(kMateo), "id");

        Reply r = docente.post(kEliminar, {{"id", id.toStdString()}});
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), QStringLiteral("Solo un administrador puede eliminar personas."));

        const QString grupo = json::text(docente.grupo(QStringLiteral("Teens Runway")), "id");
        r = docente.asignar("[" + id + "]", grupo);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), QStringLiteral("Solo un administrador puede asignar grupos."));

        QCOMPARE(docente.personas().size(), std::size_t(60));
        QVERIFY(docente.persona(kMateo).at("grupo_id").is_null());
    }

    void deletePerson()
    {
        auto staff = admin();
        QVERIFY(staff);
        const auto mateo = staff->persona(kMateo);
        const QString id = json::text(mateo, "id");
        const std::string photo =
            photoPath(_server->baseUrl(), json::text(mateo, "foto_principal"));
        QCOMPARE(staff->get(photo).status, 200);

        Reply r = staff->post(kEliminar, {{"id", id.toStdString()}});
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(staff->personas().size(), std::size_t(59));
        QVERIFY(staff->persona(kMateo).empty());
        QCOMPARE(staff->get(photo).status, 404); // its files went with it

        r = staff->post(kEliminar, {{"id", id.toStdString()}});
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), kNoExiste);
        for (const char *bad : {"", "0", "abc", "-1", "1 OR 1=1"}) {
            r = staff->post(kEliminar, {{"id", bad}});
            QVERIFY(!r.ok());
            QCOMPARE(r.text("error"), kIdNoValido);
        }
        QCOMPARE(staff->personas().size(), std::size_t(59));
    }

    // `persona_ids` as the client writes it, with the ways it can go wrong; %1 and %2 stand for
    // Mateo's and Daniela's ids, as number or text.
    void assign_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("asignados");
        QTest::addColumn<QString>("errores");
        QTest::newRow("two") << "[%1,%2]" << 2 << "[]";
        QTest::newRow("id as text") << R"([%1,"%2"])" << 2 << "[]";
        QTest::newRow("twice") << "[%1,%1]" << 1 << "[]";
        QTest::newRow("none") << "[]" << 0 << "[]";
        QTest::newRow("unknown id")
            << "[%1,999999]" << 1 << R"([{"persona_id":999999,"error":"La persona no existe."}])";
        QTest::newRow("not ids") << R"(["x",0,-3,true,null])" << 0
                                 << R"([{"persona_id":"x","error":"Identificador no válido."},)"
                                    R"({"persona_id":0,"error":"Identificador no válido."},)"
                                    R"({"persona_id":-3,"error":"Identificador no válido."},)"
                                    R"({"persona_id":true,"error":"Identificador no válido."},)"
                                    R"({"persona_id":null,"error":"Identificador no válido."}])";
    }
    void assign()
    {
        QFETCH(QString, ids);
        QFETCH(int, asignados);
        QFETCH(QString, errores);
        auto staff = admin();
        QVERIFY(staff);
        const QString mateo = json::text(staff->persona(kMateo), "id");
        const QString daniela = json::text(staff->persona(kDaniela), "id");
        const auto grupo = staff->grupo(QStringLiteral("Actuación para Comerciales"));
        const QString grupoId = json::text(grupo, "id");
        const auto antes = grupo.at("total_estudiantes").as_int64();

        const Reply r =
            staff->asignar(QString(ids).replace("%1", mateo).replace("%2", daniela), grupoId);
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.json().at("asignados").as_int64(), asignados);
        QCOMPARE(json::serialize(r.json().at("errores")), errores.toUtf8());
        QCOMPARE(staff->grupo(QStringLiteral("Actuación para Comerciales"))
                     .at("total_estudiantes")
                     .as_int64(),
                 antes + asignados);

        if (ids.contains("%1")) {
            // The model enrolled is a student now, in that group.
            const auto m = staff->persona(kMateo);
            QCOMPARE(json::text(m, "grupo_id"), grupoId);
            QCOMPARE(json::text(m, "grupo_nombre"), QStringLiteral("Actuación para Comerciales"));
            QCOMPARE(json::serialize(m.at("roles")), QByteArray(R"(["estudiante","modelo"])"));

            const Reply retirada = staff->asignar("[" + mateo + "]", "0");
            QVERIFY(retirada.ok());
            QCOMPARE(retirada.json().at("asignados").as_int64(), 1);
            const auto fuera = staff->persona(kMateo);
            QVERIFY(fuera.at("grupo_id").is_null());
            QCOMPARE(json::text(fuera, "grupo_nombre"), QString());
        }
    }

    void assignRefused_data()
    {
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("grupo"); // a group's name, or the grupo_id to send
        QTest::addColumn<QString>("error");
        QTest::newRow("cut JSON") << "[%1,"
                                  << "Teens Runway" << kListaNoValida;
        QTest::newRow("object") << R"({"id":%1})"
                                << "Teens Runway" << kListaNoValida;
        QTest::newRow("bare number") << "%1"
                                     << "Teens Runway" << kListaNoValida;
        QTest::newRow("empty") << ""
                               << "Teens Runway" << kListaNoValida;
        QTest::newRow("graduated group")
            << "[%1]"
            << "Pasarela Élite 2025-B" << QStringLiteral("Ese grupo ya se graduó.");
        QTest::newRow("unknown group") << "[%1]"
                                       << "424242" << QStringLiteral("El grupo no existe.");
        QTest::newRow("group not a number") << "[%1]"
                                            << "abc" << QStringLiteral("Grupo no válido.");
        QTest::newRow("no group") << "[%1]"
                                  << "" << QStringLiteral("Grupo no válido.");
    }
    void assignRefused()
    {
        QFETCH(QString, ids);
        QFETCH(QString, grupo);
        QFETCH(QString, error);
        auto staff = admin();
        QVERIFY(staff);
        const QString mateo = json::text(staff->persona(kMateo), "id");
        const auto named = staff->grupo(grupo);
        const Reply r = staff->asignar(QString(ids).replace("%1", mateo),
                                       named.empty() ? grupo : json::text(named, "id"));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
        QVERIFY(staff->persona(kMateo).at("grupo_id").is_null());
    }

    void photos_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("withSession");
        QTest::newRow("dot dot") << "/uploads/personas/../../brivana.db" << 404;
        QTest::newRow("encoded dot dot") << "/uploads/personas/..%2F..%2Fbrivana.db" << 404;
        QTest::newRow("into avatars") << "/uploads/personas/..%2Fperfiles%2Fx.jpg" << 404;
        QTest::newRow("hidden name") << "/uploads/personas/.x.jpg" << 404;
        QTest::newRow("folder itself") << "/uploads/personas/" << 404;
        QTest::newRow("missing file") << "/uploads/personas/0123456789abcdef.jpg" << 404;
    }
    void photos()
    {
        QFETCH(QString, path);
        QFETCH(int, withSession);
        auto staff = admin();
        QVERIFY(staff);
        const std::string photo =
            photoPath(_server->baseUrl(), json::text(staff->persona(kLucia), "foto_principal"));
        const Reply served = staff->get(photo);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.contentType(), std::string("image/jpeg"));
        QVERIFY(served.body.starts_with("\xFF\xD8\xFF"));

        Staff anonymous(_server->baseUrl().toStdString());
        QCOMPARE(anonymous.get(photo).status, 401);
        QCOMPARE(anonymous.get(path.toStdString()).status, 401);
        QCOMPARE(staff->get(path.toStdString()).status, withSession);

        _server->server().expireAllSessions();
        QCOMPARE(staff->get(photo).status, 401);
    }

    // The synthetic people: added up to the number asked for, the same on every run, with
    // odd heights and every flag form.
    void generatedPeople()
    {
        QTemporaryDir dir;
        const auto start = [&](int people) {
            server::Options o;
            o.port = 0;
            o.http = true;
            o.dbPath = dir.filePath("load.db").toStdString();
            o.passwordIterations = 1000;
            o.generatePeople = people;
            o.log = [](const std::string &) {};
            auto s = std::make_unique<server::Server>(o);
            return s->start() ? std::move(s) : nullptr;
        };
        auto s = start(300);
        QVERIFY(s);
        Staff staff(s->baseUrl());
        QVERIFY(staff.signIn("admin@brivana.test", "Brivana.Admin1"));
        const json::Array first = staff.personas();
        QCOMPARE(first.size(), std::size_t(360));

        QSet<QString> estaturas, idForms, flagForms;
        bool accented = false, upper = false;
        for (std::size_t i = 60; i < first.size(); ++i) {
            const auto &p = first[i].as_object();
            for (const QString &k : kRowKeys)
                QVERIFY2(p.contains(k.toStdString()), qPrintable(k));
            const QString e = json::text(p, "estatura");
            estaturas << (e.isEmpty()       ? "empty"
                          : e == "nan"      ? "nan"
                          : e.contains(',') ? "comma"
                          : e.contains('.') ? "metres"
                                            : "centimetres");
            idForms << (p.at("id").is_string() ? "text" : "number");
            const auto &nf = p.at("es_new_face");
            flagForms << (nf.is_bool() ? "bool" : nf.is_int64() ? "number" : "text");
            const QString nombre = json::text(p, "nombres") + json::text(p, "apellidos");
            accented |= nombre.contains(QRegularExpression(QStringLiteral("[áéíóúñÁÉÍÓÚÑ]")));
            upper |= nombre == nombre.toUpper();
        }
        QCOMPARE(estaturas.size(), 5);
        QCOMPARE(idForms.size(), 2);
        QCOMPARE(flagForms.size(), 3);
        QVERIFY(accented);
        QVERIFY(upper);
        s.reset();

        // Asked again: nothing added. Asked for more: only the difference, the same people first.
        s = start(300);
        QVERIFY(s);
        Staff again(s->baseUrl());
        QVERIFY(again.signIn("admin@brivana.test", "Brivana.Admin1"));
        QCOMPARE(again.personas().size(), std::size_t(360));
        s.reset();
        s = start(320);
        QVERIFY(s);
        Staff more(s->baseUrl());
        QVERIFY(more.signIn("admin@brivana.test", "Brivana.Admin1"));
        const json::Array grown = more.personas();
        QCOMPARE(grown.size(), std::size_t(380));
        const auto nameAt = [](const json::Array &a, std::size_t i) {
            return json::text(a[i].as_object(), "nombres") +
                   json::text(a[i].as_object(), "apellidos");
        };
        QCOMPARE(nameAt(grown, 100), nameAt(first, 100));

        // A synthetic person deleted: the next start makes that one again, and only that one.
        const QString borrado = json::text(grown[200].as_object(), "id");
        QVERIFY(
            more.post("/desktop/api/eliminar_persona.php", {{"id", borrado.toStdString()}}).ok());
        QCOMPARE(more.personas().size(), std::size_t(379));
        s.reset();
        s = start(320);
        QVERIFY(s);
        Staff restarted(s->baseUrl());
        QVERIFY(restarted.signIn("admin@brivana.test", "Brivana.Admin1"));
        QCOMPARE(restarted.personas().size(), std::size_t(380));
    }
};

BRIVANA_TEST_MAIN(TestServerPersonas)
#include "tst_server_personas.moc"
