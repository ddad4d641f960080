/*
 * Turns free text into weekday names, puts such names in week order, and tests a date against
 * them. Parsing folds case and accents in both the text and the names of kDiasSemana, but returns
 * the list's own spellings, which the formatter and the date test then compare exactly.
 */
#include "utils/dias_semana.h"

#include <QDate>
#include <QRegularExpression>

#include <array>
#include <utility>

namespace brivana {

namespace {

QString _stripAccents(QString s)
{
    static const std::array<std::pair<QChar, QChar>, 12> kTable = {{
        {u'á', u'a'},
        {u'é', u'e'},
        {u'í', u'i'},
        {u'ó', u'o'},
        {u'ú', u'u'},
        {u'Á', u'A'},
        {u'É', u'E'},
        {u'Í', u'I'},
        {u'Ó', u'O'},
        {u'Ú', u'U'},
        {u'ñ', u'n'},
        {u'Ñ', u'N'},
    }};
    for (const auto &[from, to] : kTable)
        s.replace(from, to);
    return s;
}

// Keeps a day named both in full and by abbreviation, as in "Lunes (lun)", from being listed
// twice.
void addOnce(QStringList &dias, const QString &dia)
{
    if (!dias.contains(dia))
        dias.append(dia);
}

// "yyyy-MM-dd", alone or followed by a time (and an optional zone).
const QRegularExpression &isoDate()
{
    // The whole text must fit: "2024-05-06T18:30Z" matches, "2024-05-06 tarde" does not. Unlike $,
    // \z also refuses a trailing newline.
    static const QRegularExpression re(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2}))"
        R"((?:[T ]\d{2}:\d{2}(?::\d{2}(?:[.,]\d+)?)?(?:Z|[+-]\d{2}(?::?\d{2})?)?)?\z)"));
    return re;
}

} // namespace

QStringList parseDiasSemana(const std::optional<QString> &texto)
{
    QStringList dias;
    if (!texto)
        return dias;
    const QString plano = _stripAccents(texto->toLower());

    // A substring search, so the plural "sábados" still finds its day.
    for (const QString &dia : kDiasSemana)
        if (plano.contains(_stripAccents(dia.toLower())))
            addOnce(dias, dia);

    // Whole words only, so "mar" does not match inside "martes" or "marzo".
    static const std::array<std::pair<QRegularExpression, int>, 7> kAbreviaturas = [] {
        // Written without accents because they are matched against the folded text, and in the
        // order of kDiasSemana, whose index each one carries.
        const char *abbr[] = {"lun", "mar", "mie", "jue", "vie", "sab", "dom"};
        std::array<std::pair<QRegularExpression, int>, 7> out;
        for (int i = 0; i < 7; ++i)
            out[i] = {QRegularExpression(QStringLiteral("\\b%1\\b").arg(QLatin1String(abbr[i])),
                                         QRegularExpression::UseUnicodePropertiesOption),
                      i};
        return out;
    }();
    for (const auto &[re, indice] : kAbreviaturas)
        if (re.match(plano).hasMatch())
            addOnce(dias, kDiasSemana[indice]);
    return dias;
}

QString formatDiasSemana(const QStringList &dias)
{
    QStringList ordenados;
    for (const QString &dia : kDiasSemana)
        if (dias.contains(dia))
            ordenados.append(dia);
    return ordenados.join(QStringLiteral(", "));
}

bool fechaCoincideConDias(const QString &fecha, const QStringList &dias)
{
    if (dias.isEmpty())
        return true;
    const auto m = isoDate().match(fecha);
    if (!m.hasMatch())
        return true;
    // The weekday of the date as written; a zone suffix does not move it.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // The pattern checks only digits, so "2024-02-31" gets this far and is accepted just as
    // unreadable text is.
    if (!date.isValid())
        return true;
    // dayOfWeek() runs from 1 (Monday) to 7, the list from 0: 2024-05-06, a Monday, gives index 0,
    // "Lunes".
    return dias.contains(kDiasSemana[date.dayOfWeek() - 1]);
}

} // namespace brivana
