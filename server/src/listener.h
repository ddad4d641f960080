#pragma once

// The server's network front, over Boost.Beast.

#include "brivana_server/server.h"
#include "http.h"

#include <functional>
#include <memory>
#include <string>

namespace brivana::server {

// The HTTP(S) front: accepts connections, reads requests within the limits and hands each one,
// whole, to the handler. Connections wait for bytes without holding a thread, so idle and slow
// clients cost a socket each, not a worker.
class Listener {
public:
    struct Tls {
        std::string certFile;
        std::string keyFile;
    };
    using Handler = std::function<void(Request &, Response &)>;
    // Writes the body of an error the front answers itself (400, 413, 431).
    using ErrorFiller = std::function<void(const std::string &path, Response &)>;

    Listener(const Limits &limits, Handler handler, ErrorFiller errorFiller);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Binds (port 0 picks a free one). False with `error` set.
    bool bind(const std::string &host, int port, const Tls *tls, std::string &error);
    int port() const;
    // Serves on the limits' worker threads until stop().
    void start();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace brivana::server
