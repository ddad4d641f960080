// What the portal's home and galleries work out from the shell's data: the start hour in a
// group's name, the next class over two weeks with its label and countdown at a fixed "now",
// the attendance ring, streak and dots, the profile's share and the photos' numbering.

#include "support/test_main.h"

#include "screens/portal/portal_datos.h"
#include "screens/portal/portal_galeria.h"

using namespace brivana;
using namespace brivana::portal::detail;

namespace {

// Builds the least a group needs for these tests. The meeting days travel as one free text, so a
// list such as "lun, mie" is a single string for the code under test to take apart.
json::Object grupo(const QString &nombre, const QString &dias)
{
    json::Object g;
    g["nombre"] = json::toJson(nombre);
    g["dias_semana"] = json::toJson(dias);
    return g;
}

// Wraps the entries in a successful reply. Bool, int and text keep their own JSON type, and an
// invalid QVariant adds an entry with no "presente" key at all, so strictness about types can be
// tested.
json::Object academico(const QList<QVariant> &presentes)
{
    json::Array list;
    for (const QVariant &v : presentes) {
        json::Object e;
        // The stored type is asked for first because QVariant::toBool() turns 1 and "true" into
        // true, which would make the loosely typed entries look like real booleans.
        if (v.metaType().id() == QMetaType::Bool)
            e["presente"] = v.toBool();
        else if (v.metaType().id() == QMetaType::Int)
            e["presente"] = v.toInt();
        else if (v.isValid())
            e["presente"] = json::toJson(v.toString());
        list.push_back(e);
    }
    json::Object a;
    a["ok"] = true;
    a["asistencias"] = list;
    return a;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without the ending. The class has no members, so no test depends on another.
class TestPortalInicio : public QObject {
    Q_OBJECT

private slots:
    void horaInicio_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<int>("hora"); // -1: none
        QTest::newRow("afternoon") << "Sábados 2-4" << 14;
        QTest::newRow("spaces around the en dash") << "Martes 9 – 11" << 9;
        QTest::newRow("en dash, no spaces") << "Lunes 8–10" << 8;
        // The border between the halves of the day: 7 becomes 7 + 12 = 19, while the 8 and 9 of
        // the rows above stay morning hours.
        QTest::newRow("seven is afternoon") << "Jueves 7-9" << 19;
        QTest::newRow("six is afternoon too") << "Jueves 6-8" << 18;
        QTest::newRow("21 is the last") << "Noche 21-23" << 21;
        QTest::newRow("22 is none") << "Noche 22-24" << -1;
        QTest::newRow("0 is none") << "Madrugada 0-2" << -1;
        QTest::newRow("no hours") << "Teens Runway" << -1;
        // The hyphen after 2025 is followed by a letter, so it starts no range; 3-5 is the first
        // one and gives 3 + 12 = 15.
        QTest::newRow("a year before the hours") << "Grupo 2025-B 3-5" << 15;
        // Of 123 the digits 23 are read, which is past 21, so there is no hour. Reading just the 3
        // would wrongly give 15.
        QTest::newRow("three digits take the last two") << "Sala 123-4" << -1;
        // Arabic-Indic digits, which QChar::isDigit() accepts; here only 0 to 9 may count.
        QTest::newRow("other digits do not count") << "Grupo ٣-٥" << -1;
    }
    void horaInicio()
    {
        QFETCH(QString, nombre);
        QFETCH(int, hora);
        const auto h = portal::detail::horaInicio(nombre);
        // No valid start is negative, so -1 can stand for the empty optional in a plain int
        // column.
        QCOMPARE(h.value_or(-1), hora);
    }

    void proximaClase_data()
    {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<QString>("dias");
        QTest::addColumn<QDateTime>("ahora");
        QTest::addColumn<QString>("etiqueta");
        QTest::addColumn<QString>("cuenta");
        // 2026-03-07 is a Saturday, 2026-03-03 a Tuesday.
        const QDate sabado(2026, 3, 7);
        // 15:10 is 70 minutes after the start. A class stays the next one while it is under way,
        // instead of giving way to the following week.
        QTest::newRow("saturday class under way")
            << "Sábados 2-4"
            << "Sábado" << QDateTime(sabado, QTime(15, 10)) << "Sábado 7 de marzo · 2:00 PM"
            << "¡Es ahora! Tu clase está en curso";
        // The two hours end exactly at 16:00, so this instant already belongs to next week: 7 days
        // less 2 hours is 6 days and 22 hours.
        QTest::newRow("two hours after the start: next week")
            << "Sábados 2-4"
            << "Sábado" << QDateTime(sabado, QTime(16, 0)) << "Sábado 14 de marzo · 2:00 PM"
            << "Faltan 6 días y 22 h";
        // Without an hour the label drops its time part and the countdown can only speak of the
        // day.
        QTest::newRow("no hour in the name, meeting today")
            << "Teens Runway"
            << "Sábado" << QDateTime(sabado, QTime(9, 0)) << "Sábado 7 de marzo"
            << "¡Es hoy!";
        // The weekday comes from dias_semana, not from the "Martes" in the name. From 20:00 to
        // 18:00 the next day is 22 hours, and under 24 hours the text uses its hours and minutes
        // form.
        QTest::newRow("tomorrow at 18:00, seen at 20:00")
            << "Martes 6-8"
            << "Domingo" << QDateTime(sabado, QTime(20, 0)) << "Domingo 8 de marzo · 6:00 PM"
            << "¡Es hoy! Faltan 22 h 0 min";
        QTest::newRow("under an hour")
            << "Martes 6-8"
            << "Sábado" << QDateTime(sabado, QTime(17, 35)) << "Sábado 7 de marzo · 6:00 PM"
            << "¡Es hoy! Faltan 25 minutos";
        // Exactly 24 hours already takes the form with days, with its zero hours written out.
        QTest::newRow("exactly one day")
            << "Martes 9 – 11"
            << "Domingo" << QDateTime(sabado, QTime(9, 0)) << "Domingo 8 de marzo · 9:00 AM"
            << "Faltan 1 día y 0 h";
        // Short day names without accents are understood, and the nearest of the listed days wins:
        // Saturday 9:00 to Monday 12:00 is 2 days and 3 hours. Hour 12 stays 12.
        QTest::newRow("noon is PM, 12-hour clock")
            << "Mediodía 12-2"
            << "lun, mie" << QDateTime(sabado, QTime(9, 0)) << "Lunes 9 de marzo · 12:00 PM"
            << "Faltan 2 días y 3 h";
        // With no hour the dates are subtracted, 10 - 7 = 3. Measuring from 10:00 to Tuesday's
        // midnight would give only 2 full days.
        QTest::newRow("days without hours count whole days")
            << "Grupo"
            << "Martes" << QDateTime(sabado, QTime(10, 0)) << "Martes 10 de marzo"
            << "Faltan 3 días";
        // An hour in the name is not enough: without a recognised weekday there is no class, so
        // the label is a dash and the countdown is empty.
        QTest::newRow("unknown days") << "Grupo 2-4"
                                      << "Festivos" << QDateTime(sabado, QTime(9, 0)) << "—"
                                      << "";
        QTest::newRow("no days") << "Grupo 2-4"
                                 << "" << QDateTime(sabado, QTime(9, 0)) << "—"
                                 << "";
        // The search crosses the year's end. Tuesday 11:00 to Monday 8:00 is 6 days less 3 hours,
        // hence 5 days and 21 hours.
        QTest::newRow("month names") << "Lunes 8-10"
                                     << "Lunes" << QDateTime(QDate(2026, 12, 29), QTime(11, 0))
                                     << "Lunes 4 de enero · 8:00 AM"
                                     << "Faltan 5 días y 21 h";
    }
    void proximaClase()
    {
        QFETCH(QString, nombre);
        QFETCH(QString, dias);
        QFETCH(QDateTime, ahora);
        QFETCH(QString, etiqueta);
        QFETCH(QString, cuenta);
        // The same "ahora" goes to the search and to the countdown; two different instants could
        // disagree about which class is next.
        const auto clase = portal::detail::proximaClase(grupo(nombre, dias), ahora);
        QCOMPARE(etiquetaFecha(clase), etiqueta);
        QCOMPARE(cuentaRegresiva(clase, ahora), cuenta);
    }

    void noGroupHasNoClass()
    {
        const QDateTime ahora(QDate(2026, 3, 7), QTime(9, 0));
        QVERIFY(!portal::detail::proximaClase(json::Object(), ahora));
        QCOMPARE(etiquetaFecha(std::nullopt), QString("—"));
        QCOMPARE(cuentaRegresiva(std::nullopt, ahora), QString());
    }

    void asistencia_data()
    {
        QTest::addColumn<QList<QVariant>>("entradas");
        QTest::addColumn<int>("pct");
        QTest::addColumn<int>("tono");
        QTest::addColumn<QString>("conteo");
        QTest::addColumn<QString>("racha");
        QTest::addColumn<QList<bool>>("puntos");
        // Entries come newest first. The streak counts from the front and stops at the first
        // absence, here after 2, while the dots run the other way, so the newest is rightmost.
        QTest::newRow("present, present, absent, present")
            << QList<QVariant>{true, true, false, true} << 75 << int(Tono::Oro) << "3 de 4"
            << "Racha de 2 clases seguidas" << QList<bool>{true, false, true, true};
        // A single attendance is not yet called a streak; the wording with a number starts at 2.
        QTest::newRow("one present") << QList<QVariant>{true} << 100 << int(Tono::Verde) << "1 de 1"
                                     << "Sigue asistiendo para crear racha" << QList<bool>{true};
        QTest::newRow("none") << QList<QVariant>{} << 0 << int(Tono::Rojo) << "0 de 0"
                              << "Aún no hay clases registradas" << QList<bool>{};
        // The number 1, the texts and the missing key all count as absences but stay in the total,
        // so 1 of 5 gives 20 %.
        QTest::newRow("only exactly true is present")
            << QList<QVariant>{1, QString("1"), QString("true"), QVariant(), true} << 20
            << int(Tono::Rojo) << "1 de 5"
            << "Sigue asistiendo para crear racha" << QList<bool>{true, false, false, false, false};
        QTest::newRow("eight of ten is green")
            << QList<QVariant>{true, true, true, true, true, true, true, true, false, false} << 80
            << int(Tono::Verde) << "8 de 10"
            << "Racha de 8 clases seguidas"
            << QList<bool>{false, false, true, true, true, true, true, true, true, true};
        QTest::newRow("half is gold, halves round up")
            << QList<QVariant>{false, true, false, true, false, true, false, true} << 50
            << int(Tono::Oro) << "4 de 8"
            << "Sigue asistiendo para crear racha"
            << QList<bool>{true, false, true, false, true, false, true, false};
        // The two oldest entries lose their dots but still count: 9 of 12 is 75 %. The absence in
        // second place ends the streak at 1.
        QTest::newRow("ten dots at most, the first rightmost")
            << QList<QVariant>{true, false, true, true, true,  true,
                               true, true,  true, true, false, false}
            << 75 << int(Tono::Oro) << "9 de 12"
            << "Sigue asistiendo para crear racha"
            << QList<bool>{true, true, true, true, true, true, true, true, false, true};
    }
    void asistencia()
    {
        QFETCH(QList<QVariant>, entradas);
        QFETCH(int, pct);
        QFETCH(int, tono);
        QFETCH(QString, conteo);
        QFETCH(QString, racha);
        QFETCH(QList<bool>, puntos);
        const ResumenAsistencia r = resumenAsistencia(academico(entradas));
        QCOMPARE(porcentaje(r.ratio), pct);
        QCOMPARE(int(r.tono), tono);
        QCOMPARE(QStringLiteral("%1 de %2").arg(r.presentes).arg(r.total), conteo);
        QCOMPARE(r.rachaTexto, racha);
        QCOMPARE(r.puntos, puntos);
    }

    // A failed reply, whether its list is missing or null, must read like an empty history and not
    // break the screen.
    void asistenciaMissingOrFailed()
    {
        json::Object fallo;
        fallo["ok"] = false;
        fallo["error"] = "Error de conexión";
        QCOMPARE(resumenAsistencia(fallo).total, 0);
        fallo["asistencias"] = nullptr;
        QCOMPARE(resumenAsistencia(fallo).rachaTexto, QString("Aún no hay clases registradas"));
    }

    void porcentajeRounding_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("pct");
        // 0.125 is exact in binary, so 12.5 is a true half; rounding halves to even would give 12.
        QTest::newRow("12.5 up") << 0.125 << 13;
        QTest::newRow("ten of eleven") << 10 / 11.0 << 91;
        QTest::newRow("two thirds") << 2 / 3.0 << 67;
        QTest::newRow("zero") << 0.0 << 0;
    }
    void porcentajeRounding()
    {
        QFETCH(double, share);
        QFETCH(int, pct);
        QCOMPARE(porcentaje(share), pct);
    }

