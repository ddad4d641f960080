/*
 * Checks the person filter in two ways: small lists against answers written out by hand, and large
 * or random lists by putting the same question to PersonasIndice and to the plain functions in
 * referencia. Records are parsed from JSON by rec, filters are built by con, and results are
 * mostly compared as lists of ids, so order counts as well as membership. referencia takes the
 * records themselves, while the index answers with row numbers into the list it was built from. A
 * test therefore has to keep that list unchanged and turn the rows back into persons through it.
 */
#include "support/personas_filtro_referencia.h"
#include "support/personas_generador.h"
#include "support/test_main.h"

#include "screens/personas/persona_record.h"
#include "screens/personas/personas_filtro.h"

#include <QTest>

using namespace brivana;

namespace {

// The text must be a JSON object, since the parse result is dereferenced without a check. The
// bytes are copied first, so callers may pass constData() of a temporary.
PersonaRecord rec(const char *jsonText)
{
    return *json::parseObject(QByteArray(jsonText));
}

// json::text gives a numeric id as text, which is why the expected lists hold strings. The order
// of the persons is kept, so comparing two such lists compares their order too.
QStringList ids(const QList<PersonaRecord> &ps)
{
    QStringList out;
    for (const auto &p : ps)
        out.append(json::text(p, "id"));
    return out;
}

// Runs cambia on an empty set of changes and applies the result to the default filter. What the
// function does not touch keeps its default value, so a test names only the criteria it is about.
PersonasFiltro con(const std::function<void(PersonasFiltroCambios &)> &cambia)
{
    PersonasFiltroCambios c;
    cambia(c);
    return PersonasFiltro().copyWith(c);
}

} // namespace

// The class has no data members, so no slot leaves anything behind for the next: each builds its
// own records, filters and index and can be run alone.
class TstPersonasFiltro : public QObject {
    Q_OBJECT

private slots:
    void record_readers();
    void vocabularies();

    void norm_data();
    void norm();
    void capitalizar();

    void flags_data();
    void flags();
    void estatura_data();
    void estatura();
    void edad_data();
    void edad();
    void grupoId();

    void search_data();
    void search();
    void searchEveryPiece();
    void dimensions_data();
    void dimensions();

    void orders_data();
    void orders();

    void copyWith();
    void chips();
    void limpiar();
    void opciones();
    void indiceOpciones();
    void counts();

    void fastPathMatchesDefinition();
    void largeListMatchesDefinition();
    void oddTextsMatchDefinition_data();
    void oddTextsMatchDefinition();
    void ordersInPartsMatchOneSort();
    void keptIndexAnswersAsItsIndex_data();
    void keptIndexAnswersAsItsIndex();
};

// Fixes how tolerant the readers are: a value of the wrong kind counts as absent or empty and does
// not fail.
void TstPersonasFiltro::record_readers()
{
    // With no surname there must be no trailing blank.
    QCOMPARE(persona::nombreCompleto(rec(R"({"nombres":"Ana"})")), QStringLiteral("Ana"));
    QCOMPARE(persona::nombreCompleto(rec(R"({"nombres":"Ana","apellidos":"Ruiz"})")),
             QStringLiteral("Ana Ruiz"));
    // Only a JSON object is accepted here; a list and a null are both read as nothing.
    QVERIFY(!persona::acudiente(rec(R"({"acudiente":["x"]})")));
    QVERIFY(!persona::acudiente(rec(R"({"acudiente":null})")));
    QCOMPARE(json::text(*persona::acudiente(rec(R"({"acudiente":{"nombre":"Eva"}})")), "nombre"),
             QStringLiteral("Eva"));
    QVERIFY(!persona::emergencia(rec("{}")));
    // Trimming and case folding come before the comparison, and an empty text counts as no
    // restriction as well. The second argument prints the text that failed.
    for (const char *s : {"", " N/A ", "no", "NINGUNA", "ninguno", "n/a"})
        QVERIFY2(persona::sinRestriccion(QString::fromUtf8(s)), s);
    QVERIFY(!persona::sinRestriccion(QStringLiteral("maní")));

    // ok needs an exact true, so 1 is not enough. The person is read all the same, whatever ok
    // says.
    const auto r = persona::leerRespuestaPersona(rec(R"({"ok":1,"persona":{"id":3}})"));
    QVERIFY(!r.ok);
    QCOMPARE(json::text(r.persona, "id"), QStringLiteral("3"));
    QVERIFY(persona::leerRespuestaPersona(rec(R"({"ok":true,"persona":null})")).persona.empty());
    // The 3 is no object and is dropped, and the persons around it stay: three entries give a list
    // of two.
    QCOMPARE(persona::leerListaPersonas(rec(R"({"personas":[{"id":1},3,{"id":2}]})")).size(), 2);
    QVERIFY(persona::leerListaPersonas(rec(R"({"personas":{}})")).isEmpty());
    // 12 and "12" are the same person and the same group.
    QCOMPARE(json::text(rec(R"({"id":12})"), "id"), json::text(rec(R"({"id":"12"})"), "id"));
    QCOMPARE(PersonasFiltro::grupoId(rec(R"({"grupo_id":12})")),
             PersonasFiltro::grupoId(rec(R"({"grupo_id":"12"})")));
}

// These lists are compared by size, by position and by exact spelling, so adding, moving or
// respelling an entry shows up here. "Cedula" without its accent is part of the value.
void TstPersonasFiltro::vocabularies()
{
    QCOMPARE(kTiposIdentificacion.size(), 7);
    QCOMPARE(kTiposIdentificacion[2], QStringLiteral("Cedula de ciudadanía"));
    QCOMPARE(kPaises.size(), 11);
    QCOMPARE(kPaises.last(), QStringLiteral("Otro"));
    QCOMPARE(kColoresOjos.size(), 8);
    QCOMPARE(kColoresCabello.size(), 7);
    QCOMPARE(kTonosPiel.size(), 6);
    QCOMPARE(kParentescos.size(), 8);
    QCOMPARE(kIdiomas.size(), 6);
    QCOMPARE(kIdiomas.last(), QStringLiteral("Alemán"));
    QCOMPARE(kDisponibilidadTiempo.size(), 3);
    // valor and etiqueta differ only in case, so this pair would show the two being swapped.
    QCOMPARE(kDisponibilidadTiempo[1].valor, QStringLiteral("media"));
    QCOMPARE(kDisponibilidadTiempo[1].etiqueta, QStringLiteral("Media"));
    QCOMPARE(kDivisiones, (QStringList{"Mujer", "Hombre", "Adolescente"}));
}

