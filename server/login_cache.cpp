#include "server/login_cache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace tolva::server {

LoginGuard::LoginGuard(UsersFile& users, LoginLimits limits) : m_users(users), m_limits(limits) {
    if (RAND_bytes(m_secret.data(), static_cast<int>(m_secret.size())) != 1)
        throw std::runtime_error("cannot draw a random key for the login cache");
}

size_t LoginGuard::DigestHash::operator()(const Digest& d) const noexcept {
    size_t h;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

LoginGuard::Digest LoginGuard::Key(std::string_view authorization) const {
    Digest digest{};
    unsigned length = 0;
    HMAC(EVP_sha256(), m_secret.data(), static_cast<int>(m_secret.size()),
         reinterpret_cast<const unsigned char*>(authorization.data()), authorization.size(), digest.data(), &length);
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
    auto it = m_failures.find(address);
    if (it == m_failures.end()) return 0;
    if (now >= it->second.windowEnd) {
        m_failures.erase(it);
        return 0;
    }
    if (it->second.count < m_limits.failureLimit) return 0;
    const auto left = std::chrono::ceil<std::chrono::seconds>(it->second.windowEnd - now).count();
    return static_cast<int>(std::max<int64_t>(1, left));
}

std::optional<std::string> LoginGuard::Remembered(std::string_view authorization) {
    if (m_limits.cacheSeconds <= 0) return std::nullopt;
    m_users.Refresh();
    const uint64_t generation = m_users.Generation();
    const Digest key = Key(authorization);
    const auto now = Now();
    std::lock_guard lock(m_loginMutex);
    auto it = m_logins.find(key);
    if (it == m_logins.end()) return std::nullopt;
    // A login from an older reading of the users file may have lost its
    // password or its user since.
    if (it->second.generation != generation || now >= it->second.until) {
        m_logins.erase(it);
        return std::nullopt;
    }
    return it->second.user;
}

void LoginGuard::Remember(const Digest& key, const std::string& user, uint64_t generation) {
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
    m_logins[key] = Login{user, now + std::chrono::seconds(m_limits.cacheSeconds), generation};
}

void LoginGuard::CountFailure(const std::string& address) {
    if (m_limits.failureLimit <= 0) return;
    const auto now = Now();
    std::lock_guard lock(m_failureMutex);
    auto it = m_failures.find(address);
    if (it == m_failures.end()) {
        if (m_failures.size() >= static_cast<size_t>(m_limits.trackedAddresses)) {
            for (auto old = m_failures.begin(); old != m_failures.end();)
                old = now >= old->second.windowEnd ? m_failures.erase(old) : std::next(old);
            // Still full of addresses in their window: the one nearest its end
            // makes room, so a new guesser is never left uncounted.
            if (m_failures.size() >= static_cast<size_t>(m_limits.trackedAddresses)) {
                auto soonest = m_failures.begin();
                for (auto f = m_failures.begin(); f != m_failures.end(); ++f)
                    if (f->second.windowEnd < soonest->second.windowEnd) soonest = f;
                m_failures.erase(soonest);
            }
        }
        it = m_failures.emplace(address, Failures{0, now + std::chrono::seconds(m_limits.failureWindow)}).first;
    } else if (now >= it->second.windowEnd) {
        it->second = Failures{0, now + std::chrono::seconds(m_limits.failureWindow)};
    }
    ++it->second.count;
}

std::optional<std::string> LoginGuard::Verify(std::string_view authorization, const std::string& address) {
    // The generation is taken before the check: a file changed meanwhile
    // leaves this login stale instead of trusted under the new file.
    m_users.Refresh();
    const uint64_t generation = m_users.Generation();
    std::optional<std::string> user = m_users.Verify(authorization);
    if (!user) {
        CountFailure(address);
        return std::nullopt;
    }
    Remember(Key(authorization), *user, generation);
    return user;
}

}  // namespace tolva::server
