#pragma once

// An in-process brivana-server on a free loopback port, with its database, uploads and
// certificates in a private temporary folder that disappears with the fixture.

#include "brivana_server/server.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace brivana::test {

class TestServer {
public:
    struct Config {
        bool https = false;
        std::chrono::milliseconds sessionIdle = std::chrono::minutes(10);
        brivana::server::Limits limits{}; // the production ones unless a test shortens them
        int generatePeople = 0;
        bool mailByLog = true; // the codes are read from the log
        std::string logFile{}; // empty: lines are kept for logLines()
        std::size_t logRotateBytes = 8 * 1024 * 1024;
    };

    // Two constructors rather than `Config c = {}`: g++ rejects a default argument built from a
    // nested class's member initializers inside the enclosing class.
    TestServer();
    explicit TestServer(Config c);
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    bool ok() const;
    QString error() const;
    QString baseUrl() const;
    QString caFile() const;
    int port() const;
    QString dbPath() const;
    QString uploadsDir() const;
    brivana::server::Server &server();

    QStringList logLines() const;
    // The last recovery or invitation code logged for that e-mail; empty when none.
    QString lastCode(const QString &email) const;

    std::vector<brivana::server::CapturedRequest> requests() const;
    std::vector<brivana::server::CapturedRequest> requestsTo(const QString &path) const;
    void clearRequests();

private:
    QTemporaryDir _dir;
    mutable std::mutex _logMutex;
    QStringList _log;
    std::unique_ptr<brivana::server::Server> _server;
    bool _ok = false;
    QString _error;
};

} // namespace brivana::test
