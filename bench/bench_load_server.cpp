// brivana-server under load on loopback: the people list read, a one-person write and a staff
// sign-in, each alone and with 8 concurrent clients, with and without 100 idle connections
// open. Prints requests per second, p50, p99 and errors per case. Every case is bounded in
// time and in requests.
//
//   bench_load_server [--people N] [--seconds S] [--iterations I]
//
// --iterations sets the PBKDF2 rounds of the sign-in (the production 600000 by default).

#include "brivana_server/server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A second bound beside the deadline: a client stops at whichever it meets first.
constexpr int kMaxRequestsPerClient = 100000;

// The pooled outcome of all clients in one case. Failed requests have a time in ms too, while a
// failed first sign-in adds an error without one, so errors can exceed ms.size().
struct Result {
    std::vector<double> ms;
    int errors = 0;
    double seconds = 0;
};

// Matches only when the name attribute comes right before value; otherwise the result is empty.
std::string token(const std::string &page)
{
    static const std::regex field(R"re(name="csrf"\s+value="([^"]+)")re");
    std::smatch m;
    return std::regex_search(page, m, field) ? m[1].str() : std::string();
}

// Keeps just the name=value pair, as a Cookie header wants it: "PHPSESSID=abc; Path=/" gives
// "PHPSESSID=abc". The result is dereferenced unchecked, so callers test it first.
std::string sessionCookie(const httplib::Result &r)
{
    for (const auto &[k, v] : r->headers)
        if (k == "Set-Cookie" && v.starts_with("PHPSESSID="))
            return v.substr(0, v.find(';'));
    return {};
}

// A signed-in staff client: its cookie.
struct Staff {
    std::string cookie;
};

// A token for one post, fetched just before it as the program does; "" when none came.
std::string freshToken(httplib::Client &cli, const std::string &cookie)
{
    const auto t = cli.Get("/desktop/api/csrf_token.php", {{"Cookie", cookie}});
    if (!t || t->status != 200)
        return {};
    // The searched text is 8 characters long, so the value starts at at + 8. In {"csrf":"ab12"} at
    // is 1, the value starts at 9 and its closing quote is at 13: length 13 - 1 - 8 = 4. A space
    // after the colon would not match.
    const auto at = t->body.find("\"csrf\":\"");
    return at == std::string::npos ? std::string()
                                   : t->body.substr(at + 8, t->body.find('"', at + 8) - at - 8);
}

// Two exchanges: the login page gives an anonymous session and its token, and the post sends both
// back together. Only a 302 to dashboard.php counts as signed in. Pass null for out when the new
// cookie is not needed.
bool signIn(httplib::Client &cli, Staff *out)
{
    const auto page = cli.Get("/login.php");
    if (!page || page->status != 200)
        return false;
    const std::string anon = sessionCookie(page);
    const auto r =
        cli.Post("/login.php", {{"Cookie", anon}},
                 "email=admin%40brivana.test&password=Brivana.Admin1&csrf=" + token(page->body),
                 "application/x-www-form-urlencoded");
    if (!r || r->status != 302 || r->get_header_value("Location") != "dashboard.php")
        return false;
    if (out)
        out->cookie = sessionCookie(r);
    return true;
}

using Request = std::function<bool(httplib::Client &, const Staff &, int client, int n)>;

// One thread and one connection per client, each sending its next request only after the previous
// reply. The rate therefore depends on latency: one client at 10 ms a request cannot pass 100
// requests per second.
Result run(const std::string &base, int clients, double seconds, const Request &request)
{
    Result total;
    std::mutex mutex;
    std::vector<std::thread> threads;
    // Every client signs in first; the clock starts once all have.
    std::atomic<int> ready{0};
    // Also publishes start and end, which are plain variables: they are written before go is set
    // and read by the clients only after the wait returns.
    std::atomic<bool> go{false};
    Clock::time_point start, end;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli(base);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true); // else the delayed ACK of a post split in two dominates
            cli.set_read_timeout(60, 0);
            Staff staff;
            std::vector<double> ms;
            int errors = 0;
            // A client that failed to sign in must still raise ready, or the main thread would
            // wait forever. It goes on to send its requests with an empty cookie.
            if (!signIn(cli, &staff))
                ++errors;
            ++ready;
            go.wait(false);
            // The deadline is checked only between requests, so one already under way runs to its
            // end and is counted.
            for (int n = 0; n < kMaxRequestsPerClient && Clock::now() < end; ++n) {
                const auto t0 = Clock::now();
                const bool ok = request(cli, staff, c, n);
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                errors += ok ? 0 : 1;
            }
            // Samples are gathered per thread and merged once, which keeps the lock out of the
            // timed loop.
            std::lock_guard lock(mutex);
            total.ms.insert(total.ms.end(), ms.begin(), ms.end());
            total.errors += errors;
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    start = Clock::now();
    end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    go = true;
    go.notify_all();
    for (auto &t : threads)
        t.join();
    // Measured after the joins, since the last requests may end past the deadline; the rate is
    // divided by this real span.
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return total;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Connections that only connect and stay silent, as an idle browser tab's would.
class IdleConnections {
public:
    IdleConnections(int port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Only connections that succeeded are kept, so size() can be below count; the table
            // prints size().
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
                _fds.push_back(fd);
            else
                ::close(fd);
        }
    }
    ~IdleConnections()
    {
        for (int fd : _fds)
            ::close(fd);
    }
    std::size_t size() const { return _fds.size(); }

private:
    std::vector<int> _fds;
};

} // namespace

