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

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace brivana;
using namespace brivana::test;

namespace {

using Fields = FormFields;

// kListar also goes into the request line that listRequest writes by hand, so it has to stay a
// bare path without the server's address.
const std::string kListar = "/desktop/api/listar_personas.php";
const std::string kGrupos = "/desktop/api/listar_grupos.php";
const std::string kEliminar = "/desktop/api/eliminar_persona.php";
const std::string kAsignar = "/desktop/api/asignar_grupo.php";
// Several tests expect the same message, compared in full, so a change of wording on the server
// has to be made here too.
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

    // A refused or malformed reply gives an empty array rather than a failure, so the tests
    // compare the size with a known number, such as 60, before they rely on the rows.
    json::Array personas()
    {
        const json::Object reply = get(kListar).json();
        const auto *list = reply.if_contains("personas");
        return json::isTrue(reply, "ok") && list && list->is_array() ? list->as_array()
                                                                     : json::Array();
    }

    // Finds a person by document number, which the tests know beforehand, unlike the id. Each call
    // reads the whole list again and returns a copy, so a result kept from before a change still
    // shows the old state.
    json::Object persona(const QString &documento)
    {
        for (const auto &p : personas())
            if (json::text(p.as_object(), "numero_identificacion") == documento)
                return p.as_object();
        return {};
    }

    // Matches the full name and returns an empty object on a miss. assignRefused relies on that
    // miss to tell a group's name from a raw `grupo_id`.
    json::Object grupo(const QString &nombre)
    {
        const json::Object reply = get(kGrupos).json();
        const auto *grupos = reply.if_contains("grupos");
        for (const auto &g : grupos && grupos->is_array() ? grupos->as_array() : json::Array())
            if (json::text(g.as_object(), "nombre") == nombre)
                return g.as_object();
        return {};
    }

    // Both values are sent exactly as given, without any check, so that broken JSON and impossible
    // groups reach the server. Group "0" withdraws the people listed.
    Reply asignar(const QString &ids, const QString &grupoId)
    {
        return post(kAsignar,
                    {{"persona_ids", ids.toStdString()}, {"grupo_id", grupoId.toStdString()}});
    }
};

// Keeps the object's own order, so comparing the result with a list fixes the order of the fields
// too.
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
    // Cuts by length and does not check the start, so the address must begin with this very base.
    // The base has no final slash, so with a base of 21 characters the path starts at index 21
    // with its slash. An empty address gives an empty path.
    return url.mid(base.size()).toStdString();
}

