/*
 * Tests, sorts and counts persons straight from their raw records. coincide joins one predicate
 * per dimension, and the rest builds on it: aplicar keeps the matches and sorts them with
 * comparador, while contar repeats the test with one dimension left out. contarOpciones finds the
 * options present in the whole list, through opciones and the group ids, and runs contar for them.
 * The functions here keep no state between calls.
 */
#include "support/personas_filtro_referencia.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace brivana::referencia {

namespace {

using F = PersonasFiltro;

// Brings the result down to -1, 0 or 1, so that comparador can multiply it by the direction
// without overflow.
int signo(int c)
{
    return (c > 0) - (c < 0);
}

int compararTexto(const QString &a, const QString &b)
{
    return signo(a.compare(b));
}

template <class T> int compararNum(T a, T b)
{
    return (a > b) - (a < b);
}

QString nombreApellido(const PersonaRecord &p)
{
    return json::text(p, "nombres") + u' ' + json::text(p, "apellidos");
}

QString apellidoNombre(const PersonaRecord &p)
{
    return json::text(p, "apellidos") + u' ' + json::text(p, "nombres");
}

// Passes when one field on its own holds the whole query; both sides go through norm first. A
// query of blanks restricts nothing. The name is joined as first names then surnames, so a query
// that spans both has to follow that order.
bool _dimTexto(const F &f, const PersonaRecord &p)
{
    if (f.texto().trimmed().isEmpty())
        return true;
    const QString q = F::norm(f.texto());
    const QString campos[] = {nombreApellido(p),
                              json::text(p, "numero_identificacion"),
                              json::text(p, "correo"),
                              json::text(p, "telefono"),
                              json::text(p, "grupo_nombre"),
                              json::text(p, "instagram")};
    return std::any_of(std::begin(campos), std::end(campos),
                       [&](const QString &c) { return F::norm(c).contains(q); });
}

// A person with both roles passes for either one, while sin_rol asks for no role at all. An
// unknown value restricts nothing.
bool _dimRol(const F &f, const PersonaRecord &p)
{
    if (!f.rol())
        return true;
    const QString &rol = *f.rol();
    const QStringList r = F::roles(p);
    if (rol == kRolModelo)
        return r.contains(kRolModelo);
    if (rol == kRolEstudiante)
        return r.contains(kRolEstudiante);
    if (rol == u"sin_rol")
        return r.isEmpty();
    return true;
}

// The group choices add up: sinGrupo lets in persons without a group, and the other settings are
// put to those who have one. With sinGrupo and group 3 chosen, a person in no group passes, one in
// group 3 passes and one in group 5 fails.
bool _dimGrupo(const F &f, const PersonaRecord &p)
{
    if (!f.filtraGrupo())
        return true;
    const auto id = F::grupoId(p);
    if (!id)
        return f.sinGrupo();
    // sinGrupo alone means only persons without a group. Without this test an empty group list
    // would let all the others through below.
    if (f.sinGrupo() && f.grupos().isEmpty() && !f.soloActivos() && !f.soloGraduados())
        return false;
    if (!f.grupos().isEmpty() && !f.grupos().contains(*id))
        return false;
    const bool graduado = json::isTrueOr1OrText1(p, "grupo_graduado");
    if (graduado && f.soloActivos())
        return false;
    if (!graduado && f.soloGraduados())
        return false;
    return true;
}

// The minor or adult choice and the age range must both hold, and leaving out this dimension drops
// both. Range ends are included, and a person without a known age fails a set range.
bool _dimEdad(const F &f, const PersonaRecord &p)
{
    if (f.edad()) {
        const bool menor = json::isTrueOr1OrText1(p, "es_menor_edad");
        if (*f.edad() == u"menor" && !menor)
            return false;
        if (*f.edad() == u"mayor" && menor)
            return false;
    }
    if (const auto &r = f.rangoEdad()) {
        const auto e = F::edadDe(p);
        if (!e)
            return false;
        return r->min <= double(*e) && double(*e) <= r->max;
    }
    return true;
}

// The record's value is capitalised as in opciones, so the chosen values must be in that form to
// match. An empty choice restricts nothing.
bool _set(const QStringList &set, const PersonaRecord &p, std::string_view clave)
{
    return set.isEmpty() || set.contains(F::capitalizar(json::text(p, clave)));
}

bool _dimDivision(const F &f, const PersonaRecord &p)
{
    return _set(f.division(), p, "division");
}

bool _dimFoto(const F &f, const PersonaRecord &p)
{
    return !f.foto() || ((*f.foto() == u"con") == F::tieneFoto(p));
}

bool _dimPortal(const F &f, const PersonaRecord &p)
{
    return !f.portal() ||
           (!json::text(p, "portal_activado_en").isEmpty() == (*f.portal() == u"activado"));
}

bool _dimEstatura(const F &f, const PersonaRecord &p)
{
    if (!f.estatura())
        return true;
    const auto h = F::estaturaCm(p);
    return h && f.estatura()->min <= *h && *h <= f.estatura()->max;
}

// A chosen false keeps persons whose flag does not read as true, not just those with an explicit
// false.
bool _dimBool(const std::optional<bool> &elegido, const PersonaRecord &p, std::string_view clave)
{
    return !elegido || *elegido == json::isTrueOr1OrText1(p, clave);
}

} // namespace

