#include "server/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/automation/error.h"
#include "platform/web/web.h"
#include "server/body_spool.h"
#include "server/content_type.h"
#include "server/message_framing.h"
#include "server/page_engine.h"
#include "server/request_path.h"
#include "server/router.h"
#include "server/site_address.h"

namespace tolva::server {

using Clock = std::chrono::steady_clock;

// What goes back to the client, built on whichever thread did the work.
struct Answer {
    int status = 0;
    HeaderList headers;
    std::string text;
    int fd = -1;         // a file to send instead of text; the response closes it
    int64_t fdSize = 0;
    bool close = false;  // the body was not read: the connection cannot be reused
};

struct Exchange {
    Clock::time_point start = Clock::now();
    MHD_Connection* connection = nullptr;
    std::string rawUri;
    std::string method;
    std::string version;
    std::string address;        // the client's: the peer, or forwarded by a trusted proxy
    std::string forwardedFrom;  // a forwarded client counted in m_forwardedRequests
    bool started = false;
    enum class Phase { Body, Running, Ready, Answered } phase = Phase::Body;
    std::optional<RequestTarget> target;
    Route route;
    HeaderList headers;
    std::optional<std::string> authorization;
    bool loginVerified = false;
    std::string remoteUser;
    std::shared_ptr<BodySpool> body;
    int64_t bodyBytes = 0;
    int64_t bodyLimit = 0;
    bool form = false;          // url-encoded: the page reads it whole and splits it into fields
    int64_t formFields = 0;     // separators seen in such a body
    bool overLimit = false;
    // A multipart post to a page over max_body: its body is dropped and the
    // page runs without it, told so, so that the upload component refuses it
    // the way it refuses a file over its own limit.
    bool overLimitRuns = false;
    bool spoolFull = false;
    bool healthCheck = false;
    SpoolBudget* budget = nullptr;
    int64_t budgetHeld = 0;
    bool onWorker = false;
    Answer answer;
    int loggedStatus = 0;
    uint64_t loggedBytes = 0;

    ~Exchange() {
        if (answer.fd >= 0) ::close(answer.fd);
        DropBody();
    }
    void DropBody() {
        body.reset();
        if (budget) budget->Give(budgetHeld);
        budgetHeld = 0;
    }
    const std::string* Header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
        }
        return nullptr;
    }
};

namespace {

// What a page's reading of an url-encoded body of this size holds beside the
// body itself: the text read whole, the decoded names and values, and a
// record for each field.
int64_t FormParsingCost(int64_t bytes, int64_t separators) {
    if (bytes == 0) return 0;
    return 2 * bytes + 96 * (separators + 1);
}

// Whether a request is one of the configured POSTs that may send mail. The
// fields are looked for in the query string, where the forum's posting
// forms carry them; the pool is chosen before the page reads any body.
bool MaySendMail(const Config& config, const std::string& method, const std::string& route, const std::string& query) {
    if (method != "POST") return false;
    std::optional<FieldList> fields;
    for (const Config::MailPost& post : config.mailPosts) {
        if (post.route != route) continue;
        if (!fields) fields = FieldList::ParseUrlEncoded(query);
        bool all = true;
        for (const auto& [name, value] : post.fields) {
            const std::optional<std::string> given = fields->Get(name);
            if (!given || (value && *given != *value)) all = false;
        }
        if (all) return true;
    }
    return false;
}

// One write(2) a line: stderr's stdio lock would have every connection
// thread queue behind the one that is logging.
void WriteLogLine(std::string_view line) {
    while (!line.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        line.remove_prefix(static_cast<size_t>(written));
    }
}

std::string ShortPage(const std::string& message) {
    return "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + message +
           "</title></head>\r\n<body><p>" + message + "</p></body></html>\r\n";
}

Answer Plain(int status, const std::string& message) {
    Answer answer;
    answer.status = status;
    answer.text = ShortPage(message);
    answer.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return answer;
}

Answer TooManyLogins(int retryAfter) {
    Answer answer = Plain(429, "Too many failed logins; try again later.");
    answer.headers.emplace_back("Retry-After", std::to_string(retryAfter));
    return answer;
}

Answer Challenge(const Config& config) {
    Answer answer = Plain(401, "Authorization required.");
    std::string realm;
    for (char c : config.realm) {
        if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) realm.push_back(c);
    }
    answer.headers.emplace_back("WWW-Authenticate", "Basic realm=\"" + realm + "\", charset=\"UTF-8\"");
    return answer;
}

constexpr off_t kInlineFileBytes = 64 * 1024;

Answer FileAnswer(const Exchange& ex) {
    const std::string& path = ex.route.physicalPath;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        return Plain(404, "Not found.");
    }
    Answer answer;
    answer.headers.emplace_back("Last-Modified", HttpDate(st.st_mtime));
    answer.headers.emplace_back("Cache-Control", IsImageFile(path) ? "max-age=86400" : "no-cache");
    if (ex.route.inert) {
        for (auto& header : InertFileHeaders(path)) answer.headers.push_back(std::move(header));
    }
    if (const std::string* since = ex.Header("If-Modified-Since")) {
        const auto when = ParseHttpDate(*since);
        if (when && st.st_mtime <= *when) {
            ::close(fd);
            answer.status = 304;
            return answer;
        }
    }
    answer.status = 200;
    answer.headers.emplace_back("Content-Type", ContentTypeFor(path));
    // A small file goes out with its headers in one segment; sent from the
    // descriptor, the headers and the body are two, and the client wakes twice.
    if (st.st_size <= kInlineFileBytes) {
        answer.text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < answer.text.size()) {
            const ssize_t n = ::pread(fd, answer.text.data() + got, answer.text.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        ::close(fd);
        answer.text.resize(got);
        return answer;
    }
    answer.fd = fd;
    answer.fdSize = st.st_size;
    return answer;
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* ex = static_cast<Exchange*>(cls);
    ex->headers.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

std::string SocketAddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "-";
    if (!address) return text;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

std::string PeerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return SocketAddressText(info ? info->client_addr : nullptr);
}

