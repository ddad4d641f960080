#pragma once

#include "brivana_server/server.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brivana::server {

// Counts events (a code asked for, a wrong code, a failed sign-in) per key and says when the
// next one may happen: `free` events within the window go through, each later one waits a
// delay that doubles with every further event, up to a ceiling. Nothing locks for good: events
// older than the window stop counting.
class Limiter {
public:
    using Clock = std::chrono::steady_clock;
    using Rule = Limits::Rule;

    explicit Limiter(Rule rule);

    // False while `key` must wait.
    bool allowed(const std::string &key);
    void record(const std::string &key);
    void forget(const std::string &key);

private:
    struct Entry {
        std::deque<Clock::time_point> events;
        Clock::time_point blockedUntil{};
    };
    void _prune(Clock::time_point now);

    const Rule _rule;
    std::mutex _mutex;
    std::unordered_map<std::string, Entry> _entries;
    Clock::time_point _lastPrune{};
};

// The guessing limits of one kind of account (staff or portal), per account and per address.
struct AccountLimiters {
    explicit AccountLimiters(const Limits &l)
        : codeRequestsPerAccount(l.codeRequestsPerAccount)
        , codeRequestsPerAddress(l.codeRequestsPerAddress)
        , wrongCodesPerAccount(l.wrongCodesPerAccount)
        , wrongCodesPerAddress(l.wrongCodesPerAddress)
        , signInFailuresPerAccount(l.signInFailuresPerAccount)
        , signInFailuresPerAddress(l.signInFailuresPerAddress)
    {}

    // Each pair: may the account and the address go on, and count one more.
    bool mayRequestCode(const std::string &account, const std::string &address);
    void countCodeRequest(const std::string &account, const std::string &address);
    bool mayTryCode(const std::string &account, const std::string &address);
    void countWrongCode(const std::string &account, const std::string &address);
    bool maySignIn(const std::string &account, const std::string &address);
    void countSignInFailure(const std::string &account, const std::string &address);
    void signedIn(const std::string &account);

    Limiter codeRequestsPerAccount;
    Limiter codeRequestsPerAddress;
    Limiter wrongCodesPerAccount;
    Limiter wrongCodesPerAddress;
    Limiter signInFailuresPerAccount;
    Limiter signInFailuresPerAddress;
};

} // namespace brivana::server
