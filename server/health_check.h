#pragma once
// The answer of /healthz: whether the site's database takes a trivial query
// within a short time. A load balancer polls it, so it never waits on the
// page workers, shares one probe among the callers of the same moment, and a
// probe that hangs answers "down" at its time limit.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace tolva::server {

// One probe on a fresh session: an SQLite file is opened without being
// created and its schema read; PostgreSQL is connected to and asked
// "SELECT 1". True when the database answered.
bool ProbeDatabase(const std::string& connectString, std::chrono::milliseconds limit);

class HealthCheck {
public:
    HealthCheck(std::string connectString, std::chrono::milliseconds limit);
    ~HealthCheck();
    HealthCheck(const HealthCheck&) = delete;
    HealthCheck& operator=(const HealthCheck&) = delete;

    // done(healthy) is called once, on the checker's thread, within the limit.
    void Ask(std::function<void(bool)> done);

private:
    // Shared with the probe threads, one of which may outlive this object.
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

}  // namespace tolva::server