// Every answer may be shown only in frames of this site, so another page
// cannot frame a form that changes data under a decoy. A policy the answer
// has already (the upload tree's sandbox) gets the rule added to it.
void AddFramePolicy(HeaderList& headers) {
    bool policy = false;
    bool frameOptions = false;
    for (auto& [name, value] : headers) {
        if (strcasecmp(name.c_str(), "Content-Security-Policy") == 0) {
            policy = true;
            if (value.find("frame-ancestors") == std::string::npos)
                value += value.empty() ? "frame-ancestors 'self'" : "; frame-ancestors 'self'";
        } else if (strcasecmp(name.c_str(), "X-Frame-Options") == 0) {
            frameOptions = true;
        }
    }
    if (!policy) headers.emplace_back("Content-Security-Policy", "frame-ancestors 'self'");
    if (!frameOptions) headers.emplace_back("X-Frame-Options", "SAMEORIGIN");
}

// A connection is handed over by the kernel once its first bytes are in
// (deferred accept), so they can be read before the library's parser sees
// them: noise that can begin no request is answered 400 at once instead of
// waiting for a line end that never comes, and a request line the library
// would refuse with its own bare answer (no version, another version) is
// answered here, with the headers every answer of this server carries.
// A request whose first max_header bytes hold no whole header block is over
// the limit whatever follows: it is answered here too, before the library's
// own memory runs out on it.
constexpr long kMaxHeaderLines = 256;

bool RefuseFirstLine(int fd, const std::string& peer, int64_t maxHeader) {
    // One buffer a connection thread, not an allocation a connection.
    thread_local std::vector<char> peek;
    peek.resize(static_cast<size_t>(std::clamp<int64_t>(maxHeader + 1, 2048, 1 << 20)));
    const ssize_t peeked = ::recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
    if (peeked <= 0) return false;
    const std::string_view first(peek.data(), static_cast<size_t>(peeked));
    int status = RequestLineRefusal(first);
    if (status == 0) {
        // Each header line takes a record of the library's memory as well:
        // past this many it would answer with its own bare page.
        const size_t blockEnd = first.find("\r\n\r\n");
        const std::string_view block = first.substr(0, blockEnd);
        if (std::count(block.begin(), block.end(), '\n') > kMaxHeaderLines) status = 431;
    }
    if (status == 0 && static_cast<int64_t>(first.size()) > maxHeader &&
        first.find("\n\r\n") == std::string_view::npos && first.find("\n\n") == std::string_view::npos)
        status = first.find('\n') == std::string_view::npos ? 414 : 431;
    if (status == 0) return false;
    char buffer[2048];
    // Read what is there, so that closing sends no reset ahead of the answer.
    for (int i = 0; i < 16 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
    }
    const char* reason = status == 505   ? "HTTP Version Not Supported"
                         : status == 414 ? "URI Too Long"
                         : status == 431 ? "Request Header Fields Too Large"
                                         : "Bad Request";
    const std::string body = ShortPage(status == 505   ? "HTTP version not supported."
                                       : status == 414 ? "Request target too long."
                                       : status == 431 ? "Request header fields too large."
                                                       : "Bad request.");
    HeaderList headers{{"Content-Type", "text/html; charset=utf-8"},
                       {"Content-Length", std::to_string(body.size())},
                       {"Connection", "close"}};
    AddFramePolicy(headers);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [name, value] : headers) answer += name + ": " + value + "\r\n";
    answer += "\r\n" + body;
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
    WriteLogLine(peer + " - - " + std::to_string(status) + " " + std::to_string(body.size()) + " 0ms\n");
    return true;
}

// The connections a server of this machine can hold: half the open-file
// limit, raised to its hard ceiling first; the other half is left for
// spooled bodies, files being sent and database sessions.
int SizedConnectionCap() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 1000;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    const rlim_t usable = files.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 20 : files.rlim_cur;
    return static_cast<int>(std::clamp<rlim_t>(usable / 2, 64, 1000000));
}

int StatusCode(const std::string& status) {
    int code = 0;
    auto [end, ec] = std::from_chars(status.data(), status.data() + status.size(), code);
    if (ec != std::errc() || code < 100 || code > 599) return 0;
    if (end != status.data() + status.size() && *end != ' ') return 0;
    return code;
}