// norm trims, turns each run of blanks, tabs or newlines into one space, lowers the case and folds
// a fixed set of accented letters.
void TstPersonasFiltro::norm_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("accents, case, spaces")
        << QStringLiteral("  José \t MARÍA   Núñez ") << QStringLiteral("jose maria nunez");
    // Read the input in groups: áéíóúüñ gives aeiouun, the same seven in capitals give it again,
    // àèìòù gives aeiou and äëïö gives aeio.
    QTest::newRow("every folded letter")
        << QStringLiteral("áéíóúüñÁÉÍÓÚÜÑàèìòùäëïö") << QStringLiteral("aeiouunaeiouunaeiouaeio");
    // Ç is lowered but keeps its cedilla, and ô and ÿ stay. Folding by general Unicode
    // decomposition would change them and fail this row.
    QTest::newRow("others kept") << QStringLiteral("Ç ô ÿ") << QStringLiteral("ç ô ÿ");
    QTest::newRow("newlines") << QStringLiteral("a\n\nb") << QStringLiteral("a b");
    QTest::newRow("blank") << QStringLiteral(" \t ") << QString();
}

void TstPersonasFiltro::norm()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(PersonasFiltro::norm(in), out);
}

// Blanks are tidied as in norm, but accents stay. Only the first letter of the whole text is
// raised, so "oscuro" keeps its small o.
void TstPersonasFiltro::capitalizar()
{
    QCOMPARE(PersonasFiltro::capitalizar(QStringLiteral("  rUBIO   oscuro ")),
             QStringLiteral("Rubio oscuro"));
    QCOMPARE(PersonasFiltro::capitalizar(QStringLiteral("ÉLITE")), QStringLiteral("Élite"));
    QCOMPARE(PersonasFiltro::capitalizar(QStringLiteral("   ")), QString());
}

// valor is raw JSON. b is the loose reading, which takes true, 1 and "1"; estricto is the exact
// reading, which takes true alone. The text "true" satisfies neither.
void TstPersonasFiltro::flags_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<bool>("b");
    QTest::addColumn<bool>("estricto");
    QTest::newRow("true") << "true" << true << true;
    QTest::newRow("1") << "1" << true << false;
    QTest::newRow("\"1\"") << "\"1\"" << true << false;
    QTest::newRow("false") << "false" << false << false;
    QTest::newRow("0") << "0" << false << false;
    QTest::newRow("\"0\"") << "\"0\"" << false << false;
    QTest::newRow("\"true\"") << "\"true\"" << false << false;
    QTest::newRow("null") << "null" << false << false;
    // A null QString tells flags() to leave the fields out altogether, unlike the row above, which
    // writes a JSON null.
    QTest::newRow("missing") << QString() << false << false;
}

void TstPersonasFiltro::flags()
{
    QFETCH(QString, valor);
    QFETCH(bool, b);
    QFETCH(bool, estricto);
    // One arg() call replaces both %1 marks, so the two fields get the same value.
    const PersonaRecord p = valor.isNull()
                                ? PersonaRecord{}
                                : rec(QStringLiteral("{\"es_menor_edad\":%1,\"es_new_face\":%1}")
                                          .arg(valor)
                                          .toUtf8()
                                          .constData());
    QCOMPARE(json::isTrueOr1OrText1(p, "es_menor_edad"), b);
    // The record has no age or birth date, so "menor" is decided by the flag alone. "mayor" and
    // newFace = false are the exact opposites of a set flag, which means that a person whose flag
    // is missing passes both.
    QCOMPARE(referencia::coincide(con([](auto &c) { c.edad = QStringLiteral("menor"); }), p), b);
    QCOMPARE(referencia::coincide(con([](auto &c) { c.edad = QStringLiteral("mayor"); }), p), !b);
    QCOMPARE(referencia::coincide(con([](auto &c) { c.newFace = false; }), p), !b);
    // The sheet's "Menores" chip counts only an exact true.
    QCOMPARE(referencia::contarOpciones(PersonasFiltro(), {p}).menores, int(estricto));
}

void TstPersonasFiltro::estatura_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<double>("cm"); // -1: no height
    QTest::newRow("metres") << "\"1.74\"" << 174.0;
    QTest::newRow("centimetres text") << "\"174\"" << 174.0;
    QTest::newRow("number") << "174" << 174.0;
    QTest::newRow("double metres") << "1.74" << 174.0;
    QTest::newRow("blanks") << "\" 1.80 \"" << 180.0;
    QTest::newRow("3 is cm") << "\"3\"" << 3.0;
    // The comma is not a decimal sign here, although formatEstatura accepts it when a height is
    // typed in.
    QTest::newRow("comma") << "\"1,74\"" << -1.0;
    QTest::newRow("empty") << "\"\"" << -1.0;
    QTest::newRow("zero") << "\"0\"" << -1.0;
    QTest::newRow("negative") << "\"-1\"" << -1.0;
    QTest::newRow("nan") << "\"nan\"" << -1.0;
    QTest::newRow("NaN") << "\"NaN\"" << -1.0;
    QTest::newRow("inf") << "\"inf\"" << -1.0;
    QTest::newRow("-infinity") << "\"-Infinity\"" << -1.0;
    QTest::newRow("null") << "null" << -1.0;
}

void TstPersonasFiltro::estatura()
{
    QFETCH(QString, valor);
    QFETCH(double, cm);
    const PersonaRecord p =
        rec(QStringLiteral("{\"estatura\":%1}").arg(valor).toUtf8().constData());
    const auto h = PersonasFiltro::estaturaCm(p);
    if (cm < 0) {
        QVERIFY(!h);
        // Even a range this wide turns the person away: an unknown height never satisfies a height
        // criterion.
        QVERIFY(!referencia::coincide(con([](auto &c) { c.estatura = RangoNum{0, 1e9}; }), p));
    } else {
        QVERIFY(h);
        // 1.74 has no exact binary form, so the product with 100 is compared with a tolerance.
        QVERIFY(qAbs(*h - cm) < 1e-9);
    }
}

