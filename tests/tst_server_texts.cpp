// brivana-server's stored texts: every write refuses text that is not valid UTF-8 or too long
// and strips control characters, and every read answers valid UTF-8 whatever the database holds.

#include "support/server_probe.h"
#include "support/staff_client.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include "services/json.h"

#include <QRegularExpression>

using namespace brivana;
using namespace brivana::test;
using namespace std::string_literals;

namespace {

// initTestCase signs in with both of these accounts, so they must already exist in the database
// TestServer starts with.
const std::string kAdmin = "admin@brivana.test";
const std::string kAdminPassword = "Brivana.Admin1";
const std::string kPortalCorreo = "estudiante@brivana.test";
const std::string kPortalPassword = "Portal.Estudiante1";

// Bytes no stored text may hold, each with the error it gets.
struct Hostile {
    // Ends the name of the data row, so a failure says which kind of bytes got through.
    const char *name;
    // Held as std::string because one value is made of NUL bytes, which a plain C string would cut
    // to nothing.
    std::string value;
    const char *error; // "no es válido" or "es demasiado largo"
};

// Rows of hostileTextIsRefused refer to these entries by index. The list is static, so it is built
// once, and the order stays the same between making a row and running it.
const std::vector<Hostile> &hostiles()
{
    // C3 must be followed by a continuation byte and 28 is "("; E2 82 lacks its third byte; C0 AF
    // and E0 80 AF are longer spellings of "/"; ED A0 80 would be U+D800 and F4 90 80 80 would be
    // U+110000. The two long values are 1,048,576 bytes. The NUL one must be refused for its
    // length, which needs the server to measure the text before stripping it: afterwards nothing
    // would be left to measure.
    static const std::vector<Hostile> list = {
        {"broken sequence", "Ana\xC3\x28", "no es válido"},
        {"cut short", "Ana\xE2\x82", "no es válido"},
        {"overlong slash", "\xC0\xAF", "no es válido"},
        {"overlong three bytes", "a\xE0\x80\xAF", "no es válido"},
        {"surrogate", "a\xED\xA0\x80", "no es válido"},
        {"past U+10FFFF", "a\xF4\x90\x80\x80", "no es válido"},
        {"stray byte", "a\xFF", "no es válido"},
        {"1 MB", std::string(1 << 20, 'x'), "es demasiado largo"},
        {"1 MB of NUL", std::string(1 << 20, '\0'), "es demasiado largo"},
    };
    return list;
}

// A write endpoint: the form of a valid save and the text fields it stores.
struct Write {
    // Part of the data row's name, and also the key by which controlsAreStripped finds its write,
    // so it must be unique in _writes.
    const char *name;
    bool portal = false;
    std::string path; // the portal's `accion` for a portal write
    FormFields fields;
    // Each name here must also be a key in fields, because with() replaces existing pairs and adds
    // none. A name missing there would send the valid form unchanged, and the refusal test would
    // fail.
    std::vector<std::string> texts;
};

// Works on its own copy, so the caller's form keeps its good values. A key that isn't in the form
// leaves the result unchanged.
FormFields with(FormFields f, const std::string &key, const std::string &value)
{
    for (auto &[k, v] : f)
        if (k == key)
            v = value;
    return f;
}

// Gives the value of key, as text, from the first row of the list, or with withGroup from the
// first row whose grupo_id is not null. The answer is empty when no row fits.
std::string firstNumber(const json::Object &o, const char *list, const char *key, bool withGroup)
{
    // A null pointer when the reply has no such list; the loop below then runs over an empty array
    // instead of dereferencing it.
    const auto *rows = o.if_contains(list);
    for (const auto &v : rows && rows->is_array() ? rows->as_array() : json::Array()) {
        // as_object and at throw when a row is not an object or lacks grupo_id, so a reply of
        // another shape ends the test with an exception. Without withGroup, grupo_id is not looked
        // up.
        const auto &row = v.as_object();
        if (!withGroup || !row.at("grupo_id").is_null())
            return json::text(row, key).toStdString();
    }
    return {};
}

} // namespace

