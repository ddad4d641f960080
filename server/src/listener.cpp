#include "listener.h"

#include "text.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace brivana::server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using namespace std::chrono_literals;

// After an error reply the rest of what the client is sending is read and dropped for a
// moment, so that closing does not reset the connection before the reply is read.
constexpr auto kDrainTime = 2s;
constexpr std::size_t kDrainBytes = 64 * 1024 * 1024;

// What every connection shares with the listener.
struct Shared {
    Limits limits;
    Listener::Handler handler;
    Listener::ErrorFiller errorFiller;

    std::mutex mutex;
    std::unordered_map<std::string, int> perAddress;
    int total = 0;

    bool admit(const std::string &address)
    {
        std::lock_guard lock(mutex);
        int &count = perAddress[address];
        if (count >= limits.connectionsPerAddress || total >= limits.maxConnections) {
            if (count == 0)
                perAddress.erase(address);
            return false;
        }
        ++count;
        ++total;
        return true;
    }

    void release(const std::string &address)
    {
        std::lock_guard lock(mutex);
        --total;
        if (--perAddress[address] <= 0)
            perAddress.erase(address);
    }
};

// Bytes that are not HTTP, as opposed to a client that went away (before or within a request).
bool isParseError(const beast::error_code &ec)
{
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

template <class Stream> class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(std::shared_ptr<Shared> shared, Stream stream, std::string address)
        : _shared(std::move(shared))
        , _stream(std::move(stream))
        , _address(std::move(address))
        , _timer(_stream.get_executor())
    {}
    ~Connection() { _shared->release(_address); }

    void start()
    {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            _readHead();
        } else {
            _lowest().expires_after(_shared->limits.headDeadline);
            _stream.async_handshake(asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec)
                                            self->_readHead();
                                    });
        }
    }

private:
    beast::tcp_stream &_lowest() { return beast::get_lowest_layer(_stream); }

    void _readHead()
    {
        _parser.emplace();
        _parser->header_limit(static_cast<std::uint32_t>(_shared->limits.maxHeadBytes));
        _parser->body_limit(_shared->limits.maxBody);
        _lowest().expires_after(_shared->limits.headDeadline);
        http::async_read_header(_stream, _buffer, *_parser,
                                [self = this->shared_from_this()](
                                    beast::error_code ec, std::size_t) { self->_onHead(ec); });
    }

    void _onHead(beast::error_code ec)
    {
        if (ec == http::error::header_limit)
            return _fail(431);
        if (ec == http::error::body_limit) // an announced length past the cap
            return _fail(413);
        if (ec)
            return isParseError(ec) ? _fail(400) : _close();
        const auto &msg = _parser->get();
        if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) >
            _shared->limits.maxHeaderFields)
            return _fail(431);
        if (_parser->is_done())
            return _serve();
        if (beast::iequals(msg[http::field::expect], "100-continue")) {
            _continue = {http::status::continue_, msg.version()};
            return http::async_write(
                _stream, _continue,
                [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec)
                        return self->_close();
                    self->_readBody();
                });
        }
        _readBody();
    }

    void _readBody()
    {
        _lowest().expires_after(_shared->limits.bodyDeadline);
        http::async_read(_stream, _buffer, *_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec == http::error::body_limit)
                                 return self->_fail(413);
                             if (ec)
                                 return isParseError(ec) ? self->_fail(400) : self->_close();
                             self->_serve();
                         });
    }

    void _serve()
    {
        auto msg = _parser->release();
        _parser.reset();
        _head = msg.method() == http::verb::head;
        Response res;
        try {
            Request req;
            req.method = std::string(msg.method_string());
            req.target = std::string(msg.target());
            req.remoteAddress = _address;
            for (const auto &f : msg)
                req.headers.emplace_back(asciiLower(f.name_string()), std::string(f.value()));
            req.body = std::move(msg.body());
            decodeRequest(req);
            _shared->handler(req, res);
        } catch (const std::exception &) {
            res = Response();
            res.status = 500;
            _shared->errorFiller({}, res);
        }
        _send(res, msg.keep_alive(), msg.version());
    }

    // Answers an error the front found itself and closes.
    void _fail(int status)
    {
        std::string path;
        if (_parser) { // the request line may be in even when the head is not
            const auto target = _parser->get().target();
            path = decodePath(std::string_view(target.data(), target.size()));
        }
        Response res;
        res.status = status;
        _shared->errorFiller(path, res);
        _parser.reset();
        _drain = true;
        _head = false;
        _send(res, false, 11);
    }

    void _send(Response &res, bool keepAlive, unsigned version)
    {
        _reply = {};
        _reply.version(version);
        _reply.result(static_cast<unsigned>(res.status > 0 ? res.status : 200));
        for (auto &[name, value] : res.headers)
            _reply.insert(name, value);
        // No reply is ever read as another type than the one it declares.
        _reply.set("X-Content-Type-Options", "nosniff");
        const auto size = res.body.size();
        if (!_head)
            _reply.body() = std::move(res.body);
        _reply.content_length(size);
        _reply.keep_alive(keepAlive);
        if (res.delay > std::chrono::milliseconds::zero()) {
            _timer.expires_after(res.delay);
            return _timer.async_wait(
                [self = this->shared_from_this(), keepAlive](beast::error_code ec) {
                    if (ec)
                        return self->_close();
                    self->_write(keepAlive);
                });
        }
        _write(keepAlive);
    }

    void _write(bool keepAlive)
    {
        _lowest().expires_after(_shared->limits.bodyDeadline);
        http::async_write(
            _stream, _reply,
            [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                self->_reply = {};
                if (!ec && keepAlive)
                    return self->_readHead();
                self->_close();
            });
    }

    void _close()
    {
        beast::error_code ec;
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            _lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            if (_drain) {
                _drain = false;
                _lowest().expires_after(kDrainTime);
                return _drainSome();
            }
            _lowest().socket().close(ec);
        } else {
            _lowest().expires_after(1s);
            _stream.async_shutdown([self = this->shared_from_this()](beast::error_code) {
                beast::error_code ignored;
                self->_lowest().socket().close(ignored);
            });
        }
    }

    void _drainSome()
    {
        _scratch.resize(64 * 1024);
        _lowest().async_read_some(asio::buffer(_scratch), [self = this->shared_from_this()](
                                                              beast::error_code ec, std::size_t n) {
            self->_drained += n;
            if (ec || self->_drained > kDrainBytes) {
                beast::error_code ignored;
                self->_lowest().socket().close(ignored);
                return;
            }
            self->_drainSome();
        });
    }

    std::shared_ptr<Shared> _shared;
    Stream _stream;
    std::string _address;
    asio::steady_timer _timer; // holds a delayed reply
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    http::response<http::string_body> _reply;
    http::response<http::empty_body> _continue;
    std::vector<char> _scratch;
    std::size_t _drained = 0;
    bool _head = false;
    bool _drain = false;
};

} // namespace

