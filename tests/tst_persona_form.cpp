// The person form: filled from a row and then from the full record, the flag readers, option
// matching, the minor's subtitle, the checks of a save and its body as the server receives it.

#include "screens/personas/persona_form_screen.h"
#include "services/auth_service.h"
#include "services/json.h"
#include "services/server_config.h"
#include "support/auth_fixture.h"
#include "support/hold_relay.h"
#include "support/real_input.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/widget_lookup.h"
#include "theme/app_theme.h"
#include "ui/navigator.h"
#include "widgets/bv_empty_state.h"
#include "widgets/bv_text_field.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <QUrl>

#include <memory>

#include <sqlite3.h>

using namespace brivana;

namespace {

// The server paths the tests watch. kGuardar takes the save and kToken hands out the token it
// carries, so their request counts show whether a save went out. kObtener answers with the full
// record of one id; the tests read it directly and also replace its reply through the relay.
const QString kGuardar = QStringLiteral("/desktop/api/guardar_persona.php");
const QString kToken = QStringLiteral("/desktop/api/csrf_token.php");
const QString kObtener = QStringLiteral("/desktop/personas/api/obtener_persona.php");

// The field names of a save in sending order, 40 with the id. newPerson compares them with the
// form position by position and saveBody with the body's first 40 pairs, so a new field must be
// added here at the same place and the literal 40 in saveBody raised with it.
const QStringList kOrden = {"id",
                            "nombres",
                            "apellidos",
                            "fecha_nacimiento",
                            "tipo_identificacion",
                            "numero_identificacion",
                            "pais_nacionalidad",
                            "ciudad",
                            "correo",
                            "telefono",
                            "idiomas",
                            "es_menor_edad",
                            "division",
                            "es_new_face",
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
                            "acudiente_nombre",
                            "acudiente_telefono",
                            "acudiente_correo",
                            "emergencia_nombre",
                            "emergencia_parentesco",
                            "emergencia_telefono",
                            "grupo_id"};

// The stored columns the form writes, as compared before and after a save.
const QStringList kColumnas = [] {
    // The id is dropped because it selects the row and is not compared. This constant must stay
    // below kOrden: constants of one source file are initialised from top to bottom, and it reads
    // that list.
    QStringList c = kOrden.mid(1);
    // The roles travel as roles[] and so are missing from kOrden, but the table keeps them as two
    // flags. With them the list has 39 + 2 = 41 columns, each of which must exist in personas
    // because storedRow selects them by name.
    c << "es_estudiante"
      << "es_modelo";
    return c;
}();

// Reads the first row of a query straight from the database file, with its columns joined by the
// character 0x1f. A failed open, a bad query and a query without rows all give an empty text. A
// NULL column also reads as empty text, so callers cannot tell NULL from ''. The values "Ana",
// NULL and "1" come out as "Ana", separator, separator, "1".
QString sqlOne(const QString &db, const QString &query)
{
    sqlite3 *h = nullptr;
    QString out;
    if (sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The test server works on the same file. The query waits up to 5000 ms for a lock to go
        // instead of failing at once as busy.
        sqlite3_busy_timeout(h, 5000);
        sqlite3_stmt *st = nullptr;
        // One step is enough since one row is wanted. The loop belongs to this condition, so
        // columns are read only when the statement compiled and a row is there.
        if (sqlite3_prepare_v2(h, query.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            for (int i = 0; i < sqlite3_column_count(st); ++i)
                out +=
                    (i ? QStringLiteral("\x1f") : QString()) +
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, i)));
        // Finalizing comes before the close, because SQLite refuses to close a connection that
        // still has a statement. After a failed prepare the pointer is null, and finalizing null
        // does nothing.
        sqlite3_finalize(st);
    }
    // This also runs after a failed open, since SQLite usually hands back a handle in that case
    // too and it has to be released.
    sqlite3_close(h);
    return out;
}

// Runs SQL against the database file and tells whether it succeeded. An UPDATE that matches no row
// still counts as success, so the caller must be sure of its id beforehand.
bool sqlExec(const QString &db, const QString &sql)
{
    sqlite3 *h = nullptr;
    // Opened for writing but without the flag that creates a file: a wrong path fails here instead
    // of leaving a new empty database behind.
    bool ok =
        sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(h, 5000);
        ok = sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    sqlite3_close(h);
    return ok;
}

// A form body as the server reads it: every value of each key, in order.
QMap<QString, QStringList> decodeForm(const QString &body)
{
    // Values are gathered in a list per key because a key may repeat: two roles[] pairs give one
    // entry with two values, in the order sent.
    QMap<QString, QStringList> out;
    for (QString pair : body.split(QLatin1Char('&'))) {
        // Plus signs become spaces before the percent decoding. The other way round, a real plus
        // sent as %2B would turn into a space: "%2B57+300" must give "+57 300".
        pair.replace(QLatin1Char('+'), QLatin1Char(' '));
        // The key ends at the first "=" and is decoded too, so "roles%5B%5D" is found as
        // "roles[]". The value on the next line takes everything after that sign, so "a=b=c" gives
        // the key "a" and the value "b=c".
        const QString k = QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 0, 0).toUtf8());
        out[k].append(QUrl::fromPercentEncoding(pair.section(QLatin1Char('='), 1).toUtf8()));
    }
    return out;
}