// The field edad is read first and the date of birth is only the fallback. Ages are worked out for
// 15 June 2026, the day edad() passes in.
void TstPersonasFiltro::edad_data()
{
    const QDate hoy(2026, 6, 15);
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("edad"); // -1: none
    QTest::newRow("number wins") << R"({"edad":30,"fecha_nacimiento":"2000-01-01"})" << 30;
    QTest::newRow("text") << R"({"edad":"30"})" << 30;
    // A text that is no number ends the reading with no age. A fraction or an empty text falls
    // through to the date instead: 1 January 2000 gives 26.
    QTest::newRow("bad text, date not read")
        << R"({"edad":"abc","fecha_nacimiento":"2000-01-01"})" << -1;
    QTest::newRow("fraction uses date") << R"({"edad":22.5,"fecha_nacimiento":"2000-01-01"})" << 26;
    // The birthday falls on the test day itself and already counts. One day later, in the next
    // row, the age is still 25.
    QTest::newRow("empty uses date") << R"({"edad":"","fecha_nacimiento":"2000-06-15"})" << 26;
    QTest::newRow("birthday later") << R"({"fecha_nacimiento":"2000-06-16"})" << 25;
    QTest::newRow("later month") << R"({"fecha_nacimiento":"2000-07-01"})" << 25;
    QTest::newRow("bad date") << R"({"fecha_nacimiento":"ayer"})" << -1;
    QTest::newRow("nothing") << "{}" << -1;
    Q_UNUSED(hoy);
}

void TstPersonasFiltro::edad()
{
    QFETCH(QString, json);
    QFETCH(int, edad);
    const auto e = PersonasFiltro::edadDe(rec(json.toUtf8().constData()), QDate(2026, 6, 15));
    // -1 in the table stands for no age, so any expected age from 0 up requires a value.
    QCOMPARE(e.has_value(), edad >= 0);
    if (e)
        QCOMPARE(*e, qint64(edad));
}

// Group 0 is a real group, so the absence of a group has to be told by the empty optional and
// never by a zero. Null, empty and non-numeric values and a missing field all give none.
void TstPersonasFiltro::grupoId()
{
    QCOMPARE(PersonasFiltro::grupoId(rec(R"({"grupo_id":0})")), std::optional<qint64>(0));
    QCOMPARE(PersonasFiltro::grupoId(rec(R"({"grupo_id":" 7 "})")), std::optional<qint64>(7));
    for (const char *s :
         {R"({"grupo_id":null})", R"({"grupo_id":""})", R"({"grupo_id":"x"})", "{}"})
        QVERIFY2(!PersonasFiltro::grupoId(rec(s)), s);
}

// The query goes through the same normal form as the stored values, so case, accents and extra
// blanks on either side make no difference.
void TstPersonasFiltro::search_data()
{
    QTest::addColumn<QString>("q");
    QTest::addColumn<QStringList>("hallados");
    QTest::newRow("accent and case") << QStringLiteral("  JOSÉ ") << QStringList{"1", "2", "3"};
    QTest::newRow("ñ") << QStringLiteral("muñoz") << QStringList{"4", "5"};
    // Trimmed to nothing, the query sets no condition and everyone is found.
    QTest::newRow("only spaces") << QStringLiteral("   ")
                                 << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("space runs") << QStringLiteral("jose    luis") << QStringList{"3"};
    // Person 4 is Ana Munoz, yet the query is looked up as one piece and not word by word, so the
    // reversed order finds nobody.
    QTest::newRow("one substring") << QStringLiteral("munoz ana") << QStringList{};
    QTest::newRow("group name") << QStringLiteral("ambar") << QStringList{"6"};
    QTest::newRow("phone") << QStringLiteral("+57 300") << QStringList{"6"};
    QTest::newRow("instagram") << QStringLiteral("instagram.com/pepa") << QStringList{"6"};
}

void TstPersonasFiltro::search()
{
    QFETCH(QString, q);
    QFETCH(QStringList, hallados);
    const QList<PersonaRecord> ps = {
        rec(R"({"id":1,"nombres":"Jose","apellidos":"A"})"),
        rec(R"({"id":2,"nombres":"josé","apellidos":"B"})"),
        rec(R"({"id":3,"nombres":"José Luis","apellidos":"C"})"),
        rec(R"({"id":4,"nombres":"Ana","apellidos":"Munoz"})"),
        rec(R"({"id":5,"nombres":"Eva","apellidos":"MUÑOZ"})"),
        rec(R"({"id":6,"nombres":"Pepa","telefono":"+57 300 1","grupo_nombre":"Grupo Ámbar",)"
            R"("instagram":"https://instagram.com/pepa"})")};
    const auto f = con([&](auto &c) { c.texto = q; });
    // The default order is by surname, while the expected lists go by id. Sorting as text works as
    // long as the ids have a single digit.
    QStringList got = ids(referencia::aplicar(f, ps));
    got.sort();
    QCOMPARE(got, hallados);
    QStringList fast;
    for (qsizetype i : PersonasIndice(ps).aplicar(f))
        fast.append(json::text(ps[i], "id"));
    fast.sort();
    QCOMPARE(fast, hallados);
}

// Pieces of every searched value, of lengths around the scanner's 16-byte steps, taken at the
// start, middle and end of the value: the persons found are the definition's, and the person
// the piece came from is among them.
void TstPersonasFiltro::searchEveryPiece()
{
    // The values cover the scanner's cases: shorter than one step ("jo", "li"), exactly one step
    // (the 16-digit number) and longer than two (the mail and instagram texts).
    const QList<PersonaRecord> ps = {
        rec(R"({"id":1,"nombres":"maria fernanda","apellidos":"rodriguez de la espriella",)"
            R"("numero_identificacion":"1020304050607080","correo":"maria.fernanda.rodriguez@)"
            R"(correo-de-ejemplo.com.co","telefono":"3001234567","grupo_nombre":"grupo ambar)"
            R"( de la tarde","instagram":"https://www.instagram.com/mafe.rodriguez.espriella"})"),
        rec(R"({"id":2,"nombres":"jo","apellidos":"li"})"),
        rec(R"({"id":3,"nombres":"ana","apellidos":"pe","correo":"a@b.co","telefono":"1"})"),
        rec(R"({"id":4,"nombres":"sebastian alejandro","apellidos":"gutierrez",)"
            R"("correo":"sebas.gutierrez.alejandro.1999@otro-dominio.org","grupo_nombre":"x",)"
            R"("instagram":"sebastian_alejandro_gutierrez_oficial_cuenta"})"),
    };
    const PersonasIndice indice(ps);
    const char *campos[] = {"nombres",  "apellidos", "numero_identificacion",
                            "correo",   "telefono",  "grupo_nombre",
                            "instagram"};
    int piezas = 0;
    for (const PersonaRecord &p : ps) {
        for (const char *campo : campos) {
            const QString v = json::text(p, campo);
            for (qsizetype n : {1, 2, 3, 5, 15, 16, 17, 18, 31, 32, 33}) {
                if (n > v.size())
                    continue;
                // With 16 characters and a piece of 5 the starts are 0, 5 and 11. When the piece
                // is the whole value all three are 0 and it is checked three times. The casts give
                // the braced list a single type.
                for (qsizetype desde : {qsizetype(0), (v.size() - n) / 2, v.size() - n}) {
                    // The values are already in lower case, unaccented and with single blanks, so
                    // a piece is its own normal form and must be found as cut.
                    const QString pieza = v.mid(desde, n);
                    if (pieza.trimmed() != pieza)
                        continue; // a blank at either end is trimmed away
                    const auto f = con([&](auto &c) { c.texto = pieza; });
                    QStringList hallados;
                    for (qsizetype i : indice.aplicar(f))
                        hallados.append(json::text(ps[i], "id"));
                    QCOMPARE(hallados, ids(referencia::aplicar(f, ps)));
                    // Does not rely on referencia: if both sides missed the person in the same
                    // way, the comparison above would still pass.
                    QVERIFY2(hallados.contains(json::text(p, "id")), qPrintable(pieza));
                    ++piezas;
                }
            }
        }
    }
    // A mistyped field name would give empty values and skip every length, and the test would pass
    // without checking anything. This bound prevents that.
    QVERIFY(piezas > 200);
}

