/*
 * Turns recorded events into waits: Limiter blocks a single key for a doubling time, while Pacer
 * hands out spaced turns shared by all keys. Throttle asks the key's Limiter first and goes on to
 * the Pacer only when the key is not blocked. Asking adds no event, so a caller has to call count
 * for whatever should weigh on later requests. Forgetting a key clears its own record but leaves
 * the shared budget as it was.
 */
#include "limiter.h"

#include <algorithm>

namespace brivana::server {

Limiter::Limiter(Rule rule)
    : _rule(rule)
{}

Limiter::Clock::duration Limiter::wait(const std::string &key)
{
    std::lock_guard lock(_mutex);
    const auto it = _entries.find(key);
    const auto now = Clock::now();
    if (it == _entries.end() || now >= it->second.blockedUntil)
        return Clock::duration::zero();
    return it->second.blockedUntil - now;
}

bool Limiter::clean(const std::string &key)
{
    std::lock_guard lock(_mutex);
    const auto it = _entries.find(key);
    return it == _entries.end() || it->second.events.empty() ||
           Clock::now() - it->second.events.back() >= _rule.window;
}

void Limiter::record(const std::string &key)
{
    std::lock_guard lock(_mutex);
    const auto now = Clock::now();
    _prune(now);
    Entry &e = _entries[key];
    while (!e.events.empty() && now - e.events.front() >= _rule.window)
        e.events.pop_front();
    e.events.push_back(now);
    // With `free` 3 and `delay` 1 s, the first two events set no block, the third blocks for 1 s,
    // the fourth for 2 s.
    const auto past = static_cast<int>(e.events.size()) - _rule.free;
    if (past < 0)
        return;
    auto delay = _rule.delay;
    for (int i = 0; i < past && delay < _rule.maxDelay; ++i)
        delay *= 2;
    e.blockedUntil = now + std::min(delay, _rule.maxDelay);
}

void Limiter::forget(const std::string &key)
{
    std::lock_guard lock(_mutex);
    _entries.erase(key);
}

// Keys whose events all aged out and whose wait is over are dropped, at most once a window
// fraction, so the table holds only keys in use.
void Limiter::_prune(Clock::time_point now)
{
    if (now - _lastPrune < std::max(_rule.window / 16, std::chrono::milliseconds(1)))
        return;
    _lastPrune = now;
    std::erase_if(_entries, [&](const auto &kv) {
        const Entry &e = kv.second;
        return now >= e.blockedUntil && (e.events.empty() || now - e.events.back() >= _rule.window);
    });
}

Pacer::Pacer(Rule rule)
    : _rule(rule)
{}

Pacer::Turn Pacer::take()
{
    std::lock_guard lock(_mutex);
    const auto now = Clock::now();
    while (!_events.empty() && now - _events.front() >= _rule.window)
        _events.pop_front();
    if (static_cast<int>(_events.size()) < _rule.free)
        return {};
    // With a `delay` of 1 s, three requests arriving together past the budget wait 0, 1 and 2 s.
    const auto turn = std::max(now, _nextTurn);
    // A refusal leaves `_nextTurn` alone, so refused requests do not push the queue further back.
    if (turn - now > _rule.maxDelay)
        return {false, turn - now - _rule.maxDelay};
    _nextTurn = turn + _rule.delay;
    return {true, turn - now};
}

void Pacer::record()
{
    std::lock_guard lock(_mutex);
    const auto now = Clock::now();
    while (!_events.empty() && now - _events.front() >= _rule.window)
        _events.pop_front();
    // Past the free budget only its size matters: the table stays bounded.
    if (static_cast<int>(_events.size()) > _rule.free)
        _events.pop_front();
    _events.push_back(now);
}

Throttle::Throttle(Limits::Rule perKey, Pacer &overall, bool cleanSkipsPace)
    : _perKey(perKey)
    , _overall(overall)
    , _cleanSkipsPace(cleanSkipsPace)
{}

Verdict Throttle::ask(const std::string &key)
{
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    // Returning here keeps a blocked key from using up a shared turn. Rounding up keeps a wait
    // below a millisecond from turning into zero.
    if (const auto wait = _perKey.wait(key); wait > Limiter::Clock::duration::zero())
        return {false, ceil<milliseconds>(wait)};
    if (_cleanSkipsPace && _perKey.clean(key))
        return {};
    const Pacer::Turn turn = _overall.take();
    return {turn.allowed, ceil<milliseconds>(turn.wait)};
}

void Throttle::count(const std::string &key)
{
    _perKey.record(key);
    _overall.record();
}

void Throttle::forget(const std::string &key)
{
    _perKey.forget(key);
}

std::string tooManyAttempts(std::chrono::milliseconds wait)
{
    // Rounds up: 60000 ms gives 1 minute, 60001 ms gives 2.
    const auto minutes = std::max<long long>(1, (wait.count() + 59999) / 60000);
    return "Demasiados intentos. Espera " + std::to_string(minutes) +
           (minutes == 1 ? " minuto." : " minutos.");
}

} // namespace brivana::server
