/*
 * Binds a free loopback port, releases it at once and returns its URL, or port 1 if binding fails.
 */
#include "support/stub_server.h"

#include <QHostAddress>
#include <QTcpServer>

namespace brivana::test {

QString closedBaseUrl()
{
    QTcpServer s;
    const int port = s.listen(QHostAddress::LocalHost, 0) ? s.serverPort() : 1;
    s.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace brivana::test
