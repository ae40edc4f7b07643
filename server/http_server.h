#pragma once
// The HTTP side: connections on libmicrohttpd's epoll loop, pages on the
// server's own workers (the connection is suspended meanwhile), static files
// answered at once, and the limits that keep one client from stalling others.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/body_spool.h"
#include "server/config.h"
#include "server/forwarded_for.h"
#include "server/health_check.h"
#include "server/login_cache.h"
#include "server/users_file.h"
#include "server/worker_pool.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace tolva::server {

struct Exchange;

class HttpServer {
public:
    HttpServer(const Config& config, UsersFile& users);
    ~HttpServer();
    void Start();             // throws std::runtime_error when it cannot listen
    uint16_t Port() const;    // the bound port (useful with port 0)
    // Stops accepting, lets running pages finish and their answers go out.
    void Stop();

    // Called from the libmicrohttpd callbacks.
    int OnAccess(MHD_Connection* connection, const char* method, const char* uploadData, size_t* uploadSize,
                 void** slot);
    void* OnUri(const char* uri, MHD_Connection* connection);
    void OnCompleted(MHD_Connection* connection, void** slot, int reason);
    void OnConnection(MHD_Connection* connection, int event);
    bool OnAccept(const std::string& peer);

private:
    const Config& m_config;
    LoginGuard m_logins;
    LoginTurns m_loginTurns;  // the order of the checks on m_authPool
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<WorkerPool> m_pool;
    TrustedProxies m_proxies;
    SpoolBudget m_spoolBudget;
    std::unique_ptr<HealthCheck> m_health;
    int m_connectionCap = 0;
    // POSTs that may send mail (mail_posts) may wait on a mail server: on
    // workers of their own, they never take a worker from any other page.
    std::unique_ptr<WorkerPool> m_mailPool;
    std::unique_ptr<WorkerPool> m_authPool;  // crypt checks of logins not yet remembered

    struct Deadline {
        int fd = -1;
        std::string peer;  // counted in m_peerConnections
        bool armed = false;
        std::chrono::steady_clock::time_point at;
        // The request record made for this connection's current request. The
        // library reports a request's end only once it has been handed to the
        // page side; one it refused before that ends with the connection.
        Exchange* pending = nullptr;
        int lingerFd = -1;  // kept open past the library's close, see Linger
    };
    std::mutex m_mutex;  // guards the fields below
    std::map<MHD_Connection*, Deadline> m_deadlines;
    // With trusted proxies the server counts connections per address itself,
    // the proxies' own left out, and requests per forwarded client.
    std::map<std::string, int> m_peerConnections;
    std::map<std::string, int> m_forwardedRequests;
    int m_running = 0;       // exchanges whose work is on a worker
    int m_exchanges = 0;     // exchanges alive
    bool m_stopping = false;
    bool m_watchStop = false;
    std::condition_variable m_changed;  // Stop waits on it
    bool m_stopWaiting = false;         // so the request path notifies only while Stop waits
    // The watchdog's own: a wake-up per finished request would have it scan
    // every connection under the lock the connection threads need.
    std::condition_variable m_watchWake;
    std::thread m_watchdog;

    struct Lingering {
        int fd = -1;
        int64_t bytes = 0;
        std::chrono::steady_clock::time_point since;
        bool shut = false;
    };
    std::mutex m_lingerMutex;  // guards the fields below
    std::vector<Lingering> m_lingering;
    bool m_lingerStop = false;
    std::condition_variable m_lingerWake;
    std::thread m_lingerer;
    void LingerAfter(MHD_Connection* connection);
    void Linger();

    // Logs a request and frees its record; m_mutex not held.
    void Finish(Exchange* ex, MHD_Connection* connection, int reason);
    void Watch();
    void Arm(MHD_Connection* connection, bool armed);
    void ArmLocked(MHD_Connection* connection, bool armed);  // m_mutex held
    void ArmAt(MHD_Connection* connection, std::chrono::steady_clock::time_point at);
    void AskHealth(Exchange& ex);
    // The answer of work done off the connection threads is ready: back to them.
    void Resume(Exchange& ex);
    int First(Exchange& ex);
    int Queue(Exchange& ex);
    void Dispatch(Exchange& ex);
    void Authenticate(Exchange& ex);   // on a login thread
    void RunOnWorker(Exchange& ex);
    void Work(Exchange& ex, class PageEngine& engine);
    void RunPage(Exchange& ex, PageEngine& engine);
};

}  // namespace tolva::server