bool SafeHeader(const std::string& name, const std::string& value) {
    if (name.empty()) return false;
    for (char c : name) {
        if (c <= 0x20 || c == ':' || c == 0x7f) return false;
    }
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

MHD_Result AccessCallback(void* cls, MHD_Connection* connection, const char*, const char* method,
                          const char* version, const char* uploadData, size_t* uploadSize, void** slot) {
    if (auto* ex = static_cast<Exchange*>(*slot); ex && !ex->started) ex->version = version ? version : "";
    return static_cast<MHD_Result>(
        static_cast<HttpServer*>(cls)->OnAccess(connection, method, uploadData, uploadSize, slot));
}

void* UriCallback(void* cls, const char* uri, MHD_Connection* connection) {
    void* ex = static_cast<HttpServer*>(cls)->OnUri(uri, connection);
    // The server reads the query from its own copy of the target. The
    // library would next split the query into fields in the connection's
    // small memory pool: some hundreds of fields fill it, and the request then
    // hangs without an answer. Ending the library's copy of the query right
    // after its "?" leaves it nothing to split.
    if (uri) {
        if (const char* mark = std::strchr(uri, '?'); mark && mark[1] != '\0') const_cast<char*>(mark)[1] = '\0';
    }
    return ex;
}

void CompletedCallback(void* cls, MHD_Connection* connection, void** slot, MHD_RequestTerminationCode code) {
    static_cast<HttpServer*>(cls)->OnCompleted(connection, slot, static_cast<int>(code));
}

MHD_Result AcceptCallback(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<HttpServer*>(cls)->OnAccept(SocketAddressText(address)) ? MHD_YES : MHD_NO;
}

void ConnectionCallback(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    static_cast<HttpServer*>(cls)->OnConnection(connection, static_cast<int>(code));
}

LoginLimits LoginLimitsOf(const Config& config) {
    LoginLimits limits;
    limits.cacheSeconds = config.loginCacheSeconds;
    limits.cacheEntries = config.loginCacheEntries;
    limits.failureLimit = config.loginFailureLimit;
    limits.failureWindow = config.loginFailureWindow;
    return limits;
}

// The address failed logins are counted against: the peer, or behind a
// trusted proxy the client it names (read before any login is looked at).
const std::string& LoginAddress(const Exchange& ex) { return ex.address; }

}  // namespace

HttpServer::HttpServer(const Config& config, UsersFile& users)
    : m_config(config),
      m_logins(users, LoginLimitsOf(config)),
      m_proxies(config.trustedProxies),
      m_spoolBudget(config.maxSpoolTotal) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
    m_pool = std::make_unique<WorkerPool>(m_config.workers, [this] { return std::make_unique<PageEngine>(m_config); });
    m_mailPool =
        std::make_unique<WorkerPool>(m_config.mailWorkers, [this] { return std::make_unique<PageEngine>(m_config); });
    m_authPool = std::make_unique<WorkerPool>(m_config.authWorkers);

    sockaddr_storage storage{};
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG | MHD_USE_ITC;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, m_config.listenAddress.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(m_config.listenPort);
    } else if (inet_pton(AF_INET6, m_config.listenAddress.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(m_config.listenPort);
        flags |= MHD_USE_IPv6;
    } else {
        throw std::runtime_error("listen address " + m_config.listenAddress + " is not a numeric address");
    }
    const size_t memoryLimit = std::max<size_t>(65536, static_cast<size_t>(m_config.maxHeader) * 4);
    m_connectionCap = m_config.maxConnections > 0 ? m_config.maxConnections : SizedConnectionCap();
    // Behind trusted proxies the per-address cap is the server's own, which
    // leaves the proxies out; the library's would count them like anyone.
    const bool ownAddressCap = !m_proxies.Empty() && m_config.maxConnectionsPerAddress > 0;
    m_daemon = MHD_start_daemon(
        flags, m_config.listenPort, ownAddressCap ? &AcceptCallback : nullptr, this, &AccessCallback, this,
        MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&storage),
        MHD_OPTION_URI_LOG_CALLBACK, &UriCallback, this,
        MHD_OPTION_NOTIFY_COMPLETED, &CompletedCallback, this,
        MHD_OPTION_NOTIFY_CONNECTION, &ConnectionCallback, this,
        MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(m_config.idleTimeout),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, ownAddressCap ? 0u : static_cast<unsigned>(m_config.maxConnectionsPerAddress),
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(m_connectionCap),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, memoryLimit,
        // One event loop cannot keep up with loopback clients; each thread of
        // the pool runs its own epoll loop over the connections it accepted.
        MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(m_config.connectionThreads),
        MHD_OPTION_END);
    if (!m_daemon) {
        m_pool->Drain();
        m_pool.reset();
        m_mailPool->Drain();
        m_mailPool.reset();
        m_authPool->Drain();
        m_authPool.reset();
        throw std::runtime_error("cannot listen on " + m_config.listenAddress + ":" + std::to_string(m_config.listenPort));
    }
    // Connections that have sent nothing wait in the kernel, not in a slot of
    // the connection cap, for at most idle_timeout.
    if (const MHD_DaemonInfo* listen = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_LISTEN_FD)) {
        const int seconds = m_config.idleTimeout;
        if (::setsockopt(listen->listen_fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds) != 0)
            std::fprintf(stderr, "tolva-server: deferred accept unavailable: %s\n", std::strerror(errno));
    }
    std::fprintf(stderr, "tolva-server: up to %d connections at once\n", m_connectionCap);
    m_health = std::make_unique<HealthCheck>(m_config.connectString, std::chrono::seconds(2));
    m_watchdog = std::thread([this] { Watch(); });
    m_lingerer = std::thread([this] { Linger(); });
}

uint16_t HttpServer::Port() const {
    if (!m_daemon) return 0;
    const MHD_DaemonInfo* info = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : 0;
}

void HttpServer::Stop() {
    if (!m_daemon) return;
    const MHD_socket listener = MHD_quiesce_daemon(m_daemon);
    if (listener != MHD_INVALID_SOCKET) ::close(listener);
    {
        std::unique_lock lock(m_mutex);
        m_stopWaiting = true;
        m_changed.wait(lock, [this] { return m_running == 0; });
        m_stopping = true;
        // Answers of finished pages still have to reach their clients.
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_exchanges == 0; });
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    if (m_watchdog.joinable()) m_watchdog.join();
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    {
        std::lock_guard lock(m_lingerMutex);
        m_lingerStop = true;
    }
    m_lingerWake.notify_all();
    if (m_lingerer.joinable()) m_lingerer.join();
    m_health.reset();
    m_authPool->Drain();
    m_authPool.reset();
    m_pool->Drain();
    m_pool.reset();
    m_mailPool->Drain();
    m_mailPool.reset();
}

