/*
 * Lists and edits the castings table with SQL assembled from column names, while values and ids
 * are bound. The names in CastingValues go into the statements unchecked, so callers must keep to
 * kCastingColumns.
 */
#include "castings.h"

#include <algorithm>
#include <charconv>

namespace brivana::server {

namespace json = boost::json;

namespace {

// Uses the same list castingJson reads by, so each column it asks for has been selected.
std::string selectList()
{
    std::string sql = "SELECT id";
    for (const char *c : kCastingColumns)
        sql += std::string(", ") + c;
    return sql + " FROM castings";
}

} // namespace

json::object castingJson(const DbRow &row)
{
    json::object o;
    o["id"] = row.integer("id");
    for (const char *c : kCastingColumns) {
        const std::string v = row.text(c);
        if (std::string_view(c) == "cupos") {
            std::int64_t n = 0;
            const auto *end = v.data() + v.size();
            const auto [ptr, ec] = std::from_chars(v.data(), end, n);
            // The whole text must be digits: "12" becomes 12, while "12 aprox", "-3" and an empty
            // text stay text. Fifteen digits stay below 2^53, so a reader using doubles gets the
            // exact number.
            if (!v.empty() && v.size() <= 15 && ec == std::errc() && ptr == end && v[0] != '-') {
                o[c] = n;
                continue;
            }
        }
        o[c] = v;
    }
    return o;
}

json::array CastingsRepository::listar()
{
    json::array out;
    _db.forEach(selectList() + " ORDER BY fecha_casting DESC, id DESC", {},
                [&](const DbRow &row) { out.push_back(castingJson(row)); });
    return out;
}

std::int64_t CastingsRepository::count()
{
    // COUNT returns a row even for an empty table, so the result is dereferenced directly.
    return _db.queryOne("SELECT COUNT(*) AS n FROM castings")->integer("n");
}

std::int64_t CastingsRepository::create(const CastingValues &values)
{
    std::string columns;
    std::string marks;
    std::vector<DbValue> params;
    for (const auto &[c, v] : values) {
        // Names, marks and parameters grow together, keeping each value at its column's position:
        // two pairs give "titulo, ciudad" and "?, ?".
        columns += (columns.empty() ? "" : ", ") + c;
        marks += marks.empty() ? "?" : ", ?";
        params.emplace_back(v);
    }
    return _db.transaction([&] {
        _db.exec("INSERT INTO castings (" + columns + ") VALUES (" + marks + ")", params);
        return _db.lastInsertId();
    });
}

bool CastingsRepository::update(std::int64_t id, const CastingValues &values)
{
    // Starting with the timestamp keeps SET from being empty and lets each column add its own
    // leading comma.
    std::string sets = "actualizado_en = strftime('%Y-%m-%d %H:%M:%S', 'now')";
    std::vector<DbValue> params;
    for (const auto &[c, v] : values) {
        sets += ", " + c + " = ?";
        params.emplace_back(v);
    }
    // Goes last because the id's mark follows those of the columns.
    params.emplace_back(id);
    return _db.exec("UPDATE castings SET " + sets + " WHERE id = ?", params) > 0;
}

bool CastingsRepository::remove(std::int64_t id)
{
    return _db.exec("DELETE FROM castings WHERE id = ?", {id}) > 0;
}

bool CastingsRepository::exists(std::int64_t id)
{
    return _db.queryOne("SELECT id FROM castings WHERE id = ?", {id}).has_value();
}

} // namespace brivana::server
