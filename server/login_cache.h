#pragma once
// What stands in front of the users file: verified logins remembered for a
// while, so that a signed-in page does not pay a crypt check each time, and
// failed logins counted per client address, so that guessing is slowed.
//
// A remembered login is keyed by a keyed hash (HMAC-SHA256, a random key of
// this process) of the whole Authorization value: the password is never
// kept, and a key read from memory or a core file does not give it back.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/users_file.h"

namespace tolva::server {

struct LoginLimits {
    int cacheSeconds = 300;      // how long a verified login is taken on trust; 0: never
    int cacheEntries = 10000;    // logins remembered at most
    int failureLimit = 10;       // failed logins per address within the window; 0: no limit
    int failureWindow = 60;      // seconds
    int trackedAddresses = 100000;
};

class LoginGuard {
public:
    using Clock = std::chrono::steady_clock;
    LoginGuard(UsersFile& users, LoginLimits limits);

    // Cheap enough for the connection threads. Seconds the address must
    // wait before another login is heard; 0 when it may try.
    int RetryAfter(const std::string& address);
    // The user of a login verified before, still fresh and from the users
    // file as it stands; nullopt when it has to be checked.
    std::optional<std::string> Remembered(std::string_view authorization);
    // The full check (a crypt hash: run it on a worker). A success is
    // remembered; a failure counts against the address.
    std::optional<std::string> Verify(std::string_view authorization, const std::string& address);

    // For tests: the clock is moved by hand.
    void AdvanceClockForTest(std::chrono::seconds by);

private:
    using Digest = std::array<unsigned char, 32>;
    struct DigestHash {
        size_t operator()(const Digest& d) const noexcept;
    };
    struct Login {
        std::string user;
        Clock::time_point until;
        uint64_t generation = 0;
    };
    struct Failures {
        int count = 0;
        Clock::time_point windowEnd;
    };

    Digest Key(std::string_view authorization) const;
    Clock::time_point Now() const;
    void Remember(const Digest& key, const std::string& user, uint64_t generation);
    void CountFailure(const std::string& address);

    UsersFile& m_users;
    LoginLimits m_limits;
    std::array<unsigned char, 32> m_secret{};
    std::atomic<int64_t> m_offsetSeconds{0};

    std::mutex m_loginMutex;
    std::unordered_map<Digest, Login, DigestHash> m_logins;
    std::mutex m_failureMutex;
    std::unordered_map<std::string, Failures> m_failures;
};

}  // namespace tolva::server
