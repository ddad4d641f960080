// What staff and portal users type into a person's record: option matching, age,
// social links, e-mail, weight and height.

#include "support/test_main.h"

#include "utils/persona_opciones.h"

#include <optional>

using namespace brivana;

// The data rows carry their cells through Qt's meta-type system, which has to know a type before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Ends in a slash because a bare handle is appended to it as it stands.
const QString kInstagram = QStringLiteral("https://www.instagram.com/");
}

// Qt Test runs a slot once for each row that its _data twin adds. QFETCH finds a cell by the
// variable's name, so the names in addColumn and QFETCH must stay the same.
class TestPersonaOpciones : public QObject {
    Q_OBJECT

private slots:
    // Two texts match when they are equal after trimming and folding case, accents and ñ, or when
    // one is the other plus a single "s". The answer is the option as the list spells it, not as
    // the user typed it.
    void matchOpcion_data()
    {
        QTest::addColumn<QStringList>("opciones");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<std::optional<QString>>("esperado");
        const auto none = std::optional<QString>();
        // "azul" plus "s" gives "azuls", not "azules", so plurals in -es find nothing in either
        // direction.
        QTest::newRow("singular value, plural options")
            << QStringList{u"Azules"_qs, u"Verdes"_qs} << u"azul "_qs << none;
        QTest::newRow("plural value, singular options")
            << QStringList{u"Azul"_qs, u"Verde"_qs} << u"AZULES"_qs << none;
        QTest::newRow("value plus s")
            << QStringList{u"Azul"_qs, u"Verdes"_qs} << u"verde"_qs << std::optional(u"Verdes"_qs);
        QTest::newRow("option plus s")
            << QStringList{u"Café"_qs, u"Negro"_qs} << u"Negros"_qs << std::optional(u"Negro"_qs);
        QTest::newRow("accents and ñ folded")
            << QStringList{u"Castaño"_qs} << u"castano"_qs << std::optional(u"Castaño"_qs);
        QTest::newRow("value accented, trimmed, any case")
            << QStringList{u"Marron"_qs} << u"  MARRÓN "_qs << std::optional(u"Marron"_qs);
        // PersonasFiltro::norm does turn ü into u, so the two foldings are not interchangeable.
        QTest::newRow("ü is not folded") << QStringList{u"Pinguino"_qs} << u"pingüino"_qs << none;
        QTest::newRow("first match wins")
            << QStringList{u"Gris"_qs, u"gris"_qs} << u"GRIS"_qs << std::optional(u"Gris"_qs);
        // The empty option would equal the trimmed value, so a blank value has to be turned down
        // before the options are compared.
        QTest::newRow("blank value") << QStringList{u""_qs, u"Otro"_qs} << u"   "_qs << none;
        QTest::newRow("no options") << QStringList() << u"azul"_qs << none;
    }
    void matchOpcion()
    {
        QFETCH(QStringList, opciones);
        QFETCH(QString, valor);
        QFETCH(std::optional<QString>, esperado);
        // The qualifier is needed: inside the class the plain name finds this slot and hides the
        // function under test. The same goes for normalizarRed below.
        const auto r = brivana::matchOpcion(opciones, valor);
        // QCOMPARE leaves the slot on failure, so the dereference below is reached only when both
        // sides agree on having a value.
        QCOMPARE(r.has_value(), esperado.has_value());
        if (esperado)
            QCOMPARE(*r, *esperado);
    }