// Within one criterion the values are alternatives; different criteria must hold together.
void TstPersonasFiltro::dimensions_data()
{
    // Persons: 1 model in group 1 (active), 2 student in group 2 (graduated "1"),
    // 3 no role no group, 4 both roles in group 0 (active).
    QTest::addColumn<int>("caso");
    QTest::addColumn<QStringList>("hallados");
    QTest::newRow("modelo") << 0 << QStringList{"1", "4"};
    QTest::newRow("estudiante") << 1 << QStringList{"2", "4"};
    QTest::newRow("sin_rol") << 2 << QStringList{"3"};
    QTest::newRow("sinGrupo alone") << 3 << QStringList{"3"};
    // sinGrupo widens the group choice: person 1 comes in through group 1 and person 3 for having
    // none.
    QTest::newRow("sinGrupo + group 1") << 4 << QStringList{"1", "3"};
    // No group is both active and graduated, so asking for both leaves nobody. In the next row
    // sinGrupo is still an alternative to the pair and brings back person 3.
    QTest::newRow("activos + graduados") << 5 << QStringList{};
    QTest::newRow("activos + graduados + sinGrupo") << 6 << QStringList{"3"};
    QTest::newRow("soloGraduados, \"1\"") << 7 << QStringList{"2"};
    // Person 3 is left out because active requires a group. Person 4 counts as active although its
    // record does not say whether the group graduated.
    QTest::newRow("soloActivos") << 8 << QStringList{"1", "4"};
    QTest::newRow("group 0 counts") << 9 << QStringList{"4"};
    // Both ends belong to the range: 18 and the text "25" pass, 26 and 17 do not.
    QTest::newRow("age 18-25 inclusive") << 10 << QStringList{"1", "2"};
    // Person 1's 1.74 becomes 174, the upper end, and person 4 sits on the lower end. 175 falls
    // outside, and "nan" is no height.
    QTest::newRow("height 160-174 inclusive") << 11 << QStringList{"1", "4"};
    QTest::newRow("division") << 12 << QStringList{"1", "2"};
    // Either photo field is enough: person 2 has one of them and person 3 the other.
    QTest::newRow("foto con") << 13 << QStringList{"2", "3"};
    QTest::newRow("portal no") << 14 << QStringList{"1", "2", "4"};
    QTest::newRow("ojos alternatives") << 15 << QStringList{"1", "3"};
    // Only person 1, with the value 1, is turned away. A missing value counts as false, as does
    // the text "0".
    QTest::newRow("viaja false keeps missing") << 16 << QStringList{"2", "3", "4"};
}

void TstPersonasFiltro::dimensions()
{
    QFETCH(int, caso);
    QFETCH(QStringList, hallados);
    const QList<PersonaRecord> ps = {
        rec(R"({"id":1,"roles":["modelo"],"grupo_id":1,"grupo_graduado":0,"edad":18,)"
            R"("estatura":"1.74","division":"mujer","color_ojos":"café","disponibilidad_viajar":1})"),
        rec(R"({"id":2,"roles":["estudiante"],"grupo_id":"2","grupo_graduado":"1","edad":"25",)"
            R"("estatura":"175","division":" MUJER","foto_principal":"u","color_ojos":"Verdes"})"),
        rec(R"({"id":3,"grupo_id":null,"edad":26,"estatura":"nan","division":"Hombre",)"
            R"("foto_book_principal":"u","portal_activado_en":"2024","color_ojos":"Azules"})"),
        rec(R"({"id":4,"roles":["estudiante","modelo"],"grupo_id":0,"edad":17,"estatura":160,)"
            R"("division":"","disponibilidad_viajar":"0"})")};
    // The position in this array is the number caso in the data rows, from 0 to 16. Inserting or
    // moving an entry means renumbering the rows, so a new case goes at the end.
    const std::function<void(PersonasFiltroCambios &)> casos[] = {
        [](auto &c) { c.rol = QStringLiteral("modelo"); },
        [](auto &c) { c.rol = QStringLiteral("estudiante"); },
        [](auto &c) { c.rol = QStringLiteral("sin_rol"); },
        [](auto &c) { c.sinGrupo = true; },
        [](auto &c) { c.sinGrupo = true, c.grupos = QList<qint64>{1}; },
        [](auto &c) { c.soloActivos = true, c.soloGraduados = true; },
        [](auto &c) { c.soloActivos = true, c.soloGraduados = true, c.sinGrupo = true; },
        [](auto &c) { c.soloGraduados = true; },
        [](auto &c) { c.soloActivos = true; },
        [](auto &c) { c.grupos = QList<qint64>{0}; },
        [](auto &c) {
            c.rangoEdad = RangoNum{18, 25};
        },
        [](auto &c) {
            c.estatura = RangoNum{160, 174};
        },
        [](auto &c) { c.division = QStringList{"Mujer"}; },
        [](auto &c) { c.foto = QStringLiteral("con"); },
        [](auto &c) { c.portal = QStringLiteral("no"); },
        [](auto &c) {
            c.ojos = QStringList{"Azules", "Café"};
        },
        [](auto &c) { c.viaja = false; },
    };
    const PersonasFiltro f = con(casos[caso]);
    // None of the persons has a name, so the default surname order ties throughout and the answers
    // come out in list order. That is why nothing is sorted here.
    QCOMPARE(ids(referencia::aplicar(f, ps)), hallados);
    QStringList fast;
    for (qsizetype i : PersonasIndice(ps).aplicar(f))
        fast.append(json::text(ps[i], "id"));
    QCOMPARE(fast, hallados);
}

