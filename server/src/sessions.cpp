/*
 * Keeps sessions in a map by id and threads them through lists that order them for expiry and
 * eviction. An entry holds iterators into its lists, so refreshing or dropping it needs no list
 * search. Opening a session first drops idle ones, then evicts one if a cap is reached. Operations
 * on the sessions take _mutex once; the helpers ending in Locked expect it held, since std::mutex
 * cannot be locked twice by one thread.
 */
#include "sessions.h"

#include "crypto.h"

#include <algorithm>

namespace brivana::server {

namespace {
constexpr std::size_t kIdBytes = 32;
} // namespace

// Caps are raised to at least 1: with 0, _createLocked would call front() on an empty list.
// Anonymous sessions never outlast signed-in ones, whatever the limits say.
SessionStore::SessionStore(SessionCookie cookie, std::chrono::milliseconds idle,
                           const Limits &limits)
    : _cookie(std::move(cookie))
    , _idle(idle)
    , _anonymousIdle(std::min(idle, limits.anonymousIdle))
    , _perAddress(std::max<std::size_t>(1, limits.anonymousSessionsPerAddress))
    , _maxAnonymous(std::max<std::size_t>(1, limits.maxAnonymousSessions))
    , _maxSignedIn(std::max<std::size_t>(1, limits.maxSignedInSessions))
{}

std::chrono::milliseconds SessionStore::_idleOf(const Entry &e) const
{
    return e.session.userId == 0 ? _anonymousIdle : _idle;
}

Session SessionStore::create(std::int64_t userId, const std::string &address)
{
    std::lock_guard lock(_mutex);
    return _createLocked(userId, address);
}

// The list nodes go first, while the entry that holds their iterators still exists. An address's
// list is dropped once empty, so _byAddress does not grow with past visitors.
void SessionStore::_eraseLocked(std::unordered_map<std::string, Entry>::iterator it)
{
    Entry &e = it->second;
    if (e.session.userId == 0) {
        _anonymous.erase(e.inUse);
        const auto a = _byAddress.find(e.address);
        a->second.erase(e.inAddress);
        if (a->second.empty())
            _byAddress.erase(a);
    } else {
        _signedIn.erase(e.inUse);
    }
    _sessions.erase(it);
}

Session SessionStore::_createLocked(std::int64_t userId, const std::string &address)
{
    const auto now = Clock::now();
    _pruneLocked(now);
    Session s{randomHex(kIdBytes), userId};
    // The new entry is in no use list yet, so the evictions below cannot pick it. Erasing other
    // entries leaves references into an unordered_map valid, so `e` survives them.
    const auto [it, inserted] = _sessions.emplace(s.id, Entry{s, now, address, {}, {}});
    if (!inserted) // 256 random bits: never in practice
        throw std::runtime_error("session id collision");
    Entry &e = it->second;
    if (userId == 0) {
        Ids &mine = _byAddress[address];
        // Over the address's share its own oldest goes; over the total, the least recently used.
        if (mine.size() >= _perAddress)
            _eraseLocked(_sessions.find(mine.front()));
        else if (_anonymous.size() >= _maxAnonymous)
            _eraseLocked(_sessions.find(_anonymous.front()));
        // With a cap of 1, evicting the address's single session removes its list and leaves
        // `mine` dangling.
        Ids &own = _byAddress[address]; // the erase above may have dropped the list
        e.inUse = _anonymous.insert(_anonymous.end(), s.id);
        e.inAddress = own.insert(own.end(), s.id);
    } else {
        if (_signedIn.size() >= _maxSignedIn)
            _eraseLocked(_sessions.find(_signedIn.front()));
        e.inUse = _signedIn.insert(_signedIn.end(), s.id);
    }
    return s;
}

// Idle sessions sit at the front of their use lists; dropping them costs what they cost to add.
void SessionStore::_pruneLocked(Clock::time_point now)
{
    for (Ids *list : {&_anonymous, &_signedIn}) {
        while (!list->empty()) {
            const auto it = _sessions.find(list->front());
            if (now - it->second.lastUse < _idleOf(it->second))
                break;
            _eraseLocked(it);
        }
    }
}

std::optional<Session> SessionStore::find(const std::string &id)
{
    if (id.empty())
        return std::nullopt;
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(id);
    if (it == _sessions.end())
        return std::nullopt;
    const auto now = Clock::now();
    Entry &e = it->second;
    // Pruning runs when a session is created, so one that idled out may still be here. With a
    // limit of 1000 ms, 999 ms of idling is live and 1000 ms is not, as in _pruneLocked.
    if (now - e.lastUse >= _idleOf(e)) {
        _eraseLocked(it);
        return std::nullopt;
    }
    e.lastUse = now;
    Ids &list = e.session.userId == 0 ? _anonymous : _signedIn;
    // Moves the node without copying, so e.inUse stays valid. The address list is left alone and
    // keeps creation order.
    list.splice(list.end(), list, e.inUse);
    return e.session;
}

Session SessionStore::regenerate(const std::string &oldId, std::int64_t userId,
                                 const std::string &address)
{
    std::lock_guard lock(_mutex);
    // Dropping the old session first frees its place before the caps are checked. Its unspent
    // tokens go with it.
    if (const auto it = _sessions.find(oldId); it != _sessions.end())
        _eraseLocked(it);
    return _createLocked(userId, address);
}

bool SessionStore::spendLookup(const std::string &id, int limit)
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(id);
    // With a limit of 3, counts 0, 1 and 2 pass and the fourth call is refused. The count lives in
    // the stored entry; find returns a copy.
    if (it == _sessions.end() || it->second.session.lookups >= limit)
        return false;
    ++it->second.session.lookups;
    return true;
}

std::string SessionStore::issueToken(const std::string &id)
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(id);
    if (it == _sessions.end())
        return {};
    auto &tokens = it->second.tokens;
    if (tokens.size() >= kMaxTokens)
        tokens.pop_front();
    tokens.push_back(randomHex(kIdBytes));
    return tokens.back();
}

bool SessionStore::spendToken(const std::string &id, std::string_view token)
{
    std::lock_guard lock(_mutex);
    const auto it = _sessions.find(id);
    if (it == _sessions.end() || token.empty())
        return false;
    auto &tokens = it->second.tokens;
    // Every token is compared, so the time taken tells nothing of which one matched.
    auto match = tokens.end();
    for (auto t = tokens.begin(); t != tokens.end(); ++t)
        if (constantTimeEquals(token, *t))
            match = t;
    if (match == tokens.end())
        return false;
    tokens.erase(match);
    return true;
}

void SessionStore::destroy(const std::string &id)
{
    std::lock_guard lock(_mutex);
    if (const auto it = _sessions.find(id); it != _sessions.end())
        _eraseLocked(it);
}

void SessionStore::destroyUser(std::int64_t userId, const std::string &exceptId)
{
    std::lock_guard lock(_mutex);
    for (auto it = _sessions.begin(); it != _sessions.end();) {
        // Erasing invalidates `it` but no other iterator, so the next one is taken beforehand.
        const auto next = std::next(it);
        if (it->second.session.userId == userId && it->first != exceptId)
            _eraseLocked(it);
        it = next;
    }
}

void SessionStore::expireAll()
{
    std::lock_guard lock(_mutex);
    _sessions.clear();
    _anonymous.clear();
    _signedIn.clear();
    _byAddress.clear();
}

} // namespace brivana::server