// One server and one database serve the whole class, so what one slot saves is still there for the
// next. Qt Test runs initTestCase first, then the tests in the order they are declared, calling
// each _data slot just before its test. The bytes planted by repliesAreValidUtf8 stay in the
// database, so a test declared after it would run against damaged texts.
class TestServerTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> _server;
    std::unique_ptr<StaffClient> _admin;
    std::unique_ptr<PortalSession> _portal;
    std::string _estudiante; // a student with a group
    std::string _grupo;      // that group
    std::string _docente;    // the teacher's account
    bool _planted = false;   // bad bytes written into the database

    // Built anew on each call because the grade and user edit forms carry ids that initTestCase
    // finds. Called earlier, it would put empty ids in them.
    std::vector<Write> _writes() const
    {
        // Forms with id 0 create a record, so sending one again adds another. The staff profile
        // keeps kAdmin as its email, so a good save leaves the sign-in address as it was. The
        // grade's field name, n[cognitivo][1], is sent literally, brackets included, and its value
        // is checked as text like the others. Data rows hold positions in this list, so it must
        // come out in the same order on each call.
        return {
            {"group",
             false,
             "/desktop/api/guardar_grupo.php",
             {{"id", "0"},
              {"nombre", "Grupo de prueba"},
              {"calendario", "A"},
              {"semestre", "I"},
              {"dias_semana", "Lunes"}},
             {"nombre"}},
            {"class",
             false,
             "/desktop/api/guardar_clase.php",
             {{"id", "0"},
              {"calendario", "A"},
              {"fecha", "2026-03-05"},
              {"numero_clase", "7"},
              {"semestre", "II"},
              {"titulo", "Caminata"},
              {"enfoque", "Pasarela"}},
             {"semestre", "titulo", "enfoque"}},
            {"grade",
             false,
             "/desktop/api/guardar_nota.php",
             {{"estudiante_id", _estudiante}, {"semestre", "1"}, {"n[cognitivo][1]", "4.5"}},
             {"n[cognitivo][1]"}},
            {"casting",
             false,
             "/desktop/api/guardar_casting.php",
             {{"id", "0"},
              {"titulo", "Campaña"},
              {"descripcion", "Línea uno\nLínea dos"},
              {"ciudad", "Cali"}},
             {"titulo", "descripcion", "ciudad"}},
            {"person",
             false,
             "/desktop/api/guardar_persona.php",
             {{"id", "0"}, {"nombres", "Lucía"}, {"apellidos", "Mora"}, {"alergias", "Ninguna"}},
             {"nombres", "apellidos", "alergias"}},
            {"staff profile",
             false,
             "/desktop/api/mi_perfil.php",
             {{"accion", "perfil"},
              {"nombre", "Valeria Ríos"},
              {"email", kAdmin},
              {"telefono", "300"}},
             {"nombre", "email", "telefono"}},
            {"new user",
             false,
             "/desktop/usuarios/api/crear_usuario.php",
             {{"nombre", "Nueva"},
              {"email", "nueva@brivana.test"},
              {"rol", "docente"},
              {"password", "Clave.Larga1"}},
             {"nombre", "email"}},
            {"user edit",
             false,
             "/desktop/usuarios/api/editar_usuario.php",
             {{"id", _docente},
              {"nombre", "Docente"},
              {"email", "docente@brivana.test"},
              {"rol", "docente"}},
             {"nombre", "email"}},
            {"portal profile",
             true,
             "perfil",
             {{"nombres", "Sara"}, {"telefono", "311"}, {"alergias", "Polen"}},
             {"nombres", "telefono", "alergias"}},
        };
    }

    Reply _send(const Write &w, const FormFields &fields)
    {
        return w.portal ? _portal->post(w.path, fields) : _admin->post(w.path, fields);
    }

    // Every read the staff and the portal make; the portal's as "portal " and the query.
    std::vector<std::string> _reads() const
    {
        // The student and group ids are joined into the queries, so this too needs initTestCase to
        // have run. Each entry must show at least one text that repliesAreValidUtf8 damages,
        // because that test looks for U+FFFD in each reply.
        return {"/desktop/api/listar_grupos.php"s,
                "/desktop/api/ver_grupo.php?id=" + _grupo,
                "/desktop/api/ver_estudiante.php?id=" + _estudiante + "&grupo_id=" + _grupo,
                "/desktop/api/dashboard_stats.php"s,
                "/desktop/api/listar_personas.php"s,
                "/desktop/personas/api/obtener_persona.php?id=" + _estudiante,
                "/desktop/api/castings.php"s,
                "/desktop/api/listar_usuarios.php"s,
                "/desktop/api/usuario_actual.php"s,
                "/desktop/api/mi_perfil.php"s,
                "/dashboard.php"s,
                "portal accion=me"s,
                "portal accion=academico"s};
    }

    Reply _read(const std::string &path)
    {
        // "portal " is 7 characters long, so "portal accion=me" becomes the query "accion=me".
        // Other paths go to the staff client unchanged.
        return path.starts_with("portal ") ? _portal->get(path.substr(7)) : _admin->get(path);
    }