    void completitud()
    {
        json::Object p;
        QCOMPARE(completitudPerfil(p), 0.0);
        // Filling from the profile's own key list keeps this part right when keys are added. The
        // 91 and 82 further down do depend on its length of eleven: 10/11 and 9/11.
        for (const char *k : kClavesPerfil)
            p[k] = "x";
        QCOMPARE(completitudPerfil(p), 1.0);
        // Numbers count by their text; blanks and null are empty.
        p["estatura"] = 1.74;
        p["peso"] = 60;
        QCOMPARE(completitudPerfil(p), 1.0);
        p["instagram"] = "   ";
        QCOMPARE(porcentaje(completitudPerfil(p)), 91);
        p["telefono"] = nullptr;
        QCOMPARE(porcentaje(completitudPerfil(p)), 82);
    }

    // Two digits are a minimum width, not a limit: 123 comes out whole.
    void numbering()
    {
        QCOMPARE(dosCifras(0), QString("00"));
        QCOMPARE(dosCifras(7), QString("07"));
        QCOMPARE(dosCifras(10), QString("10"));
        QCOMPARE(dosCifras(123), QString("123"));
    }

    // Both true and the number 1 mark the main photo, but the text "1" does not. This is looser
    // than attendance, where the number 1 is refused.
    void principal_data()
    {
        QTest::addColumn<QByteArray>("foto");
        QTest::addColumn<bool>("principal");
        QTest::newRow("true") << QByteArray(R"({"es_principal":true})") << true;
        QTest::newRow("1") << QByteArray(R"({"es_principal":1})") << true;
        QTest::newRow("text 1") << QByteArray(R"({"es_principal":"1"})") << false;
        QTest::newRow("0") << QByteArray(R"({"es_principal":0})") << false;
        QTest::newRow("missing") << QByteArray("{\"url\":\"https://x.test/a.jpg\"}") << false;
    }
    void principal()
    {
        QFETCH(QByteArray, foto);
        QFETCH(bool, principal);
        QCOMPARE(esPrincipal(*json::parseObject(foto)), principal);
    }

    // The rows fit one column for each started 274 of width: 548 is exactly 2 × 274, and one more
    // opens a third. Even the narrowest width keeps one column.
    void galleryColumns_data()
    {
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("columns");
        QTest::newRow("548") << 548 << 2;
        QTest::newRow("549") << 549 << 3;
        QTest::newRow("tiny") << 10 << 1;
        QTest::newRow("274") << 274 << 1;
        QTest::newRow("275") << 275 << 2;
    }
    void galleryColumns()
    {
        QFETCH(int, inner);
        QFETCH(int, columns);
        QCOMPARE(portal::GaleriaBrutalista::columnasPara(inner), columns);
    }
};

// The class declares Q_OBJECT inside a .cpp, so moc's output has to be included here, after the
// class definition.
BRIVANA_TEST_MAIN(TestPortalInicio)
#include "tst_portal_inicio.moc"
