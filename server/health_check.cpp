#include "server/health_check.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace tolva::server {
namespace {

using Clock = std::chrono::steady_clock;

// A result this young answers new callers without another probe, so a
// proxy polling every host often costs the database little.
constexpr auto kReuse = std::chrono::seconds(1);

bool ProbeSqlite(const std::string& path, std::chrono::milliseconds limit) {
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a missing file is a database that is down.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    bool healthy = false;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, static_cast<int>(limit.count() / 2));
        // Reading the schema reads the file: a file that is no database fails here.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        // A writer holding the lock is a database at work, not one that is down.
        healthy = rc == SQLITE_OK || rc == SQLITE_BUSY;
    }
    sqlite3_close_v2(db);
    return healthy;
}

bool ProbePostgres(const std::string& url, std::chrono::milliseconds limit) {
    const std::string seconds = std::to_string(std::max<long long>(1, (limit.count() + 999) / 1000));
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {url.c_str(), seconds.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    bool healthy = false;
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        PGresult* result = PQexec(conn, "SELECT 1");
        healthy = result && PQresultStatus(result) == PGRES_TUPLES_OK;
        PQclear(result);
    }
    PQfinish(conn);
    return healthy;
}

}  // namespace

bool ProbeDatabase(const std::string& connectString, std::chrono::milliseconds limit) {
    if (connectString.rfind("sqlite:", 0) == 0) {
        const std::string path = connectString.substr(7);
        return !path.empty() && path != ":memory:" ? ProbeSqlite(path, limit) : !path.empty();
    }
    if (connectString.rfind("postgresql://", 0) == 0 || connectString.rfind("postgres://", 0) == 0)
        return ProbePostgres(connectString, limit);
    return false;
}

struct HealthCheck::State : std::enable_shared_from_this<HealthCheck::State> {
    std::string connectString;
    std::chrono::milliseconds limit;
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::function<void(bool)>> waiting;
    bool probing = false;     // a probe thread is out
    uint64_t probes = 0;      // probes that have returned
    bool probeHealthy = false;
    bool lastHealthy = false;
    Clock::time_point lastAt{};
    bool stop = false;

    void Run();
};

HealthCheck::HealthCheck(std::string connectString, std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>()) {
    m_state->connectString = std::move(connectString);
    m_state->limit = limit;
    m_thread = std::thread([state = m_state] { state->Run(); });
}

HealthCheck::~HealthCheck() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    m_thread.join();
}

void HealthCheck::Ask(std::function<void(bool)> done) {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->waiting.push_back(std::move(done));
    }
    m_state->wake.notify_all();
}

void HealthCheck::State::Run() {
    std::unique_lock lock(mutex);
    while (true) {
        wake.wait(lock, [this] { return stop || !waiting.empty(); });
        if (stop) break;
        bool healthy = lastHealthy;
        if (Clock::now() - lastAt >= kReuse) {
            if (!probing) {
                // Its own thread, so that a probe which hangs past the limit (a host
                // that drops packets) holds no caller; the next one starts only once
                // it has returned.
                probing = true;
                std::thread([self = shared_from_this()] {
                    const bool result = ProbeDatabase(self->connectString, self->limit);
                    std::lock_guard inner(self->mutex);
                    self->probing = false;
                    self->probeHealthy = result;
                    ++self->probes;
                    self->wake.notify_all();
                }).detach();
            }
            const uint64_t before = probes;
            const bool returned = wake.wait_for(lock, limit, [&] { return probes != before || stop; }) && !stop;
            healthy = returned && probeHealthy;
            lastHealthy = healthy;
            lastAt = Clock::now();
        }
        std::vector<std::function<void(bool)>> answered;
        answered.swap(waiting);
        lock.unlock();
        for (auto& done : answered) done(healthy);
        lock.lock();
    }
    std::vector<std::function<void(bool)>> answered;
    answered.swap(waiting);
    lock.unlock();
    for (auto& done : answered) done(false);
}

}  // namespace tolva::server
