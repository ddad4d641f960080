/*
 * Runs a real server inside the test process and exposes what it did: its log lines, the codes it
 * logged and the requests it captured. The constructor turns a Config into server options whose
 * paths lie in the temporary folder, then starts the server; a failure leaves ok() false and
 * error() filled. Log lines arrive through a callback that appends under a mutex, and readers copy
 * the list under the same one.
 */
#include "test_server.h"

#include <QRegularExpression>

namespace brivana::test {

namespace {
// Hashing cost is a parameter of the server; a low one keeps suites that sign in often quick.
constexpr int kTestPasswordIterations = 1000;
} // namespace

TestServer::TestServer()
    : TestServer(Config{})
{}

TestServer::TestServer(Config c)
{
    // Without a folder no server is made and _server stays null, so check ok() before calling an
    // accessor that goes through it.
    if (!_dir.isValid()) {
        _error = QStringLiteral("no temporary folder: %1").arg(_dir.errorString());
        return;
    }
    brivana::server::Options o;
    // Port 0 lets the system choose, so the real port has to be asked of the started server.
    o.port = 0;
    o.dbPath = _dir.filePath("brivana.db").toStdString();
    o.uploadsDir = _dir.filePath("uploads").toStdString();
    o.tlsDir = _dir.filePath("tls").toStdString();
    o.http = !c.https;
    o.sessionIdle = c.sessionIdle;
    o.captureRequests = true;
    o.passwordIterations = kTestPasswordIterations;
    o.mailByLog = c.mailByLog;
    o.limits = c.limits;
    o.generatePeople = c.generatePeople;
    o.logFile = c.logFile;
    o.logRotateBytes = c.logRotateBytes;
    // With a log file set no callback is installed, so logLines() stays empty and lastCode() finds
    // nothing.
    if (c.logFile.empty())
        o.log = [this](const std::string &line) {
            std::lock_guard lock(_logMutex);
            _log.append(QString::fromStdString(line));
        };
    _server = std::make_unique<brivana::server::Server>(std::move(o));
    _ok = _server->start();
    if (!_ok)
        _error = QString::fromStdString(_server->errorText());
}

TestServer::~TestServer()
{
    // Stop before the log list and the folder go away.
    if (_server)
        _server->stop();
}

bool TestServer::ok() const
{
    return _ok;
}
QString TestServer::error() const
{
    return _error;
}
QString TestServer::baseUrl() const
{
    return QString::fromStdString(_server->baseUrl());
}
QString TestServer::caFile() const
{
    return QString::fromStdString(_server->caFile());
}
int TestServer::port() const
{
    return _server->port();
}
QString TestServer::dbPath() const
{
    return _dir.filePath("brivana.db");
}
QString TestServer::uploadsDir() const
{
    return _dir.filePath("uploads");
}
brivana::server::Server &TestServer::server()
{
    return *_server;
}

QStringList TestServer::logLines() const
{
    _server->waitForBackgroundWork(); // codes are logged just after the reply
    std::lock_guard lock(_logMutex);
    return _log;
}

QString TestServer::lastCode(const QString &email) const
{
    static const QRegularExpression line(
        QStringLiteral("^(?:recuperacion|invitacion) para=(\\S+) codigo=(\\d{6})$"));
    const QStringList lines = logLines();
    // Newest first, so that of two codes for one address the later wins; the address is compared
    // trimmed and without regard to case.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto m = line.match(*it);
        if (m.hasMatch() && m.captured(1).compare(email.trimmed(), Qt::CaseInsensitive) == 0)
            return m.captured(2);
    }
    return {};
}

std::vector<brivana::server::CapturedRequest> TestServer::requests() const
{
    return _server->capturedRequests();
}

std::vector<brivana::server::CapturedRequest> TestServer::requestsTo(const QString &path) const
{
    std::vector<brivana::server::CapturedRequest> out;
    const std::string p = path.toStdString();
    for (auto &r : _server->capturedRequests())
        if (r.path == p)
            out.push_back(std::move(r));
    return out;
}

void TestServer::clearRequests()
{
    _server->clearCapturedRequests();
}

} // namespace brivana::test
