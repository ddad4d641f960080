/*
 * Turns a casting's JSON record into what the screens need, and the form's contents back into
 * request fields. Tarjeta::de and filasDetalle build display text and leave out parts that are
 * empty. Indice prepares one entry per casting in parallel vectors, so that filtrar() can answer a
 * tab and a query with list positions without reading the JSON again. The option functions and
 * camposGuardar work as a pair around the form, so that a stored state or type outside the fixed
 * choices survives an edit.
 */
#include "screens/castings/casting_record.h"

#include "screens/castings/casting_card.h"

#include "theme/app_theme.h"

namespace brivana::casting {

namespace {

QString texto(const CastingRecord &c, std::string_view key)
{
    return json::text(c, key);
}

// Finds the stored value or appends it: "Abonado" is not among the three states, so it becomes the
// fourth value and `elegido` is 3. An empty value is not appended and leaves `elegido` at -1.
Opciones opciones(const QStringList &lista, const QString &guardado)
{
    Opciones o{lista, int(lista.indexOf(guardado))};
    if (o.elegido < 0 && !guardado.isEmpty()) {
        o.valores.append(guardado);
        o.elegido = int(o.valores.size()) - 1;
    }
    return o;
}

} // namespace

QString capitalize(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

// The default covers a missing or null field; an empty string is not replaced here, but in
// opcionesEstado.
QString estadoDe(const CastingRecord &c)
{
    const auto *v = c.if_contains("estado");
    return v && !v->is_null() ? json::text(*v) : QStringLiteral("borrador");
}

// Takes the raw state, not the capitalised one: "publicado" matches, while "Publicado" would fall
// through to the warning colour, as "borrador" and unknown states do.
QColor colorEstado(const QString &estado)
{
    if (estado == QLatin1String("Completado") || estado == QLatin1String("publicado"))
        return QColor::fromRgba(AppColors::success);
    if (estado == QLatin1String("Abonado"))
        return QColor::fromRgba(AppColors::info);
    if (estado == QLatin1String("cerrado"))
        return QColor::fromRgba(AppColors::error);
    return QColor::fromRgba(AppColors::warning);
}

Tarjeta Tarjeta::de(const CastingRecord &c)
{
    Tarjeta t;
    const auto *titulo = c.if_contains("titulo");
    // The dash stands in for a missing or null title; an empty title stays empty.
    t.titulo = titulo && !titulo->is_null() ? json::text(*titulo) : QStringLiteral("—");
    const QString estado = estadoDe(c);
    t.estado = capitalize(estado);
    t.color = colorEstado(estado);

    const QString fecha = texto(c, "fecha_casting");
    const QString desde = texto(c, "hora_desde");
    const QString hasta = texto(c, "hora_hasta");
    // Each part needs the one before it: date, start and end give "2025-03-01 · 10:00 - 12:00", an
    // end without a start is dropped, and without a date there is no line at all.
    if (!fecha.isEmpty()) {
        QString s = fecha;
        if (!desde.isEmpty()) {
            s += QStringLiteral(" · ") + desde;
            if (!hasta.isEmpty())
                s += QStringLiteral(" - ") + hasta;
        }
        t.meta.append({QStringLiteral("event"), s});
    }
    QStringList lugar;
    for (const char *k : {"ciudad", "lugar"})
        if (const QString v = texto(c, k); !v.isEmpty())
            lugar.append(v);
    if (!lugar.isEmpty())
        t.meta.append({QStringLiteral("location"), lugar.join(QStringLiteral(" · "))});
    QStringList gente;
    if (const QString tipo = texto(c, "tipo"); !tipo.isEmpty())
        gente.append(tipo);
    // Tests for empty text, not for zero, so a text of "0" gives "0 cupos".
    if (const QString cupos = texto(c, "cupos"); !cupos.isEmpty())
        gente.append(cupos + QStringLiteral(" cupos"));
    if (!gente.isEmpty())
        t.meta.append({QStringLiteral("group"), gente.join(QStringLiteral(" · "))});
    t.descripcion = texto(c, "descripcion");
    return t;
}

QList<QPair<QString, QString>> filasDetalle(const CastingRecord &c)
{
    // The hours are joined without a check, so with both empty the value is " - ", which the
    // trimmed comparison below removes. With a start alone, "10:00 - " stays.
    const QList<QPair<QString, QString>> todas = {
        {QStringLiteral("Fecha"), texto(c, "fecha_casting")},
        {QStringLiteral("Horario"),
         texto(c, "hora_desde") + QStringLiteral(" - ") + texto(c, "hora_hasta")},
        {QStringLiteral("Ciudad"), texto(c, "ciudad")},
        {QStringLiteral("Lugar"), texto(c, "lugar")},
        {QStringLiteral("Dirección"), texto(c, "direccion")},
        {QStringLiteral("Tipo"), texto(c, "tipo")},
        {QStringLiteral("Cupos"), texto(c, "cupos")},
    };
    QList<QPair<QString, QString>> out;
    for (const auto &f : todas)
        if (!f.second.isEmpty() && f.second.trimmed() != QLatin1String("-"))
            out.append(f);
    return out;
}

// A null list leaves the vectors empty, and filtrar() then finds nothing. Otherwise each casting
// adds one entry to all three vectors in list order; that keeps an index in any of them equal to
// the list position, which filtrar() and medidas() depend on.
Indice::Indice(const RecordList::Ptr &list)
    : _lista(list)
{
    if (!list)
        return;
    _estados.reserve(size_t(list->size()));
    _textos.reserve(size_t(list->size()));
    _medidas.reserve(size_t(list->size()));
    list->forEach([this](qsizetype, const json::Object &c) {
        _medidas.push_back(CastingCardDelegate::medir(c));
        _estados.push_back(json::text(c, "estado"));
        // Lower-cased once here, which is why the query must arrive in lower case. Since the three
        // fields are joined with spaces, a query can run from the end of one into the next.
        _textos.push_back((json::text(c, "titulo") + QLatin1Char(' ') + json::text(c, "ciudad") +
                           QLatin1Char(' ') + json::text(c, "lugar"))
                              .toLower());
    });
}

// Both conditions must hold, and an empty query passes everything. The positions come out
// ascending, so the list's order is kept.
QList<qsizetype> Indice::filtrar(const QString &tab, const QString &query) const
{
    QList<qsizetype> out;
    const bool todos = tab == QLatin1String("todos");
    for (size_t i = 0; i < _textos.size(); ++i) {
        if (!todos && _estados[i] != tab)
            continue;
        if (!query.isEmpty() && !_textos[i].contains(query))
            continue;
        out.append(qsizetype(i));
    }
    return out;
}

// A new casting and one with an empty state both start at "borrador", index 0, so a state is
// chosen from the start.
Opciones opcionesEstado(const std::optional<CastingRecord> &c)
{
    const QString estado = c ? estadoDe(*c) : QString();
    return opciones(kEstados, estado.isEmpty() ? QStringLiteral("borrador") : estado);
}

// There is no default type: a new casting gets -1 and the combo box shows its hint.
Opciones opcionesTipo(const std::optional<CastingRecord> &c)
{
    return opciones(kTipos, c ? texto(*c, "tipo") : QString());
}

QString idTexto(const CastingRecord &c)
{
    const QString id = texto(c, "id");
    return id.isEmpty() ? QStringLiteral("0") : id;
}

// An id of "0" goes out for a new casting. Typed texts are trimmed and empty places become "0";
// state and type go as they are, so that a stored value goes back unchanged.
Fields camposGuardar(const std::optional<CastingRecord> &c, const Formulario &f)
{
    QString cupos = f.cupos.trimmed();
    if (cupos.isEmpty())
        cupos = QStringLiteral("0");
    return {
        {QStringLiteral("id"), c ? idTexto(*c) : QStringLiteral("0")},
        {QStringLiteral("titulo"), f.titulo.trimmed()},
        {QStringLiteral("descripcion"), f.descripcion.trimmed()},
        {QStringLiteral("fecha_casting"), f.fecha.trimmed()},
        {QStringLiteral("hora_desde"), f.horaDesde.trimmed()},
        {QStringLiteral("hora_hasta"), f.horaHasta.trimmed()},
        {QStringLiteral("ciudad"), f.ciudad.trimmed()},
        {QStringLiteral("lugar"), f.lugar.trimmed()},
        {QStringLiteral("cupos"), cupos},
        {QStringLiteral("estado"), f.estado},
        {QStringLiteral("tipo"), f.tipo},
    };
}

} // namespace brivana::casting
