/*
 * Brings the account list, from a server reply or from the cache entry, into one JSON document
 * that holds the accounts and the roles map. A bad reply is refused with null, while bad parts of
 * a cache entry are replaced by empty ones, and both paths end in `documento`, so later code need
 * not know the source. `UsuariosDatos::de` then reads the roles back out of that document and
 * builds one search key per account. A key's index is the account's position in the list, and
 * `filtrar` returns such positions.
 */
#include "screens/usuarios/usuarios_datos.h"

#include "services/data_cache.h"

namespace brivana {

namespace {

// {"usuarios": <list text>, "roles": <map>}.
RecordList::Ptr documento(QByteArrayView usuarios, const json::Object &roles)
{
    // The list text is pasted in as it stands, so it must already be a valid JSON array; only the
    // roles are serialized here.
    QByteArray doc = "{\"usuarios\":";
    doc += usuarios.toByteArray();
    doc += ",\"roles\":";
    doc += json::serialize(roles);
    doc += '}';
    return RecordList::fromDocument(std::move(doc), "usuarios");
}

// The line feeds keep a search from matching across two fields. Name "Ana", no e-mail, role
// "admin" and label "Admin" give "ana\n\nadmin\nadmin", in which "anaadmin" finds nothing.
QString claveDe(const json::Object &u)
{
    return (json::text(u, "nombre") + QLatin1Char('\n') + json::text(u, "email") +
            QLatin1Char('\n') + json::text(u, "rol") + QLatin1Char('\n') +
            json::text(u, "rol_label"))
        .toLower();
}

} // namespace

QString etiquetaRol(const json::Object &usuario)
{
    const auto *label = usuario.if_contains("rol_label");
    if (label && !label->is_null())
        return json::text(*label);
    return json::text(usuario, "rol");
}

std::shared_ptr<const UsuariosDatos> UsuariosDatos::de(const RecordList &list)
{
    auto d = std::make_shared<UsuariosDatos>();
    d->roles = detail::rolesDe(list);
    // Sized first because the callback writes by index.
    d->claves.resize(size_t(list.size()));
    list.forEach([&](qsizetype i, const json::Object &u) { d->claves[size_t(i)] = claveDe(u); });
    return d;
}

QList<qsizetype> UsuariosDatos::filtrar(const QString &texto) const
{
    // Lower-cased like the keys, so " ANA " finds "ana"; a text of spaces alone counts as empty.
    const QString q = texto.toLower().trimmed();
    QList<qsizetype> out;
    out.reserve(qsizetype(claves.size()));
    for (size_t i = 0; i < claves.size(); ++i)
        if (q.isEmpty() || claves[i].contains(q))
            out.append(qsizetype(i));
    return out;
}

namespace detail {

RecordList::Ptr usuariosDeRespuesta(const std::optional<HttpReply> &reply)
{
    RecordList::Ptr list = RecordList::fromReply(reply, "usuarios");
    if (!list)
        return nullptr;
    const auto body = json::parseObject(reply->body);
    if (!body)
        return nullptr;
    // Every entry of the list must be an account.
    const auto *usuarios = body->if_contains("usuarios");
    // The raw array is counted against the list read from the same body: 3 entries against a list
    // of 2 refuse the whole reply.
    if (!usuarios || !usuarios->is_array() ||
        qsizetype(usuarios->get_array().size()) != list->size())
        return nullptr;
    json::Object roles;
    if (const auto *r = body->if_contains("roles"); r && !r->is_null()) {
        if (!r->is_object())
            return nullptr;
        for (const auto &kv : r->get_object()) {
            if (!kv.value().is_string())
                return nullptr;
            roles[kv.key()] = kv.value();
        }
    }
    // Other members of the reply, such as `ok`, are left behind here.
    return documento(list->listText(), roles);
}

RecordList::Ptr usuariosDeCache(const QString &name)
{
    const auto data = DataCache::load(name);
    if (!data || !data->is_object())
        return nullptr;
    const json::Object &o = data->get_object();
    // An empty array from the start, so that `documento` gets valid JSON even without a stored
    // list.
    QByteArray usuarios = "[]";
    if (const auto *u = o.if_contains("usuarios"); u && u->is_array())
        usuarios = json::serialize(*u);
    json::Object roles;
    if (const auto *r = o.if_contains("roles"); r && r->is_object())
        for (const auto &kv : r->get_object())
            if (kv.value().is_string())
                roles[kv.key()] = kv.value();
    return documento(usuarios, roles);
}

RolesMap rolesDe(const RecordList &list)
{
    RolesMap out;
    // Parses the whole document, accounts included; one that cannot be parsed gives an empty map.
    const auto doc = json::parseObject(list.document().toByteArray());
    if (!doc)
        return out;
    if (const auto *r = doc->if_contains("roles"); r && r->is_object())
        for (const auto &kv : r->get_object())
            if (kv.value().is_string())
                out.append({json::toQString(kv.key()), json::toQString(kv.value().get_string())});
    return out;
}

} // namespace detail

} // namespace brivana
