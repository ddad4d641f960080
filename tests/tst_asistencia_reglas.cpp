// The attendance rules: class dates of a group, the dates listed and the one a sheet opens on,
// the record of a date, the figures and colours, and the save's body as bytes.

#include "screens/grupos/asistencia_reglas.h"
#include "support/test_main.h"
#include "theme/app_theme.h"

#include <QTest>

#include <boost/json/parse.hpp>

using namespace brivana;

namespace {

// A malformed literal throws in the parser, so a typing slip in a row ends that test and is never
// read as an empty object.
json::Object obj(const char *text)
{
    return boost::json::parse(text).as_object();
}

} // namespace

// Qt Test runs each slot once for every row its _data slot adds, so a new case needs only a new
// row. The slots call free functions of asistencia and share no state.
class TestAsistenciaReglas : public QObject {
    Q_OBJECT

private slots:
    void figuras_data()
    {
        QTest::addColumn<qint64>("presentes");
        QTest::addColumn<qint64>("estudiantes");
        QTest::addColumn<int>("pct");
        QTest::addColumn<QRgb>("color");
        // With no students there is nothing to divide by. Both this row and the next expect 0 and
        // the error colour, however many are counted present.
        QTest::newRow("0 of 0") << qint64(0) << qint64(0) << 0 << AppColors::error;
        QTest::newRow("3 present, no students") << qint64(3) << qint64(0) << 0 << AppColors::error;
        QTest::newRow("3 of 4") << qint64(3) << qint64(4) << 75 << AppColors::warning;
        QTest::newRow("4 of 5") << qint64(4) << qint64(5) << 80 << AppColors::success;
        // 1 of 8 is 12.5 %, shown as 13, and 5 of 8 is 62.5 %, shown as 63. Cutting the fraction
        // off would give 12 and 62.
        QTest::newRow("1 of 8, half up") << qint64(1) << qint64(8) << 13 << AppColors::error;
        QTest::newRow("5 of 8, half up") << qint64(5) << qint64(8) << 63 << AppColors::warning;
        QTest::newRow("0 of 4") << qint64(0) << qint64(4) << 0 << AppColors::error;
        // The figure has no ceiling: 5 of 4 gives 125 and still takes the success colour.
        QTest::newRow("more present than students")
            << qint64(5) << qint64(4) << 125 << AppColors::success;
        // 79.6 is shown as 80: the colour follows the figure shown.
        QTest::newRow("199 of 250 shows 80")
            << qint64(199) << qint64(250) << 80 << AppColors::success;
        // 99 of 200 is 49.5 %, which rounds to 50 and so reaches the warning colour, while a plain
        // 49 in the next row stays at error.
        QTest::newRow("99 of 200 shows 50")
            << qint64(99) << qint64(200) << 50 << AppColors::warning;
        QTest::newRow("49 of 100") << qint64(49) << qint64(100) << 49 << AppColors::error;
    }
    void figuras()
    {
        QFETCH(qint64, presentes);
        QFETCH(qint64, estudiantes);
        QFETCH(int, pct);
        QFETCH(QRgb, color);
        // The colour is asked for the rounded figure returned here, not for the raw quotient. The
        // edges at 50 and 80 therefore apply to what the user reads.
        const int got = asistencia::porcentaje(presentes, estudiantes);
        QCOMPARE(got, pct);
        QCOMPARE(asistencia::colorPorcentaje(got).rgba(), color);
    }