void HttpServer::Watch() {
    std::unique_lock lock(m_mutex);
    while (!m_watchStop) {
        m_watchWake.wait_for(lock, std::chrono::milliseconds(200));
        const auto now = Clock::now();
        for (auto& [connection, deadline] : m_deadlines) {
            if (deadline.armed && deadline.fd >= 0 && now >= deadline.at) {
                // The fd stays open until libmicrohttpd closes it, after it has told
                // OnConnection, which waits for this lock: it cannot be reused here.
                ::shutdown(deadline.fd, SHUT_RDWR);
                deadline.armed = false;
                std::fprintf(stderr, "tolva-server: request deadline passed, connection closed\n");
            }
        }
    }
}

void HttpServer::LingerAfter(MHD_Connection* connection) {
    std::lock_guard lock(m_mutex);
    auto it = m_deadlines.find(connection);
    if (it == m_deadlines.end() || it->second.fd < 0 || it->second.lingerFd >= 0) return;
    // A second descriptor of the socket: when the library closes its own,
    // the connection stays open, with the answer sent, for Linger to drain.
    it->second.lingerFd = ::fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
}

// Connections closed after a refusal: the answer has gone out; what the
// client still sends is read and dropped until it stops, max_discard bytes
// have come or the time is up, and only then is the socket closed, so
// that closing sends no reset ahead of the client's reading of the answer.
void HttpServer::Linger() {
    std::vector<char> buffer(65536);
    std::unique_lock lock(m_lingerMutex);
    while (!m_lingerStop) {
        if (m_lingering.empty()) {
            m_lingerWake.wait(lock);
            continue;
        }
        std::vector<pollfd> polls;
        for (const Lingering& one : m_lingering) polls.push_back({one.fd, POLLIN, 0});
        lock.unlock();
        ::poll(polls.data(), polls.size(), 200);
        lock.lock();
        const auto now = Clock::now();
        for (size_t i = 0; i < polls.size(); ++i) {
            Lingering& one = m_lingering[i];
            if (!one.shut) {
                // The library has written the whole answer before closing: end it.
                ::shutdown(one.fd, SHUT_WR);
                one.shut = true;
            }
            bool done = now - one.since > std::chrono::seconds(m_config.idleTimeout);
            if (polls[i].revents != 0) {
                const ssize_t n = ::recv(one.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) one.bytes += n;
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) done = true;
            }
            if (one.bytes > m_config.maxDiscard) done = true;
            if (done) {
                ::close(one.fd);
                one.fd = -1;
            }
        }
        std::erase_if(m_lingering, [](const Lingering& one) { return one.fd < 0; });
    }
    for (const Lingering& one : m_lingering) ::close(one.fd);
    m_lingering.clear();
}

void HttpServer::Arm(MHD_Connection* connection, bool armed) {
    std::lock_guard lock(m_mutex);
    ArmLocked(connection, armed);
}

void HttpServer::ArmLocked(MHD_Connection* connection, bool armed) {
    auto it = m_deadlines.find(connection);
    if (it == m_deadlines.end()) return;
    it->second.armed = armed;
    if (armed) it->second.at = Clock::now() + std::chrono::seconds(m_config.requestTimeout);
}

void HttpServer::ArmAt(MHD_Connection* connection, Clock::time_point at) {
    std::lock_guard lock(m_mutex);
    auto it = m_deadlines.find(connection);
    if (it == m_deadlines.end()) return;
    it->second.armed = true;
    it->second.at = at;
}

bool HttpServer::OnAccept(const std::string& peer) {
    if (m_proxies.Contains(peer)) return true;
    std::lock_guard lock(m_mutex);
    auto it = m_peerConnections.find(peer);
    return it == m_peerConnections.end() || it->second < m_config.maxConnectionsPerAddress;
}

void HttpServer::OnConnection(MHD_Connection* connection, int event) {
    const bool counted = !m_proxies.Empty() && m_config.maxConnectionsPerAddress > 0;
    const bool started = event == MHD_CONNECTION_NOTIFY_STARTED;
    const std::string peer = counted || started ? PeerAddress(connection) : std::string();
    const MHD_ConnectionInfo* info =
        started ? MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD) : nullptr;
    if (info) RefuseFirstLine(info->connect_fd, peer, m_config.maxHeader);
    std::unique_lock lock(m_mutex);
    if (started) {
        Deadline deadline;
        deadline.fd = info ? info->connect_fd : -1;
        deadline.armed = true;
        // Until its headers are whole a connection has idle_timeout in all, so
        // that trickled headers cannot hold it for the whole-request deadline.
        deadline.at = Clock::now() + std::chrono::seconds(m_config.idleTimeout);
        if (counted && !m_proxies.Contains(peer)) {
            deadline.peer = peer;
            ++m_peerConnections[peer];
        }
        m_deadlines[connection] = deadline;
    } else {
        auto it = m_deadlines.find(connection);
        if (it == m_deadlines.end()) return;
        if (!it->second.peer.empty()) {
            auto count = m_peerConnections.find(it->second.peer);
            if (count != m_peerConnections.end() && --count->second <= 0) m_peerConnections.erase(count);
        }
        Exchange* pending = it->second.pending;
        if (it->second.lingerFd >= 0) {
            {
                std::lock_guard lingering(m_lingerMutex);
                m_lingering.push_back({it->second.lingerFd, 0, Clock::now()});
            }
            m_lingerWake.notify_one();
        }
        m_deadlines.erase(it);
        // A request the library refused before the page side saw it (a header
        // block or target past its memory) has no end of its own: it ends here.
        if (pending && pending->phase != Exchange::Phase::Running) {
            lock.unlock();
            Finish(pending, nullptr, MHD_REQUEST_TERMINATED_WITH_ERROR);
        }
    }
}

