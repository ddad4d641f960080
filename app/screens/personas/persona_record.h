#pragma once

// A person of the agency as the server hands it out: a JSON object kept as received (a row
// of the people list, the full record, or the portal's own profile), with the few readers
// that several screens share and the option lists the forms offer.

#include "services/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brivana {

using PersonaRecord = boost::json::object;

// Stored value and the label shown for it.
struct OpcionEtiquetada {
    QString valor;
    QString etiqueta;
};

// Texts are stored and compared exactly as written here (the two "Cedula" carry no accent).
inline const QStringList kTiposIdentificacion = {QStringLiteral("Registro civil"),
                                                 QStringLiteral("Tarjeta de identidad"),
                                                 QStringLiteral("Cedula de ciudadanía"),
                                                 QStringLiteral("Cedula de extranjería"),
                                                 QStringLiteral("Permiso temporal"),
                                                 QStringLiteral("Pasaporte"),
                                                 QStringLiteral("Otro")};
inline const QStringList kPaises = {
    QStringLiteral("Colombia"),       QStringLiteral("Venezuela"), QStringLiteral("Ecuador"),
    QStringLiteral("Perú"),           QStringLiteral("Argentina"), QStringLiteral("México"),
    QStringLiteral("Chile"),          QStringLiteral("Brasil"),    QStringLiteral("España"),
    QStringLiteral("Estados Unidos"), QStringLiteral("Otro")};
inline const QStringList kColoresOjos = {QStringLiteral("Negros"),       QStringLiteral("Cafés"),
                                         QStringLiteral("Cafés claros"), QStringLiteral("Miel"),
                                         QStringLiteral("Verdes"),       QStringLiteral("Azules"),
                                         QStringLiteral("Grises"),       QStringLiteral("Otro")};
inline const QStringList kColoresCabello = {
    QStringLiteral("Negro"),         QStringLiteral("Castaño oscuro"), QStringLiteral("Castaño"),
    QStringLiteral("Castaño claro"), QStringLiteral("Rubio"),          QStringLiteral("Pelirrojo"),
    QStringLiteral("Otro")};
inline const QStringList kTonosPiel = {QStringLiteral("Blanca"),   QStringLiteral("Trigueña clara"),
                                       QStringLiteral("Trigueña"), QStringLiteral("Morena"),
                                       QStringLiteral("Negra"),    QStringLiteral("Otro")};
inline const QStringList kParentescos = {QStringLiteral("Madre"),     QStringLiteral("Padre"),
                                         QStringLiteral("Hermano/a"), QStringLiteral("Abuelo/a"),
                                         QStringLiteral("Tío/a"),     QStringLiteral("Pareja"),
                                         QStringLiteral("Amigo/a"),   QStringLiteral("Otro")};
inline const QStringList kIdiomas = {QStringLiteral("Español"),  QStringLiteral("Inglés"),
                                     QStringLiteral("Francés"),  QStringLiteral("Portugués"),
                                     QStringLiteral("Italiano"), QStringLiteral("Alemán")};
inline const QList<OpcionEtiquetada> kDisponibilidadTiempo = {
    {QStringLiteral("baja"), QStringLiteral("Baja")},
    {QStringLiteral("media"), QStringLiteral("Media")},
    {QStringLiteral("alta"), QStringLiteral("Alta")}};
inline const QStringList kDivisiones = {QStringLiteral("Mujer"), QStringLiteral("Hombre"),
                                        QStringLiteral("Adolescente")};

inline const QString kRolEstudiante = QStringLiteral("estudiante");
inline const QString kRolModelo = QStringLiteral("modelo");

namespace persona {

// `nombres`, one blank and `apellidos`, trimmed; a missing part counts as empty.
QString nombreCompleto(const PersonaRecord &p);

// `roles` as a list of texts; missing, null or not a list gives none, non-text entries are
// read through their text form.
QStringList roles(const PersonaRecord &p);

// The guardian and the emergency contact, only when they are JSON objects.
std::optional<boost::json::object> acudiente(const PersonaRecord &p);
std::optional<boost::json::object> emergencia(const PersonaRecord &p);

// "", "no", "ninguna", "ninguno" and "n/a" in any case (outer blanks ignored) mean none.
bool sinRestriccion(const QString &texto);

// The reply of obtener_persona: found only when `ok` is exactly true; a missing, null or
// non-object `persona` reads as an empty record.
struct RespuestaPersona {
    bool ok = false;
    PersonaRecord persona;
};
RespuestaPersona leerRespuestaPersona(const boost::json::object &reply);

// The `personas` of a list reply (non-object elements are skipped).
QList<PersonaRecord> leerListaPersonas(const boost::json::object &reply);

} // namespace persona

} // namespace brivana
