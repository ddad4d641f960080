#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace brivana::server {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct UploadedFile {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
    bool hasFilename = false; // a file part, as opposed to a text field
};

// A request with its body decoded by us (see relabelBody).
struct Request {
    std::string method;
    std::string target;                                       // as sent
    std::string path;                                         // decoded, no query
    std::vector<std::pair<std::string, std::string>> headers; // lower-case names
    std::string body;
    std::string contentType;
    Fields query;
    Fields form; // url-encoded fields, or the text parts of a multipart body
    std::vector<UploadedFile> files;
    bool malformedBody = false;

    std::string header(std::string_view lowerName) const;
    std::string cookie(std::string_view name) const;
    bool hasField(std::string_view name) const;
    std::string field(std::string_view name) const; // first value, "" when missing
    std::string queryValue(std::string_view name) const;
    const UploadedFile *file(std::string_view name) const;
};

// httplib decodes url-encoded bodies itself (capped at 8 KiB) and keeps no raw bytes of
// multipart ones. Called before httplib reads the body, this relabels it as opaque so the
// handler sees the exact bytes and decodes both kinds in one place.
void relabelBody(const httplib::Request &raw);
Request decodeRequest(const httplib::Request &raw);

Fields parseUrlEncoded(std::string_view text);
// Parts of a multipart/form-data body; none when it is malformed.
std::optional<std::vector<UploadedFile>> parseMultipart(std::string_view body,
                                                        std::string_view contentType);

void replyJson(httplib::Response &res, int status, const boost::json::object &body);
void replyError(httplib::Response &res, int status, std::string_view error); // {"ok":false,...}
void replyHtml(httplib::Response &res, int status, const std::string &html);
void redirect(httplib::Response &res, const std::string &location);

struct SessionCookie {
    std::string name;
    std::string path;
    bool secure = false;
};
void setCookie(httplib::Response &res, const SessionCookie &cookie, const std::string &value);
void clearCookie(httplib::Response &res, const SessionCookie &cookie);

} // namespace brivana::server