void* HttpServer::OnUri(const char* uri, MHD_Connection* connection) {
    auto* ex = new Exchange;
    ex->rawUri = uri ? uri : "";
    ex->connection = connection;
    ex->address = PeerAddress(connection);
    std::lock_guard lock(m_mutex);
    ++m_exchanges;
    if (auto it = m_deadlines.find(connection); it != m_deadlines.end()) it->second.pending = ex;
    return ex;
}

void HttpServer::OnCompleted(MHD_Connection* connection, void** slot, int reason) {
    auto* ex = static_cast<Exchange*>(*slot);
    *slot = nullptr;
    if (!ex) return;
    Finish(ex, connection, reason);
}

void HttpServer::Finish(Exchange* ex, MHD_Connection* connection, int reason) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ex->start).count();
    const std::string path = ex->target ? ex->target->rawPath : ex->rawUri.substr(0, ex->rawUri.find('?'));
    std::string status = ex->loggedStatus ? std::to_string(ex->loggedStatus) : std::string("-");
    if (reason != MHD_REQUEST_TERMINATED_COMPLETED_OK && ex->loggedStatus == 0) status = "closed";
    std::string line;
    line.reserve(ex->address.size() + path.size() + 48);
    line.append(ex->address).append(" ").append(ex->method.empty() ? "-" : ex->method).append(" ");
    line.append(path).append(" ").append(status).append(" ").append(std::to_string(ex->loggedBytes));
    line.append(" ").append(std::to_string(ms)).append("ms\n");
    WriteLogLine(line);
    const std::string forwarded = ex->forwardedFrom;
    bool notify = false;
    {
        std::lock_guard lock(m_mutex);
        if (!forwarded.empty()) {
            auto count = m_forwardedRequests.find(forwarded);
            if (count != m_forwardedRequests.end() && --count->second <= 0) m_forwardedRequests.erase(count);
        }
        // The next request on this connection has idle_timeout for its headers.
        auto it = connection ? m_deadlines.find(connection) : m_deadlines.end();
        if (it != m_deadlines.end()) {
            if (it->second.pending == ex) it->second.pending = nullptr;
            it->second.armed = true;
            it->second.at = Clock::now() + std::chrono::seconds(m_config.idleTimeout);
        }
        --m_exchanges;
        notify = m_stopWaiting;
    }
    delete ex;
    if (notify) m_changed.notify_all();
}

