#pragma once

#include "http.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace brivana::server {

struct Session {
    std::string id;
    std::string csrf;        // one token for the session's whole life
    std::int64_t userId = 0; // 0: nobody signed in yet (a sign-in form was handed out)
    int lookups = 0;         // rate-limited requests made in this session so far
};

// In-memory sessions of one kind, each known by its cookie. Staff sessions use PHPSESSID at
// "/"; another kind (the portal's) gets a store of its own with its own cookie and path.
class SessionStore {
public:
    SessionStore(SessionCookie cookie, std::chrono::milliseconds idle);

    const SessionCookie &cookie() const { return cookie_; }

    Session create(std::int64_t userId);
    // The live session with that id, its idle clock restarted; none once it idled out.
    std::optional<Session> find(const std::string &id);
    // Ends `oldId` (when live) and opens a new session for `userId`, so an id handed out before
    // sign-in is worthless after it.
    Session regenerate(const std::string &oldId, std::int64_t userId);
    // Counts one rate-limited request of the live session `id`: false, and nothing counted, once
    // `limit` of them were made (or when the session is gone).
    bool spendLookup(const std::string &id, int limit);
    void destroy(const std::string &id);
    void destroyUser(std::int64_t userId, const std::string &exceptId = {});
    void expireAll();

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        Session session;
        Clock::time_point lastUse;
    };
    Session createLocked(std::int64_t userId);
    void pruneLocked(Clock::time_point now);

    const SessionCookie cookie_;
    const std::chrono::milliseconds idle_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessions_;
};

} // namespace brivana::server
