/*
 * Reads the role from the signed-in user's data and compares it for the admin check; the overloads
 * without an argument use the shared AuthService instance.
 */
#include "utils/permisos.h"

#include "services/auth_service.h"

namespace brivana {

QString Permisos::rol()
{
    return rol(AuthService::instance());
}

QString Permisos::rol(const AuthService &auth)
{
    const auto &user = auth.userData();
    if (!user)
        return QString();
    return json::text(*user, "rol");
}

bool Permisos::esAdmin()
{
    return esAdmin(AuthService::instance());
}

bool Permisos::esAdmin(const AuthService &auth)
{
    return rol(auth) == QLatin1String("admin");
}

} // namespace brivana
