#pragma once

// Staff and portal sessions: their cookies and the in-memory stores that keep them.

#include "brivana_server/server.h"
#include "http.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brivana::server {

struct Session {
    std::string id;
    std::int64_t userId = 0; // 0: nobody signed in yet (a sign-in form was handed out)
    int lookups = 0;         // rate-limited requests made in this session so far
};

// In-memory sessions of one kind, each known by its cookie. Staff sessions use PHPSESSID at
// "/"; another kind (the portal's) gets a store of its own with its own cookie and path.
//
// Anonymous sessions (nobody signed in) live apart from signed-in ones: they idle out sooner,
// each client address may hold only so many, and when they are too many the least recently
// used anonymous one goes. A signed-in session never makes room for an anonymous one. Every
// operation but destroyUser and expireAll takes constant time.
class SessionStore {
public:
    SessionStore(SessionCookie cookie, std::chrono::milliseconds idle, const Limits &limits);

    const SessionCookie &cookie() const { return _cookie; }

    // `address` is the client's, for the per-address cap of anonymous sessions.
    Session create(std::int64_t userId, const std::string &address);
    // The live session with that id, its idle clock restarted; none once it idled out.
    std::optional<Session> find(const std::string &id);
    // Ends `oldId` (when live) and opens a new session for `userId`, so an id handed out before
    // sign-in is worthless after it.
    Session regenerate(const std::string &oldId, std::int64_t userId, const std::string &address);
    // Counts one rate-limited request of the live session `id`: false, and nothing counted, once
    // `limit` of them were made (or when the session is gone).
    bool spendLookup(const std::string &id, int limit);
    // A new token for one form post of the live session `id`; "" once the session is gone. A
    // session holds its last kMaxTokens unspent tokens, so posts under way side by side each
    // keep theirs; older ones lapse.
    std::string issueToken(const std::string &id);
    // True, once, for an unspent token of the live session `id`: the post that spends it is the
    // only one it lets through.
    bool spendToken(const std::string &id, std::string_view token);

    static constexpr std::size_t kMaxTokens = 16;
    void destroy(const std::string &id);
    void destroyUser(std::int64_t userId, const std::string &exceptId = {});
    void expireAll();

private:
    using Clock = std::chrono::steady_clock;
    using Ids = std::list<std::string>;
    struct Entry {
        Session session;
        Clock::time_point lastUse;
        std::string address;
        Ids::iterator inUse;            // in _anonymous or _signedIn, least recently used first
        Ids::iterator inAddress;        // anonymous only: in _byAddress[address], oldest first
        std::deque<std::string> tokens; // unspent, oldest first
    };
    Session _createLocked(std::int64_t userId, const std::string &address);
    void _eraseLocked(std::unordered_map<std::string, Entry>::iterator it);
    void _pruneLocked(Clock::time_point now);
    std::chrono::milliseconds _idleOf(const Entry &e) const;

    const SessionCookie _cookie;
    const std::chrono::milliseconds _idle;
    const std::chrono::milliseconds _anonymousIdle;
    const std::size_t _perAddress;
    const std::size_t _maxAnonymous;
    const std::size_t _maxSignedIn;
    std::mutex _mutex;
    std::unordered_map<std::string, Entry> _sessions;
    Ids _anonymous;
    Ids _signedIn;
    std::unordered_map<std::string, Ids> _byAddress;
};

} // namespace brivana::server
