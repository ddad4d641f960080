/*
 * Decodes raw HTTP requests into path, query, form fields and uploaded files, and builds JSON,
 * HTML, redirect and cookie replies. decodeRequest expects the target, headers and body to be set
 * already; the lookups for fields and files then search the lists it filled. Request header names
 * are compared as stored, so they must be in lower case. Replies with a body pass through
 * setContent, which replaces earlier content, while other headers are appended.
 */
#include "http.h"

#include "text.h"

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cmath>

namespace brivana::server {

namespace {

// Exactly this many parts still pass; one more makes parseMultipart refuse the whole body.
constexpr std::size_t kMaxParts = 64;

// Gives -1 for anything but a hex digit, so callers test for >= 0 before combining two digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes a form or query text, where "+" means a space. "%41" becomes 4 * 16 + 1 = 65, the letter
// A. An escape cut short at the end, such as "%4", is copied unchanged.
std::string percentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += s[i]; // a stray "%" stays as it is
        }
    }
    return out;
}

// The first of several equal names wins. The pointer leads into `fields` and lasts until that list
// changes; null tells a missing name from an empty value.
const std::string *findValue(const Fields &fields, std::string_view name)
{
    for (const auto &[k, v] : fields)
        if (k == name)
            return &v;
    return nullptr;
}

// Lowers just `s`, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && asciiLower(s.substr(0, prefix.size())) == prefix;
}

// The value of `name` among "; "-separated header parameters, unquoted.
std::optional<std::string> headerParam(std::string_view header, std::string_view name)
{
    // The text before the first semicolon is the header's main value and is passed over.
    // Parameters are read in order, even unwanted ones, so that a semicolon inside quotes does not
    // start a new one. `name` must be in lower case.
    std::size_t i = 0;
    while (i < header.size()) {
        const auto semi = header.find(';', i);
        if (semi == std::string_view::npos)
            return std::nullopt;
        i = semi + 1;
        while (i < header.size() && header[i] == ' ')
            ++i;
        const auto eq = header.find('=', i);
        if (eq == std::string_view::npos)
            return std::nullopt;
        const std::string key = asciiLower(trim(header.substr(i, eq - i)));
        std::string value;
        i = eq + 1;
        if (i < header.size() && header[i] == '"') {
            for (++i; i < header.size() && header[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (header[i] == '\\' && i + 1 < header.size())
                    ++i;
                value += header[i];
            }
            // Steps past the closing quote. If the quote was never closed, `i` ends beyond the
            // header, which just ends the loop.
            ++i;
        } else {
            const auto end = header.find(';', i);
            value = trim(header.substr(i, end == std::string_view::npos ? end : end - i));
            i = end == std::string_view::npos ? header.size() : end;
        }
        if (key == name)
            return value;
    }
    return std::nullopt;
}

// Shared by setting and clearing, because a browser replaces a stored cookie only when the name
// and path agree.
std::string cookieAttributes(const SessionCookie &cookie)
{
    return "; Path=" + cookie.path + "; HttpOnly; SameSite=Lax" + (cookie.secure ? "; Secure" : "");
}

} // namespace

// Gives the first match, and an empty string both for a missing header and for an empty one.
std::string Request::header(std::string_view lowerName) const
{
    for (const auto &[k, v] : headers)
        if (k == lowerName)
            return v;
    return {};
}

// Goes through each Cookie header in turn and returns the first pair with that name, its value
// undecoded.
std::string Request::cookie(std::string_view name) const
{
    for (const auto &[k, v] : headers) {
        if (k != "cookie")
            continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            const auto semi = rest.find(';');
            const std::string pair = trim(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            // Splits at the first "=", so a value may contain more of them: "a=b=c" gives "b=c"
            // for "a".
            const auto eq = pair.find('=');
            if (eq != std::string::npos && std::string_view(pair).substr(0, eq) == name)
                return pair.substr(eq + 1);
        }
    }
    return {};
}

// Needed beside field(), which cannot tell a missing field from an empty one.
bool Request::hasField(std::string_view name) const
{
    return findValue(form, name) != nullptr;
}

std::string Request::field(std::string_view name) const
{
    const auto *v = findValue(form, name);
    return v ? *v : std::string();
}

std::string Request::queryValue(std::string_view name) const
{
    const auto *v = findValue(query, name);
    return v ? *v : std::string();
}

