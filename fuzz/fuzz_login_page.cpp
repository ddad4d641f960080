// The sign-in page's readers: the CSRF token and the error box's text.

#include "services/auth_service.h"

#include <cstdint>
#include <cstdlib>

using namespace brivana;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString page = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString token = detail::tokenDeLoginHtml(page);
    if (token.contains(u'"'))
        std::abort();
    const QString error = detail::errorDeLoginHtml(page);
    if (error.isEmpty() || error != error.trimmed())
        std::abort();
    return 0;
}
