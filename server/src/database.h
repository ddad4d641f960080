#pragma once

// The SQLite database: its schema, its connections and the statements run on them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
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
        : _names(std::move(names))
        , _values(std::move(values))
    {}
    bool isNull(std::string_view column) const;
    std::string text(std::string_view column) const;     // "" for NULL
    std::int64_t integer(std::string_view column) const; // 0 for NULL
    std::optional<std::string> optionalText(std::string_view column) const;

private:
    const DbValue &at(std::string_view column) const;
    std::shared_ptr<const std::vector<std::string>> _names;
    std::vector<DbValue> _values;
};

// SQLite in WAL mode with a connection per thread: reads run side by side and never wait for a
// writer, writes take turns on one lock. Every statement binds its values; SQL text is never
// built from input. Statements are prepared once per connection and kept.
class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating) the file and brings the schema up to date.
    void open(const std::string &path);

    std::vector<DbRow> query(std::string_view sql, const std::vector<DbValue> &params = {});
    std::optional<DbRow> queryOne(std::string_view sql, const std::vector<DbValue> &params = {});
    // Hands each row to `row` as it is read, holding none of them.
    void forEach(std::string_view sql, const std::vector<DbValue> &params,
                 const std::function<void(const DbRow &)> &row);
    // Returns the number of changed rows.
    int exec(std::string_view sql, const std::vector<DbValue> &params = {});
    std::int64_t lastInsertId();

    // Runs `work` inside one transaction, holding the write lock for its whole length. A
    // transaction inside another joins the outer one.
    template <typename F> auto transaction(F &&work)
    {
        std::lock_guard lock(_writeMutex);
        const bool outermost = _depth()++ == 0;
        if (outermost)
            exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                _finish(outermost);
            } else {
                auto result = work();
                _finish(outermost);
                return result;
            }
        } catch (...) {
            --_depth();
            if (outermost)
                exec("ROLLBACK");
            throw;
        }
    }

    struct Connection;

private:
    Connection &_connection(); // this thread's, opened on first use
    int &_depth();
    void _finish(bool outermost)
    {
        if (outermost)
            exec("COMMIT");
        --_depth();
    }

    std::string _path;
    std::mutex _poolMutex;
    std::unordered_map<std::thread::id, std::unique_ptr<Connection>> _pool;
    std::recursive_mutex _writeMutex;
};

} // namespace brivana::server
