// The grade rules: reading a grade, the editor's means, one decimal, the colours, the grades
// tab's summaries, the grades by semester and the save's body as bytes.

#include "screens/grupos/notas_reglas.h"
#include "support/test_main.h"
#include "theme/app_theme.h"

#include <QTest>

#include <boost/json/parse.hpp>

using namespace brivana;

namespace {

// Gives the entries as the list of objects that resumenes() takes. The text must be a valid JSON
// array holding only objects, because parse() and as_object() throw otherwise.
QList<json::Object> objetos(const char *text)
{
    QList<json::Object> out;
    const boost::json::array lista = boost::json::parse(text).as_array();
    for (const auto &v : lista)
        out.append(v.as_object());
    return out;
}

} // namespace

// Calls the rule functions directly with literal input and compares what they return. There is no
// server, window or shared state, so the tests don't depend on one another or on their order.
class TestNotasReglas : public QObject {
    Q_OBJECT

private slots:
    // The editor reads a comma as a decimal point; the grades tab counts it, like any text that
    // is no number, as 0.
    void leerNota_data()
    {
        QTest::addColumn<QString>("texto");
        // -1 can stand for "no value" because no row expects a negative grade.
        QTest::addColumn<double>("valor"); // -1: none
        QTest::addColumn<double>("resumen");
        QTest::newRow("point") << "3.5" << 3.5 << 3.5;
        QTest::newRow("comma") << "3,5" << 3.5 << 0.0;
        QTest::newRow("blanks") << "  4 " << 4.0 << 4.0;
        QTest::newRow("leading point") << ".5" << 0.5 << 0.5;
        QTest::newRow("empty") << "" << -1.0 << 0.0;
        QTest::newRow("text") << "bien" << -1.0 << 0.0;
        QTest::newRow("exponent") << "1e2" << -1.0 << 0.0;
        QTest::newRow("two commas") << "3,5,1" << -1.0 << 0.0;
        QTest::newRow("infinity") << "inf" << -1.0 << 0.0;
    }
    void leerNota()
    {
        QFETCH(QString, texto);
        QFETCH(double, valor);
        QFETCH(double, resumen);
        const auto v = notas::leerNota(texto);
        if (valor < 0)
            QVERIFY(!v);
        else
            QCOMPARE(*v, valor);
        // The summary reader returns a plain number, with 0 standing for unreadable text, so there
        // is no missing value to test for.
        QCOMPARE(notas::leerNotaResumen(texto), resumen);
    }

    // The text comes from the rounded grade but the colour from the exact one. By these rows,
    // green starts at 3.5, amber at 3.0, and anything lower is red.
    void unDecimal_data()
    {
        QTest::addColumn<double>("valor");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QRgb>("color");
        // 3.25 is exact in binary and so a true tie. Rounding half to even would give 3.2; the
        // rule is half up.
        QTest::newRow("3.25 goes up") << 3.25 << "3.3" << AppColors::warning;
        QTest::newRow("3.35 goes up") << 3.35 << "3.4" << AppColors::warning;
        // It reads 3.5 yet stays amber, since 3.45 is below 3.5. Choosing the colour after
        // rounding would break this row and the next.
        QTest::newRow("3.45 shows 3.5, amber") << 3.45 << "3.5" << AppColors::warning;
        QTest::newRow("2.95 shows 3.0, red") << 2.95 << "3.0" << AppColors::error;
        QTest::newRow("3.5 green") << 3.5 << "3.5" << AppColors::success;
        QTest::newRow("3.0 amber") << 3.0 << "3.0" << AppColors::warning;
        QTest::newRow("2.94") << 2.94 << "2.9" << AppColors::error;
        QTest::newRow("whole") << 4.0 << "4.0" << AppColors::success;
    }
    void unDecimal()
    {
        QFETCH(double, valor);
        QFETCH(QString, texto);
        QFETCH(QRgb, color);
        QCOMPARE(notas::unDecimal(valor), texto);
        QCOMPARE(notas::colorNota(valor).rgba(), color);
    }