int HttpServer::Queue(Exchange& ex) {
    Answer& answer = ex.answer;
    MHD_Response* response;
    if (answer.fd >= 0) {
        response = MHD_create_response_from_fd64(static_cast<uint64_t>(answer.fdSize), answer.fd);
        if (response) answer.fd = -1;  // the response owns it now
        ex.loggedBytes = static_cast<uint64_t>(answer.fdSize);
    } else {
        response = MHD_create_response_from_buffer(answer.text.size(), answer.text.data(), MHD_RESPMEM_MUST_COPY);
        ex.loggedBytes = answer.text.size();
    }
    if (!response) return MHD_NO;
    AddFramePolicy(answer.headers);
    for (const auto& [name, value] : answer.headers) {
        if (!SafeHeader(name, value) || MHD_add_response_header(response, name.c_str(), value.c_str()) != MHD_YES)
            std::fprintf(stderr, "tolva-server: header %s dropped from the answer to %s\n", name.c_str(),
                         ex.target ? ex.target->rawPath.c_str() : "-");
    }
    if (answer.close) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(ex.connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    if (queued == MHD_YES) {
        ex.loggedStatus = answer.status;
        ex.phase = Exchange::Phase::Answered;
        Arm(ex.connection, false);
    }
    return queued;
}

int HttpServer::First(Exchange& ex) {
    MHD_get_connection_values(ex.connection, MHD_HEADER_KIND, &CollectHeader, &ex);
    // Headers are whole: from here the request has the whole-request deadline.
    ArmAt(ex.connection, ex.start + std::chrono::seconds(m_config.requestTimeout));
    if (const int refusal = FramingRefusal(ex.version, ex.headers)) {
        // Where the body ends cannot be told: closed at once, nothing read.
        ex.answer = Plain(refusal, refusal == 501 ? "Transfer coding not implemented." : "Bad request.");
        ex.answer.close = true;
        return Queue(ex);
    }
    // A refusal before the body is answered at once and the connection
    // closed; a client still sending its body would meet a reset and lose the
    // answer, so the rest of the body is read and dropped after it (bounded).
    auto answerNow = [&](Answer answer) {
        answer.close = true;
        ex.answer = std::move(answer);
        if (ex.Header("Content-Length") || ex.Header("Transfer-Encoding")) LingerAfter(ex.connection);
        return Queue(ex);
    };

    if (!m_proxies.Empty() && m_proxies.Contains(ex.address)) {
        std::vector<std::string> hops;
        for (const auto& [name, value] : ex.headers) {
            if (strcasecmp(name.c_str(), "X-Forwarded-For") == 0) hops.push_back(value);
        }
        ex.address = ClientAddress(m_proxies, ex.address, hops);
        if (!m_proxies.Contains(ex.address) && m_config.maxConnectionsPerAddress > 0) {
            // Through a proxy one client's connections are its requests in flight.
            bool over = false;
            {
                std::lock_guard lock(m_mutex);
                int& inFlight = m_forwardedRequests[ex.address];
                over = inFlight >= m_config.maxConnectionsPerAddress;
                if (!over) {
                    ++inFlight;
                    ex.forwardedFrom = ex.address;
                }
            }
            if (over) {
                Answer answer = Plain(429, "Too many requests.");
                answer.headers.emplace_back("Retry-After", "1");
                return answerNow(std::move(answer));
            }
        }
    }

    if (ex.method != "GET" && ex.method != "HEAD" && ex.method != "POST") {
        Answer answer = Plain(405, "Method not allowed.");
        answer.headers.emplace_back("Allow", "GET, HEAD, POST");
        return answerNow(std::move(answer));
    }
    ex.target = ParseRequestTarget(ex.rawUri);
    if (!ex.target) return answerNow(Plain(400, "Bad request."));

    size_t headerBytes = ex.rawUri.size();
    for (const auto& [name, value] : ex.headers) headerBytes += name.size() + value.size() + 4;
    if (static_cast<int64_t>(headerBytes) > m_config.maxHeader)
        return answerNow(Plain(431, "Request header fields too large."));

    // Forms are read whole into memory by the pages: their own, smaller limit.
    const std::string* contentType = ex.Header("Content-Type");
    ex.form = contentType && IsUrlEncodedForm(*contentType);
    ex.bodyLimit = ex.form ? std::min(m_config.maxFormBody, m_config.maxBody) : m_config.maxBody;
    bool declaredOver = false;
    if (const std::string* length = ex.Header("Content-Length")) {
        int64_t value = -1;
        const std::string_view first = std::string_view(*length).substr(0, length->find(','));
        auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), value);
        if (ec != std::errc() || value < 0) return answerNow(Plain(400, "Bad request."));
        declaredOver = value > ex.bodyLimit;
    }
    if (declaredOver && ex.target->path == "/healthz") return answerNow(Plain(413, "Request body too large."));

    // The health address answers a proxy without a login, before any route.
    if (ex.target->path == "/healthz" && ex.method != "POST") {
        ex.phase = Exchange::Phase::Body;
        ex.onWorker = false;
        ex.healthCheck = true;
        return MHD_YES;
    }

    const std::string routed = ex.target->path + (ex.target->trailingSlash ? "/" : "");
    ex.route = ResolveRoute(m_config, routed);

    bool isProtected = false;
    for (const std::string& prefix : m_config.protect) {
        if (HasPathPrefix(ex.target->path, prefix)) isProtected = true;
    }
    if (const std::string* authorization = ex.Header("Authorization")) ex.authorization = *authorization;
    if (isProtected && !ex.authorization) return answerNow(Challenge(m_config));
    if (ex.authorization) {
        // A throttled address is answered here, before any check, so that
        // guessing costs no worker and a right guess tells nothing.
        if (const int wait = m_logins.RetryAfter(LoginAddress(ex)); wait > 0)
            return answerNow(TooManyLogins(wait));
        if (std::optional<std::string> user = m_logins.Remembered(*ex.authorization)) {
            ex.remoteUser = std::move(*user);
            ex.loginVerified = true;
        }
    }

    if (ex.method == "POST" &&
        !PostOriginAllowed(m_config, ex.Header("Host") ? *ex.Header("Host") : std::string(), ex.Header("Origin"),
                           ex.Header("Referer")))
        return answerNow(Plain(403, "Cross-site request refused."));

    if ((ex.route.kind != Route::Kind::Page || ex.route.uploadFile) && ex.method == "POST")
        return answerNow(Plain(405, "Method not allowed."));

    ex.overLimitRuns = ex.route.kind == Route::Kind::Page && contentType && IsMultipartForm(*contentType);
    if (declaredOver && !ex.overLimitRuns) return answerNow(Plain(413, "Request body too large."));

    // Nothing to verify and nothing to run: answered on this thread once the
    // (empty) body is read, so the connection stays open for the next request.
    ex.onWorker = (ex.authorization && !ex.loginVerified) || ex.route.kind == Route::Kind::Page;
    if (ex.route.kind == Route::Kind::Page && !declaredOver) ex.body = std::make_shared<BodySpool>();
    ex.overLimit = declaredOver;
    ex.phase = Exchange::Phase::Body;
    return MHD_YES;
}

void HttpServer::Dispatch(Exchange& ex) {
    switch (ex.route.kind) {
        case Route::Kind::File: ex.answer = FileAnswer(ex); break;
        case Route::Kind::FolderRedirect: {
            Answer answer = Plain(301, "Moved.");
            std::string location = Server::URLPathEncode(ex.route.scriptName);
            if (!ex.target->query.empty()) location += "?" + ex.target->query;
            if (!RedirectAllowed(m_config, location)) {
                ex.answer = Plain(400, "Bad request.");
                break;
            }
            answer.headers.emplace_back("Location", location);
            ex.answer = std::move(answer);
            break;
        }
        case Route::Kind::NotFound:
        case Route::Kind::Page: ex.answer = Plain(404, "Not found."); break;
    }
}

