/*
 * Turns grade texts into numbers and those into means, one-decimal texts and colours, and groups
 * grade records by semester or by student. Two readings of a grade exist side by side: leerNota
 * drops what it can't read from a mean, while leerNotaResumen counts it as 0. The resumenes()
 * overloads feed one shared grouping, resumir(), whose Resumen objects then work out their means
 * on request. Nothing is kept between calls apart from constant tables and patterns.
 */
#include "screens/grupos/notas_reglas.h"

#include "services/form_encoding.h"
#include "theme/app_theme.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace brivana::notas {

const std::array<Area, 3> &areas()
{
    static const std::array<Area, 3> kAreas{{
        {"cognitivo", QStringLiteral("Cognitivo"), QLatin1Char('C')},
        {"procedimental", QStringLiteral("Procedimental"), QLatin1Char('P')},
        {"actitudinal", QStringLiteral("Actitudinal"), QLatin1Char('A')},
    }};
    return kAreas;
}

namespace {

std::optional<double> leerDecimal(const QString &t)
{
    static const QRegularExpression kDecimal(
        QStringLiteral("^[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)$"));
    if (!kDecimal.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A run of digits too long for a double passes the pattern, so overflow is caught here.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::optional<double> leerNota(const QString &texto)
{
    QString t = texto.trimmed();
    // "3,5" becomes "3.5" and reads as 3.5; "1,234.5" ends up with two points and gives none.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return leerDecimal(t);
}

double leerNotaResumen(const QString &texto)
{
    return leerDecimal(texto.trimmed()).value_or(0);
}

std::optional<qint64> leerEntero(const QString &texto)
{
    static const QRegularExpression kEntero(QStringLiteral("^[+-]?[0-9]+$"));
    const QString t = texto.trimmed();
    if (!kEntero.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits beyond the range of qint64 match the pattern but fail here, giving none instead of a
    // wrapped number.
    const qint64 v = t.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> promedio(const QList<double> &valores)
{
    if (valores.isEmpty())
        return std::nullopt;
    double suma = 0;
    for (double v : valores)
        suma += v;
    return suma / static_cast<double>(valores.size());
}

std::optional<double> promedio(const QStringList &textos)
{
    // Texts that don't read are left out of the count as well as the sum: "4", "" and "3,0" give
    // 3.5, not 2.3.
    QList<double> valores;
    for (const QString &t : textos)
        if (const auto v = leerNota(t))
            valores.append(*v);
    return promedio(valores);
}

// Area means of 4.0, none and 3.0 give 3.5, however many grades stand behind each.
std::optional<double> promedioDeAreas(const QList<std::optional<double>> &medias)
{
    QList<double> valores;
    for (const auto &m : medias)
        if (m)
            valores.append(*m);
    return promedio(valores);
}

namespace {

// Tenths, halves away from zero; the slack takes up the binary error of a decimal half
// (3.35 is stored as 3.34999…).
double redondeoDecimal(double valor)
{
    // Rounding works on the magnitude and puts the sign back afterwards, so halves move away from
    // zero on both sides: 3.25 gives 32.5 + 0.5, floor 33, so 3.3, and -3.25 gives -3.3.
    const double r = std::floor(std::fabs(valor) * 10.0 + 0.5 + 1e-9) / 10.0;
    return valor < 0 ? -r : r;
}

} // namespace

QString unDecimal(double valor)
{
    const double r = redondeoDecimal(valor);
    // A small negative such as -0.04 rounds to negative zero, which would print as "-0.0";
    // comparing with 0 swaps in a plain zero.
    return QString::number(r == 0 ? 0.0 : r, 'f', 1);
}

QColor colorNota(double valor)
{
    if (valor >= 3.5)
        return QColor::fromRgba(AppColors::success);
    if (valor >= 3.0)
        return QColor::fromRgba(AppColors::warning);
    return QColor::fromRgba(AppColors::error);
}

PorSemestre porSemestre(const json::Array &notas)
{
    PorSemestre out;
    for (const auto &n : json::objectsOf(notas)) {
        const qint64 semestre = leerEntero(json::text(n, "semestre")).value_or(1);
        const qint64 item = leerEntero(json::text(n, "item")).value_or(1);
        out[semestre][json::text(n, "area")][item] = json::text(n, "nota");
    }
    return out;
}

QMap<QString, Items> notasDeRespuesta(const json::Object &notas)
{
    QMap<QString, Items> out;
    for (const auto &area : areas()) {
        Items items;
        const auto *v = notas.if_contains(area.clave);
        // An area that is absent or isn't an object still gets an empty entry, so the result has
        // all three area keys.
        if (v && v->is_object()) {
            for (const auto &kv : v->get_object())
                items[leerEntero(json::toQString(kv.key())).value_or(0)] = json::text(kv.value());
        }
        out[QString::fromLatin1(area.clave)] = items;
    }
    return out;
}

QByteArray cuerpoGuardar(qint64 estudianteId, qint64 semestre, const QString &csrf,
                         const QMap<QString, QStringList> &campos)
{
    QByteArrayList pares;
    pares << "estudiante_id=" + QByteArray::number(estudianteId)
          << "semestre=" + QByteArray::number(semestre) << "csrf=" + form::queryEscape(csrf);
    for (const auto &area : areas()) {
        const QStringList textos = campos.value(QString::fromLatin1(area.clave));
        for (int item = 1; item <= 4; ++item) {
            const QString clave =
                QStringLiteral("n[%1][%2]").arg(QString::fromLatin1(area.clave)).arg(item);
            // Item 1 is at index 0 of the area's list. value() yields an empty text for a short
            // list or a missing area, so all twelve fields are sent whatever campos holds.
            pares << form::queryEscape(clave) + '=' +
                         form::queryEscape(textos.value(item - 1).trimmed());
        }
    }
    return pares.join('&');
}

namespace {

QList<double> valoresDe(const QMap<qint64, double> &items)
{
    return items.values();
}

} // namespace

// Every grade weighs the same, not every semester: 4 and 4 in one semester with 1 in another give
// 3.0, where a mean of semester means would give 2.5.
std::optional<double> Resumen::media() const
{
    QList<double> todos;
    for (const auto &sem : notas)
        for (const auto &area : sem)
            todos.append(valoresDe(area));
    return promedio(todos);
}

std::optional<double> Resumen::mediaSemestre(qint64 semestre) const
{
    QList<double> todos;
    for (const auto &area : notas.value(semestre))
        todos.append(valoresDe(area));
    return promedio(todos);
}

std::optional<double> Resumen::mediaArea(qint64 semestre, const QString &area) const
{
    // value() returns an empty map for an unknown semester or area, which promedio turns into none
    // without adding an entry to notas.
    return promedio(valoresDe(notas.value(semestre).value(area)));
}

namespace {

// each is called with a function and must pass it every record in turn, which lets both
// resumenes() overloads share this grouping whatever container they hold.
template <typename Each> QList<Resumen> resumir(Each each)
{
    QList<Resumen> out;
    // Holds positions in out, not pointers, since appending may move the elements. They stop being
    // valid once out is sorted.
    QHash<QString, qsizetype> indice;
    each([&](const json::Object &n) {
        const QString clave = json::text(n, "estudiante_id");
        const QString area = json::text(n, "area");
        if (clave.isEmpty() || area.isEmpty())
            return;
        const qint64 semestre = leerEntero(json::text(n, "semestre")).value_or(1);
        const qint64 item = leerEntero(json::text(n, "item")).value_or(1);
        auto it = indice.constFind(clave);
        if (it == indice.constEnd()) {
            it = indice.insert(clave, out.size());
            Resumen r;
            r.clave = clave;
            out.append(r);
        }
        Resumen &r = out[*it];
        if (!r.semestres.contains(semestre))
            r.semestres.append(semestre);
        // An unreadable grade is stored as 0 and pulls the means down: 4.0 and an empty text
        // average 2.0. A repeated semester, area and item overwrites the earlier grade.
        r.notas[semestre][area][item] = leerNotaResumen(json::text(n, "nota"));
        const auto *nombre = n.if_contains("estudiante_nombre");
        // Set again on each record, so the student's last one decides the name; an absent or null
        // name falls back to the key.
        r.nombre = nombre && !nombre->is_null() ? json::text(*nombre) : clave;
        r.numero = leerEntero(clave).value_or(0);
    });
    // The sort is stable, so students with equal names stay in the order they were first met.
    std::stable_sort(out.begin(), out.end(), [](const Resumen &a, const Resumen &b) {
        return QString::compare(a.nombre, b.nombre, Qt::CaseSensitive) < 0;
    });
    return out;
}

} // namespace

QList<Resumen> resumenes(const QList<json::Object> &notas)
{
    return resumir([&](const auto &f) {
        for (const auto &n : notas)
            f(n);
    });
}

QList<Resumen> resumenes(const json::Array &notas)
{
    return resumir([&](const auto &f) {
        for (const auto &v : notas)
            if (v.is_object())
                f(v.get_object());
    });
}

} // namespace brivana::notas
