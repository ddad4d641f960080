#pragma once

// A loopback relay in front of the real server: every request is forwarded, except that a
// path may be given a fixed reply or a queue of one-time replies, a forwarded reply may be
// edited, and the replies of a path may be held back (fetched at once, sent only when
// released).

#include "support/hold_gate.h"
#include "support/stub_server.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brivana::test {

class HoldRelay {
public:
    struct Fixed {
        int status = 200;
        std::string body;
        std::string type = "application/json";
    };

    explicit HoldRelay(int upstreamPort, std::string heldPath = {})
        : _port(upstreamPort)
        , _heldPath(std::move(heldPath))
    {
        auto forward = [this](const httplib::Request &req, httplib::Response &res) {
            std::optional<Fixed> once;
            std::function<void(std::string &)> edit;
            {
                std::lock_guard lock(_m);
                _bodies[req.path].push_back(req.body);
                if (auto &queue = _queued[req.path]; !queue.empty()) {
                    once = std::move(queue.front());
                    queue.pop_front();
                } else if (const auto it = _fixed.find(req.path); it != _fixed.end()) {
                    res.status = it->second.status;
                    res.set_content(it->second.body, it->second.type);
                    ++_served[req.path];
                    return;
                }
                if (const auto it = _edits.find(req.path); it != _edits.end())
                    edit = it->second;
            }
            if (once) {
                gate(req.path).pass();
                res.status = once->status;
                res.set_content(once->body, once->type);
                std::lock_guard lock(_m);
                ++_served[req.path];
                return;
            }
            httplib::Client cli("127.0.0.1", _port);
            httplib::Headers headers;
            for (const auto &[k, v] : req.headers)
                if (k != "Host" && k != "Content-Length" && k != "Content-Type" &&
                    k != "Accept-Encoding" && k.rfind("REMOTE_", 0) != 0 &&
                    k.rfind("LOCAL_", 0) != 0)
                    headers.emplace(k, v);
            std::string body = req.body;
            std::string type = req.get_header_value("Content-Type");
            // The stub parses multipart bodies into their parts: they are written anew.
            if (req.is_multipart_form_data()) {
                const std::string boundary = "relay-boundary-7f3a";
                body.clear();
                for (const auto &[name, part] : req.files) {
                    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name +
                            "\"";
                    if (!part.filename.empty())
                        body += "; filename=\"" + part.filename + "\"";
                    body += "\r\n";
                    if (!part.content_type.empty())
                        body += "Content-Type: " + part.content_type + "\r\n";
                    body += "\r\n" + part.content + "\r\n";
                }
                body += "--" + boundary + "--\r\n";
                type = "multipart/form-data; boundary=" + boundary;
            }
            auto up = req.method == "POST"
                          ? cli.Post(req.target.c_str(), headers, body, type.c_str())
                          : cli.Get(req.target.c_str(), headers);
            if (!up) {
                res.status = 502;
                return;
            }
            gate(req.path).pass();
            res.status = up->status;
            for (const auto &[k, v] : up->headers)
                if (k != "Content-Length" && k != "Transfer-Encoding" && k != "Content-Encoding" &&
                    k != "Connection" && k != "Keep-Alive")
                    res.headers.emplace(k, v);
            res.body = up->body;
            if (edit)
                edit(res.body);
            std::lock_guard lock(_m);
            ++_served[req.path];
        };
        stub.http().Get(".*", forward);
        stub.http().Post(".*", forward);
    }
    ~HoldRelay()
    {
        {
            std::lock_guard lock(_m);
            for (auto &[path, g] : _gates)
                g.stop();
        }
        stub.stop();
    }

    void fix(const std::string &path, Fixed reply)
    {
        std::lock_guard lock(_m);
        _fixed[path] = std::move(reply);
    }
    void unfix(const std::string &path)
    {
        std::lock_guard lock(_m);
        _fixed.erase(path);
    }
    // The next replies of a path, one each, before any fixed one; they can be held.
    void queue(const std::string &path, Fixed reply)
    {
        std::lock_guard lock(_m);
        _queued[path].push_back(std::move(reply));
    }
    // Changes the body of every forwarded reply of a path.
    void edit(const std::string &path, std::function<void(std::string &)> change)
    {
        std::lock_guard lock(_m);
        _edits[path] = std::move(change);
    }
    // Forgets every fixed, queued and edited reply.
    void unfixAll()
    {
        std::lock_guard lock(_m);
        _fixed.clear();
        _queued.clear();
        _edits.clear();
    }
    // The raw bodies sent to a path, in order.
    std::vector<std::string> bodies(const std::string &path)
    {
        std::lock_guard lock(_m);
        return _bodies[path];
    }
    int served(const std::string &path)
    {
        std::lock_guard lock(_m);
        return _served[path];
    }

    // The gate of one path's replies.
    HoldGate &gate(const std::string &path)
    {
        std::lock_guard lock(_m);
        return _gates[path];
    }
    // The next reply of the held path waits for release().
    void holdNext() { gate(_heldPath).holdNext(); }
    int held() { return gate(_heldPath).held(); }
    void release() { gate(_heldPath).release(); }
    // Sends every held reply of every path and forgets holds not used yet.
    bool releaseAll()
    {
        std::vector<HoldGate *> gates;
        {
            std::lock_guard lock(_m);
            for (auto &[path, g] : _gates)
                gates.push_back(&g);
        }
        bool done = true;
        for (HoldGate *g : gates)
            done = g->releaseAll() && done;
        return done;
    }

    StubServer stub;

private:
    int _port;
    std::string _heldPath;
    std::mutex _m;
    std::map<std::string, HoldGate> _gates;
    std::map<std::string, Fixed> _fixed;
    std::map<std::string, std::deque<Fixed>> _queued;
    std::map<std::string, std::function<void(std::string &)>> _edits;
    std::map<std::string, int> _served;
    std::map<std::string, std::vector<std::string>> _bodies;
};

} // namespace brivana::test
