#pragma once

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

// The demo data file. Throws std::runtime_error with a readable message when it is unusable.
std::vector<SeedUser> readSeed(const std::string &path);

} // namespace brivana::server
