#pragma once

// A bare HTTP server on loopback whose handlers a test writes itself, for replies the
// real server never gives: HTML where JSON belongs, invalid UTF-8, silence.

#include <httplib.h>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brivana::test {

class StubServer {
public:
    // Idle keep-alive connections would hold stop() for the default five seconds.
    StubServer() { _server.set_keep_alive_timeout(1); }
    ~StubServer() { stop(); }

    httplib::Server &http() { return _server; }

    // Starts serving the handlers set so far on a free loopback port.
    bool start()
    {
        _port = _server.bind_to_any_port("127.0.0.1");
        if (_port <= 0)
            return false;
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() only works once the accept loop runs.
        while (!_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }

    void stop()
    {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _release.notify_all();
        if (_thread.joinable()) {
            _server.stop();
            _thread.join();
        }
    }

    int port() const { return _port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    // For a handler that never answers: blocks until the server stops.
    void hang()
    {
        std::unique_lock lock(_mutex);
        _release.wait(lock, [this] { return _stopping; });
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _release;
    bool _stopping = false;
};

// The address of a loopback port with nothing listening on it.
QString closedBaseUrl();

// A JSON body with that status.
inline void jsonReply(httplib::Response &res, const std::string &body, int status = 200)
{
    res.status = status;
    // As the server sends it; a bare "application/json" would be brotli-compressed here.
    res.set_content(body, "application/json; charset=utf-8");
}

} // namespace brivana::test