// The pointer leads into `files` and lasts until that list changes.
const UploadedFile *Request::file(std::string_view name) const
{
    for (const auto &f : files)
        if (f.name == name)
            return &f;
    return nullptr;
}

// Appends without replacing, which lets one reply carry several Set-Cookie headers.
void Response::setHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
}

bool Response::hasHeader(std::string_view name) const
{
    // Response header names keep the case they were given, so both sides are lowered to compare.
    const std::string lower = asciiLower(name);
    for (const auto &h : headers)
        if (asciiLower(h.first) == lower)
            return true;
    return false;
}

// Drops any stream and any earlier Content-Type, so a later call fully replaces an earlier one and
// a single type remains.
void Response::setContent(std::string content, std::string contentType)
{
    body = std::move(content);
    stream = nullptr;
    std::erase_if(headers, [](const auto &h) { return asciiLower(h.first) == "content-type"; });
    headers.emplace_back("Content-Type", std::move(contentType));
}

// Cuts the query off before decoding, so an encoded question mark stays in the path: "/a%3Fb?x=1"
// gives "/a?b". A "+" is kept, unlike in form text.
std::string decodePath(std::string_view target)
{
    const auto path = target.substr(0, target.find('?'));
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
            hexValue(path[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2]));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

void decodeRequest(Request &r)
{
    r.path = decodePath(r.target);
    r.contentType = r.header("content-type");

    const auto q = r.target.find('?');
    if (q != std::string::npos)
        r.query = parseUrlEncoded(std::string_view(r.target).substr(q + 1));

    // Compared as a prefix because parameters such as a charset or boundary may follow the type. A
    // body of another type stays raw in `body`.
    if (startsWithNoCase(r.contentType, "application/x-www-form-urlencoded")) {
        r.form = parseUrlEncoded(r.body);
    } else if (startsWithNoCase(r.contentType, "multipart/form-data")) {
        if (auto parts = parseMultipart(r.body, r.contentType)) {
            for (auto &p : *parts) {
                // A part that gives a filename, even an empty one, goes to the files; the rest
                // become ordinary form fields.
                if (!p.hasFilename)
                    r.form.emplace_back(std::move(p.name), std::move(p.content));
                else
                    r.files.push_back(std::move(p));
            }
        } else {
            // Form and files receive nothing from a body that fails to parse; the flag tells that
            // apart from an empty form.
            r.malformedBody = true;
        }
    }
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. Repeated names are all
// kept in order, and "a=1&&b" gives a with "1" and b with an empty value.
Fields parseUrlEncoded(std::string_view text)
{
    Fields fields;
    while (!text.empty()) {
        const auto amp = text.find('&');
        const auto pair = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty())
            continue;
        const auto eq = pair.find('=');
        // A bare name is a field with an empty value.
        fields.emplace_back(percentDecode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? std::string()
                                                         : percentDecode(pair.substr(eq + 1)));
    }
    return fields;
}

