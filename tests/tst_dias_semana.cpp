// A group's meeting days: lenient reading, week-order writing, and the date test.

#include "support/test_main.h"

#include "utils/dias_semana.h"

#include <optional>

using namespace brivana;

// Checks the reader of day texts, the writer of day lists and the date test row by row: each _data
// slot fills a table, and QtTest runs the slot of the same name once per row. The reader and the
// writer are also chained over the whole kDiasSemana list, so what one writes the other must read
// back. QtTest keeps column values as QVariant, and this declaration lets an optional text be one
// of them.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestDiasSemana : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<std::optional<QString>>("texto");
        QTest::addColumn<QStringList>("esperado");
        // A missing text and an empty one must give the same result: an empty list.
        QTest::newRow("none") << std::optional<QString>() << QStringList();
        QTest::newRow("empty") << std::optional<QString>(u""_qs) << QStringList();
        QTest::newRow("capitals, no accent") << std::optional<QString>(u"LUNES y miércoles"_qs)
                                             << QStringList{u"Lunes"_qs, u"Miércoles"_qs};
        QTest::newRow("capital accent") << std::optional<QString>(u"MIÉRCOLES, SÁBADO"_qs)
                                        << QStringList{u"Miércoles"_qs, u"Sábado"_qs};
        // The text names Domingo first, yet Lunes leads the result: the order comes from the week.
        QTest::newRow("full names come out in week order")
            << std::optional<QString>(u"Domingo, Lunes"_qs)
            << QStringList{u"Lunes"_qs, u"Domingo"_qs};
        QTest::newRow("abbreviations") << std::optional<QString>(u"Lun, Mié, Vie"_qs)
                                       << QStringList{u"Lunes"_qs, u"Miércoles"_qs, u"Viernes"_qs};
        QTest::newRow("abbreviation inside a name is not a word")
            << std::optional<QString>(u"martes"_qs) << QStringList{u"Martes"_qs};
        // A digit or an underscore counts as part of the word, so lun1, _mar and dom_ hold no
        // abbreviation standing alone.
        QTest::newRow("abbreviation glued to a digit or underscore")
            << std::optional<QString>(u"lun1 _mar dom_"_qs) << QStringList();
        // An accented letter belongs to the word too. A boundary that knew plain ASCII letters
        // alone would cut at the à and read Martes.
        QTest::newRow("abbreviation next to an accented letter")
            << std::optional<QString>(u"marà"_qs) << QStringList();
        // Full names, unlike abbreviations, may sit inside a longer word: Sábados contains Sábado.
        QTest::newRow("plural") << std::optional<QString>(u"Sábados"_qs)
                                << QStringList{u"Sábado"_qs};
        // Names are collected before abbreviations, so Jueves stays ahead of Lunes and the list as
        // a whole is not in week order.
        QTest::newRow("names first, then abbreviations in week order")
            << std::optional<QString>(u"dom y Jueves, lun"_qs)
            << QStringList{u"Jueves"_qs, u"Lunes"_qs, u"Domingo"_qs};
        QTest::newRow("name and abbreviation of one day count once")
            << std::optional<QString>(u"Viernes (vie)"_qs) << QStringList{u"Viernes"_qs};
        QTest::newRow("noise ignored")
            << std::optional<QString>(u"18:00 a 20:00 sab."_qs) << QStringList{u"Sábado"_qs};
    }
    void parse()
    {
        QFETCH(std::optional<QString>, texto);
        QFETCH(QStringList, esperado);
        QCOMPARE(parseDiasSemana(texto), esperado);
    }

    void format_data()
    {
        QTest::addColumn<QStringList>("dias");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("empty") << QStringList() << QString();
        QTest::newRow("week order")
            << QStringList{u"Viernes"_qs, u"Lunes"_qs} << u"Lunes, Viernes"_qs;
        // The writer matches exactly: lowercase lunes is dropped, although the reader would accept
        // it.
        QTest::newRow("unknown members left out")
            << QStringList{u"Domingo"_qs, u"lunes"_qs, u"Feriado"_qs, u"Miércoles"_qs}
            << u"Miércoles, Domingo"_qs;
    }
    void format()
    {
        QFETCH(QStringList, dias);
        QFETCH(QString, esperado);
        QCOMPARE(formatDiasSemana(dias), esperado);
    }

    void roundTrip() { QCOMPARE(parseDiasSemana(formatDiasSemana(kDiasSemana)), kDiasSemana); }

    void coincide_data()
    {
        QTest::addColumn<QString>("fecha");
        QTest::addColumn<QStringList>("dias");
        QTest::addColumn<bool>("esperado");
        // 2024-01-15 is a Monday, 2024-03-03 a Sunday.
        QTest::newRow("monday, Lunes") << u"2024-01-15"_qs << QStringList{u"Lunes"_qs} << true;
        QTest::newRow("monday, Martes") << u"2024-01-15"_qs << QStringList{u"Martes"_qs} << false;
        // An empty day list sets no restriction, so the date passes.
        QTest::newRow("monday, no days") << u"2024-01-15"_qs << QStringList() << true;
        QTest::newRow("sunday is day 7")
            << u"2024-03-03"_qs << QStringList{u"Sábado"_qs, u"Domingo"_qs} << true;
        QTest::newRow("with time")
            << u"2024-01-15T18:30:00"_qs << QStringList{u"Martes"_qs} << false;
        QTest::newRow("with time and space")
            << u"2024-01-15 18:30"_qs << QStringList{u"Lunes"_qs} << true;
        // This date is a Monday and the list has Martes alone, so true can come about just because
        // the text was not read as a date.
        QTest::newRow("day/month/year is not read")
            << u"15/01/2024"_qs << QStringList{u"Martes"_qs} << true;
        QTest::newRow("impossible date") << u"2024-02-30"_qs << QStringList{u"Martes"_qs} << true;
        // Reading the first ten characters alone would find a Monday and answer false; the entire
        // text has to be a date.
        QTest::newRow("trailing text") << u"2024-01-15x"_qs << QStringList{u"Martes"_qs} << true;
        QTest::newRow("empty text") << QString() << QStringList{u"Martes"_qs} << true;
    }
    void coincide()
    {
        QFETCH(QString, fecha);
        QFETCH(QStringList, dias);
        QFETCH(bool, esperado);
        QCOMPARE(fechaCoincideConDias(fecha, dias), esperado);
    }
};

BRIVANA_TEST_MAIN(TestDiasSemana)
#include "tst_dias_semana.moc"
