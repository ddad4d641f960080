#pragma once

// The signed-in staff user's role, for the screens that gate administrative actions.

#include <QString>

namespace brivana {

class AuthService;

class Permisos {
public:
    // The user's `rol` as text; "" with no user, or when the role is missing or null.
    static QString rol();
    static QString rol(const AuthService &auth);

    // Only the role "admin", exactly as written.
    static bool esAdmin();
    static bool esAdmin(const AuthService &auth);
};

} // namespace brivana
