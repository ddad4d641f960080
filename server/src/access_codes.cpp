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

AccessCodes::AccessCodes(Database &db, std::string table, std::string ownerColumn)
    : db_(db)
    , deleteOwner_("DELETE FROM " + table + " WHERE " + ownerColumn + " = ?")
    , insert_("INSERT INTO " + table + " (" + ownerColumn +
              ", proposito, codigo_sha256, expira_en) VALUES (?, ?, ?, ?)")
    , selectLive_("SELECT id, codigo_sha256 FROM " + table + " WHERE " + ownerColumn +
                  " = ? AND expira_en > ? AND intentos_fallidos < ? ORDER BY id DESC LIMIT 1")
    , countFailure_("UPDATE " + table +
                    " SET intentos_fallidos = intentos_fallidos + 1 WHERE id = ?")
    , deleteOne_("DELETE FROM " + table + " WHERE id = ?")
{}

std::string AccessCodes::issue(std::int64_t owner, const std::string &purpose,
                               std::chrono::seconds ttl)
{
    const std::string code = randomDigits6();
    db_.transaction([&] {
        db_.exec(deleteOwner_, {owner});
        db_.exec(insert_, {owner, purpose, sha256Hex(code), nowSeconds() + ttl.count()});
    });
    return code;
}

bool AccessCodes::check(std::int64_t owner, const std::string &code, bool consume)
{
    return db_.transaction([&] {
        const auto row =
            db_.queryOne(selectLive_, {owner, nowSeconds(), std::int64_t(kMaxAttempts)});
        if (!row)
            return false;
        const auto id = row->integer("id");
        if (!constantTimeEquals(sha256Hex(code), row->text("codigo_sha256"))) {
            db_.exec(countFailure_, {id});
            return false;
        }
        if (consume)
            db_.exec(deleteOne_, {id});
        return true;
    });
}

} // namespace brivana::server