bool coincide(const F &f, const PersonaRecord &p, const QSet<QString> &ignorar)
{
    using D = DimensionPersonas;
    const auto usa = [&](D d) { return !ignorar.contains(claveDimension(d)); };
    return (!usa(D::texto) || _dimTexto(f, p)) && (!usa(D::rol) || _dimRol(f, p)) &&
           (!usa(D::grupo) || _dimGrupo(f, p)) && (!usa(D::edad) || _dimEdad(f, p)) &&
           (!usa(D::division) || _dimDivision(f, p)) && (!usa(D::foto) || _dimFoto(f, p)) &&
           (!usa(D::portal) || _dimPortal(f, p)) && (!usa(D::estatura) || _dimEstatura(f, p)) &&
           (!usa(D::ojos) || _set(f.ojos(), p, "color_ojos")) &&
           (!usa(D::cabello) || _set(f.cabello(), p, "color_cabello")) &&
           (!usa(D::piel) || _set(f.piel(), p, "tono_piel")) &&
           (!usa(D::ciudad) || _set(f.ciudad(), p, "ciudad")) &&
           (!usa(D::newFace) || _dimBool(f.newFace(), p, "es_new_face")) &&
           (!usa(D::viaja) || _dimBool(f.viaja(), p, "disponibilidad_viajar"));
}

int comparador(const F &f, const PersonaRecord &a, const PersonaRecord &b)
{
    // Each comparison yields -1, 0 or 1, and d flips it. The name tie-break is flipped too, so a
    // descending sort also runs ties from the last surname to the first.
    const int d = f.desc() ? -1 : 1;
    const auto porNombre = [&] {
        return d * compararTexto(F::norm(apellidoNombre(a)), F::norm(apellidoNombre(b)));
    };
    switch (f.orden()) {
    case OrdenPersonas::apellido:
        return porNombre();
    case OrdenPersonas::nombre:
        return d * compararTexto(F::norm(nombreApellido(a)), F::norm(nombreApellido(b)));
    case OrdenPersonas::edad:
    case OrdenPersonas::estatura: {
        std::optional<double> va, vb;
        if (f.orden() == OrdenPersonas::edad) {
            if (auto e = F::edadDe(a))
                va = double(*e);
            if (auto e = F::edadDe(b))
                vb = double(*e);
        } else {
            va = F::estaturaCm(a);
            vb = F::estaturaCm(b);
        }
        // Missing values last in both directions.
        if (va.has_value() != vb.has_value())
            return va ? -1 : 1;
        // Either both values are present here or neither is. Descending with 30 against 25 gives 1
        // times -1, so the 30 comes first.
        if (va && *va != *vb)
            return d * compararNum(*va, *vb);
        return porNombre();
    }
    case OrdenPersonas::registro: {
        const int c =
            compararTexto(F::norm(json::text(a, "creado_en")), F::norm(json::text(b, "creado_en")));
        return c != 0 ? d * c : porNombre();
    }
    case OrdenPersonas::grupo: {
        const QString ga = json::text(a, "grupo_nombre");
        const QString gb = json::text(b, "grupo_nombre");
        if (ga.isEmpty() != gb.isEmpty())
            return ga.isEmpty() ? 1 : -1;
        const int c = compararTexto(F::norm(ga), F::norm(gb));
        return c != 0 ? d * c : porNombre();
    }
    }
    return 0;
}