private slots:
    void initTestCase()
    {
        // The server has to be up before the clients are made, since they take its base URL. A
        // failed check here leaves the slot at once, and Qt Test then runs none of the tests.
        _server = std::make_unique<TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        _admin = std::make_unique<StaffClient>(_server->baseUrl().toStdString());
        QVERIFY(_admin->signIn(kAdmin, kAdminPassword));
        _portal = std::make_unique<PortalSession>(_server->baseUrl().toStdString());
        QVERIFY(_portal->signIn(kPortalCorreo, kPortalPassword));
        const json::Object personas = _admin->get("/desktop/api/listar_personas.php").json();
        // Picks a student who has a group, because the grade, the student page and the planted
        // notas row need one.
        _estudiante = firstNumber(personas, "personas", "id", true);
        // Goes through the same reply again to find that student's group. Both ids are compared as
        // text, the form firstNumber returns.
        for (const auto &v : personas.at("personas").as_array())
            if (json::text(v.as_object(), "id").toStdString() == _estudiante)
                _grupo = json::text(v.as_object(), "grupo_id").toStdString();
        const json::Object usuarios = _admin->get("/desktop/api/listar_usuarios.php").json();
        // The account is found by its email, so the user edit form must go on sending this same
        // address.
        for (const auto &v : usuarios.at("usuarios").as_array())
            if (json::text(v.as_object(), "email") == QLatin1String("docente@brivana.test"))
                _docente = json::text(v.as_object(), "id").toStdString();
        // An empty id would show up later only as odd queries such as "id=&grupo_id=", so the
        // lookups are checked here. Sending the forms unaltered afterwards shows that they pass,
        // so a later refusal comes from the one value that was swapped in.
        QVERIFY(!_estudiante.empty() && !_grupo.empty() && !_docente.empty());
        // Each write as given is a good one.
        for (const Write &w : _writes())
            QVERIFY2(_send(w, w.fields).ok(), w.name);
    }
    void cleanupTestCase()
    {
        // The clients go first, while the server they talk to is still running.
        _admin.reset();
        _portal.reset();
        _server.reset();
    }

    // Every text field of every write refuses each hostile value with its Spanish error, and
    // stores nothing.
    void hostileTextIsRefused_data()
    {
        // The write and the hostile value travel as indexes. The bytes themselves could not go
        // through a QString, which would replace the invalid ones before they were sent.
        QTest::addColumn<int>("write");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("hostile");
        const auto writes = _writes();
        // The nine writes have 21 text fields between them, and with 9 hostile values that makes
        // 189 rows.
        for (std::size_t w = 0; w < writes.size(); ++w)
            for (const auto &field : writes[w].texts)
                for (std::size_t h = 0; h < hostiles().size(); ++h)
                    QTest::addRow("%s %s, %s", writes[w].name, field.c_str(), hostiles()[h].name)
                        << int(w) << QString::fromStdString(field) << int(h);
    }
    void hostileTextIsRefused()
    {
        QFETCH(int, write);
        QFETCH(QString, field);
        QFETCH(int, hostile);
        const Write w = _writes()[std::size_t(write)];
        const Hostile &h = hostiles()[std::size_t(hostile)];
        // A dump of the whole database, so a stray change in another table is caught as well as
        // one in the table being written.
        const std::string before = dumpDatabase(_server->dbPath());

        // The value goes from std::string to the form without passing through QString, so the
        // server gets the exact bytes.
        const Reply r = _send(w, with(w.fields, field.toStdString(), h.value));
        // A refused text is still answered with status 200; the refusal is in the body, as ok
        // false and an error.
        QCOMPARE(r.status, 200);
        // Catches a reply that echoes the bad bytes back. The failure message is cut to 200 bytes,
        // as the body could be very long.
        QVERIFY2(isStrictUtf8(r.body), r.body.substr(0, 200).c_str());
        QCOMPARE(r.json().at("ok").as_bool(), false);
        // The pattern is anchored at both ends and takes one word without spaces as the field's
        // name, so "El campo nombre no es válido." fits and a message with anything added does
        // not. The error must also be the right one of the two for this value.
        QVERIFY2(QRegularExpression(QStringLiteral("^El campo \\S+ %1\\.$").arg(h.error))
                     .match(r.text("error"))
                     .hasMatch(),
                 qPrintable(r.text("error")));
        QVERIFY(dumpDatabase(_server->dbPath()) == before);
    }

    // Control characters are dropped, a line break becomes a space in a one-line field, and a
    // casting's description keeps its lines; what the read gives back is the clean text.
    void controlsAreStripped_data()
    {
        // The write column holds a name from _writes, and read may hold the placeholders GRUPO and
        // ESTUDIANTE, which the test fills in.
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("stored");
        // The length is given because the text has a NUL after "Ana", where a plain C string would
        // end. NUL, 01, 1B, 7F and U+0085 (the bytes C2 85) must vanish, while the space before
        // "Ríos" stays. The CR and LF together become one space, giving "Ana Ríos Luz", or one
        // line feed in a field that keeps its lines.
        const QString dirty = QString::fromUtf8("Ana\0\x01 Ríos\x1b\x7f\xC2\x85\r\nLuz\t", 20);
        QTest::newRow("group name") << "group"
                                    << "nombre"
                                    << "/desktop/api/listar_grupos.php" << dirty << "Ana Ríos Luz";
        QTest::newRow("class title")
            << "class"
            << "titulo"
            << "/desktop/api/ver_grupo.php?id=GRUPO" << dirty << "Ana Ríos Luz";
        // The decimal comma must survive: only 01 and 1B are dropped, and "4,5" is not rewritten
        // as "4.5".
        QTest::newRow("grade") << "grade"
                               << "n[cognitivo][1]"
                               << "/desktop/api/ver_estudiante.php?id=ESTUDIANTE&grupo_id=GRUPO"
                               << "4\x01,5\x1b"
                               << "4,5";
        QTest::newRow("casting title") << "casting"
                                       << "titulo"
                                       << "/desktop/api/castings.php" << dirty << "Ana Ríos Luz";
        QTest::newRow("casting description, lines kept")
            << "casting"
            << "descripcion"
            << "/desktop/api/castings.php" << dirty << "Ana Ríos\nLuz";
        QTest::newRow("person name")
            << "person"
            << "nombres"
            << "/desktop/api/listar_personas.php" << dirty << "Ana Ríos Luz";
        QTest::newRow("portal profile") << "portal profile"
                                        << "nombres"
                                        << "portal accion=me" << dirty << "Ana Ríos Luz";
        // The same portal form as the row above treats its fields differently: nombres is one
        // line, alergias keeps its break as a single line feed.
        QTest::newRow("portal health text, lines kept")
            << "portal profile"
            << "alergias"
            << "portal accion=me" << dirty << "Ana Ríos\nLuz";
    }
    void controlsAreStripped()
    {
        QFETCH(QString, write);
        QFETCH(QString, field);
        QFETCH(QString, read);
        QFETCH(QString, sent);
        QFETCH(QString, stored);
        Write w;
        // Looks the write up by name. If no name matched, w would stay empty and the post would go
        // out with no path and no fields.
        for (const Write &each : _writes())
            if (write == QLatin1String(each.name))
                w = each;
        const Reply r = _send(w, with(w.fields, field.toStdString(), sent.toStdString()));
        QVERIFY2(r.ok(), r.body.c_str());

        // The match is case-sensitive, so GRUPO is filled in while grupo_id and ver_grupo.php in
        // the same path are left alone.
        read.replace(QLatin1String("GRUPO"), QString::fromStdString(_grupo));
        read.replace(QLatin1String("ESTUDIANTE"), QString::fromStdString(_estudiante));
        const Reply back = _read(read.toStdString());
        QVERIFY(isStrictUtf8(back.body));
        // Serialized as JSON, the expected text gets its quotes and a line feed becomes \n, just
        // as in a reply. The quotes make the match cover a whole string, so a leftover character
        // at either end fails it. The search covers the whole body and does not check which key
        // holds the text.
        const QByteArray quoted = json::serialize(json::Value(json::toJson(stored)));
        QVERIFY2(QByteArray::fromStdString(back.body).contains(quoted),
                 qPrintable(QString::fromUtf8(quoted)));
    }

    // Text written into the database behind the server's back (bad bytes in group, class,
    // grade, casting, person and account texts) still gives every read a body of valid UTF-8,
    // the bad bytes replaced by U+FFFD, that decodes as JSON.
    void repliesAreValidUtf8_data()
    {
        QTest::addColumn<QString>("read");
        for (const std::string &path : _reads())
            QTest::newRow(path.c_str()) << QString::fromStdString(path);
    }
    void repliesAreValidUtf8()
    {
        QFETCH(QString, read);
        // Planting happens in whichever row runs first, so a single row can also be run alone. The
        // flag is set before the statements because most of them append to the old text, and a
        // second pass would append again.
        if (!_planted) {
            _planted = true;
            // A broken pair, a surrogate, an overlong "/" and a stray FF in a row. The 28 in it is
            // a plain "(" and valid by itself.
            const std::string bad = "\xC3\x28\xED\xA0\x80\xC0\xAF\xFF";
            std::string error;
            // The updates have no WHERE, so whichever record a read picks is damaged. The bytes go
            // in as the bound value ?1, before, after or in place of the good text. Account emails
            // are left alone. The grade is an upsert, so it works whether or not item 4 already
            // exists for this student, group and semester.
            for (const std::string &sql : std::vector<std::string>{
                     "UPDATE grupos SET nombre = nombre || ?1"s,
                     "UPDATE clases SET titulo = titulo || ?1, enfoque = ?1 || enfoque, "
                     "semestre = semestre || ?1"s,
                     "UPDATE castings SET titulo = titulo || ?1, descripcion = ?1"s,
                     "UPDATE personas SET nombres = nombres || ?1, alergias = ?1"s,
                     "UPDATE usuarios SET nombre = nombre || ?1, telefono = ?1"s,
                     "INSERT INTO notas (persona_id, grupo_id, semestre, area, item, nota) VALUES "
                     "(" +
                         _estudiante + ", " + _grupo +
                         ", 1, 'cognitivo', 4, ?1) ON CONFLICT(persona_id, grupo_id, semestre, "
                         "area, item) DO UPDATE SET nota = excluded.nota"})
                QVERIFY2(execSql(_server->dbPath(), sql, {bad}, &error), error.c_str());
        }
        const Reply reply = _read(read.toStdString());
        QCOMPARE(reply.status, 200);
        QVERIFY2(isStrictUtf8(reply.body), "the body is not valid UTF-8");
        // EF BF BD is U+FFFD in UTF-8. Without this check, a reply that simply left out the
        // damaged text would pass.
        QVERIFY2(QByteArray::fromStdString(reply.body).contains("\xEF\xBF\xBD"),
                 "no U+FFFD where the bad bytes were");
        // The dashboard page is held to the byte checks alone; the other replies must also parse
        // as a JSON object.
        if (read != QLatin1String("/dashboard.php"))
            QVERIFY(json::parseObject(QByteArray::fromStdString(reply.body)).has_value());
    }
};

// The .moc file is included after this because the Q_OBJECT class is defined in a .cpp file, where
// its generated code needs to see the full class.
BRIVANA_TEST_MAIN(TestServerTexts)
#include "tst_server_texts.moc"