    // Age is the number of completed years on the day passed in, so the rows do not depend on the
    // clock, and a minor is anyone below 18.
    void edad_data()
    {
        QTest::addColumn<QDate>("nacimiento");
        QTest::addColumn<QDate>("hoy");
        QTest::addColumn<int>("edad");
        QTest::addColumn<bool>("menor");
        QTest::newRow("18th birthday today")
            << QDate(2006, 6, 15) << QDate(2024, 6, 15) << 18 << false;
        QTest::newRow("18th birthday tomorrow")
            << QDate(2006, 6, 16) << QDate(2024, 6, 15) << 17 << true;
        QTest::newRow("birthday month still ahead")
            << QDate(2006, 7, 1) << QDate(2024, 6, 30) << 17 << true;
        QTest::newRow("birthday month passed")
            << QDate(2006, 5, 31) << QDate(2024, 6, 1) << 18 << false;
        // On 28 February 2022 the 29th is not reached yet: 2022 - 2004 - 1 = 17. The birthday
        // counts from 1 March.
        QTest::newRow("29 Feb, 28 Feb of a common year")
            << QDate(2004, 2, 29) << QDate(2022, 2, 28) << 17 << true;
        QTest::newRow("29 Feb, 1 Mar of a common year")
            << QDate(2004, 2, 29) << QDate(2022, 3, 1) << 18 << false;
        QTest::newRow("29 Feb, 29 Feb of a leap year")
            << QDate(2004, 2, 29) << QDate(2024, 2, 29) << 20 << false;
        QTest::newRow("born today") << QDate(2024, 6, 15) << QDate(2024, 6, 15) << 0 << true;
        // An unknown birth date gives age 0 and therefore a minor, the stricter of the two
        // answers.
        QTest::newRow("invalid birth date") << QDate() << QDate(2024, 6, 15) << 0 << true;
    }
    void edad()
    {
        QFETCH(QDate, nacimiento);
        QFETCH(QDate, hoy);
        QFETCH(int, edad);
        QFETCH(bool, menor);
        QCOMPARE(edadDe(nacimiento, hoy), edad);
        QCOMPARE(esMenorDeEdad(nacimiento, hoy), menor);
    }

