#pragma once

// Every preference key, secure-store key and list-cache name of the program, in one place.

#include <QString>

namespace brivana {

namespace pref {
inline const QString kSessionCookie = QStringLiteral("session_cookie");
inline const QString kUserData = QStringLiteral("user_data");
inline const QString kThemeMode = QStringLiteral("theme_mode");
inline const QString kPortalSession = QStringLiteral("portal_session");
inline const QString kPortalPersona = QStringLiteral("portal_persona");
// The portal's help contacts; the demo's values when unset.
inline const QString kSoporteCorreo = QStringLiteral("portal_soporte_correo");
inline const QString kSitioWeb = QStringLiteral("portal_sitio_web");
inline const QString kCiudad = QStringLiteral("portal_ciudad");
// The names of the secure store's items that it was found not to hold.
inline const QString kSecureStoreAbsent = QStringLiteral("secure_store_absent");
// The staff shell's start section, written by the settings screen.
inline const QString kStartTab = QStringLiteral("start_tab_all_index");
} // namespace pref

// Keys of the secure store (a plain copy under the same key in the preferences is moved
// there once).
namespace secretKey {
inline const QString kAuthEmail = QStringLiteral("auth_email");
inline const QString kAuthPassword = QStringLiteral("auth_password");
inline const QString kPortalEmail = QStringLiteral("portal_email");
inline const QString kPortalPassword = QStringLiteral("portal_password");
} // namespace secretKey

namespace cacheName {
inline const QString kPersonas = QStringLiteral("personas");
inline const QString kModelosPersonas = QStringLiteral("modelos_personas");
inline const QString kUsuarios = QStringLiteral("usuarios");
} // namespace cacheName

} // namespace brivana
