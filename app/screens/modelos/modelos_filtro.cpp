/*
 * Works out which people appear in the models grid and what each card says. soloModelos narrows
 * the list, Indice walks the result once to store lower-case names and flag bits, and filtrar then
 * answers searches from those arrays without touching the JSON again. Tarjeta::de and
 * direccionFoto read single records instead.
 */
#include "screens/modelos/modelos_filtro.h"

#include "services/auth_service.h"
#include "widgets/card_paint.h"

#include <cmath>

namespace brivana::modelos {

namespace {

QString nombreDe(const json::Object &p)
{
    return json::text(p, "nombres") + QLatin1Char(' ') + json::text(p, "apellidos");
}

} // namespace

RecordList::Ptr soloModelos(const RecordList::Ptr &personas)
{
    if (!personas || personas->hadOthers())
        return nullptr;
    QList<qsizetype> modelos;
    bool bien = true;
    personas->forEach([&](qsizetype i, const json::Object &p) {
        const auto *roles = p.if_contains("roles");
        if (!roles || roles->is_null())
            return;
        // The return only ends this row; the walk goes on, and the flag discards the whole result
        // afterwards.
        if (!roles->is_array()) {
            bien = false;
            return;
        }
        for (const auto &r : roles->get_array())
            if (r.is_string() && r.get_string() == "modelo") {
                modelos.append(i);
                // Stopping at the first match keeps a record that repeats the role from being
                // listed twice.
                return;
            }
    });
    return bien ? personas->subset(modelos) : nullptr;
}

// Each limit belongs to the wider layout: 1100 gives 5 columns, 1099 gives 4.
int columnas(int width)
{
    if (width >= 1400)
        return 6;
    if (width >= 1100)
        return 5;
    if (width >= 850)
        return 4;
    if (width >= 600)
        return 3;
    if (width >= 380)
        return 2;
    return 1;
}

int altoTarjeta(int width)
{
    // A width of 260 gives 361.1, rounded to 361, the proportions of kFoto.
    return int(std::lround(width / 0.72));
}

qsizetype Conteos::de(const QString &filtro) const
{
    if (filtro == QLatin1String("con_foto"))
        return conFoto;
    if (filtro == QLatin1String("sin_foto"))
        return sinFoto;
    if (filtro == QLatin1String("menores"))
        return menores;
    return todos;
}

Indice::Indice(const RecordList::Ptr &list)
    : _lista(list)
{
    if (!list)
        return;
    _nombres.reserve(size_t(list->size()));
    _marcas.reserve(size_t(list->size()));
    // Both vectors grow together, so one position serves the name and the flags. A minor with a
    // photo is stored as 3.
    list->forEach([this](qsizetype, const json::Object &p) {
        _nombres.push_back(nombreDe(p).toLower());
        const bool foto = !json::text(p, "foto_principal").isEmpty();
        const bool menor = json::isTrue(p, "es_menor_edad");
        _marcas.push_back(quint8((foto ? 1 : 0) | (menor ? 2 : 0)));
        _conteos.conFoto += foto;
        _conteos.menores += menor;
    });
    _conteos.todos = qsizetype(_nombres.size());
    _conteos.sinFoto = _conteos.todos - _conteos.conFoto;
}

QList<qsizetype> Indice::filtrar(const QString &busqueda, const QString &filtro) const
{
    const QString q = busqueda.trimmed().toLower();
    int bit = 0;
    bool quiere = true;
    if (filtro == QLatin1String("con_foto")) {
        bit = 1;
    } else if (filtro == QLatin1String("sin_foto")) {
        bit = 1;
        quiere = false;
    } else if (filtro == QLatin1String("menores")) {
        bit = 2;
    }
    QList<qsizetype> out;
    out.reserve(qsizetype(_nombres.size()));
    for (size_t i = 0; i < _nombres.size(); ++i) {
        // For "sin_foto" the bit is 1 and must be unset: flags 2 pass, flags 3 are skipped. A bit
        // of 0 turns the test off.
        if (bit && bool(_marcas[i] & bit) != quiere)
            continue;
        if (!q.isEmpty() && !_nombres[i].contains(q))
            continue;
        out.append(qsizetype(i));
    }
    return out;
}

QString siguienteFiltro(const QString &activo, const QString &tocado)
{
    if (tocado == QLatin1String("todos") || tocado == activo)
        return QStringLiteral("todos");
    return tocado;
}

Tarjeta Tarjeta::de(const json::Object &p)
{
    Tarjeta t;
    // Two empty names still leave the joining space, so the trim must come before the empty test.
    // The initials come from this text, not from the dash.
    const QString nombre = nombreDe(p).trimmed();
    t.nombre = nombre.isEmpty() ? QStringLiteral("—") : nombre;
    t.iniciales = initialsOf(nombre);
    t.foto = json::text(p, "foto_book_principal");
    if (t.foto.isEmpty())
        t.foto = json::text(p, "foto_principal");
    t.menor = json::isTrue(p, "es_menor_edad");
    return t;
}

QUrl direccionFoto(const json::Object &p)
{
    const QString addr = Tarjeta::de(p).foto;
    if (addr.isEmpty())
        return {};
    QUrl url(addr);
    // The added slash keeps the base's last path segment: "a.jpg" against "/api/" gives
    // "/api/a.jpg", against "/api" just "/a.jpg".
    if (url.isRelative())
        url = QUrl(AuthService::instance().baseUrl() + QLatin1Char('/')).resolved(url);
    return url;
}

} // namespace brivana::modelos