QList<PersonaRecord> aplicar(const F &f, const QList<PersonaRecord> &personas)
{
    QList<PersonaRecord> out;
    for (const auto &p : personas)
        if (coincide(f, p))
            out.append(p);
    // Persons that compare equal keep their input order, so ties do not depend on the sort's inner
    // workings.
    std::stable_sort(out.begin(), out.end(), [&f](const PersonaRecord &a, const PersonaRecord &b) {
        return comparador(f, a, b) < 0;
    });
    return out;
}

// The whole list is read on each call. Leaving out the option's own dimension shows how many
// persons a switch to that option would give: with modelo chosen, the students are still counted.
int contar(const F &f, const QList<PersonaRecord> &personas, const QString &dimension,
           const std::function<bool(const PersonaRecord &)> &pred)
{
    const QSet<QString> ignorar{dimension};
    int n = 0;
    for (const auto &p : personas)
        if (coincide(f, p, ignorar) && pred(p))
            ++n;
    return n;
}

QStringList opciones(const QList<PersonaRecord> &personas, const QString &clave)
{
    const QByteArray k = clave.toUtf8();
    // The view points into k, so k has to live until the last read.
    const std::string_view key(k.constData(), size_t(k.size()));
    QSet<QString> vistos;
    QList<std::pair<QString, QString>> valores; // norm, value
    for (const auto &p : personas) {
        QString v = F::capitalizar(json::text(p, key));
        // Duplicates are dropped by capitalised value, not by norm: two values that differ but
        // share a norm both stay, in the order first seen.
        if (v.isEmpty() || vistos.contains(v))
            continue;
        vistos.insert(v);
        valores.append({F::norm(v), v});
    }
    std::stable_sort(valores.begin(), valores.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    out.reserve(valores.size());
    for (auto &v : valores)
        out.append(std::move(v.second));
    return out;
}

PersonasConteos contarOpciones(const F &f, const QList<PersonaRecord> &personas)
{
    PersonasConteos c;
    using P = const PersonaRecord &;
    for (const auto &p : personas)
        c.total += coincide(f, p);
    const QString rol = QStringLiteral("rol");
    c.modelos = contar(f, personas, rol, [](P p) { return F::roles(p).contains(kRolModelo); });
    c.estudiantes =
        contar(f, personas, rol, [](P p) { return F::roles(p).contains(kRolEstudiante); });
    c.sinRol = contar(f, personas, rol, [](P p) { return F::roles(p).isEmpty(); });

    const QString grupo = QStringLiteral("grupo");
    c.sinGrupo = contar(f, personas, grupo, [](P p) { return !F::grupoId(p); });
    for (const auto &p : personas) {
        const auto id = F::grupoId(p);
        // Ids come from all persons, not just the matching ones, so a group with no match is
        // listed with 0. The check spares a second pass for an id already counted.
        if (id && !c.porGrupo.contains(*id))
            c.porGrupo.insert(
                *id, contar(f, personas, grupo, [id = *id](P q) { return F::grupoId(q) == id; }));
    }

    const QString edad = QStringLiteral("edad");
    c.menores = contar(f, personas, edad, [](P p) { return json::isTrue(p, "es_menor_edad"); });
    c.mayores = contar(f, personas, edad, [](P p) { return !json::isTrue(p, "es_menor_edad"); });

    const QString foto = QStringLiteral("foto");
    c.conFoto = contar(f, personas, foto, [](P p) { return F::tieneFoto(p); });
    c.sinFoto = contar(f, personas, foto, [](P p) { return !F::tieneFoto(p); });

    const QString portal = QStringLiteral("portal");
    const auto activado = [](P p) { return !json::text(p, "portal_activado_en").isEmpty(); };
    c.portalActivado = contar(f, personas, portal, activado);
    c.sinPortal = contar(f, personas, portal, [&](P p) { return !activado(p); });

    // `dimension` is the filter's key to leave out and `clave` the record's field; they can
    // differ, as in ojos and color_ojos. Each distinct value costs one pass over the list.
    const auto valores = [&](QHash<QString, int> &destino, const char *dimension,
                             const char *clave) {
        for (const QString &v : opciones(personas, QString::fromLatin1(clave)))
            destino.insert(v, contar(f, personas, QString::fromLatin1(dimension), [&](P p) {
                               return F::capitalizar(json::text(p, clave)) == v;
                           }));
    };
    valores(c.division, "division", "division");
    valores(c.ojos, "ojos", "color_ojos");
    valores(c.cabello, "cabello", "color_cabello");
    valores(c.piel, "piel", "tono_piel");
    valores(c.ciudad, "ciudad", "ciudad");
    return c;
}

} // namespace brivana::referencia
