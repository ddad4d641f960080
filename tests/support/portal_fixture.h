#pragma once

// Shared pieces of the portal tests: the demo people of the server's seed file and the
// recovery codes it logs in place of e-mail.

#include "support/test_server.h"

#include <QRegularExpression>
#include <QString>

namespace brivana::test {

inline const QString kPortalPath = QStringLiteral("/desktop/api/portal.php");

// Activated accounts.
inline const QString kEstudianteCorreo = QStringLiteral("estudiante@brivana.test");
inline const QString kEstudiantePassword = QStringLiteral("Portal.Estudiante1");
inline const QString kModeloCorreo = QStringLiteral("modelo@brivana.test");
inline const QString kModeloPassword = QStringLiteral("Portal.Modelo1");
inline const QString kAmbosCorreo = QStringLiteral("ambos@brivana.test");
inline const QString kAmbosPassword = QStringLiteral("Portal.Ambos1");
inline const QString kAmbosDocumento = QStringLiteral("1045678901");
// Not activated yet: one with an e-mail on file, one without.
inline const QString kPendienteDocumento = QStringLiteral("1056789012");
inline const QString kPendienteCorreo = QStringLiteral("daniela.cardenas@brivana.test");
inline const QString kSinCorreoDocumento = QStringLiteral("1067890123");

// The last portal recovery code logged for that e-mail; empty when none.
inline QString lastPortalCode(const TestServer &server, const QString &correo)
{
    static const QRegularExpression line(
        QStringLiteral("^portal-recuperacion para=(\\S+) codigo=(\\d{6})$"));
    const QStringList lines = server.logLines();
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto m = line.match(*it);
        if (m.hasMatch() && m.captured(1).compare(correo.trimmed(), Qt::CaseInsensitive) == 0)
            return m.captured(2);
    }
    return {};
}

} // namespace brivana::test
