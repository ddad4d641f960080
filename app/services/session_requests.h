#pragma once

// Pieces both session services (staff and portal) build their requests and replies from.

#include "services/http_client.h"
#include "services/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

namespace brivana {

// {"ok": false, "error": error}: a failure of the client itself, shaped like a reply.
inline json::Object apiFailure(const QString &error)
{
    json::Object o;
    o["ok"] = false;
    o["error"] = json::toJson(error);
    return o;
}

// The text for a reply that is not a JSON object.
inline QString serverErrorText(int status)
{
    return QStringLiteral("Error del servidor (%1)").arg(status);
}

// A new map on every call: the session cookie when one is held, then the JSON headers.
inline RawHeaders jsonSessionHeaders(const std::optional<QString> &cookie)
{
    RawHeaders h;
    if (cookie)
        h.append(RawHeader{"Cookie", cookie->toUtf8()});
    h.append(RawHeader{"Accept", "application/json"});
    h.append(RawHeader{"X-Requested-With", "XMLHttpRequest"});
    return h;
}

// The list under `key` of a good read: HTTP 200, a JSON object as body, `ok` exactly true and
// `key` a list. Anything else gives nothing.
inline std::optional<boost::json::array> okList(const std::optional<HttpReply> &reply,
                                                std::string_view key)
{
    if (!reply || reply->status != 200)
        return std::nullopt;
    const auto doc = json::parseObject(reply->body);
    if (!doc || !json::isTrue(*doc, "ok"))
        return std::nullopt;
    const auto *v = doc->if_contains(key);
    if (!v || !v->is_array())
        return std::nullopt;
    return v->get_array();
}

// Sets every field of that name to the value (in its own place), or appends it when none has it.
inline void placeField(Fields &fields, const QString &name, const QString &value)
{
    bool placed = false;
    for (auto &f : fields) {
        if (f.first == name) {
            f.second = value;
            placed = true;
        }
    }
    if (!placed)
        fields.append({name, value});
}

// The Set-Cookie lines of a reply joined with ", ", or none when it sets no cookie.
inline std::optional<QString> joinedSetCookie(const HttpReply &reply)
{
    const auto lines = reply.setCookies();
    if (lines.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const QByteArray &l : lines)
        parts << QString::fromUtf8(l);
    return parts.join(QStringLiteral(", "));
}

} // namespace brivana
