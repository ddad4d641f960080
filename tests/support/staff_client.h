#pragma once

// A staff client for the server's own tests: signs in through the HTML page, keeps the
// session cookie, and sends reads and form posts (with a fresh token) as the program does.

#include "services/json.h"

#include <httplib.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace brivana::test {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// A server's reply as a test reads it.
struct Reply {
    int status = -1; // -1: no reply at all
    std::string body;
    httplib::Headers headers;

    json::Object json() const
    {
        return json::parseObject(QByteArray::fromStdString(body)).value_or(json::Object());
    }
    QString text(const char *key) const { return json::text(json(), key); }
    bool ok() const { return json::isTrue(json(), "ok"); }
    QString raw() const { return QString::fromStdString(body); }
    std::string contentType() const
    {
        const auto it = headers.find("Content-Type");
        return it == headers.end() ? std::string() : it->second;
    }
};

// Percent-encoded form fields, as the client encodes them.
inline std::string encodeForm(const FormFields &fields)
{
    std::string out;
    for (const auto &[name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += QByteArray::fromStdString(name).toPercentEncoding().toStdString() + '=' +
               QByteArray::fromStdString(value).toPercentEncoding().toStdString();
    }
    return out;
}

class StaffClient {
public:
    explicit StaffClient(const std::string &baseUrl)
        : _cli(baseUrl)
    {}

    bool signIn(const std::string &email, const std::string &password)
    {
        const Reply page = get("/login.php");
        static const QRegularExpression field("name=\"csrf\"\\s+value=\"([^\"]+)\"");
        const std::string token =
            field.match(QString::fromStdString(page.body)).captured(1).toStdString();
        const auto r =
            _cli.Post("/login.php", headers(),
                      encodeForm({{"email", email}, {"password", password}, {"csrf", token}}),
                      "application/x-www-form-urlencoded");
        if (!r || r->status != 302)
            return false;
        capture(r->headers);
        return !cookie.empty();
    }

    Reply get(const std::string &path)
    {
        const auto r = _cli.Get(path.c_str(), headers());
        if (!r)
            return {};
        capture(r->headers);
        return {r->status, r->body, r->headers};
    }

    // A form post as the client sends it: a fresh token last.
    Reply post(const std::string &path, FormFields fields, bool withToken = true)
    {
        if (withToken)
            fields.emplace_back("csrf",
                                get("/desktop/api/csrf_token.php").text("csrf").toStdString());
        const auto r = _cli.Post(path.c_str(), headers(), encodeForm(fields),
                                 "application/x-www-form-urlencoded");
        if (!r)
            return {};
        return {r->status, r->body, r->headers};
    }

    // A multipart post with the session cookie and no token.
    Reply postMultipart(const std::string &path, const httplib::MultipartFormDataItems &items)
    {
        const auto r = _cli.Post(path.c_str(), headers(), items);
        if (!r)
            return {};
        return {r->status, r->body, r->headers};
    }

    std::string cookie;

private:
    httplib::Headers headers() const
    {
        if (cookie.empty())
            return {};
        return {{"Cookie", "PHPSESSID=" + cookie}};
    }
    void capture(const httplib::Headers &h)
    {
        for (auto [it, end] = h.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.starts_with("PHPSESSID="))
                cookie = it->second.substr(10, it->second.find(';') - 10);
    }
    httplib::Client _cli;
};

} // namespace brivana::test
