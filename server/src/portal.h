#pragma once

// The self-service portal's accounts and the records of the people they belong to.

#include "access_codes.h"
#include "database.h"
#include "personas.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivana::server {

struct Persona {
    std::int64_t id = 0;
    std::string nombres;
    std::string apellidos;
    std::string tipoIdentificacion;
    std::string numeroIdentificacion;
    std::string correo; // "" when none is on file
    std::string telefono;
    bool esEstudiante = false;
    bool esModelo = false;
    std::optional<std::string> fechaNacimiento; // yyyy-MM-dd
    std::string ciudad;

    std::vector<std::string> roles() const; // "estudiante" first, then "modelo"
    std::string nombreCompleto() const;
};

struct PortalCuenta {
    std::int64_t personaId = 0;
    std::string correo;
    std::optional<std::string> passwordHash;
    bool activado = false;
    std::string activadoEn;

    bool active() const { return activado && passwordHash.has_value(); }
};

struct PortalFoto {
    std::int64_t id = 0;
    std::string archivo; // under uploads/personas/
    bool esPrincipal = false;
};

struct PortalAsistencia {
    std::string fecha; // yyyy-MM-dd
    bool presente = false;
};

// What a document lookup compares: the number's ASCII letters and digits, in capitals.
std::string documentoClave(std::string_view numero);

// People and their self-service portal accounts.
class PortalRepository {
public:
    PortalRepository(Database &db, int passwordIterations);

    std::int64_t countPersonas();
    std::optional<Persona> personaById(std::int64_t id);
    std::optional<Persona> personaByDocumento(const std::string &numero);
    std::int64_t createPersona(const Persona &persona);

    std::optional<PortalCuenta> cuentaOf(std::int64_t personaId);
    std::optional<PortalCuenta> cuentaByCorreo(const std::string &correo); // case-insensitive

    // Activates the person's account with this e-mail and password; the e-mail goes on the
    // person's record only when it has none (staff change an address on file). False when the
    // e-mail already names another person's account.
    bool activate(std::int64_t personaId, const std::string &correo, const std::string &password);
    // The person of the active account whose password matches; always spends one hashing round,
    // so a missing account takes as long as a wrong password.
    std::optional<Persona> authenticate(const std::string &correo, const std::string &password);
    void setPassword(std::int64_t personaId, const std::string &password);
    // Whether the active account's password matches; one hashing round either way.
    bool checkPassword(std::int64_t personaId, const std::string &password);
    // Removes the person's portal account; the person's record stays.
    void deleteCuenta(std::int64_t personaId);

    // The record's text columns beyond the portal's own, as (column, value).
    std::vector<std::pair<std::string, std::string>> fichaTextos(std::int64_t personaId);
    // The person's group: its id, name and weekday numbers.
    std::optional<Grupo> grupoOf(std::int64_t personaId);

    void addFoto(std::int64_t personaId, const std::string &tipo, const std::string &archivo,
                 bool principal);
    // A person's photos of one kind ("polaroid" or "book"), in their order.
    std::vector<PortalFoto> fotos(std::int64_t personaId, const std::string &tipo);
    bool isFoto(const std::string &archivo);

    // The most recent first.
    std::vector<PortalAsistencia> asistencias(std::int64_t personaId);

    AccessCodes &codes() { return _codes; }

private:
    Database &_db;
    AccessCodes _codes;
    int _iterations;
    std::string _dummyHash;
};

} // namespace brivana::server