// orden is the numeric value of OrdenPersonas, which orders() casts back, so these rows depend on
// the order of the enumerators.
void TstPersonasFiltro::orders_data()
{
    QTest::addColumn<int>("orden");
    QTest::addColumn<bool>("desc");
    QTest::addColumn<QStringList>("esperado");
    // Surname keys: 1 "a ana", 2 "b bea", 3 "c cora", 4 "d dora" (by surname A..D).
    QTest::newRow("apellido") << 0 << false << QStringList{"1", "2", "3", "4"};
    QTest::newRow("apellido desc") << 0 << true << QStringList{"4", "3", "2", "1"};
    // "ánia" is sorted without its accent and comes before Bea; by raw character codes it would
    // come last.
    QTest::newRow("nombre") << 1 << false << QStringList{"4", "2", "3", "1"};
    QTest::newRow("nombre desc") << 1 << true << QStringList{"1", "3", "2", "4"};
    // Persons 2 and 4 are both 20, and the surname decides between them. Person 1 has the age
    // "abc", which is none, and goes last.
    QTest::newRow("edad") << 2 << false << QStringList{"3", "2", "4", "1"};
    // Descending turns the ties around too, so 4 now precedes 2, but a person without a value
    // stays last. Simply reversing the ascending list would put person 1 first.
    QTest::newRow("edad desc") << 2 << true << QStringList{"4", "2", "3", "1"};
    // "180" and 1.80 are the same height and tie. "1,74" and "nan" are no heights, so 1 and 3
    // close the list, by surname here and turned around when descending.
    QTest::newRow("estatura") << 3 << false << QStringList{"2", "4", "1", "3"};
    QTest::newRow("estatura desc") << 3 << true << QStringList{"4", "2", "3", "1"};
    // Persons 1 and 2 share a creation date, so the surname separates them.
    QTest::newRow("registro") << 4 << false << QStringList{"3", "1", "2", "4"};
    QTest::newRow("registro desc") << 4 << true << QStringList{"4", "2", "1", "3"};
    // An empty group name and a missing one both count as no group and go last in either
    // direction.
    QTest::newRow("grupo") << 5 << false << QStringList{"4", "1", "2", "3"};
    QTest::newRow("grupo desc") << 5 << true << QStringList{"1", "4", "3", "2"};
}

void TstPersonasFiltro::orders()
{
    QFETCH(int, orden);
    QFETCH(bool, desc);
    QFETCH(QStringList, esperado);
    const QList<PersonaRecord> ps = {
        rec(R"({"id":1,"nombres":"Zoe","apellidos":"A","edad":"abc","estatura":"1,74",)"
            R"("creado_en":"2024-01-02","grupo_nombre":"Beta"})"),
        rec(R"({"id":2,"nombres":"Bea","apellidos":"B","edad":20,"estatura":"180",)"
            R"("creado_en":"2024-01-02","grupo_nombre":""})"),
        rec(R"({"id":3,"nombres":"Cora","apellidos":"C","edad":18,"estatura":"nan",)"
            R"("creado_en":"2024-01-01"})"),
        rec(R"({"id":4,"nombres":"ánia","apellidos":"D","edad":20,"estatura":1.80,)"
            R"("creado_en":"2024-01-03","grupo_nombre":"Álfa"})")};
    const PersonasFiltro f = con([&](auto &c) {
        c.orden = static_cast<OrdenPersonas>(orden);
        c.desc = desc;
    });
    QCOMPARE(ids(referencia::aplicar(f, ps)), esperado);
    QStringList fast;
    for (qsizetype i : PersonasIndice(ps).aplicar(f))
        fast.append(json::text(ps[i], "id"));
    QCOMPARE(fast, esperado);
    // A strict weak order: irreflexive and antisymmetric on every pair.
    for (const auto &a : ps) {
        // Standard sorting functions have undefined behaviour when the comparison breaks these
        // rules, for example through a NaN height. Only the sign of the result is compared below,
        // since its size carries no meaning.
        QCOMPARE(referencia::comparador(f, a, a), 0);
        for (const auto &b : ps)
            QCOMPARE(referencia::comparador(f, a, b) < 0, referencia::comparador(f, b, a) > 0);
    }
}

// A change has three states for criteria that can be absent: left alone, set to a value, or
// cleared.
void TstPersonasFiltro::copyWith()
{
    const PersonasFiltro f = con([](auto &c) {
        c.rol = QStringLiteral("modelo");
        c.sinGrupo = true;
    });
    QCOMPARE(f.copyWith(), f);
    PersonasFiltroCambios limpiaRol;
    // nullptr clears the criterion, whereas a change that is not assigned leaves it as it was.
    limpiaRol.rol = nullptr;
    QVERIFY(!f.copyWith(limpiaRol).rol());
    QVERIFY(f.copyWith(limpiaRol).sinGrupo());
    PersonasFiltroCambios sinGrupoNulo;
    // sinGrupo is a plain yes or no with nothing to clear, so an empty optional means no change
    // and the true from f survives.
    sinGrupoNulo.sinGrupo = std::nullopt;
    QVERIFY(f.copyWith(sinGrupoNulo).sinGrupo());
    QCOMPARE(PersonasFiltro::porDefecto(), PersonasFiltro());
    QCOMPARE(PersonasFiltro().activos(), 0);
    QVERIFY(!PersonasFiltro().hayFiltros());
    QVERIFY(PersonasFiltro().resumen().isEmpty());
    // Equal ranges have to give equal hashes, or a hash container would not find a range stored
    // under an equal one.
    QCOMPARE(qHash(RangoNum{1, 2}), qHash(RangoNum{1, 2}));
}

