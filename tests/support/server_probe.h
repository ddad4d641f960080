#pragma once

// What the server's hardening tests look at besides its replies: the SQLite file itself (read,
// dumped and spoiled behind the server's back), strict UTF-8, and a portal session that signs in
// and posts with a fresh token as the application does.

#include "support/staff_client.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QStringDecoder>

#include <string>
#include <vector>

namespace brivana::test {

// True when the bytes are well-formed UTF-8, decoded as strictly as the client does.
inline bool isStrictUtf8(const std::string &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArray::fromStdString(bytes));
    return !decoder.hasError();
}

// One statement on the database file, each `?` bound to a text taken byte for byte (SQLite
// stores whatever it is given). False with `error` set when it fails.
inline bool execSql(const QString &dbPath, const std::string &sql,
                    const std::vector<std::string> &texts = {}, std::string *error = nullptr)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(dbPath.toStdString().c_str(), &db) == SQLITE_OK;
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *st = nullptr;
    ok = ok && sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (std::size_t i = 0; ok && i < texts.size(); ++i)
        ok = sqlite3_bind_text(st, int(i + 1), texts[i].data(), int(texts[i].size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
    if (ok) {
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        ok = rc == SQLITE_DONE;
    }
    if (!ok && error)
        *error = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

// The rows of a query, each value as text ("NULL" for none).
inline std::vector<std::vector<std::string>> querySql(const QString &dbPath, const std::string &sql)
{
    std::vector<std::vector<std::string>> rows;
    sqlite3 *db = nullptr;
    if (sqlite3_open(dbPath.toStdString().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto *v = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                row.emplace_back(v ? std::string(v, std::size_t(sqlite3_column_bytes(st, i)))
                                   : std::string("NULL"));
            }
            rows.push_back(std::move(row));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

// Every row of every table, for telling whether a request changed anything at all.
inline std::string dumpDatabase(const QString &dbPath)
{
    std::string out;
    for (const auto &table :
         querySql(dbPath, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        out += "[" + table[0] + "]\n";
        for (const auto &row : querySql(dbPath, "SELECT * FROM \"" + table[0] + "\""))
            for (const auto &v : row)
                out += v + "|";
        out += "\n";
    }
    return out;
}

// A portal session: the APP_SESSID cookie, a token fetched before every post.
class PortalSession {
public:
    explicit PortalSession(const std::string &baseUrl)
        : _cli(baseUrl)
    {}

    Reply get(const std::string &query)
    {
        const auto r = _cli.Get(("/desktop/api/portal.php?" + query).c_str(), headers());
        return reply(r);
    }
    std::string token() { return get("accion=csrf").text("csrf").toStdString(); }
    Reply post(const std::string &accion, FormFields fields)
    {
        fields.emplace_back("accion", accion);
        fields.emplace_back("csrf", token());
        return postBody(encodeForm(fields));
    }
    Reply postBody(const std::string &body)
    {
        return reply(_cli.Post("/desktop/api/portal.php", headers(), body,
                               "application/x-www-form-urlencoded"));
    }
    bool signIn(const std::string &correo, const std::string &password)
    {
        return post("login", {{"correo", correo}, {"password", password}}).ok();
    }

private:
    Reply reply(const httplib::Result &r)
    {
        if (!r)
            return {};
        for (auto [it, end] = r->headers.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.starts_with("APP_SESSID="))
                _cookie = it->second.substr(11, it->second.find(';') - 11);
        return {r->status, r->body, r->headers};
    }
    httplib::Headers headers() const
    {
        if (_cookie.empty())
            return {};
        return {{"Cookie", "APP_SESSID=" + _cookie}};
    }
    httplib::Client _cli;
    std::string _cookie;
};

} // namespace brivana::test
