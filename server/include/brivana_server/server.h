#pragma once

// The development server as the program and the tests start it: its options, its limits,
// its demo accounts and what it captured of the requests.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brivana::server {

// One request as the server received it, for tests that check the wire format.
struct CapturedRequest {
    std::string method;
    std::string target; // path and query exactly as sent, undecoded
    std::string path;   // decoded path without the query
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case
    std::string body;                                         // raw body bytes

    bool hasHeader(const std::string &lowerName) const;
    std::string header(const std::string &lowerName) const; // empty when missing
};

// How far one client may go. The defaults are the production ones; tests shorten them.
struct Limits {
    // Request framing: bodies however sent (chunked included), the head's size and field count.
    std::size_t maxBody = 16 * 1024 * 1024;
    std::size_t maxHeadBytes = 32 * 1024;
    std::size_t maxHeaderFields = 100;
    // The whole request head (and the TLS handshake) must arrive within this; an idle
    // keep-alive connection is closed after it too.
    std::chrono::milliseconds headDeadline = std::chrono::seconds(10);
    // A new connection that has sent nothing by then is closed.
    std::chrono::milliseconds firstByteDeadline = std::chrono::seconds(2);
    std::chrono::milliseconds bodyDeadline = std::chrono::seconds(120);
    // Past either cap a new connection still comes in: the one idle longest (waiting for a
    // request) is closed to make room.
    int connectionsPerAddress = 256;
    int maxConnections = 4096;
    int threads = 8;

    // Guessing limits, per target (the account, the address a code is asked for, the
    // document), whether it exists or not; client addresses play no part. Each per-target rule
    // lets `free` events within `window` through; every further one waits `delay`, doubled per
    // event, up to `maxDelay`.
    struct Rule {
        int free;
        std::chrono::milliseconds window;
        std::chrono::milliseconds delay;
        std::chrono::milliseconds maxDelay;
    };
    Rule codeRequestsPerAccount{5, std::chrono::hours(24), std::chrono::hours(1),
                                std::chrono::hours(24)};
    Rule wrongCodesPerAccount{10, std::chrono::hours(24), std::chrono::hours(1),
                              std::chrono::hours(24)};
    Rule signInFailuresPerAccount{5, std::chrono::hours(24), std::chrono::seconds(1),
                                  std::chrono::hours(1)};
    // Look-ups and activations by document number (each tells whether a number is on file).
    Rule documentLookupsPerDocument{5, std::chrono::hours(24), std::chrono::minutes(5),
                                    std::chrono::hours(24)};

    // Budgets over all clients and targets. An overall rule lets `free` events within `window`
    // through; past them each request takes a turn `delay` after the one before and its reply
    // waits for it; one whose turn is more than `maxDelay` away is refused. A target without an
    // event in its own window skips the turns (a first sign-in or code never waits for others'
    // failures), except for document look-ups.
    //
    // What a guesser gets at most, with A accounts: per account a year about 8,800 passwords
    // and 3,150 codes (each code dies after 5 misses); over all accounts a year
    // 365 * 100 + 525,600 + 365 * A wrong codes, under 10^6 for A up to 1,200 accounts: at one
    // in 10^6 a guess, fewer than one account a year. Sign-ins likewise: 365 * 300 + 525,600 +
    // 365 * A passwords a year, fewer than one account a year for passwords no easier to guess
    // than a six-digit code, for A up to 1,000.
    Rule signInFailuresOverall{300, std::chrono::hours(24), std::chrono::minutes(1),
                               std::chrono::seconds(10)};
    Rule wrongCodesOverall{100, std::chrono::hours(24), std::chrono::minutes(1),
                           std::chrono::seconds(10)};
    Rule codeRequestsOverall{200, std::chrono::hours(24), std::chrono::seconds(10),
                             std::chrono::seconds(10)};
    Rule documentLookupsOverall{300, std::chrono::hours(1), std::chrono::seconds(2),
                                std::chrono::seconds(10)};

    // Anonymous sessions (a sign-in form or a portal token handed out, nobody signed in).
    std::size_t anonymousSessionsPerAddress = 1000;
    std::size_t maxAnonymousSessions = 20000;
    std::size_t maxSignedInSessions = 100000;
    std::chrono::milliseconds anonymousIdle = std::chrono::minutes(10);
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 8443;        // 0 picks a free port
    std::string dbPath;     // SQLite file; created and seeded when it does not exist
    std::string seedFile;   // demo data (JSON); default: the repository's server/data/demo.json
    std::string uploadsDir; // stored uploads; default: "uploads" beside the database
    std::string tlsDir;     // CA and server certificate, generated on first start;
                            // default: "tls" beside the database
    bool http = false;      // plain HTTP (loopback only)
    std::chrono::milliseconds sessionIdle = std::chrono::minutes(24);
    // Every log line (recovery codes are written here in place of e-mail). Default: stderr.
    std::function<void(const std::string &)> log;
    // Keep every request for capturedRequests() (tests).
    bool captureRequests = false;
    // Synthetic people kept in the database besides the demo ones (load and benchmark runs);
    // the missing ones are added at start.
    int generatePeople = 0;
    // PBKDF2 rounds for new password hashes (stored in each hash, so old ones keep verifying).
    int passwordIterations = 600000;
    Limits limits;
    // Recovery and invitation codes written to the log in place of mail (development only).
    bool mailByLog = false;
    // The log file's size past which it is rotated (when logging to a file, see logFile).
    std::string logFile; // empty: every line goes to `log` or stderr
    std::size_t logRotateBytes = 8 * 1024 * 1024;
};

// A staff account of the demo data, for the start-up banner.
struct DemoAccount {
    std::string email;
    std::string rol;
    std::string password; // empty: invited, activated with the logged invitation code
};

// A person of the demo data with a portal account, for the start-up banner.
struct DemoPortalAccount {
    std::string correo; // empty: none on file
    std::string documento;
    std::vector<std::string> roles;
    std::string password; // empty: not activated yet (activated with the document number)
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the database (creating and seeding it), binds and starts serving on a
    // background thread. False with errorText() set when anything fails.
    bool start();
    void stop();
    // Blocks until stop() (for the command-line program).
    void wait();

    int port() const;
    std::string baseUrl() const; // "https://127.0.0.1:PORT" or "http://…", no trailing slash
    std::string caFile() const;  // tlsDir + "/ca.pem"; empty with http
    std::string errorText() const;
    // The staff accounts of the seed file (read anew; empty when it cannot be read).
    std::vector<DemoAccount> demoAccounts() const;
    // The people of the seed file, for the portal (read anew; empty when it cannot be read).
    std::vector<DemoPortalAccount> demoPortalAccounts() const;

    // Test hooks.
    void expireAllSessions(); // staff and portal sessions alike
    std::vector<CapturedRequest> capturedRequests() const;
    void clearCapturedRequests();
    // Returns once the work replies do not wait for (the logged codes) is done.
    void waitForBackgroundWork();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace brivana::server