    void normalizarRed_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("handle with @ and inner space")
            << u" @ana maria "_qs << kInstagram + u"anamaria"_qs;
        // A dot alone does not make an address, or handles such as this one would lose the base.
        QTest::newRow("plain handle") << u"ana.maria"_qs << kInstagram + u"ana.maria"_qs;
        QTest::newRow("www") << u"www.instagram.com/ana"_qs << u"https://www.instagram.com/ana"_qs;
        // The @ stays here, since it is dropped from handles only.
        QTest::newRow(".co/ without scheme")
            << u"tiktok.co/@ana"_qs << u"https://tiktok.co/@ana"_qs;
        QTest::newRow(".com/ without scheme")
            << u"instagram.com/ana"_qs << u"https://instagram.com/ana"_qs;
        QTest::newRow("https kept") << u"  https://x.com/ana "_qs << u"https://x.com/ana"_qs;
        QTest::newRow("http kept") << u"http://ejemplo.org/a b"_qs << u"http://ejemplo.org/a b"_qs;
        // Blank input must not come out as the bare base address.
        QTest::newRow("blanks only") << u"   "_qs << QString();
    }
    void normalizarRed()
    {
        QFETCH(QString, texto);
        QFETCH(QString, esperado);
        QCOMPARE(brivana::normalizarRed(texto, kInstagram), esperado);
    }

    // After trimming, a valid text has one @, no blank inside, and a dot after the @ with
    // something on both sides of it.
    void correo_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("valido");
        QTest::newRow("plain") << u"ana@agencia.co"_qs << true;
        QTest::newRow("surrounding blanks") << u"  ana@agencia.co \t"_qs << true;
        QTest::newRow("subdomain") << u"a.b@mail.agencia.co"_qs << true;
        QTest::newRow("no dot after @") << u"ana@agencia"_qs << false;
        QTest::newRow("dot only before @") << u"ana.m@agencia"_qs << false;
        QTest::newRow("nothing after the dot") << u"ana@agencia."_qs << false;
        QTest::newRow("nothing before the dot") << u"ana@.co"_qs << false;
        QTest::newRow("two @") << u"ana@b@agencia.co"_qs << false;
        QTest::newRow("inner space") << u"ana maria@agencia.co"_qs << false;
        // Blank is meant in the Unicode sense; a test for the ASCII space alone would let this
        // through.
        QTest::newRow("inner no-break space") << u"ana\u00a0m@agencia.co"_qs << false;
        QTest::newRow("inner newline") << u"ana@agencia.co\nx@y.z"_qs << false;
        QTest::newRow("empty") << QString() << false;
    }
    void correo()
    {
        QFETCH(QString, texto);
        QFETCH(bool, valido);
        QCOMPARE(esCorreoValido(texto), valido);
    }

    // A comma is read as a decimal point. A whole number is written without decimals, any other
    // number keeps its typed digits, and a text that is no number comes back trimmed.
    void peso_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("whole with comma") << u"72,0"_qs << u"72"_qs;
        QTest::newRow("decimal comma") << u"72,5"_qs << u"72.5"_qs;
        QTest::newRow("trailing zero kept") << u"72,50"_qs << u"72.50"_qs;
        QTest::newRow("not a number") << u"abc"_qs << u"abc"_qs;
        // "7.2.5" does not parse, so the answer is the original text and not the copy with its
        // commas replaced.
        QTest::newRow("not a number keeps its commas") << u" 7,2,5 "_qs << u"7,2,5"_qs;
        QTest::newRow("exponent, blanks") << u" 1e2 "_qs << u"100"_qs;
        QTest::newRow("plain integer") << u"60"_qs << u"60"_qs;
        QTest::newRow("point without decimals") << u"60."_qs << u"60"_qs;
        QTest::newRow("leading point") << u".5"_qs << u".5"_qs;
        QTest::newRow("negative zero") << u"-0"_qs << u"0"_qs;
        QTest::newRow("overflowing exponent") << u"1e999"_qs << u"1e999"_qs;
        // 1e20 exceeds the 64-bit integer range, about 9.2e18, so the whole number cannot be
        // written by way of a qint64.
        QTest::newRow("beyond 64 bits") << u"1e20"_qs << u"100000000000000000000"_qs;
        QTest::newRow("with unit") << u"72 kg"_qs << u"72 kg"_qs;
        QTest::newRow("blank") << u"  "_qs << QString();
    }
    void peso()
    {
        QFETCH(QString, texto);
        QFETCH(QString, esperado);
        QCOMPARE(formatPeso(texto), esperado);
    }

    // A number of 50 or more typed without a separator is centimetres and is divided by 100; any
    // other number is taken as metres. Both are written with two decimals.
    void estatura_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("centimetres") << u"174"_qs << u"1.74"_qs;
        QTest::newRow("below 50 stays") << u"45"_qs << u"45.00"_qs;
        QTest::newRow("50 is centimetres") << u"50"_qs << u"0.50"_qs;
        QTest::newRow("decimal comma") << u"1,7"_qs << u"1.70"_qs;
        QTest::newRow("separator means metres") << u"170.0"_qs << u"170.00"_qs;
        // The double nearest to 1.005 lies slightly below it, so it rounds down. 0.125 is exact in
        // binary and shows that a true half goes up.
        QTest::newRow("nearest double below 1.005") << u"1.005"_qs << u"1.00"_qs;
        QTest::newRow("exact half rounds up") << u"0.125"_qs << u"0.13"_qs;
        QTest::newRow("blanks") << u" 1.8 "_qs << u"1.80"_qs;
        // "1.7e2" and "17e1" are both 170, but only the first has a separator, so it stays 170
        // metres while the second becomes 1.70.
        QTest::newRow("separator and exponent") << u"1.7e2"_qs << u"170.00"_qs;
        QTest::newRow("exponent, no separator") << u"17e1"_qs << u"1.70"_qs;
        QTest::newRow("not a number") << u" alto "_qs << u"alto"_qs;
        QTest::newRow("two separators") << u"1,70,5"_qs << u"1,70,5"_qs;
        QTest::newRow("blank") << QString() << QString();
    }
    void estatura()
    {
        QFETCH(QString, texto);
        QFETCH(QString, esperado);
        QCOMPARE(formatEstatura(texto), esperado);
    }
};

// A Q_OBJECT class declared in a .cpp needs its moc output included after the class, as the next
// line does.
BRIVANA_TEST_MAIN(TestPersonaOpciones)
#include "tst_persona_opciones.moc"