// A bare TCP connection on loopback, for what a browser-like client would hide: how the reply is
// framed, and a client that goes away in the middle of it.
class Raw {
public:
    // Does not throw: a socket that could not be made leaves -1, connect then fails on it, and
    // connected() reports both cases as false.
    explicit Raw(int port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The socket interface takes port and address in network byte order, so both are
        // converted.
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        _connected = ::connect(_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    // After reset the descriptor is -1, and closing that does nothing but return an error.
    ~Raw() { ::close(_fd); }
    // A copy would close the same descriptor twice, and the second close could hit a connection
    // opened in between under the same number.
    Raw(const Raw &) = delete;
    Raw &operator=(const Raw &) = delete;

    bool connected() const { return _connected; }
    bool send(std::string_view data)
    {
        // One call may take only part of the data, so the loop drops what was taken and sends the
        // rest.
        while (!data.empty()) {
            // With MSG_NOSIGNAL, writing to a connection the server has closed returns an error;
            // without it, SIGPIPE would end the whole test program.
            const auto n = ::send(_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Reads more into `received`; false when the peer closed or nothing came within 10 s.
    bool readMore()
    {
        // On a timeout poll returns 0 and `closed` stays false. That is how a caller tells a
        // silent server from one that has ended the connection.
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        char buf[65536];
        const auto n = ::recv(_fd, buf, sizeof buf, 0);
        // Zero is the orderly end and a negative value an error such as a reset; after either,
        // nothing more will come, so both set `closed`.
        if (n <= 0) {
            closed = true;
            return false;
        }
        // Appends, so bytes that came along with an earlier read are kept for whoever parses next.
        received.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // Closes with a reset, as a client killed mid-read does.
    void reset()
    {
        // Lingering switched on with a time of zero makes close drop what is pending and send a
        // reset instead of the usual orderly end.
        const linger l{1, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(_fd);
        // Keeps the destructor from closing a number the system may have given to another
        // connection since.
        _fd = -1;
    }

    // What has arrived and not yet been consumed. One read may bring the end of one part and the
    // start of the next, so the parser looks here before it waits for more.
    std::string received;
    bool closed = false;

private:
    int _fd = -1;
    bool _connected = false;
};

// One reply read off a raw connection: chunked up to its last chunk, otherwise to the close.
struct RawReply {
    // Lowered so that a search finds a header however the server writes its case; the values are
    // lowered along with the names.
    std::string head; // lower case
    std::string body;
    // Counts the chunks that carry data, not the empty one that ends the reply.
    int chunks = 0;
    // Stays false when reading stops early, on a timeout or a cut connection, and then `body` may
    // hold just a part of the reply.
    bool whole = false;
};

// Works with positions in raw.received, not pointers, because each further read may move the
// buffer. Whenever bytes are missing it reads more and looks again; if none come, it returns what
// it has with `whole` still false.
RawReply readReply(Raw &raw)
{
    RawReply out;
    std::size_t end;
    // The head may arrive in several pieces, even split inside the blank line, so the search
    // starts over after each read.
    while ((end = raw.received.find("\r\n\r\n")) == std::string::npos)
        if (!raw.readMore())
            return out;
    out.head = QString::fromStdString(raw.received.substr(0, end)).toLower().toStdString();
    std::size_t at = end + 4;
    // The leading line break ties the match to the start of a header line, so the same words
    // inside another value do not count.
    if (out.head.find("\r\ntransfer-encoding: chunked") == std::string::npos) {
        // Without chunks the body has no end mark of its own, so everything up to the close
        // belongs to it. A timeout also ends this loop, and raw.closed then leaves `whole` false.
        while (raw.readMore()) {
        }
        out.body = raw.received.substr(at);
        out.whole = raw.closed;
        return out;
    }
    for (;;) {
        std::size_t line;
        while ((line = raw.received.find("\r\n", at)) == std::string::npos)
            if (!raw.readMore())
                return out;
        // Chunk sizes are hexadecimal: "1f4" stands for 500 bytes. The conversion stops at the
        // first character that is not a hex digit.
        const std::size_t size = std::stoul(raw.received.substr(at, line - at), nullptr, 16);
        // Waits for the data and the line break after it. If the size line "5" is at position 100,
        // its line break is at 101, the data runs from 103 to 107 and the closing break takes 108
        // and 109. So 110 bytes are needed, and the next size line starts at 110.
        while (raw.received.size() < line + 2 + size + 2)
            if (!raw.readMore())
                return out;
        if (size == 0) {
            out.whole = true;
            // Drops the reply up to the blank line after the empty chunk and keeps whatever
            // follows, so the next reply on the same connection is read from its own head.
            raw.received.erase(0, line + 4);
            return out;
        }
        out.body += raw.received.substr(line + 2, size);
        ++out.chunks;
        at = line + 2 + size + 2;
    }
}

// Takes the cookie of a client that has signed in, so the raw connection shares its session. There
// is no Connection header: each HTTP version keeps its own default, staying open for 1.1 and
// closing for 1.0.
std::string listRequest(const std::string &cookie, const char *version = "1.1")
{
    return "GET " + kListar + " HTTP/" + version +
           "\r\nHost: 127.0.0.1\r\nCookie: PHPSESSID=" + cookie + "\r\n\r\n";
}

// The list reply as written in one buffer: each row serialised in id order, comma-separated.
// Empty when the body is no such list.
std::string asOneBuffer(const std::string &body, std::size_t *rows)
{
    // Parsing and writing the rows again shows up what a client's own parser might pass over, such
    // as stray spaces between the pieces of a streamed reply. An empty result cannot equal a body
    // with content, so a malformed list fails the caller's comparison.
    const auto reply = json::parseObject(QByteArray::fromStdString(body));
    if (!reply || !reply->contains("personas") || !reply->at("personas").is_array())
        return {};
    std::string out = R"({"ok":true,"personas":[)";
    std::int64_t last = 0;
    const auto &personas = reply->at("personas").as_array();
    for (const auto &p : personas) {
        // Goes through text because the synthetic people have ids as numbers and as strings. Text
        // that is no number gives 0, which the next check turns down.
        const std::int64_t id = json::text(p.as_object(), "id").toLongLong();
        if (id <= last)
            return {}; // out of order or twice
        // `last` is 0 only before the first row, since an id must be greater than it to get this
        // far. The comma therefore goes between rows: ids 3 and 7 give two rows and one comma.
        if (last != 0)
            out += ',';
        last = id;
        out += json::serialize(p).toStdString();
    }
    *rows = personas.size();
    return out + "]}";
}

// Lucía (student, minor no more, activated portal), Mateo (model without a group) and Daniela
// (a minor student whose portal is still pending), from the demo data.
const QString kLucia = QStringLiteral("1023456789");
// Known to have no group at the start and to hold only the role of model; the assignment tests
// depend on both.
const QString kMateo = QStringLiteral("1034567890");
const QString kDaniela = QStringLiteral("1056789012");
// A person without a main photo, for the case of an empty address.
const QString kJuanJose = QStringLiteral("1067890123");

} // namespace

// The shared server from init is new for each test function and each data row, so deletions do not
// reach the next one. The tests that need many people or a restart create further servers of their
// own.
class TestServerPersonas : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;

    // Returns null when the sign-in fails, so each test checks the pointer before it says anything
    // about people.
    std::unique_ptr<Staff> admin()
    {
        auto s = std::make_unique<Staff>(_server->baseUrl().toStdString());
        if (!s->signIn("admin@brivana.test", "Brivana.Admin1"))
            return nullptr;
        return s;
    }

private slots:
    // A failure here keeps Qt from running the test function on a server that did not start.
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

        // Heights of the demo people are text in metres with two decimals: "1.65" matches, "165"
        // and "1,65" do not. The synthetic people break this form, so the rule holds for this
        // server's list only.
        static const QRegularExpression metres(QStringLiteral(R"(^\d\.\d\d$)"));
        const QString photoBase = _server->baseUrl() + "/uploads/personas/";
        bool someMinor = false;
        for (const auto &v : personas) {
            const auto &p = v.as_object();
            // Checks presence only, so further keys are allowed; `edad`, which some rows lack, is
            // handled below.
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
            // The age is there only when the birth date is known. The flag must then follow from
            // it: 17 gives true and 18 gives false. Without an age, the birth date has to be
            // empty.
            if (p.contains("edad"))
                QCOMPARE(p.at("es_menor_edad").as_bool(), p.at("edad").as_int64() < 18);
            else
                QCOMPARE(json::text(p, "fecha_nacimiento"), QString());
            someMinor |= json::isTrue(p, "es_menor_edad");
            // Group id and group name go together: a row has both or neither.
            QCOMPARE(p.at("grupo_id").is_null(), json::text(p, "grupo_nombre").isEmpty());
        }
        // Without at least one minor, the comparison of age and flag would have been tried on one
        // of its two outcomes only.
        QVERIFY(someMinor);

        const auto lucia = staff->persona(kLucia);
        QCOMPARE(json::text(lucia, "nombres"), QStringLiteral("Lucía"));
        // Comparing the serialised array fixes the number of roles, their spelling and their order
        // in one step.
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
        // A reference into `reply`, which is why the parsed reply is kept in a variable until the
        // end of the test.
        const auto &grupos = reply.at("grupos").as_array();
        QCOMPARE(grupos.size(), std::size_t(5));
        // Counts the students from the people list, as a second source to hold the groups' own
        // totals against.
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
            // value returns 0 for a group that no person names, so an empty group must report 0
            // and not leave its total out.
            QCOMPARE(g.at("total_estudiantes").as_int64(), students.value(json::text(g, "id")));
            graduated += g.at("graduado").as_bool();
        }
        QCOMPARE(graduated, 1);
        const auto elite = staff->grupo(QStringLiteral("Pasarela Élite 2025-B"));
        // Several days are whole words joined by a comma and a space; a single day, as in the
        // group below, has no separator.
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
        // Sent without a session and, for the POSTs, without the token. The answer must be 401 and
        // not 403, so the question of who is asking comes before the one about the token.
        const Reply r = method == "GET" ? anonymous.get(path.toStdString())
                                        : anonymous.post(path.toStdString(), {{"id", "1"}}, false);
        QCOMPARE(r.status, 401);
        QCOMPARE(r.text("error"), QStringLiteral("No autenticado"));
        if (method == "POST") {
            auto staff = admin();
            QVERIFY(staff);
            // Now the session is valid and the token alone is left out, which has to give 403.
            const Reply noToken = staff->post(path.toStdString(), {{"id", "1"}}, false);
            QCOMPARE(noToken.status, 403);
            // The request named id 1, so an endpoint that acted before refusing could show up here
            // as a missing person.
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

        // The id is that of an existing person, so the role is what remains to be refused. It
        // comes back as status 200 with `ok` false, unlike the 401 and 403 of the central guard.
        Reply r = docente.post(kEliminar, {{"id", id.toStdString()}});
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), QStringLiteral("Solo un administrador puede eliminar personas."));

        const QString grupo = json::text(docente.grupo(QStringLiteral("Teens Runway")), "id");
        r = docente.asignar("[" + id + "]", grupo);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), QStringLiteral("Solo un administrador puede asignar grupos."));

        // Reads the registry again: nobody deleted, and Mateo still without the group he was to be
        // put in.
        QCOMPARE(docente.personas().size(), std::size_t(60));
        QVERIFY(docente.persona(kMateo).at("grupo_id").is_null());
    }