// The loaded record's value of a field of the save: flags as "1" or "0", the guardian's and
// the emergency contact's fields from their objects.
QString comoCargado(const json::Object &p, const QString &key)
{
    // The record may carry these flags as true, 1 or "1", while the form sends "1" or "0". Reading
    // them as plain text would report a difference where the meaning is the same.
    if (key == QLatin1String("es_menor_edad") || key == QLatin1String("es_new_face") ||
        key == QLatin1String("disponibilidad_viajar"))
        return json::isTrueOr1OrText1(p, key.toStdString()) ? QStringLiteral("1")
                                                            : QStringLiteral("0");
    // The save has flat names where the record has nested objects: "acudiente_telefono" starts
    // with "acudiente_", so the text is looked up as "telefono" inside the object "acudiente".
    for (const char *grupo : {"acudiente", "emergencia"}) {
        const QString prefijo = QString::fromLatin1(grupo) + QLatin1Char('_');
        if (key.startsWith(prefijo)) {
            // A record without the object, or with something else in its place, gives an empty
            // text, which is what the save is then expected to send.
            const auto *o = p.if_contains(grupo);
            return o && o->is_object()
                       ? json::text(o->get_object(), key.mid(prefijo.size()).toStdString())
                       : QString();
        }
    }
    return json::text(p, key.toStdString());
}

QString field(const Fields &fields, const QString &name)
{
    for (const auto &f : fields)
        if (f.first == name)
            return f.second;
    return QStringLiteral("<none>");
}

// For JSON literals written in the tests: the result is dereferenced without a check, so the text
// has to be valid.
json::Value parse(const char *text)
{
    return *json::parse(QByteArray(text));
}

} // namespace

// The server, the relay and the login serve the whole run, while window and navigator are new for
// each test. What a test stores therefore stays for the next ones. Qt Test runs the slots in the
// order they are declared, and fullRecordWinsOverRow expects Lucía's stored weight of 46, so it
// must stay before untouchedSaveKeepsRecord, which rewrites that person.
class TestPersonaForm : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestServer> _server;
    std::unique_ptr<test::HoldRelay> _relay;
    std::unique_ptr<QWidget> _window;
    // Owned by _window and gone with it in cleanup; init sets the next one before a test can use
    // it.
    ui::Navigator *_nav = nullptr;

    // A form as a route of the navigator, loaded.
    PersonaFormScreen *open(std::optional<PersonaRecord> persona)
    {
        auto *form = new PersonaFormScreen(std::move(persona));
        // The spy exists before the form is pushed, so a signal sent during the push is counted as
        // well. The check after it then skips the wait, which would otherwise look for a second
        // signal for 10 seconds.
        QSignalSpy loaded(form, &PersonaFormScreen::cargado);
        _nav->pushDetached(form);
        if (loaded.isEmpty())
            loaded.wait(10000);
        // The form is returned even when the wait ran out. Tests that depend on the full record
        // therefore check loadingFull() themselves.
        return form;
    }

    // The stored person as texts in the order of kColumnas. The split keeps empty parts, so
    // position i belongs to column i even when earlier columns are empty or NULL.
    QStringList storedRow(const QString &id) const
    {
        return sqlOne(_server->dbPath(), QStringLiteral("SELECT %1 FROM personas WHERE id = %2")
                                             .arg(kColumnas.join(QStringLiteral(", ")), id))
            .split(QChar(0x1f));
    }

    static QLineEdit *edit(QWidget *form, const QString &key)
    {
        // An input is named "field_" plus its key, or "cual_" plus its key for the free text
        // beside an option list; the first name wins. Without either the result is null, and the
        // tests use it at once, so the key must belong to an input of the open form.
        auto *f = form->findChild<BvTextField *>(QStringLiteral("field_") + key);
        if (!f)
            f = form->findChild<BvTextField *>(QStringLiteral("cual_") + key);
        return f ? f->lineEdit() : nullptr;
    }