    void fechasDeClase_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QString>("clases");
        QTest::addColumn<QStringList>("fechas");
        // The list is out of order on purpose and holds a repeated date, an empty one, an entry
        // with no date and a text that is no date. The expected lists come out ascending, without
        // repeats or blanks.
        const QString clases = QStringLiteral(
            R"([{"fecha":"2026-03-04"},{"fecha":"2026-03-02"},{"fecha":""},{},)"
            R"({"fecha":"2026-03-02"},{"fecha":"2026-03-09"},{"fecha":"no es fecha"}])");
        // 2026-03-02 and -09 are Mondays, -04 a Wednesday.
        QTest::newRow("monday group") << R"({"dias_semana":"Lunes"})" << clases
                                      << QStringList{"2026-03-02", "2026-03-09", "no es fecha"};
        // A text that names no weekday switches the weekday filter off instead of matching
        // nothing, so the Wednesday stays in.
        QTest::newRow("no days: every date")
            << R"({"dias_semana":"cualquiera"})" << clases
            << QStringList{"2026-03-02", "2026-03-04", "2026-03-09", "no es fecha"};
        // 2026-03-02 sorts before the start 2026-03-03 and is dropped. The text that is no date
        // stays, because a letter sorts after the digits and it has no weekday to be filtered by.
        QTest::newRow("start compared as text")
            << R"({"dias_semana":"Lunes, Miércoles","fecha_inicio":"2026-03-03"})" << clases
            << QStringList{"2026-03-04", "2026-03-09", "no es fecha"};
        QTest::newRow("no classes") << R"({"dias_semana":"Lunes"})"
                                    << "[]" << QStringList{};
    }
    void fechasDeClase()
    {
        QFETCH(QString, grupo);
        QFETCH(QString, clases);
        QFETCH(QStringList, fechas);
        json::Object data;
        // Only the class list goes into the data object. The group is passed on its own, and as
        // UTF-8, since one row holds an accented day name.
        data["clases"] = boost::json::parse(clases.toStdString());
        QCOMPARE(asistencia::fechasDeClase(data, obj(grupo.toUtf8().constData())), fechas);
    }

    void fechasMostradas_data()
    {
        QTest::addColumn<QStringList>("fechas");
        QTest::addColumn<QStringList>("mostradas");
        const QString hoy = QStringLiteral("2026-05-10");
        Q_UNUSED(hoy);
        // The input is ascending and the output descending. As 2026-05-10 is itself a class date,
        // both later dates, 05-12 and 05-20, are left out.
        QTest::newRow("today is a class date: the next is not listed")
            << QStringList{"2026-05-01", "2026-05-05", "2026-05-10", "2026-05-12", "2026-05-20"}
            << QStringList{"2026-05-10", "2026-05-05", "2026-05-01"};
        // Without a class today one future date is let in, the nearest: 05-12 heads the list and
        // 05-20 is dropped.
        QTest::newRow("no class today: the earliest future first")
            << QStringList{"2026-05-01", "2026-05-05", "2026-05-12", "2026-05-20"}
            << QStringList{"2026-05-12", "2026-05-05", "2026-05-01"};
        QTest::newRow("only future dates")
            << QStringList{"2026-05-12", "2026-05-20"} << QStringList{"2026-05-12"};
        QTest::newRow("only past dates")
            << QStringList{"2026-05-01", "2026-05-05"} << QStringList{"2026-05-05", "2026-05-01"};
    }
    void fechasMostradas()
    {
        QFETCH(QStringList, fechas);
        QFETCH(QStringList, mostradas);
        // The current day is passed in as text, so the rows don't depend on the clock of the
        // machine. Each of them is written for 2026-05-10.
        QCOMPARE(asistencia::fechasMostradas(fechas, QStringLiteral("2026-05-10")), mostradas);
    }

    void fechaInicial_data()
    {
        QTest::addColumn<QString>("fija");
        QTest::addColumn<QString>("hoy");
        QTest::addColumn<QString>("esperada");
        // Newest first, as the sheet holds them.
        QTest::newRow("fixed date of the list") << "2026-05-01"
                                                << "2026-05-10"
                                                << "2026-05-01";
        QTest::newRow("fixed future date") << "2026-05-20"
                                           << "2026-05-10"
                                           << "2026-05-20";
        // 05-02 is not in the list, so the fixed date is ignored and the choice falls to today,
        // which is.
        QTest::newRow("fixed date not a class: today") << "2026-05-02"
                                                       << "2026-05-10"
                                                       << "2026-05-10";
        QTest::newRow("no date, class today") << ""
                                              << "2026-05-10"
                                              << "2026-05-10";
        // 05-11 is not in the list and no date is fixed, so the first entry is taken, which in a
        // newest-first list is 05-20.
        QTest::newRow("no class today: the latest, a future one") << ""
                                                                  << "2026-05-11"
                                                                  << "2026-05-20";
    }
    void fechaInicial()
    {
        QFETCH(QString, fija);
        QFETCH(QString, hoy);
        QFETCH(QString, esperada);
        const QStringList fechas{"2026-05-20", "2026-05-10", "2026-05-01"};
        // An empty cell in the table stands for no fixed date, which the function takes as an
        // empty optional and not as an empty text.
        const std::optional<QString> f = fija.isEmpty() ? std::nullopt : std::optional(fija);
        QCOMPARE(asistencia::fechaInicial(fechas, f, hoy), esperada);
    }

    // The tab and the sheet read one record of a date: the last one.
    void seleccionInicial()
    {
        // Ids come as numbers and as texts, one date has two records, and another has a record
        // without a list of those present. All ids must come out as text.
        const json::Object data = obj(R"({
            "estudiantes":[{"id":1,"nombre":"Ana"},{"id":"2","nombre":"Bea"},{"id":3}],
            "asistencias":[{"fecha":"2026-05-01","presentes":[1]},
                           {"fecha":"2026-05-01","presentes":["3",9,3]},
                           {"fecha":"2026-05-05"}]})");
        // The second record replaces the first, so student 1 is gone. Its "3", 9 and 3 become "3"
        // and "9", as the number and the text are one id.
        QCOMPARE(asistencia::seleccionInicial(data, QStringLiteral("2026-05-01")),
                 (QStringList{"3", "9"}));
        // A record without a list means nobody was present. A date with no record at all, as in
        // the next check, starts with every student ticked.
        QCOMPARE(asistencia::seleccionInicial(data, QStringLiteral("2026-05-05")), QStringList{});
        QCOMPARE(asistencia::seleccionInicial(data, QStringLiteral("2026-05-08")),
                 (QStringList{"1", "2", "3"}));
        // Reading the record directly keeps the repeated 3. The repeats are removed only on the
        // way to the initial selection.
        const auto reg = asistencia::registrosPorFecha(data.at("asistencias").as_array());
        QCOMPARE(asistencia::presentesDe(reg.value(QStringLiteral("2026-05-01"))),
                 (QStringList{"3", "9", "3"}));
    }

    void cuerpo_data()
    {
        QTest::addColumn<QString>("grupo");
        QTest::addColumn<QString>("csrf");
        QTest::addColumn<QStringList>("presentes");
        QTest::addColumn<QByteArray>("bytes");
        // In the token the space becomes %20, the plus %2B, the slash %2F and the equals sign %3D.
        // The brackets of the key stay unescaped, and the ids keep the order given.
        QTest::newRow("two ticked")
            << "7"
            << "ab c+/=" << QStringList{"12", "3"}
            << QByteArray("grupo_id=7&fecha=2026-05-01&csrf=ab%20c%2B%2F%3D&presentes[]=12&"
                          "presentes[]=3");
        // With nobody ticked the body holds no presentes[] pair at all, not an empty one.
        QTest::newRow("nobody ticked")
            << "7"
            << "t" << QStringList{} << QByteArray("grupo_id=7&fecha=2026-05-01&csrf=t");
        // An empty group id is sent as 0, and an empty token still sends its key.
        QTest::newRow("no group id") << ""
                                     << "" << QStringList{"a b"}
                                     << QByteArray("grupo_id=0&fecha=2026-05-01&csrf=&"
                                                   "presentes[]=a%20b");
    }
    void cuerpo()
    {
        QFETCH(QString, grupo);
        QFETCH(QString, csrf);
        QFETCH(QStringList, presentes);
        QFETCH(QByteArray, bytes);
        // The comparison is byte for byte, so a change in the order of the pairs or in the
        // escaping fails here.
        QCOMPARE(asistencia::cuerpoRegistro(grupo, QStringLiteral("2026-05-01"), csrf, presentes),
                 bytes);
    }
};

BRIVANA_TEST_MAIN(TestAsistenciaReglas)
#include "tst_asistencia_reglas.moc"