int HttpServer::OnAccess(MHD_Connection* connection, const char* method, const char* uploadData,
                         size_t* uploadSize, void** slot) {
    auto* ex = static_cast<Exchange*>(*slot);
    if (!ex) {
        ex = static_cast<Exchange*>(OnUri("/", connection));
        *slot = ex;
    }
    if (!ex->started) {
        ex->started = true;
        ex->method = method ? method : "";
        return First(*ex);
    }
    switch (ex->phase) {
        case Exchange::Phase::Body: {
            if (*uploadSize > 0) {
                ex->bodyBytes += static_cast<int64_t>(*uploadSize);
                if (ex->overLimit && ex->bodyBytes > ex->bodyLimit + m_config.maxDiscard) {
                    // Past the bound of what is read to be dropped: the library
                    // takes no answer in the middle of a body, so the connection
                    // is closed.
                    std::fprintf(stderr, "tolva-server: a body past max_body and max_discard, connection closed\n");
                    return MHD_NO;
                }
                if (ex->bodyBytes > ex->bodyLimit && !ex->overLimit) {
                    // A body without a length that grows past the limit: the rest is
                    // read and dropped (the request deadline bounds it), so the
                    // client hears 413 instead of a broken connection.
                    ex->overLimit = true;
                    ex->DropBody();
                }
                if (ex->body && !ex->overLimit && !ex->spoolFull) {
                    ex->budget = &m_spoolBudget;
                    if (m_spoolBudget.Take(static_cast<int64_t>(*uploadSize))) {
                        ex->budgetHeld += static_cast<int64_t>(*uploadSize);
                    } else {
                        // Every body held at once is bounded; this one is dropped as it
                        // comes and answered 503, and the bodies already held go on.
                        ex->spoolFull = true;
                        ex->DropBody();
                    }
                }
                if (ex->overLimit || ex->spoolFull) {
                    *uploadSize = 0;
                    return MHD_YES;
                }
                if (ex->form) ex->formFields += std::count(uploadData, uploadData + *uploadSize, '&');
                if (ex->body && !ex->body->Append(uploadData, *uploadSize)) {
                    std::fprintf(stderr, "tolva-server: cannot spool a request body\n");
                    return MHD_NO;
                }
                *uploadSize = 0;
                return MHD_YES;
            }
            Arm(connection, false);
            if (ex->overLimit && !ex->overLimitRuns) {
                ex->answer = Plain(413, "Request body too large.");
                ex->answer.close = true;
                return Queue(*ex);
            }
            // A form costs more than its bytes while the page runs: its copy
            // read whole and the fields split from it. That is held against
            // the same budget, so many large forms at once stay within it.
            if (ex->body && ex->form && !ex->spoolFull) {
                const int64_t parsing = FormParsingCost(ex->body->Size(), ex->formFields);
                if (m_spoolBudget.Take(parsing)) {
                    ex->budget = &m_spoolBudget;
                    ex->budgetHeld += parsing;
                } else {
                    ex->spoolFull = true;
                    ex->DropBody();
                }
            }
            if (ex->spoolFull) {
                ex->answer = Plain(503, "The server is busy; try again shortly.");
                ex->answer.headers.emplace_back("Retry-After", "10");
                ex->answer.close = true;
                return Queue(*ex);
            }
            if (ex->healthCheck) {
                AskHealth(*ex);
                return MHD_YES;
            }
            if (!ex->onWorker) {
                Dispatch(*ex);
                return Queue(*ex);
            }
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping) {
                    ex->answer = Plain(503, "The server is stopping.");
                    return Queue(*ex);
                }
                ++m_running;
            }
            ex->phase = Exchange::Phase::Running;
            MHD_suspend_connection(connection);
            // A login to check goes to the login threads first, so that a
            // flood of guesses queues there and never takes the page workers.
            // There each user takes a turn, so one user's flood does not hold
            // back another member's sign-in.
            if (ex->authorization && !ex->loginVerified)
                m_loginTurns.Submit(*m_authPool, *ex->authorization, LoginAddress(*ex), [this, ex] { Authenticate(*ex); });
            else RunOnWorker(*ex);
            return MHD_YES;
        }
        case Exchange::Phase::Running: return MHD_YES;
        case Exchange::Phase::Ready: return Queue(*ex);
        case Exchange::Phase::Answered:
            *uploadSize = 0;
            return MHD_YES;
    }
    return MHD_NO;
}

void HttpServer::AskHealth(Exchange& ex) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ex.answer = Plain(503, "The server is stopping.");
            Queue(ex);
            return;
        }
        ++m_running;
    }
    ex.phase = Exchange::Phase::Running;
    MHD_suspend_connection(ex.connection);
    m_health->Ask([this, ex = &ex](bool healthy) {
        Answer answer;
        answer.status = healthy ? 200 : 503;
        answer.text = healthy ? "ok\n" : "unavailable\n";
        answer.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
        answer.headers.emplace_back("Cache-Control", "no-store");
        if (!healthy) answer.headers.emplace_back("Retry-After", "5");
        ex->answer = std::move(answer);
        Resume(*ex);
    });
}

void HttpServer::Resume(Exchange& ex) {
    ex.phase = Exchange::Phase::Ready;
    MHD_resume_connection(ex.connection);
    bool notify = false;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        notify = m_stopWaiting;
    }
    if (notify) m_changed.notify_all();
}

void HttpServer::RunOnWorker(Exchange& ex) {
    WorkerPool& pool = MaySendMail(m_config, ex.method, ex.route.scriptName, ex.target->query) ? *m_mailPool : *m_pool;
    pool.Submit([this, ex = &ex](PageEngine& engine) {
        Work(*ex, engine);
        Resume(*ex);
    });
}

