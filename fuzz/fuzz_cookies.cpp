// The session cookies taken from the Set-Cookie lines of a reply, joined as both session
// services do: the staff pair and the portal cookie's value.

#include "services/auth_service.h"
#include "services/portal_auth_service.h"
#include "services/session_requests.h"

#include <cstdint>
#include <cstdlib>

using namespace brivana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    HttpReply reply;
    reply.headers.append({"Set-Cookie", bytes});
    const auto joined = joinedSetCookie(reply);
    const QString cookie = detail::extractCookie(joined.value_or(QString::fromUtf8(bytes)));
    // A pair is cut at its first ";" and trimmed.
    if (cookie.contains(u';') || cookie != cookie.trimmed())
        std::abort();
    // The portal's value never holds a separator and is never the deletion marker.
    if (const auto value = detail::cookieValue(joined.value_or(QString()))) {
        if (value->isEmpty() || value->contains(u';') || value->contains(u',') ||
            *value == QLatin1String("deleted"))
            std::abort();
    }
    return 0;
}
