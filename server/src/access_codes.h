#pragma once

// One-time six-digit codes of the staff and portal accounts, kept as digests.

#include "database.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace brivana::server {

// One-time six-digit codes (recovery, invitation), each belonging to one row of an owner table.
// Only a digest of a code is kept; a code dies when it is used, when it expires, after
// kMaxAttempts wrong tries, or when a new one is issued to the same owner.
class AccessCodes {
public:
    // `table` and `ownerColumn` are the schema's own names, never input.
    AccessCodes(Database &db, std::string table, std::string ownerColumn);

    // Replaces any code of the owner with a fresh one and returns it in clear (for the mail line).
    std::string issue(std::int64_t owner, const std::string &purpose, std::chrono::seconds ttl);
    // Checks the owner's live code in constant time. A wrong one counts as a failed attempt.
    // `consume` deletes a matching code.
    bool check(std::int64_t owner, const std::string &code, bool consume);

    static constexpr int kMaxAttempts = 5;

private:
    Database &_db;
    std::string _deleteOwner;
    std::string _insert;
    std::string _selectLive;
    std::string _countFailure;
    std::string _deleteOne;
};

} // namespace brivana::server
