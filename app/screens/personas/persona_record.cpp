/*
 * Readers over a person's JSON object that answer with an empty list, optional or record when a
 * list or object member is missing or has another type.
 */
#include "screens/personas/persona_record.h"

namespace brivana::persona {

QString nombreCompleto(const PersonaRecord &p)
{
    // Trimming after the join drops the blank a missing part leaves: "" and "Ruiz" give "Ruiz".
    return (json::text(p, "nombres") + u' ' + json::text(p, "apellidos")).trimmed();
}

QStringList roles(const PersonaRecord &p)
{
    QStringList out;
    const auto *v = p.if_contains("roles");
    if (!v || !v->is_array())
        return out;
    for (const auto &r : v->get_array())
        out.append(json::text(r));
    return out;
}

static std::optional<boost::json::object> objeto(const PersonaRecord &p, std::string_view key)
{
    const auto *v = p.if_contains(key);
    // The type is tested first because get_object requires a value that holds an object.
    if (!v || !v->is_object())
        return std::nullopt;
    return v->get_object();
}

std::optional<boost::json::object> acudiente(const PersonaRecord &p)
{
    return objeto(p, "acudiente");
}

std::optional<boost::json::object> emergencia(const PersonaRecord &p)
{
    return objeto(p, "emergencia");
}

bool sinRestriccion(const QString &texto)
{
    const QString t = texto.trimmed().toLower();
    // The whole text must match: " Ninguna " means none, but "no gluten" is a restriction.
    return t.isEmpty() || t == u"no" || t == u"ninguna" || t == u"ninguno" || t == u"n/a";
}

RespuestaPersona leerRespuestaPersona(const boost::json::object &reply)
{
    RespuestaPersona r;
    r.ok = json::isTrue(reply, "ok");
    // `ok` can be true while `persona` stays empty.
    if (auto p = objeto(reply, "persona"))
        r.persona = std::move(*p);
    return r;
}

QList<PersonaRecord> leerListaPersonas(const boost::json::object &reply)
{
    const auto *v = reply.if_contains("personas");
    if (!v || !v->is_array())
        return {};
    return json::objectsOf(v->get_array());
}

} // namespace brivana::persona