private slots:
    void initTestCase()
    {
        _server = std::make_unique<test::TestServer>();
        QVERIFY2(_server->ok(), qPrintable(_server->error()));
        // Through a relay that can spoil a reply, as a proxy does when the server is down.
        _relay = std::make_unique<test::HoldRelay>(_server->port(), std::string());
        QVERIFY(_relay->stub.start());
        // The address is set before the login below, so the login and the later requests go
        // through the relay and a test can replace a reply without touching the server.
        setCurrentServerConfig(ServerConfig{_relay->stub.baseUrl(), {}});
        test::clearLocalState();
        AppTheme::apply(*qApp, ThemeMode::Dark);
        // waitFor runs the event loop until the login coroutine ends, which lets this plain slot
        // use its result. The tests that read or save people rely on this session.
        const auto r =
            QCoro::waitFor(AuthService::instance().login(test::kAdminEmail, test::kAdminPassword));
        QVERIFY2(r.success, qPrintable(r.message));
    }

    void init()
    {
        _window = std::make_unique<QWidget>();
        auto *l = new QVBoxLayout(_window.get());
        _nav = new ui::Navigator(_window.get());
        l->addWidget(_nav);
        // A blank page goes in first, so the form is not the navigator's bottom page and has
        // something beneath it when it closes after a save.
        _nav->pushDetached(new QWidget);
        _window->resize(1000, 900);
        _window->show();
        // Request counts start at zero here, which keeps the login and earlier tests out of checks
        // such as "one token fetched".
        _server->clearRequests();
        // A failed check leaves its test at once, possibly before it restored the relay. Clearing
        // here keeps a fixed reply from reaching the next test.
        _relay->unfixAll();
    }
    void cleanup()
    {
        // The window goes first and takes its forms with it, so none of them is left when the
        // service is settled.
        _window.reset();
        QVERIFY(test::settle(AuthService::instance()));
    }

    void newPerson()
    {
        PersonaFormScreen *form = open(std::nullopt);
        QCOMPARE(form->findChild<QLabel *>("appBarTitle")->text(), QStringLiteral("Nueva persona"));
        QCOMPARE(form->findChild<QPushButton *>("footSave")->text(),
                 QStringLiteral("Crear persona"));
        const Fields f = form->camposGuardado();
        // The sizes are compared before the loop: QCOMPARE leaves the test on a difference, so
        // kOrden[i] cannot run past its end.
        QCOMPARE(f.size(), kOrden.size());
        for (int i = 0; i < f.size(); ++i)
            QCOMPARE(f[i].first, kOrden[i]);
        // An untouched new person sends the id "0", the division "Mujer" and an empty group, not a
        // group of "0".
        QCOMPARE(field(f, "id"), QStringLiteral("0"));
        QCOMPARE(field(f, "division"), QStringLiteral("Mujer"));
        QCOMPARE(field(f, "grupo_id"), QString());
        QVERIFY(form->rolesGuardado().isEmpty());
        // With no person there is no id to ask for, so opening the form must not read a record.
        QVERIFY(_server->requestsTo(QStringLiteral("/desktop/personas/api/obtener_persona.php"))
                    .empty());
    }

    // The models list's record holding only roles: an edit without a full record, sent as new.
    void modelOnlyRoles()
    {
        // Having a record at all, even without an id, makes this an edit: title and button say so.
        // The id still goes out as "0", and no full record is requested.
        PersonaRecord p;
        p["roles"] = parse(R"(["modelo"])");
        PersonaFormScreen *form = open(p);
        QCOMPARE(form->findChild<QLabel *>("appBarTitle")->text(),
                 QStringLiteral("Editar persona"));
        QCOMPARE(form->findChild<QPushButton *>("footSave")->text(),
                 QStringLiteral("Guardar cambios"));
        QVERIFY(form->findChild<QCheckBox *>("switchModelo")->isChecked());
        QCOMPARE(field(form->camposGuardado(), "id"), QStringLiteral("0"));
        QCOMPARE(form->rolesGuardado(), QStringList{"modelo"});
        QVERIFY(_server->requestsTo(QStringLiteral("/desktop/personas/api/obtener_persona.php"))
                    .empty());
    }

    // The full record's values win over a stale row for every field the user did not touch.
    void fullRecordWinsOverRow()
    {
        // The row is altered in memory alone. The database still holds 46 and Medellín, so seeing
        // 58 or Cali in the form would mean that the row had won.
        PersonaRecord stale =
            test::personaDeDocumento(QStringLiteral("1023456789")); // Lucía: peso 46
        stale["peso"] = "58";
        stale["ciudad"] = "Cali";
        stale["solo_fila"] = "x";
        PersonaFormScreen *form = open(stale);
        // open() also returns when its wait runs out, so this makes sure the full record has
        // really been read before the values are compared.
        QVERIFY(!form->loadingFull());
        QCOMPARE(edit(form, "peso")->text(), QStringLiteral("46"));
        QCOMPARE(edit(form, "ciudad")->text(), QStringLiteral("Medellín"));
        QCOMPARE(field(form->camposGuardado(), "peso"), QStringLiteral("46"));
    }

    void flagReaders_data()
    {
        // The value column holds JSON text, which flagReaders parses: 1 is a number and \"1\" a
        // string. The three flags are tried in the three forms that mean yes, and the last row
        // shows that a flag which is present but 0 leaves its switch off.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<bool>("on");
        QTest::newRow("minor true") << "es_menor_edad"
                                    << "true"
                                    << "switchMenor" << true;
        QTest::newRow("minor 1") << "es_menor_edad"
                                 << "1"
                                 << "switchMenor" << true;
        QTest::newRow("minor \"1\"") << "es_menor_edad"
                                     << "\"1\""
                                     << "switchMenor" << true;
        QTest::newRow("travel 1") << "disponibilidad_viajar"
                                  << "1"
                                  << "switchViajar" << true;
        QTest::newRow("travel \"1\"") << "disponibilidad_viajar"
                                      << "\"1\""
                                      << "switchViajar" << true;
        QTest::newRow("travel true") << "disponibilidad_viajar"
                                     << "true"
                                     << "switchViajar" << true;
        QTest::newRow("new face true") << "es_new_face"
                                       << "true"
                                       << "switchNewFace" << true;
        QTest::newRow("new face 1") << "es_new_face"
                                    << "1"
                                    << "switchNewFace" << true;
        QTest::newRow("new face \"1\"") << "es_new_face"
                                        << "\"1\""
                                        << "switchNewFace" << true;
        QTest::newRow("new face 0") << "es_new_face"
                                    << "0"
                                    << "switchNewFace" << false;
    }
    void flagReaders()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, widget);
        QFETCH(bool, on);
        // The record holds one flag and no id, so the value gets to its switch from the row
        // itself, with no full record that could replace it.
        PersonaRecord p;
        p[key.toStdString()] = *json::parse(value.toUtf8());
        PersonaFormScreen *form = open(p);
        QCOMPARE(form->findChild<QCheckBox *>(widget)->isChecked(), on);
    }

    // Stored values the lists do not hold: shown as the form's rule says, sent back as loaded.
    void storedValuesOutsideLists()
    {
        // Without an id these values are the whole record. They cover three cases: a spelling
        // close to an option ("cafe"), a value with no option ("Ámbar", "Canadá"), and a text that
        // is taken apart (the languages).
        PersonaRecord p = *json::parseObject(R"({
            "color_ojos": "cafe", "color_cabello": "Ámbar", "pais_nacionalidad": "Canadá",
            "tipo_identificacion": "DNI", "disponibilidad_tiempo": "mucha", "division": "Niño",
            "disponibilidad_viajar": true, "idiomas": "ingles y frances; japonés",
            "alergias": "Ninguna"})");
        PersonaFormScreen *form = open(p);
        // "cafe" finds "Cafés" in spite of the accent and the plural. "Ámbar" finds nothing, so
        // that select shows "Otro" and its free text field appears. Both still go out as they were
        // stored.
        QCOMPARE(form->findChild<QComboBox *>("opcion_color_ojos")->currentText(),
                 QStringLiteral("Cafés"));
        QCOMPARE(form->findChild<QComboBox *>("opcion_color_cabello")->currentText(),
                 QStringLiteral("Otro"));
        QVERIFY(form->findChild<BvTextField *>("cual_color_cabello")->isVisibleTo(form));
        // A plain select shows the stored value as an entry of its own.
        QCOMPARE(form->findChild<QComboBox *>("pais")->currentText(), QStringLiteral("Canadá"));
        QCOMPARE(form->findChild<QComboBox *>("tipoIdentificacion")->currentText(),
                 QStringLiteral("DNI"));
        QCOMPARE(form->findChild<QComboBox *>("disponibilidadTiempo")->currentText(),
                 QStringLiteral("mucha"));
        QCOMPARE(form->findChild<QComboBox *>("division")->currentText(), QStringLiteral("Niño"));
        // "Ninguna" is read as having no allergy: the switch stays off and the field is sent empty
        // further down.
        QVERIFY(!form->findChild<QCheckBox *>("switchAlergias")->isChecked());
        // "ingles y frances; japonés" is cut at "y" and at ";". The first two parts match chips
        // without regard to case or accent; "japonés" has no chip and lands in the free text.
        // Sent, they are joined again as "Inglés, Francés, japonés".
        QVERIFY(form->findChild<QPushButton *>("chip_Inglés")->isChecked());
        QVERIFY(form->findChild<QPushButton *>("chip_Francés")->isChecked());
        QVERIFY(!form->findChild<QPushButton *>("chip_Español")->isChecked());
        QCOMPARE(edit(form, "otro_idioma")->text(), QStringLiteral("japonés"));

        const Fields f = form->camposGuardado();
        QCOMPARE(field(f, "color_ojos"), QStringLiteral("cafe"));
        QCOMPARE(field(f, "color_cabello"), QStringLiteral("Ámbar"));
        QCOMPARE(field(f, "pais_nacionalidad"), QStringLiteral("Canadá"));
        QCOMPARE(field(f, "tipo_identificacion"), QStringLiteral("DNI"));
        QCOMPARE(field(f, "disponibilidad_tiempo"), QStringLiteral("mucha"));
        QCOMPARE(field(f, "division"), QStringLiteral("Niño"));
        QCOMPARE(field(f, "disponibilidad_viajar"), QStringLiteral("1"));
        QCOMPARE(field(f, "idiomas"), QStringLiteral("Inglés, Francés, japonés"));
        QCOMPARE(field(f, "alergias"), QString());

        // Once the user picks, the pick goes out.
        auto *pais = form->findChild<QComboBox *>("pais");
        // Setting the index from code does not send activated, which Qt keeps for a choice by the
        // user. The next line sends it by hand so that the form sees a real pick.
        pais->setCurrentIndex(1);
        emit pais->activated(1);
        QCOMPARE(field(form->camposGuardado(), "pais_nacionalidad"), QStringLiteral("Colombia"));
        QVERIFY(form->findChild<QCheckBox *>("switchViajar")->isChecked());
        form->findChild<QCheckBox *>("switchViajar")->click();
        QCOMPARE(field(form->camposGuardado(), "disponibilidad_viajar"), QStringLiteral("0"));
    }

    void minorSubtitle()
    {
        PersonaRecord p;
        // The date is counted back from today, so the person is exactly 15 whenever the test runs
        // and the subtitle can be compared word for word.
        p["fecha_nacimiento"] =
            json::toJson(QDate::currentDate().addYears(-15).toString(Qt::ISODate));
        p["division"] = "Mujer";
        PersonaFormScreen *form = open(p);
        auto *menor = form->findChild<QCheckBox *>("switchMenor");
        QVERIFY(menor->isChecked());
        // With a birth date the age decides, so the switch is locked. The form without a date,
        // opened at the end, leaves it to the user.
        QVERIFY(!menor->isEnabled());
        QCOMPARE(form->findChild<QLabel *>("menorSubtitle")->text(),
                 QStringLiteral("Automático: 15 años según su fecha de nacimiento"));
        // A stored minor keeps "Mujer" until a minor's date is picked.
        QCOMPARE(field(form->camposGuardado(), "division"), QStringLiteral("Mujer"));
        // Both dates belong to a minor, so the change from "Mujer" to "Adolescente" comes from the
        // picking and not from the age.
        form->elegirFechaNacimiento(QDate::currentDate().addYears(-16));
        QCOMPARE(field(form->camposGuardado(), "division"), QStringLiteral("Adolescente"));

        PersonaFormScreen *sinFecha = open(PersonaRecord{});
        QCOMPARE(sinFecha->findChild<QLabel *>("menorSubtitle")->text(),
                 QStringLiteral("Elige la fecha de nacimiento y se marca solo"));
        QVERIFY(sinFecha->findChild<QCheckBox *>("switchMenor")->isEnabled());
    }

    // The birth date picked in the real calendar and handed back by the dialog's own buttons:
    // the field shows it and the minor's rules follow it.
    void birthDatePicked_data()
    {
        // The day picked is the 15th of the current month, so the age can be one less than the
        // years given: with 15, a run on the 10th gives 14 and a run on the 20th gives 15. Both
        // are minors, and 29 or 30 are both adults. The cancelled row picks a minor's date too, so
        // a date applied by mistake would show.
        QTest::addColumn<int>("years");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<bool>("menor");
        QTest::addColumn<QString>("division");
        QTest::newRow("minor") << 15 << "Aceptar" << true << true << "Adolescente";
        QTest::newRow("adult") << 30 << "Aceptar" << true << false << "Mujer";
        QTest::newRow("cancelled") << 15 << "Cancelar" << false << false << "Mujer";
    }
    void birthDatePicked()
    {
        QFETCH(int, years);
        QFETCH(QString, button);
        QFETCH(bool, applied);
        QFETCH(bool, menor);
        QFETCH(QString, division);
        PersonaRecord p;
        p["division"] = "Mujer";
        PersonaFormScreen *form = open(p);
        QTest::mouseClick(form->findChild<QPushButton *>("fechaNacimiento"), Qt::LeftButton);
        QCalendarWidget *cal = nullptr;
        // The lookup is part of the retried condition because the calendar appears some time after
        // the click. It searches the window and not the form, as does the lookup of the dialog's
        // button.
        QTRY_VERIFY((cal = _window->findChild<QCalendarWidget *>("calendario")) &&
                    cal->isVisible());
        const QDate month = QDate::currentDate().addYears(-years);
        // Turning the page does not change the selected date in Qt; the click on the 15th does.
        // The page has to be right first, or the click would pick the 15th of another month.
        cal->setCurrentPage(month.year(), month.month());
        const QDate day(month.year(), month.month(), 15);
        QVERIFY(test::clickCalendarDay(cal, 15));
        QCOMPARE(cal->selectedDate(), day);
        QTest::mouseClick(test::boton(_window.get(), button), Qt::LeftButton);
        // The form is read once the dialog has gone, so the choice has been handed back by then.
        QTRY_VERIFY(!_window->findChild<QCalendarWidget *>("calendario"));

        const QString shown = form->findChild<QLabel *>("fechaTexto")->text();
        const Fields f = form->camposGuardado();
        if (applied) {
            QCOMPARE(shown, QLocale(QLocale::Spanish).toString(day, QStringLiteral("d MMMM yyyy")));
            QCOMPARE(field(f, "fecha_nacimiento"), day.toString(Qt::ISODate));
        } else {
            QCOMPARE(shown, QStringLiteral("Toca para seleccionar"));
            QCOMPARE(field(f, "fecha_nacimiento"), QString());
        }
        QCOMPARE(form->findChild<QCheckBox *>("switchMenor")->isChecked(), menor);
        QCOMPARE(field(f, "es_menor_edad"), menor ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(form->findChild<QComboBox *>("division")->currentText(), division);
        QCOMPARE(field(f, "division"), division);
    }

    // Scrolling the loaded form with the wheel over its selects moves the page and changes
    // nothing; the select the keyboard is in answers the wheel.
    void wheelOverSelects_data()
    {
        // The focused column picks between two opposite expectations: without focus the page must
        // scroll and the fields stay, with focus the select must change and the page stay.
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("focused");
        QTest::newRow("país") << "pais"
                              << "pais_nacionalidad" << false;
        QTest::newRow("color de ojos") << "opcion_color_ojos"
                                       << "color_ojos" << false;
        QTest::newRow("tipo de identificación") << "tipoIdentificacion"
                                                << "tipo_identificacion" << false;
        QTest::newRow("división") << "division"
                                  << "division" << false;
        QTest::newRow("país, focused") << "pais"
                                       << "pais_nacionalidad" << true;
    }
    void wheelOverSelects()
    {
        QFETCH(QString, select);
        QFETCH(QString, key);
        QFETCH(bool, focused);
        PersonaFormScreen *form = open(test::personaDeDocumento(QStringLiteral("1023456789")));
        QVERIFY(!form->loadingFull());
        // A widget gets the keyboard focus only in an active window, so without this both the
        // focused row and the hasFocus() check would say nothing.
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        auto *scroll = form->findChild<QScrollArea *>("formScroll");
        auto *box = form->findChild<QComboBox *>(select);
        QVERIFY(scroll && box);
        // With Qt::WheelFocus the wheel itself would put the focus into the select, and from then
        // on the wheel would change its value.
        QVERIFY(box->focusPolicy() != Qt::WheelFocus);
        // The margin of 200 pixels keeps the select away from the upper and lower edge, so the
        // wheel turns over the select itself.
        scroll->ensureWidgetVisible(box, 0, 200);
        QScrollBar *bar = scroll->verticalScrollBar();
        const int top = bar->value();
        // There must be room left to scroll down; at the end of the page the later check that the
        // bar moved could not succeed.
        QVERIFY(top < bar->maximum());
        if (focused)
            box->setFocus(Qt::TabFocusReason);
        const QString text = box->currentText();
        const Fields before = form->camposGuardado();

        QVERIFY(test::turnWheel(box, box->rect().center()));

        if (focused) {
            QVERIFY(box->currentText() != text);
            QCOMPARE(bar->value(), top);
            QVERIFY(field(form->camposGuardado(), key) != field(before, key));
        } else {
            QCOMPARE(box->currentText(), text);
            QVERIFY(!box->hasFocus());
            QVERIFY(bar->value() > top);
            // The whole list of fields is compared, so a change to another select passing under
            // the pointer would be noticed too.
            QCOMPARE(form->camposGuardado(), before);
        }
    }

    void guardianEmailStopsTheSave()
    {
        PersonaFormScreen *form = open(std::nullopt);
        edit(form, "nombres")->setText(QStringLiteral("Ana"));
        // The address has no dot after the "@", so it is refused. The input is found under
        // "acudiente.correo" with a dot, while the save names the same field "acudiente_correo".
        edit(form, "acudiente.correo")->setText(QStringLiteral(" rosa@ejemplo "));
        QCoro::waitFor(form->guardar());
        QCOMPARE(form->errorText(), QStringLiteral("El correo del acudiente no es válido"));
        // The check comes before any traffic: neither a save nor a token request may have reached
        // the server.
        QVERIFY(_server->requestsTo(kGuardar).empty());
        QVERIFY(_server->requestsTo(kToken).empty());
    }

    // The body as the server receives it: the 40 fields in order, "name=" for empty values,
    // roles[] per role, csrf last, one token fetched.
    void saveBody()
    {
        PersonaRecord mateo = test::personaDeDocumento(QStringLiteral("1034567890"));
        PersonaFormScreen *form = open(mateo);
        // Cleared after the form has loaded, so the counts below cover the save alone.
        _server->clearRequests();
        // These values leave the form changed: 181 becomes "1.81", "@mateo.sg" becomes a full
        // address, and the plus of the phone number becomes %2B while its spaces become plus
        // signs. The emptied tiktok must still be sent as "tiktok=".
        edit(form, "estatura")->setText(QStringLiteral("181"));
        edit(form, "instagram")->setText(QStringLiteral("@mateo.sg"));
        edit(form, "tiktok")->setText(QString());
        edit(form, "telefono")->setText(QStringLiteral("+57 300 555"));
        form->findChild<QCheckBox *>("switchEstudiante")->click();
        // The form is destroyed after a successful save, which may happen a little later than the
        // end of guardar(). The guarded pointer turns null then, and the retried check waits for
        // it.
        QPointer guard(form);
        QCoro::waitFor(form->guardar());
        QTRY_VERIFY(!guard);

        QCOMPARE(int(_server->requestsTo(kToken).size()), 1);
        const auto posts = _server->requestsTo(kGuardar);
        QCOMPARE(int(posts.size()), 1);
        const QString body = QString::fromStdString(posts[0].body);
        const QStringList pairs = body.split(QLatin1Char('&'));
        // 40 fields, two roles and the token make 43 pairs. The count is checked first because the
        // lines below index up to 42.
        QCOMPARE(pairs.size(), 40 + 2 + 1);
        for (int i = 0; i < 40; ++i)
            QCOMPARE(pairs[i].section(QLatin1Char('='), 0, 0), kOrden[i]);
        QCOMPARE(pairs[40], QStringLiteral("roles%5B%5D=estudiante"));
        QCOMPARE(pairs[41], QStringLiteral("roles%5B%5D=modelo"));
        // "csrf=" has five characters, so a longer pair means that the token is not empty.
        QVERIFY(pairs[42].startsWith(QStringLiteral("csrf=")) && pairs[42].size() > 5);
        QVERIFY(pairs.contains(QStringLiteral("estatura=1.81")));
        QVERIFY(pairs.contains(QStringLiteral("tiktok=")));
        QVERIFY(pairs.contains(QStringLiteral("telefono=%2B57+300+555")));
        QVERIFY(
            pairs.contains(QStringLiteral("instagram=https%3A%2F%2Fwww.instagram.com%2Fmateo.sg")));
        QVERIFY(pairs.contains(QStringLiteral("grupo_id=")));
        QVERIFY(pairs.contains(QStringLiteral("id=") + json::text(mateo, "id")));
        QCOMPARE(posts[0].header("content-type"), std::string("application/x-www-form-urlencoded"));
        // Saved: the stored record shows it.
        QCOMPARE(json::text(test::personaDeDocumento(QStringLiteral("1034567890")), "estatura"),
                 QStringLiteral("1.81"));
    }

    // "¿Cuál alergia?" takes a second line typed with Enter, and the stored record keeps it.
    void healthTextTakesTwoLines()
    {
        _window->resize(390, 844);
        PersonaFormScreen *form = open(test::personaDeDocumento(QStringLiteral("1034567890")));
        QVERIFY(!form->loadingFull());
        auto *alergias = form->findChild<QCheckBox *>(QStringLiteral("switchAlergias"));
        // A click toggles, so it is made only when the switch is off; otherwise it would hide the
        // field this test types into.
        if (!alergias->isChecked())
            alergias->click();
        auto *campo = form->findChild<BvTextField *>(QStringLiteral("field_alergias"));
        QTRY_VERIFY(campo->isVisible());
        edit(form, "alergias")->clear();
        QTest::mouseClick(campo, Qt::LeftButton, {}, campo->boxRect().center());
        // The keys go to whatever widget took the focus after the click, as with a real user,
        // provided it lies inside the field. The text is then read back through lineEdit(), which
        // must hold the line break too.
        QWidget *editor = QApplication::focusWidget();
        QVERIFY(editor && campo->isAncestorOf(editor));
        QTest::keyClicks(editor, QStringLiteral("Lactosa"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("gluten"));
        QCOMPARE(edit(form, "alergias")->text(), QStringLiteral("Lactosa\ngluten"));
        QPointer guard(form);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("topSave")),
                          Qt::LeftButton);
        // Waits for either outcome: the form closes or it shows an error. The next line tells them
        // apart and reports the form's own message, reading it only while the form exists.
        QTRY_VERIFY(!guard || !guard->errorText().isEmpty());
        QVERIFY2(!guard, qPrintable(guard ? guard->errorText() : QString()));
        QCOMPARE(sqlOne(_server->dbPath(), QStringLiteral("SELECT alergias FROM personas WHERE "
                                                          "numero_identificacion = '1034567890'")),
                 QStringLiteral("Lactosa\ngluten"));
    }

    void failureText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("snack");
        // The page is far longer than the 200 characters a message keeps: left(200) is "<html>"
        // and 194 times "x", without the closing tag.
        const QByteArray html = "<html>" + QByteArray(3000, 'x') + "</html>";
        QTest::newRow("long page")
            << 500 << html << "Error 500: " + QString::fromLatin1(html.left(200))
            << "Error 500: " + QString::fromLatin1(html.left(200));
        // Status 0 with an empty body stands for no reply at all, so the text names no status.
        QTest::newRow("empty") << 0 << QByteArray()
                               << "Error al guardar (sin respuesta del servidor)"
                               << "Error al guardar (sin respuesta del servidor)";
        // The debug text goes to the banner as a second line and is left out of the snack, the one
        // row where the two differ.
        QTest::newRow("error and debug")
            << 200 << QByteArray(R"({"ok":1,"error":"x","debug":"d"})") << "x\nd"
            << "x";
        QTest::newRow("message") << 400 << QByteArray(R"({"ok":false,"message":"m"})") << "m"
                                 << "m";
        // Valid JSON that is not an object has no "error" or "message" to show, so the raw body
        // follows the status.
        QTest::newRow("no keys") << 502 << QByteArray(R"([1])") << "Error 502: [1]"
                                 << "Error 502: [1]";
    }
    void failureText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, banner);
        QFETCH(QString, snack);
        const auto m = detail::mensajeFalloGuardado(status, body);
        QCOMPARE(m.banner, banner);
        QCOMPARE(m.snack, snack);
    }

    void bodyEncoding()
    {
        // Text is encoded as UTF-8 bytes: "Ñ" gives %C3%91 and "ú" gives %C3%BA. Spaces become
        // plus signs, in the token as well, and "/" and "," are escaped.
        const Fields f = {
            {"id", "0"}, {"nombres", "Ñandú José"}, {"apellidos", ""}, {"ciudad", "a/b,c"}};
        QCOMPARE(detail::cuerpoGuardarPersona(f, {"modelo"}, "t k"),
                 QByteArray("id=0&nombres=%C3%91and%C3%BA+Jos%C3%A9&apellidos=&ciudad=a%2Fb%2Cc&"
                            "roles%5B%5D=modelo&csrf=t+k"));
        // Without roles no roles[] pair is written, but the token's pair stays even when it is
        // empty.
        QCOMPARE(detail::cuerpoGuardarPersona({{"id", "0"}}, {}, ""), QByteArray("id=0&csrf="));
    }

    // Until the full record is read the form offers no save: a failed read says why and
    // offers "Reintentar"; once the server answers again the record is read and can be saved,
    // and the stored row stays as it was.
    void failedLoadOffersNoSave_data()
    {
        // Four ways for a read to fail: an error status, a body that is not JSON, a refusal in
        // valid JSON, and a success whose persona has the wrong type. Three of them come with
        // status 200, so the status alone cannot decide. The refusal shows the server's own
        // sentence.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("texto");
        QTest::newRow("server down behind its proxy") << 502 << "<html>Bad Gateway</html>"
                                                      << "text/html"
                                                      << "Error del servidor (502).";
        QTest::newRow("not JSON") << 200 << "<html>Mantenimiento</html>"
                                  << "text/html"
                                  << "El servidor respondió algo que no se entiende.";
        QTest::newRow("refused") << 200 << R"({"ok":false,"error":"La persona no existe."})"
                                 << "application/json"
                                 << "La persona no existe.";
        QTest::newRow("persona not an object") << 200 << R"({"ok":true,"persona":[1]})"
                                               << "application/json"
                                               << "El servidor respondió algo que no se entiende.";
    }
    void failedLoadOffersNoSave()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, type);
        QFETCH(QString, texto);
        PersonaRecord fila = test::personaDeDocumento(QStringLiteral("1034567890"));
        const QString id = json::text(fila, "id");
        const QStringList antes = storedRow(id);
        // Fixed before the form opens, so its first read gets the bad reply. Only this path is
        // replaced; the token and the save would still reach the server.
        _relay->fix(kObtener.toStdString(), {status, body.toStdString(), type.toStdString()});
        PersonaFormScreen *form = open(fila);
        auto *top = form->findChild<QPushButton *>(QStringLiteral("topSave"));
        QVERIFY(!top->isVisible());
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("footSave"))->isVisible());
        auto *state = form->findChild<BvEmptyState *>(QStringLiteral("cargaFallida"));
        QVERIFY(state && state->isVisible());
        QVERIFY2(state->message().contains(texto), qPrintable(state->message()));
        auto *retry = form->findChild<QPushButton *>(QStringLiteral("reintentarCarga"));
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Reintentar"));

        // The relay is restored before the click, so the retry gets the server's real reply.
        _relay->unfixAll();
        // The spy inside open() is gone by now, so the second load needs its own, made before the
        // click that starts it.
        QSignalSpy loaded(form, &PersonaFormScreen::cargado);
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(loaded.wait(10000));
        QTRY_VERIFY(top->isVisible());
        QVERIFY(form->findChild<QPushButton *>(QStringLiteral("footSave"))->isVisible());
        QPointer guard(form);
        QTest::mouseClick(top, Qt::LeftButton);
        QTRY_VERIFY(!guard || !guard->errorText().isEmpty());
        QVERIFY2(!guard, qPrintable(guard ? guard->errorText() : QString()));
        // Counted since init, so one save in total also shows that nothing was sent while the load
        // had failed.
        QCOMPARE(int(_server->requestsTo(kGuardar).size()), 1);
        QCOMPARE(storedRow(id), antes);
    }

    // A person opened and saved without a touch goes back as loaded, field by field, but for
    // what the form always writes its own way (the expected differences of each row).
    void untouchedSaveKeepsRecord_data()
    {
        // The text is put into an UPDATE as it stands. cambios maps a field to the text expected
        // both in the body and in the table afterwards; a field not listed must come back
        // unchanged. forma_bandera is set along with the rest but is not among the compared
        // columns.
        QTest::addColumn<QString>("set"); // the stored person, as SQL assignments
        QTest::addColumn<QVariantMap>("cambios");
        QTest::newRow("text flags, a minor without birth date, values outside the lists")
            << "forma_bandera = 'texto', fecha_nacimiento = NULL, es_menor_edad = 1, "
               "disponibilidad_viajar = 1, es_new_face = 1, division = 'Niño', "
               "disponibilidad_tiempo = 'mucha', estatura = '1.70', idiomas = 'Español', "
               "alergias = '', restricciones_alimentarias = '', instagram = '', tiktok = ''"
            << QVariantMap();
        // The map lists what is rewritten even without a touch: "174" becomes "1.74", "Ninguna"
        // and "N/A" become empty, and handles become addresses. The languages are not in it: with
        // a full record they go back as stored, whereas storedValuesOutsideLists gets the chips'
        // spelling from a bare row.
        QTest::newRow("numeric flags, texts the form writes its own way")
            << "forma_bandera = 'numero', fecha_nacimiento = '2001-02-03', es_menor_edad = 0, "
               "disponibilidad_viajar = 0, es_new_face = 0, division = 'Hombre', "
               "disponibilidad_tiempo = 'alta', tipo_identificacion = 'DNI', "
               "pais_nacionalidad = 'Canadá', color_ojos = 'cafe', emergencia_parentesco = "
               "'Vecina', peso = '58,0', idiomas = 'ingles y frances; japonés', estatura = "
               "'174', alergias = 'Ninguna', restricciones_alimentarias = 'N/A', instagram = "
               "'@lucia', tiktok = '@lucia_tk'"
            << QVariantMap{{"estatura", "1.74"},
                           {"alergias", ""},
                           {"restricciones_alimentarias", ""},
                           {"instagram", "https://www.instagram.com/lucia"},
                           {"tiktok", "https://www.tiktok.com/@lucia_tk"}};
        QTest::newRow("flags as true and false, empty fields")
            << "forma_bandera = 'bool', fecha_nacimiento = NULL, es_menor_edad = 1, division = "
               "'', disponibilidad_tiempo = '', tipo_identificacion = '', pais_nacionalidad = "
               "'', ciudad = '', correo = '', telefono = '', peso = '', estatura = '', idiomas "
               "= '', color_ojos = '', color_cabello = '', tono_piel = '', acudiente_nombre = "
               "'', acudiente_correo = '', emergencia_parentesco = '', alergias = '', "
               "restricciones_alimentarias = '', instagram = '', tiktok = '', book_url = '', "
               "es_estudiante = 0, es_modelo = 1, grupo_id = NULL"
            << QVariantMap();
        QTest::newRow("text identifiers, a student in a group who is a model too")
            << "forma_bandera = 'texto', es_estudiante = 1, es_modelo = 1, grupo_id = (SELECT "
               "id FROM grupos WHERE graduado = 0 ORDER BY id LIMIT 1), es_menor_edad = 0, "
               "fecha_nacimiento = '1999-12-31', division = 'Mujer', disponibilidad_tiempo = "
               "'media'"
            << QVariantMap();
        // The person is no student here but still has a group, and the save must send that group
        // back instead of emptying it.
        QTest::newRow("a group with a student who is no longer one")
            << "forma_bandera = 'numero', es_estudiante = 0, es_modelo = 1, grupo_id = (SELECT "
               "id FROM grupos WHERE graduado = 0 ORDER BY id LIMIT 1)"
            << QVariantMap();
    }
    void untouchedSaveKeepsRecord()
    {
        QFETCH(QString, set);
        QFETCH(QVariantMap, cambios);
        const QString id =
            sqlOne(_server->dbPath(), QStringLiteral("SELECT id FROM personas WHERE "
                                                     "numero_identificacion = '1023456789'"));
        // An empty id would leave the WHERE clause of the UPDATE without a value.
        QVERIFY(!id.isEmpty());
        // Nothing puts the person back between the rows, so each UPDATE builds on what the earlier
        // ones left: the fourth row, for example, still has the empty height of the third. A row
        // must set what it depends on itself.
        QVERIFY(sqlExec(_server->dbPath(),
                        QStringLiteral("UPDATE personas SET %1 WHERE id = %2").arg(set, id)));
        const QStringList antes = storedRow(id);
        // The expected values are read from the same path the form uses, after the UPDATE, so they
        // have the shape in which the form receives them.
        const auto full = QCoro::waitFor(
            AuthService::instance().get(kObtener, Fields{{QStringLiteral("id"), id}}));
        QVERIFY(full && full->status == 200);
        // Held as an object of its own and not as a reference, because the parsed reply is a
        // temporary that ends with this line.
        const json::Object cargado = json::parseObject(full->body)->at("persona").as_object();

        PersonaRecord fila = test::personaDeDocumento(QStringLiteral("1023456789"));
        PersonaFormScreen *form = open(fila);
        QVERIFY(!form->loadingFull());
        _server->clearRequests();
        QPointer guard(form);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("topSave")),
                          Qt::LeftButton);
        QTRY_VERIFY(!guard || !guard->errorText().isEmpty());
        QVERIFY2(!guard, qPrintable(guard ? guard->errorText() : QString()));

        const auto posts = _server->requestsTo(kGuardar);
        QCOMPARE(int(posts.size()), 1);
        const auto enviado = decodeForm(QString::fromStdString(posts[0].body));
        for (const QString &k : kOrden) {
            const QString esperado =
                cambios.contains(k) ? cambios.value(k).toString() : comoCargado(cargado, k);
            const QString real = enviado.value(k).value(0, QStringLiteral("<none>"));
            QVERIFY2(
                real == esperado,
                qPrintable(QStringLiteral("%1: sent «%2», loaded «%3»").arg(k, real, esperado)));
        }
        QStringList roles;
        for (const auto &r : cargado.at("roles").as_array())
            roles << json::text(r);
        // The lists are compared as they are, so the roles must go back complete and in the order
        // the record gave them.
        QCOMPARE(enviado.value(QStringLiteral("roles[]")), roles);

        // The stored row: as before, but for the expected differences.
        const QStringList despues = storedRow(id);
        for (int i = 0; i < kColumnas.size(); ++i) {
            const QString &c = kColumnas[i];
            // The stored row can differ from the one before only where cambios says so: "174" must
            // now be "1.74". The two role flags are in no map, so they have to stay as they were.
            const QString esperado = cambios.contains(c) ? cambios.value(c).toString() : antes[i];
            QVERIFY2(despues[i] == esperado,
                     qPrintable(
                         QStringLiteral("%1: stored «%2», was «%3»").arg(c, despues[i], antes[i])));
        }
    }
};

// The .moc file is included below because the Q_OBJECT class is defined in this source file and
// not in a header; without it the class's meta-object code would be missing at link time.
BRIVANA_TEST_MAIN(TestPersonaForm)
#include "tst_persona_form.moc"