    // Empty and unreadable fields are left out; each area weighs the same in "PROMEDIO".
    void promediosDelEditor()
    {
        // The empty and unreadable entries leave the divisor as well as the sum: (4 + 2) / 2 =
        // 3.0, not 6 / 4 = 1.5.
        QCOMPARE(*notas::promedio(QStringList{"4", "2", "", "x"}), 3.0);
        QCOMPARE(*notas::promedio(QStringList{"3,5", "", "", ""}), 3.5);
        // With nothing readable there is no mean at all, which is different from a mean of 0.
        QVERIFY(!notas::promedio(QStringList{"", " ", "—", ""}));
        const auto c = notas::promedio(QStringList{"4", "2", "", ""});
        const auto p = notas::promedio(QStringList{"5", "", "", ""});
        const auto a = notas::promedio(QStringList{"", "", "", ""});
        // The areas' means are 3.0, 5.0 and none, so the result is (3 + 5) / 2 = 4.0. Pooling the
        // three grades would give 11 / 3, about 3.67.
        QCOMPARE(*notas::promedioDeAreas({c, p, a}), 4.0);
        QVERIFY(!notas::promedioDeAreas({a, a, a}));
    }

    // Grades are filed by semester, then area, then item, and kept as text. The entries are built
    // to collide: the first and last both land on semester 2, cognitivo, item 3, although one
    // gives the item as text and the other as a number.
    void porSemestre()
    {
        const auto lista = boost::json::parse(R"([
            {"semestre":2,"area":"cognitivo","item":"3","nota":4},
            {"semestre":"x","area":"actitudinal","nota":"3,5"},
            {"area":"actitudinal","item":1,"nota":null},
            {"semestre":1,"item":2,"nota":"5"},
            {"semestre":2,"area":"cognitivo","item":3,"nota":"4.5"}])")
                               .as_array();
        const auto t = notas::porSemestre(lista);
        // The later entry replaced the earlier 4.
        QCOMPARE(t.value(2).value("cognitivo").value(3), QStringLiteral("4.5"));
        // Semester and item 1 when they do not read; a null grade is "".
        QCOMPARE(t.value(1).value("actitudinal").value(1), QString());
        // value() gives "" for a missing key as well, so contains() is what proves the null grade
        // was stored. It replaced the "3,5" of the entry before it, as both fall on semester 1,
        // item 1.
        QVERIFY(t.value(1).value("actitudinal").contains(1));
        // An entry without an area stays under "".
        QCOMPARE(t.value(1).value("").value(2), QStringLiteral("5"));
    }

    // Here the reply is grouped by area, with item numbers as the keys and grades as text or
    // numbers.
    void notasDeRespuesta()
    {
        const auto r = notas::notasDeRespuesta(
            boost::json::parse(R"({"cognitivo":{"1":"4","2":3.5,"x":"9"},"procedimental":{"4":null},
                                   "actitudinal":[]})")
                .as_object());
        QCOMPARE(r.value("cognitivo").value(1), QStringLiteral("4"));
        QCOMPARE(r.value("cognitivo").value(2), QStringLiteral("3.5"));
        // A key that doesn't read as a number files its grade under 0, clear of items 1 to 4.
        QCOMPARE(r.value("cognitivo").value(0), QStringLiteral("9"));
        // A null grade keeps its item in the map.
        QVERIFY(r.value("procedimental").contains(4));
        // An area may come as a list instead of an object, which is how PHP encodes an empty
        // array. It gives no grades.
        QVERIFY(r.value("actitudinal").isEmpty());
    }

    // The body is compared byte for byte, so the order of the fields counts: student, semester,
    // token, then the three areas with four items each. A QMap would iterate with "actitudinal"
    // first, so the body can't simply follow the map's order.
    void cuerpo()
    {
        QMap<QString, QStringList> campos;
        // Outer blanks are trimmed, the comma is kept as %2C and the inner space becomes "+". An
        // empty field is still sent, with nothing after its "=".
        campos["cognitivo"] = {" 3,5 ", "4", "", "a b"};
        campos["procedimental"] = {"5", "", "", ""};
        campos["actitudinal"] = {"", "", "", "ñ"};
        // The token mixes a space, a slash and a plus. The plus must become %2B, because a bare
        // "+" in a form body is read back as a space.
        QCOMPARE(notas::cuerpoGuardar(12, 2, QStringLiteral("t k/+"), campos),
                 QByteArray("estudiante_id=12&semestre=2&csrf=t+k%2F%2B&"
                            "n%5Bcognitivo%5D%5B1%5D=3%2C5&n%5Bcognitivo%5D%5B2%5D=4&"
                            "n%5Bcognitivo%5D%5B3%5D=&n%5Bcognitivo%5D%5B4%5D=a+b&"
                            "n%5Bprocedimental%5D%5B1%5D=5&n%5Bprocedimental%5D%5B2%5D=&"
                            "n%5Bprocedimental%5D%5B3%5D=&n%5Bprocedimental%5D%5B4%5D=&"
                            "n%5Bactitudinal%5D%5B1%5D=&n%5Bactitudinal%5D%5B2%5D=&"
                            "n%5Bactitudinal%5D%5B3%5D=&n%5Bactitudinal%5D%5B4%5D=%C3%B1"));
    }

    // The grades tab: a decimal comma, an empty grade and a word count as 0, later records
    // replace earlier ones, names sort by code units.
    void resumenes()
    {
        // Entries with an empty student id or without an area are dropped, which removes the fifth
        // and student 9. Students 5, 7 and 8 remain, one summary each.
        const auto r = notas::resumenes(objetos(R"([
            {"estudiante_id":5,"estudiante_nombre":"beto","semestre":1,"area":"cognitivo","item":1,"nota":"3,5"},
            {"estudiante_id":5,"estudiante_nombre":"beto","semestre":1,"area":"cognitivo","item":2,"nota":""},
            {"estudiante_id":5,"semestre":2,"area":"actitudinal","item":1,"nota":"x"},
            {"estudiante_id":5,"estudiante_nombre":"Beto","semestre":2,"area":"procedimental","item":1,"nota":4.5},
            {"estudiante_id":"","area":"cognitivo","nota":5},
            {"estudiante_id":9,"nota":5},
            {"estudiante_id":7,"estudiante_nombre":"Álvaro","area":"cognitivo","nota":2},
            {"estudiante_id":7,"estudiante_nombre":"Álvaro","area":"cognitivo","nota":3},
            {"estudiante_id":7,"estudiante_nombre":"Álvaro","area":"otra","item":2,"nota":5},
            {"estudiante_id":8,"area":"cognitivo","item":1,"nota":1}])"));
        QCOMPARE(r.size(), 3);
        // "8" < "Beto" < "Álvaro" by code units.
        QCOMPARE(r[0].nombre, QStringLiteral("8"));
        // Student 8 has no name in the data, so the id serves as the name too.
        QCOMPARE(r[0].numero, 8);
        // The entries give first "beto" and then "Beto"; the later name is kept.
        QCOMPARE(r[1].nombre, QStringLiteral("Beto"));
        QCOMPARE(r[1].semestres, (QList<qint64>{1, 2}));
        QCOMPARE(*r[1].media(), 1.125); // (0 + 0 + 0 + 4.5) / 4
        // Both grades of this semester, "3,5" and "", count as 0 here. The mean exists and is 0,
        // not missing.
        QCOMPARE(*r[1].mediaSemestre(1), 0.0);
        QCOMPARE(*r[1].mediaArea(1, "cognitivo"), 0.0);
        QCOMPARE(*r[1].mediaArea(2, "actitudinal"), 0.0);
        // An area without any entry has no mean, unlike the one above, whose only grade is an
        // unreadable word counted as 0.
        QVERIFY(!r[1].mediaArea(2, "cognitivo"));
        // One grade counts as 0 and the other is 4.5, so the mean is 4.5 / 2 = 2.25.
        QCOMPARE(*r[1].mediaSemestre(2), 2.25);
        QCOMPARE(r[2].nombre, QStringLiteral("Álvaro"));
        // Semester and item 1 when missing: 3 replaced 2; the unknown area counts in the means.
        QCOMPARE(*r[2].mediaArea(1, "cognitivo"), 3.0);
        // The grades left are 3 in cognitivo and 5 in the unknown area: (3 + 5) / 2 = 4.0.
        QCOMPARE(*r[2].media(), 4.0);
    }
};

BRIVANA_TEST_MAIN(TestNotasReglas)
#include "tst_notas_reglas.moc"