// Gives nullopt on the first break in the format, dropping the parts already read, so a caller
// gets the complete list or none.
std::optional<std::vector<UploadedFile>> parseMultipart(std::string_view body,
                                                        std::string_view contentType)
{
    const auto boundary = headerParam(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 200)
        return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    // The line break before a later delimiter belongs to it, not to the content. With boundary "x"
    // the delimiter is "--x" and the separator has 5 bytes.
    const std::string separator = "\r\n" + delimiter;

    // Anything before the first delimiter is preamble.
    std::size_t pos;
    // The first delimiter may open the body with no line break before it.
    if (body.starts_with(delimiter)) {
        pos = delimiter.size();
    } else {
        pos = body.find(separator);
        if (pos == std::string_view::npos)
            return std::nullopt;
        pos += separator.size();
    }

    std::vector<UploadedFile> parts;
    // Each round starts with `pos` just after a delimiter, where two dashes end the body and a
    // line break opens another part.
    for (;;) {
        if (body.substr(pos, 2) == "--")
            return parts; // closing delimiter
        if (body.substr(pos, 2) != "\r\n" || parts.size() >= kMaxParts)
            return std::nullopt;
        pos += 2;
        const auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos)
            return std::nullopt;

        UploadedFile part;
        bool named = false;
        for (auto headers = body.substr(pos, headersEnd - pos); !headers.empty();) {
            const auto eol = headers.find("\r\n");
            const auto line = headers.substr(0, eol);
            headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
            const auto colon = line.find(':');
            // A header line without a colon refuses the whole body, not just its part.
            if (colon == std::string_view::npos)
                return std::nullopt;
            const std::string name = asciiLower(trim(line.substr(0, colon)));
            const std::string value = trim(line.substr(colon + 1));
            if (name == "content-disposition") {
                if (!startsWithNoCase(value, "form-data"))
                    return std::nullopt;
                if (auto n = headerParam(value, "name")) {
                    part.name = *n;
                    named = true;
                }
                if (auto f = headerParam(value, "filename")) {
                    part.filename = *f;
                    // Set apart from the name itself because browsers send an empty filename for a
                    // file input left blank.
                    part.hasFilename = true;
                }
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        if (!named)
            return std::nullopt;

        // Skips the 4 bytes of the blank line that ends the headers.
        const auto contentStart = headersEnd + 4;
        // For an empty part the separator is found right at `contentStart`, giving empty content.
        // Without a separator the body was cut short and is refused.
        const auto contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos)
            return std::nullopt;
        part.content = std::string(body.substr(contentStart, contentEnd - contentStart));
        parts.push_back(std::move(part));
        // Puts `pos` after the delimiter again, as the next round expects.
        pos = contentEnd + separator.size();
    }
}

namespace {

// JSON has no infinities or NaN; Boost.JSON would write them as bare words.
bool hasNonFinite(const boost::json::value &v)
{
    // Integers are not doubles here and pass. Arrays and objects are searched in depth, stopping
    // at the first hit.
    if (v.is_double())
        return !std::isfinite(v.get_double());
    if (v.is_array()) {
        for (const auto &e : v.get_array())
            if (hasNonFinite(e))
                return true;
    } else if (v.is_object()) {
        for (const auto &kv : v.get_object())
            if (hasNonFinite(kv.value()))
                return true;
    }
    return false;
}

// Works in place and in depth, turning each infinity or NaN into null and leaving the other values
// as they are.
void replaceNonFinite(boost::json::value &v)
{
    if (v.is_double() && !std::isfinite(v.get_double()))
        v = nullptr;
    else if (v.is_array())
        for (auto &e : v.get_array())
            replaceNonFinite(e);
    else if (v.is_object())
        for (auto &kv : v.get_object())
            replaceNonFinite(kv.value());
}

} // namespace

void replyJson(Response &res, int status, const boost::json::object &body)
{
    res.status = status;
    bool clean = true;
    // Once one bad value is found, `&&` skips the search of the remaining members.
    for (const auto &kv : body)
        clean = clean && !hasNonFinite(kv.value());
    if (clean)
        return res.setContent(validUtf8(boost::json::serialize(body)),
                              "application/json; charset=utf-8");
    // `body` is const, so the replacement needs a copy, made just for replies that hold such a
    // number.
    boost::json::value copy = body;
    replaceNonFinite(copy);
    res.setContent(validUtf8(boost::json::serialize(copy)), "application/json; charset=utf-8");
}

// Gives errors the same shape everywhere: `ok` false and the text in `error`. The status is the
// caller's choice.
void replyError(Response &res, int status, std::string_view error)
{
    replyJson(res, status, {{"ok", false}, {"error", error}});
}

void replyHtml(Response &res, int status, const std::string &html)
{
    res.status = status;
    res.setContent(validUtf8(html), "text/html; charset=utf-8");
}

// Sets just the status and the Location header; any body set earlier stays.
void redirect(Response &res, const std::string &location)
{
    res.status = 302;
    res.setHeader("Location", location);
}

// The value is written as given, without encoding, so it must not contain a semicolon.
void setCookie(Response &res, const SessionCookie &cookie, const std::string &value)
{
    res.setHeader("Set-Cookie", cookie.name + "=" + value + cookieAttributes(cookie));
}

// A Max-Age of 0 makes the browser drop the cookie at once; the value "deleted" is a filler.
void clearCookie(Response &res, const SessionCookie &cookie)
{
    res.setHeader("Set-Cookie", cookie.name + "=deleted; Max-Age=0" + cookieAttributes(cookie));
}

} // namespace brivana::server
