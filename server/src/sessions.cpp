#include "sessions.h"

#include "crypto.h"

#include <algorithm>

namespace brivana::server {

namespace {
// Sign-in pages hand out anonymous sessions; the cap keeps a flood of them from eating memory.
constexpr std::size_t kMaxSessions = 20000;
constexpr std::size_t kIdBytes = 32;
} // namespace

SessionStore::SessionStore(SessionCookie cookie, std::chrono::milliseconds idle)
    : cookie_(std::move(cookie))
    , idle_(idle)
{}

Session SessionStore::create(std::int64_t userId)
{
    std::lock_guard lock(mutex_);
    return createLocked(userId);
}

Session SessionStore::createLocked(std::int64_t userId)
{
    const auto now = Clock::now();
    pruneLocked(now);
    Session s{randomHex(kIdBytes), randomHex(kIdBytes), userId};
    sessions_[s.id] = Entry{s, now};
    return s;
}

void SessionStore::pruneLocked(Clock::time_point now)
{
    std::erase_if(sessions_, [&](const auto &kv) { return now - kv.second.lastUse >= idle_; });
    while (sessions_.size() >= kMaxSessions) {
        auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](auto &a, auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sessions_.erase(oldest);
    }
}

std::optional<Session> SessionStore::find(const std::string &id)
{
    if (id.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end())
        return std::nullopt;
    const auto now = Clock::now();
    if (now - it->second.lastUse >= idle_) {
        sessions_.erase(it);
        return std::nullopt;
    }
    it->second.lastUse = now;
    return it->second.session;
}

Session SessionStore::regenerate(const std::string &oldId, std::int64_t userId)
{
    std::lock_guard lock(mutex_);
    sessions_.erase(oldId);
    return createLocked(userId);
}

bool SessionStore::spendLookup(const std::string &id, int limit)
{
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second.session.lookups >= limit)
        return false;
    ++it->second.session.lookups;
    return true;
}

void SessionStore::destroy(const std::string &id)
{
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

void SessionStore::destroyUser(std::int64_t userId, const std::string &exceptId)
{
    std::lock_guard lock(mutex_);
    std::erase_if(sessions_, [&](const auto &kv) {
        return kv.second.session.userId == userId && kv.first != exceptId;
    });
}

void SessionStore::expireAll()
{
    std::lock_guard lock(mutex_);
    sessions_.clear();
}

} // namespace brivana::server
