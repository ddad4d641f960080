/*
 * Accepts TCP or TLS connections and runs HTTP requests through a handler on a pool of threads.
 * The accept loop asks Shared for a place, which may cost a waiting connection its own, and then
 * starts a Connection on its own strand. A connection cycles through head, body, handler and
 * reply, and returns to the next head while it is kept alive. Pending operations hold a shared
 * pointer to their connection, so it dies with the last of them and its destructor gives the place
 * back. A listener has to be bound before it is started, and stopping joins the threads before the
 * sockets are torn down.
 */
#include "listener.h"

#include "text.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <map>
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
// A second bound beside the time: a fast sender is cut off past 64 MiB even if the two seconds are
// not over.
constexpr std::size_t kDrainBytes = 64 * 1024 * 1024;

// A connection as the listener sees it: one that can be closed to make room.
class Evictable {
public:
    virtual ~Evictable() = default;
    // Called from the accept handler, which does not run on the connection's strand, so an
    // implementation has to hand the work over to its own executor.
    virtual void evict() = 0;
};

// What every connection shares with the listener: the connections open, per address, and which
// of them wait for a request, in the order they began to wait.
struct Shared {
    Limits limits;
    // Runs on the pool's threads, for several connections at once, so it must cope with concurrent
    // calls. The same goes for the error filler.
    Listener::Handler handler;
    Listener::ErrorFiller errorFiller;

    using Id = std::uint64_t;
    struct Entry {
        std::string address;
        // Weak, so that the table does not keep a finished connection alive; its destructor is
        // what calls release.
        std::weak_ptr<Evictable> connection;
        std::uint64_t idleSince = 0; // its place in the waiting order; 0 while it is busy
    };
    struct Address {
        int count = 0;
        std::map<std::uint64_t, Id> idle; // oldest first
    };

    // Guards the tables and counters below. The limits and callbacks above are set before the
    // threads start and are read without it.
    std::mutex mutex;
    std::unordered_map<Id, Entry> entries;
    std::unordered_map<std::string, Address> addresses;
    // Holds the waiting connections of all addresses under the same keys as the per-address
    // queues, so an entry must join and leave both together.
    std::map<std::uint64_t, Id> idle; // oldest first
    Id nextId = 1;
    std::uint64_t nextTurn = 1;

    // Counts a new connection from `address`, making room at either cap by dropping the
    // connection that has waited longest for a request (from the same address at its cap). Zero
    // when every connection at the cap is busy. The dropped ones are closed by the caller.
    Id admit(const std::string &address, std::vector<std::shared_ptr<Evictable>> &dropped)
    {
        std::lock_guard lock(mutex);
        // Each pass admits, refuses or drops one waiting connection, so the loop ends. With caps
        // of 100 in total and 8 per address, both reached, the first pass drops this address's
        // oldest waiting connection, leaving 99 and 7, and the second admits.
        for (;;) {
            Address &a = addresses[address]; // looked up anew: dropping one may remove it
            const bool addressFull = a.count >= limits.connectionsPerAddress;
            if (!addressFull && total() < limits.maxConnections) {
                ++a.count;
                break;
            }
            // An address at its own cap can displace only its own connections, never those of
            // others.
            const auto &queue = addressFull ? a.idle : idle;
            if (queue.empty()) {
                // The lookup above created a record for an address not seen before; a refusal must
                // not leave it behind empty.
                if (a.count == 0)
                    addresses.erase(address);
                return 0;
            }
            const Id oldest = queue.begin()->second;
            // The pointer is handed out rather than released here: if it were the last one, the
            // connection's destructor would call release and lock this same mutex again.
            if (auto c = entries[oldest].connection.lock())
                dropped.push_back(std::move(c));
            // The place is free at once, although the socket closes later. Ids are not reused, so
            // later calls with the dropped id find no entry and do nothing.
            _forget(oldest);
        }
        const Id id = nextId++;
        // The connection is built only after it has an id, so its pointer is filled in by attach.
        // Until it is marked as waiting it is in no queue and cannot be dropped.
        entries[id] = Entry{address, {}, 0};
        return id;
    }

