#pragma once

// The throttles that slow down guessing: per key, per account and over everyone.

#include "brivana_server/server.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace brivana::server {

// Counts events (a code asked for, a wrong code, a failed sign-in) per key and says how long the
// next one must wait: `free` events within the window go through, each later one waits a delay
// that doubles with every further event, up to a ceiling. Nothing locks for good: events older
// than the window stop counting.
class Limiter {
public:
    using Clock = std::chrono::steady_clock;
    using Rule = Limits::Rule;

    explicit Limiter(Rule rule);

    // Zero when `key` may go on.
    Clock::duration wait(const std::string &key);
    // True when `key` has no event within the window.
    bool clean(const std::string &key);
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

// A budget over all clients and keys, which no one of them can be held to: `free` events within
// the window go at once; past them every request takes a turn `delay` after the one before and
// its reply waits for that turn, so the budget slows everyone down rather than refusing them. A
// request whose turn is more than `maxDelay` away is refused.
class Pacer {
public:
    using Clock = std::chrono::steady_clock;
    using Rule = Limits::Rule;

    struct Turn {
        bool allowed = true;
        Clock::duration wait{}; // allowed: how long the reply waits; refused: until a turn is free
    };

    explicit Pacer(Rule rule);

    Turn take();
    // Counts one event against the free budget.
    void record();

private:
    const Rule _rule;
    std::mutex _mutex;
    std::deque<Clock::time_point> _events;
    Clock::time_point _nextTurn{};
};

// What a throttle says of one request.
struct Verdict {
    bool allowed = true;
    std::chrono::milliseconds wait{}; // allowed: the reply's delay; refused: until the next try
};

// The limit of one key (the account signing in, the address a code is asked for, the document
// looked up, existing or not) under a budget over all keys. Client addresses play no part: on
// one machine every client has the same one, and another is there for the taking.
class Throttle {
public:
    // `cleanSkipsPace`: a key without an event in its window is not held up by the budget (a
    // first sign-in never waits for others' failures).
    Throttle(Limits::Rule perKey, Pacer &overall, bool cleanSkipsPace);

    Verdict ask(const std::string &key);
    void count(const std::string &key);
    void forget(const std::string &key);

private:
    Limiter _perKey;
    Pacer &_overall;
    const bool _cleanSkipsPace;
};

// "Demasiados intentos. Espera N minutos.": the whole minutes until the next try, at least one.
std::string tooManyAttempts(std::chrono::milliseconds wait);

// The budgets over everyone, staff and portal alike.
struct OverallBudgets {
    explicit OverallBudgets(const Limits &l)
        : signInFailures(l.signInFailuresOverall)
        , wrongCodes(l.wrongCodesOverall)
        , codeRequests(l.codeRequestsOverall)
        , documentLookups(l.documentLookupsOverall)
    {}
    Pacer signInFailures;
    Pacer wrongCodes;
    Pacer codeRequests;
    Pacer documentLookups;
};

// The guessing limits of one kind of account (staff or portal), per account.
struct AccountLimiters {
    AccountLimiters(const Limits &l, OverallBudgets &overall)
        : codeRequests(l.codeRequestsPerAccount, overall.codeRequests, true)
        , wrongCodes(l.wrongCodesPerAccount, overall.wrongCodes, true)
        , signInFailures(l.signInFailuresPerAccount, overall.signInFailures, true)
    {}

    Throttle codeRequests;
    Throttle wrongCodes;
    Throttle signInFailures;
};

} // namespace brivana::server
