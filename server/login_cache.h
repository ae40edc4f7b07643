#pragma once
// What stands in front of the users file: verified logins remembered for a
// while, so that a signed-in page does not pay a crypt check each time, and
// failed logins counted per client address, so that guessing is slowed.
//
// A remembered login is keyed by a keyed hash (HMAC-SHA256, a random key of
// this process) of the user and password as decoded, never of the header's
// spelling: every spelling of one login is one entry and one crypt check.
// The password is never kept, and a key read from memory or a core file does
// not give it back.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/users_file.h"
#include "server/worker_pool.h"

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
    struct Outcome {
        std::optional<std::string> user;  // the verified user
        int retryAfter = 0;               // > 0: refused unheard, the address must wait
    };
    // The full check (a crypt hash: run it off the connection threads). A
    // success is remembered; a failure counts against the address. Requests
    // that bring the same login at once share one check, and an address
    // that is held back meanwhile is refused without one.
    Outcome Check(std::string_view authorization, const std::string& address);
    // Check's user alone.
    std::optional<std::string> Verify(std::string_view authorization, const std::string& address) {
        return Check(authorization, address).user;
    }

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
        // Remembered under the password cut to the bytes its hash reads (a
        // bcrypt or DES hash): found by any password that starts with them,
        // as the hash would take it.
        size_t cutAt = std::string::npos;
    };
    struct Failures {
        int count = 0;
        int checking = 0;  // checks of this address under way: each may fail
        Clock::time_point windowEnd;
    };
    struct Shared {  // a check that later requests with the same login wait for
        bool done = false;
        Outcome outcome;
    };

    Digest Key(std::string_view user, std::string_view password) const;
    // The remembered user of a parsed login, fresh and from the users file's
    // reading of this generation.
    std::optional<std::string> Find(const BasicLogin& login, uint64_t generation);
    Clock::time_point Now() const;
    void Remember(const Digest& key, const std::string& user, uint64_t generation, size_t cutAt);
    void MakeRoomLocked(Clock::time_point now);  // m_failureMutex held
    int RetryAfterLocked(const std::string& address, Clock::time_point now);
    // false when the address is held back; else its check is counted as under way.
    bool StartCheck(const std::string& address, int& retryAfter);
    void EndCheck(const std::string& address, bool failed);

    UsersFile& m_users;
    LoginLimits m_limits;
    std::array<unsigned char, 32> m_secret{};
    uint64_t m_id;  // tells a thread's keyed context which guard it belongs to
    std::atomic<int64_t> m_offsetSeconds{0};

    std::mutex m_loginMutex;
    std::unordered_map<Digest, Login, DigestHash> m_logins;
    std::mutex m_failureMutex;
    std::unordered_map<std::string, Failures> m_failures;
    std::mutex m_sharedMutex;
    std::condition_variable m_sharedDone;
    std::unordered_map<Digest, std::shared_ptr<Shared>, DigestHash> m_checking;
};

// The order in which the login threads take the checks waiting for them:
// each user in turn, within a user each client address in turn, and one check
// of a user at a time. A flood of checks for one user (guesses from many
// addresses, or one login sent again and again) then delays another member's
// first sign-in by at most one check per user waiting, not by the flood.
class LoginTurns {
public:
    using Task = std::function<void()>;
    // Queues the check of this Authorization value from this address and
    // gives the pool one turn for it; the task runs on one of its threads.
    void Submit(WorkerPool& pool, std::string_view authorization, const std::string& address, Task task);

private:
    struct UserQueue {
        bool running = false;
        std::deque<std::string> addresses;  // with tasks waiting, in turn
        std::unordered_map<std::string, std::deque<Task>> tasks;
    };
    // A pool turn: runs waiting tasks while one may run. Every task has a
    // turn of its own, so none is left behind; one whose user is busy is run
    // by the thread that finishes that user's check.
    void RunTurns();

    std::mutex m_mutex;
    std::unordered_map<std::string, UserQueue> m_users;
    std::deque<std::string> m_ready;  // users with tasks waiting and none running, in turn
};

}  // namespace tolva::server
