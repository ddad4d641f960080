// The demo back end inside the screenshot tool: the bundled server on a loopback port with
// its demo data, and the administrator signed in, so the screens show real lists and photos.

#include "demo_server.h"

#include "brivana_server/server.h"
#include "services/auth_service.h"
#include "services/server_config.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace brivana::shots {

namespace {

struct Demo {
    QTemporaryDir dir;
    std::unique_ptr<server::Server> server;
};

Demo &demo()
{
    static Demo d;
    return d;
}

} // namespace

bool startDemoServer()
{
    Demo &d = demo();
    if (!d.dir.isValid())
        return false;
    server::Options o;
    o.port = 0;
    o.http = true;
    o.dbPath = d.dir.filePath(QStringLiteral("brivana.db")).toStdString();
    o.uploadsDir = d.dir.filePath(QStringLiteral("uploads")).toStdString();
    o.tlsDir = d.dir.filePath(QStringLiteral("tls")).toStdString();
    o.passwordIterations = 1000;
    o.log = [](const std::string &) {};
    // The wizard's scenes look documents up many times over.
    o.limits.documentLookupsPerDocument.free = 100000;
    o.limits.documentLookupsOverall.free = 100000;
    d.server = std::make_unique<server::Server>(std::move(o));
    if (!d.server->start()) {
        QTextStream(stderr) << "demo server: " << QString::fromStdString(d.server->errorText())
                            << Qt::endl;
        return false;
    }
    setCurrentServerConfig(ServerConfig{QString::fromStdString(d.server->baseUrl()), {}});
    const LoginResult r = QCoro::waitFor(AuthService::instance().login(
        QStringLiteral("admin@brivana.test"), QStringLiteral("Brivana.Admin1")));
    if (!r.success)
        QTextStream(stderr) << "demo server sign-in: " << r.message << Qt::endl;
    return r.success;
}

void stopDemoServer()
{
    if (demo().server)
        demo().server->stop();
}

} // namespace brivana::shots
