#pragma once

// A loopback port in front of a server that can be shut: while shut, the port refuses
// connections and the open ones are cut, as when the back end stops; opened again, it
// forwards to the server on the same port.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace brivana::test {

class PortGate : public QObject {
public:
    explicit PortGate(int upstreamPort)
        : _upstream(upstreamPort)
    {
        connect(&_listener, &QTcpServer::newConnection, this, [this] { _accept(); });
    }

    bool open()
    {
        if (_listener.isListening())
            return true;
        if (!_listener.listen(QHostAddress::LocalHost, quint16(_port)))
            return false;
        _port = _listener.serverPort();
        return true;
    }
    void shut()
    {
        _listener.close();
        for (const QPointer<QTcpSocket> &s : std::as_const(_sockets))
            if (s)
                s->abort();
        _sockets.clear();
    }

    int port() const { return _port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

private:
    void _accept()
    {
        while (QTcpSocket *in = _listener.nextPendingConnection()) {
            auto *out = new QTcpSocket(this);
            in->setParent(this);
            _sockets << in << out;
            connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
            connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
            connect(out, &QTcpSocket::disconnected, out, &QObject::deleteLater);
            // What the client sent before the server answered the connection waits in `in`.
            connect(out, &QTcpSocket::connected, in, [in, out] { out->write(in->readAll()); });
            out->connectToHost(QHostAddress::LocalHost, quint16(_upstream));
        }
    }

    int _upstream;
    int _port = 0;
    QTcpServer _listener;
    QList<QPointer<QTcpSocket>> _sockets;
};

} // namespace brivana::test
