#pragma once

// The demo agency: the seed file as read, and the demo classes made around a date.

#include "castings.h"
#include "database.h"
#include "personas.h"

#include <chrono>
#include <string>
#include <vector>

namespace brivana::server {

struct SeedUser {
    std::string nombre;
    std::string email; // normalised
    std::string telefono;
    std::string rol;
    std::string password; // empty: an invited account
    std::string tema;
};

// A person of the demo agency, with a portal account when it has a portal password.
struct SeedPersona {
    std::string nombres;
    std::string apellidos;
    std::string tipoIdentificacion;
    std::string numeroIdentificacion;
    std::string correo; // normalised; empty: none on file
    std::string telefono;
    std::string fechaNacimiento; // yyyy-MM-dd, or empty
    std::string ciudad;
    bool esEstudiante = false;
    bool esModelo = false;
    std::string portalPassword; // empty: the portal account is not activated yet
    // The rest of the record; `ficha.grupoId` is unset here, the group named by `grupo` instead.
    Ficha ficha;
    std::string grupo; // a group's `nombre`, or empty
    std::string foto;  // photo files in the seed's "photos" folder, or empty
    std::string fotoBook;
    // More photos after the main ones, in order.
    std::vector<std::string> fotosPolaroid;
    std::vector<std::string> fotosBook;
};

struct SeedData {
    std::vector<SeedUser> usuarios;
    std::vector<Grupo> grupos;
    std::vector<SeedPersona> personas;
    std::vector<CastingValues> castings;
};

// The demo data file. Throws std::runtime_error with a readable message when it is unusable.
SeedData readSeed(const std::string &path);

// Demo classes for calendars A and B on the weekdays of their groups: semester "I" behind
// `hoy`, semester "II" around it.
void generarClases(Database &db, std::chrono::sys_days hoy);

} // namespace brivana::server