int main(int argc, char **argv)
{
    int people = 10000;
    double seconds = 4;
    int iterations = 600000;
    // Options are read in pairs: an unknown pair is skipped and a last name without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--people")
            people = std::atoi(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--iterations")
            iterations = std::atoi(argv[i + 1]);
    }
    seconds = std::clamp(seconds, 0.5, 60.0);

    // The process id keeps the databases of simultaneous runs apart.
    const fs::path dir = fs::temp_directory_path() / ("brivana-load-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    brivana::server::Options o;
    // Port 0 lets the system choose a free one; baseUrl() and port() give it after the start.
    o.port = 0;
    o.http = true;
    o.dbPath = (dir / "load.db").string();
    o.generatePeople = people;
    o.passwordIterations = iterations;
    // Every client shares 127.0.0.1; the guessing limits do not come into it (no failures).
    o.log = [](const std::string &) {};
    const auto generating = Clock::now();
    brivana::server::Server server(o);
    if (!server.start()) {
        std::fprintf(stderr, "no se pudo arrancar: %s\n", server.errorText().c_str());
        return 1;
    }
    std::printf("%d personas generadas y servidor listo en %.1f s (PBKDF2 %d)\n", people,
                std::chrono::duration<double>(Clock::now() - generating).count(), iterations);
    const std::string base = server.baseUrl();

    const Request list = [](httplib::Client &cli, const Staff &s, int, int) {
        const auto r = cli.Get("/desktop/api/listar_personas.php", {{"Cookie", s.cookie}});
        // Checks only the start of the body, so that parsing a long list does not add to the
        // measured time.
        return r && r->status == 200 && r->body.starts_with("{\"ok\":true");
    };
    const Request write = [](httplib::Client &cli, const Staff &s, int client, int n) {
        // One person's group removed, a different person per client and request; a token serves
        // one post.
        const std::string id = std::to_string(61 + (client * 977 + n) % 9000);
        // This fetch falls inside the timed request, so a write's latency covers two round trips.
        const std::string csrf = freshToken(cli, s.cookie);
        const auto r = cli.Post("/desktop/api/asignar_grupo.php", {{"Cookie", s.cookie}},
                                "grupo_id=0&persona_ids=%5B" + id + "%5D&csrf=" + csrf,
                                "application/x-www-form-urlencoded");
        return r && r->status == 200 && r->body.find("\"asignados\":1") != std::string::npos;
    };
    const Request login = [](httplib::Client &cli, const Staff &, int, int) {
        return signIn(cli, nullptr);
    };
    struct Case {
        const char *name;
        const Request *request;
    };
    const Case cases[] = {{"lista", &list}, {"escritura", &write}, {"ingreso", &login}};

    std::printf("%-10s %-8s %-6s %9s %9s %9s %8s %7s\n", "caso", "clientes", "ociosas", "req/s",
                "p50 ms", "p99 ms", "total", "errores");
    for (int idle : {0, 100}) {
        // Lives through all the cases of this round and closes its sockets at the end of it, so
        // the mixed case below runs with none open.
        IdleConnections open(server.port(), idle);
        for (const auto &c : cases) {
            for (int clients : {1, 8}) {
                const Result r = run(base, clients, seconds, *c.request);
                std::printf("%-10s %-8d %-6zu %9.1f %9.2f %9.2f %8zu %7d\n", c.name, clients,
                            open.size(), static_cast<double>(r.ms.size()) / r.seconds,
                            percentile(r.ms, 0.5), percentile(r.ms, 0.99), r.ms.size(), r.errors);
                std::fflush(stdout);
            }
        }
    }
    // Mixed: 8 clients at once, one reading the list, one writing, one signing in, in turn.
    const Request mixed = [&](httplib::Client &cli, const Staff &s, int client, int n) {
        // The kind is fixed per client: 0, 3 and 6 read, 1, 4 and 7 write, 2 and 5 sign in. The
        // percentiles pool all three kinds.
        return (*cases[client % 3].request)(cli, s, client, n);
    };
    const Result m = run(base, 8, seconds, mixed);
    std::printf("%-10s %-8d %-6d %9.1f %9.2f %9.2f %8zu %7d\n", "mezcla", 8, 0,
                static_cast<double>(m.ms.size()) / m.seconds, percentile(m.ms, 0.5),
                percentile(m.ms, 0.99), m.ms.size(), m.errors);

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, hence the 1024. It is the peak since the process began,
    // generating the people included.
    std::printf("memoria máxima del proceso (servidor y clientes): %.0f MB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    // Stopped before its folder, which holds the database, is removed. The error_code overload
    // keeps a failed removal from throwing.
    server.stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
