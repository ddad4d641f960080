#pragma once

// Requests and replies as the handlers see them: decoded paths, forms and multipart
// bodies, and the JSON, HTML, redirect and cookie replies.

#include <boost/json/object.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    std::string remoteAddress; // the client's IP address

    std::string header(std::string_view lowerName) const;
    std::string cookie(std::string_view name) const;
    bool hasField(std::string_view name) const;
    std::string field(std::string_view name) const; // first value, "" when missing
    std::string queryValue(std::string_view name) const;
    const UploadedFile *file(std::string_view name) const;
};

// What a handler answers. A status left at 0 is sent as 200.
struct Response {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;
    // A body made while it is sent, in place of `body`: each call appends the next piece to
    // its argument and returns false once there is no more. Sent chunked (HTTP/1.0: until the
    // connection closes); a call that throws cuts the connection, so a cut reply never reads
    // as a whole one.
    std::function<bool(std::string &)> stream;
    // The reply is sent this long after the request was handled (a throttle's turn).
    std::chrono::milliseconds delay{};

    void setHeader(std::string name, std::string value); // adds one more, as Set-Cookie needs
    bool hasHeader(std::string_view name) const;         // case-insensitive
    void setContent(std::string content, std::string contentType);
};

// Fills the decoded parts of a request whose method, target, headers and body are set: the
// path, the query, and the form fields and files of a url-encoded or multipart body.
void decodeRequest(Request &r);
// The path of a target, percent-decoded ("+" stays), without the query.
std::string decodePath(std::string_view target);

Fields parseUrlEncoded(std::string_view text);
// Parts of a multipart/form-data body; none when it is malformed.
std::optional<std::vector<UploadedFile>> parseMultipart(std::string_view body,
                                                        std::string_view contentType);

void replyJson(Response &res, int status, const boost::json::object &body);
void replyError(Response &res, int status, std::string_view error); // {"ok":false,...}
void replyHtml(Response &res, int status, const std::string &html);
void redirect(Response &res, const std::string &location);

struct SessionCookie {
    std::string name;
    std::string path;
    bool secure = false;
};
void setCookie(Response &res, const SessionCookie &cookie, const std::string &value);
void clearCookie(Response &res, const SessionCookie &cookie);

} // namespace brivana::server