// Sets nearly everything at once to fix the order and wording of the chips. The search text and
// the sort order produce no chip.
void TstPersonasFiltro::chips()
{
    const PersonasFiltro f = con([](auto &c) {
        c.texto = QStringLiteral("ana");
        c.rol = QStringLiteral("sin_rol");
        c.grupos = QList<qint64>{7, 3};
        c.sinGrupo = true;
        c.soloActivos = true;
        c.soloGraduados = true;
        c.edad = QStringLiteral("menor");
        // The label rounds to whole numbers: 17.5 becomes 18 and 24.4 becomes 24. The height below
        // does the same, with 150.5 shown as 151.
        c.rangoEdad = RangoNum{17.5, 24.4};
        c.division = QStringList{"Hombre", "Mujer"};
        c.foto = QStringLiteral("sin");
        c.portal = QStringLiteral("activado");
        c.estatura = RangoNum{150.5, 180};
        c.ojos = QStringList{"Verdes"};
        c.cabello = QStringList{"Rubio"};
        c.piel = QStringList{"Morena"};
        c.ciudad = QStringList{"Cali", "Pasto"};
        c.newFace = false;
        c.viaja = true;
        c.orden = OrdenPersonas::edad;
    });
    // Counts criteria and not chips: the 20 chips below come from 13 criteria, since a criterion
    // with several values counts once.
    QCOMPARE(f.activos(), 13);
    QCOMPARE(f.activosFisicos(), 7);
    // Only group 3 is given a name, so the chip for group 7 falls back to its number. The chips
    // keep the order in which the groups were chosen, 7 before 3.
    const auto chips = f.resumen({{3, QStringLiteral("Noche")}});
    QStringList rotulos;
    for (const auto &c : chips)
        rotulos.append(c.rotulo);
    QCOMPARE(rotulos, (QStringList{"Sin rol",
                                   "Grupo: 7",
                                   "Grupo: Noche",
                                   "Sin grupo",
                                   "Grupos activos",
                                   "Graduados",
                                   "Menores",
                                   QStringLiteral("Edad 18\u201324"),
                                   "Hombre",
                                   "Mujer",
                                   "Sin foto",
                                   "Portal activado",
                                   QStringLiteral("Estatura 151\u2013180 cm"),
                                   "Ojos: Verdes",
                                   "Cabello: Rubio",
                                   "Piel: Morena",
                                   "Ciudad: Cali",
                                   "Ciudad: Pasto",
                                   "No new face",
                                   "Disponible para viajar"}));
    // Each removal changes only its own criterion.
    QCOMPARE(chips[1].quitar().grupos(), QList<qint64>{3});
    // The indexes follow the list above: 8 is "Hombre", 7 the age range and 16 "Ciudad: Cali".
    // Removing one value leaves the others of its criterion in place.
    QCOMPARE(chips[8].quitar().division(), QStringList{"Mujer"});
    QVERIFY(!chips[7].quitar().rangoEdad());
    // quitar returns a new filter and leaves f as it was, which the comparison with f further down
    // relies on.
    const PersonasFiltro sinCiudad = chips[16].quitar();
    QCOMPARE(sinCiudad.ciudad(), QStringList{"Pasto"});
    QCOMPARE(sinCiudad.texto(), QStringLiteral("ana"));
    QCOMPARE(sinCiudad.orden(), OrdenPersonas::edad);
    // Still 13, because Pasto keeps the city criterion active.
    QCOMPARE(sinCiudad.activos(), 13);
    PersonasFiltroCambios back;
    // Putting the whole city list back must give f again, which shows that the removal touched
    // nothing else.
    back.ciudad = f.ciudad();
    QCOMPARE(sinCiudad.copyWith(back), f);

    // Covers the labels that the first filter could not show, since each of these criteria holds
    // one value at a time.
    const auto otros = con([](auto &c) {
                           c.rol = QStringLiteral("modelo");
                           c.edad = QStringLiteral("mayor");
                           c.foto = QStringLiteral("con");
                           c.portal = QStringLiteral("no");
                           c.newFace = true;
                           c.viaja = false;
                       }).resumen();
    QStringList r2;
    for (const auto &c : otros)
        r2.append(c.rotulo);
    QCOMPARE(r2,
             (QStringList{"Modelos", "Mayores", "Con foto", "Sin portal", "New face", "No viaja"}));
}

// Clearing drops the criteria but keeps the text, the order and its direction, which are not
// counted by activos().
void TstPersonasFiltro::limpiar()
{
    const PersonasFiltro f = con([](auto &c) {
        c.texto = QStringLiteral("ana");
        c.orden = OrdenPersonas::edad;
        c.desc = true;
        c.rol = QStringLiteral("modelo");
        c.ojos = QStringList{"Verdes"};
        c.estatura = RangoNum{150, 160};
    });
    const PersonasFiltro l = f.limpiar();
    QCOMPARE(l.texto(), QStringLiteral("ana"));
    QCOMPARE(l.orden(), OrdenPersonas::edad);
    QVERIFY(l.desc());
    QCOMPARE(l.activos(), 0);
    // With those three reset as well, the filter must equal the default one, so no criterion can
    // have survived unnoticed.
    PersonasFiltroCambios c;
    c.texto = QString();
    c.orden = OrdenPersonas::apellido;
    c.desc = false;
    QCOMPARE(l.copyWith(c), PersonasFiltro());
}

// Values are tidied with capitalizar's rules and then made unique. "Café" and "CAFÉ" become one
// option, but "Cafe" stays apart because accents are not folded. The empty value and the record
// without the field add nothing.
void TstPersonasFiltro::opciones()
{
    const QList<PersonaRecord> ps = {
        rec(R"({"color_ojos":"cafe"})"),   rec(R"({"color_ojos":"  Café "})"),
        rec(R"({"color_ojos":"CAFÉ"})"),   rec(R"({"color_ojos":""})"),
        rec(R"({"color_ojos":"azules"})"), rec("{}")};
    QStringList o = referencia::opciones(ps, QStringLiteral("color_ojos"));
    QCOMPARE(o.size(), 3);
    QCOMPARE(o[0], QStringLiteral("Azules"));
    // Only Azules has a fixed place. The order between Cafe and Café is left open, so the rest is
    // sorted before comparing.
    o.removeFirst();
    o.sort();
    QCOMPARE(o, (QStringList{"Cafe", QStringLiteral("Café")}));
}

// The index's option values are the definition's, for its own value sets and for any other
// key, which it reads in one scan.
void TstPersonasFiltro::indiceOpciones()
{
    test::GeneradorPersonas gen(20261217);
    for (int caso = 0; caso < 200; ++caso) {
        const QList<PersonaRecord> ps = gen.personas(gen.entero(0, 40));
        const PersonasIndice indice(ps);
        for (const char *clave : {"division", "color_ojos", "color_cabello", "tono_piel", "ciudad",
                                  "grupo_nombre", "nombres", "ausente"}) {
            const QString k = QString::fromLatin1(clave);
            // The lists are compared whole, so the options must come in the same order too.
            QCOMPARE(indice.opciones(k), referencia::opciones(ps, k));
        }
    }
}

