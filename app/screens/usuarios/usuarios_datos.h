#pragma once

// The staff accounts as the list reply and its cache entry hold them: the accounts, and the
// roles map (role key to label) in the order the server gave it.

#include "services/http_client.h"
#include "services/json.h"
#include "services/record_list.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>
#include <vector>

namespace brivana {

// Role key and label, in the server's order.
using RolesMap = QList<QPair<QString, QString>>;

// What the users list derives from a list, away from the user-interface thread.
struct UsuariosDatos {
    RolesMap roles;
    // Per account: name, e-mail, role key and role label in lower case, one per line.
    std::vector<QString> claves;

    static std::shared_ptr<const UsuariosDatos> de(const RecordList &list);
    // Positions of the accounts whose keys contain the search text (lower-cased, trimmed);
    // every account when it is empty.
    QList<qsizetype> filtrar(const QString &texto) const;
};

// The label a card shows for an account's role: `rol_label` when present and not null,
// else `rol`.
QString etiquetaRol(const json::Object &usuario);

namespace detail {
// A good list reply as the list held: the document {"usuarios": [...], "roles": {...}},
// the very form of the cache entry's data. None unless HTTP 200, a JSON object with `ok`
// exactly true, `usuarios` a list of objects and `roles` missing, null or an object of texts.
RecordList::Ptr usuariosDeRespuesta(const std::optional<HttpReply> &reply);
// The cache entry in the same form: a missing list or map reads as empty; none when the
// entry is missing or its data is not an object.
RecordList::Ptr usuariosDeCache(const QString &name);
// The roles map of such a document.
RolesMap rolesDe(const RecordList &list);
} // namespace detail

} // namespace brivana
