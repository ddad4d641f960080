#pragma once

// The people registry: people's records and list rows, the groups they belong to, and
// the synthetic people of load tests.

#include "database.h"

#include <functional>

#include <boost/json/array.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivana::server {

class PortalRepository;

struct Grupo {
    std::int64_t id = 0;
    std::string nombre;
    std::string calendario;
    std::string semestre;
    std::vector<int> dias;   // ISO weekday numbers, 1 Monday .. 7 Sunday
    std::string fechaInicio; // yyyy-MM-dd, or empty
    std::int64_t mensualidad = 0;
    bool graduado = false;
};

// The text columns of a person's record beyond those the portal keeps, named as the list row
// names them. Only these names ever reach SQL text.
inline constexpr const char *kFichaTextColumns[] = {"pais_nacionalidad",
                                                    "idiomas",
                                                    "estatura",
                                                    "peso",
                                                    "talla_camisa",
                                                    "talla_pantalon",
                                                    "talla_calzado",
                                                    "talla_ropa_interior",
                                                    "talla_pecho",
                                                    "talla_cintura",
                                                    "talla_cadera",
                                                    "color_ojos",
                                                    "color_cabello",
                                                    "tono_piel",
                                                    "disponibilidad_tiempo",
                                                    "restricciones_alimentarias",
                                                    "alergias",
                                                    "instagram",
                                                    "tiktok",
                                                    "book_url",
                                                    "division"};

// Every column the person form may write. Only these names ever reach SQL text.
inline constexpr const char *kEscrituraColumns[] = {"nombres",
                                                    "apellidos",
                                                    "fecha_nacimiento",
                                                    "tipo_identificacion",
                                                    "numero_identificacion",
                                                    "documento_clave",
                                                    "pais_nacionalidad",
                                                    "ciudad",
                                                    "correo",
                                                    "telefono",
                                                    "idiomas",
                                                    "es_menor_edad",
                                                    "division",
                                                    "es_new_face",
                                                    "estatura",
                                                    "peso",
                                                    "talla_camisa",
                                                    "talla_pantalon",
                                                    "talla_calzado",
                                                    "talla_ropa_interior",
                                                    "talla_pecho",
                                                    "talla_cintura",
                                                    "talla_cadera",
                                                    "color_ojos",
                                                    "color_cabello",
                                                    "tono_piel",
                                                    "disponibilidad_tiempo",
                                                    "disponibilidad_viajar",
                                                    "restricciones_alimentarias",
                                                    "alergias",
                                                    "instagram",
                                                    "tiktok",
                                                    "book_url",
                                                    "acudiente_nombre",
                                                    "acudiente_telefono",
                                                    "acudiente_correo",
                                                    "emergencia_nombre",
                                                    "emergencia_parentesco",
                                                    "emergencia_telefono",
                                                    "grupo_id",
                                                    "es_estudiante",
                                                    "es_modelo"};

// The part of a person's record that the people registry adds to the portal's Persona.
struct Ficha {
    std::vector<std::pair<std::string, std::string>> textos; // column of kFichaTextColumns, value
    bool disponibilidadViajar = false;
    bool esNewFace = false;
    std::optional<std::int64_t> grupoId;
    std::string fotoPrincipal; // file names under uploads/personas/
    std::string fotoBookPrincipal;
    std::string formaBandera = "bool"; // "bool", "numero" or "texto"
    bool sintetica = false;
    std::string creadoEn; // empty: now
};

inline constexpr const char *kDiasSemana[] = {"Lunes",   "Martes", "Miércoles", "Jueves",
                                              "Viernes", "Sábado", "Domingo"};

// The weekday names of `dias` in week order, joined by ", ".
std::string diasSemanaTexto(const std::vector<int> &dias);

// People as the registry lists them, and the academy groups they belong to.
class PersonasRepository {
public:
    explicit PersonasRepository(Database &db)
        : _db(db)
    {}

    void setFicha(std::int64_t personaId, const Ficha &ficha);
    // Every person as a list row; photos as absolute addresses below `fotoBase`.
    boost::json::array listar(const std::string &fotoBase, const std::string &hoy);
    // The list reply, {"ok":true,"personas":[...]}, made while it is sent: each call appends
    // the next piece (about `rowsPerPiece` rows) and returns false after the last one. Rows
    // are read a page at a time by id, so no statement stays open between pieces and the
    // memory a reply takes does not grow with the registry.
    std::function<bool(std::string &)> listarStream(std::string fotoBase, std::string hoy,
                                                    int rowsPerPiece = 256);
    void listar(const std::string &fotoBase, const std::string &hoy,
                const std::function<void(boost::json::object &&)> &each);
    // Deletes the person; the names of the photo files it held that no one else shows, or none
    // when there was no such person.
    std::optional<std::vector<std::string>> eliminar(std::int64_t personaId);
    // Puts the person in the group (none withdraws); a person put in a group becomes a student.
    // False when there is no such person.
    bool setGrupo(std::int64_t personaId, std::optional<std::int64_t> grupoId);

    std::int64_t countSinteticas();

    // The full record: the list row with the guardian, the emergency contact and the student
    // number. None when there is no such person.
    std::optional<boost::json::object> obtener(std::int64_t personaId, const std::string &fotoBase,
                                               const std::string &hoy);
    // Writes the columns given (names of kEscrituraColumns only) to the person `id`, or to a new
    // person when there is none; every other column keeps its value. The person's number, or
    // none when `id` names no person.
    std::optional<std::int64_t>
    guardar(std::optional<std::int64_t> id,
            const std::vector<std::pair<std::string, DbValue>> &columnas);
    // Another person than `id` already has this document number.
    bool documentoDeOtro(const std::string &numero, std::optional<std::int64_t> id);

private:
    Database &_db;
};

// Today on the machine's clock in its time zone: the date people live by, so an age or a
// minor's flag changes at local midnight.
std::chrono::sys_days diaHoy();
// The same, yyyy-MM-dd.
std::string fechaHoy();

// Stored photo files that generated people show, shared among them.
struct FotosGeneradas {
    std::vector<std::string> polaroids;
    std::vector<std::string> books;
};

// Adds synthetic people until `total` of them are stored, from a fixed random sequence so every
// run builds the same registry: accents and letter case vary, heights come in odd forms ("174",
// "1,74", "nan", "") and flags in all three forms. Photos come in the demo people's proportion
// (nearly everyone a polaroid, about a third a book photo), from `fotos`.
void generarPersonas(Database &db, PortalRepository &portal, PersonasRepository &personas,
                     int total, const FotosGeneradas &fotos = {});

} // namespace brivana::server