// Each group of counts leaves out its own criterion and applies all the others, so a chip shows
// what choosing it would give.
void TstPersonasFiltro::counts()
{
    const QList<PersonaRecord> ps = {
        rec(R"({"id":1,"roles":["modelo"],"grupo_id":1,"es_menor_edad":true,"color_ojos":"miel"})"),
        rec(R"({"id":2,"roles":["estudiante"],"grupo_id":1,"es_menor_edad":1,"color_ojos":"Miel"})"),
        rec(R"({"id":3,"roles":[],"color_ojos":"verdes","foto_principal":"u"})")};
    const PersonasFiltro f = con([](auto &c) {
        c.rol = QStringLiteral("modelo");
        c.ojos = QStringList{"Verdes"};
    });
    const PersonasConteos c = referencia::contarOpciones(f, ps);
    // Nobody meets both criteria: person 1 is a model with other eyes, and person 3 has the eyes
    // but no role.
    QCOMPARE(c.total, 0);
    // Rol counts ignore the role but keep the eye colour: only person 3 passes.
    QCOMPARE(c.sinRol, 1);
    // The only model, person 1, has "miel" eyes and fails the eye criterion, which still applies
    // here.
    QCOMPARE(c.modelos, 0);
    // Eye counts ignore the eyes but keep the role: only person 1.
    QCOMPARE(c.ojos.value(QStringLiteral("Miel")), 1);
    QCOMPARE(c.ojos.value(QStringLiteral("Verdes")), 0);
    // Neither criterion belongs to the groups, so both apply. Of the two persons in group 1, the
    // first fails on the eyes and the second on both.
    QCOMPARE(c.porGrupo.value(1), 0);
    QCOMPARE(c.menores, 0);
    QCOMPARE(PersonasIndice(ps).conteos(f), c);
    // The name tells which criterion to leave out. Without the eyes only the role remains, and
    // since the condition accepts everyone, the count is person 1 alone.
    QCOMPARE(referencia::contar(f, ps, QStringLiteral("ojos"),
                                [](const PersonaRecord &) { return true; }),
             1);
}

// The index answers exactly as the definition does: the same persons in the same order and
// the same counts for every chip, over random people and criteria.
void TstPersonasFiltro::fastPathMatchesDefinition()
{
    test::GeneradorPersonas gen(20261216);
    for (int caso = 0; caso < 1500; ++caso) {
        const QList<PersonaRecord> ps = gen.personas(gen.entero(0, 40));
        const PersonasIndice indice(ps);
        // Two filters are put to the same index, so anything it keeps from the first answer must
        // not alter the second.
        for (int k = 0; k < 2; ++k) {
            const PersonasFiltro f = gen.filtro(ps);
            QList<PersonaRecord> rapido;
            for (qsizetype i : indice.aplicar(f))
                rapido.append(ps[i]);
            const QList<PersonaRecord> lento = referencia::aplicar(f, ps);
            // Compared beforehand so that the case, text and order are printed only when the lists
            // differ; the QCOMPARE inside then fails and leaves the slot.
            if (ids(rapido) != ids(lento)) {
                qWarning() << "caso" << caso << "texto" << f.texto() << "orden" << int(f.orden())
                           << f.desc();
                QCOMPARE(ids(rapido), ids(lento));
            }
            QCOMPARE(indice.conteos(f), referencia::contarOpciones(f, ps));
        }
    }
}

// A list long enough to be searched in stretches on several workers, with every order built
// beforehand, answers as the definition does too.
void TstPersonasFiltro::largeListMatchesDefinition()
{
    test::GeneradorPersonas gen(20261218);
    const QList<PersonaRecord> ps = gen.personas(20000);
    PersonasIndice indice(ps);
    // Comes before the searches, so that the filters below are answered from finished orders.
    // fastPathMatchesDefinition never asks for this and leaves the orders to aplicar.
    indice.prepararOrdenes();
    QList<PersonasFiltro> filtros;
    for (const char *texto : {"a", "jos", "ez", "@", "zzzz"}) {
        PersonasFiltroCambios c;
        c.texto = QString::fromUtf8(texto);
        filtros.append(PersonasFiltro().copyWith(c));
    }
    for (int k = 0; k < 6; ++k)
        filtros.append(gen.filtro(ps));
    for (const PersonasFiltro &f : filtros) {
        QList<PersonaRecord> rapido;
        for (qsizetype i : indice.aplicar(f))
            rapido.append(ps[i]);
        QCOMPARE(ids(rapido), ids(referencia::aplicar(f, ps)));
    }
}

// Texts that the index reads in place or once per stretch, and values of other kinds, on
// persons over two stretches: the index answers as the definition does.
void TstPersonasFiltro::oddTextsMatchDefinition_data()
{
    QTest::addColumn<QStringList>("claves");
    QTest::addColumn<QByteArray>("valores"); // a JSON list, given in turn to every third person
    // In a raw string the backslashes reach the JSON parser, which turns them into the characters.
    // Besides unusual blanks there is a dotted capital I, whose lower case may take two
    // characters, and then values that are no text at all.
    const QByteArray blancos = R"(["\tAna\u000bMaria\r\n", "  ", "", "ANA  maria", " x\fy ",
        "a\u00a0b", "a\u0085b", "\u0130smail", "JOSÉ", null, 42, 2.5, true, ["x"], {"a":1}])";
    QTest::newRow("given names") << QStringList{"nombres"} << blancos;
    QTest::newRow("surnames") << QStringList{"apellidos"} << blancos;
    QTest::newRow("both names") << QStringList{"nombres", "apellidos"} << blancos;
    QTest::newRow("group name") << QStringList{"grupo_nombre"} << blancos;
    QTest::newRow("date") << QStringList{"creado_en"}
                          << QByteArray(R"(["2026-01-02 10:00:00", " 2026-01-02  10:00:00 ",
                                 "2026-01-02\t10:00:00", 20260102, null, ""])");
    QTest::newRow("searched texts") << QStringList{"correo", "telefono", "instagram"} << blancos;
    QTest::newRow("values") << QStringList{"ciudad", "color_ojos", "division"} << blancos;
    // These decide what counts as having a photo or an active portal when the field is present but
    // null, empty, zero, false or of another kind.
    QTest::newRow("photos and portal")
        << QStringList{"foto_principal", "foto_book_principal", "portal_activado_en"}
        << QByteArray(R"([null, "", 0, false, " ", "x", [], {}])");
    // The last two are the largest signed and the largest unsigned 64-bit number; the second does
    // not fit in a qint64.
    QTest::newRow("ids") << QStringList{"id"} << QByteArray(R"(["12", " 13 ", 14.0, -5, "x", null,
                                9223372036854775807, 18446744073709551615])");
}

