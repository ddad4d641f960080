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
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder: %1").arg(dir_.errorString());
        return;
    }
    brivana::server::Options o;
    o.port = 0;
    o.dbPath = dir_.filePath("brivana.db").toStdString();
    o.uploadsDir = dir_.filePath("uploads").toStdString();
    o.tlsDir = dir_.filePath("tls").toStdString();
    o.http = !c.https;
    o.sessionIdle = c.sessionIdle;
    o.captureRequests = true;
    o.passwordIterations = kTestPasswordIterations;
    o.mailByLog = c.mailByLog;
    o.limits = c.limits;
    o.generatePeople = c.generatePeople;
    o.logFile = c.logFile;
    o.logRotateBytes = c.logRotateBytes;
    if (c.logFile.empty())
        o.log = [this](const std::string &line) {
            std::lock_guard lock(logMutex_);
            log_.append(QString::fromStdString(line));
        };
    server_ = std::make_unique<brivana::server::Server>(std::move(o));
    ok_ = server_->start();
    if (!ok_)
        error_ = QString::fromStdString(server_->errorText());
}

TestServer::~TestServer()
{
    // Stop before the log list and the folder go away.
    if (server_)
        server_->stop();
}

bool TestServer::ok() const
{
    return ok_;
}
QString TestServer::error() const
{
    return error_;
}
QString TestServer::baseUrl() const
{
    return QString::fromStdString(server_->baseUrl());
}
QString TestServer::caFile() const
{
    return QString::fromStdString(server_->caFile());
}
int TestServer::port() const
{
    return server_->port();
}
QString TestServer::dbPath() const
{
    return dir_.filePath("brivana.db");
}
QString TestServer::uploadsDir() const
{
    return dir_.filePath("uploads");
}
brivana::server::Server &TestServer::server()
{
    return *server_;
}

QStringList TestServer::logLines() const
{
    server_->waitForBackgroundWork(); // codes are logged just after the reply
    std::lock_guard lock(logMutex_);
    return log_;
}

QString TestServer::lastCode(const QString &email) const
{
    static const QRegularExpression line(
        QStringLiteral("^(?:recuperacion|invitacion) para=(\\S+) codigo=(\\d{6})$"));
    const QStringList lines = logLines();
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const auto m = line.match(*it);
        if (m.hasMatch() && m.captured(1).compare(email.trimmed(), Qt::CaseInsensitive) == 0)
            return m.captured(2);
    }
    return {};
}

std::vector<brivana::server::CapturedRequest> TestServer::requests() const
{
    return server_->capturedRequests();
}

std::vector<brivana::server::CapturedRequest> TestServer::requestsTo(const QString &path) const
{
    std::vector<brivana::server::CapturedRequest> out;
    const std::string p = path.toStdString();
    for (auto &r : server_->capturedRequests())
        if (r.path == p)
            out.push_back(std::move(r));
    return out;
}

void TestServer::clearRequests()
{
    server_->clearCapturedRequests();
}

} // namespace brivana::test