    void deletePerson()
    {
        auto staff = admin();
        QVERIFY(staff);
        const auto mateo = staff->persona(kMateo);
        const QString id = json::text(mateo, "id");
        // Noted before the deletion, because afterwards no row gives the photo's address any more.
        const std::string photo =
            photoPath(_server->baseUrl(), json::text(mateo, "foto_principal"));
        // The photo must be served first, or the 404 further down could just as well come from a
        // wrong path.
        QCOMPARE(staff->get(photo).status, 200);

        Reply r = staff->post(kEliminar, {{"id", id.toStdString()}});
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(staff->personas().size(), std::size_t(59));
        QVERIFY(staff->persona(kMateo).empty());
        QCOMPARE(staff->get(photo).status, 404); // its files went with it

        r = staff->post(kEliminar, {{"id", id.toStdString()}});
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), kNoExiste);
        // None of these is a positive whole number. The last begins with a digit, so a parser that
        // stops at the first odd character would read it as person 1.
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
        // `asignados` is the number of people placed, and `errores` the exact JSON of those turned
        // down. A wrong element does not spoil the rest: the reply stays ok and the valid ids are
        // still assigned.
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("asignados");
        QTest::addColumn<QString>("errores");
        QTest::newRow("two") << "[%1,%2]" << 2 << "[]";
        QTest::newRow("id as text") << R"([%1,"%2"])" << 2 << "[]";
        // The same person named twice counts once and is not an error.
        QTest::newRow("twice") << "[%1,%1]" << 1 << "[]";
        QTest::newRow("none") << "[]" << 0 << "[]";
        QTest::newRow("unknown id")
            << "[%1,999999]" << 1 << R"([{"persona_id":999999,"error":"La persona no existe."}])";
        // Each element comes back in the type it was sent with, text, number, boolean or null, so
        // the client can match the error to its own list.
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
        // Taken before the assignment, to measure the growth rather than rely on the demo data's
        // total.
        const auto antes = grupo.at("total_estudiantes").as_int64();

        // replace changes the string in place, so it works on a copy of the fetched pattern. With
        // Mateo as 2 and Daniela as 4, "[%1,%2]" becomes "[2,4]".
        const Reply r =
            staff->asignar(QString(ids).replace("%1", mateo).replace("%2", daniela), grupoId);
        QVERIFY2(r.ok(), r.body.c_str());
        QCOMPARE(r.json().at("asignados").as_int64(), asignados);
        QCOMPARE(json::serialize(r.json().at("errores")), errores.toUtf8());
        // The total grows by the number assigned, which holds only as long as the people named are
        // not in this group beforehand.
        QCOMPARE(staff->grupo(QStringLiteral("Actuación para Comerciales"))
                     .at("total_estudiantes")
                     .as_int64(),
                 antes + asignados);

        // Rows without %1 do not touch Mateo, so the checks on him would have nothing to show.
        if (ids.contains("%1")) {
            // The model enrolled is a student now, in that group.
            const auto m = staff->persona(kMateo);
            QCOMPARE(json::text(m, "grupo_id"), grupoId);
            QCOMPARE(json::text(m, "grupo_nombre"), QStringLiteral("Actuación para Comerciales"));
            // Enrolling adds the role of student and keeps the one he had.
            QCOMPARE(json::serialize(m.at("roles")), QByteArray(R"(["estudiante","modelo"])"));

            // Group "0" means no group. The withdrawal is counted in `asignados` like an
            // assignment, and both the id and the name of the group must go.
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
        // The first four rows send something other than a JSON array, together with a valid group;
        // the rest send a valid list with a group that cannot be used. Each row has a single
        // reason to be refused.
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
        // A text that matches a group's name is replaced by that group's id; any other, such as
        // "424242", "abc" or the empty one, is sent as it stands.
        const auto named = staff->grupo(grupo);
        const Reply r = staff->asignar(QString(ids).replace("%1", mateo),
                                       named.empty() ? grupo : json::text(named, "id"));
        QCOMPARE(r.status, 200);
        QVERIFY(!r.ok());
        QCOMPARE(r.text("error"), error);
        // The whole request is refused, so Mateo must not have been placed before the error was
        // found.
        QVERIFY(staff->persona(kMateo).at("grupo_id").is_null());
    }

    void photos_data()
    {
        QTest::addColumn<QString>("path");
        // The status expected from a signed-in client; without a session the answer is 401 for
        // each path.
        QTest::addColumn<int>("withSession");
        QTest::newRow("dot dot") << "/uploads/personas/../../brivana.db" << 404;
        // With the slashes written as %2F, the path looks like a single file name until it is
        // decoded, so the check has to hold for the decoded form as well.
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
        // A real photo is fetched first, so that the 404 of the odd path cannot come from photos
        // not being served at all.
        const std::string photo =
            photoPath(_server->baseUrl(), json::text(staff->persona(kLucia), "foto_principal"));
        const Reply served = staff->get(photo);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.contentType(), std::string("image/jpeg"));
        // JPEG data starts with these three bytes, so this looks at the content and not only at
        // the declared type.
        QVERIFY(served.body.starts_with("\xFF\xD8\xFF"));

        Staff anonymous(_server->baseUrl().toStdString());
        QCOMPARE(anonymous.get(photo).status, 401);
        // Without a session a wrong path gets the same 401 as a real photo, so the answer does not
        // reveal which files exist.
        QCOMPARE(anonymous.get(path.toStdString()).status, 401);
        QCOMPARE(staff->get(path.toStdString()).status, withSession);

        // The client keeps sending its cookie, but the session behind it is over. The photo served
        // a moment ago must now be refused, so the session is looked at on each request.
        _server->server().expireAllSessions();
        QCOMPARE(staff->get(photo).status, 401);
    }

    // The list is sent as it is read, in chunks, byte for byte the reply written in one
    // buffer; an HTTP/1.0 client gets the same bytes up to the close.
    void listStreamed_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("chunked");
        QTest::newRow("HTTP/1.1") << QByteArray("1.1") << true;
        QTest::newRow("HTTP/1.0") << QByteArray("1.0") << false;
    }
    void listStreamed()
    {
        QFETCH(QByteArray, version);
        QFETCH(bool, chunked);
        // Needs a server of its own because the one from init has only the demo people. The 700
        // added to those 60 make the 760 rows counted below.
        TestServer::Config config;
        config.generatePeople = 700; // several pieces, the last one short
        TestServer s(config);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        Staff staff(s.baseUrl().toStdString());
        QVERIFY(staff.signIn("admin@brivana.test", "Brivana.Admin1"));

        Raw raw(s.port());
        QVERIFY(raw.connected());
        QVERIFY(raw.send(listRequest(staff.cookie, version.constData())));
        const RawReply reply = readReply(raw);
        // Checked before the body is compared, so that a cut or stalled reply is reported as such
        // and not as a difference in the text.
        QVERIFY(reply.whole);
        QVERIFY2(reply.head.starts_with("http/" + version.toStdString() + " 200"),
                 reply.head.c_str());
        QVERIFY(reply.head.find("\r\ncontent-type: application/json; charset=utf-8") !=
                std::string::npos);
        // Neither version announces a length, as the size is not known when the head goes out. The
        // end is marked by the empty chunk or by the close.
        QVERIFY(reply.head.find("\r\ncontent-length:") == std::string::npos);
        QCOMPARE(reply.head.find("\r\ntransfer-encoding: chunked") != std::string::npos, chunked);
        // A single chunk would mean that the list was put together in full before it was sent.
        if (chunked)
            QVERIFY(reply.chunks > 1);
        std::size_t rows = 0;
        QCOMPARE(reply.body, asOneBuffer(reply.body, &rows));
        QCOMPARE(rows, std::size_t(760));
        // The ordinary client must see the same bytes, so the raw reader has not hidden a fault in
        // the framing.
        QCOMPARE(reply.body, staff.get(kListar).body);

        if (chunked) { // the connection goes on to the next request
            QVERIFY(raw.send(listRequest(staff.cookie)));
            const RawReply again = readReply(raw);
            QVERIFY(again.whole);
            QCOMPARE(again.body, reply.body);
        } else {
            // HTTP/1.0 has no chunks, so the close is the only mark of the end, and a connection
            // left open would leave the client waiting.
            QVERIFY(raw.closed);
        }
    }

    // Clients that go away while the list is sent (after a few bytes, with a reset, before
    // reading anything) or stop reading leave the server serving everyone else in full.
    void clientLeavesMidStream()
    {
        TestServer::Config config;
        config.generatePeople = 4000; // a few MB: more than the socket buffers hold
        TestServer s(config);
        QVERIFY2(s.ok(), qPrintable(s.error()));
        Staff staff(s.baseUrl().toStdString());
        QVERIFY(staff.signIn("admin@brivana.test", "Brivana.Admin1"));
        // The reference for the whole test, read before any client misbehaves and checked for form
        // and number of rows.
        const std::string whole = staff.get(kListar).body;
        std::size_t rows = 0;
        QCOMPARE(whole, asOneBuffer(whole, &rows));
        QCOMPARE(rows, std::size_t(4060));

        // Declared outside the loop so that it stays open and unread while all the other clients
        // come and go.
        Raw stalled(s.port()); // reads the head and then nothing
        QVERIFY(stalled.send(listRequest(staff.cookie)));
        QVERIFY(stalled.readMore());
        // The remainder by 3 picks the way of leaving: 0 reads a part and closes in the
        // destructor, 1 reads a part and resets, 2 leaves right after the request.
        for (int i = 0; i < 24; ++i) {
            Raw raw(s.port());
            QVERIFY(raw.connected());
            QVERIFY(raw.send(listRequest(staff.cookie)));
            if (i % 3 == 2)
                continue; // gone before reading
            // Reads 64, 128, 192 or 256 KiB before leaving, so the server is interrupted at
            // different points. Round 3, for example, reads 4 times 64 KiB and then closes
            // normally.
            while (raw.received.size() < std::size_t(64 * 1024 * (i % 4 + 1)))
                QVERIFY(raw.readMore());
            if (i % 3 == 1)
                raw.reset();
        }
        // Complete replies, equal byte for byte, show that the abandoned ones neither blocked the
        // server nor mixed their data into others.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(staff.get(kListar).body, whole);
        QCOMPARE(staff.personas().size(), std::size_t(4060));
    }

    // The synthetic people: added up to the number asked for, the same on every run, with
    // odd heights and every flag form.
    void generatedPeople()
    {
        // The database lives here and outlasts each server, so that the next start finds the
        // people of the one before. The folder goes when the test ends.
        QTemporaryDir dir;
        const auto start = [&](int people) {
            server::Options o;
            // Port 0 lets the system choose a free port, so the address has to be asked for again
            // with baseUrl after each start.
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
        // The 60 demo people come on top of the 300 asked for.
        QCOMPARE(first.size(), std::size_t(360));

        // Each set collects the forms seen, so its size at the end tells whether all of them
        // occurred at least once.
        QSet<QString> estaturas, idForms, flagForms;
        bool accented = false, upper = false;
        // The list is in id order with the demo people first, so the synthetic ones begin at index
        // 60.
        for (std::size_t i = 60; i < first.size(); ++i) {
            const auto &p = first[i].as_object();
            for (const QString &k : kRowKeys)
                QVERIFY2(p.contains(k.toStdString()), qPrintable(k));
            const QString e = json::text(p, "estatura");
            // The order of the questions matters, as the last answer takes whatever is left:
            // "1,65" is comma, "1.65" is metres and "165" falls through to centimetres.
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

        // Photos as often as the demo people have them (53 and 23 in 60), a few shared pictures
        // that the server serves.
        const QString base = s->baseUrl().c_str();
        // Holds each address once, so many people sharing a picture still count as one.
        QSet<QString> pictures;
        int polaroids = 0, books = 0;
        for (std::size_t i = 60; i < first.size(); ++i) {
            for (const char *key : {"foto_principal", "foto_book_principal"}) {
                const QString url = json::text(first[i].as_object(), key);
                if (url.isEmpty())
                    continue;
                pictures << url;
                // The conditional yields the counter itself, not its value, so the increment
                // reaches the one that belongs to the key.
                ++(std::string_view(key) == "foto_principal" ? polaroids : books);
            }
        }
        // The bounds are 225 and 291 of 300. The demo rate of 53 in 60 would give 265, which
        // leaves room for the spread of the generated people.
        QVERIFY2(polaroids > 300 * 0.75 && polaroids < 300 * 0.97,
                 qPrintable(QString::number(polaroids)));
        // Here the bounds are 75 and 150, around the 115 that 23 in 60 would give.
        QVERIFY2(books > 300 * 0.25 && books < 300 * 0.5, qPrintable(QString::number(books)));
        QCOMPARE(pictures.size(), 8);
        for (const QString &url : pictures) {
            const Reply photo = staff.get(photoPath(base, url));
            QCOMPARE(photo.status, 200);
            QCOMPARE(photo.contentType(), std::string("image/jpeg"));
        }
        // The old server must end first: in an assignment start would run before the old one is
        // destroyed, and two servers would have the same database open.
        s.reset();

        // Asked again: nothing added. Asked for more: only the difference, the same people first.
        s = start(300);
        QVERIFY(s);
        Staff again(s->baseUrl());
        QVERIFY(again.signIn("admin@brivana.test", "Brivana.Admin1"));
        QCOMPARE(again.personas().size(), std::size_t(360));
        s.reset();
        // 20 more than before. The number is the total of synthetic people wanted, not an amount
        // to add, so the list grows from 360 to 380.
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
        // Index 100 lies among the synthetic people of both lists, so the same name there shows
        // that the later start left the earlier people in place.
        QCOMPARE(nameAt(grown, 100), nameAt(first, 100));

        // A synthetic person deleted: the next start makes that one again, and only that one.
        // The picture it shared with others is still theirs.
        std::size_t victim = 200;
        // Moves on to someone with a photo, because the check of the shared picture needs an
        // address. Any index from 60 up is a synthetic person.
        while (json::text(grown[victim].as_object(), "foto_principal").isEmpty())
            ++victim;
        const QString borrado = json::text(grown[victim].as_object(), "id");
        const std::string foto = photoPath(s->baseUrl().c_str(),
                                           json::text(grown[victim].as_object(), "foto_principal"));
        QVERIFY(
            more.post("/desktop/api/eliminar_persona.php", {{"id", borrado.toStdString()}}).ok());
        QCOMPARE(more.personas().size(), std::size_t(379));
        // Unlike the photo in deletePerson, which goes with its owner, a picture shared by several
        // people has to outlive the deletion of one.
        QCOMPARE(more.get(foto).status, 200);
        s.reset();
        s = start(320);
        QVERIFY(s);
        Staff restarted(s->baseUrl());
        QVERIFY(restarted.signIn("admin@brivana.test", "Brivana.Admin1"));
        // From 379 back to 380: the start fills the one gap and adds nobody beyond the number
        // asked for.
        QCOMPARE(restarted.personas().size(), std::size_t(380));
    }
};

// The include below brings in the moc output, which a Q_OBJECT class defined in a .cpp file needs
// after its definition.
BRIVANA_TEST_MAIN(TestServerPersonas)
#include "tst_server_personas.moc"
