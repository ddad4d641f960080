/*
 * Issues short-lived codes and checks them against SHA-256 digests in a table chosen at
 * construction. Issuing leaves the owner a single row, and checking either counts a failure on
 * that row or, when asked, deletes it.
 */
#include "access_codes.h"

#include "crypto.h"

namespace brivana::server {

namespace {

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Table and column names cannot be bound as parameters, so they are joined into the statements
// once here; the values are bound on each call.
AccessCodes::AccessCodes(Database &db, std::string table, std::string ownerColumn)
    : _db(db)
    , _deleteOwner("DELETE FROM " + table + " WHERE " + ownerColumn + " = ?")
    , _insert("INSERT INTO " + table + " (" + ownerColumn +
              ", proposito, codigo_sha256, expira_en) VALUES (?, ?, ?, ?)")
    , _selectLive("SELECT id, codigo_sha256 FROM " + table + " WHERE " + ownerColumn +
                  " = ? AND expira_en > ? AND intentos_fallidos < ? ORDER BY id DESC LIMIT 1")
    , _countFailure("UPDATE " + table +
                    " SET intentos_fallidos = intentos_fallidos + 1 WHERE id = ?")
    , _deleteOne("DELETE FROM " + table + " WHERE id = ?")
{}

std::string AccessCodes::issue(std::int64_t owner, const std::string &purpose,
                               std::chrono::seconds ttl)
{
    const std::string code = randomDigits6();
    _db.transaction([&] {
        _db.exec(_deleteOwner, {owner});
        // The expiry is an absolute time in Unix seconds, and check needs it to be later than now.
        _db.exec(_insert, {owner, purpose, sha256Hex(code), nowSeconds() + ttl.count()});
    });
    return code;
}

bool AccessCodes::check(std::int64_t owner, const std::string &code, bool consume)
{
    return _db.transaction([&] {
        // Expired and used-up codes are not selected at all: after 4 failures a code is still
        // found, after 5 it is not.
        const auto row =
            _db.queryOne(_selectLive, {owner, nowSeconds(), std::int64_t(kMaxAttempts)});
        if (!row)
            return false;
        const auto id = row->integer("id");
        if (!constantTimeEquals(sha256Hex(code), row->text("codigo_sha256"))) {
            _db.exec(_countFailure, {id});
            return false;
        }
        // Without `consume` the row stays, so the same code can be checked again later.
        if (consume)
            _db.exec(_deleteOne, {id});
        return true;
    });
}

} // namespace brivana::server