struct Listener::Impl {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::unique_ptr<asio::ssl::context> tls; // outlives the streams that use it
    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> retry;
    std::vector<std::thread> threads;
    int port = 0;

    void accept()
    {
        acceptor->async_accept(asio::make_strand(*io), [this](beast::error_code ec,
                                                              tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open())
                return;
            if (ec) {
                // Out of descriptors, most likely: try again shortly rather than spin.
                retry->expires_after(50ms);
                return retry->async_wait([this](beast::error_code e) {
                    if (!e)
                        accept();
                });
            }
            {
                beast::error_code ignored;
                const auto peer = socket.remote_endpoint(ignored);
                std::string address = ignored ? std::string() : peer.address().to_string();
                if (!ignored && shared->admit(address)) {
                    socket.set_option(tcp::no_delay(true), ignored);
                    if (tls) {
                        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                            shared, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls),
                            std::move(address))
                            ->start();
                    } else {
                        std::make_shared<Connection<beast::tcp_stream>>(
                            shared, beast::tcp_stream(std::move(socket)), std::move(address))
                            ->start();
                    }
                } else {
                    socket.close(ignored);
                }
            }
            accept();
        });
    }
};

Listener::Listener(const Limits &limits, Handler handler, ErrorFiller errorFiller)
    : _d(std::make_unique<Impl>())
{
    _d->shared->limits = limits;
    _d->shared->handler = std::move(handler);
    _d->shared->errorFiller = std::move(errorFiller);
    _d->io = std::make_unique<asio::io_context>(std::max(1, limits.threads));
}

Listener::~Listener()
{
    stop();
}

bool Listener::bind(const std::string &host, int port, const Tls *tls, std::string &error)
{
    try {
        if (tls) {
            _d->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
            _d->tls->set_options(asio::ssl::context::default_workarounds |
                                 asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                                 asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
            _d->tls->use_certificate_chain_file(tls->certFile);
            _d->tls->use_private_key_file(tls->keyFile, asio::ssl::context::pem);
        }
        const tcp::endpoint endpoint(asio::ip::make_address(host),
                                     static_cast<unsigned short>(port));
        _d->acceptor = std::make_unique<tcp::acceptor>(*_d->io);
        _d->retry = std::make_unique<asio::steady_timer>(*_d->io);
        _d->acceptor->open(endpoint.protocol());
        _d->acceptor->set_option(asio::socket_base::reuse_address(true));
        _d->acceptor->bind(endpoint);
        _d->acceptor->listen(asio::socket_base::max_listen_connections);
        _d->port = _d->acceptor->local_endpoint().port();
        return true;
    } catch (const std::exception &e) {
        error = e.what();
        _d->acceptor.reset();
        return false;
    }
}

int Listener::port() const
{
    return _d->port;
}

void Listener::start()
{
    _d->accept();
    for (int i = 0; i < std::max(1, _d->shared->limits.threads); ++i)
        _d->threads.emplace_back([io = _d->io.get()] { io->run(); });
}

void Listener::stop()
{
    if (!_d->io)
        return;
    _d->io->stop();
    for (auto &t : _d->threads)
        t.join();
    _d->threads.clear();
    _d->acceptor.reset();
    _d->retry.reset();
    _d->io.reset(); // drops the connections still open
}

} // namespace brivana::server