    void attach(Id id, std::weak_ptr<Evictable> connection)
    {
        std::lock_guard lock(mutex);
        if (const auto it = entries.find(id); it != entries.end())
            it->second.connection = std::move(connection);
    }

    // Whether the connection waits for a request (and so may be dropped) or is busy with one.
    void setIdle(Id id, bool waiting)
    {
        std::lock_guard lock(mutex);
        const auto it = entries.find(id);
        if (it == entries.end())
            return;
        Entry &e = it->second;
        // Leaving the queues first makes repeated calls harmless: a plain connection is marked
        // waiting in start and again in _readHead, and the second call moves it to the back.
        _unqueue(e);
        if (!waiting)
            return;
        e.idleSince = nextTurn++;
        idle.emplace(e.idleSince, id);
        addresses[e.address].idle.emplace(e.idleSince, id);
    }

    void release(Id id)
    {
        std::lock_guard lock(mutex);
        // The entry is already gone when admit dropped this connection; forgetting it twice would
        // count the address down twice.
        if (entries.contains(id))
            _forget(id);
    }

private:
    int total() const { return static_cast<int>(entries.size()); }

    void _unqueue(Entry &e)
    {
        if (e.idleSince == 0)
            return;
        idle.erase(e.idleSince);
        addresses[e.address].idle.erase(e.idleSince);
        e.idleSince = 0;
    }

    void _forget(Id id)
    {
        const auto it = entries.find(id);
        Entry &e = it->second;
        // Must come before the address record can be erased, since it looks that record up. The
        // entry itself goes last because `e` refers into it.
        _unqueue(e);
        const auto a = addresses.find(e.address);
        if (--a->second.count <= 0)
            addresses.erase(a);
        entries.erase(it);
    }
};

// Bytes that are not HTTP, as opposed to a client that went away (before or within a request).
bool isParseError(const beast::error_code &ec)
{
    // Any HTTP error code would do to fetch the category. Socket, timeout and TLS errors belong to
    // other categories and so count as a client that went away.
    return ec.category() == http::make_error_code(http::error::bad_target).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// Serves one client over a plain stream or a TLS stream on top of one. At most one request is in
// hand at a time, which is why the parser, reply and stream state can be single members reused
// from request to request.
template <class Stream>
class Connection : public Evictable, public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(std::shared_ptr<Shared> shared, Stream stream, std::string address, Shared::Id id)
        : _shared(std::move(shared))
        , _stream(std::move(stream))
        , _address(std::move(address))
        , _id(id)
        , _timer(_stream.get_executor())
    {}
    ~Connection() override { _shared->release(_id); }

    // A new connection has a short deadline for its first bytes, then the head's.
    void start()
    {
        // Cannot be done in the constructor, where no shared pointer owns the object yet. It comes
        // before setIdle because a waiting connection may be picked for dropping, which needs this
        // pointer.
        _shared->attach(_id, this->weak_from_this());
        _shared->setIdle(_id, true);
        // A timer of its own is needed because the wait below is on the raw socket, which the
        // stream's expires_after does not cover.
        _timer.expires_after(
            std::min(_shared->limits.firstByteDeadline, _shared->limits.headDeadline));
        _timer.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            beast::error_code ignored;
            // No error means the time ran out. Closing the socket makes the pending wait below
            // finish with an error; a cancelled timer closes nothing.
            if (!ec)
                self->_lowest().socket().close(ignored);
        });
        // Waits for readable bytes without taking them, so the handshake or the parser still finds
        // them all.
        _lowest().socket().async_wait(
            tcp::socket::wait_read, [self = this->shared_from_this()](beast::error_code ec) {
                self->_timer.cancel();
                // The timer may have closed the socket just as the bytes came in, so a wait
                // without an error is not enough.
                if (ec || !self->_lowest().socket().is_open())
                    return self->_close();
                if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
                    self->_readHead();
                } else {
                    // The connection is still marked as waiting during the handshake, so it can be
                    // dropped to make room.
                    self->_lowest().expires_after(self->_shared->limits.headDeadline);
                    self->_stream.async_handshake(asio::ssl::stream_base::server,
                                                  [self](beast::error_code ec) {
                                                      if (!ec)
                                                          self->_readHead();
                                                  });
                }
            });
    }

    // Closes the connection from another one's thread, to make room for a new one.
    void evict() override
    {
        // Posted to the connection's strand so that it does not run alongside its other handlers.
        // Closing makes the pending operations fail, and their handlers let go of the object.
        asio::post(_stream.get_executor(), [self = this->shared_from_this()] {
            beast::error_code ignored;
            self->_timer.cancel();
            self->_lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
            self->_lowest().socket().close(ignored);
        });
    }

