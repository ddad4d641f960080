/*
 * Folds, checks and reformats text typed into a person's record, and works out ages. Both number
 * formatters trim the text, turn commas into points and pass it through one strict decimal reader.
 * When that refuses the text, they hand it back trimmed, so the caller gets no separate sign of
 * failure.
 */
#include "utils/persona_opciones.h"

#include <QRegularExpression>

#include <cmath>

namespace brivana {

namespace {

QString _plano(const QString &s)
{
    // Lowering comes first, so the replacements need only small letters: "Á" is already "á" by
    // then.
    QString out = s.toLower().trimmed();
    out.replace(u'á', u'a');
    out.replace(u'é', u'e');
    out.replace(u'í', u'i');
    out.replace(u'ó', u'o');
    out.replace(u'ú', u'u');
    out.replace(u'ñ', u'n');
    return out;
}

// A decimal number: optional sign, digits with at most one point, optional exponent.
// Infinite results (1e999) are not numbers a person's record can hold.
std::optional<double> leerDecimal(const QString &s)
{
    static const QRegularExpression re(
        QStringLiteral(R"(^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$)"));
    if (!re.match(s).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double n = s.toDouble(&ok);
    if (!ok || !std::isfinite(n))
        return std::nullopt;
    return n;
}

} // namespace

std::optional<QString> matchOpcion(const QStringList &opciones, const QString &valor)
{
    const QString v = _plano(valor);
    if (v.isEmpty())
        return std::nullopt;
    const QString vs = v + u's';
    for (const QString &opcion : opciones) {
        const QString o = _plano(opcion);
        // The final "s" may be on either side: "diestro" finds the option "Diestros", and
        // "diestros" finds "Diestro". The first option that fits wins.
        if (o == v || o == vs || o + u's' == v)
            return opcion;
    }
    return std::nullopt;
}

int edadDe(const QDate &nacimiento, const QDate &hoy)
{
    if (!nacimiento.isValid() || !hoy.isValid())
        return 0;
    int edad = hoy.year() - nacimiento.year();
    // The difference in years counts this year's birthday, so one is taken off until it comes:
    // born 2010-09-15, on 2024-09-14 the result is 14 - 1 = 13.
    if (hoy.month() < nacimiento.month() ||
        (hoy.month() == nacimiento.month() && hoy.day() < nacimiento.day()))
        --edad;
    return edad;
}

bool esMenorDeEdad(const QDate &nacimiento, const QDate &hoy)
{
    // An invalid date has age 0 and therefore counts as a minor.
    return edadDe(nacimiento, hoy) < 18;
}

QString normalizarRed(const QString &texto, const QString &prefijo)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return QString();
    if (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")))
        return t;
    // An address without a scheme is recognised by these marks alone; other text is taken as a
    // handle and goes after prefijo.
    if (t.startsWith(QLatin1String("www.")) || t.contains(QLatin1String(".com/")) ||
        t.contains(QLatin1String(".co/")))
        return QStringLiteral("https://") + t;
    QString handle = t;
    handle.remove(u'@');
    handle.remove(u' ');
    return prefijo + handle;
}

bool esCorreoValido(const QString &texto)
{
    static const QRegularExpression re(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re.match(texto.trimmed()).hasMatch();
}

QString formatPeso(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return QString();
    QString punto = t;
    punto.replace(u',', u'.');
    const auto n = leerDecimal(punto);
    if (!n)
        return t;
    // Fractions keep the digits as typed: "72,50" gives "72.50", while "70.0" goes on to become
    // "70".
    if (*n != std::floor(*n))
        return punto;
    // Whole numbers beyond 64 bits still print all their digits.
    constexpr double kLimite = 9223372036854775808.0; // 2^63
    // Converting a double outside the range of qint64 is undefined, so the cast is made only below
    // this limit.
    if (std::fabs(*n) < kLimite)
        return QString::number(static_cast<qint64>(*n));
    return QString::number(*n, 'f', 0);
}

QString formatEstatura(const QString &texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return QString();
    // A separator marks the number as metres whatever its size: "175" becomes "1.75", and "1,8"
    // becomes "1.80".
    const bool conSeparador = t.contains(u',') || t.contains(u'.');
    QString punto = t;
    punto.replace(u',', u'.');
    const auto n = leerDecimal(punto);
    if (!n)
        return t;
    double metros = *n;
    // A plain number this large is a height typed in centimetres.
    if (!conSeparador && metros >= 50)
        metros /= 100;
    // Fixed notation rounds from the exact binary value: 1.005 is just below and gives 1.00.
    return QString::number(metros, 'f', 2);
}

} // namespace brivana