void HttpServer::Authenticate(Exchange& ex) {
    try {
        const LoginGuard::Outcome outcome = m_logins.Check(*ex.authorization, LoginAddress(ex));
        if (outcome.retryAfter > 0) {
            ex.answer = TooManyLogins(outcome.retryAfter);
        } else if (!outcome.user) {
            ex.answer = Challenge(m_config);
        } else {
            ex.remoteUser = *outcome.user;
            ex.loginVerified = true;
            if (ex.route.kind == Route::Kind::Page) {
                RunOnWorker(ex);
                return;
            }
            Dispatch(ex);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: login check for %s failed: %s\n", ex.target->rawPath.c_str(), e.what());
        ex.answer = Plain(500, "The page failed.");
    }
    Resume(ex);
}

void HttpServer::Work(Exchange& ex, PageEngine& engine) {
    try {
        // Only a login the login threads verified reaches a worker.
        if (ex.authorization && !ex.loginVerified) {
            ex.answer = Challenge(m_config);
            return;
        }
        if (ex.route.kind == Route::Kind::Page) RunPage(ex, engine);
        else Dispatch(ex);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tolva-server: %s failed: %s\n", ex.target->rawPath.c_str(), e.what());
        ex.answer = Plain(500, "The page failed.");
    }
}

void HttpServer::RunPage(Exchange& ex, PageEngine& engine) {
    PageRequest page;
    page.scriptPath = ex.route.physicalPath;
    page.scriptName = ex.route.scriptName;
    page.hostHeader = ex.Header("Host") ? *ex.Header("Host") : std::string();

    Request::Init init;
    init.method = ex.method;
    init.queryString = ex.target->query;
    auto& vars = init.serverVariables;
    vars["SERVER_NAME"] = m_config.publicName;
    vars["SERVER_PORT"] = std::to_string(m_config.publicPort);
    vars["HTTPS"] = m_config.publicHttps ? "on" : "off";
    vars["SERVER_PROTOCOL"] = "HTTP/1.1";
    vars["SERVER_SOFTWARE"] = "tolva-server";
    vars["GATEWAY_INTERFACE"] = "CGI/1.1";
    vars["SCRIPT_NAME"] = ex.route.scriptName;
    vars["PATH_INFO"] = ex.route.scriptName;
    vars["URL"] = ex.route.scriptName;
    vars["PATH_TRANSLATED"] = ex.route.physicalPath;
    if (ex.route.uploadFile) vars["UPLOAD_FILE_PATH"] = *ex.route.uploadFile;
    vars["REMOTE_USER"] = ex.remoteUser;
    vars["AUTH_USER"] = ex.remoteUser;
    vars["LOGON_USER"] = ex.remoteUser;
    vars["AUTH_TYPE"] = ex.remoteUser.empty() ? "" : "Basic";
    vars["REMOTE_ADDR"] = ex.address;
    vars["REMOTE_HOST"] = ex.address;
    vars["REQUEST_METHOD"] = ex.method;
    vars["QUERY_STRING"] = ex.target->query;
    vars["CONTENT_TYPE"] = ex.Header("Content-Type") ? *ex.Header("Content-Type") : std::string();
    vars["CONTENT_LENGTH"] = std::to_string(ex.body ? ex.body->Size() : 0);
    // Not a header's (those are named HTTP_*): only the server says it.
    if (ex.overLimit) vars["BODY_OVER_LIMIT"] = "1";
    for (const auto& [name, value] : ex.headers) {
        std::string key = "HTTP_";
        for (char c : name) key.push_back(c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // The login is the server's to verify, never a page's to read.
        if (key == "HTTP_AUTHORIZATION" || key == "HTTP_PROXY_AUTHORIZATION") continue;
        auto [it, fresh] = vars.emplace(key, value);
        if (!fresh) it->second += ", " + value;
    }
    for (const auto& [name, value] : vars) page.serverVariableNames.insert(name);
    init.contentType = vars["CONTENT_TYPE"];
    init.contentLength = ex.body ? ex.body->Size() : 0;
    if (ex.body) {
        std::shared_ptr<BodySpool> body = ex.body;
        init.body = [body](char* buffer, size_t max) { return body->Read(buffer, max); };
    }
    page.request = std::make_shared<Request>(std::move(init));

    // A streamed answer (a download) is spooled and sent when the page has
    // ended, so a failing page can still answer with its short error page.
    struct Streamed {
        bool begun = false;
        std::string status;
        HeaderList headers;
        BodySpool spool;
    };
    auto streamed = std::make_shared<Streamed>();
    Response::Sink sink;
    sink.begin = [streamed](const std::string& status, const HeaderList& headers) {
        streamed->begun = true;
        streamed->status = status;
        streamed->headers = headers;
    };
    sink.write = [streamed](std::string_view chunk) { return streamed->spool.Append(chunk.data(), chunk.size()); };
    page.response = std::make_shared<Response>(sink);

    Server::Init serverInit;
    serverInit.webRoot = m_config.webRoot;
    for (const FolderAlias& alias : m_config.aliases) serverInit.aliases.push_back({alias.sitePrefix, alias.folder});
    page.server = std::make_shared<Server>(serverInit);

    const PageOutcome outcome = engine.Run(page);
    if (!outcome.ok) {
        std::fprintf(stderr, "tolva-server: page %s failed: error 0x%08X: %s\n", ex.route.scriptName.c_str(),
                     static_cast<unsigned>(outcome.number), outcome.description.c_str());
        ex.answer = Plain(500, "The page failed.");
        return;
    }
    page.response->End();

    Answer answer;
    const std::string status = streamed->begun ? streamed->status : page.response->Status();
    answer.status = StatusCode(status.empty() ? std::string("200 OK") : status);
    if (answer.status == 0) {
        std::fprintf(stderr, "tolva-server: page %s set the status \"%s\", which is not an HTTP status\n",
                     ex.route.scriptName.c_str(), status.c_str());
        ex.answer = Plain(500, "The page failed.");
        return;
    }
    answer.headers = streamed->begun ? streamed->headers : page.response->Headers();
    bool typed = false;
    for (const auto& [name, value] : answer.headers) {
        if (strcasecmp(name.c_str(), "Content-Type") == 0) typed = true;
    }
    if (!typed) answer.headers.emplace_back("Content-Type", page.response->ContentType());
    if (streamed->begun || streamed->spool.Size() > 0) {
        const int64_t size = streamed->spool.Size();
        std::string text;
        text.resize(static_cast<size_t>(std::min<int64_t>(size, 1 << 20)));
        if (size <= (1 << 20)) {
            text.resize(streamed->spool.Read(text.data(), text.size()));
            answer.text = std::move(text);
        } else {
            answer.fd = streamed->spool.ReleaseFile();
            answer.fdSize = size;
        }
    } else {
        answer.text = page.response->Body();
    }
    ex.answer = std::move(answer);
}

}  // namespace tolva::server