private:
    beast::tcp_stream &_lowest() { return beast::get_lowest_layer(_stream); }

    void _readHead()
    {
        // Waiting lasts until the whole head is in, so a client that sends its head slowly can
        // still be dropped.
        _shared->setIdle(_id, true);
        // A parser reads a single message, so each request needs a new one. `_buffer` is kept, as
        // it may already hold the start of the next request.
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
        // From here until the next _readHead the connection is busy and cannot be dropped, which
        // covers the body, the handler and a delayed reply.
        _shared->setIdle(_id, false);
        if (ec == http::error::header_limit)
            return _fail(431);
        if (ec == http::error::body_limit) // an announced length past the cap
            return _fail(413);
        if (ec)
            return isParseError(ec) ? _fail(400) : _close();
        const auto &msg = _parser->get();
        // Counts every field line, repeated names included: with a limit of 100, the 101st gives a
        // 431.
        if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) >
            _shared->limits.maxHeaderFields)
            return _fail(431);
        // A request without a body is complete with its head, so there is nothing to read or to
        // ask the client for.
        if (_parser->is_done())
            return _serve();
        // Such a client holds its body back until it is told to go on, so the interim reply has to
        // go out before reading. It is a member because it must live until the write ends.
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
        // Set once for the whole body rather than per read, so a trickle of bytes does not extend
        // it.
        _lowest().expires_after(_shared->limits.bodyDeadline);
        http::async_read(_stream, _buffer, *_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             // A chunked body announces no length, so passing the cap shows only
                             // while reading it.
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
        // The handler runs to its end on this pool thread, so a slow one keeps the thread from
        // serving other connections.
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
            // Starts afresh so that headers, a body or a stream set before the exception do not
            // leak into the error reply.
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
        // Makes _close on a plain connection read on for a while, since the client may still be
        // sending.
        _drain = true;
        // May still hold the value from an earlier request on this connection, which would leave
        // the error without its body.
        _head = false;
        // The request's version may not have been read, so the reply goes out as HTTP/1.1 and the
        // connection closes after it.
        _send(res, false, 11);
    }

    void _send(Response &res, bool keepAlive, unsigned version)
    {
        if (res.stream)
            return _sendStream(res, keepAlive, version);
        _reply = {};
        _reply.version(version);
        _reply.result(static_cast<unsigned>(res.status > 0 ? res.status : 200));
        // Inserted rather than set, so that repeated names such as Set-Cookie all go out.
        for (auto &[name, value] : res.headers)
            _reply.insert(name, value);
        // No reply is ever read as another type than the one it declares.
        _reply.set("X-Content-Type-Options", "nosniff");
        // Taken before the body is moved away. A HEAD request whose body would be 512 bytes
        // announces 512 and sends none.
        const auto size = res.body.size();
        if (!_head)
            _reply.body() = std::move(res.body);
        _reply.content_length(size);
        _reply.keep_alive(keepAlive);
        // Waits on a timer, so a delayed reply holds up its own connection but no thread.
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

    // A body made while it is sent: the first piece is made before the head goes out, so that
    // a failure there is still a plain 500; later pieces are made as each one is written.
    void _sendStream(Response &res, bool keepAlive, unsigned version)
    {
        _source = std::move(res.stream);
        _piece.clear();
        bool more = false;
        // For HEAD the source is never called: only the head goes out.
        if (!_head) {
            try {
                more = _source(_piece);
            } catch (const std::exception &) {
                // The error reply has no stream of its own, so _send takes the plain path and does
                // not come back here.
                _source = nullptr;
                Response failed;
                failed.status = 500;
                _shared->errorFiller({}, failed);
                return _send(failed, keepAlive, version);
            }
        }
        _more = more;
        _broken = false;
        _streamHead = {};
        _streamHead.version(version);
        _streamHead.result(static_cast<unsigned>(res.status > 0 ? res.status : 200));
        for (auto &[name, value] : res.headers)
            _streamHead.insert(name, value);
        _streamHead.set("X-Content-Type-Options", "nosniff");
        // HTTP/1.0 has no chunks: the body ends where the connection does.
        _chunked = version >= 11;
        if (_chunked)
            _streamHead.chunked(true);
        else
            keepAlive = false;
        _streamHead.keep_alive(keepAlive);
        // Kept for _endStream, which decides between the next request and closing long after this
        // call has returned.
        _keepAlive = keepAlive;
        // The serializer refers to `_streamHead` rather than copying it, so both are members and
        // the head must stay unchanged until the serializer is gone.
        _serializer.emplace(_streamHead);
        // One deadline for the whole body, as for a reply sent at once.
        _lowest().expires_after(_shared->limits.bodyDeadline);
        // Only the head goes through the serializer; the pieces are written to the stream directly
        // afterwards.
        const auto go = [self = this->shared_from_this()] {
            http::async_write_header(self->_stream, *self->_serializer,
                                     [self](beast::error_code ec, std::size_t) {
                                         if (ec)
                                             return self->_endStream(false);
                                         if (self->_head)
                                             return self->_endStream(true);
                                         self->_writePiece();
                                     });
        };
        if (res.delay > std::chrono::milliseconds::zero()) {
            _timer.expires_after(res.delay);
            return _timer.async_wait([self = this->shared_from_this(), go](beast::error_code ec) {
                if (ec)
                    return self->_endStream(false);
                go();
            });
        }
        go();
    }

    // Writes the piece in hand and, while it goes out, makes the next one; the last chunk
    // follows the last piece.
    void _writePiece()
    {
        // A source may return true without adding anything. Such pieces are skipped, because a
        // chunk of size zero would end a chunked body.
        while (_piece.empty() && _more) {
            try {
                _more = _source(_piece);
            } catch (const std::exception &) {
                return _endStream(false);
            }
        }
        if (_piece.empty())
            return _finishStream();
        // The bytes being written must stay untouched until the write completes, so the next piece
        // is made in the other string.
        std::swap(_sending, _piece);
        _piece.clear();
        // Runs on the same strand as this method, so it cannot start before the next piece below
        // is finished.
        const auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || self->_broken)
                return self->_endStream(false);
            self->_writePiece();
        };
        if (_chunked)
            asio::async_write(_stream, http::make_chunk(asio::buffer(_sending)), done);
        else
            asio::async_write(_stream, asio::buffer(_sending), done);
        // If the source gives "ab" with true and then "cd" with false, "cd" is made while "ab"
        // goes out. The next call sends "cd" and returns here, and the one after finds no piece
        // and finishes.
        if (!_more)
            return;
        try {
            _more = _source(_piece);
        } catch (const std::exception &) {
            // The write under way still uses `_sending`, so the stream cannot be ended here; the
            // flag leaves that to the write's handler.
            _broken = true;
        }
    }

    void _finishStream()
    {
        // Without chunks, closing is what marks the end of the body, so even a complete reply does
        // not keep the connection.
        if (!_chunked)
            return _endStream(false);
        asio::async_write(_stream, http::make_chunk_last(),
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              self->_endStream(!ec);
                          });
    }

    // Every streamed reply ends here, complete or cut. For a cut one the last chunk is never sent,
    // so the client can tell that the body is incomplete.
    void _endStream(bool whole)
    {
        _source = nullptr;
        // Goes before the head it refers to.
        _serializer.reset();
        _streamHead = {};
        _piece = {};
        _sending = {};
        if (whole && _keepAlive)
            return _readHead();
        _close();
    }

    void _write(bool keepAlive)
    {
        // Set after any delay, so a held reply still has the full time for being written.
        _lowest().expires_after(_shared->limits.bodyDeadline);
        http::async_write(
            _stream, _reply,
            [self = this->shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                // Cleared only now, as the write uses the reply until it completes; a large body
                // is not held while waiting for the next request.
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
            // Ends only the sending side: the client sees the reply end, while what it still sends
            // can be read and dropped.
            _lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
            if (_drain) {
                _drain = false;
                _lowest().expires_after(kDrainTime);
                return _drainSome();
            }
            _lowest().socket().close(ec);
        } else {
            // The TLS shutdown waits for the peer's answer, so it gets a second at most before the
            // socket is closed anyway.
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
        // Each read overwrites the last one. The deadline set in _close covers the whole loop and
        // ends it through `ec`.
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

    // Shared ownership keeps the tables alive for the release call in the destructor.
    std::shared_ptr<Shared> _shared;
    Stream _stream;
    std::string _address;
    Shared::Id _id;
    // Also bounds the wait for the first bytes; start cancels that use before a request is read,
    // so the two do not overlap.
    asio::steady_timer _timer; // holds a delayed reply
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    http::response<http::string_body> _reply;
    http::response<http::empty_body> _continue;
    // A streamed reply: its head, the piece being written and what makes the next ones.
    http::response<http::empty_body> _streamHead;
    std::optional<http::response_serializer<http::empty_body>> _serializer;
    std::function<bool(std::string &)> _source;
    std::string _piece;
    std::string _sending;
    bool _more = false;
    bool _broken = false; // making a piece failed: the reply is cut
    bool _chunked = false;
    bool _keepAlive = false;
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
        // Each socket gets its own strand, so one connection's handlers do not overlap even though
        // several threads run them. The bare `this` holds because stop joins the threads before
        // Impl goes away.
        acceptor->async_accept(asio::make_strand(*io), [this](beast::error_code ec,
                                                              tcp::socket socket) {
            // The acceptor was closed, so the loop ends instead of arming another accept.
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
                std::vector<std::shared_ptr<Evictable>> dropped;
                // A client that is already gone has no remote address; it gets id 0 without being
                // counted, and its socket is closed below.
                const Shared::Id id = ignored ? 0 : shared->admit(address, dropped);
                // Done after admit has returned and unlocked the mutex.
                for (const auto &c : dropped)
                    c->evict();
                if (id != 0) {
                    socket.set_option(tcp::no_delay(true), ignored);
                    if (tls) {
                        std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                            shared, beast::ssl_stream<beast::tcp_stream>(std::move(socket), *tls),
                            std::move(address), id)
                            ->start();
                    } else {
                        std::make_shared<Connection<beast::tcp_stream>>(
                            shared, beast::tcp_stream(std::move(socket)), std::move(address), id)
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
    // At least one thread, here and in start, even when the limit is zero or less.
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
            // Leaves TLS 1.2 and later.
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
        // With port 0 the system picks a free one, so the real number is read back.
        _d->port = _d->acceptor->local_endpoint().port();
        return true;
    } catch (const std::exception &e) {
        error = e.what();
        // Whatever step failed, no half-opened acceptor is left behind.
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
    // Needs a successful bind, which made the acceptor and the retry timer. Queued before the
    // threads start, because run returns at once when there is no work.
    _d->accept();
    for (int i = 0; i < std::max(1, _d->shared->limits.threads); ++i)
        _d->threads.emplace_back([io = _d->io.get()] { io->run(); });
}

void Listener::stop()
{
    // The destructor calls stop again after an explicit call, and then finds nothing to do.
    if (!_d->io)
        return;
    // Makes run return without waiting for open connections. As the threads are joined next, stop
    // must not be called from a handler on one of them.
    _d->io->stop();
    for (auto &t : _d->threads)
        t.join();
    _d->threads.clear();
    // The acceptor and timer belong to the io_context, so they go before it.
    _d->acceptor.reset();
    _d->retry.reset();
    _d->io.reset(); // drops the connections still open
}

} // namespace brivana::server
