#include "support/stub_server.h"

#include <QHostAddress>
#include <QTcpServer>

namespace brivana::test {

int closedPort()
{
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0))
        return 1;
    const int port = s.serverPort();
    s.close();
    return port;
}

} // namespace brivana::test
