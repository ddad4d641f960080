#include "limiter.h"

#include <algorithm>

namespace brivana::server {

Limiter::Limiter(Rule rule)
    : _rule(rule)
{}

bool Limiter::allowed(const std::string &key)
{
    std::lock_guard lock(_mutex);
    const auto it = _entries.find(key);
    return it == _entries.end() || Clock::now() >= it->second.blockedUntil;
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

bool AccountLimiters::mayRequestCode(const std::string &account, const std::string &address)
{
    return codeRequestsPerAccount.allowed(account) && codeRequestsPerAddress.allowed(address);
}

void AccountLimiters::countCodeRequest(const std::string &account, const std::string &address)
{
    codeRequestsPerAccount.record(account);
    codeRequestsPerAddress.record(address);
}

bool AccountLimiters::mayTryCode(const std::string &account, const std::string &address)
{
    return wrongCodesPerAccount.allowed(account) && wrongCodesPerAddress.allowed(address);
}

void AccountLimiters::countWrongCode(const std::string &account, const std::string &address)
{
    wrongCodesPerAccount.record(account);
    wrongCodesPerAddress.record(address);
}

bool AccountLimiters::maySignIn(const std::string &account, const std::string &address)
{
    return signInFailuresPerAccount.allowed(account) && signInFailuresPerAddress.allowed(address);
}

void AccountLimiters::countSignInFailure(const std::string &account, const std::string &address)
{
    signInFailuresPerAccount.record(account);
    signInFailuresPerAddress.record(address);
}

void AccountLimiters::signedIn(const std::string &account)
{
    signInFailuresPerAccount.forget(account);
}

} // namespace brivana::server
