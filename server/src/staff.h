#pragma once

// Staff accounts and their access codes.

#include "access_codes.h"
#include "database.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brivana::server {

struct StaffUser {
    std::int64_t id = 0;
    std::string nombre;
    std::string email;
    std::string telefono;
    std::string rol;
    std::optional<std::string> passwordHash; // none: invited, not activated
    std::string fotoPerfil;
    std::string tema;
    bool activo = true;
};

enum class CodePurpose { Recovery, Invitation };

// Staff accounts and their one-time access codes.
class StaffRepository {
public:
    StaffRepository(Database &db, int passwordIterations);

    std::int64_t count();
    std::optional<StaffUser> byId(std::int64_t id);
    std::optional<StaffUser> byEmail(const std::string &email); // case-insensitive

    std::int64_t create(const StaffUser &user, const std::optional<std::string> &password);
    // Every account, by name.
    std::vector<StaffUser> all();
    void setCuenta(std::int64_t id, const std::string &nombre, const std::string &email,
                   const std::string &rol);
    // Deletes the account and its codes; false when there was none.
    bool remove(std::int64_t id);

    // The active account whose password matches; always spends one hashing round, so a missing
    // account takes as long as a wrong password.
    std::optional<StaffUser> authenticate(const std::string &email, const std::string &password);
    bool checkPassword(const StaffUser &user, const std::string &password);
    void setPassword(std::int64_t id, const std::string &password);
    void setTema(std::int64_t id, const std::string &tema);
    void setPerfil(std::int64_t id, const std::string &nombre, const std::string &email,
                   const std::string &telefono);
    void setFotoPerfil(std::int64_t id, const std::string &file);

    // Replaces any code of the user with a fresh one and returns it in clear (for the mail line).
    std::string issueCode(std::int64_t userId, CodePurpose purpose, std::chrono::seconds ttl);
    // Checks the user's live code. A wrong one counts as a failed attempt; the code is void after
    // AccessCodes::kMaxAttempts of them. `consume` deletes a matching code.
    bool checkCode(std::int64_t userId, const std::string &code, bool consume);

private:
    Database &_db;
    AccessCodes _codes;
    int _iterations;
    std::string _dummyHash; // verified against when there is no usable account
};

} // namespace brivana::server
