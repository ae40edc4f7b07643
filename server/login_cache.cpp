#include "server/login_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace tolva::server {

namespace {

std::atomic<uint64_t> g_guardIds{0};

struct MacContext {
    EVP_MAC_CTX* ctx = nullptr;
    uint64_t guard = 0;
    ~MacContext() { EVP_MAC_CTX_free(ctx); }
};

}  // namespace

LoginGuard::LoginGuard(UsersFile& users, LoginLimits limits)
    : m_users(users), m_limits(limits), m_id(++g_guardIds) {
    if (RAND_bytes(m_secret.data(), static_cast<int>(m_secret.size())) != 1)
        throw std::runtime_error("cannot draw a random key for the login cache");
}

size_t LoginGuard::DigestHash::operator()(const Digest& d) const noexcept {
    size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

// Every request with a login is keyed here, on the connection threads: each
// thread keeps its keyed context, so a key costs the hash alone, not a look-up
// of the algorithm and a fresh context.
LoginGuard::Digest LoginGuard::Key(std::string_view user, std::string_view password) const {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    thread_local MacContext context;
    Digest digest{};
    if (!mac) throw std::runtime_error("no HMAC in this OpenSSL");
    if (!context.ctx || context.guard != m_id) {
        EVP_MAC_CTX_free(context.ctx);
        context.ctx = EVP_MAC_CTX_new(mac);
        char sha256[] = "SHA256";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", sha256, 0), OSSL_PARAM_construct_end()};
        if (!context.ctx || EVP_MAC_init(context.ctx, m_secret.data(), m_secret.size(), params) != 1) {
            EVP_MAC_CTX_free(context.ctx);
            context.ctx = nullptr;
            throw std::runtime_error("cannot key the login cache");
        }
        context.guard = m_id;
    } else if (EVP_MAC_init(context.ctx, nullptr, 0, nullptr) != 1) {
        throw std::runtime_error("cannot key the login cache");
    }
    size_t length = 0;
    // A user name holds no ":", so "user:password" is one text per login.
    const auto update = [&](std::string_view text) {
        return EVP_MAC_update(context.ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    };
    if (!update(user) || !update(":") || !update(password) ||
        EVP_MAC_final(context.ctx, digest.data(), &length, digest.size()) != 1)
        throw std::runtime_error("cannot key the login cache");
    return digest;
}

LoginGuard::Clock::time_point LoginGuard::Now() const {
    return Clock::now() + std::chrono::seconds(m_offsetSeconds.load(std::memory_order_relaxed));
}

void LoginGuard::AdvanceClockForTest(std::chrono::seconds by) { m_offsetSeconds += by.count(); }

int LoginGuard::RetryAfter(const std::string& address) {
    if (m_limits.failureLimit <= 0) return 0;
    const auto now = Now();
    std::lock_guard lock(m_failureMutex);
    return RetryAfterLocked(address, now);
}

int LoginGuard::RetryAfterLocked(const std::string& address, Clock::time_point now) {
    auto it = m_failures.find(address);
    if (it == m_failures.end()) return 0;
    Failures& f = it->second;
    if (now >= f.windowEnd && f.checking == 0) {
        m_failures.erase(it);
        return 0;
    }
    const int failures = now >= f.windowEnd ? 0 : f.count;
    // Checks under way count as the failures they may be: a burst of guesses
    // sent at once is held back at the limit, not after all of them ran.
    if (failures + f.checking < m_limits.failureLimit) return 0;
    if (failures < m_limits.failureLimit) return 1;
    const auto left = std::chrono::ceil<std::chrono::seconds>(f.windowEnd - now).count();
    return static_cast<int>(std::max<int64_t>(1, left));
}

bool LoginGuard::StartCheck(const std::string& address, int& retryAfter) {
    retryAfter = 0;
    if (m_limits.failureLimit <= 0) return true;
    const auto now = Now();
    std::lock_guard lock(m_failureMutex);
    retryAfter = RetryAfterLocked(address, now);
    if (retryAfter > 0) return false;
    auto it = m_failures.find(address);
    if (it == m_failures.end()) {
        MakeRoomLocked(now);
        it = m_failures.emplace(address, Failures{0, 0, now + std::chrono::seconds(m_limits.failureWindow)}).first;
    }
    ++it->second.checking;
    return true;
}

void LoginGuard::EndCheck(const std::string& address, bool failed) {
    if (m_limits.failureLimit <= 0) return;
    const auto now = Now();
    std::lock_guard lock(m_failureMutex);
    auto it = m_failures.find(address);
    if (it == m_failures.end()) return;
    Failures& f = it->second;
    if (f.checking > 0) --f.checking;
    if (!failed) return;
    if (now >= f.windowEnd) {
        f.count = 0;
        f.windowEnd = now + std::chrono::seconds(m_limits.failureWindow);
    }
    ++f.count;
}

std::optional<std::string> LoginGuard::Remembered(std::string_view authorization) {
    if (m_limits.cacheSeconds <= 0) return std::nullopt;
    const std::optional<BasicLogin> login = ParseBasicLogin(authorization);
    if (!login) return std::nullopt;
    m_users.Refresh();
    try {
        return Find(*login, m_users.Generation());
    } catch (const std::exception&) {
        // On a connection thread nothing may be thrown: the full check on a
        // login thread meets the same failure and answers for it.
        return std::nullopt;
    }
}

std::optional<std::string> LoginGuard::Find(const BasicLogin& login, uint64_t generation) {
    const auto now = Now();
    // The whole password, or, for a hash that reads only the first bytes of
    // it, those bytes: the keys are drawn before the lock is taken.
    struct Candidate {
        Digest key;
        size_t cutAt;
    };
    std::array<Candidate, 3> candidates;
    size_t count = 0;
    candidates[count++] = {Key(login.user, login.password), login.password.size()};
    for (const size_t cutAt : {kBcryptPasswordBytes, kDesPasswordBytes}) {
        if (login.password.size() > cutAt)
            candidates[count++] = {Key(login.user, std::string_view(login.password).substr(0, cutAt)), cutAt};
    }
    std::lock_guard lock(m_loginMutex);
    for (size_t i = 0; i < count; ++i) {
        const Candidate& candidate = candidates[i];
        auto it = m_logins.find(candidate.key);
        if (it == m_logins.end()) continue;
        const bool whole = i == 0;
        if (it->second.cutAt != candidate.cutAt && !(whole && it->second.cutAt == std::string::npos)) continue;
        // A login from an older reading of the users file may have lost its
        // password or its user since.
        if (it->second.generation != generation || now >= it->second.until) {
            m_logins.erase(it);
            continue;
        }
        return it->second.user;
    }
    return std::nullopt;
}

void LoginGuard::Remember(const Digest& key, const std::string& user, uint64_t generation, size_t cutAt) {
    if (m_limits.cacheSeconds <= 0 || m_limits.cacheEntries <= 0) return;
    const auto now = Now();
    std::lock_guard lock(m_loginMutex);
    if (m_logins.size() >= static_cast<size_t>(m_limits.cacheEntries) && !m_logins.count(key)) {
        // Full: stale logins go first, then the one nearest its end. A sweep
        // costs less than the crypt check that led here.
        auto soonest = m_logins.end();
        for (auto it = m_logins.begin(); it != m_logins.end();) {
            if (it->second.generation != generation || now >= it->second.until) {
                it = m_logins.erase(it);
                continue;
            }
            if (soonest == m_logins.end() || it->second.until < soonest->second.until) soonest = it;
            ++it;
        }
        if (m_logins.size() >= static_cast<size_t>(m_limits.cacheEntries) && soonest != m_logins.end())
            m_logins.erase(soonest);
    }
    m_logins[key] = Login{user, now + std::chrono::seconds(m_limits.cacheSeconds), generation, cutAt};
}

void LoginGuard::MakeRoomLocked(Clock::time_point now) {
    if (m_failures.size() < static_cast<size_t>(m_limits.trackedAddresses)) return;
    for (auto old = m_failures.begin(); old != m_failures.end();)
        old = now >= old->second.windowEnd && old->second.checking == 0 ? m_failures.erase(old) : std::next(old);
    // Still full of addresses in their window: the one nearest its end makes
    // room, so a new guesser is never left uncounted.
    if (m_failures.size() < static_cast<size_t>(m_limits.trackedAddresses)) return;
    auto soonest = m_failures.end();
    for (auto f = m_failures.begin(); f != m_failures.end(); ++f) {
        if (f->second.checking == 0 && (soonest == m_failures.end() || f->second.windowEnd < soonest->second.windowEnd))
            soonest = f;
    }
    if (soonest != m_failures.end()) m_failures.erase(soonest);
}

LoginGuard::Outcome LoginGuard::Check(std::string_view authorization, const std::string& address) {
    // Held back meanwhile: no answer, not even from the cache, tells a
    // guesser that a guess was right.
    if (const int wait = RetryAfter(address); wait > 0) return Outcome{std::nullopt, wait};
    // Verified meanwhile for a request that came at the same time.
    if (std::optional<std::string> user = Remembered(authorization)) return Outcome{std::move(user), 0};
    const std::optional<BasicLogin> login = ParseBasicLogin(authorization);
    if (!login) {
        // Nothing to check, but a failure all the same.
        Outcome outcome;
        if (StartCheck(address, outcome.retryAfter)) EndCheck(address, true);
        return outcome;
    }
    const Digest key = Key(login->user, login->password);
    std::shared_ptr<Shared> mine;
    {
        std::unique_lock lock(m_sharedMutex);
        auto it = m_checking.find(key);
        if (it != m_checking.end()) {
            // The same login is being checked for another request (a
            // frameset's frames come at once): its outcome is this one's.
            std::shared_ptr<Shared> theirs = it->second;
            lock.unlock();
            // Its own address may be held back, and then it hears nothing
            // of the other request's outcome.
            if (const int wait = RetryAfter(address); wait > 0) return Outcome{std::nullopt, wait};
            lock.lock();
            m_sharedDone.wait(lock, [&] { return theirs->done; });
            return theirs->outcome;
        }
        mine = std::make_shared<Shared>();
        m_checking.emplace(key, mine);
    }
    Outcome outcome;
    try {
        if (StartCheck(address, outcome.retryAfter)) {
            // The generation is taken before the check: a file changed
            // meanwhile leaves this login stale instead of trusted under it.
            m_users.Refresh();
            const uint64_t generation = m_users.Generation();
            size_t checkedBytes = std::string::npos;
            outcome.user = m_users.Verify(*login, &checkedBytes);
            EndCheck(address, !outcome.user);
            if (outcome.user && checkedBytes <= login->password.size())
                Remember(Key(login->user, std::string_view(login->password).substr(0, checkedBytes)), *outcome.user,
                         generation, checkedBytes);
            else if (outcome.user)
                Remember(key, *outcome.user, generation, std::string::npos);
        }
    } catch (...) {
        EndCheck(address, false);
        std::lock_guard lock(m_sharedMutex);
        mine->done = true;
        m_checking.erase(key);
        m_sharedDone.notify_all();
        throw;
    }
    {
        std::lock_guard lock(m_sharedMutex);
        mine->outcome = outcome;
        mine->done = true;
        m_checking.erase(key);
    }
    m_sharedDone.notify_all();
    return outcome;
}

void LoginTurns::Submit(WorkerPool& pool, std::string_view authorization, const std::string& address, Task task) {
    const std::optional<BasicLogin> login = ParseBasicLogin(authorization);
    const std::string user = login ? login->user : std::string();
    {
        std::lock_guard lock(m_mutex);
        UserQueue& queue = m_users[user];
        const bool waiting = queue.running || !queue.addresses.empty();
        std::deque<Task>& tasks = queue.tasks[address];
        if (tasks.empty()) queue.addresses.push_back(address);
        tasks.push_back(std::move(task));
        if (!waiting) m_ready.push_back(user);
    }
    pool.SubmitTask([this] { RunTurns(); });
}

void LoginTurns::RunTurns() {
    std::unique_lock lock(m_mutex);
    while (!m_ready.empty()) {
        const std::string user = std::move(m_ready.front());
        m_ready.pop_front();
        UserQueue& queue = m_users[user];
        const std::string address = std::move(queue.addresses.front());
        queue.addresses.pop_front();
        auto tasks = queue.tasks.find(address);
        Task task = std::move(tasks->second.front());
        tasks->second.pop_front();
        if (tasks->second.empty()) queue.tasks.erase(tasks);
        else queue.addresses.push_back(address);
        queue.running = true;
        lock.unlock();
        try {
            task();
        } catch (...) {
            // A check answers its own request; nothing is left to tell here.
        }
        lock.lock();
        // The map may have grown meanwhile: look the user up again.
        UserQueue& after = m_users[user];
        after.running = false;
        if (after.addresses.empty()) m_users.erase(user);
        else m_ready.push_back(user);
    }
}

}  // namespace tolva::server