void TstPersonasFiltro::oddTextsMatchDefinition()
{
    QFETCH(QStringList, claves);
    QFETCH(QByteArray, valores);
    const json::Array lista = json::parse(valores)->as_array();
    test::GeneradorPersonas gen(20261220);
    QList<PersonaRecord> ps = gen.personas(4300);
    // The length of the key shifts the start in the list, so two keys of one person usually get
    // different values. With the 15 blank texts, person 0 gets entry 7 for "nombres" (7 letters)
    // and entry 9, the null, for "apellidos" (9 letters).
    for (qsizetype i = 0; i < ps.size(); i += 3)
        for (const QString &k : claves)
            ps[i][k.toStdString()] = lista[size_t(i / 3 + k.size()) % lista.size()];
    // Built only after the values have been replaced, because the index and referencia must see
    // the same records.
    const PersonasIndice indice(ps);
    QList<PersonasFiltro> filtros;
    for (const OrdenPersonas o : {OrdenPersonas::apellido, OrdenPersonas::nombre,
                                  OrdenPersonas::grupo, OrdenPersonas::registro})
        filtros.append(con([&](auto &c) { c.orden = o; }));
    for (const char *texto : {"ana maria", "x y", "smail", "2026-01-02 10", "14"})
        filtros.append(con([&](auto &c) { c.texto = QString::fromUtf8(texto); }));
    for (const PersonasFiltro &f : filtros) {
        QList<PersonaRecord> rapido;
        for (qsizetype i : indice.aplicar(f))
            rapido.append(ps[i]);
        QCOMPARE(ids(rapido), ids(referencia::aplicar(f, ps)));
    }
    QCOMPARE(indice.conteos(PersonasFiltro()), referencia::contarOpciones(PersonasFiltro(), ps));
    for (const char *k : {"division", "color_ojos", "ciudad"})
        QCOMPARE(indice.opciones(QString::fromUtf8(k)),
                 referencia::opciones(ps, QString::fromUtf8(k)));
}

// A list long enough to be sorted in parts side by side and merged gives the orders of one
// sort over the whole list, in both directions, whichever order is built first.
void TstPersonasFiltro::ordersInPartsMatchOneSort()
{
    test::GeneradorPersonas gen(20261221);
    const QList<PersonaRecord> ps = gen.personas(40000);
    const PersonasIndice entero(ps);
    // Takes the values 0 and 5, the first and the last order, as the one that is built first.
    for (int primera = 0; primera < 6; primera += 5) {
        // A new index is needed in each pass, since in a used one the other orders would already
        // exist before primera is asked for.
        const PersonasIndice enPartes(ps);
        enPartes.prepararOrden(OrdenPersonas(primera));
        enPartes.prepararOrdenes();
        for (int o = 0; o < 6; ++o)
            for (const bool desc : {false, true}) {
                const PersonasFiltro f = con([&](auto &c) {
                    c.orden = OrdenPersonas(o);
                    c.desc = desc;
                });
                // Both indexes stand on the same list, so their row numbers can be compared
                // directly, ties included.
                QCOMPARE(enPartes.aplicar(f), entero.aplicar(f));
            }
    }
}

// The index written to be kept and read back answers as an index built from its list: the
// same rows for every order and filter, the same counts and options, on its own day and on a
// later one (the ages from a date of birth read again); only for its own list, and never when
// cut short.
void TstPersonasFiltro::keptIndexAnswersAsItsIndex_data()
{
    // Days between writing the index and reading it back.
    QTest::addColumn<int>("dias");
    QTest::newRow("the same day") << 0;
    QTest::newRow("the next day") << 1;
    // From 18 December 2026 this leads to 19 June 2027, past the turn of the year. Someone born on
    // 1 March 2000 goes from 26 to 27 in between, so ages kept from the day of writing would give
    // other rows.
    QTest::newRow("half a year later") << 183;
}

void TstPersonasFiltro::keptIndexAnswersAsItsIndex()
{
    QFETCH(int, dias);
    test::GeneradorPersonas gen(20261221);
    const QList<PersonaRecord> ps = gen.personas(9000);
    const QDate hoy(2026, 12, 18);
    const RecordList::Ptr lista = RecordList::fromRecords(ps);
    const QByteArray datos = PersonasIndice(lista, hoy).instantanea();
    // One person fewer makes it another list. Accepting the bytes would attach stored rows to the
    // wrong persons.
    QVERIFY(!PersonasIndice::deInstantanea(RecordList::fromRecords(ps.mid(1)), datos, hoy));
    // Nothing at all, the first 8 bytes, half, and all but the last byte: each must be refused,
    // even when only the end is missing. All four values have to be qsizetype for the braced list
    // to compile.
    for (qsizetype corte : {qsizetype(0), qsizetype(8), datos.size() / 2, datos.size() - 1})
        QVERIFY(!PersonasIndice::deInstantanea(lista, QByteArrayView(datos).first(corte), hoy));
    // The yardstick is an index built afresh on the later day, while the bytes read below were
    // written on hoy.
    const PersonasIndice indice(lista, hoy.addDays(dias));
    const auto leido = PersonasIndice::deInstantanea(lista, datos, hoy.addDays(dias));
    // Failing here leaves the slot before leido is dereferenced.
    QVERIFY(leido);

    QList<PersonasFiltro> filtros;
    // All six orders in both directions without any criterion, so the full list of rows is
    // compared for each.
    for (int o = 0; o < 6; ++o)
        for (bool desc : {false, true}) {
            PersonasFiltroCambios c;
            c.orden = OrdenPersonas(o);
            c.desc = desc;
            filtros.append(PersonasFiltro().copyWith(c));
        }
    for (const char *texto : {"a", "jos", "@", "zzzz"}) {
        PersonasFiltroCambios c;
        c.texto = QString::fromUtf8(texto);
        filtros.append(PersonasFiltro().copyWith(c));
    }
    for (int k = 0; k < 8; ++k)
        filtros.append(gen.filtro(ps));
    for (const PersonasFiltro &f : filtros) {
        QCOMPARE(leido->aplicar(f), indice.aplicar(f));
        QCOMPARE(leido->conteos(f), indice.conteos(f));
    }
    for (const char *clave : {"division", "color_ojos", "color_cabello", "tono_piel", "ciudad"})
        QCOMPARE(leido->opciones(QString::fromUtf8(clave)),
                 indice.opciones(QString::fromUtf8(clave)));
    // A sample is enough here: steps of 97 visit 93 of the 9000 rows, spread from the first to
    // near the last.
    for (qsizetype i = 0; i < ps.size(); i += 97)
        QCOMPARE(leido->idAt(i), indice.idAt(i));
}

BRIVANA_TEST_MAIN(TstPersonasFiltro)
#include "tst_personas_filtro.moc"
