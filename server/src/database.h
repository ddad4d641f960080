#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

struct sqlite3;

namespace brivana::server {

struct DbError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class DbRow {
public:
    DbRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<DbValue> values)
        : names_(std::move(names))
        , values_(std::move(values))
    {}
    bool isNull(std::string_view column) const;
    std::string text(std::string_view column) const;     // "" for NULL
    std::int64_t integer(std::string_view column) const; // 0 for NULL
    std::optional<std::string> optionalText(std::string_view column) const;

private:
    const DbValue &at(std::string_view column) const;
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<DbValue> values_;
};

// One SQLite connection shared by the handler threads. Every statement binds its values;
// SQL text is never built from input.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating) the file and brings the schema up to date.
    void open(const std::string &path);

    std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue> &params = {});
    std::optional<DbRow> queryOne(std::string_view sql, const std::vector<DbValue> &params = {});
    // Returns the number of changed rows.
    int exec(std::string_view sql, const std::vector<DbValue> &params = {});
    std::int64_t lastInsertId();

    // Runs `work` inside one transaction, holding the connection for its whole length. A
    // transaction inside another joins the outer one.
    template <typename F> auto transaction(F &&work)
    {
        std::lock_guard lock(mutex_);
        const bool outermost = depth_++ == 0;
        if (outermost)
            exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                finish(outermost);
            } else {
                auto result = work();
                finish(outermost);
                return result;
            }
        } catch (...) {
            --depth_;
            if (outermost)
                exec("ROLLBACK");
            throw;
        }
    }

private:
    void execScript(const char *sql);
    void finish(bool outermost)
    {
        if (outermost)
            exec("COMMIT");
        --depth_;
    }
    sqlite3 *db_ = nullptr;
    int depth_ = 0;
    std::recursive_mutex mutex_;
};

} // namespace brivana::server
